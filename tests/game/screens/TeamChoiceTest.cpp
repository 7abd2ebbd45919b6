// The flag strips and the two team-choice screens.
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/input/GameEngineGameController.h"

#include "engine/labels/QNLabelBMFont.h"
#include "engine/sprites/QNSprite.h"
#include "game/match/CGTeam.h"
#include "game/screens/FastLayer1.h"
#include "game/screens/MenuLayer.h"
#include "game/screens/SeasonLayer1.h"
#include "game/screens/ScreenTestSupport.h"

namespace {

using screentest::ScreenTest;

// Strip positions lie on a 90-point grid where flag i is centred at 45 - 90 * i, so 45 - 270 is
// flag 3 exactly. Coasting adds the speed to the position and then cuts it, so 15 moves -500 to
// -485 and leaves 13. A speed of 14 is slow enough to snap instead. A non-zero last (a finger
// resting) stops snapping, so 10 only coasts.
TEST(FlagStrip, OneFrameOfMotion) {
    struct Case {
        const char* what;
        int pos, speed, last;
        int wantPos, wantSpeed;
    } cases[] = {
        {"centred and resting", 45 - 90 * 3, 0, 0, 45 - 90 * 3, 0},
        {"between flags 0 and 1 snaps right by at most 3", 0, 0, 0, 3, 2},
        {"a small offset snaps by its quarter", -40, 0, 0, -41, 0},
        {"past the first flag is held", 80, 0, 0, 45, 0},
        {"past the last flag is held", -1845, -10, 0, -1845, 0},
        {"coasting at 15 loses a tenth", -500, 15, 0, -485, 13},
        {"coasting at 20", -500, 20, 0, -480, 18},
        {"at 14 the strip snaps", -500, 14, 0, -499, 0},
        {"a resting finger: no snapping", -500, 10, 100, -490, 9},
        {"a resting finger moving left", -500, -14, 100, -514, -12},
    };
    // Each case starts from a fresh strip, so no state from a previous case leaks into the next.
    for (const Case& c : cases) {
        FlagScroller strip;
        strip.cnt = kTeamCount;
        strip.pos = c.pos;
        strip.speed = c.speed;
        strip.last = c.last;
        flagStripMotion(strip);
        EXPECT_EQ(strip.pos, c.wantPos) << c.what;
        EXPECT_EQ(strip.speed, c.wantSpeed) << c.what;
    }
}

// A move of 11 to 19 points either way comes out as a speed of 20 in that direction. Moves of up
// to 10, and of 20 or more, keep their size. The last position always follows the finger's integer
// coordinate.
TEST(FlagStrip, FingerMovesBecomeSpeeds) {
    struct Case {
        int from, to, speed;
    } cases[] = {{200, 210, 10}, {200, 211, 20}, {200, 219, 20}, {200, 220, 20}, {200, 225, 25},
                 {200, 190, -10}, {200, 189, -20}, {200, 181, -20}, {200, 170, -30}, {200, 200, 0}};
    for (const Case& c : cases) {
        FlagScroller strip;
        flagTouchBegan(strip, float(c.from));
        EXPECT_EQ(strip.last, c.from);
        flagTouchMoved(strip, float(c.to) + 0.75f);  // the integer part counts
        EXPECT_EQ(strip.speed, c.speed) << c.from << " -> " << c.to;
        EXPECT_EQ(strip.last, c.to);
    }
    // Ending a touch clears last to 0, and the motion test treats that as no finger, so the strip
    // may snap again.
    FlagScroller strip;
    flagTouchBegan(strip, 120);
    flagTouchEnded(strip);
    EXPECT_EQ(strip.last, 0);
}

// Uses the screen fixture, which gives this file run, show, frames, press, drag, release, the
// injector and the store.
class TeamChoiceTest : public ScreenTest {};

// A controller of the test's own, for the keys; the one before and the input's handler come back after.
struct OwnController {
    // These two are read when the member is initialised, before the constructor body installs the
    // test's controller. That way they hold the previous ones.
    GameEngineGameController* const saved = gameEngineGameController;
    platform::ControllerHandler* const savedHandler = platform::InputQueue::shared().controllerHandler();
    Ref<GameEngineGameController> controller = Ref<GameEngineGameController>::adopt(new GameEngineGameController());
    OwnController() {
        controller->init();
        gameEngineGameController = controller.get();
    }
    // Puts back the handler as well as the global controller, so a later test's keys reach
    // whatever handler was installed before this one.
    ~OwnController() {
        gameEngineGameController = saved;
        platform::InputQueue::shared().setControllerHandler(savedHandler);
    }
    // Not copyable, so the destructor's restore happens exactly once for each controller the test
    // installs.
    OwnController(const OwnController&) = delete;
    OwnController& operator=(const OwnController&) = delete;
};

// Opacity falls by one per point of distance from the centre, clamped at 0. Flag 5 sits at
// distance 0 and gets 255. Flags 4 and 6 are 90 points off and get 165. Flags 3 and 7 are 180 off
// and get 75. Flags 8 and 0 are 270 or more off and get 0.
TEST_F(TeamChoiceTest, FlagsFadeWithTheirDistanceAndTheGlowMarksTheMiddleOne) {
    QNLayer* parent = QNLayer::node();
    run(QNScene::node());
    director->runningScene()->addChild(parent);
    FlagScroller strip;
    // The strip is built at y 140 with flag 5 selected, which puts pos at 45 - 90 * 5.
    buildFlagGrid(strip, parent, 140, 5);
    EXPECT_EQ(strip.sel, 5);
    EXPECT_EQ(strip.pos, 45 - 450);
    const struct {
        int flag, opacity;
    } want[] = {{5, 255}, {6, 165}, {4, 165}, {7, 75}, {3, 75}, {8, 0}, {0, 0}};
    for (const auto& w : want) {
        ASSERT_NE(strip.flag[w.flag], nullptr);
        EXPECT_EQ(strip.flag[w.flag]->opacity(), w.opacity) << w.flag;
        EXPECT_EQ(strip.name[w.flag]->opacity(), w.opacity) << w.flag;
    }
    // The selected flag is placed at x 240 on the strip's y.
    EXPECT_EQ(strip.flag[5]->position(), (CGPoint{240, 140}));
    EXPECT_EQ(strip.name[5]->string(), teams[5].name);
    EXPECT_EQ(strip.glow->parent(), strip.flag[5]);
    // A flick to the left: the strip coasts, then snaps to within the last quarter step (3 points)
    // of flag 8.
    strip.last = 1;
    // With last set to 1, the first update moves by -40 as a held finger would, without snapping.
    // Ending the touch afterwards clears last, so the remaining 120 updates coast, slow down and
    // snap.
    strip.speed = -40;
    updateFlagGrid(strip);
    flagTouchEnded(strip);
    for (int i = 0; i < 120; ++i) updateFlagGrid(strip);
    EXPECT_EQ(strip.sel, 8);
    EXPECT_EQ(strip.pos, 45 - 90 * 8 + 3);
    EXPECT_EQ(strip.speed, 0);
    EXPECT_EQ(strip.glow->parent(), strip.flag[8]);
    // The strip stops 3 points from flag 8's centre, so that flag shows 255 - 3 = 252 rather than
    // full opacity.
    EXPECT_EQ(strip.flag[8]->opacity(), 252);
}

// Values above the range and below zero all end on flag 0. The screen also writes 0 back to slot 1
// and to team1, so the bad value does not survive.
TEST_F(TeamChoiceTest, AStoredTeamOutOfRangeEndsOnArgentina) {
    for (int stored : {22, 40, -3}) {
        MenuLayer::save(1, stored);
        show(SeasonLayer1::scene());
        SeasonLayer1* screen = this->screen<SeasonLayer1>();
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(screen->strip().sel, 0) << stored;
        frames(60);
        // After 60 frames the strip has snapped to within 3 points of flag 0's centre at 45.
        EXPECT_NEAR(screen->strip().pos, 45, 3) << stored;
        EXPECT_EQ(team1, 0);
        EXPECT_EQ(store.onDisk(1), 0);
    }
}

// With nothing stored, the screen's creation already writes 1 to slot 1. Thirty frames of leaving
// it alone do not change that.
TEST_F(TeamChoiceTest, ANewSeasonLeftUntouchedStoresAustralia) {
    ASSERT_FALSE(store.onDisk(1).has_value());
    run(SeasonLayer1::scene());
    ASSERT_NE(screen<SeasonLayer1>(), nullptr);
    EXPECT_EQ(store.onDisk(1), 1);
    EXPECT_EQ(team1, 1);
    frames(30);
    EXPECT_EQ(store.onDisk(1), 1);
    EXPECT_EQ(screen<SeasonLayer1>()->strip().sel, 1);
}

// A stored 0 is taken as a real choice, not as "nothing stored", so the screen does not fall back
// to 1.
TEST_F(TeamChoiceTest, AStoredSeasonTeamZeroReopensOnArgentina) {
    MenuLayer::save(1, 0);
    run(SeasonLayer1::scene());
    ASSERT_NE(screen<SeasonLayer1>(), nullptr);
    EXPECT_EQ(screen<SeasonLayer1>()->strip().sel, 0);
    frames(30);
    EXPECT_EQ(team1, 0);
    EXPECT_EQ(store.onDisk(1), 0);
}

TEST_F(TeamChoiceTest, QuickAndStreetFirstVisitsStoreSpainAgainstJapanAndAreRemembered) {
    // Street mode uses the same slots as quick mode shifted by 10: b + 11 for the first team, b +
    // 12 for the second, and b + 16.
    for (int street = 0; street <= 1; ++street) {
        SCOPED_TRACE(street ? "street" : "quick");
        const int b = street ? 10 : 0;
        streetMode = street;
        quickMode = !street;
        QNScene* scene = FastLayer1::scene();
        // Straight after creation, before any frame: the shown teams, never a 0.
        EXPECT_EQ(store.onDisk(b + 11), 17);
        EXPECT_EQ(store.onDisk(b + 12), 13);
        EXPECT_EQ(store.onDisk(b + 16), 1);
        show(scene);
        frames(30);
        FastLayer1* screen = this->screen<FastLayer1>();
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(screen->strip(0).sel, 17);
        EXPECT_EQ(screen->strip(1).sel, 13);
        EXPECT_EQ(store.onDisk(b + 11), 17);
        EXPECT_EQ(store.onDisk(b + 12), 13);
    }
    // The two choices are kept apart, and a later visit opens on the stored teams.
    MenuLayer::save(21, 4);
    streetMode = 0;
    quickMode = 1;
    show(FastLayer1::scene());
    frames(30);
    ASSERT_NE(screen<FastLayer1>(), nullptr);
    EXPECT_EQ(screen<FastLayer1>()->strip(0).sel, 17);
    streetMode = 1;
    quickMode = 0;
    show(FastLayer1::scene());
    frames(30);
    ASSERT_NE(screen<FastLayer1>(), nullptr);
    EXPECT_EQ(screen<FastLayer1>()->strip(0).sel, 4);
    EXPECT_EQ(team1, 4);
}

// Each 30-point step is a move of 20 or more, so it becomes a speed of -30. The strip coasts left
// and snaps, and only strip 1 changes.
TEST_F(TeamChoiceTest, DraggingAStripChangesTheStoredTeamToTheShownOne) {
    quickMode = 1;
    run(FastLayer1::scene());
    FastLayer1* screen = this->screen<FastLayer1>();
    ASSERT_NE(screen, nullptr);
    // The lower strip (team 2): a finger at y 100 moves left in steps of 30 points.
    press({300, 100});
    for (int x = 270; x >= 150; x -= 30) {
        drag({float(x), 100});
        frames(1);
    }
    release({150, 100});
    frames(120);
    EXPECT_NE(screen->strip(1).sel, 13);
    EXPECT_EQ(screen->strip(0).sel, 17);  // the other strip stayed
    EXPECT_EQ(team2, screen->strip(1).sel);
    EXPECT_EQ(store.onDisk(12), screen->strip(1).sel);
    EXPECT_NEAR(screen->strip(1).pos, 45 - 90 * screen->strip(1).sel, 3);
}

// The keyboard alone: Left and Right move the focused strip one flag, Down goes on to the next strip
// and to the buttons, Up back; the chosen team shows as a drag leaves it (centred and glowing) and is
// stored. The first key marks the first strip; Return goes on from a strip and presses NEXT.
TEST_F(TeamChoiceTest, KeysChooseTheTeams) {
    // Installs a controller for this test, so the injected keys reach the screen and the previous
    // controller comes back at the end.
    OwnController keys;
    // Going on to the options is replaced by a counted request, so presses of NEXT can be counted
    // through requested.
    standIns.standIn("OptionsLayer");
    struct Case {
        const char* what;
        int street;      // -1: the new season's one strip
        int first, second;  // stored before
        std::vector<SDL_Keycode> keys;
        int wantFirst, wantSecond;
    } cases[] = {
        {"season", -1, 5, 0, {SDLK_RIGHT, SDLK_RIGHT, SDLK_LEFT, SDLK_RIGHT}, 7, 0},
        {"season at the first flag", -1, 0, 0, {SDLK_LEFT, SDLK_LEFT}, 0, 0},
        {"quick", 0, 3, 4, {SDLK_RIGHT, SDLK_DOWN, SDLK_LEFT, SDLK_LEFT}, 4, 2},
        {"street, back up", 1, 20, 9, {SDLK_DOWN, SDLK_UP, SDLK_RIGHT, SDLK_RIGHT}, 21, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int b = c.street == 1 ? 10 : 0;
        streetMode = c.street == 1;
        quickMode = c.street == 0;
        MenuLayer::saveFast(b + 16, 1);
        // The season screen keeps its one team in slot 1. The quick and street screens use b + 11.
        MenuLayer::saveFast(c.street < 0 ? 1 : b + 11, c.first);
        MenuLayer::saveFast(b + 12, c.second);
        show(c.street < 0 ? SeasonLayer1::scene() : FastLayer1::scene());
        frames(60);
        FlagScroller* strips[2] = {};
        if (c.street < 0) {
            ASSERT_NE(screen<SeasonLayer1>(), nullptr);
            strips[0] = &screen<SeasonLayer1>()->strip();
        } else {
            ASSERT_NE(screen<FastLayer1>(), nullptr);
            strips[0] = &screen<FastLayer1>()->strip(0);
            strips[1] = &screen<FastLayer1>()->strip(1);
        }
        for (SDL_Keycode k : c.keys) {
            injector.keyDown(k);
            injector.keyUp(k);
            // The key events are only queued until dispatchPending delivers them. The two frames
            // that follow let the strip react.
            platform::InputQueue::shared().dispatchPending();
            frames(2);
        }
        frames(60);
        const int want[2] = {c.wantFirst, c.wantSecond};
        for (int i = 0; i < (c.street < 0 ? 1 : 2); ++i) {
            SCOPED_TRACE(i);
            FlagScroller& strip = *strips[i];
            EXPECT_EQ(strip.sel, want[i]);
            // Keys leave the strip exactly on the flag's centre, not within a quarter step as a
            // drag does. So the chosen flag's opacity is a full 255.
            EXPECT_EQ(strip.pos, 45 - 90 * want[i]) << "centred";
            ASSERT_NE(strip.flag[want[i]], nullptr);
            EXPECT_EQ(strip.glow->parent(), strip.flag[want[i]]);
            EXPECT_EQ(strip.flag[want[i]]->opacity(), 255);
        }
        EXPECT_EQ(team1, c.wantFirst);
        EXPECT_EQ(store.onDisk(c.street < 0 ? 1 : b + 11), c.wantFirst);
        if (c.street >= 0) {
            EXPECT_EQ(team2, c.wantSecond);
            EXPECT_EQ(store.onDisk(b + 12), c.wantSecond);
        }
        QNSprite* mark = ButtonNavigation::Instance()->activeItemSprite();
        ASSERT_NE(mark, nullptr) << "no mark";
        // The focus mark and every ancestor up to the root must be visible, so the mark is
        // actually on screen.
        for (QNNode* n = mark; n; n = n->parent()) EXPECT_TRUE(n->visible());
    }
    // Return goes on from each strip, then presses NEXT.
    for (int street : {-1, 0}) {
        SCOPED_TRACE(street);
        quickMode = street == 0;
        streetMode = 0;
        const int before = standIns.requested("OptionsLayer");
        show(street < 0 ? SeasonLayer1::scene() : FastLayer1::scene());
        frames(60);
        // The season screen needs two Returns (its strip, then NEXT) and the quick screen needs
        // three (two strips, then NEXT). The options request rises by exactly one, only after the
        // last press.
        for (int i = 0; i < (street < 0 ? 2 : 3); ++i) {
            EXPECT_EQ(standIns.requested("OptionsLayer"), before);
            injector.keyDown(SDLK_RETURN);
            injector.keyUp(SDLK_RETURN);
            platform::InputQueue::shared().dispatchPending();
        }
        EXPECT_EQ(standIns.requested("OptionsLayer"), before + 1);
    }
}

// A key pressed while the mouse drags the same strip moves it one flag, and the drag goes on from
// where the finger is: its next small move nudges the strip, which settles on the key's flag.
TEST_F(TeamChoiceTest, AKeyDuringADragMovesOneFlagAndTheDragGoesOn) {
    OwnController keys;
    quickMode = 1;
    MenuLayer::saveFast(16, 1);
    MenuLayer::saveFast(11, 3);
    run(FastLayer1::scene());
    FastLayer1* screen = this->screen<FastLayer1>();
    ASSERT_NE(screen, nullptr);
    FlagScroller& strip = screen->strip(0);
    // A drag of 4 points is in progress when the keys arrive. Two Rights take the strip from 3 to
    // 5.
    press({300, 250});
    drag({296, 250});
    frames(1);
    for (SDL_Keycode k : {SDLK_RIGHT, SDLK_RIGHT}) {  // the first key focuses the strip and moves it
        injector.keyDown(k);
        injector.keyUp(k);
        platform::InputQueue::shared().dispatchPending();
    }
    EXPECT_EQ(strip.sel, 5);
    // Each further 4-point move must give a speed of at most 4. So the drag goes on from the
    // finger's current place rather than jumping back toward where it began.
    for (int x = 292; x >= 280; x -= 4) {
        drag({float(x), 250});
        frames(1);
        EXPECT_LE(std::abs(strip.speed), 4) << "the drag jumped at " << x;
    }
    release({280, 250});
    frames(120);
    EXPECT_EQ(strip.sel, 5);
    EXPECT_NEAR(strip.pos, 45 - 90 * 5, 3);  // snapped to within a quarter step
}

TEST_F(TeamChoiceTest, ButtonsLeadBackOrOnToTheOptions) {
    standIns.standIn("OptionsLayer");
    standIns.standIn("MenuLayer");
    streetMode = 1;
    run(FastLayer1::scene());
    // The keys' order: the two strips, then NEXT and BACK.
    ButtonNavigation* navigation = ButtonNavigation::Instance();
    // The items run strip 0, strip 1, NEXT, BACK, so index 2 is NEXT and index 3 is BACK.
    ASSERT_EQ(navigation->items().size(), 4u);
    EXPECT_EQ(ScreenLayer::buttonTag(navigation->items()[2]->item()), 5);
    // Activating NEXT sets optionsOrigin to 4 and makes one request for the options screen. BACK
    // then requests the menu.
    static_cast<QNMenuItem*>(navigation->items()[2]->item())->activate();
    EXPECT_EQ(optionsOrigin, 4);
    EXPECT_EQ(standIns.requested("OptionsLayer"), 1);
    static_cast<QNMenuItem*>(navigation->items()[3]->item())->activate();
    EXPECT_EQ(standIns.requested("MenuLayer"), 1);
}

}  // namespace
