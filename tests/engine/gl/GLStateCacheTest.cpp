/*
 * Checks that the glCache wrappers skip GL calls for state they already hold, and reach GL after a
 * change, a delete or an invalidate. State is read back with gltest::integer, glIsEnabled and
 * glGetVertexAttribiv. Real program names come from the shared shader cache.
 */
#include <gtest/gtest.h>

#include "engine/fixtures/GLTestHelpers.h"
#include "engine/gl/QNGLProgram.h"
#include "engine/gl/QNGLStateCache.h"
#include "engine/gl/QNShaderCache.h"
#include "platform/display/GLExtensions.h"

// Each check changes GL behind the cache's back and then repeats a cached call: when the cache
// holds the value the call must not reach GL, so the bypassed value survives.

TEST(GLStateCache, ProgramReachesGLOnlyOnChangeAndAfterDelete) {
    REQUIRE_GL(16, 16);
    QNShaderCache* cache = QNShaderCache::sharedShaderCache();
    GLuint a = cache->programForKey(kQNShader_PositionColor)->program();
    GLuint b = cache->programForKey(kQNShader_PositionTexture)->program();

    // a and b are two distinct built-ins, so switching from one to the other is a real change.
    glCacheUseProgram(a);
    EXPECT_EQ(gltest::integer(GL_CURRENT_PROGRAM), GLint(a));
    glUseProgram(0);
    glCacheUseProgram(a);
    EXPECT_EQ(gltest::integer(GL_CURRENT_PROGRAM), 0) << "same program must not reach GL twice";
    glCacheUseProgram(b);
    EXPECT_EQ(gltest::integer(GL_CURRENT_PROGRAM), GLint(b));

    // Deleting the current program forgets it: the next use reaches GL.
    Ref<QNGLProgram> temp = QNGLProgram::programWithVertexShaderByteArray(
        "void main() { gl_Position = a_position; }", "void main() { gl_FragColor = vec4(1.0); }");
    ASSERT_TRUE(temp);
    ASSERT_TRUE(temp->link());
    glCacheUseProgram(temp->program());
    // The cache last held temp. After the delete, using b must reach GL even though GL was set to
    // 0 directly.
    glCacheDeleteProgram(temp->program());
    glUseProgram(0);
    glCacheUseProgram(b);
    EXPECT_EQ(gltest::integer(GL_CURRENT_PROGRAM), GLint(b));
}

TEST(GLStateCache, BlendPairs) {
    REQUIRE_GL(16, 16);
    // GL_BLEND is turned on directly, so only a call the cache makes can turn it off.
    glEnable(GL_BLEND);
    glCacheBlendFunc(GL_ONE, GL_ZERO);
    EXPECT_FALSE(glIsEnabled(GL_BLEND)) << "(ONE, ZERO) disables blending";

    glCacheBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(gltest::integer(GL_BLEND_SRC_RGB), GL_SRC_ALPHA);
    EXPECT_EQ(gltest::integer(GL_BLEND_DST_RGB), GL_ONE_MINUS_SRC_ALPHA);

    glDisable(GL_BLEND);
    glCacheBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_FALSE(glIsEnabled(GL_BLEND)) << "a repeated pair must not reach GL";

    // Either factor differing is a change.
    glCacheBlendFunc(GL_SRC_ALPHA, GL_ONE);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(gltest::integer(GL_BLEND_DST_RGB), GL_ONE);
}

TEST(GLStateCache, TextureDeleteForgetsUnitZero) {
    REQUIRE_GL(16, 16);
    GLuint t1 = 0;
    glGenTextures(1, &t1);
    glCacheBindTexture(t1);
    EXPECT_EQ(gltest::integer(GL_TEXTURE_BINDING_2D), GLint(t1));
    glBindTexture(GL_TEXTURE_2D, 0);
    // t1 is cached as bound, so this rebind is skipped after GL was reset to 0.
    glCacheBindTexture(t1);
    EXPECT_EQ(gltest::integer(GL_TEXTURE_BINDING_2D), 0) << "same texture must not reach GL twice";

    // Deleting t1 clears the cached binding, so t2 is bound in GL even if it reuses t1's name.
    glCacheDeleteTexture(t1);
    GLuint t2 = 0;
    glGenTextures(1, &t2);  // often receives the freed name again
    glBindTexture(GL_TEXTURE_2D, 0);
    glCacheBindTexture(t2);
    EXPECT_EQ(gltest::integer(GL_TEXTURE_BINDING_2D), GLint(t2));
    glCacheDeleteTexture(t2);
}

TEST(GLStateCache, VertexAttribFlags) {
    REQUIRE_GL(16, 16);
    auto enabled = [](GLuint index) {
        GLint v = 0;
        glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &v);
        return v != 0;
    };
    glCacheEnableVertexAttribs(kQNVertexAttribFlag_PosColorTex);
    EXPECT_TRUE(enabled(0) && enabled(1) && enabled(2));

    // Only attribute 1 changes from 7 to 5; the others must not reach GL.
    glDisableVertexAttribArray(0);
    glCacheEnableVertexAttribs(kQNVertexAttribFlag_Position | kQNVertexAttribFlag_TexCoords);
    EXPECT_FALSE(enabled(0)) << "unchanged attribute 0 was sent again";
    EXPECT_FALSE(enabled(1));
    EXPECT_TRUE(enabled(2));

    // None clears every bit, which turns off attributes 1 and 2 that were still enabled.
    glCacheEnableVertexAttribs(kQNVertexAttribFlag_None);
    EXPECT_FALSE(enabled(1) || enabled(2));
}

TEST(GLStateCache, VertexArrayUnboundBeforeClientArraysAndKeptByInvalidate) {
    REQUIRE_GL(16, 16);
    const auto& ext = platform::glext();
    ASSERT_TRUE(ext.glGenVertexArraysOES && ext.glBindVertexArrayOES);
    GLuint vao = 0;
    ext.glGenVertexArraysOES(1, &vao);

    glCacheBindVertexArray(vao);
    EXPECT_EQ(gltest::integer(GL_VERTEX_ARRAY_BINDING_OES), GLint(vao));
    // Enabling attributes for client-side arrays first unbinds the vertex array, so the binding
    // reads 0 afterwards.
    glCacheEnableVertexAttribs(kQNVertexAttribFlag_Position);
    EXPECT_EQ(gltest::integer(GL_VERTEX_ARRAY_BINDING_OES), 0);

    glCacheBindVertexArray(vao);
    // Invalidate keeps the vertex array entry. After GL is set to 0 directly, binding vao again is
    // skipped and GL stays at 0.
    glCacheInvalidate();
    ext.glBindVertexArrayOES(0);
    glCacheBindVertexArray(vao);
    EXPECT_EQ(gltest::integer(GL_VERTEX_ARRAY_BINDING_OES), 0) << "invalidate must keep the cached vertex array";

    // Everything else is forgotten: the same program reaches GL again.
    GLuint p = QNShaderCache::sharedShaderCache()->programForKey(kQNShader_PositionColor)->program();
    glCacheUseProgram(p);
    glCacheInvalidate();
    glUseProgram(0);
    glCacheUseProgram(p);
    EXPECT_EQ(gltest::integer(GL_CURRENT_PROGRAM), GLint(p));

    // Unbinding through the cache before the delete keeps the cache's record in step with GL.
    glCacheBindVertexArray(0);
    ext.glDeleteVertexArraysOES(1, &vao);
}
