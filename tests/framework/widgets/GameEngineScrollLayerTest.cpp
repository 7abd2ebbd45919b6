// The paged scroll layer driven by fixed ticks and injected event times: paging arithmetic, the
// slow release, the rubber band, flicks and bounces, tap permission, page scaling, the delegate,
// touches through the dispatcher and the page dots.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/base/QNScene.h"
#include "engine/fixtures/GLTestHelpers.h"
#include "engine/input/QNTouchDispatcher.h"
#include "framework/input/GameEngineControllerProtocols.h"
#include "framework/menus/MenuTestSupport.h"
#include "framework/widgets/GameEngineScrollLayer.h"
#include "platform/display/DisplayLink.h"
#include "platform/foundation/Clock.h"
#include "platform/input/ControllerKeys.h"
#include "platform/input/InputQueue.h"
#include "platform/input/TouchInjector.h"
#include "platform/input/UIView.h"

using namespace menutest;

namespace {

// One frame at 60 frames a second, the step every tick here takes.
constexpr float kFrame = 1.0f / 60;

// Only one layer runs at a time: `held` keeps the latest, so each new one exits the last and
// teardown exits the final one.
class ScrollLayerTest : public MenuFixture {
protected:
    // A running scroll layer of n window-sized pages, pitch 480.
    GameEngineScrollLayer* make(int n, int offset = 0) {
        std::vector<QNNode*> pages;
        for (int i = 0; i < n; ++i) pages.push_back(QNLayer::node());
        GameEngineScrollLayer* l = GameEngineScrollLayer::nodeWithLayers(pages, offset);
        // nodeWithLayers refuses an offset that leaves no room between pages.
        if (!l) return nullptr;
        if (held && held->isRunning()) held->onExit();
        held = l;
        l->onEnter();
        l->tick(kFrame);  // measures the item width: 480 - 5
        return l;
    }
    void TearDown() override {
        if (held && held->isRunning()) held->onExit();
        held = nullptr;
        MenuFixture::TearDown();
    }
    // Finger events at a time, in logical points (x only matters).
    void down(GameEngineScrollLayer* l, float x, double t) {
        // Each event carries its own stamp because flick speeds come from these times, not from a
        // clock.
        l->setEventTimeStamp(t);
        l->qnDown(CGPointMake(x, 160));
    }
    void move(GameEngineScrollLayer* l, float x, double t) {
        l->setEventTimeStamp(t);
        l->qnMove(CGPointMake(x, 160));
    }
    void up(GameEngineScrollLayer* l, float x, double t) {
        l->setEventTimeStamp(t);
        l->qnUp(CGPointMake(x, 160));
    }
    // Ticks until the layer is at rest (at most `limit` frames); the frames it took.
    int settle(GameEngineScrollLayer* l, int limit = 2000) {
        for (int i = 0; i < limit; ++i) {
            // At rest means state 0 with no speed; a layer that never settles returns the limit,
            // which tests check against.
            if (l->state() == 0 && l->moveSpeed() == 0) return i;
            l->tick(kFrame);
        }
        return limit;
    }
    float x(GameEngineScrollLayer* l) { return l->position().x; }

    Ref<GameEngineScrollLayer> held;
};

}  // namespace

TEST_F(ScrollLayerTest, PagesStandOnePitchApartAndPositionsRoundToTheNearest) {
    GameEngineScrollLayer* l = make(4);
    ASSERT_NE(l, nullptr);
    EXPECT_FLOAT_EQ(l->itemWidth(), 475);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(l->pages()[size_t(i)]->position(), CGPointMake(480.0f * i, 0));
        EXPECT_EQ(l->pages()[size_t(i)]->parent(), l);
        EXPECT_EQ(l->positionForPageWithNumber(i), CGPointMake(-480.0f * i, 0));
    }
    const struct {
        float pitches;
        int page;
    } cases[] = {{1.5f, 1}, {1.6f, 2}, {1.4f, 1}, {0.5f, 0}, {-2, 0}, {9, 3}};
    for (const auto& c : cases) EXPECT_EQ(l->pageNumberForPosition(CGPointMake(-480 * c.pitches, 0)), c.page) << c.pitches;

    l->setPosition(CGPointMake(-700, 0));
    // At -700, about 1.46 pitches, the pages on either side are 1 and 2.
    EXPECT_EQ(l->getNextPageLeft(), 1);
    EXPECT_EQ(l->getNextPageRight(), 2);
    // 10 lies left of page 0 (direction 1); -1450 lies 10 points past the last page at -1440
    // (direction 2).
    EXPECT_EQ(l->getOutOfBoundsDirection(10), 1);
    EXPECT_EQ(l->getOutOfBoundsDirection(-1450), 2);
    EXPECT_FLOAT_EQ(l->getDistanceBeyondBounds(-1450), 10);
    EXPECT_FLOAT_EQ(l->trimPosition(50), 0);

    // An offset that leaves no room between pages is refused.
    testsupport::LogCapture capture;
    // An offset equal to the 480-point window leaves no room and is refused; 100 is accepted even
    // with no pages.
    EXPECT_EQ(GameEngineScrollLayer::nodeWithLayers({}, 480), nullptr);
    EXPECT_TRUE(capture.contains("GameEngineScrollLayer: width offset 480 leaves no room between pages"));
    GameEngineScrollLayer* empty = GameEngineScrollLayer::nodeWithLayers({}, 100);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->pageNumberForPosition(CGPointMake(-1000, 0)), 0);
    EXPECT_EQ(empty->getNextPageLeft(), -1);
    // A later offset that leaves no room is ignored, keeping 100.
    empty->setPagesWidthOffset(600);
    EXPECT_EQ(empty->pagesWidthOffset(), 100);
}

TEST_F(ScrollLayerTest, ASlowReleaseGlidesToTheNearerPageAndHalfwayToTheHigherOne) {
    const struct {
        float at;
        float speed;
        float rest;
    } cases[] = {{-240, 500, -480}, {-200, -500, 0}, {-300, 500, -480}, {-480, 0, -480}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at);
        GameEngineScrollLayer* l = make(3);
        down(l, 400, 1.0);
        move(l, 300, 2.0);  // one second for 100 points: no flick
        // The position is set directly, so the release happens exactly where each case needs.
        l->setPosition(CGPointMake(c.at, 0));
        up(l, 300, 2.5);
        EXPECT_EQ(l->moveSpeed(), c.speed);
        EXPECT_EQ(l->state(), c.speed == 0 ? 0 : 2);
        EXPECT_LT(settle(l), 2000);
        l->tick(kFrame);
        EXPECT_EQ(x(l), c.rest);
        // The page reached is the rest position over the 480-point pitch.
        EXPECT_EQ(l->currentScreen(), int(-c.rest / 480));
    }
}

TEST_F(ScrollLayerTest, TheRubberBandGivesLessAndLessAndStopsAtTheItemWidth) {
    GameEngineScrollLayer* l = make(3);
    down(l, 100, 1.0);
    float last = 0, lastStep = 1000;
    for (int i = 1; i <= 6; ++i) {
        // Each 100-point step past page 0 moves the destination less than the one before.
        move(l, 100 + 100.0f * i, 1.0 + i);
        const float step = l->ptDestination().x - last;
        EXPECT_GT(step, 0);
        EXPECT_LT(step, lastStep);
        lastStep = step;
        last = l->ptDestination().x;
    }
    EXPECT_LT(last, 475);
    move(l, 1200, 10);  // a step that would reach past the item width: no give at all
    EXPECT_EQ(l->ptDestination().x, last);
    // Inside the pages the finger is followed one to one.
    GameEngineScrollLayer* m = make(3);
    // Finger from 400 to 250 moves the destination by -150, with no rubber band.
    down(m, 400, 1.0);
    move(m, 250, 2.0);
    EXPECT_EQ(m->ptDestination().x, -150);
}

TEST_F(ScrollLayerTest, AStrongFlickPassesPagesAndRestsExactlyOnOne) {
    GameEngineScrollLayer* l = make(12);
    down(l, 400, 1.0);
    // Two 100-point moves 0.01 seconds apart make a flick well above the 1700 minimum.
    move(l, 300, 1.01);
    move(l, 200, 1.02);
    up(l, 200, 1.02);
    EXPECT_GT(l->moveSpeed(), 1700);
    int passed = 0;
    for (int i = 0; i < 2000 && !(l->state() == 0 && l->moveSpeed() == 0); ++i) {
        const float before = l->moveSpeed();
        const int items = l->itemsPassed();
        l->tick(kFrame);
        if (l->itemsPassed() > items && l->state() == 0 && l->moveSpeed() != 0) {
            ++passed;
            // A passed page takes a fifth of the speed (after the 20 of friction), unless that
            // falls below the minimum flick speed.
            const float expected = (before - 20) * 0.8f;
            // For example, 3000 before a passed page gives (3000 - 20) * 0.8 = 2384.
            if (expected >= 1700) {
                EXPECT_FLOAT_EQ(l->moveSpeed(), expected);
            }
        }
        // State 4, the bounce, has no place in a flick towards pages that exist.
        EXPECT_NE(l->state(), 4);
    }
    EXPECT_GE(passed, 2);
    const int page = l->currentScreen();
    EXPECT_GE(page, 2);
    // However far it flies, it ends on a whole multiple of the pitch.
    EXPECT_EQ(x(l), -480.0f * page);
}

TEST_F(ScrollLayerTest, AFlickTowardsPageZeroFromPageZeroBouncesBack) {
    GameEngineScrollLayer* l = make(3);
    down(l, 100, 1.0);
    // Dragging right from page 0 flicks towards the edge, so the speed is negative and the layer
    // overshoots before bouncing.
    move(l, 200, 1.01);
    move(l, 300, 1.02);
    up(l, 300, 1.02);
    ASSERT_LT(l->moveSpeed(), -1700);
    bool bounced = false;
    float farthest = 0;
    for (int i = 0; i < 2000 && !(l->state() == 0 && l->moveSpeed() == 0); ++i) {
        l->tick(kFrame);
        bounced = bounced || l->state() == 4;
        farthest = std::max(farthest, x(l));
    }
    EXPECT_TRUE(bounced);
    EXPECT_GT(farthest, 0);
    EXPECT_EQ(x(l), 0);
    EXPECT_EQ(l->currentScreen(), 0);
}

TEST_F(ScrollLayerTest, ReleasedBeyondTheLastPageItReturnsFasterEachFrame) {
    GameEngineScrollLayer* l = make(2);
    down(l, 400, 1.0);
    move(l, 300, 2.0);
    // The last of two pages is at -480, so -600 is 120 points beyond it.
    l->setPosition(CGPointMake(-600, 0));
    up(l, 300, 3.0);
    EXPECT_EQ(l->state(), 3);
    EXPECT_EQ(l->moveSpeed(), -500);
    l->tick(kFrame);
    // Each frame moves by the speed over 60, then the speed grows by a tenth: -500, -550, -605.
    EXPECT_FLOAT_EQ(x(l), -600 + 500 * kFrame);
    EXPECT_FLOAT_EQ(l->moveSpeed(), -550);
    l->tick(kFrame);
    EXPECT_FLOAT_EQ(l->moveSpeed(), -605);
    EXPECT_LT(settle(l), 2000);
    EXPECT_EQ(x(l), -480);
}

TEST_F(ScrollLayerTest, TapsAreAllowedAtMostOncePerAFifteenthOfASecondAndNotWhileMoving) {
    GameEngineScrollLayer* l = make(3);
    EXPECT_TRUE(l->canSelect());
    // The first call grants a tap; an immediate second call is refused.
    EXPECT_FALSE(l->canSelect());
    l->tick(0.1f);
    EXPECT_FALSE(l->canSelect());
    l->tick(0.06f);
    EXPECT_TRUE(l->canSelect());
    l->tick(0.2f);
    down(l, 100, 1.0);
    EXPECT_FALSE(l->canSelect());  // a finger is down
    move(l, 130, 2.0);
    l->tick(kFrame);
    // Thirty points of drag right from page 0 leaves the layer beyond the first page, so the
    // release glides back.
    l->tick(kFrame);  // the layer follows the finger past page 0
    up(l, 130, 3.0);
    EXPECT_EQ(l->state(), 3);
    EXPECT_FALSE(l->canSelect());  // gliding back
    settle(l);
    EXPECT_TRUE(l->canSelect());
}

TEST_F(ScrollLayerTest, PagesShrinkAwayFromTheCentreAndHideOffScreen) {
    GameEngineScrollLayer* l = make(4);
    l->setScaleMinValue(0.8f);
    l->setPosition(CGPointMake(-150, 0));
    l->updateVisability();
    // Page 0 is 150 points off centre: 1 - 0.2 * 150 / 300 = 0.9; page 1 at 330 points clamps at
    // the 0.8 minimum.
    EXPECT_FLOAT_EQ(l->pages()[0]->scale(), 0.9f);
    EXPECT_FLOAT_EQ(l->pages()[1]->scale(), 0.8f);  // 330 points off
    EXPECT_TRUE(l->pages()[0]->visible());
    EXPECT_TRUE(l->pages()[1]->visible());
    // Pages 2 and 3 lie wholly off the 480-point screen and are hidden.
    EXPECT_FALSE(l->pages()[2]->visible());
    EXPECT_FALSE(l->pages()[3]->visible());
    l->setPosition(CGPointMake(-300, 0));
    l->updateVisability();
    EXPECT_FLOAT_EQ(l->pages()[0]->scale(), 0.8f);
    EXPECT_FLOAT_EQ(l->pages()[1]->scale(), 1 - 0.2f * 180 / 300);
}

TEST_F(ScrollLayerTest, TheDelegateHearsOnlyOfAChangedPage) {
    struct Listener : GameEngineScrollLayerDelegate {
        void scrollLayerScrolledToPageNumber(GameEngineScrollLayer*, int page) override { pages.push_back(page); }
        std::vector<int> pages;
    } listener;
    GameEngineScrollLayer* l = make(4);
    l->setDelegate(&listener);
    l->moveToPage(2);
    EXPECT_TRUE(listener.pages.empty());  // not before the move ends
    tick(kFrame, 30);
    EXPECT_EQ(x(l), -960);
    // Moving to the page already shown, selecting a page directly, and an absent page 9 are not
    // reported; only the moves ending on pages 2 and 0 are.
    l->moveToPage(2);
    tick(kFrame, 30);
    l->selectPage(1);
    EXPECT_EQ(x(l), -480);
    l->moveToPage(0);
    l->moveToPage(9);  // no such page
    tick(kFrame, 30);
    EXPECT_EQ(listener.pages, (std::vector<int>{2, 0}));

    // Adding twice or removing an absent page changes nothing; removing keeps a valid page.
    QNNode* extra = QNLayer::node();
    // Page 99 is past the end, so the page is appended, and the second add of the same node is
    // ignored.
    l->addPage(extra, 99);
    l->addPage(extra);
    EXPECT_EQ(l->totalScreens(), 5);
    EXPECT_EQ(l->pages()[4].get(), extra);
    l->selectPage(4);
    l->removePage(QNLayer::node());
    l->removePageWithNumber(-1);
    EXPECT_EQ(l->totalScreens(), 5);
    l->removePage(extra);
    EXPECT_EQ(l->totalScreens(), 4);
    // Removing the selected last page leaves the new last page, 3, current, and the removed node
    // has no parent.
    EXPECT_EQ(l->currentScreen(), 3);
    EXPECT_EQ(extra->parent(), nullptr);
    l->removeAllPages();
    EXPECT_EQ(l->totalScreens(), 0);
    // An empty layer must still tick.
    l->tick(kFrame);
}

namespace {
// Hands each touch phase to the shared dispatcher, as the application's view would.
class ForwardingView : public UIView {
public:
    ForwardingView() : UIView(CGRectMake(0, 0, 480, 320)) {}
    void touchesBegan(const platform::TouchSet& t, UIEvent* e) override { d()->touchesBegan(t, e); }
    void touchesMoved(const platform::TouchSet& t, UIEvent* e) override { d()->touchesMoved(t, e); }
    void touchesEnded(const platform::TouchSet& t, UIEvent* e) override { d()->touchesEnded(t, e); }
    void touchesCancelled(const platform::TouchSet& t, UIEvent* e) override { d()->touchesCancelled(t, e); }

private:
    static QNTouchDispatcher* d() { return QNTouchDispatcher::sharedDispatcher(); }
};
// Counts begins and claims them; it is registered to swallow, yet the scroll layer still sees the
// same touch.
class Catcher : public NSObject, public QNTouchOneByOneDelegate {
public:
    bool qnTouchBegan(UITouch*, UIEvent*) override { return ++began, true; }
    int began = 0;
};
}  // namespace

TEST_F(ScrollLayerTest, ItSeesTouchesFirstAndLetsThemThrough) {
    platform::InputQueue queue;
    auto view = Ref<ForwardingView>::adopt(new ForwardingView());
    queue.setTouchView(view);
    auto catcher = Ref<Catcher>::adopt(new Catcher());
    QNTouchDispatcher::sharedDispatcher()->addTargetedDelegate(catcher, -128, true);
    GameEngineScrollLayer* l = make(3);
    auto send = [&queue](platform::InputEvent::Type type, float x, double t) {
        platform::InputEvent e;
        e.type = type;
        e.pointer = 1;
        e.location = CGPointMake(x, 100);
        e.timestamp = t;
        queue.push(e);
        queue.dispatchPending();
    };
    send(platform::InputEvent::Type::PointerDown, 400, 5.0);
    EXPECT_EQ(catcher->began, 1);
    EXPECT_EQ(l->state(), 1);
    EXPECT_DOUBLE_EQ(l->eventTimeStamp(), 5.0);
    send(platform::InputEvent::Type::PointerMove, 350, 6.0);
    EXPECT_NEAR(l->ptDestination().x, -50, 1e-3);
    send(platform::InputEvent::Type::PointerUp, 350, 7.0);
    // No tick ran after the move, so the release finds the layer at rest.
    EXPECT_EQ(l->state(), 0);
    // The shared dispatcher and queue must not keep this test's delegate or view for the next
    // test.
    QNTouchDispatcher::sharedDispatcher()->removeDelegate(catcher);
    queue.forgetView(view);
}

// Headless, touches carry the frames' stepped time: a fling goes as far for the same steps, however
// long each frame takes to draw (the clock the touches were once stamped with).
TEST_F(ScrollLayerTest, AFlingGoesAsFarHoweverLongTheFramesTake) {
    // The manual clock moves by `frameTakes` each frame while stepped time moves a 60th, so only
    // the stepped time is the same across calls.
    const auto fling = [this](double frameTakes) {
        platform::ManualClock clock(100);
        platform::ScopedClock scoped(clock);
        platform::DisplayLinkDriver frames;
        platform::InputQueue queue;
        auto view = Ref<ForwardingView>::adopt(new ForwardingView());
        queue.setTouchView(view);
        // The injected finger is stamped through the "phone" profile and the display link's
        // frames.
        platform::TouchInjector finger(queue, *platform::findDeviceProfile("phone"), frames);
        GameEngineScrollLayer* l = make(12);
        double now = 0;
        const auto frame = [&] {
            queue.dispatchPending();
            clock.advance(frameTakes);
            now += 1.0 / 60;
            frames.refresh(now);
            l->tick(kFrame);
        };
        finger.mouseDown(400, 100);
        frame();
        finger.mouseMove(250, 100);
        frame();
        finger.mouseMove(100, 100);
        frame();
        finger.mouseUp(100, 100);
        // The release is dispatched without a frame, so the speed read next is the one the release
        // set.
        queue.dispatchPending();
        const float speed = l->moveSpeed();
        settle(l);
        queue.forgetView(view);
        return std::make_pair(speed, l->currentScreen());
    };
    const auto quick = fling(0.001);
    EXPECT_GT(quick.first, 1700) << "a fling, not a slow release";
    EXPECT_GE(quick.second, 2);
    // Speed and page must match exactly whether frames take a millisecond, a 60th or a quarter
    // second.
    EXPECT_EQ(fling(1.0 / 60), quick);
    EXPECT_EQ(fling(0.25), quick);
}

TEST_F(ScrollLayerTest, PageDotsShowTheCurrentPageInWhite) {
    const struct {
        float scale;
        int probe;  // pixels from a dot's centre that must be lit
    } cases[] = {{1, 2}, {2, 10}};  // 6 points, and 24 pixels on a retina screen
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        globalContentScale = c.scale;
        GameEngineScrollLayer* l = make(3);
        l->setShowPagesIndicator(true);
        l->selectPage(1);
        // The dots centre horizontally on the 480-point window, 40 points up.
        EXPECT_EQ(l->pagesIndicatorPosition(), CGPointMake(240, 40));
        REQUIRE_GL(int(480 * c.scale), int(320 * c.scale));
        l->visit();
        const int s = int(c.scale);
        const auto grey = std::array<uint8_t, 4>{150, 150, 150, 255};
        const auto white = std::array<uint8_t, 4>{255, 255, 255, 255};
        // Dots stand 16 points apart at 224, 240 and 256, scaled to pixels by s; page 1's dot is
        // the white middle one.
        EXPECT_EQ(gltest::pixelAt(224 * s + c.probe, 40 * s), grey);
        EXPECT_EQ(gltest::pixelAt(240 * s + c.probe, 40 * s), white);
        EXPECT_EQ(gltest::pixelAt(256 * s - c.probe, 40 * s), grey);
        // Halfway between two dots only the black background shows.
        EXPECT_EQ(gltest::pixelAt(232 * s, 40 * s), (std::array<uint8_t, 4>{0, 0, 0, 255}));
        // Each scale builds a new layer, so this one must exit first.
        held->onExit();
        held = nullptr;
    }
    // Later tests expect the content scale at 1 again.
    globalContentScale = 1;
}

// Left and Right turn a page as a drag does, held at either end (the key left for others there);
// other keys, and a hidden layer, take none.
TEST_F(ScrollLayerTest, LeftAndRightTurnAPage) {
    GameEngineScrollLayer* l = make(3);
    // As the controller service sends keys to a scene's layers.
    auto* keys = dynamic_cast<GameEngineControllerKeyDelegate*>(static_cast<QNNode*>(l));
    ASSERT_NE(keys, nullptr) << "no key turns a page";
    struct Step {
        int key;
        bool taken;
        float x;
    } steps[] = {{platform::kControllerKeyLeft, false, 0},     {platform::kControllerKeyRight, true, -480},
                 {platform::kControllerKeyRight, true, -960},  {platform::kControllerKeyRight, false, -960},
                 {platform::kControllerKeyUp, false, -960},    {platform::kControllerKeyLeft, true, -480}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.key);
        EXPECT_EQ(keys->onControllerKeyDown(s.key), s.taken);
        tick(kFrame, 30);
        EXPECT_EQ(x(l), s.x);
    }
    l->setVisible(false);
    // Once hidden, the layer takes no key.
    EXPECT_FALSE(keys->onControllerKeyDown(platform::kControllerKeyRight));
}
