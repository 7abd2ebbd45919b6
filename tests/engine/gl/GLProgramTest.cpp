/*
 * Exercises the shader cache and the GL program wrapper against a live GL context. buildProgram
 * compiles a vertex and fragment source pair, adds the position, colour and texture-coordinate
 * attributes, links and fetches uniforms, returning null at the first failing step. Most tests
 * build from that helper or from the shared cache. Cache tests purge the shared cache first so
 * that earlier tests do not decide what is already built. Program tests read uniforms and pixels
 * back from GL to show what the cached setters sent or skipped.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/fixtures/GLTestHelpers.h"
#include "support/TestSupport.h"
#include "engine/gl/QNDrawingPrimitives.h"
#include "engine/gl/QNGLProgram.h"
#include "engine/gl/QNShaderCache.h"

namespace {

// Every built-in key the cache must serve. The loops below check each key for a non-null, linked
// program.
const char* const kBuiltInKeys[] = {
    kQNShader_PositionTextureColor,  kQNShader_PositionTextureColorAlphaTest, kQNShader_PositionColor,
    kQNShader_PositionTexture,       kQNShader_PositionTexture_uColor,        kQNShader_PositionTextureA8Color,
    kQNShader_Position_uColor,       kQNShader_PositionLengthTextureColor,
};

// Attributes are added after compiling and before link. Any failing step returns a null Ref, so
// callers test the result as a bool.
Ref<QNGLProgram> buildProgram(const char* vert, const char* frag) {
    Ref<QNGLProgram> p = Ref<QNGLProgram>::adopt(new QNGLProgram());
    if (!p->initWithVertexShaderByteArray(vert, frag)) return nullptr;
    p->addAttribute(kQNAttributeNamePosition, kQNVertexAttrib_Position);
    p->addAttribute(kQNAttributeNameColor, kQNVertexAttrib_Color);
    p->addAttribute(kQNAttributeNameTexCoord, kQNVertexAttrib_TexCoords);
    if (!p->link()) return nullptr;
    p->updateUniforms();
    return p;
}

// Prefilling with -1 makes a value GL never wrote stand out. count must cover the uniform's
// components: 4 for u_color and 1 for u_pointSize.
std::vector<float> uniformValues(GLuint program, GLint location, int count) {
    std::vector<float> v(size_t(count), -1.0f);
    glGetUniformfv(program, location, v.data());
    return v;
}

// An ASSERT inside a void helper ends only the helper, not the calling test. Each built-in must be
// linked according to GL and must expose the MVP uniform slot.
void expectEveryBuiltInLinked(QNShaderCache* cache) {
    for (const char* key : kBuiltInKeys) {
        QNGLProgram* p = cache->programForKey(key);
        ASSERT_NE(p, nullptr) << key;
        GLint linked = 0;
        glGetProgramiv(p->program(), GL_LINK_STATUS, &linked);
        EXPECT_EQ(linked, GL_TRUE) << key;
        EXPECT_NE(p->uniformSlot(kQNUniformMVPMatrix), -1) << key;
    }
}

}  // namespace

// Any log line written while building counts as a failure. The front line is streamed only when
// the expectation fails, so an empty log is never read.
TEST(ShaderCache, AllBuiltInProgramsBuildOnThisGL) {
    REQUIRE_GL(16, 16);
    testsupport::LogCapture log;
    QNShaderCache::purgeSharedShaderCache();
    QNShaderCache* cache = QNShaderCache::sharedShaderCache();
    expectEveryBuiltInLinked(cache);
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();
}

// A program added by hand lasts only until the purge: the new shared cache has every built-in but
// not Mine. An unknown key gives null and does not build anything.
TEST(ShaderCache, PurgeRebuildsBuiltInsAndDropsAddedPrograms) {
    REQUIRE_GL(16, 16);
    QNShaderCache* cache = QNShaderCache::sharedShaderCache();
    Ref<QNGLProgram> mine = buildProgram("void main() { gl_Position = a_position; }",
                                         "void main() { gl_FragColor = vec4(1.0); }");
    ASSERT_TRUE(mine);
    cache->addProgram(mine, "Mine");
    EXPECT_EQ(cache->programForKey("Mine"), mine.get());
    EXPECT_EQ(cache->programForKey("Nothing"), nullptr);

    QNShaderCache::purgeSharedShaderCache();
    cache = QNShaderCache::sharedShaderCache();
    EXPECT_EQ(cache->programForKey("Mine"), nullptr);
    for (const char* key : kBuiltInKeys) EXPECT_NE(cache->programForKey(key), nullptr) << key;
}

// A node made before any context is current (a physics test's sprite, say) must not leave the
// cache without its programs for the rest of the process.
TEST(ShaderCache, FirstUseWithoutAContextWaitsForOne) {
    REQUIRE_GL(16, 16);
    testsupport::LogCapture log;
    QNShaderCache::purgeSharedShaderCache();
    // With no context current, the first request gets null and nothing is logged as an error.
    platform::GLContext::clearCurrent();
    QNShaderCache* cache = QNShaderCache::sharedShaderCache();
    EXPECT_EQ(cache->programForKey(kQNShader_PositionTextureColor), nullptr);
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();

    // Making a context current again is what lets the same cache build every built-in.
    REQUIRE_GL(16, 16);
    cache = QNShaderCache::sharedShaderCache();
    for (const char* key : kBuiltInKeys) EXPECT_NE(cache->programForKey(key), nullptr) << key;
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();
}

// Once the compiler is let go, programs built before keep working and new ones still build.
TEST(ShaderCache, ProgramsBuildAfterTheCompilerIsLetGo) {
    REQUIRE_GL(16, 16);
    testsupport::LogCapture log;
    QNShaderCache::purgeSharedShaderCache();
    QNShaderCache* cache = QNShaderCache::sharedShaderCache();
    QNGLProgram* first = cache->programForKey(kQNShader_PositionColor);
    ASSERT_NE(first, nullptr);
    // After releaseCompiler, the program already built comes back as the same pointer, the
    // remaining built-ins still link, and a fresh program still compiles.
    cache->releaseCompiler();
    EXPECT_EQ(cache->programForKey(kQNShader_PositionColor), first);
    expectEveryBuiltInLinked(cache);
    Ref<QNGLProgram> mine = buildProgram("void main() { gl_Position = a_position; }",
                                         "void main() { gl_FragColor = vec4(1.0); }");
    EXPECT_TRUE(mine);
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();
}

// A screen pays only for the programs it draws with; other threads see only what is built.
TEST(ShaderCache, BuiltInProgramsAreBuiltOneAtATimeWhenFirstAskedFor) {
    REQUIRE_GL(16, 16);
    QNShaderCache::purgeSharedShaderCache();
    QNShaderCache* cache = QNShaderCache::sharedShaderCache();
    QNGLProgram* first = cache->programForKey(kQNShader_PositionColor);
    ASSERT_NE(first, nullptr);
    QNGLProgram* other = first;
    QNGLProgram* again = nullptr;
    // A new thread has no current GL context, so it sees only programs that are already built.
    // PositionColor comes back as the same pointer, while PositionTexture stays null until the
    // main thread asks for it.
    std::thread([&] {
        other = cache->programForKey(kQNShader_PositionTexture);
        again = cache->programForKey(kQNShader_PositionColor);
    }).join();
    EXPECT_EQ(other, nullptr) << "built with the first one";
    EXPECT_EQ(again, first);
    EXPECT_NE(cache->programForKey(kQNShader_PositionTexture), nullptr);
    EXPECT_EQ(cache->programForKey(kQNShader_PositionColor), first);
}

// Each case breaks exactly one stage. buildProgram must return null, and the log must name the
// stage that failed.
TEST(GLProgram, FailuresAreLoggedAndReported) {
    REQUIRE_GL(16, 16);
    const char* okVert = "void main() { gl_Position = a_position; }";
    const char* okFrag = "void main() { gl_FragColor = vec4(1.0); }";
    struct Case {
        const char* name;
        const char* vert;
        const char* frag;
        const char* logText;
    } cases[] = {
        {"vertex syntax", "void main() { gl_Position = ; }", okFrag, "Failed to compile vertex shader"},
        {"fragment syntax", okVert, "void main() { gl_FragColor = nope; }", "Failed to compile fragment shader"},
        // A varying read by the fragment shader that the vertex shader never declares.
        {"link", okVert, "varying vec4 v_other;\nvoid main() { gl_FragColor = v_other; }", "Failed to link program"},
    };
    for (const Case& c : cases) {
        testsupport::LogCapture log;
        EXPECT_FALSE(buildProgram(c.vert, c.frag)) << c.name;
        EXPECT_TRUE(log.contains(c.logText)) << c.name;
    }
}

// Two pairs are tried: the shaders written to disk and a pair of missing files. Only the first
// yields a program, and that program still needs its attribute added before link.
TEST(GLProgram, FromFiles) {
    REQUIRE_GL(16, 16);
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("plain.vsh"), "void main() { gl_Position = QN_MVPMatrix * a_position; }");
    testsupport::writeFile(dir.file("plain.fsh"), "void main() { gl_FragColor = vec4(1.0); }");
    NSAutoreleasePool pool;
    QNGLProgram* p = QNGLProgram::programWithVertexShaderFilename(dir.file("plain.vsh"), dir.file("plain.fsh"));
    ASSERT_NE(p, nullptr);
    p->addAttribute(kQNAttributeNamePosition, kQNVertexAttrib_Position);
    EXPECT_TRUE(p->link());
    EXPECT_EQ(QNGLProgram::programWithVertexShaderFilename("missing.vsh", "missing.fsh"), nullptr);
}

// The fragment source starts with a newline and then an #extension line. Building must still
// succeed with nothing logged, so leading extension lines must stay ahead of anything the program
// adds.
TEST(GLProgram, LeadingExtensionLinesGoFirst) {
    REQUIRE_GL(16, 16);
    testsupport::LogCapture log;
    Ref<QNGLProgram> p = buildProgram("void main() { gl_Position = a_position; }",
                                      "\n#extension GL_OES_standard_derivatives : enable\n"
                                      "void main() { gl_FragColor = vec4(1.0); }");
    EXPECT_TRUE(p);
    EXPECT_TRUE(log.lines().empty());
}

TEST(GLProgram, BuiltInFlagsFollowDeclaredUniforms) {
    REQUIRE_GL(16, 16);
    struct Case {
        const char* decl;
        const char* use;
        bool time, mv, random;
    } cases[] = {
        {"", "", false, false, false},
        {"uniform vec4 QN_SinTime;", "QN_SinTime", true, false, false},
        {"uniform mat4 QN_MVMatrix;", "QN_MVMatrix[0]", false, false, false},  // no QN_PMatrix: neither set
        {"uniform mat4 QN_MVMatrix; uniform mat4 QN_PMatrix;", "QN_MVMatrix[0] + QN_PMatrix[0]", false, true, false},
        {"uniform vec4 QN_Random01;", "QN_Random01", false, false, true},
    };
    // Each case declares at most one extra built-in uniform and adds it into gl_Position so the
    // compiler keeps it active. QN_MVPMatrix is used in every source, so usesMVP must hold in
    // every case.
    for (const Case& c : cases) {
        // For the QN_SinTime case the source becomes "uniform vec4 QN_SinTime;\nvoid main() {
        // gl_Position = QN_MVPMatrix * a_position + QN_SinTime; }". An empty use adds nothing
        // after a_position.
        std::string vert = std::string(c.decl) + "\nvoid main() { gl_Position = QN_MVPMatrix * a_position" +
                           (c.use[0] ? std::string(" + ") + c.use : std::string()) + "; }";
        Ref<QNGLProgram> p = buildProgram(vert.c_str(), "void main() { gl_FragColor = vec4(1.0); }");
        ASSERT_TRUE(p) << c.decl;
        EXPECT_TRUE(p->usesMVP()) << c.decl;
        EXPECT_EQ(p->usesTime(), c.time) << c.decl;
        EXPECT_EQ(p->usesMV(), c.mv) << c.decl;
        EXPECT_EQ(p->usesRandom(), c.random) << c.decl;
        p->use();
        p->setUniformsForBuiltins();  // a declared-but-never-set built-in is simply skipped
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << c.decl;
    }
}

TEST(GLProgram, UniformValueCacheSendsOnlyChanges) {
    REQUIRE_GL(16, 16);
    QNGLProgram* p = QNShaderCache::sharedShaderCache()->programForKey(kQNShader_Position_uColor);
    ASSERT_NE(p, nullptr);
    p->use();
    // u_color is a vec4, so each read-back fetches 4 floats.
    GLint color = p->uniformLocationForName("u_color");
    ASSERT_NE(color, -1);

    p->setUniformLocationWithF1(color, 0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_EQ(uniformValues(p->program(), color, 4), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}));
    glUniform4f(color, 0, 0, 0, 0);  // behind the cache's back
    // These are the same four values the cache holds, so GL keeps the zeros written directly.
    // Changing only the last component to 0.5 then sends all four.
    p->setUniformLocationWithF1(color, 0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_EQ(uniformValues(p->program(), color, 4), (std::vector<float>{0, 0, 0, 0})) << "repeat reached GL";
    p->setUniformLocationWithF1(color, 0.1f, 0.2f, 0.3f, 0.5f);
    EXPECT_EQ(uniformValues(p->program(), color, 4), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.5f}));

    // A missing uniform is never stored nor sent.
    EXPECT_FALSE(p->updateUniformLocation(-1, "abcd", 4));
    // For location -1, updateUniformLocation reports false, and the setter must leave no GL error.
    p->setUniformLocationWithF1(-1, 1.0f);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(GLProgram, UniformValueCacheTakesValuesOfAnotherSize) {
    REQUIRE_GL(16, 16);
    Ref<QNGLProgram> p = buildProgram("void main() { gl_Position = a_position; }",
                                      "void main() { gl_FragColor = vec4(1.0); }");
    ASSERT_TRUE(p);
    float small = 1.0f;
    float big[16] = {1.0f, 2.0f, 3.0f};
    // Location 7 serves only as a key into the value cache. A call returns true when the bytes
    // differ from the cached entry, in size too: 4 bytes and then 64 bytes both count as changes,
    // while the repeat of each does not.
    EXPECT_TRUE(p->updateUniformLocation(7, &small, sizeof small));
    EXPECT_TRUE(p->updateUniformLocation(7, big, sizeof big));  // no overrun of the first entry
    EXPECT_FALSE(p->updateUniformLocation(7, big, sizeof big));
    EXPECT_TRUE(p->updateUniformLocation(7, &small, sizeof small));
    EXPECT_FALSE(p->updateUniformLocation(7, &small, sizeof small));
}

TEST(GLProgram, DescriptionNamesTheProgram) {
    REQUIRE_GL(16, 16);
    QNGLProgram* p = QNShaderCache::sharedShaderCache()->programForKey(kQNShader_PositionColor);
    ASSERT_NE(p, nullptr);
    // For a cached, linked program the expected text shows both shader ids as 0. The rfind at
    // position 0 checks that the text starts with the class name and an address.
    std::string expected = "| Program = " + std::to_string(p->program()) + ", VertexShader = 0, FragmentShader = 0>";
    EXPECT_NE(p->description().find(expected), std::string::npos) << p->description();
    EXPECT_EQ(p->description().rfind("<QNGLProgram = 0x", 0), 0u) << p->description();
}

// The texel's alpha is 128. A threshold of 128/255 equals it, so the quad must be discarded and
// red stays at the cleared 0. At 127/255 the alpha is above the threshold, so the white quad draws
// red 255.
TEST(GLProgram, AlphaTestDiscardsAlphaEqualToThreshold) {
    REQUIRE_GL(4, 4);
    QNGLProgram* p = QNShaderCache::sharedShaderCache()->programForKey(kQNShader_PositionTextureColorAlphaTest);
    ASSERT_NE(p, nullptr);
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glCacheBindTexture(tex);
    const uint8_t texel[4] = {255, 255, 255, 128};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

    // Two triangles as a strip over the 4 by 4 surface, with texture coordinates spanning the
    // single texel and opaque white vertex colours.
    const GLfloat pos[] = {0, 0, 4, 0, 0, 4, 4, 4};
    const GLfloat uv[] = {0, 0, 1, 0, 0, 1, 1, 1};
    const GLfloat col[] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    GLint alphaValue = p->uniformLocationForName(kQNUniformAlphaTestValue);
    struct Case {
        float threshold;
        bool drawn;
    } cases[] = {{128 / 255.0f, false}, {127 / 255.0f, true}};
    for (const Case& c : cases) {
        glClear(GL_COLOR_BUFFER_BIT);
        // (ONE, ZERO) turns blending off in the cache, so the pixel is the texel times white, not
        // mixed with the clear.
        glCacheBlendFunc(GL_ONE, GL_ZERO);
        glCacheEnableVertexAttribs(kQNVertexAttribFlag_PosColorTex);
        p->use();
        p->setUniformsForBuiltins();
        p->setUniformLocationWithF1(alphaValue, c.threshold);
        glVertexAttribPointer(kQNVertexAttrib_Position, 2, GL_FLOAT, GL_FALSE, 0, pos);
        glVertexAttribPointer(kQNVertexAttrib_TexCoords, 2, GL_FLOAT, GL_FALSE, 0, uv);
        glVertexAttribPointer(kQNVertexAttrib_Color, 4, GL_FLOAT, GL_FALSE, 0, col);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        EXPECT_EQ(gltest::pixelAt(2, 2)[0], c.drawn ? 255 : 0) << c.threshold;
    }
    glCacheDeleteTexture(tex);
}

TEST(DrawingPrimitives, ColourAndPointSize) {
    REQUIRE_GL(16, 16);
    primitivesFree();
    float savedScale = globalContentScale;
    // The size is scaled by the content scale when it is set: 2 at scale 2 stores 4. The scale is
    // restored before drawing, so the draw does not rescale it.
    globalContentScale = 2;
    primitiveSetPointSize(2);
    globalContentScale = savedScale;
    // Byte components become floats by dividing by 255: 255 gives 1.0, and 128 gives about
    // 0.50196.
    primitiveSetColor(255, 0, 0, 128);
    uint32_t calls = drawCallsThisFrame;
    // Each primitive call counts as one draw call.
    primitiveDrawPoint(CGPointMake(8, 8));
    EXPECT_EQ(drawCallsThisFrame, calls + 1);

    QNGLProgram* p = QNShaderCache::sharedShaderCache()->programForKey(kQNShader_Position_uColor);
    GLint color = p->uniformLocationForName("u_color");
    GLint size = p->uniformLocationForName("u_pointSize");
    std::vector<float> rgba = uniformValues(p->program(), color, 4);
    EXPECT_FLOAT_EQ(rgba[0], 1.0f);
    EXPECT_FLOAT_EQ(rgba[1], 0.0f);
    EXPECT_NEAR(rgba[3], 0.50196f, 1e-5);
    EXPECT_FLOAT_EQ(uniformValues(p->program(), size, 1)[0], 4.0f);

    // The point covers 4 x 4 pixels; the vertex colour attribute plays no part.
    int lit = 0;
    // Only the red byte of each pixel is counted. The size-4 point at (8, 8) must light exactly 16
    // pixels.
    std::vector<uint8_t> px(16 * 16 * 4);
    glReadPixels(0, 0, 16, 16, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    for (size_t i = 0; i < px.size(); i += 4) lit += px[i] > 0;
    EXPECT_EQ(lit, 16);

    // A line leaves u_pointSize alone.
    primitiveSetPointSize(7);
    // Size 7 is stored for later points, but the line does not send it, so the uniform still reads
    // 4.
    primitiveDrawLine(CGPointMake(0, 1), CGPointMake(16, 1));
    EXPECT_FLOAT_EQ(uniformValues(p->program(), size, 1)[0], 4.0f);
    EXPECT_EQ(drawCallsThisFrame, calls + 2);

    const CGPoint pts[] = {{1, 14}, {5, 14}, {9, 14}};
    // Drawing points sends the pending size, which reads back as 7 with the restored scale. One
    // call draws all three points.
    primitiveDrawPoints(pts, 3);
    EXPECT_EQ(drawCallsThisFrame, calls + 3);
    EXPECT_FLOAT_EQ(uniformValues(p->program(), size, 1)[0], 7.0f);
    EXPECT_GT(gltest::pixelAt(5, 14)[0], 0);
}
