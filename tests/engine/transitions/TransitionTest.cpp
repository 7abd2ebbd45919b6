// Scene transitions on the director's frame loop, driven by a manual display link with injected
// timestamps (multiples of 1/8 s, exact in float, so the action boundaries are hit exactly).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/QNDirector.h"
#include "engine/layers/QNLayer.h"
#include "engine/base/QNScene.h"
#include "engine/input/QNTouchDispatcher.h"
#include "engine/transitions/QNProgressTimer.h"
#include "engine/transitions/QNTransition.h"
#include "engine/transitions/QNTransitionProgress.h"
#include "engine/support/matrixStack.h"
#include "platform/display/DisplayLink.h"
#include "support/GLTestContext.h"
#include "engine/fixtures/LifecycleRecordingScene.h"

namespace {

// A window-filling scene of one colour that records its enter/exit/cleanup calls.
class ColourScene : public LifecycleRecordingScene {
public:
    // If init fails the scene is released and nullptr returned. Otherwise the scene gets a layer
    // of the given colour and is autoreleased into the fixture's pool.
    static ColourScene* scene(const std::string& name, _qnColor4B colour) {
        auto* s = new ColourScene();
        s->_name = name;
        if (!s->init()) {
            s->release();
            return nullptr;
        }
        s->addChild(QNLayerColor::layerWithColor(colour));
        s->autorelease();
        return s;
    }
};

using Pixel = std::array<uint8_t, 4>;
constexpr _qnColor4B kRed{255, 0, 0, 255};
constexpr _qnColor4B kBlue{0, 0, 255, 255};

// Frames come only from refresh calls through the injected display-link driver, so every test
// controls time exactly.
class TransitionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testsupport::ensureGLContext(480, 320));
        // The matrix stacks are freed here and again in TearDown so that no earlier test's state
        // leaks in.
        freeMatrixStacks();
        // The recording scenes append into this test's vector through a shared static pointer,
        // which TearDown clears before the vector goes away.
        LifecycleRecordingScene::events = &events;
        director = static_cast<QNDirectorDisplayLink*>(QNDirector::sharedDirector());
        director->setDisplayLinkDriver(&driver);
        view = QNGLView::viewWithFrame(CGRectMake(0, 0, 480, 320));
        ASSERT_NE(view, nullptr);
        director->setView(view);
        director->setProjection(QNDirectorProjectionOrthographic);
        a = ColourScene::scene("A", kRed);
        b = ColourScene::scene("B", kBlue);
        director->runWithScene(a);
        director->startAnimation();
        // One frame at t = 1 starts scene A, and the events it records are cleared so that tests
        // see only the transition's calls.
        refresh(1);
        events.clear();
    }
    void TearDown() override {
        director->end();
        director->release();  // the next test gets a new director
        LifecycleRecordingScene::events = nullptr;
        // Resetting the pool drains the scenes and transitions that were autoreleased during the
        // test.
        pool.reset();
        freeMatrixStacks();
    }
    void refresh(double timestamp) {
        driver.refresh(timestamp);
        // now keeps the last timestamp so later steps can advance from it.
        now = timestamp;
    }
    // Runs frames 1/8 s apart until the incoming scene runs (at most `limit` frames).
    void runToEnd(int limit = 40) {
        // The loop stops as soon as b runs. The default limit of 40 frames allows 5 s of simulated
        // time.
        for (int i = 0; i < limit && director->runningScene() != b; ++i) refresh(now + 0.125);
    }
    Pixel pixel(int x, int y) {
        // Reading is done from the renderer's default framebuffer when there is one, else from
        // framebuffer 0. Coordinates count from the bottom-left, as in GL.
        glBindFramebuffer(GL_FRAMEBUFFER, view->renderer() ? view->renderer()->defaultFrameBuffer() : 0);
        Pixel p{};
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
        return p;
    }
    bool dispatching() { return director->touchDispatcher()->isDispatchEvents(); }

    std::unique_ptr<NSAutoreleasePool> pool = std::make_unique<NSAutoreleasePool>();
    platform::DisplayLinkDriver driver;
    QNDirectorDisplayLink* director = nullptr;
    QNGLView* view = nullptr;
    ColourScene* a = nullptr;
    ColourScene* b = nullptr;
    std::vector<std::string> events;
    double now = 0;
};

}  // namespace

// 0.25 s: the layer covers out by half time, in shows under it, the layer is clear at the end,
// and one tick after finish the incoming scene runs. Touches are off throughout.
TEST_F(TransitionTest, FadeThroughAColour) {
    QNTransitionFade* fade = QNTransitionFade::transitionWithDuration(0.25f, b, _qnColor3B{0, 255, 0});
    ASSERT_NE(fade, nullptr);
    // The colour's alpha starts at 0.
    EXPECT_EQ(fade->color().a, 0);
    director->replaceScene(fade);
    refresh(2);  // the transition enters
    ASSERT_EQ(director->runningScene(), fade);
    EXPECT_FALSE(dispatching());
    // The fade colour layer is found by its tag on the transition.
    auto* layer = dynamic_cast<QNLayerColor*>(fade->getChildByTag(kSceneFade));
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->opacity(), 0);
    EXPECT_FALSE(b->visible());
    // Scene A still fills the window, so the centre is red.
    EXPECT_EQ(pixel(240, 160), (Pixel{255, 0, 0, 255}));

    refresh(2.5);  // first step of the actions: elapsed 0
    EXPECT_EQ(layer->opacity(), 0);
    // The step at 2.625 comes 0.125 s after the first one, half of the 0.25 s duration. The layer
    // is fully opaque, the scenes have swapped visibility, and the centre shows green.
    refresh(2.625);  // half time
    EXPECT_EQ(layer->opacity(), 255);
    EXPECT_TRUE(b->visible());
    EXPECT_FALSE(a->visible());
    EXPECT_EQ(pixel(240, 160), (Pixel{0, 255, 0, 255}));
    EXPECT_FALSE(dispatching());

    // At 0.25 s the layer is clear again and blue shows, but the running scene is still the
    // transition until the next tick.
    refresh(2.75);  // the end: finish runs, the switch waits for the next tick
    EXPECT_EQ(layer->opacity(), 0);
    EXPECT_EQ(pixel(240, 160), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(director->runningScene(), fade);
    refresh(2.875);
    EXPECT_EQ(director->runningScene(), b);
    EXPECT_TRUE(dispatching());
    EXPECT_TRUE(a->visible());  // made visible again for a later return
}

TEST_F(TransitionTest, EnterAndExitOrder) {
    const struct {
        const char* name;
        bool push;
        std::vector<std::string> want;
    } cases[] = {
        {"replaced", false, {"A exitStart", "B enter", "A exit", "B enterDone", "A cleanup"}},
        {"pushed", true, {"A exitStart", "B enter", "A exit", "B enterDone"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.push) {
            // The director is restarted with a fresh A and B, so the push case begins from the
            // same state as SetUp.
            director->end();
            director->setView(view);
            director->setProjection(QNDirectorProjectionOrthographic);
            a = ColourScene::scene("A", kRed);
            b = ColourScene::scene("B", kBlue);
            director->runWithScene(a);
            director->startAnimation();
            refresh(now + 1);
            events.clear();
        }
        QNTransitionScene* t = QNTransitionFade::transitionWithDuration(0.25f, b);
        if (c.push)
            director->pushScene(t);
        else
            director->replaceScene(t);
        runToEnd();
        EXPECT_EQ(director->runningScene(), b);
        EXPECT_EQ(events, c.want);
    }
    // The pushed-over scene comes back whole.
    events.clear();
    // Popping switches directly, with no transition. B exits and is cleaned up, then A enters
    // again.
    director->popScene();
    refresh(now + 0.125);
    const std::vector<std::string> back = {"B exitStart", "B exit", "B cleanup", "A enter", "A enterDone"};
    EXPECT_EQ(events, back);
}

// A transition left before it finishes still turns touch dispatch back on.
TEST_F(TransitionTest, ReplacedMidwayTurnsTouchesBackOn) {
    director->replaceScene(QNTransitionCrossFade::transitionWithDuration(1, b));
    // This frame enters the one-second cross-fade, which turns touch dispatch off.
    refresh(2);
    EXPECT_FALSE(dispatching());
    ColourScene* c = ColourScene::scene("C", kRed);
    // Replacing the transition directly, before it finishes, must still restore touch dispatch one
    // frame later.
    director->replaceScene(c);
    refresh(2.125);
    EXPECT_EQ(director->runningScene(), c);
    EXPECT_TRUE(dispatching());
}

TEST_F(TransitionTest, SceneOrder) {
    const struct {
        const char* name;
        std::function<QNTransitionScene*()> make;
        bool inOnTop;
    } cases[] = {
        {"fade", [&] { return QNTransitionFade::transitionWithDuration(1, b); }, true},
        {"slide from the left", [&] { return QNTransitionSlideInL::transitionWithDuration(1, b); }, false},
        {"slide from the right", [&] { return QNTransitionSlideInR::transitionWithDuration(1, b); }, true},
        {"slide from the top", [&] { return QNTransitionSlideInT::transitionWithDuration(1, b); }, false},
        {"slide from the bottom", [&] { return QNTransitionSlideInB::transitionWithDuration(1, b); }, true},
        {"progress", [&] { return QNTransitionProgressRadialCW::transitionWithDuration(1, b); }, false},
        {"progress in-out", [&] { return QNTransitionProgressInOut::transitionWithDuration(1, b); }, false},
    };
    for (const auto& c : cases) {
        // The transitions are only created and never run. The outgoing scene is whatever runs at
        // creation, here A.
        QNTransitionScene* t = c.make();
        ASSERT_NE(t, nullptr) << c.name;
        EXPECT_EQ(t->isInSceneOnTop(), c.inOnTop) << c.name;
        EXPECT_EQ(t->outScene(), a) << c.name;
    }
}

// Every kind draws something part way through, ends with the incoming scene running and leaves
// the outgoing scene reset. Where the picture is fixed, the centre and a corner are checked.
TEST_F(TransitionTest, EveryKindRunsToTheEnd) {
    using Make = std::function<QNTransitionScene*(ColourScene*)>;
    // An empty optional means the pixel at half time is not checked for that case.
    const std::optional<Pixel> any;
    const Pixel red{255, 0, 0, 255}, blue{0, 0, 255, 255};
    const struct {
        const char* name;
        Make make;
        std::optional<Pixel> centre, corner;  // at half time
    } cases[] = {
        {"rotating zoom", [](ColourScene* s) { return QNTransitionRotoZoom::transitionWithDuration(1, s); }, any, any},
        {"jumping zoom", [](ColourScene* s) { return QNTransitionJumpZoom::transitionWithDuration(1, s); }, any, any},
        {"move in L", [](ColourScene* s) { return QNTransitionMoveInL::transitionWithDuration(1, s); }, any, any},
        {"move in R", [](ColourScene* s) { return QNTransitionMoveInR::transitionWithDuration(1, s); }, any, any},
        {"move in T", [](ColourScene* s) { return QNTransitionMoveInT::transitionWithDuration(1, s); }, any, any},
        {"move in B", [](ColourScene* s) { return QNTransitionMoveInB::transitionWithDuration(1, s); }, any, any},
        {"slide in L", [](ColourScene* s) { return QNTransitionSlideInL::transitionWithDuration(1, s); }, any, any},
        {"slide in R", [](ColourScene* s) { return QNTransitionSlideInR::transitionWithDuration(1, s); }, any, any},
        {"slide in T", [](ColourScene* s) { return QNTransitionSlideInT::transitionWithDuration(1, s); }, any, any},
        {"slide in B", [](ColourScene* s) { return QNTransitionSlideInB::transitionWithDuration(1, s); }, any, any},
        {"shrink and grow", [](ColourScene* s) { return QNTransitionShrinkGrow::transitionWithDuration(1, s); }, any,
         any},
        {"flip x", [](ColourScene* s) { return QNTransitionFlipX::transitionWithDuration(1, s, 0); }, any, any},
        {"flip y", [](ColourScene* s) { return QNTransitionFlipY::transitionWithDuration(1, s, 1); }, any, any},
        {"flip angular", [](ColourScene* s) { return QNTransitionFlipAngular::transitionWithDuration(1, s, 0); },
         any, any},
        {"zoom flip x", [](ColourScene* s) { return QNTransitionZoomFlipX::transitionWithDuration(1, s, 1); }, any,
         any},
        {"zoom flip y", [](ColourScene* s) { return QNTransitionZoomFlipY::transitionWithDuration(1, s, 0); }, any,
         any},
        {"zoom flip angular",
         [](ColourScene* s) { return QNTransitionZoomFlipAngular::transitionWithDuration(1, s, 1); }, any, any},
        {"fade", [](ColourScene* s) { return QNTransitionFade::transitionWithDuration(1, s, _qnColor3B{255, 255, 255}); },
         any, any},
        {"cross-fade", [](ColourScene* s) { return QNTransitionCrossFade::transitionWithDuration(1, s); }, any, any},
        {"radial CCW", [](ColourScene* s) { return QNTransitionProgressRadialCCW::transitionWithDuration(1, s); },
         any, any},
        {"radial CW", [](ColourScene* s) { return QNTransitionProgressRadialCW::transitionWithDuration(1, s); }, any,
         any},
        {"horizontal", [](ColourScene* s) { return QNTransitionProgressHorizontal::transitionWithDuration(1, s); },
         any, any},
        {"vertical", [](ColourScene* s) { return QNTransitionProgressVertical::transitionWithDuration(1, s); }, any,
         any},
        // in's snapshot grows from the centre over out; out's snapshot shrinks to the centre over in.
        {"in-out", [](ColourScene* s) { return QNTransitionProgressInOut::transitionWithDuration(1, s); }, blue, red},
        {"out-in", [](ColourScene* s) { return QNTransitionProgressOutIn::transitionWithDuration(1, s); }, red, blue},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QNTransitionScene* t = c.make(b);
        ASSERT_NE(t, nullptr);
        director->replaceScene(t);
        // The timing: one frame enters, the next is the first step with elapsed 0, then 0.375 s
        // passes.
        refresh(now + 0.125);  // enters
        refresh(now + 0.125);  // first step
        refresh(now + 0.375);  // part way
        bool drawn = false;
        // A grid of points 40 apart is scanned for any channel above 40. Only a near-black frame
        // fails.
        for (int y = 20; y < 320 && !drawn; y += 40)
            for (int x = 20; x < 480 && !drawn; x += 40) {
                const Pixel p = pixel(x, y);
                drawn = p[0] > 40 || p[1] > 40 || p[2] > 40;
            }
        EXPECT_TRUE(drawn) << "blank frame";
        // Elapsed time reaches 0.5 of the one-second duration.
        refresh(now + 0.125);  // half time
        if (c.centre) {
            EXPECT_EQ(pixel(240, 160), *c.centre);
        }
        if (c.corner) {
            EXPECT_EQ(pixel(4, 4), *c.corner);
        }

        runToEnd();
        ASSERT_EQ(director->runningScene(), b);
        // After the transition the outgoing scene must be visible again, at scale 1, rotation 0
        // and position (0, 0).
        EXPECT_TRUE(a->visible());
        EXPECT_FLOAT_EQ(a->scale(), 1);
        EXPECT_FLOAT_EQ(a->rotation(), 0);
        EXPECT_FLOAT_EQ(a->position().x, 0);
        EXPECT_FLOAT_EQ(a->position().y, 0);
        EXPECT_TRUE(dispatching());
        // The next case starts again from a red scene.
        a = ColourScene::scene("A", kRed);
        director->replaceScene(a);
        refresh(now + 0.125);
        b = ColourScene::scene("B", kBlue);
    }
}

// Half way through in's turn its camera stands on the side its orientation picks: z angle 270
// turning by 90 (eye on the negative side) or 90 turning by -90 (positive side). The angular
// flip and the angular zoom flip pick opposite sides for the same orientation.
TEST_F(TransitionTest, FlipsTurnTheWayTheirOrientationSays) {
    using Make = std::function<QNTransitionScene*(ColourScene*, int)>;
    const struct {
        const char* name;
        Make make;
        int orientation;
        bool aboutX;  // x angle 90: the turn shows in the eye's y
        bool negative;
    } cases[] = {
        {"flip x", [](ColourScene* s, int o) { return QNTransitionFlipX::transitionWithDuration(1, s, o); }, 1, false,
         true},
        {"flip x", [](ColourScene* s, int o) { return QNTransitionFlipX::transitionWithDuration(1, s, o); }, 0, false,
         false},
        {"flip y", [](ColourScene* s, int o) { return QNTransitionFlipY::transitionWithDuration(1, s, o); }, 0, true,
         true},
        {"flip angular", [](ColourScene* s, int o) { return QNTransitionFlipAngular::transitionWithDuration(1, s, o); },
         0, false, false},
        {"zoom flip x", [](ColourScene* s, int o) { return QNTransitionZoomFlipX::transitionWithDuration(1, s, o); },
         1, false, true},
        {"zoom flip y", [](ColourScene* s, int o) { return QNTransitionZoomFlipY::transitionWithDuration(1, s, o); },
         1, true, false},
        {"zoom flip angular",
         [](ColourScene* s, int o) { return QNTransitionZoomFlipAngular::transitionWithDuration(1, s, o); }, 0, false,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " orientation " + std::to_string(c.orientation));
        QNTransitionScene* t = c.make(b, c.orientation);
        ASSERT_NE(t, nullptr);
        director->replaceScene(t);
        refresh(now + 0.125);  // enters
        refresh(now + 0.125);  // first step
        // After the first step, elapsed reaches 0.75 of 1 s, which is the middle of in's half of
        // the turn.
        refresh(now + 0.75);   // in's turn half done
        float ex, ey, ez, cx, cy, cz;
        // The camera getters fill all three components through the pointers.
        b->camera()->eyeX(&ex, &ey, &ez);
        b->camera()->centerX(&cx, &cy, &cz);
        // The sign of the eye's offset from the centre, along the axis the turn shows in, tells
        // which side the eye stands on.
        const float side = c.aboutX ? ey - cy : ex - cx;
        EXPECT_NE(side, 0.0f);  // the eye sits a tiny distance from the centre
        EXPECT_EQ(side < 0, c.negative);
        runToEnd();
        ASSERT_EQ(director->runningScene(), b);
        a = ColourScene::scene("A", kRed);
        director->replaceScene(a);
        refresh(now + 0.125);
        b = ColourScene::scene("B", kBlue);
    }
}

// Made while no scene runs there is nothing to animate away: the incoming scene takes over. A
// transition needs an incoming scene.
TEST_F(TransitionTest, WithoutARunningSceneTheIncomingSceneTakesOver) {
    // A null incoming scene yields no transition.
    EXPECT_EQ(QNTransitionFade::transitionWithDuration(1, nullptr), nullptr);
    using Make = std::function<QNTransitionScene*(ColourScene*)>;
    const struct {
        const char* name;
        Make make;
    } cases[] = {
        {"rotating zoom", [](ColourScene* s) { return QNTransitionRotoZoom::transitionWithDuration(1, s); }},
        {"jumping zoom", [](ColourScene* s) { return QNTransitionJumpZoom::transitionWithDuration(1, s); }},
        {"slide in", [](ColourScene* s) { return QNTransitionSlideInR::transitionWithDuration(1, s); }},
        {"shrink and grow", [](ColourScene* s) { return QNTransitionShrinkGrow::transitionWithDuration(1, s); }},
        {"zoom flip", [](ColourScene* s) { return QNTransitionZoomFlipX::transitionWithDuration(1, s, 0); }},
        {"fade", [](ColourScene* s) { return QNTransitionFade::transitionWithDuration(1, s); }},
        {"cross-fade", [](ColourScene* s) { return QNTransitionCrossFade::transitionWithDuration(1, s); }},
        {"wipe", [](ColourScene* s) { return QNTransitionProgressInOut::transitionWithDuration(1, s); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Ending the director leaves no running scene, so the transition made next has no outgoing
        // scene.
        director->end();
        director->setView(view);
        director->setProjection(QNDirectorProjectionOrthographic);
        b = ColourScene::scene("B", kBlue);
        QNTransitionScene* t = c.make(b);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->outScene(), nullptr);
        director->runWithScene(t);
        director->startAnimation();
        // The transition runs alone until B takes over, within runToEnd's 40-frame limit.
        runToEnd();
        EXPECT_EQ(director->runningScene(), b);
        EXPECT_TRUE(b->visible());
    }
}
