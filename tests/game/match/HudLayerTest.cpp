// The match overlay on a running match scene: clock, score, statistics, joystick and buttons from
// touches, controller keys, the pause menu and leaving the match.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "engine/labels/QNLabelBMFont.h"
#include "engine/menus/QNMenuItem.h"
#include "engine/sprites/QNSprite.h"
#include "engine/transitions/QNTransition.h"
#include "framework/input/ButtonNavigation.h"
#include "framework/online/GameEngineKamcord.h"
#include "framework/online/GameEngineNotificationCenter.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/input/ControllerKeys.h"
#include "platform/input/TouchInjector.h"
#include "support/TestSupport.h"
#include "tests/game/match/MatchSceneSupport.h"

using matchtest::MatchSceneTest;
using platform::kControllerKeyA;
using platform::kControllerKeyB;
using platform::kControllerKeyPause;

namespace {
std::string text(QNLabelBMFont* label) { return label ? label->string() : "<none>"; }
}  // namespace

TEST_F(MatchSceneTest, ClockShowsStoppageTimeAndItsAnchor) {
    ASSERT_TRUE(startMatch());
    game->pause = 1;  // the step stands still; the overlay still ticks
    struct Case {
        float time;
        int timeAdd;
        const char* text;
        float anchorX;
    } cases[] = {
        {0, 0, "0:00", 0.55f},
        {3599.9f, 0, "0:59", 0.55f},         // whole seconds, truncated
        {12 * 3600 + 5 * 60 + 30, 0, "12:05", 0.55f},
        {45 * 3600, 2, "45:00 +2", 0.5f},     // stoppage drawn at 45:00
        {47 * 3600, 2, "47:00 +2", 0.5f},     // the whistle
        {90 * 3600 + 59 * 60, 5, "90:59 +5", 0.5f},
    };
    for (const Case& c : cases) {
        game->time = c.time;
        game->timeAdd = c.timeAdd;
        hud->tick();
        EXPECT_EQ(text(hud->scoreTxt(3)), c.text);
        EXPECT_FLOAT_EQ(hud->scoreTxt(3)->anchorPoint().x, c.anchorX) << c.text;
        EXPECT_FLOAT_EQ(hud->scoreTxt(3)->anchorPoint().y, 1) << c.text;
    }
    EXPECT_EQ(text(hud->scoreTxt(0)), "GER");
    EXPECT_EQ(text(hud->scoreTxt(2)), "AUT");
    EXPECT_EQ(text(hud->scoreTxt(1)), "0 - 0");
    game->stat_score[2] = 3;
    hud->tick();
    EXPECT_EQ(text(hud->scoreTxt(1)), "0 - 3");
}

TEST_F(MatchSceneTest, StatisticsSurviveZeroDivisors) {
    ASSERT_TRUE(startMatch());
    hud->showStats();
    const char* rows[6] = {"Goals", "Ball possession", "Shots on goal", "Passes", "Passes completed", "Corners"};
    for (int r = 0; r < 6; ++r) {
        EXPECT_EQ(text(hud->statTxt(r)), rows[r]);
        const bool share = r == 1 || r == 4;
        EXPECT_EQ(text(hud->statTxt(6 + r)), share ? "0%" : "0") << rows[r];
        EXPECT_EQ(text(hud->statTxt(12 + r)), share ? "0%" : "0") << rows[r];
    }
    EXPECT_TRUE(hud->pauseFrame()->visible());
    EXPECT_TRUE(hud->item(2)->visible());
    EXPECT_TRUE(hud->item(3)->visible());

    game->stat_score[1] = 2;
    game->stat_ball[1] = 300;
    game->stat_ball[2] = 100;
    game->stat_shots[2] = 7;
    game->stat_passes[1] = 3;
    game->stat_passok[1] = 2;
    game->stat_corner[1] = 4;
    hud->showStats();
    EXPECT_EQ(text(hud->statTxt(6)), "2");
    EXPECT_EQ(text(hud->statTxt(7)), "75%");
    EXPECT_EQ(text(hud->statTxt(13)), "25%");
    EXPECT_EQ(text(hud->statTxt(14)), "7");
    EXPECT_EQ(text(hud->statTxt(10)), "67%");
    EXPECT_EQ(text(hud->statTxt(16)), "0%");  // team 2 made no pass
    EXPECT_EQ(text(hud->statTxt(11)), "4");
}

// The panel's title says why it shows: a pause (the button, or an advertisement at half time) or
// the end of the match (the final statistics, an advertisement or the replay after the whistle).
TEST_F(MatchSceneTest, ThePanelIsTitledPauseOrFullTime) {
    struct Case {
        const char* what;
        int period, end;
        std::function<void(HudLayer*)> open;
        const char* title;
    } cases[] = {
        {"pause button", 1, 0, [](HudLayer* h) { h->menuCallback(h->item(1)); }, "PAUSE"},
        {"advertisement at half time", 1, 30, [](HudLayer* h) { h->willShowInterstitial(); }, "PAUSE"},
        {"final statistics", 2, 200, [](HudLayer* h) { h->tick(); }, "FULL TIME"},
        {"advertisement after the whistle", 2, 120, [](HudLayer* h) { h->willShowInterstitial(); }, "FULL TIME"},
        {"replay after the whistle", 2, 150, [](HudLayer* h) { h->menuCallback(h->item(4)); }, "FULL TIME"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(startMatch());
        game->period = c.period;
        game->end = c.end;
        c.open(hud);
        ASSERT_TRUE(hud->pauseFrame()->visible());
        ASSERT_NE(hud->pauseTitle(), nullptr);
        EXPECT_EQ(hud->pauseTitle()->string(), c.title);
        EXPECT_EQ(hud->pauseTitle()->parent(), hud->pauseFrame());
        director->end();
        director->release();
        director = nullptr;
    }
}

// While the panel shows, the joystick and the buttons it would cover are hidden; they come back
// when play resumes, and stay hidden with a controller.
TEST_F(MatchSceneTest, TouchControlsHideUnderThePanel) {
    ASSERT_TRUE(startMatch());
    auto shown = [&] { return std::vector<bool>{hud->joy()->visible(), hud->joyStick()->visible(), hud->joyButtons()->visible()}; };
    const std::vector<bool> all(3, true), none(3, false);
    EXPECT_EQ(shown(), all);
    hud->menuCallback(hud->item(1));
    EXPECT_EQ(shown(), none);
    frame();
    EXPECT_EQ(shown(), none);
    hud->menuCallback(hud->item(3));
    EXPECT_EQ(shown(), all);
    platform::InputEvent e;
    e.type = platform::InputEvent::Type::ControllerConnected;
    platform::InputQueue::shared().push(e);
    platform::InputQueue::shared().dispatchPending();
    frame();
    EXPECT_EQ(shown(), none);
    hud->menuCallback(hud->item(1));
    hud->menuCallback(hud->item(3));
    EXPECT_EQ(shown(), none);
    e.type = platform::InputEvent::Type::ControllerDisconnected;  // the queue is the process's
    platform::InputQueue::shared().push(e);
    platform::InputQueue::shared().dispatchPending();
}

// The stick follows only the touch that began on the joystick: dead zone, proportional, unit beyond.
TEST_F(MatchSceneTest, JoystickDeadZoneAndScaling) {
    for (const char* profile : {"phone", "tablet"}) {
        SCOPED_TRACE(profile);
        ASSERT_TRUE(startMatch(profile));
        game->pause = 0;
        struct Case {
            float x, y, joyX, joyY;
        } cases[] = {
            {80, 79, 0, 0},          // inside the dead zone
            {78 + 24, 78, 0.5f, 0},  // half way
            {78 + 48, 78, 1, 0},
            {78 + 100, 78, 1, 0},    // beyond: unit length
            {78, 78 + 12, 0, 0.25f},
            {78 - 60, 78 - 80, -0.6f, -0.8f},
        };
        down(1, 78, 78);
        EXPECT_EQ(game->joyX, 0);  // a touch that does not move does not deflect
        for (const Case& c : cases) {
            move(1, c.x, c.y);
            EXPECT_NEAR(game->joyX, c.joyX, 1e-5) << c.x << "," << c.y;
            EXPECT_NEAR(game->joyY, c.joyY, 1e-5) << c.x << "," << c.y;
        }
        EXPECT_NEAR(game->joyXlast, -0.6f, 1e-5);
        up(1, 78 - 60, 78 - 80);
        EXPECT_EQ(game->joyX, 0);
        EXPECT_EQ(game->joyY, 0);
        EXPECT_NEAR(game->joyYlast, -0.8f, 1e-5);  // the aim stays
        director->end();
        director->release();
        director = nullptr;
    }
}

// Button 1 is the lower, button 2 the upper half of the column 140 wide at the right edge (at 372 of
// the 512-point layout on a tablet); a press counts the frames it is held.
TEST_F(MatchSceneTest, ButtonColumnAtTheRightEdge) {
    struct Case {
        const char* profile;
        float bx;
    } cases[] = {{"phone", 340}, {"tall-phone", 428}, {"tablet", 372}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        ASSERT_TRUE(startMatch(c.profile));
        EXPECT_FLOAT_EQ(HudLayer::buttonColumnX(), c.bx);
        down(1, c.bx - 1, 30);  // left of the column, right of the joystick: nothing
        EXPECT_EQ(game->button1, 0);
        up(1, c.bx - 1, 30);
        down(2, c.bx + 1, 69);
        EXPECT_EQ(game->button1, 1);
        EXPECT_EQ(game->button2, 0);
        for (int i = 0; i < 5; ++i) hud->tick();
        up(2, c.bx + 1, 69);
        EXPECT_EQ(game->button1, -1);
        EXPECT_EQ(game->buttonPressTime, 6);
        down(3, c.bx + 139, 71);
        EXPECT_EQ(game->button2, 1);
        up(3, c.bx + 139, 71);
        EXPECT_EQ(game->button2, -1);
        EXPECT_EQ(game->button1, 0);  // releasing one button lets go of the other
        director->end();
        director->release();
        director = nullptr;
    }
}

// A touch is resolved by the touch that began it, wherever it ends; another finger passing over
// the joystick does not steer; a cancelled touch lets go without acting.
TEST_F(MatchSceneTest, TouchesAreFollowedByIdentity) {
    ASSERT_TRUE(startMatch());
    // A press slides off the button before lifting: still a release.
    down(1, 400, 30);
    hud->tick();
    move(1, 200, 200);
    up(1, 200, 200);
    EXPECT_EQ(game->button1, -1);
    EXPECT_EQ(game->buttonPressTime, 2);
    game->button1 = 0;

    // The stick follows its own touch out of the joystick area and zeroes when it lifts there.
    down(2, 78, 78);
    move(2, 300, 78);
    EXPECT_FLOAT_EQ(game->joyX, 1);
    down(3, 400, 100);  // button 2
    move(3, 78, 102);   // a second finger wandering over the joystick
    EXPECT_FLOAT_EQ(game->joyX, 1);
    EXPECT_FLOAT_EQ(game->joyY, 0);
    up(2, 300, 300);
    EXPECT_EQ(game->joyX, 0);
    up(3, 78, 102);  // lifted over the joystick: releases button 2, leaves the stick alone
    EXPECT_EQ(game->button2, -1);
    game->button2 = 0;

    // A finger that never pressed a button does not release it.
    down(4, 400, 30);
    hud->tick();
    down(5, 200, 200);
    up(5, 400, 30);
    EXPECT_EQ(game->button1, 2);

    // Focus loss cancels: no release, no deflection left behind.
    down(6, 78, 78);
    move(6, 100, 78);
    cancelAll();
    EXPECT_EQ(game->button1, 0);
    EXPECT_EQ(game->joyX, 0);
    frame(3);
    EXPECT_EQ(game->button1, 0);
}

TEST_F(MatchSceneTest, TouchEndingWhilePausedLetsGoWithoutActing) {
    ASSERT_TRUE(startMatch());
    down(1, 400, 30);
    down(2, 78, 78);
    move(2, 120, 78);
    press(kControllerKeyPause);
    ASSERT_EQ(game->pause, 1);
    up(1, 400, 30);
    up(2, 120, 78);
    EXPECT_EQ(game->button1, 0);
    EXPECT_EQ(game->joyX, 0);
    press(kControllerKeyPause);
    EXPECT_EQ(game->pause, 0);
    frame(2);
    EXPECT_EQ(game->button1, 0);
}

// At half time the keys play as they do in open play; the hidden back button never fires.
TEST_F(MatchSceneTest, ControllerKeysAtHalfTimePlayOn) {
    QNScene* menu = expectScreen("SeasonLayer2");
    ASSERT_TRUE(startMatch());
    // Half time as the whistle leaves it.
    game->intro = 999;
    game->kickoff = game->goalkick = game->corner = game->throwin = 0;
    game->waitButton = 0;
    game->period = 1;
    game->end = 30;
    ASSERT_FALSE(hud->item(2)->visible());
    key(kControllerKeyA, true);
    EXPECT_EQ(game->button1, 1);
    hud->tick();
    key(kControllerKeyA, false);
    EXPECT_EQ(game->button1, -1);
    EXPECT_EQ(game->buttonPressTime, 2);
    press(kControllerKeyB);
    EXPECT_EQ(game->button2, -1);
    EXPECT_EQ(screensMade, 0);
    frame(20);
    EXPECT_NE(director->runningScene(), menu);
}

// After the final whistle the menu has the keys: a hidden item is not fired, a shown one is.
TEST_F(MatchSceneTest, AfterTheFinalWhistleOnlyShownItemsFire) {
    QNScene* menu = expectScreen("SeasonLayer2");
    ASSERT_TRUE(startMatch());
    game->period = 2;
    game->end = 5;
    press(kControllerKeyA);
    EXPECT_EQ(game->button1, 0);
    EXPECT_EQ(screensMade, 0);
    press(kControllerKeyPause);  // nothing after the whistle
    EXPECT_EQ(game->pause, 0);
    EXPECT_FALSE(hud->pauseFrame()->visible());

    game->end = 199;
    frame();  // end reaches 200: the final statistics with back-to-menu and replay only
    EXPECT_TRUE(hud->pauseFrame()->visible());
    EXPECT_FALSE(hud->item(1)->visible());
    EXPECT_FALSE(hud->item(3)->visible());
    ASSERT_TRUE(hud->item(2)->visible());
    press(platform::kControllerKeyRight);  // the focus goes to the first shown button
    EXPECT_EQ(ButtonNavigation::Instance()->active()->item(), hud->item(2));
    press(kControllerKeyA);
    EXPECT_EQ(screensMade, 1);
    for (int i = 0; i < 40 && director->runningScene() != menu; ++i) frame();
    EXPECT_EQ(director->runningScene(), menu);
}

// A controller's B backs out of the pause as Start does, and the press that does so does not shoot.
TEST_F(MatchSceneTest, PauseKeyPausesAndResumesAndAKeyLetGoWhilePausedDoesNotAct) {
    ASSERT_TRUE(startMatch());
    key(kControllerKeyB, true);
    EXPECT_EQ(game->button2, 1);
    press(kControllerKeyPause);
    EXPECT_EQ(game->pause, 1);
    EXPECT_TRUE(hud->pauseFrame()->visible());
    EXPECT_TRUE(hud->item(3)->visible());
    key(kControllerKeyB, false);
    EXPECT_EQ(game->button2, 0);
    key(kControllerKeyB, true);  // no shot: the menu has the keys, and B leaves the pause
    EXPECT_EQ(game->button2, 0);
    EXPECT_EQ(game->pause, 0);
    key(kControllerKeyB, false);
    EXPECT_EQ(game->button2, 0);
    press(kControllerKeyPause);
    EXPECT_EQ(game->pause, 1);
    press(kControllerKeyPause);
    EXPECT_EQ(game->pause, 0);
    EXPECT_FALSE(hud->pauseFrame()->visible());
    EXPECT_FALSE(hud->item(2)->visible());
}

// The pause button on screen, then resume; the back button leaves for the screen of the mode.
TEST_F(MatchSceneTest, MenuButtonsPauseResumeAndLeave) {
    struct Case {
        int quick, street, training;
        const char* screen;
    } cases[] = {{0, 0, 0, "SeasonLayer2"}, {1, 0, 0, "FastLayer1"}, {0, 1, 0, "FastLayer1"}, {0, 0, 1, "HelpLayer"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        quickMode = c.quick;
        streetMode = c.street;
        trainingMode = c.training;
        services.events.clear();
        screensMade = 0;
        QNScene* next = expectScreen(c.screen);
        ASSERT_TRUE(startMatch());
        hud->menuCallback(hud->item(1));
        EXPECT_EQ(game->pause, 1);
        hud->menuCallback(hud->item(3));
        EXPECT_EQ(game->pause, 0);
        EXPECT_FALSE(hud->pauseFrame()->visible());
        hud->menuCallback(hud->item(2));
        EXPECT_EQ(services.count("sound Click.wav"), 3);
        EXPECT_EQ(screensMade, 1);
        for (int i = 0; i < 40 && director->runningScene() != next; ++i) frame();
        EXPECT_EQ(director->runningScene(), next);
        registerScreenScene(c.screen, nullptr);
        director->end();
        director->release();
        director = nullptr;
    }
}

TEST_F(MatchSceneTest, WithoutTheScreenLeavingStartsANewMatch) {
    testsupport::LogCapture log;
    ASSERT_TRUE(startMatch());
    QNScene* first = director->runningScene();
    hud->menuCallback(hud->item(2));
    EXPECT_TRUE(log.contains("HudLayer: no SeasonLayer2 screen, starting a new match"));
    auto switching = [&] {
        QNScene* s = director->runningScene();
        return s == first || dynamic_cast<QNTransitionScene*>(s);
    };
    for (int i = 0; i < 40 && switching(); ++i) frame();
    QNScene* second = director->runningScene();
    ASSERT_NE(second, first);
    EXPECT_EQ(dynamic_cast<QNTransitionScene*>(second), nullptr);
}

TEST_F(MatchSceneTest, ATouchOrAKeyLeavesADemonstrationForTheMenu) {
    for (bool byKey : {false, true}) {
        SCOPED_TRACE(byKey ? "key" : "touch");
        demoMode = 1;
        screensMade = 0;
        QNScene* menu = expectScreen("MenuLayer");
        ASSERT_TRUE(startMatch());
        EXPECT_EQ(hud->item(1), nullptr);  // no menu, no joystick in a demonstration
        EXPECT_FALSE(hud->joy()->visible());
        frame(30);
        if (byKey)
            press(platform::kControllerKeyY);
        else
            down(1, 240, 160);
        EXPECT_EQ(screensMade, 1);
        for (int i = 0; i < 40 && director->runningScene() != menu; ++i) frame();
        EXPECT_EQ(director->runningScene(), menu);
        EXPECT_EQ(screensMade, 1);
        director->end();
        director->release();
        director = nullptr;
    }
}

// A controller hides the on-screen joystick within a frame; losing it during play pauses the match.
TEST_F(MatchSceneTest, ControllerConnectionSwapsTheJoystickAndALostOnePauses) {
    ASSERT_TRUE(startMatch());
    EXPECT_TRUE(hud->joy()->visible());
    platform::InputEvent e;
    e.type = platform::InputEvent::Type::ControllerConnected;
    platform::InputQueue::shared().push(e);
    platform::InputQueue::shared().dispatchPending();
    frame();
    EXPECT_FALSE(hud->joy()->visible());
    EXPECT_FALSE(hud->joyButtons()->visible());

    // The left stick steers; the aim keeps the last direction once the stick is let go.
    platform::InputQueue::shared().setLeftStick(CGPointMake(0, 0.4f));
    frame();
    EXPECT_NEAR(game->joyY, 1, 1e-6);
    platform::InputQueue::shared().setLeftStick(CGPointMake(0, 0));
    frame(3);
    EXPECT_EQ(game->joyY, 0);
    EXPECT_NEAR(game->joyYlast, 1, 1e-6);

    e.type = platform::InputEvent::Type::ControllerDisconnected;
    platform::InputQueue::shared().push(e);
    platform::InputQueue::shared().dispatchPending();
    EXPECT_EQ(game->pause, 1);
    EXPECT_TRUE(hud->pauseFrame()->visible());
    frame();
    EXPECT_FALSE(hud->joy()->visible());  // under the panel until play resumes
    hud->menuCallback(hud->item(3));
    EXPECT_TRUE(hud->joy()->visible());
}

// Without a controller the direction keys (a keyboard's arrows) steer, and stop when let go.
TEST_F(MatchSceneTest, DirectionKeysSteerWithoutAController) {
    ASSERT_TRUE(startMatch());
    platform::TouchInjector keyboard(platform::InputQueue::shared(), platform::currentDeviceProfile(), driver);
    auto send = [&](SDL_Keycode k, bool isDown) {
        if (isDown)
            keyboard.keyDown(k);
        else
            keyboard.keyUp(k);
        platform::InputQueue::shared().dispatchPending();
    };
    send(SDLK_UP, true);
    send(SDLK_LEFT, true);
    frame();
    EXPECT_NEAR(game->joyX, -std::sqrt(0.5f), 1e-6);
    EXPECT_NEAR(game->joyY, std::sqrt(0.5f), 1e-6);
    send(SDLK_UP, false);
    frame();
    EXPECT_NEAR(game->joyX, -1, 1e-6);
    send(SDLK_LEFT, false);
    frame();
    EXPECT_EQ(game->joyX, 0);
    EXPECT_NEAR(game->joyXlast, -1, 1e-6);
}

TEST_F(MatchSceneTest, TheOverlayLeavesTheReplayRecorderWhenItExits) {
    ASSERT_TRUE(startMatch());
    GameEngineKamcord* recorder = GameEngineKamcord::Instance();
    EXPECT_EQ(recorder->delegate(), static_cast<GameEngineKamcordDelegate*>(hud));
    director->end();
    director->release();
    director = nullptr;
    EXPECT_EQ(recorder->delegate(), nullptr);
    EXPECT_TRUE(ButtonNavigation::Instance()->items().empty());
}

TEST_F(MatchSceneTest, IntroPanelFadesInWidensAndGoes) {
    ASSERT_TRUE(startMatch());
    QNSprite* back = hud->infoBack();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->opacity(), 0);
    while (hud->info() <= 84) frame();
    EXPECT_EQ(back->opacity(), 240);
    while (hud->info() <= 117) frame();
    EXPECT_FLOAT_EQ(back->textureRect().size.width, 174);
    EXPECT_FLOAT_EQ(back->textureRect().origin.x, 73);
    down(1, 400, 30);  // a button released skips the intro: the panel fades out
    up(1, 400, 30);
    frame(30);
    EXPECT_FALSE(back->visible());

    trainingMode = 1;
    director->end();
    director->release();
    director = nullptr;
    ASSERT_TRUE(startMatch());
    EXPECT_EQ(hud->infoBack(), nullptr);
}

// A quick match played through the platform's touch queue: a tap skips the intro and takes the
// kickoff, the joystick runs the controlled figure toward the goal, and the shoot button kicks.
TEST_F(MatchSceneTest, ScriptedTouchesRunTheFigureAndKickTheBall) {
    quickMode = 1;
    ASSERT_TRUE(startMatch());
    // Taps with the mouse, through the window's own event translation (phone: pixels are points).
    platform::TouchInjector mouse(platform::InputQueue::shared(), platform::currentDeviceProfile(), driver);
    auto tap = [&](float x, float y, int held) {
        mouse.mouseDown(int(x), int(window.height - y));
        platform::InputQueue::shared().dispatchPending();
        frame(held);
        mouse.mouseUp(int(x), int(window.height - y));
        platform::InputQueue::shared().dispatchPending();
    };
    auto frameUntil = [&](int bound, auto done) {
        for (int i = 0; i < bound && !done(); ++i) frame();
        return done();
    };
    tap(400, 30, 5);
    ASSERT_TRUE(frameUntil(3, [&] { return game->intro == 999; }));

    // Team 1's kickoff waits for the player once the taker stands at the ball.
    ASSERT_TRUE(frameUntil(600, [&] { return game->kickoff == 1 && game->timer > 130; }));
    const int taker = game->hasBall;
    EXPECT_EQ(game->hasCtrl, taker);
    tap(400, 30, 5);
    ASSERT_TRUE(frameUntil(120, [&] { return game->kickoff == 0; }));
    EXPECT_NE(game->hasBall, taker);

    // The stick held to the right: whoever is steered runs along +x (team 1 attacks +x first).
    down(2, 78, 78);
    move(2, 78 + 48, 78);
    float run = 0;
    for (int i = 0; i < 90; ++i) {
        const int c = game->hasCtrl;
        const float x = c >= 0 ? game->rolm[c].pos3d.x : 0;
        frame();
        if (c >= 0 && game->hasCtrl == c) run += game->rolm[c].pos3d.x - x;
    }
    EXPECT_GT(run, 60);

    // Once the steered figure has the ball, a press and release of the upper button shoots.
    ASSERT_TRUE(frameUntil(3000, [&] {
        const int h = game->hasBall;
        return h >= 0 && h < 11 && h == game->hasCtrl && !game->setPiecePending() && game->out == 0 && game->goal == 0;
    }));
    const int shooter = game->hasBall;
    const int shots = game->stat_shots[1];
    down(3, 400, 100);
    frame(12);
    up(3, 400, 100);
    ASSERT_TRUE(frameUntil(30, [&] { return game->stat_shots[1] > shots; }));
    EXPECT_NE(game->hasBall, shooter);
    const float x = game->ball.x, z = game->ball.z;
    frame(10);
    EXPECT_GT(std::hypot(game->ball.x - x, game->ball.z - z), 20);
    up(2, 78 + 48, 78);
}

// An advertisement about to cover the match, or the replay button, pause it behind the statistics;
// after the final whistle only back-to-menu stays, and without a recorder the replay says so.
TEST_F(MatchSceneTest, InterstitialsAndTheReplayButtonPauseBehindTheStatistics) {
    ASSERT_TRUE(startMatch());
    hud->willShowInterstitial();
    EXPECT_EQ(game->pause, 1);
    EXPECT_TRUE(hud->pauseFrame()->visible());
    EXPECT_FALSE(hud->item(2)->visible());
    EXPECT_TRUE(hud->item(3)->visible());
    hud->menuCallback(hud->item(3));
    game->period = 2;
    game->end = 40;
    hud->willShowInterstitial();
    EXPECT_TRUE(hud->item(2)->visible());
    EXPECT_FALSE(hud->item(3)->visible());
    hud->willShowInterstitial();  // already paused: nothing changes
    EXPECT_FALSE(hud->item(3)->visible());

    auto banners = Ref<GameEngineNotificationCenter>::adopt(new GameEngineNotificationCenter());
    banners->init();
    GameEngineNotificationCenter* savedBanners = GameEngineNotificationCenter::replaceDefaultCenter(banners.get());
    game->pause = 0;
    game->end = 0;
    game->period = 1;
    hud->menuCallback(hud->item(4));
    EXPECT_EQ(game->pause, 1);
    EXPECT_FALSE(hud->item(2)->visible());
    EXPECT_TRUE(hud->item(3)->visible());
    GameEngineNotificationCenter::replaceDefaultCenter(savedBanners);
    ASSERT_EQ(banners->queue().size(), 1u);
    EXPECT_EQ(banners->queue()[0]->textLabel()->string(), "Replay");
    EXPECT_EQ(banners->queue()[0]->detailLabel()->string(), "Sorry, but video replay is not available on this device");
    game->camReplay = 1;
    hud->tick();
    EXPECT_FALSE(hud->item(4)->visible());  // a replay was recorded, but there is no recorder to show it
}

// With the keyboard the pause panel marks its focused button from the first key press, a new pause
// focuses RESUME, Return presses as Space does, and leaving the match asks once: the panel's title
// turns into the question, a second press leaves, and moving the focus or resuming withdraws it. A
// touch player sees no mark.
TEST_F(MatchSceneTest, WithKeysThePausePanelMarksItsFocusAndLeavingAsksOnce) {
    struct Case {
        const char* what;
        std::vector<SDL_Keycode> keys;  // after Escape has paused with the focus on RESUME
        bool left;
        int pause;
        const char* title;
    } cases[] = {
        {"space resumes", {SDLK_SPACE}, false, 0, nullptr},
        {"return resumes", {SDLK_RETURN}, false, 0, nullptr},
        {"space on MENU asks", {SDLK_UP, SDLK_SPACE}, false, 1, "LEAVE MATCH?"},
        {"space again leaves", {SDLK_UP, SDLK_SPACE, SDLK_SPACE}, true, 1, nullptr},
        {"return again leaves", {SDLK_DOWN, SDLK_RETURN, SDLK_RETURN}, true, 1, nullptr},
        {"moving away withdraws the question", {SDLK_UP, SDLK_SPACE, SDLK_DOWN}, false, 1, "PAUSE"},
        {"and coming back asks again", {SDLK_UP, SDLK_SPACE, SDLK_DOWN, SDLK_UP, SDLK_SPACE}, false, 1, "LEAVE MATCH?"},
        {"escape resumes and the question is gone", {SDLK_UP, SDLK_SPACE, SDLK_ESCAPE, SDLK_ESCAPE}, false, 1, "PAUSE"},
    };
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        screensMade = 0;
        QNScene* menu = expectScreen("SeasonLayer2");
        ASSERT_TRUE(startMatch());
        platform::TouchInjector keyboard(platform::InputQueue::shared(), platform::currentDeviceProfile(), driver);
        auto type = [&](SDL_Keycode k) {
            keyboard.keyDown(k);
            keyboard.keyUp(k);
            platform::InputQueue::shared().dispatchPending();
        };
        ButtonNavigation* navigation = ButtonNavigation::Instance();
        if (first) {
            // A touch player: the pause button, and no mark on the panel.
            first = false;
            hud->menuCallback(hud->item(1));
            EXPECT_EQ(navigation->activeItemSprite(), nullptr);
            hud->menuCallback(hud->item(3));
        }
        type(SDLK_ESCAPE);
        ASSERT_EQ(game->pause, 1);
        ASSERT_NE(navigation->active(), nullptr);
        EXPECT_EQ(navigation->active()->item(), hud->item(3));
        QNSprite* mark = navigation->activeItemSprite();
        ASSERT_NE(mark, nullptr);
        EXPECT_EQ(mark->parent(), hud->item(3));
        EXPECT_TRUE(hud->item(2)->visible());
        for (SDL_Keycode k : c.keys) type(k);
        EXPECT_EQ(screensMade, c.left ? 1 : 0);
        EXPECT_EQ(game->pause, c.pause);
        if (c.title) {
            EXPECT_EQ(hud->pauseTitle()->string(), c.title);
        }
        if (!c.left && game->pause) {
            mark = navigation->activeItemSprite();
            ASSERT_NE(mark, nullptr);
            EXPECT_EQ(mark->parent(), navigation->active()->item());
            EXPECT_TRUE(mark->parent()->visible());
        }
        if (c.left) {
            for (int i = 0; i < 40 && director->runningScene() != menu; ++i) frame();
            EXPECT_EQ(director->runningScene(), menu);
        }
        director->end();
        director->release();
        director = nullptr;
    }
}

// After the final whistle nothing is lost by leaving: no question. A controller's B, which backs
// out of a pause, has nothing to back out of.
TEST_F(MatchSceneTest, AfterTheFinalWhistleLeavingDoesNotAsk) {
    expectScreen("SeasonLayer2");
    ASSERT_TRUE(startMatch());
    game->period = 2;
    game->end = 199;
    frame();
    ASSERT_TRUE(hud->item(2)->visible());
    press(platform::kControllerKeyDown);
    ASSERT_EQ(ButtonNavigation::Instance()->active()->item(), hud->item(2));
    press(kControllerKeyB);
    EXPECT_EQ(screensMade, 0);
    platform::TouchInjector keyboard(platform::InputQueue::shared(), platform::currentDeviceProfile(), driver);
    keyboard.keyDown(SDLK_RETURN);
    keyboard.keyUp(SDLK_RETURN);
    platform::InputQueue::shared().dispatchPending();
    EXPECT_EQ(screensMade, 1);
}

// A match that loses the window's focus pauses behind its panel, focused on RESUME, and is still
// paused when the focus comes back; a match over or a demonstration is left as it is.
TEST_F(MatchSceneTest, LosingTheWindowsFocusPausesUntilThePlayerResumes) {
    struct Case {
        const char* what;
        bool demo;
        bool over;
        int pause;
    } cases[] = {
        {"in play", false, false, 1},
        {"after the final whistle", false, true, 0},
        {"in a demonstration", true, false, 0},
    };
    platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        demoMode = c.demo;
        ASSERT_TRUE(startMatch());
        if (c.over) {
            game->period = 2;
            game->end = 5;
        }
        center.postNotification("UIApplicationWillResignActiveNotification");
        frame();
        center.postNotification("UIApplicationDidBecomeActiveNotification");
        frame(10);
        EXPECT_EQ(game->pause, c.pause);
        EXPECT_EQ(hud->pauseFrame()->visible(), c.pause == 1);
        if (c.pause) {
            EXPECT_TRUE(hud->item(3)->visible());
            ASSERT_NE(ButtonNavigation::Instance()->active(), nullptr);
            EXPECT_EQ(ButtonNavigation::Instance()->active()->item(), hud->item(3));
        }
        director->end();
        director->release();
        director = nullptr;
    }
}

// "LEAVE MATCH?" shows how to answer, drawn in the panel under the question: the key that leaves
// and the one that plays on, a keyboard's or a controller's by what the player pressed; they go
// with the question.
TEST_F(MatchSceneTest, TheLeaveQuestionShowsItsAnswers) {
    struct Case {
        const char* what;
        bool controllerKeys;
        const char* leave;
        const char* stay;
    } cases[] = {
        {"keyboard", false, "keyReturn.png", "keyEscape.png"},
        {"controller", true, "buttonA_iOS.png", "buttonB_iOS.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectScreen("SeasonLayer2");
        ASSERT_TRUE(startMatch());
        if (c.controllerKeys) controller->gameControllerDidConnect();
        platform::TouchInjector input(platform::InputQueue::shared(), platform::currentDeviceProfile(), driver);
        auto type = [&](SDL_Keycode keyboardKey, int button) {
            if (c.controllerKeys) {
                input.controllerButton(button, true);
                input.controllerButton(button, false);
            } else {
                input.keyDown(keyboardKey);
                input.keyUp(keyboardKey);
            }
            platform::InputQueue::shared().dispatchPending();
        };
        QNTextureCache* textures = QNTextureCache::sharedTextureCache();
        // The pictures of the two answers that show in the panel.
        auto answers = [&] {
            int found = 0;
            std::function<void(QNNode*)> walk = [&](QNNode* n) {
                if (!n->visible()) return;
                if (auto* s = dynamic_cast<QNSprite*>(n)) {
                    if (s->texture() == textures->addImage(c.leave)) found |= 1;
                    if (s->texture() == textures->addImage(c.stay)) found |= 2;
                }
                if (QNArray* children = n->children())
                    for (uint32_t i = 0; i < children->count(); ++i) walk(static_cast<QNNode*>(children->objectAtIndex(i)));
            };
            walk(hud->pauseFrame());
            return found;
        };
        type(SDLK_ESCAPE, SDL_CONTROLLER_BUTTON_START);
        ASSERT_EQ(game->pause, 1);
        EXPECT_EQ(answers(), 0);
        type(SDLK_UP, SDL_CONTROLLER_BUTTON_DPAD_UP);
        ASSERT_EQ(ButtonNavigation::Instance()->active()->item(), hud->item(2));
        type(SDLK_RETURN, SDL_CONTROLLER_BUTTON_A);
        ASSERT_EQ(hud->pauseTitle()->string(), "LEAVE MATCH?");
        EXPECT_EQ(answers(), 3);
        type(SDLK_DOWN, SDL_CONTROLLER_BUTTON_DPAD_DOWN);  // withdrawn
        EXPECT_EQ(hud->pauseTitle()->string(), "PAUSE");
        EXPECT_EQ(answers(), 0);
        EXPECT_EQ(screensMade, 0);
        director->end();
        director->release();
        director = nullptr;
    }
}
