// Shaders by key: one program per key, built once, rebuilt by reload.
#include <gtest/gtest.h>

#include "engine/gl/QNGLProgram.h"
#include "engine/gl/QNShaderCache.h"
#include "framework/render/GameEngineShader.h"
#include "support/GLTestContext.h"
#include "support/TestSupport.h"

namespace {

TEST(GameEngineShader, OneProgramPerKeyRebuiltOnReload) {
    ASSERT_TRUE(testsupport::ensureGLContext(64, 64));
    NSAutoreleasePool pool;
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("plain.vsh"),
                           "void main() { gl_Position = QN_MVPMatrix * a_position; }\n");
    testsupport::writeFile(dir.file("red.fsh"), "void main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }\n");
    // The test uses a key of its own so it does not collide with other programs in the shared
    // cache.
    const std::string key = "GameEngineShaderTestRed";
    QNShaderCache* cache = QNShaderCache::sharedShaderCache();

    // Builds from the two files and registers the program in the shared cache under the key.
    GameEngineShader* shader = GameEngineShader::shaderWithKey(key, dir.file("plain.vsh"), dir.file("red.fsh"));
    ASSERT_NE(shader->shaderProgram(), nullptr);
    EXPECT_EQ(cache->programForKey(key), shader->shaderProgram());
    QNGLProgram* first = shader->shaderProgram();
    // A second request for the same key returns the existing shader. The other file arguments are
    // not used, and the program stays the same.
    EXPECT_EQ(GameEngineShader::shaderWithKey(key, dir.file("red.fsh")), shader);  // kept, not built again
    EXPECT_EQ(shader->shaderProgram(), first);

    // reloadShaders builds a new program for the key and registers it in the cache again.
    GameEngineShader::reloadShaders();
    ASSERT_NE(shader->shaderProgram(), nullptr);
    EXPECT_NE(shader->shaderProgram(), first);
    EXPECT_EQ(cache->programForKey(key), shader->shaderProgram());

    // Files that do not exist give no program; the shader is kept all the same.
    testsupport::LogCapture log;
    // A missing source file yields a shader whose program is null, not a null shader.
    GameEngineShader* missing = GameEngineShader::shaderWithKey(key + "Missing", dir.file("none.vsh"), dir.file("none.fsh"));
    EXPECT_EQ(missing->shaderProgram(), nullptr);

    cache->addProgram(nullptr, key);
    GameEngineShader::purgeShaders();
}

}  // namespace
