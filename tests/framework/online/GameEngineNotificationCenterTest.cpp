/*
 * Tests the banner queue that a notification center shows over a 480 x 320 landscape window. They
 * cover where each display mode places a banner and where its slide starts and ends, how labels
 * lay out around an icon, how long each banner stays, and how a turn of the device moves the
 * banner or its window. The fixture builds a fresh center with no main window, clears the
 * director's notification node and restores it afterwards. Time passes only through `tick`, so
 * every check of timing or position depends on the frames advanced before it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/base/QNDirector.h"
#include "engine/fixtures/NodeFixture.h"
#include "framework/online/GameEngineNotificationCenter.h"
#include "framework/online/GameEngineNotificationView.h"
#include "platform/app/UIApplication.h"
#include "platform/app/UIViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/text/Font.h"

namespace {

// Checks the four parts of a rectangle one by one with a float tolerance, and tags each failure
// with `what` so that a failing row of a table can be found.
void expectRect(CGRect r, float x, float y, float w, float h, const std::string& what) {
    EXPECT_FLOAT_EQ(r.origin.x, x) << what;
    EXPECT_FLOAT_EQ(r.origin.y, y) << what;
    EXPECT_FLOAT_EQ(r.size.width, w) << what;
    EXPECT_FLOAT_EQ(r.size.height, h) << what;
}

class NotificationCenterTest : public NodeTest {
protected:
    void SetUp() override {
        NodeTest::SetUp();
        ASSERT_TRUE(director.useWindow(CGSizeMake(480, 320)));
        // The director's node is saved and then cleared, so the center has to build its own host.
        // TearDown puts the saved node back.
        savedHost = QNDirector::sharedDirector()->notificationNode();
        QNDirector::sharedDirector()->setNotificationNode(nullptr);
        // TearDown sets the same orientation again, so a test that turns the device leaves no
        // other orientation behind for the next test.
        UIApplication::sharedApplication()->setStatusBarOrientation(UIInterfaceOrientationLandscapeRight);
        center = Ref<GameEngineNotificationCenter>::adopt(new GameEngineNotificationCenter());
        center->init();
        center->setMainWindow(nullptr);
    }
    void TearDown() override {
        center = nullptr;
        QNDirector::sharedDirector()->setNotificationNode(savedHost.get());
        UIApplication::sharedApplication()->setStatusBarOrientation(UIInterfaceOrientationLandscapeRight);
        NodeTest::TearDown();
    }
    // Time passes in display frames; an action's first frame only starts it.
    void advance(float seconds) { tick(1.0f / 60, int(seconds * 60 + 0.5f)); }
    // The frame the banner's node fills now (not the frame it is heading for).
    static CGRect shown(QNNode* banner) { return notificationFrameOf(banner); }

    Ref<GameEngineNotificationCenter> center;
    Ref<QNNode> savedHost;
};

// Each row is a banner of 284 x 52 in the 480 x 320 container. Centred x is (480-284)/2 = 98,
// centred y is (320-52)/2 = 134, and the far edges are 196 and 268. The end frame is inset 20
// points from its edge, for example top 20 and bottom 268-20 = 248. The start frame is off that
// edge: top 0-52-20 = -72, bottom 320+20 = 340, left 20-284 = -264, right 480-20 = 460. Corner
// modes inset both axes but start off only the top or bottom edge. Mode 4 neither moves nor
// insets.
TEST_F(NotificationCenterTest, PlacementEndAndStartFramesPerMode) {
    struct Case {
        int mode;
        CGRect frame;
        CGRect placed, end, start;
    } cases[] = {
        {4, {{0, 0}, {284, 52}}, {{98, 134}, {284, 52}}, {{98, 134}, {284, 52}}, {{98, 134}, {284, 52}}},
        {5, {{0, 0}, {284, 52}}, {{98, 0}, {284, 52}}, {{98, 20}, {284, 52}}, {{98, -72}, {284, 52}}},
        {6, {{0, 0}, {284, 52}}, {{98, 268}, {284, 52}}, {{98, 248}, {284, 52}}, {{98, 340}, {284, 52}}},
        {7, {{0, 0}, {284, 52}}, {{0, 134}, {284, 52}}, {{20, 134}, {284, 52}}, {{-264, 134}, {284, 52}}},
        {8, {{0, 0}, {284, 52}}, {{196, 134}, {284, 52}}, {{176, 134}, {284, 52}}, {{460, 134}, {284, 52}}},
        {9, {{0, 0}, {284, 52}}, {{0, 0}, {284, 52}}, {{20, 20}, {284, 52}}, {{20, -72}, {284, 52}}},
        {10, {{0, 0}, {284, 52}}, {{196, 0}, {284, 52}}, {{176, 20}, {284, 52}}, {{176, -72}, {284, 52}}},
        {11, {{0, 0}, {284, 52}}, {{0, 268}, {284, 52}}, {{20, 248}, {284, 52}}, {{20, 340}, {284, 52}}},
        {12, {{0, 0}, {284, 52}}, {{196, 268}, {284, 52}}, {{176, 248}, {284, 52}}, {{176, 340}, {284, 52}}},
        // Half points widen to whole ones; unknown modes keep the origin.
        {4, {{0, 0}, {283, 51}}, {{98.5f, 134.5f}, {283, 51}}, {{98, 134}, {284, 52}}, {{98, 134}, {284, 52}}},
        {13, {{3.5f, 7.25f}, {284, 52}}, {{3.5f, 7.25f}, {284, 52}}, {{3, 7}, {285, 53}}, {{3, 7}, {285, 53}}},
    };
    // In the last two rows, end and start frames floor the origin and ceil the far edge. For mode
    // 13, 3.5+284 = 287.5 becomes 288, so the width is 288-3 = 285, and 7.25+52 = 59.25 becomes
    // 60, so the height is 53.
    expectRect(center->containerRect(), 0, 0, 480, 320, "container");
    for (const Case& c : cases) {
        const std::string what = "mode " + std::to_string(c.mode);
        // `endFrameForFrame` and `startFrameForFrame` take no mode, so the center's mode must be
        // set first. `rectForRect` takes its mode as an argument.
        center->setViewDisplayMode(c.mode);
        const CGRect placed = center->rectForRect(c.frame, center->containerRect(), c.mode);
        expectRect(placed, c.placed.origin.x, c.placed.origin.y, c.placed.size.width, c.placed.size.height, what + " placed");
        const CGRect end = center->endFrameForFrame(c.frame);
        expectRect(end, c.end.origin.x, c.end.origin.y, c.end.size.width, c.end.size.height, what + " end");
        const CGRect start = center->startFrameForFrame(c.frame);
        expectRect(start, c.start.origin.x, c.start.origin.y, c.start.size.width, c.start.size.height, what + " start");
    }
}

// The first banner becomes current at once, while the second waits in the queue behind it.
TEST_F(NotificationCenterTest, LabelsMakeRoomForAnIcon) {
    center->notifyWithTitle("Replay", "A message");
    center->notifyWithTitle("Second", "Waits");
    ASSERT_EQ(center->queue().size(), 2u);
    GameEngineNotificationViewProtocol* banner = center->queue()[0].get();
    EXPECT_EQ(center->currentNotification(), banner);
    ASSERT_NE(banner->iconView(), nullptr);  // no image given: the default icon
    // The icon spans x 7 to 41, and each label starts 4 points later at x 45. Its width of 229
    // keeps the right edge at 274, the same edge used without an icon (10+264).
    expectRect(shown(banner->iconView()), 7, 6, 34, 34, "icon");
    expectRect(shown(banner->textLabel()), 45, 6, 229, 22, "title");
    expectRect(shown(banner->detailLabel()), 45, 20, 229, 22, "message");
    EXPECT_EQ(banner->textLabel()->fontName(), "HelveticaNeue-Bold");
    EXPECT_EQ(banner->textLabel()->fontSize(), 15);
    EXPECT_EQ(banner->detailLabel()->fontSize(), 11);
    ASSERT_NE(banner->backgroundView(), nullptr);
    expectRect(shown(banner->backgroundView()), 0, 0, 284, 52, "background");

    // Clearing the image removes the icon view, and both labels widen back to the 10-point inset.
    banner->setImage("");
    EXPECT_EQ(banner->iconView(), nullptr);
    expectRect(shown(banner->textLabel()), 10, 6, 264, 22, "title without icon");
    expectRect(shown(banner->detailLabel()), 10, 20, 264, 22, "message without icon");

    // A long message shrinks to 10 points and no further; outside text stays inside its label.
    auto* view = static_cast<GameEngineNotificationView*>(banner);
    view->setMessage(std::string(300, 'W'));
    EXPECT_EQ(banner->detailLabel()->fontSize(), 10);
    expectRect(shown(banner->detailLabel()), 10, 20, 264, 22, "long message");
    // A text a little wider than the label at 11 points takes the size that makes it fit.
    std::string text = "Fits";
    float width = 0;
    while ((width = platform::textWidth(text, "HelveticaNeue", 11)) <= 270) text += " wide";
    view->setMessage(text);
    EXPECT_NEAR(banner->detailLabel()->fontSize(), 11 * 264 / width, 1e-3);
    EXPECT_GT(banner->detailLabel()->fontSize(), 10);
}

TEST_F(NotificationCenterTest, AnAchievementWithoutImageShowsThePlaceholder) {
    Ref<GKAchievementDescription> description =
        GKAchievementDescription::descriptionWith("a", "First goal", "Scored once", "");
    center->notifyWithAchievementDescription(description.get());
    ASSERT_EQ(center->queue().size(), 1u);
    GameEngineNotificationViewProtocol* banner = center->queue()[0].get();
    EXPECT_EQ(banner->textLabel()->string(), "First goal");
    EXPECT_EQ(banner->detailLabel()->string(), "Scored once");
    // An achievement banner gets a display time of 2.3 s without being given one.
    EXPECT_FLOAT_EQ(banner->displayTime(), 2.3f);
    ASSERT_NE(banner->iconView(), nullptr);
    expectRect(shown(banner->textLabel()), 45, 6, 229, 22, "title");
}

// Each banner stays on screen for its display time plus 0.8 s of sliding in and out. The next
// banner becomes current only after that, and once the queue empties, the window hides and holds
// no children.
TEST_F(NotificationCenterTest, ThreeNoticesFollowEachOtherThenTheWindowHides) {
    const float times[] = {1.0f, 1.5f, 0.5f};
    center->notifyWithTitle("one", "", "", times[0]);
    center->notifyWithTitle("two", "", "", times[1]);
    center->notifyWithTitle("three", "", "", times[2]);
    ASSERT_NE(center->containerWindow(), nullptr);
    EXPECT_TRUE(center->containerWindow()->visible());

    // Who is on screen, sampled every step of 1/60 s.
    const float dt = 1.0f / 60;
    std::vector<GameEngineNotificationViewProtocol*> order;
    std::vector<int> frames;
    GameEngineNotificationViewProtocol* last = nullptr;
    int step = 0;
    // The loop stops once no banner is current, and it is capped at 600 steps (10 s) so that a
    // stuck queue cannot hang the test.
    for (; step < 60 * 10 && center->currentNotification(); ++step) {
        if (center->currentNotification() != last) {
            last = center->currentNotification();
            order.push_back(last);
            frames.push_back(0);
        }
        ++frames.back();
        tick(dt);
    }
    ASSERT_EQ(order.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const float shownFor = float(frames[i]) * dt;
        // The tolerance of 2.5 frames allows for the frame that only starts each action and for
        // rounding at the switch between banners.
        EXPECT_NEAR(shownFor, times[i] + 0.8f, 2.5f * dt) << "banner " << i;
    }
    EXPECT_TRUE(center->queue().empty());
    EXPECT_FALSE(center->containerWindow()->visible());
    EXPECT_EQ(center->containerWindow()->children() ? center->containerWindow()->children()->count() : 0u, 0u);
}

TEST_F(NotificationCenterTest, SlidesFromAboveToTheInsetAndBack) {
    center->notifyWithTitle("t", "m", "", 1.0f);
    GameEngineNotificationViewProtocol* banner = center->currentNotification();
    ASSERT_NE(banner, nullptr);
    expectRect(shown(banner), 98, -72, 284, 52, "start");
    EXPECT_TRUE(center->isAnimating());
    // The extra frame only starts the slide. After 0.2 s of a linear 0.4 s slide from y -72 to 20,
    // the banner is halfway, at (-72+20)/2 = -26.
    advance(1.0f / 60 + 0.2f);
    EXPECT_NEAR(shown(banner).origin.y, -26, 0.5) << "half way";
    advance(0.25f);
    expectRect(shown(banner), 98, 20, 284, 52, "resting");
    EXPECT_FALSE(center->isAnimating());
    // On screen the banner's top edge sits 20 points below the window's top.
    const CGPoint top = banner->convertToWorldSpace(CGPointMake(0, 52));
    EXPECT_NEAR(top.x, 98, 1e-3);
    EXPECT_NEAR(top.y, 300, 1e-3);
}

TEST_F(NotificationCenterTest, CentreModeStaysInPlace) {
    center->setViewDisplayMode(4);
    center->notifyWithTitle("t", "m", "", 1.0f);
    GameEngineNotificationViewProtocol* banner = center->currentNotification();
    ASSERT_NE(banner, nullptr);
    int steps = 0;
    // A centre-mode banner holds the same frame on every frame of its life, and still lasts
    // 1.0+0.8 s.
    while (center->currentNotification() == banner && steps < 600) {
        expectRect(shown(banner), 98, 134, 284, 52, "step " + std::to_string(steps));
        advance(1.0f / 60);
        ++steps;
    }
    EXPECT_NEAR(steps / 60.0f, 1.8f, 2.5f / 60);
}

TEST_F(NotificationCenterTest, RotationMovesARestingBannerNotASlidingOne) {
    auto window = Ref<UIWindow>::adopt(new UIWindow());
    auto root = Ref<UIViewController>::adopt(new UIViewController());
    root->setInterfaceOrientation(UIInterfaceOrientationLandscapeRight);
    window->setRootViewController(root.get());
    center->setMainWindow(window.get());
    // A turn is seen only through the posted orientation notification. Changing the controller's
    // orientation alone does nothing.
    const auto turn = [&](int orientation) {
        root->setInterfaceOrientation(orientation);
        platform::NotificationCenter::defaultCenter().postNotification("UIDeviceOrientationDidChangeNotification");
    };

    center->notifyWithTitle("t", "m", "", 5.0f);
    GameEngineNotificationViewProtocol* banner = center->currentNotification();
    ASSERT_NE(banner, nullptr);
    advance(0.5f);
    expectRect(shown(banner), 98, 20, 284, 52, "resting");

    // Portrait: the window is 320 x 480, turned a quarter against the landscape view.
    turn(UIInterfaceOrientationPortrait);
    EXPECT_EQ(center->currentOrientation(), UIInterfaceOrientationPortrait);
    advance(0.35f);
    // In portrait the container is 320 x 480 and turned -90 degrees. The resting banner re-centres
    // to x (320-284)/2 = 18 and keeps the 20-point inset.
    QNNode* window2 = center->containerWindow();
    EXPECT_FLOAT_EQ(window2->contentSize().width, 320);
    EXPECT_FLOAT_EQ(window2->contentSize().height, 480);
    EXPECT_FLOAT_EQ(window2->rotation(), -90);
    expectRect(shown(banner), 18, 20, 284, 52, "resting, turned");

    // Back to landscape while the next banner slides in: it keeps its slide.
    center->animateOut(0);
    advance(0.45f);
    center->notifyWithTitle("u", "m", "", 5.0f);
    GameEngineNotificationViewProtocol* sliding = center->currentNotification();
    ASSERT_NE(sliding, nullptr);
    advance(0.1f);
    ASSERT_TRUE(center->isAnimating());
    // `frame()` is the frame the slide is heading for, not the one currently shown. Turning
    // mid-slide leaves it unchanged.
    const CGRect target = sliding->frame();
    turn(UIInterfaceOrientationLandscapeRight);
    advance(0.35f);
    EXPECT_FALSE(center->isAnimating());
    expectRect(sliding->frame(), target.origin.x, target.origin.y, 284, 52, "slide target kept");
    // Where the slide was heading in the portrait window: no new target.
    EXPECT_FLOAT_EQ(sliding->position().x, 18);
    EXPECT_FLOAT_EQ(sliding->position().y, 480 - 20 - 52);
    EXPECT_FLOAT_EQ(window2->rotation(), 0);
    // Nothing happens for a turn to the orientation it already has.
    const uint32_t running = sliding->numberOfRunningActions();  // its display time
    turn(UIInterfaceOrientationLandscapeRight);
    EXPECT_EQ(sliding->numberOfRunningActions(), running);
    EXPECT_EQ(center->containerWindow()->numberOfRunningActions(), 0u);
}

}  // namespace
