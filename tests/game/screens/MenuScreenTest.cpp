// The intro, the main menu and its demonstration match, the loading screen and the shared rules of
// moving between screens.
#include <set>
#include <string>
#include <vector>

#include "engine/labels/QNLabelBMFont.h"
#include "engine/menus/QNMenu.h"
#include "engine/menus/QNMenuItem.h"
#include "engine/sprites/QNSprite.h"
#include "framework/online/GameEngineGameCenter.h"
#include "game/match/CGTeam.h"
#include "game/screens/IntroLayer.h"
#include "game/screens/LoadingLayer.h"
#include "game/screens/MenuLayer.h"
#include "platform/app/UIAlertView.h"
#include "platform/app/UIViewController.h"
#include "platform/app/URLOpener.h"
#include "platform/foundation/TaskQueue.h"
#include "platform/input/ControllerKeys.h"
#include "game/screens/ScreenTestSupport.h"
#include "support/TestSupport.h"

namespace {

using screentest::ScreenTest;

class MenuTest : public ScreenTest {
protected:
    // Shown alerts are cleared before the base teardown runs, so a box raised in one test does not
    // add to the count of shown alerts in the next.
    void TearDown() override {
        UIAlertView::clearShown();  // RANKING shows a box while nobody is signed in
        ScreenTest::TearDown();
    }
    // Runs the menu scene and returns the MenuLayer found on screen, or null; every caller asserts
    // on the result before using it.
    MenuLayer* openMenu() {
        run(MenuLayer::scene());
        return screen<MenuLayer>();
    }
    // The menu button carrying the tag.
    QNMenuItem* buttonWithTag(MenuLayer* menu, int tag) {
        // The focusable items are searched first, in focus order, so when a tag appears there the
        // focusable button is the one returned.
        for (const Ref<ButtonItem>& entry : ButtonNavigation::Instance()->items())
            if (ScreenLayer::buttonTag(entry->item()) == tag) return static_cast<QNMenuItem*>(entry->item());
        // Buttons without controller focus: search the menu.
        QNArray* children = menu->children();
        // The fallback looks only one level down: QNMenu children of the layer, then their items.
        // Icons left out of the focus order, as in the maker-icon test, are still found here so
        // their visibility can be checked.
        for (uint32_t i = 0; i < children->count(); ++i)
            if (auto* m = dynamic_cast<QNMenu*>(children->objectAtIndex(i))) {
                for (uint32_t j = 0; j < m->children()->count(); ++j)
                    if (ScreenLayer::buttonTag(m->children()->objectAtIndex(j)) == tag)
                        return static_cast<QNMenuItem*>(m->children()->objectAtIndex(j));
            }
        // Null when no button carries the tag; tests that call activate() on the result directly
        // depend on the tag existing.
        return nullptr;
    }
};

TEST_F(MenuTest, TheIntroShowsThePhoneImageAndDissolvesIntoTheMenuIn50Milliseconds) {
    run(IntroLayer::scene());
    IntroLayer* intro = nullptr;
    // Depending on when the intro hands over, the run may already be inside its fade; the intro is
    // then the first child of the fade's outgoing scene.
    if (QNTransitionScene* fade = transition()) {
        EXPECT_FLOAT_EQ(fade->duration(), 0.05f);
        EXPECT_NE(dynamic_cast<QNTransitionFade*>(fade), nullptr);
        intro = dynamic_cast<IntroLayer*>(fade->outScene()->children()->objectAtIndex(0));
    } else {
        intro = screen<IntroLayer>();
    }
    ASSERT_NE(intro, nullptr);
    // Exactly one child is required, which is what makes the unchecked cast of child 0 to a sprite
    // below acceptable.
    ASSERT_EQ(intro->children()->count(), 1u);
    auto* picture = static_cast<QNSprite*>(intro->children()->objectAtIndex(0));
    EXPECT_EQ(picture->rotation(), -90);
    EXPECT_EQ(picture->position(), (CGPoint{240, 160}));
    // After settling, the menu must have replaced the intro.
    settle();
    EXPECT_NE(screen<MenuLayer>(), nullptr);
}

TEST_F(MenuTest, AFreshInstallationShowsNoWinsAndSoundOn) {
    MenuLayer* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(soundOn, 1);
    ASSERT_NE(menu->soundLabel(), nullptr);
    EXPECT_FALSE(menu->soundLabel()->visible());
    EXPECT_EQ(menu->rowLabel(1, 0)->string(), "Wins: 0");
    // Key 50 now holds 7. The label keeps showing 0 until its timed refresh, so 70 frames (more
    // than a second at 60 per second) pass before it is read again.
    MenuLayer::save(50, 7);
    frames(70);  // the wins line refreshes every second
    EXPECT_EQ(menu->rowLabel(1, 0)->string(), "Wins: 7");
    // Focus order: help, quick, season, street, the three icons, ranking, sound, more games.
    std::vector<int> order;
    for (const Ref<ButtonItem>& entry : ButtonNavigation::Instance()->items())
        order.push_back(ScreenLayer::buttonTag(entry->item()));
    EXPECT_EQ(order, (std::vector<int>{5, 3, 4, 6, 8, 9, 10, 7, 1, 2}));
}

TEST_F(MenuTest, TheDemonstrationNeverPairsATeamWithItselfAndResolvesShirtClashes) {
    // The loading screen is only recorded, not built, so startDemo can run 400 times while the
    // menu stays up, and each call adds one to the request count.
    standIns.standIn("LoadingLayer");
    MenuLayer* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    // quickMode is set first so that the check below shows startDemo leaves it as it found it.
    quickMode = 1;
    std::set<int> seen;
    int clashes = 0;
    // Each seed starts the random source afresh; over 400 draws every team must appear at least
    // once and at least one shirt clash must come up.
    for (unsigned seed = 1; seed <= 400; ++seed) {
        platform::qnSrandom(seed);
        menu->startDemo();
        ASSERT_NE(team1, team2) << seed;
        ASSERT_GE(team1, 0);
        ASSERT_LT(team1, kTeamCount);
        ASSERT_GE(team2, 0);
        ASSERT_LT(team2, kTeamCount);
        seen.insert(team1);
        seen.insert(team2);
        // On a clash only team2 switches to its away shirt; team1 stays at home in every case.
        const bool clash = homeShirtCode(team1) == homeShirtCode(team2);
        clashes += clash;
        EXPECT_EQ(team2Away, clash ? 1 : 0) << teams[team1].name << " v " << teams[team2].name;
        EXPECT_EQ(team1Away, 0);
        EXPECT_EQ(demoMode, 1);
        EXPECT_EQ(matchDifficulty, 2);
        EXPECT_EQ(gameLength, 1);
        EXPECT_EQ(autoRun, 0);
        EXPECT_EQ(trainingMode + streetMode, 0);
        EXPECT_EQ(quickMode, 1);  // kept as it was
        EXPECT_EQ(menu->idleFrames(), 0);
    }
    EXPECT_EQ(seen.size(), size_t(kTeamCount));
    EXPECT_GT(clashes, 0);  // two red home shirts, for example
    EXPECT_EQ(standIns.requested("LoadingLayer"), 400);
    // A fixed seed gives the same teams.
    platform::qnSrandom(99);
    menu->startDemo();
    const int a = team1, b = team2;
    platform::qnSrandom(99);
    menu->startDemo();
    EXPECT_EQ(team1, a);
    EXPECT_EQ(team2, b);
}

TEST_F(MenuTest, TheDemonstrationStartsOnFrame1801OfIdlenessAndAnyKeyButtonOrBoxRestartsTheCount) {
    standIns.standIn("LoadingLayer");
    MenuLayer* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    // The counting is the per-frame update; it is called directly to keep the test quick.
    menu->unscheduleUpdate();
    const int before = menu->idleFrames();
    // Counting up to 1000 frames stays well short of the demonstration's start, so the key press
    // below meets a large non-zero count.
    for (int i = before; i < 1000; ++i) menu->update(1.0f / 60);
    // A key moving the mark is the player too.
    EXPECT_TRUE(menu->onControllerKeyDown(platform::kControllerKeyDown));
    EXPECT_EQ(menu->idleFrames(), 0);
    for (int i = 0; i < 1000; ++i) menu->update(1.0f / 60);
    // A button that keeps the menu (the ranking) restarts the count.
    QNMenuItem* ranking = buttonWithTag(menu, 7);
    ASSERT_NE(ranking, nullptr);
    ranking->activate();
    EXPECT_EQ(menu->idleFrames(), 0);
    // Its box waits for the player: no demonstration starts under it, however long it stays.
    UIAlertView* box = UIAlertView::presentedAlert();
    ASSERT_NE(box, nullptr);
    // 2000 frames is longer than the idle limit, yet no demonstration may be requested while the
    // box waits.
    for (int i = 0; i < 2000; ++i) menu->update(1.0f / 60);
    EXPECT_EQ(standIns.requested("LoadingLayer"), 0);
    // The answer reaches the menu through the main-thread queue, so the pending tasks run before
    // counting resumes.
    box->answer(box->cancelButtonIndex());
    platform::MainThreadQueue::shared().runPending();
    // These 1799 frames stop one short of the limit; the next single update is the one that
    // requests the demonstration and resets the count.
    for (int i = 0; i < 1799; ++i) menu->update(1.0f / 60);
    EXPECT_EQ(standIns.requested("LoadingLayer"), 0);
    menu->update(1.0f / 60);  // frame 1801
    EXPECT_EQ(standIns.requested("LoadingLayer"), 1);
    EXPECT_EQ(demoMode, 1);
    EXPECT_EQ(menu->idleFrames(), 0);
}

TEST_F(MenuTest, TheLogoTapAreaIsStrict) {
    standIns.standIn("LoadingLayer");
    MenuLayer* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    // Each edge case sits exactly on a bound and must not start the match, while the point one
    // unit inside must, showing the comparisons are strict.
    struct Case {
        CGPoint p;
        bool starts;
    } cases[] = {
        {{0, 260}, false},    // x = 0
        {{1, 260}, true},     //
        {{239, 221}, true},   // just inside both bounds
        {{241, 260}, false},  // right of W/2
        {{100, 220}, false},  // y = H - 100
        {{100, 200}, false},  // below the area
        {{300, 300}, false},  // right half
    };
    for (const Case& c : cases) {
        // The difference in request count isolates each tap from those before it.
        const int before = standIns.requested("LoadingLayer");
        tap(c.p);
        EXPECT_EQ(standIns.requested("LoadingLayer") - before, c.starts ? 1 : 0) << c.p.x << ", " << c.p.y;
    }
}

TEST_F(MenuTest, RankingNamesOfElevenCharactersShowWholeLongerOnesAreCut) {
    MenuLayer* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    auto entry = [](int rank, const std::string& name, const std::string& value) {
        auto e = Ref<GameEngineGameCenterLeaderboardTableEntry>::adopt(new GameEngineGameCenterLeaderboardTableEntry());
        e->rank = rank;
        e->name = name;
        e->formattedValue = value;
        return e;
    };
    // The four entries fill rows 1 to 4 while row 0 keeps the wins line; column 0 is the rank,
    // column 1 the name, column 2 the value.
    menu->showRanking({entry(3, "Elevenchars", "12"), entry(4, "Twelve chars", "11"), entry(5, "Me", "9"),
                       entry(6, "Zoë Ångström-Ø", "2")});
    EXPECT_EQ(menu->rowLabel(1, 1)->string(), "Elevenchars");
    EXPECT_EQ(menu->rowLabel(1, 2)->string(), "Twelve char...");
    // Cutting counts characters, not bytes: "Zoë Ångströ" is eleven characters (Z, o, ë, space, Å,
    // n, g, s, t, r, ö), so the accented letters stay whole before the dots.
    EXPECT_EQ(menu->rowLabel(1, 4)->string(), "Zoë Ångströ...");
    EXPECT_EQ(menu->rowLabel(0, 1)->string(), "3.");
    EXPECT_EQ(menu->rowLabel(2, 2)->string(), "11");
    // Row 5 has no entry and gets a single space in both text columns.
    EXPECT_EQ(menu->rowLabel(1, 5)->string(), " ");
    EXPECT_EQ(menu->rowLabel(2, 5)->string(), " ");
    const _qnColor3B grey{200, 200, 200}, white{255, 255, 255};
    EXPECT_EQ(menu->rowLabel(1, 1)->color(), grey);
    EXPECT_EQ(menu->rowLabel(0, 3)->color(), white);
    EXPECT_EQ(menu->rowLabel(2, 3)->color(), white);
    // Without a game network the rows stay empty; the wins line is still kept.
    menu->updateScores(1);
    EXPECT_EQ(menu->rowLabel(1, 0)->string(), "Wins: 0");
}

// With nobody signed in to a game network, RANKING shows the wins kept here in the game's own box
// and offers nothing this platform cannot do; signed in, it opens the network's leaderboard.
TEST_F(MenuTest, RankingShowsTheWinsKeptHereUnlessAPlayerIsSignedIn) {
    // The global center is swapped for a fresh one and restored at the end, so other tests see the
    // original.
    GameEngineGameCenter* savedCenter = gameEngineGameCenter;
    auto center = Ref<GameEngineGameCenter>::adopt(new GameEngineGameCenter());
    center->init();
    gameEngineGameCenter = center.get();
    // Running the queue lets the sign-in attempt started by init finish and leave the center
    // disabled.
    platform::MainThreadQueue::shared().runPending();  // the sign-in attempt finds nobody
    ASSERT_FALSE(center->enabled());
    // A visible window with a root controller gives the leaderboard somewhere to be presented
    // modally.
    auto window = Ref<UIWindow>::adopt(new UIWindow());
    auto root = Ref<UIViewController>::adopt(new UIViewController());
    window->setRootViewController(root.get());
    window->makeKeyAndVisible();
    std::vector<std::string> opened;
    // Addresses are recorded instead of opened; an empty list later shows the box offered no link.
    platform::setURLOpener([&opened](const std::string& url) {
        opened.push_back(url);
        return true;
    });

    MenuLayer::save(50, 7);
    MenuLayer* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    // Clearing here means the single shown alert counted next comes from this press alone.
    UIAlertView::clearShown();
    buttonWithTag(menu, 7)->activate();
    ASSERT_EQ(UIAlertView::shownAlerts().size(), 1u);
    UIAlertView* box = UIAlertView::shownAlerts()[0].get();
    EXPECT_EQ(box->title(), "RANKING");
    // The message carries the 7 wins saved above under key 50.
    EXPECT_EQ(box->message(), "Wins: 7\nNo online ranking is set up.");
    ASSERT_EQ(box->numberOfButtons(), 1);
    EXPECT_EQ(box->buttonTitleAtIndex(0), "OK");
    EXPECT_EQ(root->modalViewController(), nullptr);
    box->answer(0);
    platform::MainThreadQueue::shared().runPending();
    EXPECT_FALSE(box->isVisible());
    EXPECT_TRUE(opened.empty());

    center->setEnabled(true);
    buttonWithTag(menu, 7)->activate();
    // The alert count is still one, so a signed-in press shows no new box and presents the
    // leaderboard instead.
    EXPECT_EQ(UIAlertView::shownAlerts().size(), 1u);
    auto* leaderboard = dynamic_cast<GKLeaderboardViewController*>(root->modalViewController());
    ASSERT_NE(leaderboard, nullptr);
    EXPECT_EQ(leaderboard->category(), "com.wuq.Brondix.LeaderboardWins");
    leaderboard->finish();

    // The opener and the global center are put back before the test ends.
    platform::setURLOpener(nullptr);
    platform::MainThreadQueue::shared().runPending();
    gameEngineGameCenter = savedCenter;
}

TEST_F(MenuTest, ButtonsSetTheModesAndFadeToTheirScreens) {
    standIns.standIn("FastLayer1");
    standIns.standIn("SeasonLayer1");
    standIns.standIn("SeasonLayer2");
    standIns.standIn("HelpLayer");
    MenuLayer* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    buttonWithTag(menu, 6)->activate();
    EXPECT_EQ(streetMode, 1);
    EXPECT_EQ(standIns.requested("FastLayer1"), 1);
    buttonWithTag(menu, 5)->activate();
    EXPECT_EQ(trainingMode, 1);
    EXPECT_EQ(streetMode, 0);
    EXPECT_EQ(standIns.requested("HelpLayer"), 1);
    // Nothing saved yet, so SEASON opens the first season screen; after key 2 holds 5 it opens the
    // second.
    buttonWithTag(menu, 4)->activate();  // no season yet
    EXPECT_EQ(standIns.requested("SeasonLayer1"), 1);
    MenuLayer::save(2, 5);
    buttonWithTag(menu, 4)->activate();
    EXPECT_EQ(standIns.requested("SeasonLayer2"), 1);

    // A screen the program does not have is refused with a log line.
    testsupport::LogCapture log;
    // With nothing registered to build OtherLayer, the press on tag 2 (MORE GAMES) only logs and
    // does not change screen.
    registerScreenScene("OtherLayer", nullptr);
    buttonWithTag(menu, 2)->activate();
    EXPECT_TRUE(log.contains("ScreenFlow: no screen 'OtherLayer'"));

    // Every press first clears the modes; the move is a fade of a quarter second.
    streetMode = demoMode = autoRun = trainingMode = 1;
    buttonWithTag(menu, 3)->activate();
    EXPECT_EQ(quickMode, 1);
    EXPECT_EQ(streetMode + demoMode + autoRun + trainingMode, 0);
    EXPECT_EQ(standIns.requested("FastLayer1"), 2);
    // One frame lets the director start the fade, so its duration can be read.
    frames(1);
    QNTransitionFade* fade = dynamic_cast<QNTransitionFade*>(transition());
    ASSERT_NE(fade, nullptr);
    EXPECT_FLOAT_EQ(fade->duration(), 0.25f);
    settle();
}

TEST_F(MenuTest, TheSoundButtonWritesKeyZeroAtOnceAndShowsTheStrike) {
    MenuLayer* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    buttonWithTag(menu, 1)->activate();
    EXPECT_EQ(soundOn, 0);
    EXPECT_TRUE(menu->soundLabel()->visible());
    // Key 0 is written at the moment of the press: 1 means sound off, 0 means on.
    EXPECT_EQ(store.onDisk(0), 1);
    buttonWithTag(menu, 1)->activate();
    EXPECT_EQ(soundOn, 1);
    EXPECT_FALSE(menu->soundLabel()->visible());
    EXPECT_EQ(store.onDisk(0), 0);
    // A stored 1 opens the menu with sound off.
    MenuLayer::save(0, 1);
    show(MenuLayer::scene());
    ASSERT_NE(screen<MenuLayer>(), nullptr);
    EXPECT_EQ(soundOn, 0);
    EXPECT_TRUE(screen<MenuLayer>()->soundLabel()->visible());
}

TEST_F(MenuTest, LinksOpenTheMakerSettingsAndTheAppLinkFallsBackToTheWeb) {
    MenuLayer* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    std::vector<std::string> opened;
    platform::setURLOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    const std::pair<const char*, const char*> settings[] = {
        {"BRONDIX_MAKER_SOCIAL_APP", "social://page/1"},
        {"BRONDIX_MAKER_SOCIAL_PAGE", "https://social.example/maker"},
        {"BRONDIX_MAKER_MICROBLOG_PAGE", "https://short.example/maker"},
        {"BRONDIX_MAKER_WEBSITE", "https://www.example/maker"},
    };
    // Each icon opens its web address; the app address under SOCIAL_APP is never passed to the
    // opener, so the social icon falls back to the https page.
    for (const auto& [name, value] : settings) setenv(name, value, 1);
    buttonWithTag(menu, 8)->activate();
    buttonWithTag(menu, 9)->activate();
    buttonWithTag(menu, 10)->activate();
    for (const auto& [name, value] : settings) unsetenv(name);
    // Unset, nothing opens.
    buttonWithTag(menu, 10)->activate();
    platform::setURLOpener(nullptr);
    EXPECT_EQ(opened, (std::vector<std::string>{"https://social.example/maker", "https://short.example/maker",
                                                "https://www.example/maker"}));
}

// An icon shows only with the address it opens: without one it could do nothing, so it is not
// there to press or to focus (a fresh installation shows none).
TEST_F(MenuTest, MakerIconsShowOnlyWithTheirAddress) {
    struct Case {
        const char* socialApp;
        const char* socialPage;
        const char* microblog;
        const char* website;
        bool social, microblogShown, websiteShown;
    } cases[] = {
        {nullptr, nullptr, nullptr, nullptr, false, false, false},
        {"social://page/1", nullptr, nullptr, nullptr, false, false, false},  // no address that opens here
        {"https://social.example/app", nullptr, nullptr, nullptr, true, false, false},
        {nullptr, "https://social.example/maker", nullptr, nullptr, true, false, false},
        {nullptr, nullptr, "https://short.example/maker", nullptr, false, true, false},
        {nullptr, nullptr, nullptr, "https://www.example/maker", false, false, true},
        {"", "", "", "ftp://www.example/maker", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.socialApp ? c.socialApp : "-") + " " + (c.socialPage ? c.socialPage : "-") + " " +
                     (c.microblog ? c.microblog : "-") + " " + (c.website ? c.website : "-"));
        testsupport::ScopedEnv app("BRONDIX_MAKER_SOCIAL_APP", c.socialApp);
        testsupport::ScopedEnv page("BRONDIX_MAKER_SOCIAL_PAGE", c.socialPage);
        testsupport::ScopedEnv microblog("BRONDIX_MAKER_MICROBLOG_PAGE", c.microblog);
        testsupport::ScopedEnv website("BRONDIX_MAKER_WEBSITE", c.website);
        // A fresh menu per case, since the icons are shown or hidden from the settings present
        // when it is built.
        show(MenuLayer::scene());
        frames(300);  // the icons have slid in
        MenuLayer* menu = screen<MenuLayer>();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(buttonWithTag(menu, 8)->visible(), c.social);
        EXPECT_EQ(buttonWithTag(menu, 9)->visible(), c.microblogShown);
        EXPECT_EQ(buttonWithTag(menu, 10)->visible(), c.websiteShown);
        // Keys reach only the icons shown.
        ButtonNavigation* navigation = ButtonNavigation::Instance();
        std::set<int> focused;
        // Stepping next() once per item visits every focusable item, so the collected tags are
        // exactly the icons keys can reach.
        for (size_t i = 0; i < navigation->items().size(); ++i) {
            navigation->next();
            if (navigation->focused()) focused.insert(ScreenLayer::buttonTag(navigation->focused()));
        }
        EXPECT_EQ(focused.count(8), size_t(c.social));
        EXPECT_EQ(focused.count(9), size_t(c.microblogShown));
        EXPECT_EQ(focused.count(10), size_t(c.websiteShown));
    }
}

TEST_F(MenuTest, TheControllerMovesTheFocusAndAPressesTheFocusedButton) {
    standIns.standIn("HelpLayer");
    standIns.standIn("FastLayer1");
    MenuLayer* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    ButtonNavigation* navigation = ButtonNavigation::Instance();
    // Focus starts on the first item, HELP & TRAINING (tag 5); Down moves it to QUICK GAME (tag 3)
    // and Left brings it back.
    navigation->focus(navigation->items()[0]->item());
    EXPECT_TRUE(menu->onControllerKeyDown(platform::kControllerKeyDown));
    EXPECT_EQ(ScreenLayer::buttonTag(navigation->active()->item()), 3);
    EXPECT_TRUE(menu->onControllerKeyDown(platform::kControllerKeyLeft));
    EXPECT_EQ(ScreenLayer::buttonTag(navigation->active()->item()), 5);
    // X is not handled and returns false, leaving the focus and modes untouched.
    EXPECT_FALSE(menu->onControllerKeyDown(platform::kControllerKeyX));  // B presses too (a keyboard's Return)
    EXPECT_TRUE(menu->onControllerKeyDown(platform::kControllerKeyA));
    EXPECT_EQ(trainingMode, 1);
    EXPECT_EQ(standIns.requested("HelpLayer"), 1);
}

TEST_F(MenuTest, TheMatchStartsATenthOfASecondAfterTheLoadingScreenHasFadedIn) {
    standIns.standIn("GameLayer");
    streetMode = 1;
    // Starting from an empty scene makes the loading screen arrive through the quarter-second
    // fade.
    run(QNScene::node());
    director->replaceScene(QNTransitionFade::transitionWithDuration(0.25f, LoadingLayer::scene()));
    // Until the fade is over nothing is asked for.
    int frame = 0;
    // The first loop waits up to 60 frames for the fade to begin, the second up to 120 in all for
    // it to end.
    for (; frame < 60 && transition() == nullptr; ++frame) frames(1);
    for (; frame < 120 && transition() != nullptr; ++frame) frames(1);
    LoadingLayer* loading = screen<LoadingLayer>();
    ASSERT_NE(loading, nullptr);
    auto* picture = static_cast<QNSprite*>(loading->getChildByTag(0));
    ASSERT_NE(picture, nullptr);
    EXPECT_NE(picture->texture(), nullptr);
    EXPECT_EQ(standIns.requested("GameLayer"), 0);
    // Five frames at 60 per second are about 0.083 s, under the tenth of a second; eight frames,
    // about 0.133 s, are past it.
    frames(5);  // 0.083 s
    EXPECT_EQ(standIns.requested("GameLayer"), 0);
    frames(3);
    EXPECT_EQ(standIns.requested("GameLayer"), 1);
    // Thirty more frames bring no second request, so the match is asked for only once.
    frames(30);
    EXPECT_EQ(standIns.requested("GameLayer"), 1);
}

}  // namespace
