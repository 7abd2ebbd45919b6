/*
 * Checks the frame grabber against a live GL context. A helper builds an 8 x 8 RGBA texture with
 * every byte set to 200. The first test checks that grab leaves the caller's framebuffer bound,
 * that beforeRender binds the grabber's own framebuffer with the target cleared to zero, and that
 * afterRender restores both the binding and the clear colour. The second test passes a null
 * texture and checks the named error and that the binding is unchanged.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/gl/QNGrabber.h"
#include "engine/textures/QNTexture2D.h"
#include "support/GLTestContext.h"

namespace {

// Every byte of the w x h RGBA8888 pixels is set to value, so a later clear to zero is visible. It
// returns null when initWithData fails, and callers assert on that.
Ref<QNTexture2D> filledTexture(unsigned w, unsigned h, uint8_t value) {
    std::vector<uint8_t> px(size_t(w) * h * 4, value);
    auto tex = Ref<QNTexture2D>::adopt(new QNTexture2D());
    if (!tex->initWithData(px.data(), kQNTexture2DPixelFormat_RGBA8888, w, h, CGSizeMake(float(w), float(h))))
        return nullptr;
    return tex;
}

}  // namespace

// A pass clears the texture to transparent black and hands back the framebuffer and clear colour.
TEST(QNGrabber, RendersIntoTheTextureAndRestoresState) {
    ASSERT_TRUE(testsupport::ensureGLContext());
    Ref<QNTexture2D> tex = filledTexture(8, 8, 200);
    ASSERT_TRUE(tex);
    auto grabber = Ref<QNGrabber>::adopt(new QNGrabber());
    ASSERT_TRUE(grabber->init());

    GLint screen = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &screen);
    glClearColor(0.25f, 0.5f, 0.75f, 1);

    grabber->grab(tex);
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, screen);

    grabber->beforeRender(tex);
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(GLuint(bound), grabber->framebuffer());
    uint8_t px[4] = {9, 9, 9, 9};
    glReadPixels(3, 3, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    // The sum is 0 only if all four channels were cleared. Both the texture's 200 bytes and the 9
    // sentinels would make it positive.
    EXPECT_EQ(px[0] + px[1] + px[2] + px[3], 0);
    grabber->afterRender(tex);

    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, screen);
    GLfloat clear[4] = {};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_FLOAT_EQ(clear[0], 0.25f);
    EXPECT_FLOAT_EQ(clear[1], 0.5f);
    EXPECT_FLOAT_EQ(clear[2], 0.75f);
    // Puts the clear colour back so later tests in the same context do not start from the sentinel
    // colour.
    glClearColor(0, 0, 0, 1);
}

// A texture that cannot be a colour target raises the grabber's error; the screen stays bound.
TEST(QNGrabber, IncompleteAttachmentRaises) {
    ASSERT_TRUE(testsupport::ensureGLContext());
    auto grabber = Ref<QNGrabber>::adopt(new QNGrabber());
    ASSERT_TRUE(grabber->init());
    GLint screen = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &screen);
    try {
        grabber->grab(nullptr);
        FAIL() << "no error raised";
    } catch (const QNGrabberError& e) {
        EXPECT_EQ(e.name, "Frame Grabber");
        EXPECT_STREQ(e.what(), "Could not attach texture to framebuffer");
    }
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, screen);
}
