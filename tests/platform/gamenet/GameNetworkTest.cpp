/*
 * Tests the simulated game network and the player, score, achievement and leaderboard objects that
 * talk to it. A fixture resets the shared GameNetwork and clears the player environment variable
 * around each test, and counts authentication-change notifications from the default notification
 * center. Completions run later on the main-thread queue, so the tests call drain() before
 * checking results. The tests cover loading achievement lists from property lists, sign-in
 * controlled by the environment setting, scripted request failures, the report log and leaderboard
 * ranking.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/TaskQueue.h"
#include "platform/gamenet/GKAchievement.h"
#include "platform/gamenet/GKLeaderboard.h"
#include "platform/gamenet/GKPlayer.h"
#include "platform/gamenet/GameNetwork.h"
#include "platform/foundation/Paths.h"
#include "support/TestSupport.h"

namespace {

using platform::GameNetwork;
using platform::GameNetworkRequest;

class GameNetworkTest : public ::testing::Test {
protected:
    // The variable is cleared before reset() because reset() reads it; an unset variable leaves
    // the description list empty, as the signed-in test first checks.
    void SetUp() override {
        unsetenv("BRONDIX_GAMENET_PLAYER");
        network().reset();
        platform::NotificationCenter::defaultCenter().addObserver(
            this, platform::kGKPlayerAuthenticationDidChangeNotificationName,
            [this](const platform::Notification&) { ++changes; });
    }
    void TearDown() override {
        // Queued completions run before the observer is removed and the network is reset, so none
        // of them fires into the next test's state.
        drain();
        platform::NotificationCenter::defaultCenter().removeObserver(this);
        unsetenv("BRONDIX_GAMENET_PLAYER");
        network().reset();
    }
    static GameNetwork& network() { return GameNetwork::shared(); }
    static void drain() {
        // Each round runs what is pending and may queue more; the loop stops when a round runs
        // nothing, or after 10 rounds, so a task that keeps requeueing itself cannot hang the
        // test.
        for (int i = 0; i < 10 && platform::MainThreadQueue::shared().runPending() > 0; ++i) {
        }
    }
    int changes = 0;
};

TEST_F(GameNetworkTest, AchievementListsLoadWhatTheyHoldAndNameTheFileThatFails) {
    testsupport::TempDir dir;
    const std::string good = dir.file("good.plist");
    testsupport::writeFile(good, R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>Achievements</key><array>
<dict><key>identifier</key><string>a.one</string><key>title</key><string>One</string>
<key>achievedDescription</key><string>Did one</string><key>image</key><string>one.png</string></dict>
<dict><key>title</key><string>No identifier</string></dict>
<dict><key>identifier</key><integer>7</integer></dict>
<dict><key>identifier</key><string>a.two</string></dict>
</array></dict></plist>)");
    // Of the four entries, only the two with a string identifier count; a missing identifier or an
    // integer one is skipped. Absent keys such as title are left empty.
    EXPECT_EQ(network().loadDescriptions(good), 2u);
    ASSERT_EQ(network().descriptions().size(), 2u);
    EXPECT_EQ(network().descriptions()[0].title, "One");
    EXPECT_EQ(network().descriptions()[0].achievedDescription, "Did one");
    EXPECT_EQ(network().descriptions()[0].image, "one.png");
    EXPECT_EQ(network().descriptions()[1].identifier, "a.two");
    EXPECT_EQ(network().descriptions()[1].title, "");

    const std::string noList = dir.file("nolist.plist");
    testsupport::writeFile(noList, R"(<plist version="1.0"><dict><key>Achievements</key><string>x</string></dict></plist>)");
    const std::string garbage = dir.file("garbage.plist");
    testsupport::writeFile(garbage, "not a property list");
    // The three cases are a missing file, an Achievements value that is not an array, and text
    // that is no property list. Each returns 0 and logs exactly one line that names the path.
    for (const std::string& bad : {dir.file("missing.plist"), noList, garbage}) {
        testsupport::LogCapture log;
        EXPECT_EQ(network().loadDescriptions(bad), 0u) << bad;
        ASSERT_EQ(log.lines().size(), 1u) << bad;
        EXPECT_NE(log.lines()[0].find("GameNetwork: cannot read the achievement list " + bad), std::string::npos)
            << log.lines()[0];
    }
    // A failed load leaves the previously loaded list untouched.
    EXPECT_EQ(network().descriptions().size(), 2u);
}

TEST_F(GameNetworkTest, ASignedInRunKnowsTheGamesAchievements) {
    EXPECT_TRUE(network().descriptions().empty()) << "tests script their own";
    setenv("BRONDIX_GAMENET_PLAYER", "Kim", 1);
    testsupport::LogCapture log;
    // Once the variable is set, reset() loads the built-in list of 10 descriptions without logging
    // anything.
    network().reset();
    EXPECT_EQ(network().descriptions().size(), 10u);
    for (const auto& d : network().descriptions()) {
        EXPECT_EQ(d.identifier.rfind("com.wuq.Brondix.Achievement", 0), 0u) << d.identifier;
        EXPECT_FALSE(d.title.empty()) << d.identifier;
        EXPECT_FALSE(d.achievedDescription.empty()) << d.identifier;
    }
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(GameNetworkTest, NobodySignsInUnlessTheSettingNamesAPlayer) {
    GKLocalPlayer* me = GKLocalPlayer::localPlayer();
    me->authenticate();
    drain();
    // Without the setting, authentication completes as signed out and posts no change
    // notification.
    EXPECT_FALSE(me->isAuthenticated());
    EXPECT_EQ(changes, 0);

    setenv("BRONDIX_GAMENET_PLAYER", "Kim", 1);
    network().reset();
    me->authenticate();
    EXPECT_FALSE(me->isAuthenticated()) << "completions come later, never inside the call";
    drain();
    EXPECT_TRUE(me->isAuthenticated());
    EXPECT_EQ(me->displayName(), "Kim");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(me->friends(), nullptr);  // until loaded
    // The friend list can be set, but friends() only shows it after
    // loadFriendsWithCompletionHandler completes.
    network().setFriends({"a"});
    me->loadFriendsWithCompletionHandler();
    drain();
    ASSERT_NE(me->friends(), nullptr);
    EXPECT_EQ(*me->friends(), std::vector<std::string>{"a"});

    // Signing out posts the second change notification.
    network().signOut();
    drain();
    EXPECT_FALSE(me->isAuthenticated());
    EXPECT_EQ(changes, 2);
}

TEST_F(GameNetworkTest, ScriptedFailuresReachTheCompletionAndStoreNothing) {
    // Adding and choosing a player signs in without using the environment variable.
    network().addPlayer("me", "Me");
    network().setLocalPlayer("me");
    GKLocalPlayer::localPlayer()->authenticate();
    drain();
    network().setFailing(GameNetworkRequest::ReportScore, true);
    GKScore* score = GKScore::scoreWithCategory("b");
    score->setValue(12);
    // The starting text tells an uncalled handler apart from a successful call, which sets the
    // error to empty.
    std::string error = "not called";
    score->reportScoreWithCompletionHandler([&error](const std::string& e) { error = e; });
    drain();
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(network().rankedScores("b").empty());
    EXPECT_TRUE(network().reports().empty());

    network().setFailing(GameNetworkRequest::ReportScore, false);
    score->reportScoreWithCompletionHandler([&error](const std::string& e) { error = e; });
    GKAchievement* achievement = GKAchievement::achievementWithIdentifier("x");
    achievement->setPercentComplete(100);
    achievement->reportAchievementWithCompletionHandler();
    drain();
    EXPECT_TRUE(error.empty());
    // Reports are logged in request order, in the form "kind category value".
    EXPECT_EQ(network().reports(), (std::vector<std::string>{"score b 12", "achievement x 100"}));

    // The board keeps the better score and ranks best first; a range cuts it.
    network().setScore("b", "p", 30);
    // The lower 5 does not replace p's 30, so p ranks 1 and "me" ranks 2 with 12. The range
    // starting at 2 leaves only "me", while localPlayerScore still carries rank 2.
    network().setScore("b", "p", 5);
    auto board = Ref<GKLeaderboard>::adopt(new GKLeaderboard());
    board->setCategory("b");
    board->setRange({2, 5});
    std::vector<std::string> got;
    board->loadScoresWithCompletionHandler([&got](const std::vector<Ref<GKScore>>& scores, const std::string&) {
        for (const auto& s : scores) got.push_back(s->playerID() + "#" + std::to_string(s->rank()) + "=" + s->formattedValue());
    });
    drain();
    EXPECT_EQ(got, std::vector<std::string>{"me#2=12"});
    ASSERT_NE(board->localPlayerScore(), nullptr);
    EXPECT_EQ(board->localPlayerScore()->rank(), 2);
}

}  // namespace
