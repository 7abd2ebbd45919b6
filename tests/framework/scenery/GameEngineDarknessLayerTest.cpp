/*
 * Checks a darkness layer that keeps a render texture 1 / scale the size of the window, shows it
 * through a sprite scaled back up, and burns each registered light's sprite into that texture on
 * every tick. The fixture registers an opaque white 16 x 16 frame so lights can be built. It
 * removes the frame again afterwards so the shared frame cache keeps nothing from these tests.
 * Results are read both from the render texture's own image and from the framebuffer after a
 * visit.
 */
#include <gtest/gtest.h>

#include "engine/base/QNDirector.h"
#include "engine/fixtures/GLTestHelpers.h"
#include "engine/gl/QNRenderTexture.h"
#include "engine/layers/QNLayer.h"
#include "engine/sprites/QNSprite.h"
#include "engine/sprites/QNSpriteFrame.h"
#include "engine/textures/QNTexture2D.h"
#include "framework/scenery/GameEngineDarknessLayer.h"
#include "platform/image/Image.h"
#include "SceneryFixture.h"

namespace {

using Pixel = std::array<uint8_t, 4>;

// A 480 x 320 window and an opaque 16 x 16 frame "light.png" to burn with.
class DarknessLayerTest : public SceneryTest {
protected:
    void SetUp() override {
        SceneryTest::SetUp();
        ASSERT_TRUE(director.useWindow(CGSizeMake(480, 320)));
        // 16 * 16 * 4 = 1024 bytes of 255, so every RGBA8888 pixel is opaque white.
        std::vector<uint8_t> white(16 * 16 * 4, 255);
        auto texture = Ref<QNTexture2D>::adopt(new QNTexture2D());
        ASSERT_TRUE(texture->initWithData(white.data(), kQNTexture2DPixelFormat_RGBA8888, 16, 16, CGSizeMake(16, 16)));
        QNSpriteFrameCache::sharedSpriteFrameCache()->addSpriteFrame(
            QNSpriteFrame::frameWithTexture(texture, CGRectMake(0, 0, 16, 16)), "light.png");
    }
    void TearDown() override {
        QNSpriteFrameCache::sharedSpriteFrameCache()->removeSpriteFrameByName("light.png");
        SceneryTest::TearDown();
    }
    // Indexes an RGBA8888 pixel in a tightly packed, top-down image: for width 245 and pixel (50,
    // 154) the index is (154 * 245 + 50) * 4 = 151120. Nothing checks bounds, so x and y must lie
    // inside the image.
    static Pixel imagePixel(const CGImage* image, size_t x, size_t y) {
        const size_t i = (y * image->width() + x) * 4;
        const auto& p = image->pixels();
        return {p[i], p[i + 1], p[i + 2], p[i + 3]};
    }
};

}  // namespace

TEST_F(DarknessLayerTest, TheTextureIsTheScreenDividedByTheScale) {
    GameEngineDarknessLayer* layer = GameEngineDarknessLayer::darknessLayerWithScale(2);
    ASSERT_NE(layer, nullptr);
    QNTexture2D* texture = layer->renderTexture()->texture();
    // At scale 2 the 480 x 320 window gives 245 x 165, which is five pixels more than half in each
    // direction.
    EXPECT_EQ(texture->pixelsWide(), 245u);
    EXPECT_EQ(texture->pixelsHigh(), 165u);
    EXPECT_FLOAT_EQ(layer->sprite()->scaleX(), 2);
    EXPECT_FLOAT_EQ(layer->sprite()->scaleY(), 2);
    expectPoint(layer->renderTexture()->position(), 240, 160, "centred");
    EXPECT_EQ(layer->renderTexture()->parent(), layer);

    testsupport::LogCapture log;
    // A scale of zero or below yields null and a log line instead of a layer.
    for (float scale : {0.0f, -1.0f}) {
        EXPECT_EQ(GameEngineDarknessLayer::darknessLayerWithScale(scale), nullptr);
        EXPECT_TRUE(log.contains("GameEngineDarknessLayer: invalid scale")) << scale;
    }
    EXPECT_EQ(GameEngineDarknessLayerLight::lightWithSprite("nolight.png"), nullptr);
    EXPECT_TRUE(log.contains("GameEngineDarknessLayerLight: unknown sprite frame nolight.png"));
}

TEST_F(DarknessLayerTest, LightsFollowTheirChildrenAndTakeTheLayersScale) {
    GameEngineDarknessLayer* layer = GameEngineDarknessLayer::darknessLayerWithScale(2);
    GameEngineDarknessLayerLight* light = GameEngineDarknessLayerLight::lightWithSprite("light.png");
    ASSERT_NE(light, nullptr);
    // With a GL_ZERO source factor, the light sprite's own colour adds nothing to the texture.
    EXPECT_EQ(light->spBurn()->blendFunc().src, unsigned(GL_ZERO));
    layer->addChild(light);
    // The plain node becomes a child but not a light, because only light children are counted.
    layer->addChild(QNNode::node());
    ASSERT_EQ(layer->lights().size(), 1u);
    // Each added light takes 1 / scale, which is 0.5 here.
    EXPECT_FLOAT_EQ(light->scaleX(), 0.5f);
    EXPECT_FLOAT_EQ(light->scaleY(), 0.5f);

    light->setPosition(CGPointMake(100, 300));
    // The tick places the burn sprite at x = 100 / 2 = 50 and y = (320 - 300) / 2 = 10, so y is
    // mirrored within the window, and a negative scaleY flips the sprite to match.
    layer->tick(0);
    QNSprite* burn = light->spBurn();
    expectPoint(burn->position(), 50, 10, "burned upside down at half the position");
    EXPECT_FLOAT_EQ(burn->scaleX(), 0.5f);
    EXPECT_FLOAT_EQ(burn->scaleY(), -0.5f);

    // Removing the child also drops it from the light list.
    layer->removeChild(light, true);
    EXPECT_TRUE(layer->lights().empty());
}

// A light at (100, 300) cuts a transparent hole at texture pixel (50, 10) from the bottom; the
// layer drawn over a red screen shows red there and black elsewhere.
TEST_F(DarknessLayerTest, LightsBurnHolesIntoTheDarkness) {
    GameEngineDarknessLayer* layer = GameEngineDarknessLayer::darknessLayerWithScale(2);
    GameEngineDarknessLayerLight* light = GameEngineDarknessLayerLight::lightWithSprite("light.png");
    light->setPosition(CGPointMake(100, 300));
    layer->addChild(light);
    layer->tick(0);

    Ref<CGImage> image = Ref<CGImage>::adopt(layer->renderTexture()->newCGImage());
    ASSERT_TRUE(image);
    // Image rows count from the top, so a texture y counted from the bottom becomes row top - y;
    // with height 165, y 10 is row 154.
    const size_t top = image->height() - 1;
    EXPECT_EQ(imagePixel(image, 50, top - 10)[3], 0) << "the hole";
    EXPECT_EQ(imagePixel(image, 50, top - 30), (Pixel{0, 0, 0, 255})) << "darkness";
    EXPECT_EQ(imagePixel(image, 150, top - 10)[3], 255);

    // The framebuffer is filled red, and the clear colour is set back to black before the layer is
    // visited.
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0, 0, 0, 1);
    layer->visit();
    // The sprite's scale of 2 maps screen (100, 300) onto texture (50, 10), which is the hole;
    // (100, 20) and (300, 300) fall on darkness.
    EXPECT_EQ(gltest::pixelAt(100, 300), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(gltest::pixelAt(100, 20), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(gltest::pixelAt(300, 300), (Pixel{0, 0, 0, 255}));

    // Removed from the lights, it burns no more although it is still a child.
    layer->removeLight(light);
    EXPECT_EQ(light->parent(), layer);
    // This tick repaints the whole texture without the removed light, so the earlier hole is
    // filled: holes do not carry over from one tick to the next.
    layer->tick(0);
    image = Ref<CGImage>::adopt(layer->renderTexture()->newCGImage());
    EXPECT_EQ(imagePixel(image, 50, top - 10)[3], 255);
}
