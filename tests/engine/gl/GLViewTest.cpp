/*
 * Tests the configuration queries and the headless GL view. Configuration checks cover OS version
 * packing, device kind from profile and content scale, and GL limits and extensions. View checks
 * cover framebuffers, depth and stencil, multisampling, swaps and touch forwarding. Views come
 * from viewWithFrame inside an autorelease pool and draw into the main context's framebuffer, or
 * into their own when given a sharegroup; pixels are read back to see what reached the screen.
 * Tests that change the global content scale or the device profile set them again at the end.
 */
#include <gtest/gtest.h>

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include "engine/fixtures/GLTestHelpers.h"
#include "engine/gl/QNConfiguration.h"
#include "engine/textures/QNFileUtils.h"
#include "engine/gl/QNGLView.h"
#include "engine/input/QNTouchDispatcher.h"
#include "platform/display/DeviceProfile.h"
#include "platform/display/GLContext.h"
#include "support/TestSupport.h"

// Each dotted component fills one byte, with the first in the top byte: "7.1.2" puts 7, 1 and 2 in
// bytes 3, 2 and 1 and leaves byte 0 at zero. Missing components are zero, and an empty string
// gives 0.
TEST(Configuration, OSVersionPacksOneBytePerComponent) {
    struct Case {
        const char* version;
        uint32_t packed;
    } cases[] = {
        {"7.1.2", 0x07010200}, {"6.0", 0x06000000}, {"7.1", 0x07010000},
        {"1.2.3.4.5", 0x01020304},  // a fifth component adds nothing
        {"8", 0x08000000},          {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(QNConfiguration::OSVersionFromString(c.version), c.packed) << c.version;
    EXPECT_EQ(QNConfiguration::sharedConfiguration()->OSVersion(), 0x07010000u);
}

TEST(Configuration, RunningDeviceForEveryProfile) {
    struct Case {
        const char* profile;
        float contentScale;
        QNDevice device;
    } cases[] = {
        {"phone", 1, kQNDeviceiPhone},
        {"retina-phone", 2, kQNDeviceiPhoneRetinaDisplay},
        {"tall-phone", 2, kQNDeviceiPhone5RetinaDisplay},
        {"tall-phone", 1, kQNDeviceiPhone5},  // retina rendering off
        {"tablet", 1, kQNDeviceiPad},
        {"retina-tablet", 1, kQNDeviceiPad},  // the tablet kind follows the content scale alone
        {"retina-tablet", 2, kQNDeviceiPadRetinaDisplay},
    };
    const float savedScale = globalContentScale;
    // deviceForProfile is checked directly, and then the same profile and scale are made current
    // so runningDevice reads them. For the tablet profiles the scale alone picks the retina kind,
    // while the tall phone profile has its own kind at either scale.
    for (const Case& c : cases) {
        const platform::DeviceProfile* p = platform::findDeviceProfile(c.profile);
        ASSERT_NE(p, nullptr) << c.profile;
        EXPECT_EQ(QNConfiguration::deviceForProfile(*p, c.contentScale), c.device) << c.profile;
        platform::setCurrentDeviceProfile(c.profile);
        globalContentScale = c.contentScale;
        EXPECT_EQ(QNConfiguration::sharedConfiguration()->runningDevice(), c.device) << c.profile;
    }
    globalContentScale = savedScale;
    platform::setCurrentDeviceProfile("retina-phone");
}

TEST(Configuration, GLValuesOfThisImplementation) {
    REQUIRE_GL(16, 16);
    QNConfiguration* conf = QNConfiguration::sharedConfiguration();
    EXPECT_GE(conf->maxTextureSize(), 2048);
    EXPECT_GE(conf->maxTextureUnits(), 8);
    EXPECT_TRUE(conf->supportsNPOT());
    EXPECT_FALSE(conf->supportsPVRTC());
    EXPECT_TRUE(conf->supportsDiscardFramebuffer());
    EXPECT_FALSE(conf->supportsShareableVAO());  // objects of other contexts are not shared here
    EXPECT_GT(conf->maxSamplesAllowed(), 0);
    // Exact tokens only.
    EXPECT_TRUE(conf->checkForGLExtension("GL_OES_vertex_array_object"));
    EXPECT_FALSE(conf->checkForGLExtension("GL_OES_vertex_array"));
    EXPECT_FALSE(conf->checkForGLExtension(""));
}

namespace {
// Records each callback as b, m, e or c together with the size of its touch set, so order and
// counts compare in one check.
class TouchSink : public QNTouchDelegate {
public:
    std::vector<std::pair<char, size_t>> calls;
    void touchesBegan(const QNTouchSet& t, UIEvent*) override { calls.push_back({'b', t.size()}); }
    void touchesMoved(const QNTouchSet& t, UIEvent*) override { calls.push_back({'m', t.size()}); }
    void touchesEnded(const QNTouchSet& t, UIEvent*) override { calls.push_back({'e', t.size()}); }
    void touchesCancelled(const QNTouchSet& t, UIEvent*) override { calls.push_back({'c', t.size()}); }
};
}  // namespace

TEST(GLView, HeadlessViewDrawsIntoTheContextsScreen) {
    REQUIRE_GL(960, 640);
    NSAutoreleasePool pool;
    // Headless, the view takes the main context and that context's default framebuffer.
    QNGLView* view = QNGLView::viewWithFrame(CGRectMake(0, 0, 480, 320), kEAGLColorFormatRGB565);
    ASSERT_NE(view, nullptr);
    platform::GLContext* ctx = platform::mainGLContext();
    EXPECT_EQ(view->context(), ctx);
    EXPECT_EQ(view->renderer()->defaultFrameBuffer(), ctx->defaultFramebuffer());
    EXPECT_NE(view->renderer()->colorRenderBuffer(), 0u);
    EXPECT_EQ(view->renderer()->pixelFormat(), GLenum(GL_RGB565));

    view->layoutSubviews();
    EXPECT_EQ(view->surfaceSize(), CGSizeMake(960, 640));
    EXPECT_NE(view->renderer()->description().find("| size = 960x640>"), std::string::npos);
    EXPECT_EQ(view->renderer()->depthBuffer(), 0u) << "no depth format, no depth buffer";

    // A 480 by 320 view on a 960 by 640 surface gives a factor of 2: (240, 80) maps to (480, 160),
    // and every field of the rect doubles.
    EXPECT_EQ(view->convertPointFromViewToSurface(CGPointMake(240, 80)), CGPointMake(480, 160));
    EXPECT_EQ(view->convertRectFromViewToSurface(CGRectMake(10, 20, 30, 40)), CGRectMake(20, 40, 60, 80));

    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // After the swap, the green clear must still be readable at (5, 5) with no GL error.
    view->swapBuffers();
    EXPECT_EQ(gltest::pixelAt(5, 5), (std::array<uint8_t, 4>{0, 255, 0, 255}));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    TouchSink sink;
    // Events sent before a delegate is set are dropped, so the sink sees only the four that
    // follow, with set sizes 1, 0, 2 and 0.
    view->touchesBegan({}, nullptr);  // no delegate: nothing happens
    view->setTouchDelegate(&sink);
    view->touchesBegan({nullptr}, nullptr);
    view->touchesMoved({}, nullptr);
    view->touchesEnded({nullptr, nullptr}, nullptr);
    view->touchesCancelled({}, nullptr);
    EXPECT_EQ(sink.calls, (std::vector<std::pair<char, size_t>>{{'b', 1}, {'m', 0}, {'e', 2}, {'c', 0}}));
}

// The headless screen carries the depth buffer the view asks for and no other: a software
// rasteriser pays for an attached one in every draw. Without one it has the stencil a window has.
TEST(GLView, HeadlessScreenHasTheViewsDepthBuffer) {
    REQUIRE_GL(32, 16);
    const struct {
        GLenum format;
        GLint depthBits, stencilBits;
    } cases[] = {{0, 0, 8}, {GL_DEPTH_COMPONENT16, 16, 0}, {GL_DEPTH24_STENCIL8_OES, 24, 8}, {0, 0, 8}};
    platform::GLContext* ctx = platform::mainGLContext();
    // Format 0 gives no depth and 8 stencil bits, the 16-bit format gives 16 depth bits and no
    // stencil, and the packed format gives 24 and 8. The last case repeats the first after a depth
    // buffer was attached, so the screen must drop it again.
    for (const auto& c : cases) {
        NSAutoreleasePool pool;
        QNGLView* view =
            QNGLView::viewWithFrame(CGRectMake(0, 0, 32, 16), kEAGLColorFormatRGBA8, c.format, false, nullptr, false, 0);
        ASSERT_NE(view, nullptr);
        view->layoutSubviews();
        // The context must take on the depth format the view asked for, and its framebuffer must
        // be complete and clear without error.
        EXPECT_EQ(ctx->depthFormat(), c.format);
        glBindFramebuffer(GL_FRAMEBUFFER, ctx->defaultFramebuffer());
        EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE)) << c.format;
        EXPECT_EQ(gltest::integer(GL_DEPTH_BITS), c.depthBits) << c.format;
        EXPECT_EQ(gltest::integer(GL_STENCIL_BITS), c.stencilBits) << c.format;
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        EXPECT_EQ(gltest::pixelAt(31, 15), (std::array<uint8_t, 4>{0, 0, 255, 255})) << c.format;
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << c.format;
    }
}

TEST(GLView, MultisamplingResolvesIntoTheScreenAtSwap) {
    REQUIRE_GL(64, 32);
    NSAutoreleasePool pool;
    GLint maxSamples = QNConfiguration::sharedConfiguration()->maxSamplesAllowed();
    ASSERT_GT(maxSamples, 0);
    // 1000 samples is more than this implementation allows, so samplesToUse must be clamped to
    // maxSamplesAllowed.
    QNGLView* view = QNGLView::viewWithFrame(CGRectMake(0, 0, 64, 32), kEAGLColorFormatRGBA8,
                                             GL_DEPTH24_STENCIL8_OES, false, nullptr, true, 1000);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->multiSampling());
    EXPECT_EQ(view->renderer()->samplesToUse(), unsigned(maxSamples)) << "asked for more than allowed";
    view->layoutSubviews();
    EXPECT_NE(view->renderer()->depthBuffer(), 0u);
    // Drawing goes to the multisample framebuffer, which is bound after layout and again after
    // each swap. The red clear reaches the default framebuffer only through the resolve at swap.
    EXPECT_EQ(gltest::integer(GL_FRAMEBUFFER_BINDING), GLint(view->renderer()->msaaFrameBuffer()));

    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    view->swapBuffers();
    EXPECT_EQ(gltest::integer(GL_FRAMEBUFFER_BINDING), GLint(view->renderer()->msaaFrameBuffer()));
    glBindFramebuffer(GL_FRAMEBUFFER, view->renderer()->defaultFrameBuffer());
    EXPECT_EQ(gltest::pixelAt(10, 10), (std::array<uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Headless, the resolve draws into the screen, so the frame drawn into the multisample buffer goes
// to the rasteriser on its own just before it: its work is fenced and kept like a frame's.
TEST(GLView, MultisampledSwapFencesTheFrameBeforeItsResolve) {
    REQUIRE_GL(64, 32);
    NSAutoreleasePool pool;
    QNGLView* view = QNGLView::viewWithFrame(CGRectMake(0, 0, 64, 32), kEAGLColorFormatRGBA8, 0, false, nullptr,
                                             true, 4);
    ASSERT_NE(view, nullptr);
    view->layoutSubviews();
    platform::GLContext* context = view->context();
    ASSERT_NE(context, nullptr);
    // Two presents fill the fences of the last two frames and give a steady count. Each
    // multisampled swap then holds exactly one more fence, for the multisample frame, and the
    // count must not grow over three swaps.
    context->present();
    context->present();
    const size_t frames = context->fencesHeld();  // the last two frames'
    for (int swap = 0; swap < 3; ++swap) {
        glClear(GL_COLOR_BUFFER_BIT);
        view->swapBuffers();
        EXPECT_EQ(context->fencesHeld(), frames + 1) << "swap " << swap;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, view->renderer()->defaultFrameBuffer());
}

TEST(GLView, PixelFormatNames) {
    EXPECT_EQ(QNGLView::convertPixelFormat(kEAGLColorFormatRGB565), GLenum(GL_RGB565));
    EXPECT_EQ(QNGLView::convertPixelFormat(kEAGLColorFormatRGBA8), GLenum(GL_RGBA8_OES));
    // Any name other than the RGB565 one falls back to RGBA8.
    EXPECT_EQ(QNGLView::convertPixelFormat("anything"), GLenum(GL_RGBA8_OES));
}

TEST(GLView, SharegroupViewDrawsIntoItsOwnFramebuffer) {
    REQUIRE_GL(16, 16);
    platform::GLContext* main = platform::mainGLContext();
    {
        NSAutoreleasePool pool;
        // Given a sharegroup, the view gets its own context and framebuffer. Content scale 2 turns
        // its 8 by 8 frame into a 16 by 16 surface.
        QNGLView* view = QNGLView::viewWithFrame(CGRectMake(0, 0, 8, 8), kEAGLColorFormatRGBA8, 0, false, main,
                                                 false, 0);
        ASSERT_NE(view, nullptr);
        view->setContentScaleFactor(2);
        EXPECT_NE(view->context(), main);
        EXPECT_NE(view->renderer()->defaultFrameBuffer(), 0u);
        view->layoutSubviews();
        EXPECT_EQ(view->surfaceSize(), CGSizeMake(16, 16));
        EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        EXPECT_EQ(gltest::pixelAt(3, 3), (std::array<uint8_t, 4>{0, 0, 255, 255}));
    }
    // The main context is untouched by the shared one's drawing.
    ASSERT_TRUE(gltest::begin2D(16, 16));
    EXPECT_EQ(gltest::pixelAt(3, 3), (std::array<uint8_t, 4>{0, 0, 0, 255}));
}
