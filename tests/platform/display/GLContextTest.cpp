/*
 * Checks the GL context the tests draw into. A headless context must clear to a colour and read it
 * back. A second context on a loader thread must write into a texture that the main context then
 * reads through its own framebuffer. Extension lookup must match only whole space-separated tokens
 * and, when advertised, give usable vertex-array entry points.
 */
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/display/GLExtensions.h"
#include "support/GLTestContext.h"

namespace {

TEST(GLContext, HeadlessClearsToAColourAndReadsItBack) {
    auto* ctx = testsupport::ensureGLContext(64, 32);
    ASSERT_NE(ctx, nullptr);
    EXPECT_TRUE(ctx->isHeadless());
    EXPECT_NE(ctx->defaultFramebuffer(), 0u);
    EXPECT_EQ(ctx->widthInPixels(), 64);
    EXPECT_EQ(ctx->heightInPixels(), 32);
    EXPECT_EQ(ctx->sdlWindow(), nullptr);

    glClearColor(0.0f, 0.5f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    unsigned char px[4] = {};
    // Reads the far corner (63, 31) of the 64x32 surface, showing the clear reached the surface's
    // edge.
    glReadPixels(63, 31, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    EXPECT_EQ(px[0], 0);
    // 0.5 scaled to 0..255 is 127.5, which may round either way, hence the tolerance of 1.
    EXPECT_NEAR(px[1], 128, 1);
    EXPECT_EQ(px[2], 255);
    EXPECT_EQ(px[3], 255);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(GLContext, SharedContextSeesTexturesOfTheMainOne) {
    auto* ctx = testsupport::ensureGLContext(16, 16);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(platform::GLContext::current(), ctx);
    auto shared = platform::createSharedContext();  // shares with the current context
    ASSERT_NE(shared, nullptr);
    // Unlike the headless main context, the shared one reports no default framebuffer of its own.
    EXPECT_EQ(shared->defaultFramebuffer(), 0u);

    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    const unsigned char red[4] = {255, 0, 0, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, red);
    // The red upload must be complete before another thread's context writes the same texture.
    glFinish();

    // The loader thread uploads into the main context's texture through the shared one.
    std::atomic<bool> sawTexture{false}, current{false};
    std::thread loader([&] {
        current = shared->makeCurrent();
        sawTexture = glIsTexture(tex) == GL_TRUE;
        const unsigned char green[4] = {0, 255, 0, 255};
        glBindTexture(GL_TEXTURE_2D, tex);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, green);
        // Finishing before the thread ends makes the green write visible to the main context after
        // join.
        glFinish();
        platform::GLContext::clearCurrent();
    });
    loader.join();
    // Making the shared context current on the loader thread left this thread's current context as
    // it was.
    EXPECT_EQ(platform::GLContext::current(), ctx);  // the loader thread's context is its own
    EXPECT_TRUE(current);
    EXPECT_TRUE(sawTexture);

    // Read the texture back through a framebuffer in the main context.
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    unsigned char px[4] = {};
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    EXPECT_EQ(px[0], 0);
    EXPECT_EQ(px[1], 255);
    // Rebinds the context's own default framebuffer, not 0, since headless it is a nonzero object.
    glBindFramebuffer(GL_FRAMEBUFFER, ctx->defaultFramebuffer());
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &tex);
    shared.reset();
    // Dropping the shared context must leave the main one usable for later tests.
    EXPECT_TRUE(ctx->makeCurrent());
}

TEST(GLExtensions, TokensMatchExactly) {
    const char* list = "GL_OES_vertex_array_object GL_EXT_discard_framebuffer  GL_OES_mapbuffer";
    struct Case {
        const char* name;
        bool expected;
    } cases[] = {
        {"GL_OES_vertex_array_object", true},
        {"GL_OES_vertex_array", false},         // a prefix of a token
        {"vertex_array_object", false},         // a suffix of a token
        {"GL_OES_mapbuffer", true},             // last token
        {"GL_EXT_discard_framebuffer", true},   // before a double space
        {"", false},
    };
    // Streaming the name tells which case failed.
    for (const auto& c : cases) EXPECT_EQ(platform::extensionListContains(list, c.name), c.expected) << c.name;
    // A null list, as when no extension string is available, contains nothing.
    EXPECT_FALSE(platform::extensionListContains(nullptr, "GL_OES_mapbuffer"));
}

TEST(GLExtensions, VertexArrayEntryPointsWorkWhenAdvertised) {
    ASSERT_NE(testsupport::ensureGLContext(), nullptr);
    // Where the driver does not advertise the extension, the test skips instead of failing.
    if (!platform::hasGLExtension("GL_OES_vertex_array_object")) GTEST_SKIP() << "no VAO extension";
    const auto& ext = platform::glext();
    ASSERT_NE(ext.glGenVertexArraysOES, nullptr);
    GLuint vao = 0;
    ext.glGenVertexArraysOES(1, &vao);
    ext.glBindVertexArrayOES(vao);
    EXPECT_TRUE(ext.glIsVertexArrayOES(vao));
    ext.glBindVertexArrayOES(0);
    ext.glDeleteVertexArraysOES(1, &vao);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
