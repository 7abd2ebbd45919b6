// Full-screen advertising: campaign selection and policies, the filter rule, the providers over the
// scripted client stand-ins, music, and repeats on a configuration change.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "framework/app/RegistryScope.h"
#include "framework/audio/AudioTestSupport.h"
#include "framework/audio/GameEngineAudio.h"
#include "framework/audio/WBAudioManager.h"
#include "framework/audio/WBLongAudioSource.h"
#include "platform/audio/AVAudioPlayer.h"
#include "framework/online/GameEngineAds.h"
#include "framework/online/GameEngineAnalytics.h"
#include "framework/online/GameEngineAppConfig.h"
#include "framework/online/GameEngineInterstitial.h"
#include "framework/online/GameEngineInterstitialProviders.h"
#include "framework/online/GameEngineStatistics.h"
#include "framework/services/GameEngineDevice.h"
#include "framework/services/GameEngineStorage.h"
#include "platform/ads/InterstitialAdClients.h"
#include "platform/foundation/TaskQueue.h"
#include "support/PlistBuilders.h"
#include "support/TestSupport.h"

namespace {

using platform::PlistValue;
using testsupport::dict;
using testsupport::array;
using namespace platform::ads;

// Builds a mediation list with one dictionary per provider name, each holding only a "Framework"
// key. The argument order becomes the list order, which the selection policies treat as priority
// order.
PlistValue mediation(std::initializer_list<const char*> frameworks) {
    auto a = PlistValue::makeArray();
    for (const char* f : frameworks) a.push(dict({{"Framework", f}}));
    return a;
}

// Test double that serves as both the target that hears whether a show completed and the listener
// told when an interstitial is about to show. Every completion flag is kept in arrival order, so a
// test can tell no callback from a false one.
struct Outcome : NSObject, GameEngineInterstitialTarget, GameEngineInterstitialListener {
    // One entry per completion callback, e.g. {false} after a video viewed 20 of 30 seconds, and
    // left empty for providers that never report completion.
    std::vector<bool> results;
    // Counts willShowInterstitial calls; tests compare the difference before and after a show,
    // because the shared layer hears every show in a test.
    int willShow = 0;
    void finished(bool completed) { results.push_back(completed); }
    void willShowInterstitial() override { ++willShow; }
    // A captureless lambda that casts the target back to Outcome. It is valid only when the target
    // passed beside it really is an Outcome.
    static Selector selector() {
        return [](GameEngineInterstitialTarget* t, bool completed) { static_cast<Outcome*>(t)->finished(completed); };
    }
};

class InterstitialTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetSharedClients();
        GameEngineStorage::Instance();
        GameEngineAppConfig::Instance();
        GameEngineStatistics::Instance()->setCurrentVersion("1.5");
        GameEngineDevice::Instance();
        GameEngineAnalytics::Instance();
        GameEngineAds::Instance();
        service = GameEngineInterstitial::Instance();
    }
    ~InterstitialTest() override {
        platform::MainThreadQueue::shared().runPending();
        resetSharedClients();
    }

    // Campaigns, with every client-backed provider enabled and a banner (without one, interstitials
    // count as disabled).
    void configure(const PlistValue& campaigns, PlistValue providers = PlistValue(), PlistValue ads = PlistValue()) {
        // Unless a test passes its own providers, all six client-backed providers are enabled with
        // an ID and video ads, so availability alone decides which of them can show.
        if (providers.isNone()) {
            providers = PlistValue::makeDict();
            for (const char* name : {"Heyzap", "Chartboost", "Admob", "Vungle", "Adcolony", "Everyplay"})
                providers.set(name, dict({{"Enabled", true}, {"ID", "unit"}, {"VideoAdsEnabled", true}}));
        }
        // The default ads section counts as having a banner; CampaignFilters shows that an empty
        // ads dictionary makes every campaign skip.
        if (ads.isNone()) ads = dict({{"ShowAlways", true}, {"MopubID", "m"}});
        auto interstitial = dict({{"Configuration", providers}});
        if (!campaigns.isNone()) interstitial.set("Campaigns", campaigns);
        // Hands the assembled plist over as a freshly downloaded configuration. The queue is then
        // drained so provider setup queued on the main thread has finished before the caller
        // checks anything.
        gameEngineAppConfig->configurationDownloaded(dict({{"Interstitial", interstitial}, {"Ads", ads}}));
        platform::MainThreadQueue::shared().runPending();
    }
    // Heyzap, Chartboost and Vungle each have an advertisement ready.
    void makeAvailable() {
        // Provider availability arrives through client callbacks that may be queued, hence the
        // drain at the end.
        RewardedAdsClient::sharedInstance()->setInterstitialAvailable(true);
        InterstitialCacheClient::sharedInstance()->didCache();
        ModalVideoClient::sharedInstance()->setAdAvailable(true);
        platform::MainThreadQueue::shared().runPending();
    }
    // Only "Heyzap" and "Chartboost" are matched by name; any other name reads the modal video
    // client's play count, so this helper is meaningful only for those two and "Vungle".
    int shownCount(const std::string& name) {
        if (name == "Heyzap") return RewardedAdsClient::sharedInstance()->shownCount();
        if (name == "Chartboost") return InterstitialCacheClient::sharedInstance()->shownCount();
        return ModalVideoClient::sharedInstance()->playCount();
    }
    // The placement requested with everything available: which provider showed, or "none".
    std::string request(const std::string& tag) {
        // Everything is made available before each request, so the result reflects selection
        // alone. For example, "every third request" yields "none" twice because of the count, not
        // because no ad was ready.
        makeAvailable();
        // Snapshot of the three counters; the provider whose counter moved during the show is the
        // one that showed.
        std::map<std::string, int> before;
        for (const char* name : {"Heyzap", "Chartboost", "Vungle"}) before[name] = shownCount(name);
        // Shows at placement tag with z 100 on the shared layer, which also records the layer and
        // tag as the current placement.
        service->show(layer.get(), tag, 100);
        platform::MainThreadQueue::shared().runPending();
        std::string shown = "none";
        for (const char* name : {"Heyzap", "Chartboost", "Vungle"})
            if (shownCount(name) != before[name]) shown = shown == "none" ? name : shown + "+" + name;
        return shown;
    }
    // Actions of the "Interstitial" category whose label is the provider name, in the order they
    // were sent, e.g. {"Show", "Click", "Complete"}.
    std::vector<std::string> analyticsFor(const std::string& label) {
        std::vector<std::string> actions;
        for (const auto& e : gameEngineAnalytics->defaultTracker()->sentEvents())
            if (e.category == "Interstitial" && e.label == label) actions.push_back(e.action);
        return actions;
    }

    // Declared before the service pointer and the layer, so it is constructed before them and
    // destroyed after them.
    testsupport::RegistryScope registry;
    GameEngineInterstitial* service = nullptr;
    // Adopting takes over the initial reference, so the layer starts with a retain count of 1;
    // AConfigurationChangeRepeatsTheRecordedPlacement expects 2 while it is shown and 1 after
    // hide.
    Ref<Outcome> layer = Ref<Outcome>::adopt(new Outcome());
};

// Each case starts from cleared storage, optionally seeded with stored "last framework" keys, and
// asks for placements in order. The expected column names the provider that showed for each
// placement.
TEST_F(InterstitialTest, SelectionTable) {
    const auto three = mediation({"Heyzap", "Chartboost", "Vungle"});
    // The per-placement request counter works like this in "every third request": Goal counts 1,
    // 2, 3 (shows at 3), Corner counts 1 on its own (none), then Goal counts 4, 5, 6 (shows at 6).
    // In "cycle location after the second", the last provider for Goal was Chartboost, so Vungle
    // comes next, then the list wraps to Heyzap and Chartboost. In "cycle global", the global last
    // (Chartboost) decides, giving Vungle.
    const struct {
        const char* name;
        PlistValue campaigns;
        // Storage keys and values written before configuring, e.g. "MediationLastFramework_Goal"
        // for the last provider at Goal and "MediationLastFramework" for the last one anywhere.
        std::map<std::string, std::string> stored;
        std::vector<std::pair<const char*, const char*>> requests;  // placement, provider shown
    } cases[] = {
        {"locations ignore case",
         array({dict({{"Locations", "Goal,Corner"}, {"Mediation", mediation({"Heyzap"})}})}),
         {},
         {{"goal", "Heyzap"}, {"CORNER", "Heyzap"}, {"ThrowIn", "none"}}},
        {"locations are a substring search",
         array({dict({{"Locations", "GoalKick"}, {"Mediation", mediation({"Heyzap"})}})}),
         {},
         {{"Goal", "Heyzap"}, {"Kick", "Heyzap"}, {"Corner", "none"}}},
        {"no locations, no placement", array({dict({{"Mediation", mediation({"Heyzap"})}})}), {}, {{"Goal", "none"}}},
        {"all", array({dict({{"Locations", "all"}, {"Mediation", mediation({"Heyzap"})}})}), {}, {{"Menu", "Heyzap"}}},
        {"every third request",
         array({dict({{"Locations", "All"}, {"ShowAfterRequests", 3}, {"Mediation", mediation({"Heyzap"})}})}),
         {},
         {{"Goal", "none"}, {"Goal", "none"}, {"Goal", "Heyzap"}, {"Corner", "none"}, {"Goal", "none"},
          {"Goal", "none"}, {"Goal", "Heyzap"}}},
        {"priority takes the first", array({dict({{"Locations", "All"}, {"Mediation", three}})}),
         {{"MediationLastFramework_Goal", "Heyzap"}},
         {{"Goal", "Heyzap"}, {"Goal", "Heyzap"}}},
        {"cycle location after the second",
         array({dict({{"Locations", "All"}, {"Policy", "cyclelocation"}, {"Mediation", three}})}),
         {{"MediationLastFramework_Goal", "Chartboost"}},
         {{"Goal", "Vungle"}, {"Goal", "Heyzap"}, {"Goal", "Chartboost"}}},
        {"cycle location without a last one", array({dict({{"Locations", "All"}, {"Policy", "CycleLocation"}, {"Mediation", three}})}),
         {},
         {{"Goal", "Heyzap"}}},
        {"cycle global skips the global last",
         array({dict({{"Locations", "All"}, {"Policy", "CycleGlobal"}, {"Mediation", three}})}),
         {{"MediationLastFramework_Goal", "Heyzap"}, {"MediationLastFramework", "Chartboost"}},
         {{"Goal", "Vungle"}}},
        {"a campaign without a cycle policy keeps the earlier one",
         array({dict({{"Locations", "All"}, {"Policy", "CycleLocation"}, {"Mediation", mediation({"Heyzap"})}}),
                dict({{"Locations", "All"}, {"Policy", "Priority"}, {"Mediation", mediation({"Chartboost"})}}),
                dict({{"Locations", "Menu"}, {"Policy", "CycleGlobal"}, {"Mediation", mediation({"Vungle"})}})}),
         {{"MediationLastFramework_Goal", "Heyzap"}},
         {{"Goal", "Chartboost"}}},
        {"a non-exclusive provider shows beside the chosen one",
         array({dict({{"Locations", "All"}, {"Mediation", mediation({"Newsfeed", "Chartboost"})}})}),
         {},
         {{"Goal", "Chartboost"}}},
        {"unknown and disabled entries are passed over",
         array({dict({{"Locations", "All"},
                      {"Mediation", array({dict({{"Framework", "heyzap"}}),
                                           dict({{"Framework", "Heyzap"}, {"Enabled", false}}),
                                           dict({{"Framework", "Chartboost"}, {"Disabled", true}}),
                                           dict({{"Framework", "Vungle"}})})}})}),
         {},
         {{"Goal", "Vungle"}}},
    };
    // The Priority campaign does not replace the CycleLocation policy taken from the first
    // campaign. The third campaign's "Menu" does not occur in "Goal", so the candidates are Heyzap
    // then Chartboost, and cycling past the stored Heyzap picks Chartboost. In the last case,
    // "heyzap" in lower case is not a known framework name, so only Vungle survives.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Storage is cleared per case so request counters and last-framework keys from one case
        // cannot steer the next.
        GameEngineStorage::reset();
        for (const auto& [k, v] : c.stored) gameEngineStorage->setValueForKey(k, v);
        configure(c.campaigns);
        std::vector<std::string> shown;
        for (const auto& r : c.requests) shown.push_back(request(r.first));
        std::vector<std::string> expected;
        for (const auto& r : c.requests) expected.push_back(r.second);
        EXPECT_EQ(shown, expected);
        // Clears the recorded placement. Otherwise the next case's configure would repeat it, as
        // AConfigurationChangeRepeatsTheRecordedPlacement shows, and bump that case's counters.
        service->hide();
    }
}

// The request counter is persisted, so every third request holds across a reload. Counts 1 to 4
// show at 3, and after the reload counts 5 to 9 show at 6 and 9, leaving VideoAdCount_Goal at 9
// rather than restarting at zero.
TEST_F(InterstitialTest, RequestCountsSurviveAStoreReload) {
    configure(array({dict({{"Locations", "All"}, {"ShowAfterRequests", 3}, {"Mediation", mediation({"Heyzap"})}})}));
    std::vector<std::string> shown;
    for (int i = 0; i < 4; ++i) shown.push_back(request("Goal"));
    // Saving before release is what puts the counter on disk; the new instance must read 4 back,
    // or the next show would land at the seventh request, not the sixth.
    gameEngineStorage->save();
    gameEngineStorage->release();
    gameEngineStorage = nullptr;
    GameEngineStorage::Instance();
    for (int i = 0; i < 5; ++i) shown.push_back(request("Goal"));
    EXPECT_EQ(shown, (std::vector<std::string>{"none", "none", "Heyzap", "none", "none", "Heyzap", "none", "none",
                                               "Heyzap"}));
    EXPECT_EQ(gameEngineStorage->getIntValueForKey("VideoAdCount_Goal"), 9);
}

// Heyzap appears in both campaigns but becomes a candidate only once, under the first campaign
// "A". That leaves two selected providers under A's default Priority policy.
TEST_F(InterstitialTest, AProviderInTwoCampaignsIsACandidateOnce) {
    testsupport::LogCapture log;
    configure(array({dict({{"Name", "A"}, {"Locations", "All"}, {"Mediation", mediation({"Heyzap", "Chartboost"})}}),
                     dict({{"Name", "B"}, {"Locations", "All"}, {"Mediation", mediation({"Heyzap"})}})}));
    EXPECT_EQ(request("Goal"), "Heyzap");
    EXPECT_TRUE(log.contains("Selected interstitials: 2, policy: Priority"));
    EXPECT_TRUE(log.contains("   Skip framework 'Heyzap' because already selected by other campaign"));
    EXPECT_EQ(gameEngineInterstitialHeyzap->selectedCampaignName(), "A");
}

// A campaign whose only provider is non-exclusive still shows it. The asserted calls, though,
// report false and write no global last framework, because nothing exclusive was shown.
TEST_F(InterstitialTest, ALoneNonExclusiveProviderIsShownButTheCallAnswersNo) {
    testsupport::LogCapture log;
    configure(array({dict({{"Locations", "All"}, {"Mediation", mediation({"Newsfeed"})}})}));
    service->show(layer.get(), "Goal", 100);
    EXPECT_TRUE(log.contains("Show NonExlusiveAlways interstitial: Newsfeed"));
    EXPECT_TRUE(service->interstitialNewsfeed()->selected());
    // Called without a campaign name or target.
    EXPECT_FALSE(service->showCampaign(std::nullopt, false, nullptr, nullptr));
    EXPECT_FALSE(gameEngineStorage->hasKey("MediationLastFramework"));
}

// The named campaign is found case-insensitively ("reward" finds "Reward"). Its "Menu" location
// and its ShowAfterRequests of 7 are both ignored. The last framework is stored under the name as
// passed, "reward", as well as globally.
TEST_F(InterstitialTest, ANamedShowIgnoresPlacementAndCountAndStoresUnderTheCampaign) {
    configure(array({dict({{"Name", "Other"}, {"Locations", "All"}, {"Mediation", mediation({"Heyzap"})}}),
                     dict({{"Name", "Reward"}, {"Locations", "Menu"}, {"ShowAfterRequests", 7},
                           {"Mediation", mediation({"Vungle"})}})}));
    // Runs before anything is available, so nothing shows here, but "Goal" is recorded as the
    // current tag; the named show must leave it unchanged.
    service->show(layer.get(), "Goal", 100);
    makeAvailable();
    Ref<Outcome> outcome = Ref<Outcome>::adopt(new Outcome());
    EXPECT_TRUE(service->showCampaign("reward", outcome.get(), Outcome::selector()));
    EXPECT_EQ(ModalVideoClient::sharedInstance()->playCount(), 1);
    EXPECT_EQ(gameEngineStorage->getStringValueForKey("MediationLastFramework_reward", ""), "Vungle");
    EXPECT_EQ(gameEngineStorage->getStringValueForKey("MediationLastFramework", ""), "Vungle");
    EXPECT_EQ(service->tag(), "Goal");
    // No video anywhere: nothing to report.
    EXPECT_FALSE(service->showCampaign("Reward", outcome.get(), Outcome::selector()));
}

// A real configuration holds a few campaigns, each naming a few of the seven providers. One from
// outside is read up to its first 64 campaigns and 16 providers a campaign, said once a configuration,
// so no request walks (and logs) thousands of them.
TEST_F(InterstitialTest, CampaignsAndTheirProvidersAreReadUpTo64And16) {
    testsupport::LogCapture log;
    PlistValue campaigns = PlistValue::makeArray();
    for (int i = 0; i < 1000; ++i)
        campaigns.push(dict({{"Name", PlistValue("C" + std::to_string(i))}, {"Locations", "Nowhere"},
                             {"Mediation", mediation({"Heyzap"})}}));
    configure(campaigns);
    // 1000 campaigns minus the first 64 kept gives 936 dropped, reported exactly once per
    // configuration.
    EXPECT_EQ(log.count("GameEngineInterstitial: dropped 936 campaigns past the first 64"), 1);
    log.clear();
    // Every kept campaign names "Nowhere", so none matches Goal, and exactly the 64 kept campaigns
    // are checked.
    EXPECT_EQ(request("Goal"), "none");
    EXPECT_EQ(log.count("-- Check campaign:"), 64);

    PlistValue many = PlistValue::makeArray();
    for (int i = 0; i < 1000; ++i) many.push(dict({{"Framework", "Heyzap"}}));
    configure(array({dict({{"Locations", "All"}, {"Mediation", many}})}));
    // 1000 entries minus 16 kept gives 984 dropped; the digest keeps the first 16, and the first
    // one (Heyzap) shows.
    EXPECT_EQ(log.count("GameEngineInterstitial: dropped 984 providers of campaigns past the first 16 of each"), 1);
    EXPECT_EQ(request("Goal"), "Heyzap");
    ASSERT_NE(gameEngineAppConfig->digest(), nullptr);
    EXPECT_EQ(gameEngineAppConfig->digest()->campaigns.at(0).mediation.size(), 16u);

    // A list names one long text at every campaign for a byte each: the lines quote it short.
    const std::string longText(100000, 'x');
    PlistValue named = PlistValue::makeArray();
    for (int i = 0; i < 64; ++i)
        named.push(dict({{"Name", PlistValue(longText)}, {"Locations", PlistValue(longText)},
                         {"Mediation", mediation({"Heyzap"})}}));
    log.clear();
    configure(named);
    EXPECT_EQ(request("Goal"), "none");
    EXPECT_GE(log.count("-- Check campaign:"), 1);
    size_t bytes = 0;
    for (const std::string& line : log.lines()) {
        EXPECT_LT(line.size(), 1000u) << line.substr(0, 80);
        bytes += line.size();
    }
    EXPECT_LE(bytes, GameEngineConfigLines::kCheckBytes + 1000);
}

// One megabyte-long text named by every filter of every campaign, as a binary list names it for a
// few bytes a use: the selection reads the digest, where a filter holds the text's first 4 KiB
// lower-cased, so the start of the text decides and no selection copies the rest.
TEST_F(InterstitialTest, AFilterTextSharedByEveryCampaignDecidesByItsStart) {
    // Every filter value is a short prefix followed by 1040000 'x' characters, so only the first
    // kFilterBytes of each survive in the digest, lower-cased. "GOAL,x…" becomes "goal,x…", which
    // still contains "goal" for the Goal request but not "corner".
    const std::string rest(1040000, 'x');
    PlistValue campaigns = PlistValue::makeArray();
    for (int i = 0; i < 8; ++i)
        campaigns.push(dict({{"Name", PlistValue("C" + rest)},
                             {"CountriesExclude", PlistValue("ZZ," + rest)},
                             {"DeviceFamilyExclude", PlistValue("ZZ," + rest)},
                             {"AppInstallTypeExclude", PlistValue("ZZ," + rest)},
                             {"Locations", PlistValue("GOAL," + rest)},
                             {"Mediation", mediation({"Heyzap"})}}));
    configure(campaigns);
    testsupport::LogCapture log;
    // Each exclusion list starts with "ZZ,", and the test expects the exclusion filters to let the
    // request through.
    EXPECT_EQ(request("Goal"), "Heyzap");
    EXPECT_EQ(request("Corner"), "none");
    // Eight campaigns of one name say the same lines: once.
    EXPECT_EQ(log.count("Skip campaign 'C"), 1);
    for (const std::string& line : log.lines()) EXPECT_LT(line.size(), 1000u) << line.substr(0, 80);
    const GameEngineConfigDigest* digest = gameEngineAppConfig->digest();
    ASSERT_NE(digest, nullptr);
    for (const auto& c : digest->campaigns) {
        EXPECT_EQ(c.locations->size(), GameEngineConfigDigest::kFilterBytes);
        EXPECT_EQ(c.locations->substr(0, 6), "goal,x");
    }
}

// Every provider of every campaign checked, each line quoting a long name, at every goal: the checks
// of one configuration say each line once and at most its share of them in all, so the log stays flat
// however many selections run; a new configuration is checked aloud again.
TEST_F(InterstitialTest, AConfigurationsChecksAreSaidOnceAndWithinABudget) {
    // Sixteen 1000-byte framework names that match no known provider, repeated in 64 campaigns
    // with distinct 1000-byte names. Every selection walks 1024 provider checks and nothing can
    // show.
    PlistValue providers = PlistValue::makeArray();
    for (int i = 0; i < 16; ++i) providers.push(dict({{"Framework", PlistValue(std::string(1000, 'f'))}}));
    PlistValue campaigns = PlistValue::makeArray();
    for (int i = 0; i < 64; ++i)
        campaigns.push(dict({{"Name", PlistValue(std::to_string(i) + std::string(1000, 'c'))}, {"Locations", "All"},
                             {"Mediation", providers}}));
    testsupport::LogCapture log;
    configure(campaigns);
    EXPECT_EQ(request("Goal"), "none");
    size_t bytes = 0;
    for (const std::string& line : log.lines()) bytes += line.size();
    EXPECT_LE(bytes, GameEngineConfigLines::kCheckBytes + 1000);
    // The summary line for the configuration's checks is said once, however many individual lines
    // it stands for.
    EXPECT_EQ(log.count("GameEngineInterstitial: this configuration's checks"), 1);
    log.clear();
    // Alternates Corner (even i) and Goal (odd i); neither placement is checked aloud again under
    // the same configuration.
    for (int i = 0; i < 20; ++i) request(i % 2 ? "Goal" : "Corner");
    EXPECT_EQ(log.count("Check campaign"), 0);
    EXPECT_EQ(log.count("GameEngineInterstitial: this configuration's checks"), 0);

    // A plain configuration: its checks said at the first selection of a place, not again.
    log.clear();
    // A new configuration resets what has been said, so its first Goal selection logs the check
    // again. A repeated Goal stays silent, and Corner adds only its one skip line.
    configure(array({dict({{"Name", "Plain"}, {"Locations", "Goal"}, {"Mediation", mediation({"Heyzap"})}})}));
    EXPECT_EQ(request("Goal"), "Heyzap");
    EXPECT_EQ(log.count("-- Check campaign: 'Plain'"), 1);
    EXPECT_EQ(request("Goal"), "Heyzap");
    EXPECT_EQ(request("Corner"), "none");
    EXPECT_EQ(log.count("-- Check campaign: 'Plain'"), 1);
    EXPECT_EQ(log.count("Skip campaign 'Plain' because location doesn't match"), 1);
}

// With no campaigns at all, each show still advances the placement counter, here to 2 after two
// shows.
TEST_F(InterstitialTest, WithoutCampaignsTheRequestIsStillCounted) {
    configure(PlistValue());
    service->show(layer.get(), "Goal", 100);
    service->show(layer.get(), "Goal", 100);
    EXPECT_EQ(gameEngineStorage->getIntValueForKey("VideoAdCount_Goal"), 2);
}

TEST_F(InterstitialTest, AProviderThatPresentsNothingIsPassedOver) {
    // Admob answers available before its ad arrived; the next candidate shows instead.
    configure(array({dict({{"Locations", "All"}, {"Mediation", mediation({"Admob", "Chartboost"})}})}));
    // Admob's interstitial object exists as soon as the configuration enables it, before any ad
    // has been delivered.
    ASSERT_NE(gameEngineInterstitialGoogleAdmob->interstitial(), nullptr);
    // Admob is first in the list and answers available, but it presents nothing, so Chartboost
    // shows and is stored as the global last.
    EXPECT_EQ(request("Goal"), "Chartboost");
    EXPECT_EQ(gameEngineStorage->getStringValueForKey("MediationLastFramework", ""), "Chartboost");
    // The failed show asked for a new ad; once it is there Admob presents.
    InterstitialAd* ad = gameEngineInterstitialGoogleAdmob->interstitial();
    EXPECT_EQ(ad->requestCount(), 1);
    ad->deliverAd();
    // "none" only because request() watches three providers; Admob's own present count shows that
    // it presented, and the Goal key records it.
    EXPECT_EQ(request("Goal"), "none");
    EXPECT_EQ(ad->presentCount(), 1);
    EXPECT_EQ(gameEngineStorage->getStringValueForKey("MediationLastFramework_Goal", ""), "Admob");
}

// The value passes when it occurs in the Include list, compared without case, and does not occur
// in the Exclude list; a value found in both is rejected. Matching is a substring search, so "US"
// is accepted by "AUS". An empty value is found in no list: it fails any Include and passes any
// Exclude.
TEST_F(InterstitialTest, FilterRule) {
    const struct {
        PlistValue dict;
        const char* value;
        bool accepted;
    } cases[] = {
        {dict({}), "US", true},
        {dict({{"CountriesInclude", "US,AT"}}), "at", true},
        {dict({{"CountriesInclude", "US,AT"}}), "DE", false},
        {dict({{"CountriesInclude", "AUS"}}), "US", true},  // a substring of the list
        {dict({{"CountriesInclude", "US"}, {"CountriesExclude", "us"}}), "US", false},
        {dict({{"CountriesExclude", "DE"}}), "US", true},
        {dict({{"CountriesExclude", ""}}), "US", true},
        {dict({{"CountriesInclude", "US"}}), "", false},
        {dict({{"CountriesExclude", "US"}}), "", true},
        {dict({}), "", true},
    };
    for (const auto& c : cases) {
        // The trace holds the serialized dictionary and the value, so a failing row can be
        // identified among rows that share a dictionary.
        SCOPED_TRACE(platform::serializePlist(c.dict) + " value '" + c.value + "'");
        EXPECT_EQ(service->filterString("Countries", c.dict, c.value), c.accepted);
    }
    EXPECT_TRUE(gameEngineContainsText("Goal,Corner", "CORNER"));
    EXPECT_FALSE(gameEngineContainsText("Goal", ""));
    // Versions compare component by component as numbers: 9 < 10, a missing third component ranks
    // below 1, and "05" equals "5". In the last case "1.5a" ranks above "1.5".
    EXPECT_LT(gameEngineCompareVersions("1.9", "1.10"), 0);
    EXPECT_GT(gameEngineCompareVersions("2.0.1", "2.0"), 0);
    EXPECT_EQ(gameEngineCompareVersions("1.05", "1.5"), 0);
    EXPECT_LT(gameEngineCompareVersions("1.5", "1.5a"), 0);
}

TEST_F(InterstitialTest, CampaignFilters) {
    configure(PlistValue());
    // Checks one campaign dictionary against placement "Goal" directly, without showing anything.
    const auto passes = [this](const PlistValue& campaign) {
        return service->checkCampaignSuitable(campaign, std::string("Goal"));
    };
    // Adds Locations "All" so only the filter under test can reject the campaign.
    const auto all = [](std::initializer_list<std::pair<const char*, PlistValue>> more) {
        auto d = dict(more);
        d.set("Locations", "All");
        return d;
    };
    auto* stats = gameEngineStatistics;
    // An unknown install type is excluded by no list, even one naming both "Paid" and "Free".
    stats->setAppFirstInstallType(GameEngineStatistics::InstallUnknown);
    EXPECT_TRUE(passes(all({{"AppInstallTypeExclude", "Paid,Free"}})));
    stats->setAppFirstInstallType(GameEngineStatistics::InstallPaid);
    EXPECT_FALSE(passes(all({{"AppInstallTypeExclude", "Paid"}})));
    EXPECT_TRUE(passes(all({{"AppInstallTypeInclude", "Paid"}})));
    stats->setAppFirstInstallType(GameEngineStatistics::InstallFree);
    EXPECT_FALSE(passes(all({{"AppInstallTypeInclude", "Paid"}})));
    EXPECT_TRUE(passes(all({{"AppInstallTypeExclude", "Paid"}})));

    // Always picks a country other than the current one, so the Include list cannot match.
    EXPECT_FALSE(passes(all({{"CountriesInclude", service->countryCode() == "DE" ? "AT" : "DE"}})));
    EXPECT_TRUE(passes(all({{"DeviceFamilyInclude", gameEngineDevice->deviceFamily()}})));
    EXPECT_FALSE(passes(all({{"DeviceFamilyExclude", gameEngineDevice->deviceFamily()}})));
    EXPECT_FALSE(passes(all({{"Enabled", false}})));
    EXPECT_TRUE(passes(all({{"Enabled", true}})));
    EXPECT_FALSE(passes(all({{"Disabled", true}})));

    // The current version is 1.5.
    testsupport::LogCapture log;
    // 1.5 lies within the bounds because "1.5.0" compares equal to "1.5".
    EXPECT_TRUE(passes(all({{"MinAppVersion", "1.5"}, {"MaxAppVersion", "1.5.0"}})));
    EXPECT_FALSE(passes(all({{"Name", "New"}, {"MinAppVersion", "1.10"}})));
    EXPECT_TRUE(log.contains("Skip campaign 'New' because app version (1.5) to low (1.10)"));
    EXPECT_FALSE(passes(all({{"Name", "Old"}, {"MaxAppVersion", "1.4.9"}})));
    EXPECT_TRUE(log.contains("Skip campaign 'Old' because app version (1.5) to high (1.4.9)"));

    // Without a banner view and without "TemporarlyDisable", every campaign is skipped.
    configure(PlistValue(), PlistValue(), dict({}));
    EXPECT_FALSE(passes(all({})));
    EXPECT_TRUE(log.contains("   Skip campaign '' because Ads disabled by video watching"));
    // Any "TemporarlyDisable" entry naming "Banner" lets campaigns through again without a banner
    // ID.
    configure(PlistValue(), PlistValue(), dict({{"TemporarlyDisable", "Banner"}}));
    EXPECT_TRUE(passes(all({})));
}

TEST_F(InterstitialTest, ClientsStartOnlyWhenEnabledAndNeverStop) {
    auto providers = PlistValue::makeDict();
    for (const char* name : {"Heyzap", "Chartboost", "Admob", "Vungle", "Adcolony", "Everyplay"})
        providers.set(name, dict({{"ID", "unit"}, {"Enabled", std::string(name) == "Admob" ? "NO" : ""}}));
    configure(PlistValue(), providers);
    EXPECT_EQ(InterstitialCacheClient::sharedInstance()->sessionCount(), 0);
    EXPECT_FALSE(ModalVideoClient::sharedInstance()->started());
    EXPECT_FALSE(ZoneVideoClient::sharedInstance()->configured());
    EXPECT_FALSE(VideoOfferClient::sharedInstance()->started());
    EXPECT_EQ(gameEngineInterstitialGoogleAdmob->interstitial(), nullptr);
    EXPECT_FALSE(gameEngineInterstitialHeyzap->initialized());
    // Asking Heyzap starts it.
    EXPECT_FALSE(gameEngineInterstitialHeyzap->interstitialAvailable());
    EXPECT_TRUE(gameEngineInterstitialHeyzap->initialized());
    EXPECT_GT(RewardedAdsClient::sharedInstance()->interstitialFetches(), 0);

    // The application ID is read while the configuration is applied, so setting it only around
    // configure is enough to configure the zone client.
    setenv("BRONDIX_ADCOLONY_APP_ID", "app", 1);
    configure(PlistValue());
    unsetenv("BRONDIX_ADCOLONY_APP_ID");
    EXPECT_EQ(InterstitialCacheClient::sharedInstance()->sessionCount(), 1);
    EXPECT_TRUE(ModalVideoClient::sharedInstance()->started());
    EXPECT_TRUE(ZoneVideoClient::sharedInstance()->configured());
    EXPECT_TRUE(VideoOfferClient::sharedInstance()->started());
    InterstitialAd* ad = gameEngineInterstitialGoogleAdmob->interstitial();
    ASSERT_NE(ad, nullptr);
    EXPECT_EQ(ad->adUnitId(), "unit");

    // A later "Enabled" NO stops nothing, and nothing starts twice.
    auto off = PlistValue::makeDict();
    for (const char* name : {"Heyzap", "Chartboost", "Admob", "Vungle", "Adcolony", "Everyplay"})
        off.set(name, dict({{"Enabled", false}}));
    // Disabling every provider and then enabling them again neither stops a started client nor
    // starts one a second time; the cache session count stays 1 and Admob keeps the same
    // interstitial object.
    configure(PlistValue(), off);
    configure(PlistValue());
    EXPECT_EQ(InterstitialCacheClient::sharedInstance()->sessionCount(), 1);
    EXPECT_TRUE(ModalVideoClient::sharedInstance()->started());
    EXPECT_EQ(gameEngineInterstitialGoogleAdmob->interstitial(), ad);
    // Becoming active again starts a new cache session.
    service->applicationDidBecomeActive();
    EXPECT_EQ(InterstitialCacheClient::sharedInstance()->sessionCount(), 2);
}

TEST_F(InterstitialTest, AdcolonyWithoutAnApplicationIdStaysUnavailable) {
    // Both "0" and an empty ID leave the zone client unconfigured, so even an active zone reports
    // no video and cannot play.
    for (const char* id : {"0", ""}) {
        SCOPED_TRACE(id);
        setenv("BRONDIX_ADCOLONY_APP_ID", id, 1);
        configure(PlistValue());
        ZoneVideoClient::sharedInstance()->setZoneStatus(ZoneVideoClient::ZoneActive);
        EXPECT_FALSE(ZoneVideoClient::sharedInstance()->configured());
        EXPECT_FALSE(gameEngineInterstitialAdcolony->videoAvailable());
        EXPECT_FALSE(gameEngineInterstitialAdcolony->playVideo());
    }
    unsetenv("BRONDIX_ADCOLONY_APP_ID");
}

TEST_F(InterstitialTest, AClientThisDeviceRefusesIsTriedOnce) {
    VideoOfferClient::sharedInstance()->setSupported(false);
    testsupport::LogCapture log;
    // An unsupported device makes the first configure give up on this client; the two later
    // configures do not retry it, so the initialize line appears once.
    for (int i = 0; i < 3; ++i) configure(PlistValue());
    EXPECT_FALSE(VideoOfferClient::sharedInstance()->started());
    EXPECT_FALSE(gameEngineInterstitialEveryplay->playVideo());
    EXPECT_EQ(log.count("GameEngineInterstitial: Initialize Everyplay..."), 1);
}

TEST_F(InterstitialTest, ProvidersReportAndComplete) {
    setenv("BRONDIX_ADCOLONY_APP_ID", "app", 1);
    configure(PlistValue());
    unsetenv("BRONDIX_ADCOLONY_APP_ID");
    // Records the shared layer as the current placement, so it hears willShowInterstitial from the
    // direct shows below.
    service->show(layer.get(), "Goal", 100);  // the layer hears willShowInterstitial
    const struct {
        const char* name;
        bool video;
        // Makes the provider's ad ready; the queue is drained afterwards because availability may
        // arrive through queued callbacks.
        std::function<void()> ready;  // an advertisement is there
        std::function<void()> play;   // the player's part once it shows
        std::vector<std::string> analytics;
        std::vector<bool> completion;
        // Expected willShowInterstitial calls from one show; Adcolony's row expects none, and it
        // also expects no analytics.
        int willShow;
    } cases[] = {
        {"Admob", false, [] { gameEngineInterstitialGoogleAdmob->interstitial()->deliverAd(); },
         [] {
             InterstitialAd* ad = gameEngineInterstitialGoogleAdmob->interstitial();
             ad->leaveApplication();
             ad->dismiss();
         },
         {"Show", "Click", "Complete"}, {}, 1},
        {"Chartboost", false, [] { InterstitialCacheClient::sharedInstance()->didCache(); },
         [] {
             InterstitialCacheClient::sharedInstance()->click();
             InterstitialCacheClient::sharedInstance()->dismiss();
         },
         {"Show", "Click"}, {}, 1},
        {"Vungle", true, [] { ModalVideoClient::sharedInstance()->setAdAvailable(true); },
         [] { ModalVideoClient::sharedInstance()->finishVideo(30, 30); }, {"Show", "Complete"}, {true}, 1},
        {"Heyzap", true, [] { RewardedAdsClient::sharedInstance()->setRewardedAvailable(true); },
         [] {
             RewardedAdsClient::sharedInstance()->click();
             RewardedAdsClient::sharedInstance()->finishRewarded(true);
         },
         {"Show", "Click", "Complete"}, {true}, 1},
        {"Adcolony", true, [] { ZoneVideoClient::sharedInstance()->setZoneStatus(ZoneVideoClient::ZoneActive); },
         [] { ZoneVideoClient::sharedInstance()->finishAttempt(true); }, {}, {true}, 0},
        {"Everyplay", true, [] { VideoOfferClient::sharedInstance()->setCanShow(true, true); },
         [] {
             VideoOfferClient::sharedInstance()->completeVideo(false);
             VideoOfferClient::sharedInstance()->close();
         },
         {"Show", "Complete"}, {true}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Looks up the provider object by name so the show below goes straight to it, bypassing
        // campaign selection and placement counters.
        GameEngineInterstitialBase* provider = service->interstitialWithName(c.name);
        ASSERT_NE(provider, nullptr);
        Ref<Outcome> outcome = Ref<Outcome>::adopt(new Outcome());
        if (std::string(c.name) != "Admob") {  // Admob answers YES before its ad is there
            EXPECT_FALSE(c.video ? provider->videoAvailable() : provider->interstitialAvailable());
        }
        c.ready();
        platform::MainThreadQueue::shared().runPending();
        EXPECT_TRUE(c.video ? provider->videoAvailable() : provider->interstitialAvailable());
        const int before = layer->willShow;
        // The video flag picks the video or the interstitial path, matching the availability query
        // checked just above.
        EXPECT_TRUE(service->showInterstitial(provider, c.video, outcome.get(), Outcome::selector()));
        platform::MainThreadQueue::shared().runPending();
        c.play();
        platform::MainThreadQueue::shared().runPending();
        EXPECT_EQ(analyticsFor(c.name), c.analytics);
        // Per the table, only the video providers report to the target; the Admob and Chartboost
        // rows expect no completion at all.
        EXPECT_EQ(outcome->results, c.completion);
        EXPECT_EQ(layer->willShow - before, c.willShow);
    }
}

TEST_F(InterstitialTest, VideoOutcomes) {
    configure(array({dict({{"Name", "Reward"}, {"Locations", "All"}, {"Mediation", mediation({"Vungle"})}})}));
    ModalVideoClient* client = ModalVideoClient::sharedInstance();
    auto& queue = platform::MainThreadQueue::shared();

    // Viewed 20 of 30 seconds: not completed, no "Complete".
    Ref<Outcome> outcome = Ref<Outcome>::adopt(new Outcome());
    client->setAdAvailable(true);
    // The campaign is shown by name, so the result goes to this outcome.
    ASSERT_TRUE(service->showCampaign("Reward", outcome.get(), Outcome::selector()));
    // 20 seconds viewed of 30 is reported as not completed, and no "Complete" action is sent.
    client->finishVideo(30, 20);
    queue.runPending();
    EXPECT_EQ(outcome->results, std::vector<bool>{false});
    EXPECT_EQ(analyticsFor("Vungle"), (std::vector<std::string>{"Show"}));

    // A plain placement has no target: nothing completes.
    EXPECT_EQ(request("Goal"), "Vungle");
    client->finishVideo(30, 30);
    queue.runPending();
    EXPECT_EQ(outcome->results, std::vector<bool>{false});
    EXPECT_EQ(analyticsFor("Vungle"), (std::vector<std::string>{"Show", "Show"}));

    // A caller that went before its video ended hears nothing.
    Outcome* gone = new Outcome();
    client->setAdAvailable(true);
    ASSERT_TRUE(service->showCampaign("Reward", gone, Outcome::selector()));
    // The test drops its only reference before the video ends. The provider is then expected to
    // hold no target instead of calling it, while analytics still record the show.
    gone->release();
    client->finishVideo(30, 30);
    queue.runPending();
    EXPECT_EQ(gameEngineInterstitialVungle->target(), nullptr);
    EXPECT_EQ(analyticsFor("Vungle"), (std::vector<std::string>{"Show", "Show", "Show"}));
}

TEST_F(InterstitialTest, AConfigurationChangeRepeatsTheRecordedPlacement) {
    configure(array({dict({{"Locations", "All"}, {"Mediation", mediation({"Heyzap"})}})}));
    // The first request counts 1 and shows; the service's hold on the recorded layer is what
    // raises its retain count to 2.
    EXPECT_EQ(request("Goal"), "Heyzap");
    EXPECT_EQ(layer->retainCount(), 2u);
    // Makes an interstitial ready again so the placement repeated by the configuration change can
    // show.
    RewardedAdsClient::sharedInstance()->setInterstitialAvailable(true);
    configure(array({dict({{"Name", "changed"}, {"Locations", "All"}, {"Mediation", mediation({"Heyzap"})}})}));
    // The configuration change reran the recorded Goal placement, counting a second request and a
    // second show.
    EXPECT_EQ(gameEngineStorage->getIntValueForKey("VideoAdCount_Goal"), 2);
    EXPECT_EQ(RewardedAdsClient::sharedInstance()->shownCount(), 2);

    // Hide clears the recorded placement (z back to -1, no layer, empty tag) and releases the
    // layer, so the next configuration change repeats nothing and the count stays at 2.
    service->hide();
    EXPECT_EQ(service->z(), -1);
    EXPECT_EQ(service->layer(), nullptr);
    EXPECT_EQ(service->tag(), "");
    EXPECT_EQ(layer->retainCount(), 1u);
    configure(array({dict({{"Name", "again"}, {"Locations", "All"}, {"Mediation", mediation({"Heyzap"})}})}));
    EXPECT_EQ(gameEngineStorage->getIntValueForKey("VideoAdCount_Goal"), 2);
}

TEST_F(InterstitialTest, MusicStopsWhileAnAdRunsAndComesBack) {
    // Each case starts menu music at volume 0.4, plays one provider's video, and expects the music
    // stopped while the ad runs. After the ad ends, the same file must play again at the same
    // volume with a nonzero loop count.
    audiotest::LoopbackScope loopback;
    AVAudioPlayer::setManualStreaming(true);
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("menu.wav"), audiotest::wavBytes(1, 16, 44100, 44100));
    GameEngineAudio* audio = GameEngineAudio::Instance();
    setenv("BRONDIX_ADCOLONY_APP_ID", "app", 1);
    configure(PlistValue());
    unsetenv("BRONDIX_ADCOLONY_APP_ID");
    auto& queue = platform::MainThreadQueue::shared();
    const struct {
        const char* name;
        std::function<void()> ready, end;
    } cases[] = {
        {"Vungle", [] { ModalVideoClient::sharedInstance()->setAdAvailable(true); },
         [] { ModalVideoClient::sharedInstance()->finishVideo(30, 10); }},
        {"Heyzap",
         [] {
             RewardedAdsClient::sharedInstance()->setRewardedAvailable(true);
             // For Heyzap the ad's own audio start is what should stop the music, and its audio
             // end is what should bring it back.
             RewardedAdsClient::sharedInstance()->startAudio();
         },
         [] { RewardedAdsClient::sharedInstance()->finishAudio(); }},
        {"Adcolony", [] { ZoneVideoClient::sharedInstance()->setZoneStatus(ZoneVideoClient::ZoneActive); },
         [] { ZoneVideoClient::sharedInstance()->finishAttempt(false); }},
        {"Everyplay", [] { VideoOfferClient::sharedInstance()->setCanShow(true, true); },
         [] { VideoOfferClient::sharedInstance()->close(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        audio->playBackgroundMusic(dir.file("menu.wav"), false);
        audio->setBackgroundMusicVolume(0.4f);
        c.ready();
        // Plays directly on the provider, outside campaign selection.
        ASSERT_TRUE(service->interstitialWithName(c.name)->playVideo());
        queue.runPending();
        EXPECT_FALSE(audio->backgroundMusicPlaying());
        c.end();
        queue.runPending();
        EXPECT_TRUE(audio->backgroundMusicPlaying());
        EXPECT_EQ(audio->backgroundMusicFile(), dir.file("menu.wav"));
        EXPECT_FLOAT_EQ(audio->backgroundMusicVolume(), 0.4f);
        EXPECT_NE(WBAudioManager::sharedManager()->backgroundMusic()->numberOfLoops(), 0);
        audio->stopBackgroundMusic();
    }
}

TEST_F(InterstitialTest, HasTimePassedInterval) {
    // The injected clock returns this variable, so the test moves time by assigning to it.
    double now = 1000;
    service->setDateSource([&now] { return now; });
    // With no stored date the interval always counts as passed.
    EXPECT_TRUE(service->hasTimePassedInterval(std::nullopt, 5));
    const auto date = platform::PlistDate::fromUnixTime(990);
    // The stored time is 990, so the 10-second interval ends at exactly 1000. At now == 1000 it
    // has not passed; at 1000.5 it has, so the interval must be strictly exceeded.
    EXPECT_FALSE(service->hasTimePassedInterval(date, 10));
    now = 1000.5;
    EXPECT_TRUE(service->hasTimePassedInterval(date, 10));
    // Removes the injected clock so later tests use the real one.
    service->setDateSource(nullptr);
}

}  // namespace
