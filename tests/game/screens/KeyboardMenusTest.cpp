// The game's screens with the keyboard alone (no controller): the focused button is marked from the
// first key press, Return presses it and Escape goes back. Keys go through the platform's SDL
// translation and the controller service, as a player's do.
#include <algorithm>
#include <functional>
#include <set>
#include <string>

#include "engine/menus/QNMenuItem.h"
#include "engine/sprites/QNSprite.h"
#include "framework/input/GameEngineGameController.h"
#include "framework/online/GameEngineAffiliate.h"
#include "framework/online/GameEngineMoreGamesManager.h"
#include "framework/online/GameEngineMoreGamesNode.h"
#include "game/screens/FastLayer1.h"
#include "game/screens/HelpLayer.h"
#include "game/screens/MenuLayer.h"
#include "game/screens/OptionsLayer.h"
#include "game/screens/OtherLayer.h"
#include "game/screens/ScreenTestSupport.h"
#include "game/screens/SeasonLayer1.h"
#include "game/screens/SeasonLayer2.h"
#include "game/screens/ShirtLayer.h"
#include "platform/net/IOPump.h"
#include "support/HttpTestServer.h"
#include "support/OpenedURLs.h"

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
    int firstTag, secondTag;  // focused after one Down, then after two (0: a flag strip)
    const char* returnLeadsTo;  // Return on the first focused button (nullptr: a strip, left for the next)
};

const ScreenCase kScreens[] = {
    {"main menu", [] { return MenuLayer::scene(); }, 5, 3, "HelpLayer"},
    {"season team", [] { return SeasonLayer1::scene(); }, 0, 4, nullptr},
    {"quick teams", [] { quickMode = 1; return FastLayer1::scene(); }, 0, 0, nullptr},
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
        if (c.returnLeadsTo) {
            EXPECT_EQ(standIns.requested(c.returnLeadsTo), 1);
        } else {
            EXPECT_NE(ButtonNavigation::Instance()->focused(), nullptr);
        }
        EXPECT_EQ(screensAskedFor(), c.returnLeadsTo ? 1 : 0);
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
    // On the other titles Return and Space press the focused button (BACK alone on an empty list,
    // marked by the first key).
    {"other titles", [] { return OtherLayer::scene(); }, SDLK_ESCAPE, "MenuLayer"},
    {"other titles, return", [] { return OtherLayer::scene(); }, SDLK_RETURN, nullptr},
    {"other titles, space", [] { return OtherLayer::scene(); }, SDLK_SPACE, nullptr},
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

// A season over (42 rounds played): NEXT is hidden, so the first key marks BACK and no key reaches
// NEXT or opens a 43rd round.
TEST_F(KeyboardMenusTest, ASeasonOverOffersNoNextRound) {
    MenuLayer::save(1, 5);
    MenuLayer::save(2, 43);
    open([] { return SeasonLayer2::scene(); });
    type(SDLK_RETURN);
    EXPECT_EQ(focusedTag(), 1);
    expectMarkOnFocus();
    for (SDL_Keycode k : {SDLK_DOWN, SDLK_DOWN, SDLK_DOWN, SDLK_UP, SDLK_UP}) {
        type(k);
        EXPECT_NE(focusedTag(), 3);
        expectMarkOnFocus();
    }
    EXPECT_EQ(standIns.requested("ShirtLayer"), 0);
    type(SDLK_RETURN);
    EXPECT_EQ(standIns.requested("ShirtLayer"), 0);
    EXPECT_EQ(screensAskedFor(), 1);  // BACK or OPTIONS, as focused
}

// The season table by keys, the d-pad or the stick: Down scrolls it as far as a drag does (its last
// row in view), then goes on to the buttons; Up brings its first row back. Running and finished.
TEST_F(KeyboardMenusTest, KeysScrollTheSeasonTableAsFarAsADrag) {
    enum Way { kKeyboard, kPad, kStick };
    struct Case {
        const char* what;
        Way way;
        int round;
    } cases[] = {{"keyboard", kKeyboard, 3}, {"pad", kPad, 3}, {"stick", kStick, 3}, {"season over", kKeyboard, 43}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        freshStart();
        if (c.way != kKeyboard) controller->gameControllerDidConnect();
        MenuLayer::save(1, 0);  // Argentina, the first row: the table opens at its top
        MenuLayer::save(2, c.round);
        open([] { return SeasonLayer2::scene(); });
        SeasonLayer2* table = screen<SeasonLayer2>();
        ASSERT_NE(table, nullptr);
        auto move = [&](bool down) {
            if (c.way == kKeyboard) return type(down ? SDLK_DOWN : SDLK_UP);
            if (c.way == kPad) {
                const int b = down ? SDL_CONTROLLER_BUTTON_DPAD_DOWN : SDL_CONTROLLER_BUTTON_DPAD_UP;
                injector.controllerButton(b, true);
                injector.controllerButton(b, false);
            } else {
                injector.controllerAxis(SDL_CONTROLLER_AXIS_LEFTY, down ? 30000 : -30000);
                injector.controllerAxis(SDL_CONTROLLER_AXIS_LEFTY, 0);
            }
            platform::InputQueue::shared().dispatchPending();
        };
        // A drag on the table as far as it goes; answers whether anything moved.
        auto dragMoves = [&](float by) {
            const float before = table->rowLabel(0)->position().y;
            press({100, 160});
            drag({100, 160 + by});
            release({100, 160 + by});
            return table->rowLabel(0)->position().y != before;
        };
        const float top = table->rowLabel(0)->position().y;
        std::set<int> tags;
        for (int i = 0; i < 14; ++i) {
            move(true);
            tags.insert(focusedTag());
            expectMarkOnFocus();
        }
        EXPECT_GT(table->rowLabel(0)->position().y, top) << "the keys never scrolled the table";
        EXPECT_FALSE(dragMoves(300)) << "a drag shows more of the table than the keys did";
        EXPECT_GE(table->rowLabel(21)->opacity(), 200) << "the last row is not in view";
        EXPECT_TRUE(tags.count(1) && tags.count(2)) << "the keys did not go on to the buttons";
        for (int i = 0; i < 14; ++i) move(false);
        EXPECT_EQ(table->rowLabel(0)->position().y, top) << "the first row did not come back";
        EXPECT_EQ(table->rowLabel(0)->opacity(), 255);
        EXPECT_EQ(screensAskedFor(), 0);
    }
}

// A controller: the d-pad moves the focus, A presses the focused button, and B goes back where
// Escape does, never pressing the focused button; the left stick moves as the d-pad does.
TEST_F(KeyboardMenusTest, AControllerPressesWithAAndGoesBackWithB) {
    auto button = [this](int b) {
        injector.controllerButton(b, true);
        injector.controllerButton(b, false);
        platform::InputQueue::shared().dispatchPending();
    };
    for (const BackCase& c : kBacks) {
        if (c.key != SDLK_ESCAPE) continue;
        SCOPED_TRACE(c.name);
        freshStart();
        controller->gameControllerDidConnect();
        open(c.open);
        button(SDL_CONTROLLER_BUTTON_B);
        if (c.leadsTo) {
            EXPECT_EQ(standIns.requested(c.leadsTo), 1);
        }
        EXPECT_EQ(screensAskedFor(), c.leadsTo ? 1 : 0);
    }
    for (const ScreenCase& c : kScreens) {
        SCOPED_TRACE(c.name);
        freshStart();
        controller->gameControllerDidConnect();
        open(c.open);
        EXPECT_EQ(focusedTag(), c.firstTag);
        expectMarkOnFocus();
        button(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
        EXPECT_EQ(focusedTag(), c.secondTag);
        injector.controllerAxis(SDL_CONTROLLER_AXIS_LEFTY, -30000);  // the stick pushed up
        injector.controllerAxis(SDL_CONTROLLER_AXIS_LEFTY, 0);
        platform::InputQueue::shared().dispatchPending();
        EXPECT_EQ(focusedTag(), c.firstTag);
        EXPECT_EQ(screensAskedFor(), 0);
        button(SDL_CONTROLLER_BUTTON_A);
        if (c.returnLeadsTo) {
            EXPECT_EQ(standIns.requested(c.returnLeadsTo), 1);
        }
        EXPECT_EQ(screensAskedFor(), c.returnLeadsTo ? 1 : 0);
    }
}

// A screen reached through its fade opens marked on its first button, by keyboard and by controller,
// also when the navigation is refreshed while the screen is still hidden in the fade (the main
// menu's wins line does so every second).
TEST_F(KeyboardMenusTest, AScreenReachedThroughItsFadeOpensMarked) {
    screentest::OtherTitlesScope titles({screentest::otherTitle()});
    for (bool pad : {false, true}) {
        SCOPED_TRACE(pad ? "controller" : "keyboard");
        freshStart();
        registerScreenScene("MenuLayer", nullptr);
        registerGameScreens();
        if (pad) controller->gameControllerDidConnect();
        open([] { return MenuLayer::scene(); });
        auto press = [&](SDL_Keycode key, int button) {
            if (pad) {
                injector.controllerButton(button, true);
                injector.controllerButton(button, false);
            } else {
                injector.keyDown(key);
                injector.keyUp(key);
            }
            platform::InputQueue::shared().dispatchPending();
        };
        press(SDLK_UP, SDL_CONTROLLER_BUTTON_DPAD_UP);  // MORE GAMES, the last button
        EXPECT_EQ(focusedTag(), 2);
        press(SDLK_RETURN, SDL_CONTROLLER_BUTTON_A);
        frames(1);
        ASSERT_NE(transition(), nullptr);
        ButtonNavigation::Instance()->update();
        settle();
        frames(10);
        OtherLayer* other = screen<OtherLayer>();
        ASSERT_NE(other, nullptr);
        ASSERT_EQ(other->nodeMoreGames().size(), 1u);
        EXPECT_EQ(ButtonNavigation::Instance()->focused(), other->nodeMoreGames()[0]->spriteGetIt());
        expectMarkOnFocus();
    }
}

// The other titles by keys: each row's GET IT and then BACK take the focus in turn, marked; the
// list scrolls so the focused row shows whole in the list's region (above BACK), down and back up;
// Return on GET IT opens that title's store page, on BACK it goes back.
TEST_F(KeyboardMenusTest, OtherTitlesByKeys) {
    testsupport::HttpTestServer server;
    std::vector<Ref<GameEngineMoreGamesNode>> nodes;
    for (int i = 0; i < 6; ++i) {
        const std::string path = "/title/" + std::to_string(i);
        server.set(path, {200, "store page", {}, false});
        auto node = screentest::otherTitle(server.url(path));
        node->setAppID("title" + std::to_string(i));
        node->setImageSD("MenuStart_Logo.png");
        node->setImageHD("MenuStart_Logo.png");
        node->setTextHeader("Title " + std::to_string(i));
        node->setTextDescription("A game");
        nodes.push_back(node);
    }
    screentest::OtherTitlesScope titles(nodes);
    testsupport::OpenedURLs opened;
    open([] { return OtherLayer::scene(); });
    OtherLayer* other = screen<OtherLayer>();
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(other->nodeMoreGames().size(), 6u);
    ASSERT_NE(other->spriteHeader(), nullptr);
    const CGPoint header = other->spriteHeader()->position();
    // The focused node shows whole in the list's region, and the mark stands on it.
    auto expectFocusShown = [&](QNNode* node, bool inList) {
        ButtonNavigation* navigation = ButtonNavigation::Instance();
        ASSERT_NE(navigation->active(), nullptr);
        ASSERT_EQ(navigation->active()->item(), node);
        expectMarkOnFocus();
        if (!inList) return;
        const CGRect r = other->listRegion();
        const CGSize size = node->contentSize();
        const CGPoint a = other->convertToNodeSpace(node->convertToWorldSpace(CGPointZero));
        const CGPoint b = other->convertToNodeSpace(node->convertToWorldSpace(CGPointMake(size.width, size.height)));
        EXPECT_GE(std::min(a.y, b.y), r.origin.y) << "below the list's region";
        EXPECT_LE(std::max(a.y, b.y), CGRectGetMaxY(r)) << "above the list's region";
    };
    type(SDLK_DOWN);
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        frames(2);
        expectFocusShown(other->nodeMoreGames()[i]->spriteGetIt(), true);
        type(SDLK_DOWN);
    }
    frames(2);
    expectFocusShown(other->backCorner(), false);
    for (int i = 5; i >= 2; --i) {
        SCOPED_TRACE(i);
        type(SDLK_UP);
        frames(2);
        expectFocusShown(other->nodeMoreGames()[size_t(i)]->spriteGetIt(), true);
    }
    // Scrolled away as the mouse does: Return first brings the focused row back, pressing nothing.
    other->setScrollOffset(100000);
    frames(2);
    type(SDLK_RETURN);
    frames(2);
    EXPECT_TRUE(opened.urls.empty());
    expectFocusShown(other->nodeMoreGames()[2]->spriteGetIt(), true);
    type(SDLK_RETURN);
    // The store link's request is the test's own: it has ended, and opened the page, before anything is counted.
    ASSERT_TRUE(GameEngineAffiliate::Instance()->redirectInProgress());
    ASSERT_TRUE(platform::IOPump::shared().pumpUntil([] { return !GameEngineAffiliate::Instance()->redirectInProgress(); },
                                                     20));
    EXPECT_EQ(opened.urls, std::vector<std::string>{server.url("/title/2")});
    EXPECT_EQ(screensAskedFor(), 0);
    // The first row, reached by Up or round from BACK at the list's end, brings the list's head
    // back whole: the header stands where it stood at the opening.
    type(SDLK_UP);
    type(SDLK_UP);
    frames(2);
    expectFocusShown(other->nodeMoreGames()[0]->spriteGetIt(), true);
    EXPECT_EQ(other->spriteHeader()->position(), header) << "the header is cut";
    type(SDLK_UP);  // from the first row back round to BACK
    frames(2);
    expectFocusShown(other->backCorner(), false);
    other->setScrollOffset(100000);
    frames(2);
    type(SDLK_DOWN);
    frames(2);
    expectFocusShown(other->nodeMoreGames()[0]->spriteGetIt(), true);
    EXPECT_EQ(other->spriteHeader()->position(), header) << "the header is cut after the wrap";
    type(SDLK_UP);
    frames(2);
    expectFocusShown(other->backCorner(), false);
    type(SDLK_RETURN);
    EXPECT_EQ(standIns.requested("MenuLayer"), 1);
}

}  // namespace
