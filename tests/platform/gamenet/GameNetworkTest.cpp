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

namespace {

using platform::GameNetwork;
using platform::GameNetworkRequest;

class GameNetworkTest : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("BRONDIX_GAMENET_PLAYER");
        network().reset();
        platform::NotificationCenter::defaultCenter().addObserver(
            this, platform::kGKPlayerAuthenticationDidChangeNotificationName,
            [this](const platform::Notification&) { ++changes; });
    }
    void TearDown() override {
        drain();
        platform::NotificationCenter::defaultCenter().removeObserver(this);
        unsetenv("BRONDIX_GAMENET_PLAYER");
        network().reset();
    }
    static GameNetwork& network() { return GameNetwork::shared(); }
    static void drain() {
        for (int i = 0; i < 10 && platform::MainThreadQueue::shared().runPending() > 0; ++i) {
        }
    }
    int changes = 0;
};

TEST_F(GameNetworkTest, NobodySignsInUnlessTheSettingNamesAPlayer) {
    GKLocalPlayer* me = GKLocalPlayer::localPlayer();
    me->authenticate();
    drain();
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
    network().setFriends({"a"});
    me->loadFriendsWithCompletionHandler();
    drain();
    ASSERT_NE(me->friends(), nullptr);
    EXPECT_EQ(*me->friends(), std::vector<std::string>{"a"});

    network().signOut();
    drain();
    EXPECT_FALSE(me->isAuthenticated());
    EXPECT_EQ(changes, 2);
}

TEST_F(GameNetworkTest, ScriptedFailuresReachTheCompletionAndStoreNothing) {
    network().addPlayer("me", "Me");
    network().setLocalPlayer("me");
    GKLocalPlayer::localPlayer()->authenticate();
    drain();
    network().setFailing(GameNetworkRequest::ReportScore, true);
    GKScore* score = GKScore::scoreWithCategory("b");
    score->setValue(12);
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
    EXPECT_EQ(network().reports(), (std::vector<std::string>{"score b 12", "achievement x 100"}));

    // The board keeps the better score and ranks best first; a range cuts it.
    network().setScore("b", "p", 30);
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
