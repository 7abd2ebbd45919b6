// Banner advertising: the location rules, forced hiding, temporary disabling, network choice and sizes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/app/RegistryScope.h"
#include "framework/online/GameEngineAds.h"
#include "framework/online/GameEngineAppConfig.h"
#include "framework/online/GameEngineStatistics.h"
#include "framework/services/GameEngineDevice.h"
#include "framework/services/GameEngineStorage.h"
#include "support/TestSupport.h"

namespace {

using platform::PlistValue;

// Counts adVisabilityChanged calls so ReloadsAndObservers can check that a second registration is
// ignored, that registering notifies at once, and that nothing arrives after unregistering; it
// derives from NSObject and is freed with release().
struct Counter : NSObject, GameEngineAdsObserver {
    int calls = 0;
    void adVisabilityChanged() override { ++calls; }
};

class AdsTest : public ::testing::Test {
protected:
    // Instance() is called on storage, app config, statistics and device before GameEngineAds, so
    // each of those singletons already exists when the ads instance is fetched.
    void SetUp() override {
        GameEngineStorage::Instance();
        GameEngineAppConfig::Instance();
        GameEngineStatistics::Instance();
        GameEngineDevice::Instance();
        ads = GameEngineAds::Instance();
        // The lambda captures the fixture and returns its date field, so a test moves the ads
        // clock just by changing date (TemporaryDisablingPerType adds 601 to pass a 600-second
        // disabling).
        ads->setDateSource([this] { return date; });
    }
    // A configuration whose "Ads" dictionary holds these entries.
    void configure(std::initializer_list<std::pair<const char*, PlistValue>> entries) {
        // Each call hands configurationDownloaded a whole new configuration of the form {"Ads":
        // {...}}, so any key left out of one call is absent from then on.
        auto adsDict = PlistValue::makeDict();
        for (const auto& [k, v] : entries) adsDict.set(k, v);
        auto config = PlistValue::makeDict();
        config.set("Ads", adsDict);
        gameEngineAppConfig->configurationDownloaded(config);
    }
    // "hidden", "top" or "bottom".
    std::string placeAt(const std::string& location) {
        // bannerActive() is only read after adsVisible() is true; with no configuration, as in
        // NoConfigurationNoBanner, the early return keeps placeAt from touching a banner that is
        // not there.
        ads->setLocation(location);
        if (!ads->adsVisible()) return "hidden";
        return ads->bannerActive()->adPosition() == GameEngineAdsBase::PositionBottom ? "bottom" : "top";
    }

    testsupport::RegistryScope registry;
    GameEngineAds* ads = nullptr;
    // A fixed starting clock value; the tests depend only on differences from it.
    double date = 1.7e9;
};

// With nothing configured, no banner can be dismissed or shown, the location list defaults to the
// single name "all", and the ad rectangle is empty.
TEST_F(AdsTest, NoConfigurationNoBanner) {
    EXPECT_FALSE(ads->adsToDismissAvailable());
    EXPECT_FALSE(ads->adsVisible());
    EXPECT_EQ(ads->adLocations(), (std::vector<std::string>{"all"}));
    EXPECT_TRUE(CGRectEqualToRect(ads->getAdRect(), CGRectZero));
    EXPECT_EQ(placeAt("Game"), "hidden");
}

TEST_F(AdsTest, LocationRules) {
    // Each case sets the three location keys (nullptr leaves a key out) and gives the expected
    // outcome per place. Rules traced: names are trimmed and matched without case ("game" matches
    // " Game "); no show list shows everywhere; exclude wins over bottom; exclude "all" excludes
    // nothing; bottom "all" moves every shown place down; a bottom list adds places beside a show
    // list ("Game" shows at the bottom although the show list names only MainMenu).
    const struct {
        const char* name;
        const char* show;     // "ShowLocations", nullptr for none
        const char* bottom;   // "ShowLocationsBottom"
        const char* exclude;  // "ShowLocationsExclude"
        std::vector<std::pair<const char*, const char*>> places;
    } cases[] = {
        {"list with spaces", " MainMenu , Game ", nullptr, nullptr,
         {{"MainMenu", "top"}, {"game", "top"}, {"Menu", "hidden"}}},
        {"no lists", nullptr, nullptr, nullptr, {{"MainMenu", "top"}, {"Game", "top"}}},
        {"exclude beats bottom", nullptr, "Game", "Game", {{"Game", "hidden"}, {"Menu", "top"}}},
        {"exclude all excludes nothing", nullptr, nullptr, "all", {{"Menu", "top"}, {"Game", "top"}}},
        {"bottom all", nullptr, "all", "Game", {{"Menu", "bottom"}, {"MainMenu", "bottom"}, {"Game", "hidden"}}},
        {"bottom beside a top list", "MainMenu", "Game", nullptr,
         {{"MainMenu", "top"}, {"Game", "bottom"}, {"Menu", "hidden"}}},
        {"top all", "all", nullptr, "Menu", {{"Game", "top"}, {"Menu", "hidden"}}},
    };
    // ShowAlways and MopubID are present in every case so a banner exists and only the location
    // keys decide; the dictionary is built here because configure takes an initializer_list, not a
    // vector assembled at run time.
    for (const auto& c : cases) {
        std::vector<std::pair<const char*, PlistValue>> entries = {{"ShowAlways", true}, {"MopubID", "unit"}};
        if (c.show) entries.emplace_back("ShowLocations", c.show);
        if (c.bottom) entries.emplace_back("ShowLocationsBottom", c.bottom);
        if (c.exclude) entries.emplace_back("ShowLocationsExclude", c.exclude);
        auto adsDict = PlistValue::makeDict();
        for (const auto& [k, v] : entries) adsDict.set(k, v);
        auto config = PlistValue::makeDict();
        config.set("Ads", adsDict);
        gameEngineAppConfig->configurationDownloaded(config);
        for (const auto& [location, expected] : c.places) EXPECT_EQ(placeAt(location), expected) << c.name << " at " << location;
    }
    // The parsed list keeps the configured order with spaces trimmed, and a missing exclude key
    // gives an empty optional rather than an empty list.
    configure({{"ShowAlways", true}, {"MopubID", "unit"}, {"ShowLocations", " MainMenu , Game "}});
    EXPECT_EQ(ads->adLocations(), (std::vector<std::string>{"MainMenu", "Game"}));
    EXPECT_FALSE(ads->adLocationsExclude().has_value());
}

// A real list names a few places; one from outside keeps its first 64 names, the rest dropped with
// one line a list, so no configuration makes every change of place walk thousands of names.
TEST_F(AdsTest, LocationListsKeepTheirFirst64Names) {
    // Builds "L0,L1,...,L999," (1000 names); kept are L0 through L63, so L10 still shows while
    // L100 now falls outside the show list and is hidden.
    std::string many;
    for (int i = 0; i < 1000; ++i) many += "L" + std::to_string(i) + ",";
    testsupport::LogCapture log;
    // The exclude value is nothing but commas and is still capped at 64 entries; since the include
    // log line must not contain L64, the logged list holds only kept names, and each of the two
    // over-long lists produces exactly one "dropped" line.
    configure({{"ShowAlways", true},
               {"MopubID", "unit"},
               {"ShowLocations", PlistValue(many)},
               {"ShowLocationsExclude", PlistValue(std::string(100000, ','))}});
    ASSERT_TRUE(ads->adLocations());
    ASSERT_EQ(ads->adLocations()->size(), 64u);
    EXPECT_EQ(ads->adLocations()->back(), "L63");
    ASSERT_TRUE(ads->adLocationsExclude());
    EXPECT_EQ(ads->adLocationsExclude()->size(), 64u);
    EXPECT_EQ(placeAt("L10"), "top");
    EXPECT_EQ(placeAt("L100"), "hidden");
    EXPECT_EQ(log.count("GameEngineAds: Locations include 'L0,L1,L2,"), 1);
    EXPECT_FALSE(log.contains("L64"));
    EXPECT_EQ(log.count("GameEngineAds: dropped "), 2);
}

TEST_F(AdsTest, ForceHideHoldsEverywhereUntilLifted) {
    configure({{"ShowAlways", true}, {"AdmobID", "unit"}});
    EXPECT_EQ(placeAt("Game"), "top");
    // Forced hiding overrides every location, but adsToDismissAvailable stays true because a
    // banner is still configured; lifting it restores visibility without another setLocation.
    ads->setForceHide(true);
    EXPECT_EQ(placeAt("MainMenu"), "hidden");
    EXPECT_TRUE(ads->adsToDismissAvailable());
    ads->setForceHide(false);
    EXPECT_TRUE(ads->adsVisible());
}

TEST_F(AdsTest, TemporaryDisablingPerType) {
    // With a banner: "Banner" covers banners only; without the key, both kinds.
    configure({{"ShowAlways", true}, {"MopubID", "unit"}, {"TemporarlyDisable", "Banner"}});
    // Type 0 is the banner and type 1 the interstitial here; with "Banner" only type 0 is
    // disabled, and the remaining time is the full 600 because the clock has not moved.
    EXPECT_EQ(placeAt("Menu"), "top");
    EXPECT_FALSE(ads->adsTemporarlyDisabled());
    ads->disableAdsForSeconds(600);
    EXPECT_FALSE(ads->adsVisible());
    EXPECT_TRUE(ads->adsTemporarlyDisabledForType(0));
    EXPECT_FALSE(ads->adsTemporarlyDisabledForType(1));
    EXPECT_DOUBLE_EQ(ads->adsTemporarlyDisabledForSeconds(), 600);
    // The running disabling survives a new configuration; dropping the key widens it to both
    // types.
    configure({{"ShowAlways", true}, {"MopubID", "unit"}});
    EXPECT_TRUE(ads->adsTemporarlyDisabledForType(0));
    EXPECT_TRUE(ads->adsTemporarlyDisabledForType(1));
    // Once the clock passes the 600-second end, the disabling lapses for every type, the remaining
    // time reads 0, and the banner shows again.
    date += 601;
    EXPECT_FALSE(ads->adsTemporarlyDisabledForType(1));
    EXPECT_EQ(ads->adsTemporarlyDisabledForSeconds(), 0);
    EXPECT_EQ(placeAt("Game"), "top");

    // Without a banner view a disabling counts as in force; the key still decides per type.
    const struct {
        const char* kinds;  // nullptr: no key
        bool banner, interstitial;
    } cases[] = {
        {nullptr, true, true}, {"Banner", true, false}, {"interstitial", false, true}, {"ALL", true, true},
        {"none", false, false},
    };
    // Under ShowNever there is no banner view and nothing to dismiss; the key is matched without
    // case ("ALL", "interstitial"), "none" disables neither type, and an absent key disables both.
    for (const auto& c : cases) {
        if (c.kinds)
            configure({{"ShowNever", true}, {"MopubID", "unit"}, {"TemporarlyDisable", c.kinds}});
        else
            configure({{"ShowNever", true}, {"MopubID", "unit"}});
        EXPECT_FALSE(ads->adsToDismissAvailable());
        EXPECT_EQ(ads->adsTemporarlyDisabledForType(0), c.banner) << (c.kinds ? c.kinds : "absent");
        EXPECT_EQ(ads->adsTemporarlyDisabledForType(1), c.interstitial) << (c.kinds ? c.kinds : "absent");
    }
}

TEST_F(AdsTest, NetworkChoiceKeepsAnExistingView) {
    // With both ids the MoPub banner is chosen and loads once; the identical configuration again
    // keeps the same view object and does not load it a second time.
    configure({{"ShowAlways", true}, {"MopubID", "m"}, {"AdmobID", "a"}});
    ASSERT_EQ(ads->bannerActive(), ads->bannerMopub());
    AdBannerView* view = ads->bannerMopub()->bannerView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->adUnitId(), "m");
    EXPECT_EQ(view->loadCount(), 1);
    configure({{"ShowAlways", true}, {"MopubID", "m"}, {"AdmobID", "a"}});
    EXPECT_EQ(ads->bannerMopub()->bannerView(), view);
    EXPECT_EQ(view->loadCount(), 1);

    // Switching networks drops the other network's view; no id drops the banner.
    configure({{"ShowAlways", true}, {"AdmobID", "a"}});
    EXPECT_EQ(ads->bannerActive(), ads->bannerAdmob());
    EXPECT_EQ(ads->bannerMopub()->bannerView(), nullptr);
    EXPECT_EQ(ads->bannerAdmob()->bannerView()->adUnitId(), "a");
    // With no network id there is no active banner and the previous network's view is gone.
    configure({{"ShowAlways", true}});
    EXPECT_EQ(ads->bannerActive(), nullptr);
    EXPECT_EQ(ads->bannerAdmob()->bannerView(), nullptr);
    EXPECT_FALSE(ads->adsToDismissAvailable());
}

TEST_F(AdsTest, SizesAndRectangles) {
    // The banner is 320 x 50 centred across the screen: for a 375-point-wide screen x is (375 -
    // 320) / 2 = 27.5; the bottom position puts y at the screen height minus 50, and the view's
    // frame follows the same rectangle.
    const CGRect screen = UIScreen::mainScreen().bounds();  // portrait points
    configure({{"ShowAlways", true}, {"MopubID", "m"}});
    ads->setAdPosition(GameEngineAdsBase::PositionTop);
    EXPECT_TRUE(CGRectEqualToRect(ads->getAdRect(), CGRectMake((screen.size.width - 320) / 2, 0, 320, 50)));
    ads->setAdPosition(GameEngineAdsBase::PositionBottom);
    const CGRect bottom = CGRectMake((screen.size.width - 320) / 2, screen.size.height - 50, 320, 50);
    EXPECT_TRUE(CGRectEqualToRect(ads->getAdRect(), bottom));
    EXPECT_TRUE(CGRectEqualToRect(ads->bannerMopub()->bannerView()->frame(), bottom));

    // The "AdSizeForIPhone" key applies only on a phone that is neither an iPad nor a 4-inch
    // device, so the test stops if the simulated device is anything else.
    ASSERT_FALSE(gameEngineDevice->isIPad() || gameEngineDevice->is4InchDevice());  // an ordinary phone
    configure({{"ShowAlways", true}, {"AdmobID", "a"}, {"AdSizeForIPhone", "large"}});
    EXPECT_EQ(ads->bannerAdmob()->adSize(), GameEngineAdsBase::SizeLarge);
    EXPECT_EQ(ads->getAdRect().size.width, 728);
    EXPECT_EQ(ads->getAdRect().size.height, 90);

    const struct {
        const char* value;
        int size;
    } names[] = {{"Small", 0}, {"NORMAL", 1}, {"large", 2}, {"Smart", 3}, {"huge", 0}};
    // Each configure leaves only the iPad key, so the "IPhone5" lookup always falls back to its
    // given default. Names are read without case, while an unknown name ("huge") gives 0, not the
    // passed default of 2.
    for (const auto& n : names) {
        configure({{"AdSizeForIPad", n.value}});
        EXPECT_EQ(ads->getAdSizeFor("IPad", 2), n.size) << n.value;
        EXPECT_EQ(ads->getAdSizeFor("IPhone5", 1), 1) << "absent key gives the default";
    }
    EXPECT_EQ(ads->bannerAdmob()->sizeForAdSize(GameEngineAdsBase::SizeNormal).width, 468);
    EXPECT_EQ(ads->bannerAdmob()->sizeForAdSize(GameEngineAdsBase::SizeSmart).width, 320);
}

TEST_F(AdsTest, ReloadsAndObservers) {
    // Allocated with new and released at the end with release(), as an NSObject.
    auto* counter = new Counter();
    ads->registerObserver(counter);
    ads->registerObserver(counter);  // once
    EXPECT_EQ(counter->calls, 1);    // told at once
    configure({{"ShowAlways", true},
               {"MopubID", "m"},
               {"ReloadOnGetVisible", true},
               {"ShowLocations", "Menu"},
               {"ShowLocationsRefresh", "MainMenu"}});
    // The configuration itself may already have loaded the view, so later loads are counted from
    // this baseline.
    AdBannerView* view = ads->bannerMopub()->bannerView();
    const int loads = view->loadCount();
    EXPECT_GT(counter->calls, 1);
    EXPECT_EQ(placeAt("Game"), "hidden");
    // ReloadOnGetVisible loads one new ad on the change from hidden to visible; staying visible at
    // the same place loads nothing more.
    EXPECT_EQ(placeAt("Menu"), "top");  // visible again: a new ad
    EXPECT_EQ(view->loadCount(), loads + 1);
    EXPECT_EQ(placeAt("Menu"), "top");  // already visible
    EXPECT_EQ(view->loadCount(), loads + 1);
    // MainMenu is only in the refresh list, not in the show list, so the banner hides and the
    // reload is flagged to happen at the next showing.
    EXPECT_EQ(placeAt("MainMenu"), "hidden");  // the refresh waits for the next showing
    EXPECT_TRUE(ads->reloadRequested());

    const int before = counter->calls;
    ads->unregisterObserver(counter);
    // After unregistering, a visibility change no longer reaches the counter.
    ads->hideAds();
    EXPECT_EQ(counter->calls, before);
    counter->release();
}

TEST_F(AdsTest, FreeInstallsOnly) {
    // A first start: the same configuration settles the install type before the banner rule reads it.
    configure({{"ShowIfAppWasInstalledAsFree", true}, {"MopubID", "m"}});
    EXPECT_EQ(gameEngineStatistics->appFirstInstallType(), GameEngineStatistics::InstallPaid);
    EXPECT_FALSE(ads->adsToDismissAvailable());
    EXPECT_FALSE(ads->adsActive());
    // Once the install type is switched to free, a fresh configuration with the same rule turns
    // the banner on.
    gameEngineStatistics->setAppFirstInstallType(GameEngineStatistics::InstallFree);
    configure({{"ShowIfAppWasInstalledAsFree", true}, {"MopubID", "m2"}});
    EXPECT_TRUE(ads->adsToDismissAvailable());
    EXPECT_TRUE(ads->adsActive());
}

}  // namespace
