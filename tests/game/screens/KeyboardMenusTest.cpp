// The game's screens with the keyboard alone (no controller): the focused button is marked from the
// first key press, Return presses it and Escape goes back. Keys go through the platform's SDL
// translation and the controller service, as a player's do.
#include <algorithm>
#include <functional>
#include <string>

#include "engine/menus/QNMenuItem.h"
#include "engine/sprites/QNSprite.h"
#include "framework/input/GameEngineGameController.h"
#include "game/screens/FastLayer1.h"
#include "game/screens/HelpLayer.h"
#include "game/screens/MenuLayer.h"
#include "game/screens/OptionsLayer.h"
#include "game/screens/OtherLayer.h"
#include "game/screens/ScreenTestSupport.h"
#include "game/screens/SeasonLayer1.h"
#include "game/screens/SeasonLayer2.h"
#include "game/screens/ShirtLayer.h"

namespace {

using screentest::ScreenTest;

const char* const kScreenNames[] = {"MenuLayer",    "HelpLayer",  "OptionsLayer", "ShirtLayer",
                                    "SeasonLayer1", "SeasonLayer2", "FastLayer1", "LoadingLayer"};

class KeyboardMenusTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        savedController = gameEngineGameController;
        savedHandler = platform::InputQueue::shared().controllerHandler();
        freshStart();
    }
    void TearDown() override {
        ScreenTest::TearDown();
        controller->release();
        gameEngineGameController = savedController;
        platform::InputQueue::shared().setControllerHandler(savedHandler);
    }
    // A run where no key has been pressed yet, no screen asked for, and no kind of match chosen.
    void freshStart() {
        quickMode = streetMode = trainingMode = 0;
        if (controller) controller->release();
        controller = new GameEngineGameController();
        controller->init();
        gameEngineGameController = controller;
        for (const char* name : kScreenNames) standIns.standIn(name);
    }
    int screensAskedFor() const {
        int n = 0;
        for (const char* name : kScreenNames) n += standIns.requested(name);
        return n;
    }
    void open(const std::function<QNScene*()>& make) {
        settle();
        show(make());
        frames(90);  // the buttons have slid in
    }
    void type(SDL_Keycode key) {
        injector.keyDown(key);
        injector.keyUp(key);
        platform::InputQueue::shared().dispatchPending();
    }
    // The focused button's tag (0 for none).
    static int focusedTag() {
        ButtonItem* active = ButtonNavigation::Instance()->active();
        return active ? ScreenLayer::buttonTag(active->item()) : 0;
    }
    // The mark stands on the focused button, drawn and inside the window.
    static void expectMarkOnFocus() {
        ButtonNavigation* navigation = ButtonNavigation::Instance();
        QNSprite* mark = navigation->activeItemSprite();
        ASSERT_NE(mark, nullptr) << "no mark";
        ASSERT_NE(navigation->active(), nullptr);
        EXPECT_EQ(mark->parent(), navigation->active()->item());
        for (QNNode* n = mark; n; n = n->parent()) EXPECT_TRUE(n->visible());
        EXPECT_GT(mark->opacity(), 0);
        const CGSize size = mark->contentSize();
        const CGPoint a = mark->convertToWorldSpace(CGPointZero);
        const CGPoint b = mark->convertToWorldSpace(CGPointMake(size.width, size.height));
        EXPECT_GE(std::min(a.x, b.x), 0);
        EXPECT_GE(std::min(a.y, b.y), 0);
        EXPECT_LE(std::max(a.x, b.x), 480);
        EXPECT_LE(std::max(a.y, b.y), 320);
    }

    GameEngineGameController* controller = nullptr;
    GameEngineGameController* savedController = nullptr;
    platform::ControllerHandler* savedHandler = nullptr;
};

struct ScreenCase {
    const char* name;
    std::function<QNScene*()> open;
    int firstTag, secondTag;  // focused after one Down, then after two
    const char* returnLeadsTo;  // Return on the first focused button
};

const ScreenCase kScreens[] = {
    {"main menu", [] { return MenuLayer::scene(); }, 5, 3, "HelpLayer"},
    {"season team", [] { return SeasonLayer1::scene(); }, 4, 1, "OptionsLayer"},
    {"quick teams", [] { quickMode = 1; return FastLayer1::scene(); }, 5, 1, "OptionsLayer"},
    {"quick options", [] { quickMode = 1; optionsOrigin = 3; return OptionsLayer::scene(); }, 10, 13, "ShirtLayer"},
    {"season options", [] { optionsOrigin = 2; return OptionsLayer::scene(); }, 10, 11, "SeasonLayer2"},
    {"season table", [] { MenuLayer::save(2, 3); return SeasonLayer2::scene(); }, 3, 1, "ShirtLayer"},
    {"shirts", [] { quickMode = 1; return ShirtLayer::scene(); }, 6, 5, "LoadingLayer"},
    {"help", [] { trainingMode = 1; return HelpLayer::scene(); }, 4, 3, "LoadingLayer"},
};

TEST_F(KeyboardMenusTest, DownMarksTheFocusedButtonAndReturnPressesIt) {
    for (const ScreenCase& c : kScreens) {
        SCOPED_TRACE(c.name);
        freshStart();
        open(c.open);
        EXPECT_EQ(ButtonNavigation::Instance()->activeItemSprite(), nullptr) << "a mark before any key";
        type(SDLK_DOWN);
        EXPECT_EQ(focusedTag(), c.firstTag);
        expectMarkOnFocus();
        type(SDLK_DOWN);
        EXPECT_EQ(focusedTag(), c.secondTag);
        expectMarkOnFocus();
        type(SDLK_UP);
        EXPECT_EQ(focusedTag(), c.firstTag);
        expectMarkOnFocus();
        EXPECT_EQ(screensAskedFor(), 0);
        type(SDLK_RETURN);
        EXPECT_EQ(standIns.requested(c.returnLeadsTo), 1);
        EXPECT_EQ(screensAskedFor(), 1);
    }
}

// Once a key has been pressed, the next screen shows its mark as it opens.
TEST_F(KeyboardMenusTest, AfterAKeyPressEveryScreenOpensMarked) {
    open(kScreens[0].open);
    type(SDLK_RIGHT);
    for (const ScreenCase& c : kScreens) {
        SCOPED_TRACE(c.name);
        open(c.open);
        EXPECT_EQ(focusedTag(), c.firstTag);
        expectMarkOnFocus();
    }
}

struct BackCase {
    const char* name;
    std::function<QNScene*()> open;
    SDL_Keycode key;
    const char* leadsTo;  // nullptr: the screen stays
};

const BackCase kBacks[] = {
    {"main menu", [] { return MenuLayer::scene(); }, SDLK_ESCAPE, nullptr},
    {"season team", [] { return SeasonLayer1::scene(); }, SDLK_ESCAPE, "MenuLayer"},
    {"quick teams", [] { quickMode = 1; return FastLayer1::scene(); }, SDLK_ESCAPE, "MenuLayer"},
    {"quick options", [] { quickMode = 1; optionsOrigin = 3; return OptionsLayer::scene(); }, SDLK_ESCAPE, "FastLayer1"},
    // From the season table there is no Back button: Escape returns there as Next does.
    {"season options", [] { optionsOrigin = 2; return OptionsLayer::scene(); }, SDLK_ESCAPE, "SeasonLayer2"},
    {"season table", [] { MenuLayer::save(2, 3); return SeasonLayer2::scene(); }, SDLK_ESCAPE, "MenuLayer"},
    {"shirts", [] { quickMode = 1; return ShirtLayer::scene(); }, SDLK_ESCAPE, "OptionsLayer"},
    {"season shirts", [] { return ShirtLayer::scene(); }, SDLK_ESCAPE, "SeasonLayer2"},
    {"help", [] { trainingMode = 1; return HelpLayer::scene(); }, SDLK_ESCAPE, "MenuLayer"},
    // The other titles have back alone: every key that presses or goes back leaves.
    {"other titles", [] { return OtherLayer::scene(); }, SDLK_ESCAPE, "MenuLayer"},
    {"other titles, return", [] { return OtherLayer::scene(); }, SDLK_RETURN, "MenuLayer"},
    {"other titles, space", [] { return OtherLayer::scene(); }, SDLK_SPACE, "MenuLayer"},
    {"other titles, down", [] { return OtherLayer::scene(); }, SDLK_DOWN, nullptr},
};

TEST_F(KeyboardMenusTest, EscapeGoesBack) {
    for (const BackCase& c : kBacks) {
        SCOPED_TRACE(c.name);
        freshStart();
        open(c.open);
        type(c.key);
        if (c.leadsTo) {
            EXPECT_EQ(standIns.requested(c.leadsTo), 1);
        }
        EXPECT_EQ(screensAskedFor(), c.leadsTo ? 1 : 0);
    }
}

}  // namespace
