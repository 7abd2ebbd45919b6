// The director's frame statistics on a manual display link: label updates every tenth of a second,
// the per-frame draw-call count, and the digits image chosen by the screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/QNDirector.h"
#include "engine/gl/QNDrawingPrimitives.h"
#include "engine/gl/QNGLStateCache.h"
#include "engine/base/QNScene.h"
#include "engine/textures/QNTextureCache.h"
#include "engine/labels/QNLabelAtlas.h"
#include "engine/support/matrixStack.h"
#include "platform/display/DisplayLink.h"
#include "support/GLTestContext.h"

namespace {

// Makes one draw call per frame.
class OneDraw : public QNNode {
public:
    static OneDraw* node() {
        auto* n = new OneDraw();
        return autoreleasedIf(n, n->init());
    }
    void draw() override { ++drawCallsThisFrame; }
};

class DirectorStatsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testsupport::ensureGLContext(480, 320));
        freeMatrixStacks();
        director = static_cast<QNDirectorDisplayLink*>(QNDirector::sharedDirector());
        director->setDisplayLinkDriver(&driver);
        QNGLView* view = QNGLView::viewWithFrame(CGRectMake(0, 0, 480, 320));
        ASSERT_NE(view, nullptr);
        director->setView(view);
        director->setProjection(QNDirectorProjectionOrthographic);
    }
    void TearDown() override {
        director->end();
        director->setContentScaleFactor(1);
        director->release();
        pool.reset();
        freeMatrixStacks();
    }
    void start() {
        QNScene* scene = QNScene::node();
        scene->addChild(OneDraw::node());
        director->runWithScene(scene);
        director->startAnimation();
    }

    std::unique_ptr<NSAutoreleasePool> pool = std::make_unique<NSAutoreleasePool>();
    platform::DisplayLinkDriver driver;
    QNDirectorDisplayLink* director = nullptr;
};

}  // namespace

TEST_F(DirectorStatsTest, LabelsUpdateOnceATenthOfASecondHasPassed) {
    director->setDisplayStats(true);
    start();
    QNLabelAtlas* fps = director->FPSLabel();
    QNLabelAtlas* draws = director->drawsLabel();
    ASSERT_TRUE(fps && draws && director->SPFLabel());
    EXPECT_EQ(fps->string(), "00.0");
    EXPECT_EQ(director->SPFLabel()->string(), "0.000");
    EXPECT_EQ(draws->string(), "000");
    EXPECT_TRUE(CGPointEqualToPoint(draws->position(), CGPointMake(0, 34)));

    // Frames of 1/60 s: a tenth of a second is first exceeded after seven steps (six sum to
    // 0.1000000015, not above 0.1f).
    // Each update is seen by marking the label after it.
    std::vector<int> updates;
    std::string shown;
    fps->setString("-");
    for (int i = 0; i <= 30; ++i) {
        driver.refresh(100.0 + i / 60.0);
        if (fps->string() != "-") {
            updates.push_back(i);
            shown = fps->string();
            fps->setString("-");
        }
        // The count starts again every frame while the statistics show.
        EXPECT_EQ(drawCallsThisFrame, 0u);
    }
    ASSERT_GE(updates.size(), 3u);
    EXPECT_EQ(updates[1] - updates[0], 7);
    EXPECT_EQ(updates[2] - updates[1], 7);
    EXPECT_EQ(shown, "60.0");
    // The frame that updated the labels made one draw call before they were drawn.
    EXPECT_EQ(draws->string(), "   1");
}

TEST_F(DirectorStatsTest, WithoutStatisticsTheDrawCountRunsOn) {
    start();
    drawCallsThisFrame = 0;
    for (int i = 0; i < 3; ++i) driver.refresh(100.0 + i / 60.0);
    EXPECT_EQ(drawCallsThisFrame, 3u);
    drawCallsThisFrame = 0;
}

TEST_F(DirectorStatsTest, TheLabelsAreBuiltWhenStatisticsFirstShow) {
    EXPECT_EQ(director->FPSLabel(), nullptr);
    EXPECT_EQ(QNTextureCache::sharedTextureCache()->textureForKey("qn_fps_images"), nullptr);
    // A scale change with statistics off builds nothing either.
    ASSERT_TRUE(director->enableRetinaDisplay(true));
    EXPECT_EQ(director->FPSLabel(), nullptr);

    director->setDisplayStats(true);
    ASSERT_TRUE(director->FPSLabel() && director->SPFLabel() && director->drawsLabel());
    QNTexture2D* digits = QNTextureCache::sharedTextureCache()->textureForKey("qn_fps_images");
    ASSERT_TRUE(digits);
    EXPECT_EQ(digits->pixelsWide(), 512u);  // the digits of the screen's scale now
    EXPECT_EQ(director->FPSLabel()->texture(), digits);
    EXPECT_TRUE(CGPointEqualToPoint(director->SPFLabel()->position(), CGPointMake(0, 17)));

    // Turned off and on again, the same labels show.
    Ref<QNLabelAtlas> built = director->FPSLabel();
    director->setDisplayStats(false);
    director->setDisplayStats(true);
    EXPECT_EQ(director->FPSLabel(), built.get());
}

TEST_F(DirectorStatsTest, ARetinaSwitchRebuildsTheLabelsFromTheLargeDigits) {
    director->setDisplayStats(true);
    QNTexture2D* small = QNTextureCache::sharedTextureCache()->textureForKey("qn_fps_images");
    ASSERT_TRUE(small);
    EXPECT_EQ(small->pixelsWide(), 256u);
    EXPECT_EQ(small->pixelFormat(), kQNTexture2DPixelFormat_RGBA4444);
    Ref<QNLabelAtlas> before = director->FPSLabel();

    ASSERT_TRUE(director->enableRetinaDisplay(true));
    QNTexture2D* large = QNTextureCache::sharedTextureCache()->textureForKey("qn_fps_images");
    ASSERT_TRUE(large);
    EXPECT_EQ(large->pixelsWide(), 512u);
    EXPECT_NE(director->FPSLabel(), before.get());
    EXPECT_EQ(director->FPSLabel()->texture(), large);
    // The default format is back to what it was.
    EXPECT_EQ(QNTexture2D::defaultAlphaPixelFormat(), kQNTexture2DPixelFormat_RGBA8888);
}
