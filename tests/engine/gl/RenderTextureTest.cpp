#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

#include "engine/base/QNDirector.h"
#include "engine/layers/QNLayer.h"
#include "engine/gl/QNGrabber.h"
#include "engine/gl/QNRenderTexture.h"
#include "engine/sprites/QNSprite.h"
#include "engine/fixtures/GLTestHelpers.h"
#include "engine/fixtures/NodeFixture.h"
#include "platform/display/GLContext.h"
#include "platform/foundation/Paths.h"
#include "platform/image/Image.h"
#include "support/TestSupport.h"

namespace {

using Pixel = std::array<uint8_t, 4>;

Pixel imagePixel(const CGImage* image, size_t x, size_t y) {
    const size_t i = (y * image->width() + x) * 4;
    const auto& p = image->pixels();
    return {p[i], p[i + 1], p[i + 2], p[i + 3]};
}

// A layer of one colour over a rectangle of the window, in points.
QNLayerColor* patch(_qnColor4B colour, CGRect rect) {
    QNLayerColor* layer = QNLayerColor::layerWithColor(colour, rect.size.width, rect.size.height);
    layer->setPosition(rect.origin);
    return layer;
}

constexpr Pixel kRed{255, 0, 0, 255};
constexpr Pixel kGreen{0, 255, 0, 255};
constexpr Pixel kBlue{0, 0, 255, 255};

class RenderTextureTest : public NodeTest {
protected:
    void SetUp() override {
        NodeTest::SetUp();
        ASSERT_TRUE(testsupport::ensureGLContext(480, 320));
        glCacheInvalidate();  // also frees the matrix stacks: before the projection is set
        ASSERT_TRUE(director.useWindow(CGSizeMake(480, 320)));
        glBindFramebuffer(GL_FRAMEBUFFER, screen());
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    static GLuint screen() {
        QNGLView* view = QNDirector::sharedDirector()->view();
        return view && view->renderer() ? view->renderer()->defaultFrameBuffer() : 0;
    }
};

}  // namespace

// Window pixels map one to one onto the texture from the bottom-left corner: what is drawn over
// the top half of that region is in the top rows of the read-back image and shows at the top of
// the node's sprite on the screen.
TEST_F(RenderTextureTest, ReadsBackUprightAndShowsUpright) {
    QNRenderTexture* rt = QNRenderTexture::renderTextureWithWidth(64, 32);
    ASSERT_NE(rt, nullptr);
    rt->begin();
    patch(_qnColor4B{255, 0, 0, 255}, CGRectMake(0, 16, 64, 16))->visit();
    rt->end();

    Ref<CGImage> image = Ref<CGImage>::adopt(rt->newCGImage());
    ASSERT_TRUE(image);
    const float s = globalContentScale;
    ASSERT_EQ(image->width(), size_t(64 * s));
    ASSERT_EQ(image->height(), size_t(32 * s));
    EXPECT_EQ(imagePixel(image, 5, 2), kRed);
    EXPECT_EQ(imagePixel(image, 5, image->height() - 3)[0], 0);

    // The sprite is centred on the node.
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(GLuint(bound), screen());
    rt->setPosition(CGPointMake(32, 16));
    rt->visit();
    EXPECT_EQ(gltest::pixelAt(int(10 * s), int(28 * s)), kRed);
    EXPECT_EQ(gltest::pixelAt(int(10 * s), int(4 * s))[0], 0);
}

TEST_F(RenderTextureTest, SizesFollowTheContentScale) {
    const float saved = globalContentScale;
    globalContentScale = 2;
    QNRenderTexture* rt = QNRenderTexture::renderTextureWithWidth(480, 320);
    globalContentScale = saved;
    ASSERT_NE(rt, nullptr);
    EXPECT_EQ(rt->texture()->pixelsWide(), 960u);
    EXPECT_EQ(rt->texture()->pixelsHigh(), 640u);
    EXPECT_FLOAT_EQ(rt->texture()->contentSizeInPixels().width, 960);
    rt->setContentSize(CGSizeMake(5, 5));
    EXPECT_FLOAT_EQ(rt->contentSize().width, 960 / saved);
    EXPECT_FLOAT_EQ(rt->contentSize().height, 640 / saved);
    EXPECT_EQ(rt->sprite()->parent(), rt);
    EXPECT_FLOAT_EQ(rt->sprite()->scaleY(), -1);
}

TEST_F(RenderTextureTest, ClearingLeavesGLsClearColour) {
    QNRenderTexture* rt = QNRenderTexture::renderTextureWithWidth(16, 16);
    ASSERT_NE(rt, nullptr);
    glClearColor(0.25f, 0.5f, 0.75f, 1);
    rt->clear(0, 1, 0, 1);
    GLfloat clear[4] = {};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_FLOAT_EQ(clear[0], 0.25f);
    EXPECT_FLOAT_EQ(clear[2], 0.75f);
    Ref<CGImage> image = Ref<CGImage>::adopt(rt->newCGImage());
    EXPECT_EQ(imagePixel(image, 3, 3), kGreen);
    glClearColor(0, 0, 0, 1);
}

// autoDraw renders the children (not the sprite) into the texture during draw.
TEST_F(RenderTextureTest, AutoDrawRendersChildrenIntoTheTexture) {
    QNRenderTexture* rt = QNRenderTexture::renderTextureWithWidth(480, 320);
    ASSERT_NE(rt, nullptr);
    rt->clear(0, 1, 0, 1);
    rt->addChild(patch(_qnColor4B{255, 0, 0, 255}, CGRectMake(0, 0, 240, 320)));
    const struct {
        const char* name;
        bool autoDraw;
        GLbitfield flags;
        Pixel left, right;
    } cases[] = {
        {"off draws nothing", false, 0, kGreen, kGreen},
        {"on without clearing keeps what was there", true, 0, kRed, kGreen},
        {"on with a colour clear", true, GL_COLOR_BUFFER_BIT, kRed, kBlue},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rt->setAutoDraw(c.autoDraw);
        rt->setClearFlags(c.flags);
        rt->setClearColor(_qnColor4F{0, 0, 1, 1});
        rt->draw();
        Ref<CGImage> image = Ref<CGImage>::adopt(rt->newCGImage());
        EXPECT_EQ(imagePixel(image, 10, 10), c.left);
        EXPECT_EQ(imagePixel(image, image->width() - 10, 10), c.right);
    }
}

// PNG keeps straight alpha and re-loads (premultiplied again) with the same pixels.
TEST_F(RenderTextureTest, SavedFilesReload) {
    QNRenderTexture* rt = QNRenderTexture::renderTextureWithWidth(20, 10);
    ASSERT_NE(rt, nullptr);
    for (const auto& colour : {std::array<float, 4>{0.2f, 0.4f, 0.6f, 1}, std::array<float, 4>{0.5f, 0.25f, 0, 0.5f}}) {
        rt->clear(colour[0], colour[1], colour[2], colour[3]);
        Ref<CGImage> shown = Ref<CGImage>::adopt(rt->newCGImage());
        ASSERT_TRUE(rt->saveToFile("shot.png", kQNImageFormatPNG));
        Ref<CGImage> loaded = Ref<CGImage>::adopt(platform::decodeImageFile(platform::documentPath("shot.png")));
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->width(), shown->width());
        EXPECT_EQ(loaded->pixels(), shown->pixels()) << "alpha " << colour[3];
    }

    rt->clear(1, 0, 0, 1);
    ASSERT_TRUE(rt->saveToFile("shot.jpg"));
    Ref<CGImage> jpeg = Ref<CGImage>::adopt(platform::decodeImageFile(platform::documentPath("shot.jpg")));
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->width(), size_t(20 * globalContentScale));
    const Pixel p = imagePixel(jpeg, 4, 4);
    EXPECT_GE(p[0], 245);
    EXPECT_LE(p[1], 10);
}

TEST_F(RenderTextureTest, RefusedSaves) {
    QNRenderTexture* rt = QNRenderTexture::renderTextureWithWidth(8, 8);
    ASSERT_NE(rt, nullptr);
    testsupport::LogCapture log;
    const struct {
        const char* name;
        int format;
    } cases[] = {{"other.png", 2}, {"../escape.png", kQNImageFormatPNG}, {"sub/dir.jpg", kQNImageFormatJPEG},
                 {"", kQNImageFormatPNG}};
    for (const auto& c : cases) {
        EXPECT_FALSE(rt->saveToFile(c.name, c.format)) << c.name;
    }
    EXPECT_FALSE(platform::fileExists(platform::documentPath("other.png")));
    EXPECT_FALSE(platform::fileExists(platform::documentsPath() + "/../escape.png"));
    EXPECT_EQ(log.lines().size(), 3u);  // one per refused name
}

// An attachment GL cannot render to leaves no half-made render texture behind.
TEST_F(RenderTextureTest, IncompleteFramebufferFails) {
    testsupport::LogCapture log;
    GLint before = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &before);
    QNRenderTexture* rt =
        QNRenderTexture::renderTextureWithWidth(16, 16, kQNTexture2DPixelFormat_RGBA8888, GL_RGBA4);
    EXPECT_EQ(rt, nullptr);
    EXPECT_TRUE(log.contains("quarnel: QNRenderTexture: Could not attach texture to framebuffer"));
    GLint after = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &after);
    EXPECT_EQ(after, before);

    QNRenderTexture* withDepth =
        QNRenderTexture::renderTextureWithWidth(16, 16, kQNTexture2DPixelFormat_RGBA8888, 0x88F0);
    ASSERT_NE(withDepth, nullptr);
    withDepth->beginWithClear(0, 0, 1, 1, 1, 0);
    withDepth->end();
    Ref<CGImage> image = Ref<CGImage>::adopt(withDepth->newCGImage());
    EXPECT_EQ(imagePixel(image, 1, 1), kBlue);
}

// Headless, each switch of framebuffer hands the rasteriser the work drawn before it, which Mesa
// frees by itself when it reuses that work's memory, possibly while a rasteriser thread is still
// signalling it: every pass into a texture and back fences that work with a fence the context
// keeps until the frame after, and frees with the frames that follow.
TEST_F(RenderTextureTest, OffscreenPassesFenceTheWorkBeforeEachSwitch) {
    platform::GLContext* context = platform::GLContext::current();
    ASSERT_NE(context, nullptr);
    QNRenderTexture* rt = QNRenderTexture::renderTextureWithWidth(32, 32);
    ASSERT_NE(rt, nullptr);
    Ref<QNGrabber> grabber = Ref<QNGrabber>::adopt(new QNGrabber());
    ASSERT_TRUE(grabber->init());
    grabber->grab(rt->texture());
    const struct {
        const char* name;
        std::function<void()> into, back;
    } cases[] = {
        {"render texture", [&] { rt->begin(); }, [&] { rt->end(); }},
        {"grabber", [&] { grabber->beforeRender(rt->texture()); }, [&] { grabber->afterRender(rt->texture()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        context->present();
        context->present();
        const size_t frames = context->fencesHeld();  // the last two frames'
        c.into();
        patch(_qnColor4B{255, 0, 0, 255}, CGRectMake(0, 0, 16, 16))->visit();
        EXPECT_EQ(context->fencesHeld(), frames + 1);
        c.back();
        EXPECT_EQ(context->fencesHeld(), frames + 2);
        context->present();
        EXPECT_EQ(context->fencesHeld(), frames + 2) << "kept through the frame they belong to";
        context->present();
        EXPECT_EQ(context->fencesHeld(), frames) << "freed once the frame after has signalled";
    }
}
