/*
 * Tests for the game-center service driven by the shared fake game network: achievement unlocks
 * (store write, banner, report), reports held back until a later sign-in, score tables around the
 * local player, world-rank callbacks, modal screens, sign-in alerts and invitations. The fixture
 * installs a test director with a window, clears the notification node and resets the fake
 * network. It also swaps in a fresh notification center whose queue the tests read as the banners
 * shown. TearDown undoes each of these. Network completions run on the main-thread queue, so each
 * test calls drain() after a request before checking what it produced.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/fixtures/NodeFixture.h"
#include "framework/app/RegistryScope.h"
#include "framework/online/GameEngineGameCenter.h"
#include "framework/online/GameEngineNotificationCenter.h"
#include "framework/services/GameEngineStorage.h"
#include "platform/app/UIAlertView.h"
#include "platform/app/UIViewController.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TaskQueue.h"
#include "platform/gamenet/GameNetwork.h"
#include "support/TestSupport.h"

namespace {

using platform::GameNetwork;
using platform::GameNetworkRequest;

const char* const kBoard = "board.wins";

class GameCenterTest : public ::testing::Test {
protected:
    // Resetting the shared network drops players, scores and failure switches a previous test left
    // behind.
    void SetUp() override {
        director.install();
        ASSERT_TRUE(director.useWindow(CGSizeMake(480, 320)));
        savedHost = QNDirector::sharedDirector()->notificationNode();
        QNDirector::sharedDirector()->setNotificationNode(nullptr);
        network().reset();
        banners = Ref<GameEngineNotificationCenter>::adopt(new GameEngineNotificationCenter());
        banners->init();
        // replaceDefaultCenter hands back the previous default, which TearDown puts back before
        // dropping its own reference to the fresh center.
        savedBanners = GameEngineNotificationCenter::replaceDefaultCenter(banners.get());
    }
    void TearDown() override {
        // Draining first lets queued completions run while the fixture's center and director are
        // still installed, not after uninstall.
        drain();
        GameEngineNotificationCenter::replaceDefaultCenter(savedBanners);
        banners = nullptr;
        QNDirector::sharedDirector()->setNotificationNode(savedHost.get());
        network().reset();
        // The shared matchmaker outlives the test, so its invite handler is emptied here.
        GKMatchmaker::sharedMatchmaker().setInviteHandler({});
        director._scheduler->unscheduleAll();
        director._actionManager->removeAllActions();
        director.uninstall();
    }
    static GameNetwork& network() { return GameNetwork::shared(); }
    // Runs the network's completions (and what they start).
    static void drain() {
        // Each pass runs what is queued, and completions may queue more. The loop stops on a pass
        // that ran nothing, or after 20 passes so work that keeps requeueing itself cannot hang a
        // test.
        for (int i = 0; i < 20 && platform::MainThreadQueue::shared().runPending() > 0; ++i) {
        }
    }
    // Only registers the player as local on the network. The service notices at its next
    // authentication attempt (makeCenter or gameCenterAuthenticate).
    static void signInLater(const std::string& id = "me") {
        network().addPlayer(id, "Me");
        network().setLocalPlayer(id);
    }
    // The service after its first sign-in attempt has completed.
    GameEngineGameCenter* makeCenter() {
        GameEngineGameCenter* c = GameEngineGameCenter::Instance();
        drain();
        return c;
    }
    // The achievement store the service writes on an unlock, checked by file existence.
    static std::string storeFile() { return platform::documentPath("GameCenterAchievements.data"); }
    static bool fileExists(const std::string& path) {
        if (FILE* f = std::fopen(path.c_str(), "rb")) {
            std::fclose(f);
            return true;
        }
        return false;
    }

    testsupport::RegistryScope registry;
    TestDirector director;
    NSAutoreleasePool pool;
    Ref<GameEngineNotificationCenter> banners;
    GameEngineNotificationCenter* savedBanners = nullptr;
    Ref<QNNode> savedHost;
};

// The store file is deleted after the first unlock. A second unlock of the same id must not write
// it again, which shows duplicates stop before storage. An empty id reports nothing: the report
// count stays at 1.
TEST_F(GameCenterTest, AnUnlockShowsOneBannerWritesOnceAndReportsOnce) {
    signInLater();
    network().addDescription({"ach.goal", "First goal", "You scored a goal", ""});
    GameEngineGameCenter* center = makeCenter();
    ASSERT_TRUE(center->enabled());
    ASSERT_NE(center->getAchievementDescriptionForIdentifier("ach.goal"), nullptr);

    center->unlockAchievement("ach.goal");
    // Storage writes may be pending; finishWrites completes them so the file check sees the
    // result.
    GameEngineStorage::finishWrites();
    ASSERT_TRUE(fileExists(storeFile()));
    std::remove(storeFile().c_str());
    center->unlockAchievement("ach.goal");
    GameEngineStorage::finishWrites();
    EXPECT_FALSE(fileExists(storeFile())) << "the second unlock wrote the store again";
    EXPECT_TRUE(center->achievementLocallyCompleted("ach.goal"));
    ASSERT_EQ(banners->queue().size(), 1u);
    EXPECT_EQ(banners->queue()[0]->textLabel()->string(), "First goal");
    drain();
    EXPECT_EQ(network().reports(), std::vector<std::string>{"achievement ach.goal 100"});
    center->unlockAchievement("");
    drain();
    EXPECT_EQ(network().reports().size(), 1u);
}

// With descriptions failing at sign-in the unlock is kept locally but no banner appears. Unlocking
// again once the description has loaded still shows none, since the achievement is already
// complete.
TEST_F(GameCenterTest, AnUnlockBeforeTheDescriptionsMarksTheStoreWithoutABanner) {
    signInLater();
    network().addDescription({"ach.goal", "First goal", "You scored a goal", ""});
    network().setFailing(GameNetworkRequest::LoadDescriptions, true);
    GameEngineGameCenter* center = makeCenter();
    ASSERT_TRUE(center->enabled());
    center->unlockAchievement("ach.goal");
    EXPECT_TRUE(center->achievementLocallyCompleted("ach.goal"));
    EXPECT_TRUE(banners->queue().empty());

    // The descriptions arrive later: still no banner for it.
    network().setFailing(GameNetworkRequest::LoadDescriptions, false);
    center->loadAchievements();
    drain();
    ASSERT_NE(center->getAchievementDescriptionForIdentifier("ach.goal"), nullptr);
    center->unlockAchievement("ach.goal");
    EXPECT_TRUE(banners->queue().empty());
}

// An unlock while signed out is stored but not reported until the next sign-in. A report that
// fails while signed in still shows the banner. After signing out and in again, ach.b reaches 100
// percent on the network and no second banner is queued.
TEST_F(GameCenterTest, UnlocksWhileSignedOutOrOfflineReachTheNetworkAtTheNextSignIn) {
    network().addDescription({"ach.a", "A", "a", ""});
    network().addDescription({"ach.b", "B", "b", ""});
    GameEngineGameCenter* center = makeCenter();  // nobody signed in
    ASSERT_FALSE(center->enabled());
    center->unlockAchievement("ach.a");
    drain();
    EXPECT_TRUE(center->achievementLocallyCompleted("ach.a"));
    EXPECT_TRUE(network().reports().empty());
    EXPECT_TRUE(banners->queue().empty());

    signInLater();
    center->gameCenterAuthenticate();
    drain();
    ASSERT_TRUE(center->enabled());
    EXPECT_EQ(network().reports(), std::vector<std::string>{"achievement ach.a 100"});

    // Offline: the report fails; the banner shows, and the next sign-in reports both.
    network().setFailing(GameNetworkRequest::ReportAchievement, true);
    center->unlockAchievement("ach.b");
    drain();
    EXPECT_EQ(banners->queue().size(), 1u);
    EXPECT_EQ(network().reports().size(), 1u);
    network().setFailing(GameNetworkRequest::ReportAchievement, false);
    // Signing out goes through the network's completions, hence the drain before enabled() turns
    // false.
    network().signOut();
    drain();
    EXPECT_FALSE(center->enabled());
    center->gameCenterAuthenticate();
    drain();
    EXPECT_TRUE(center->enabled());
    EXPECT_EQ(network().percentComplete("me", "ach.b"), 100);
    EXPECT_EQ(banners->queue().size(), 1u);
}

// Leaderboard: players p1..p30 by their index; "me" has p10's score when it has one.
class ScoreTableTest : public GameCenterTest {
protected:
    // Scores are 10*(100-r): p1 has 990, p9 has 910 and rank 10 has 900. The nameless player's 905
    // falls between them, so it takes rank 10 and "me" (or p10) takes rank 11.
    GameEngineGameCenter* board(bool localScore, const std::vector<std::string>& friends) {
        signInLater();
        for (int r = 1; r <= 30; ++r) {
            const bool mine = r == 10 && localScore;
            const std::string id = mine ? "me" : "p" + std::to_string(r);
            if (!mine) network().addPlayer(id, "N" + std::to_string(r));
            network().setScore(kBoard, id, 10 * (100 - r));
        }
        // A player the network cannot name, ranked 10th: never listed.
        network().setScore(kBoard, "ghost", 905);
        network().setFriends(friends);
        GameEngineGameCenter* center = makeCenter();
        // The table is filled by the query's completions, so the drain below must run before
        // getScoreTable.
        center->queryScoreTableForLeaderboard(kBoard);
        drain();
        return center;
    }
    struct Row {
        int rank;
        int type;
        std::string name;
    };
    // Flattens entries to rank, type and name so cases compare by value.
    static std::vector<Row> rows(const GameEngineGameCenter::EntryList& table) {
        std::vector<Row> out;
        for (const auto& e : table) out.push_back({e->rank, e->type, e->name});
        return out;
    }
};

// In the expected rows type 0 is the local player, 1 a friend and 2 another player near the local
// rank. In the second case friend p9 at rank 9 shows once, as a friend. With n = 1 only the local
// row remains, or nothing when there is none.
TEST_F(ScoreTableTest, TablesAroundTheLocalPlayer) {
    struct Case {
        const char* what;
        bool localScore;
        std::vector<std::string> friends;
        int n;
        std::vector<std::tuple<int, int, std::string>> expected;  // rank, type, name
    } cases[] = {
        // Ranks: p1..p9 1..9, the nameless player 10, then "me" (or p10) 11, p11 12, ...
        {"no local score: friends and near-me only", false, {"p5", "p12"}, 5,
         {{1, 2, "N1"}, {2, 2, "N2"}, {5, 1, "N5"}, {13, 1, "N12"}}},
        {"a friend near the local rank is listed once", true, {"p9", "p20"}, 5,
         {{7, 2, "N7"}, {8, 2, "N8"}, {9, 1, "N9"}, {11, 0, "Me"}, {21, 1, "N20"}}},
        {"n = 1 with a local score", true, {"p9"}, 1, {{11, 0, "Me"}}},
        {"n = 1 without one", false, {"p9"}, 1, {}},
        {"better near-me rows first", true, {}, 3, {{8, 2, "N8"}, {9, 2, "N9"}, {11, 0, "Me"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        network().reset();
        GameEngineGameCenter* center = board(c.localScore, c.friends);
        std::vector<Row> expected;
        for (const auto& [rank, type, name] : c.expected) expected.push_back({rank, type, name});
        const std::vector<Row> got = rows(center->getScoreTable(c.n));
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].rank, expected[i].rank) << i;
            EXPECT_EQ(got[i].type, expected[i].type) << i;
            EXPECT_EQ(got[i].name, expected[i].name) << i;
        }
        // Releasing the global instance and clearing it makes the next case's makeCenter build a
        // fresh service from the freshly reset network.
        gameEngineGameCenter->release();
        gameEngineGameCenter = nullptr;
    }
}

// A failed report leaves the dirty flag false and the table unchanged. After a successful one, the
// next getScoreTable returns empty, clears the flag and starts a new query for the same board.
// Once drained, 5000 beats p1's 990, so the local row (type 0) is rank 1.
TEST_F(ScoreTableTest, AfterASubmittedScoreTheNextTableStartsAFreshQuery) {
    GameEngineGameCenter* center = board(true, {"p9"});
    EXPECT_EQ(center->getScoreTable(5).size(), 5u);

    // A failed report changes nothing.
    network().setFailing(GameNetworkRequest::ReportScore, true);
    center->submitScore(5000, kBoard);
    drain();
    EXPECT_FALSE(center->queryBecauseOfSubmitDirty());
    EXPECT_EQ(center->getScoreTable(5).size(), 5u);

    network().setFailing(GameNetworkRequest::ReportScore, false);
    center->submitScore(5000, kBoard);
    drain();
    EXPECT_TRUE(center->queryBecauseOfSubmitDirty());
    EXPECT_TRUE(center->getScoreTable(5).empty());
    EXPECT_FALSE(center->queryBecauseOfSubmitDirty());
    EXPECT_EQ(center->queryScoreLeaderboard(), kBoard);
    drain();
    const auto table = center->getScoreTable(3);
    ASSERT_FALSE(table.empty());
    EXPECT_EQ(table[0]->rank, 1);
    EXPECT_EQ(table[0]->type, 0);
}

// Two queries start before any completion runs. Only the newer one's results are kept, so each
// list holds one set: one local row, one friend (p9) and 20 near-me rows, not twice that.
TEST_F(ScoreTableTest, AnOlderQueryNeverWritesIntoANewerOne) {
    GameEngineGameCenter* center = board(true, {"p9"});
    center->queryScoreTableForLeaderboard(kBoard);
    center->queryScoreTableForLeaderboard(kBoard);
    drain();
    EXPECT_EQ(center->scoresLocalPlayer().size(), 1u);
    EXPECT_EQ(center->scoresFriends().size(), 1u);
    EXPECT_EQ(center->scoresNearMe().size(), 20u);
}

// p1's 50 beats the local 40, so the local rank is 2. Both callbacks wait for drain. When
// LoadScores fails, only a call given a failure callback hears about it. Signed out, neither
// callback runs.
TEST_F(GameCenterTest, WorldRankReachesOneAndTwoArgumentCallbacksOrTheFailureOne) {
    signInLater();
    network().addPlayer("p1", "One");
    network().setScore(kBoard, "p1", 50);
    network().setScore(kBoard, "me", 40);
    GameEngineGameCenter* center = makeCenter();
    std::vector<std::string> calls;
    auto one = [&calls](int rank) { calls.push_back("rank " + std::to_string(rank)); };
    auto two = [&calls](int rank, const std::string& board) {
        calls.push_back("rank " + std::to_string(rank) + " on " + board);
    };
    auto failed = [&calls] { calls.push_back("failed"); };
    center->getWorldRankingForLeaderboard(kBoard, one);
    center->getWorldRankingForLeaderboard(kBoard, two, failed);
    EXPECT_TRUE(calls.empty()) << "completions come later";
    drain();
    EXPECT_EQ(calls, (std::vector<std::string>{"rank 2", "rank 2 on board.wins"}));

    calls.clear();
    network().setFailing(GameNetworkRequest::LoadScores, true);
    center->getWorldRankingForLeaderboard(kBoard, one, failed);
    center->getWorldRankingForLeaderboard(kBoard, one);  // no failure callback: nothing
    drain();
    EXPECT_EQ(calls, std::vector<std::string>{"failed"});

    calls.clear();
    network().signOut();
    drain();
    center->getWorldRankingForLeaderboard(kBoard, one, failed);
    drain();
    EXPECT_TRUE(calls.empty());
}

// Each screen is presented modally on the key window's root controller with the center as its
// delegate. finish() dismisses it, leaving no modal controller. showLeaderboards opens with an
// empty category.
TEST_F(GameCenterTest, ScreensArePresentedOnTheRootControllerAndDismissedWhenFinished) {
    auto window = Ref<UIWindow>::adopt(new UIWindow());
    auto root = Ref<UIViewController>::adopt(new UIViewController());
    window->setRootViewController(root.get());
    window->makeKeyAndVisible();
    signInLater();
    GameEngineGameCenter* center = makeCenter();
    ASSERT_TRUE(center->enabled());

    center->showLeaderboards();
    auto* leaderboard = dynamic_cast<GKLeaderboardViewController*>(root->modalViewController());
    ASSERT_NE(leaderboard, nullptr);
    EXPECT_EQ(leaderboard->category(), "");
    EXPECT_EQ(leaderboard->leaderboardDelegate(), center);
    leaderboard->finish();
    EXPECT_EQ(root->modalViewController(), nullptr);

    center->showLeaderboard(kBoard);
    leaderboard = dynamic_cast<GKLeaderboardViewController*>(root->modalViewController());
    ASSERT_NE(leaderboard, nullptr);
    EXPECT_EQ(leaderboard->category(), kBoard);
    leaderboard->finish();

    center->showAchievements();
    auto* achievements = dynamic_cast<GKAchievementViewController*>(root->modalViewController());
    ASSERT_NE(achievements, nullptr);
    achievements->finish();
    EXPECT_EQ(root->modalViewController(), nullptr);
}

// Signed out, each screen raises its own alert, and center->alert() is the newest. Cancel on the
// newest logs nothing. "Sign In" on the older one still reaches the service, which logs that the
// network's application cannot be opened.
TEST_F(GameCenterTest, ScreensWithoutASignedInPlayerExplainWhyAndOfferToSignIn) {
    UIAlertView::clearShown();
    GameEngineGameCenter* center = makeCenter();  // nobody signed in
    center->showLeaderboards();
    center->showAchievements();
    ASSERT_EQ(UIAlertView::shownAlerts().size(), 2u);
    for (const Ref<UIAlertView>& alert : UIAlertView::shownAlerts()) {
        EXPECT_EQ(alert->title(), "Game Center Disabled");
        EXPECT_EQ(alert->message(), "Sign in with the Game Center application to enable.");
        ASSERT_EQ(alert->numberOfButtons(), 2);
        EXPECT_EQ(alert->buttonTitleAtIndex(0), "Cancel");
        EXPECT_EQ(alert->buttonTitleAtIndex(1), "Sign In");
    }
    EXPECT_EQ(center->alert(), UIAlertView::shownAlerts()[1].get());
    {
        // "Sign In" asks for the network's application, which this platform does not have.
        testsupport::LogCapture capture;
        center->alert()->answer(0);
        drain();
        EXPECT_TRUE(capture.lines().empty());
        UIAlertView::shownAlerts()[0]->answer(1);  // an older alert still answers
        drain();
        EXPECT_TRUE(capture.contains("GameEngineGameCenter: the game network's application cannot be opened here"));
    }

    // Signed in, the alert only says the network is not there.
    center->setEnabled(true);
    center->showGameCenterNotAvailable();
    ASSERT_EQ(UIAlertView::shownAlerts().size(), 3u);
    EXPECT_EQ(center->alert()->title(), "Game Center not available");
    EXPECT_EQ(center->alert()->message(), "Game Center is not available on your device");
    ASSERT_EQ(center->alert()->numberOfButtons(), 1);
    EXPECT_EQ(center->alert()->buttonTitleAtIndex(0), "Cancel");
    // The shown-alert list is static, so it is emptied for later tests.
    UIAlertView::clearShown();
}

// The matchmaker hands the invite over through a queued task, so it is pending only after drain.
// clearInvites empties both the invite and its player list.
TEST_F(GameCenterTest, InvitationsWaitUntilCleared) {
    signInLater();
    GameEngineGameCenter* center = makeCenter();
    auto invite = Ref<GKInvite>::adopt(new GKInvite("p2"));
    GKMatchmaker::sharedMatchmaker().receiveInvite(invite.get(), {"p2", "p3"});
    EXPECT_EQ(center->pendingInvite(), nullptr);
    drain();
    EXPECT_EQ(center->pendingInvite(), invite.get());
    EXPECT_EQ(center->pendingPlayersToInvite(), (std::vector<std::string>{"p2", "p3"}));
    center->clearInvites();
    EXPECT_EQ(center->pendingInvite(), nullptr);
    EXPECT_TRUE(center->pendingPlayersToInvite().empty());
}

}  // namespace
