// The match's placements reach the advertising mediation: a campaign for the placement shows its
// provider, and the requesting layer hears that an advertisement will cover it.
#include <gtest/gtest.h>

#include "framework/app/RegistryScope.h"
#include "framework/online/GameEngineAds.h"
#include "framework/online/GameEngineAppConfig.h"
#include "framework/online/GameEngineInterstitial.h"
#include "framework/online/GameEngineStatistics.h"
#include "framework/services/GameEngineDevice.h"
#include "framework/services/GameEngineStorage.h"
#include "game/match/CGMatchServices.h"
#include "platform/ads/InterstitialAdClients.h"
#include "platform/foundation/TaskQueue.h"

namespace {

using platform::PlistValue;

// Counts each willShowInterstitial call, so the test can tell how often a show reached the
// requesting layer.
struct Overlay : NSObject, GameEngineInterstitialListener {
    int covered = 0;
    void willShowInterstitial() override { ++covered; }
};

TEST(MatchPlacements, RunThroughTheMediation) {
    // The registry scope and client reset keep this test's singletons and advertisement clients
    // apart from other tests; the instances are created before the configuration arrives.
    testsupport::RegistryScope registry;
    platform::ads::resetSharedClients();
    GameEngineStorage::Instance();
    GameEngineAppConfig::Instance();
    GameEngineStatistics::Instance();
    GameEngineDevice::Instance();
    GameEngineAds::Instance();
    GameEngineInterstitial::Instance();

    // The configuration has one campaign for the locations Goal and HalfTime, with Heyzap as its
    // only mediation entry, and ShowAlways set.
    auto entry = PlistValue::makeDict();
    entry.set("Framework", "Heyzap");
    auto list = PlistValue::makeArray();
    list.push(entry);
    auto campaign = PlistValue::makeDict();
    campaign.set("Locations", "Goal,HalfTime");
    campaign.set("Mediation", list);
    auto campaigns = PlistValue::makeArray();
    campaigns.push(campaign);
    auto interstitial = PlistValue::makeDict();
    interstitial.set("Campaigns", campaigns);
    auto ads = PlistValue::makeDict();
    ads.set("ShowAlways", true);
    ads.set("MopubID", "m");
    auto config = PlistValue::makeDict();
    config.set("Interstitial", interstitial);
    config.set("Ads", ads);
    gameEngineAppConfig->configurationDownloaded(config);

    auto* client = platform::ads::RewardedAdsClient::sharedInstance();
    auto overlay = Ref<Overlay>::adopt(new Overlay());
    // Corner is not a campaign location, so only Goal and HalfTime show. Even so, Corner's video
    // advertisement count still reaches 1.
    for (const char* tag : {"Goal", "Corner", "HalfTime"}) {
        client->setInterstitialAvailable(true);
        matchServices()->showInterstitial(overlay.get(), tag, 100);
        // Pending main-thread tasks run so that each request is done before the next one starts.
        platform::MainThreadQueue::shared().runPending();
    }
    EXPECT_EQ(client->shownCount(), 2);
    EXPECT_EQ(overlay->covered, 2);
    EXPECT_EQ(gameEngineStorage->getIntValueForKey("VideoAdCount_Corner"), 1);
    EXPECT_EQ(gameEngineStorage->getStringValueForKey("MediationLastFramework_HalfTime", ""), "Heyzap");
    // The interstitial is hidden and its queued work run before the clients are reset, so nothing
    // stays pending for the next test.
    gameEngineInterstitial->hide();
    platform::MainThreadQueue::shared().runPending();
    platform::ads::resetSharedClients();
}

}  // namespace
