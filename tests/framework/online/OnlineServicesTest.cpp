// What the launch, the life cycle and the match rely on from the local online services.
#include <gtest/gtest.h>

#include "framework/app/RegistryScope.h"
#include "framework/services/GameEngineStorage.h"
#include "framework/online/GameEngineAnalytics.h"
#include "framework/online/GameEngineAppConfig.h"
#include "framework/online/GameEngineGameCenter.h"
#include "framework/online/GameEngineInterstitial.h"
#include "framework/online/GameEngineKamcord.h"
#include "framework/online/GameEngineNotificationCenter.h"
#include "platform/foundation/TaskQueue.h"
#include "platform/gamenet/GameNetwork.h"
#include "framework/online/GameEngineStatistics.h"
#include "platform/foundation/Clock.h"

namespace {

// Checks the local online services that the launch, the life cycle and the match call: play-time
// and start counting, interstitial bookkeeping per tag, achievements while no player is signed in,
// and a recording service that is never available. Each test opens a RegistryScope before it calls
// any Instance(), and this helper creates storage, analytics and app config before statistics, so
// those globals already exist when statistics is constructed. The tests then read and write
// through the globals gameEngineStatistics and gameEngineStorage rather than through returned
// pointers.
void makeStatisticsAndTheirServices() {
    GameEngineStorage::Instance();
    GameEngineAnalytics::Instance();
    GameEngineAppConfig::Instance();
    GameEngineStatistics::Instance();
}

TEST(OnlineServices, StatisticsCountStartsAndPlayTime) {
    testsupport::RegistryScope registry;
    makeStatisticsAndTheirServices();
    // The date source reads this local by reference, so adding to date moves the statistics clock
    // at once without any real waiting.
    double date = 1.7e9;
    gameEngineStatistics->setDateSource([&date] { return date; });
    // Start count and play time are read as baselines, so the checks below are relative and hold
    // whatever the store already holds.
    const int starts = gameEngineStatistics->getGameStartCount(true);
    const int played = gameEngineStatistics->secondsGamePlayed();

    gameEngineStatistics->applicationWillResignActive();  // not active yet: nothing to add
    EXPECT_EQ(gameEngineStatistics->secondsGamePlayed(), played);
    // This call opens the active period and counts the one start that the later starts + 1 check
    // expects.
    gameEngineStatistics->updateStatistics();
    // 42.5 seconds pass, and the expected 42 shows the half second is dropped rather than rounded
    // up.
    date += 42.5;
    gameEngineStatistics->applicationWillResignActive();
    gameEngineStatistics->applicationWillResignActive();  // counted once
    EXPECT_EQ(gameEngineStatistics->getGameStartCount(true), starts + 1);
    EXPECT_EQ(gameEngineStatistics->secondsGamePlayed(), played + 42);  // whole seconds
}

TEST(OnlineServices, InterstitialCountsShowsPerTagAndForgetsOnHide) {
    testsupport::RegistryScope registry;
    makeStatisticsAndTheirServices();
    GameEngineInterstitial* ads = GameEngineInterstitial::Instance();
    EXPECT_FALSE(ads->countryCode().empty());
    const int before = gameEngineStorage->getIntValueForKey("VideoAdCount_Game");
    // The test creates the layer with new and gives up its own reference with release() once the
    // checks are done.
    auto* layer = new NSObject();
    // Both shows use the tag "Game", and each adds one to the stored key VideoAdCount_Game, so the
    // count is kept per tag and includes repeats.
    ads->show(layer, "Game", 5);
    ads->show(layer, "Game", 5);
    EXPECT_EQ(gameEngineStorage->getIntValueForKey("VideoAdCount_Game"), before + 2);
    EXPECT_EQ(ads->layer(), layer);
    EXPECT_EQ(ads->z(), 5);
    // hide() returns layer, z and tag to their empty values: null, -1 and an empty string.
    ads->hide();
    EXPECT_EQ(ads->layer(), nullptr);
    EXPECT_EQ(ads->z(), -1);
    EXPECT_TRUE(ads->tag().empty());
    layer->release();
}

TEST(OnlineServices, AchievementsUnlockedWhileSignedOutAreOnlyStored) {
    testsupport::RegistryScope registry;
    // Resetting the shared game network leaves no signed-in player from an earlier test; draining
    // the main-thread queue afterwards lets any startup work finish before enabled() is checked.
    platform::GameNetwork::shared().reset();
    GameEngineGameCenter* center = GameEngineGameCenter::Instance();
    platform::MainThreadQueue::shared().runPending();
    EXPECT_FALSE(center->enabled());
    GameEngineNotificationCenter* banners = GameEngineNotificationCenter::defaultCenter();
    // Baseline banner count: unlocking while signed out must add no banner, not even the first
    // time.
    const size_t queued = banners->queue().size();
    center->unlockAchievement("first_goal");
    // A repeated unlock still leaves the achievement marked as completed locally.
    center->unlockAchievement("first_goal");
    EXPECT_TRUE(center->achievementLocallyCompleted("first_goal"));
    EXPECT_EQ(banners->queue().size(), queued);
    center->submitScore(7, "goals");  // no result; must not fail
    // Pending main-thread tasks are run, so any report queued by the unlocks or the score would
    // have reached the network before reports() is checked.
    platform::MainThreadQueue::shared().runPending();
    EXPECT_TRUE(platform::GameNetwork::shared().reports().empty());
}

TEST(OnlineServices, RecordingIsNeverAvailableAndIgnoresCalls) {
    testsupport::RegistryScope registry;
    // Every recording call is accepted and ignored: isRecording() stays false even after start and
    // resume.
    GameEngineKamcord* kamcord = GameEngineKamcord::Instance();
    EXPECT_FALSE(kamcord->isAvailable());
    EXPECT_FALSE(kamcord->isEnabled());
    kamcord->startRecording();
    kamcord->pauseRecording();
    kamcord->resumeRecording();
    EXPECT_FALSE(kamcord->isRecording());
}

}  // namespace
