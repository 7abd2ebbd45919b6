// The configuration's digest: what the main thread reads, made once beside the parse, with texts
// cut to their use, filters lower-cased and numbers held to their ranges.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "framework/online/GameEngineAppConfig.h"
#include "framework/online/GameEngineConfigDigest.h"
#include "framework/online/GameEngineInterstitialNewsfeed.h"
#include "framework/online/GameEngineMoreGamesManager.h"
#include "support/PlistBuilders.h"

namespace {

using platform::PlistValue;
using testsupport::array;
using testsupport::dict;

// Wraps a single key as {"Notification": {key: value}}, so each case sets one field and the other
// two are expected to stay 0.
PlistValue withNotification(const char* key, const PlistValue& value) {
    return dict({{"Notification", dict({{key, value}})}});
}

TEST(ConfigDigest, NumbersAreHeldToTheirRangesWhateverTheyAre) {
    const double nan = std::nan("");
    // Days are held to ±3650, hours to 0..23 and minutes to 0..59, whether the value arrives as
    // int, int64, double or a digit string; NaN gives 0, and a negative hour goes to 0.
    const struct {
        const char* key;
        PlistValue value;
        int days, hour, minute;
    } cases[] = {
        {"Days", PlistValue(12), 12, 0, 0},
        {"Days", PlistValue(int64_t(INT_MAX)), 3650, 0, 0},
        {"Days", PlistValue(int64_t(INT_MIN)), -3650, 0, 0},
        {"Days", PlistValue(106752), 3650, 0, 0},
        {"Days", PlistValue(-106752), -3650, 0, 0},
        {"Days", PlistValue(200000), 3650, 0, 0},
        {"Days", PlistValue(INT64_MAX), 3650, 0, 0},
        {"Days", PlistValue(1e300), 3650, 0, 0},
        {"Days", PlistValue(-1e300), -3650, 0, 0},
        {"Days", PlistValue(nan), 0, 0, 0},
        {"Days", PlistValue("99999999999999999999"), 3650, 0, 0},
        {"Hour", PlistValue(9), 0, 9, 0},
        {"Hour", PlistValue(25), 0, 23, 0},
        {"Hour", PlistValue(int64_t(INT_MIN)), 0, 0, 0},
        {"Min", PlistValue(75), 0, 0, 59},
        {"Min", PlistValue(nan), 0, 0, 0},
    };
    for (const auto& c : cases) {
        // The serialized value in the trace names the failing case.
        SCOPED_TRACE(std::string(c.key) + " " + platform::serializePlist(c.value));
        const GameEngineConfigDigest d = GameEngineConfigDigest::fromConfiguration(withNotification(c.key, c.value));
        ASSERT_TRUE(d.notification.present);
        EXPECT_EQ(d.notification.days, c.days);
        EXPECT_EQ(d.notification.hour, c.hour);
        EXPECT_EQ(d.notification.minute, c.minute);
    }
    // ShowAfterRequests is held to the int range instead: 1e300 gives INT_MAX, INT64_MIN gives
    // INT_MIN, NaN gives 0.
    const auto campaign = [](PlistValue every) {
        return GameEngineConfigDigest::campaign(dict({{"ShowAfterRequests", every}})).showAfterRequests;
    };
    EXPECT_EQ(campaign(PlistValue(1e300)), INT_MAX);
    EXPECT_EQ(campaign(PlistValue(INT64_MIN)), INT_MIN);
    EXPECT_EQ(campaign(PlistValue(nan)), 0);
}

// One long text named by every filter of every campaign (a binary list names it for a few bytes a
// use): the digest keeps what a filter needs, lower-cased, and a name as a label.
TEST(ConfigDigest, TextsAreCutToWhatTheirUseNeeds) {
    // "Goal,US" plus 1,040,000 'X' makes 1,040,007 bytes, the count the name label must show.
    const std::string shared = "Goal,US" + std::string(1040000, 'X');
    PlistValue campaigns = PlistValue::makeArray();
    for (int i = 0; i < 8; ++i)
        campaigns.push(dict({{"Name", PlistValue(shared)},
                             {"CountriesExclude", PlistValue(shared)},
                             {"DeviceFamilyExclude", PlistValue(shared)},
                             {"AppInstallTypeExclude", PlistValue(shared)},
                             {"Locations", PlistValue(shared)},
                             {"MinAppVersion", PlistValue(shared)},
                             {"Mediation", array({dict({{"Framework", PlistValue(shared)},
                                                        {"CountriesInclude", PlistValue(shared)}})})}}));
    const GameEngineConfigDigest d =
        GameEngineConfigDigest::fromConfiguration(dict({{"Interstitial", dict({{"Campaigns", campaigns}})}}));
    ASSERT_EQ(d.campaigns.size(), 8u);
    // A filter keeps 4096 bytes, lower-cased: "goal,us" (7 bytes) followed by 4089 'x'.
    const std::string filter = "goal,us" + std::string(4096 - 7, 'x');
    for (const auto& c : d.campaigns) {
        // Names and version texts keep 160 bytes of value, and their shown labels stay under 200
        // bytes.
        EXPECT_EQ(c.name.value.size(), 160u);
        EXPECT_NE(c.name.shown.find("(1040007 bytes)"), std::string::npos);
        EXPECT_LT(c.name.shown.size(), 200u);
        EXPECT_EQ(c.countries.exclude, filter);
        EXPECT_EQ(c.deviceFamily.exclude, filter);
        EXPECT_EQ(c.installType.exclude, filter);
        EXPECT_EQ(c.locations, filter);
        EXPECT_LT(c.locationsShown.size(), 200u);
        ASSERT_TRUE(c.minVersion);
        EXPECT_EQ(c.minVersion->value.size(), 160u);
        ASSERT_EQ(c.mediation.size(), 1u);
        EXPECT_EQ(c.mediation[0].countries.include, filter);
        // "us" appears in the lower-cased exclude list, so it is refused while "de" passes.
        EXPECT_TRUE(c.countries.accepts("de"));
        EXPECT_FALSE(c.countries.accepts("us"));
    }
    // A cut falls on a character's start.
    const std::string name = std::string(159, 'a') + "\xc3\xa9";
    EXPECT_EQ(GameEngineConfigDigest::cut(name, 160), std::string(159, 'a'));
}

// At most 64 campaigns of 16 providers each are read; the bound on what a configuration hands the
// main thread may keep fewer (above).
TEST(ConfigDigest, ListsAreCapped) {
    // Builds count campaigns, each holding the same list of providers entries.
    auto campaigns = [](int count, int providers) {
        PlistValue mediation = PlistValue::makeArray();
        for (int i = 0; i < providers; ++i) mediation.push(dict({{"Framework", "Heyzap"}}));
        PlistValue many = PlistValue::makeArray();
        for (int i = 0; i < count; ++i) many.push(dict({{"Mediation", mediation}}));
        return GameEngineConfigDigest::fromConfiguration(dict({{"Interstitial", dict({{"Campaigns", many}})}}));
    };
    // 100 campaigns keep 64 and count 36 as dropped; with 40 providers each of 10 campaigns keeps
    // 16, so 10 x 24 = 240 providers are dropped.
    const GameEngineConfigDigest many = campaigns(100, 2);
    EXPECT_EQ(many.campaigns.size(), 64u);
    EXPECT_EQ(many.campaignsDropped, 36u);
    for (const auto& c : many.campaigns) EXPECT_EQ(c.mediation.size(), 2u);
    const GameEngineConfigDigest crowded = campaigns(10, 40);
    EXPECT_EQ(crowded.campaigns.size(), 10u);
    EXPECT_EQ(crowded.providersDropped, 10u * 24);
    for (const auto& c : crowded.campaigns) EXPECT_EQ(c.mediation.size(), 16u);
}

// What a reading hands the main thread, as this test counts it: every entry's own size (each list
// as long as the room it holds) and every text's bytes, the picture names' set with them.
size_t handedBytes(const GameEngineAppConfig::Reading& r) {
    using D = GameEngineConfigDigest;
    // Starts from the fixed sizes of the three listings; each vector then counts capacity times
    // element size, so reserved but unused room counts too, while strings count only their length.
    size_t n = sizeof(D) + sizeof(GameEngineNewsfeedListing) + sizeof(GameEngineMoreGamesListing);
    auto text = [](const D::Text& t) { return t.value.size() + t.shown.size(); };
    auto optional = [](const std::optional<std::string>& t) { return t ? t->size() : 0; };
    auto filter = [&](const D::Filter& f) { return optional(f.include) + optional(f.exclude); };
    auto version = [&](const std::optional<D::Text>& t) { return t ? text(*t) : 0; };
    auto room = [](const auto& list) { return list.capacity() * sizeof list[0]; };
    n += room(r.digest->campaigns);
    for (const D::Campaign& c : r.digest->campaigns) {
        n += text(c.name) + filter(c.installType) + filter(c.countries) + filter(c.deviceFamily) +
             version(c.minVersion) + version(c.maxVersion) + optional(c.locations) + c.locationsShown.size() +
             text(c.policyName) + room(c.mediation);
        for (const D::Provider& p : c.mediation)
            n += text(p.framework) + filter(p.installType) + filter(p.countries) + version(p.minVersion) +
                 version(p.maxVersion);
    }
    // Each of the four location lists is optional and counted only when present.
    for (const auto* l : {&r.digest->ads.show, &r.digest->ads.bottom, &r.digest->ads.exclude, &r.digest->ads.refresh})
        if (*l) {
            n += (*l)->shown.size() + room((*l)->names);
            for (const std::string& name : (*l)->names) n += name.size();
        }
    n += room(r.newsfeed->feeds);
    for (const GameEngineNewsfeedListing::Feed& f : r.newsfeed->feeds) {
        n += f.name.size() + f.applicationKey.size() + f.image.size() + f.imageFileName.size() +
             f.ignoredImageFileName.size() + room(f.actions);
        for (const GameEngineNewsfeedListing::Action& a : f.actions) n += a.link.size() + a.touchURL.size();
    }
    n += room(r.moreGames->entries);
    for (const GameEngineMoreGamesEntry& e : r.moreGames->entries) {
        for (const std::string* t : {&e.appID, &e.iTunesPath, &e.androidPath, &e.amazonPath, &e.trailerPath, &e.imageSD,
                                     &e.imageHD, &e.header, &e.description, &e.ignoredTrailer, &e.ignoredImageSD,
                                     &e.ignoredImageHD})
            n += t->size();
    }
    for (const std::string& name : r.pictureNames) n += name.size();
    return n;
}

// A text held once, as a binary list holds a text named at every key for a few bytes a use.
PlistValue shared(std::string text) { return PlistValue(std::make_shared<const std::string>(std::move(text))); }

// The whole of what a configuration hands the main thread is bounded in bytes, whatever a binary
// list shares: one 15 kB address at every action, distinct addresses of 2 kB, 4 kB filters at every
// provider, long texts at every title. Addresses past 2 kB are refused, texts cut to what their
// labels show; what passes the bound is dropped, said once when the configuration is taken.
TEST(ConfigDigest, AConfigurationHandsTheMainThreadABoundedWhole) {
    // The 15000-byte address is longer than kAddressBytes and is refused wherever it is named, so
    // the feeds sharing it stay within the bound and drop nothing.
    const PlistValue longAddress = shared("http://127.0.0.1/" + std::string(15000, 'a'));
    const PlistValue longText = shared(std::string(15000, 't'));
    // Makes 64 feeds of 16 actions; action a of feed f takes address(f * 16 + a) for both link and
    // touch address, and feed f's image takes address(f).
    auto feeds = [](const std::function<PlistValue(int)>& address) {
        PlistValue list = PlistValue::makeArray();
        for (int f = 0; f < 64; ++f) {
            PlistValue actions = PlistValue::makeArray();
            for (int a = 0; a < 16; ++a)
                actions.push(dict({{"Link", address(f * 16 + a)}, {"TouchURL", address(f * 16 + a)},
                                   {"TouchArea", PlistValue("{{0,0},{10,10}}")}}));
            list.push(dict({{"Name", PlistValue("f" + std::to_string(f))}, {"Image", address(f)},
                            {"ImageFileName", PlistValue("f" + std::to_string(f) + ".png")}, {"Actions", actions}}));
        }
        return dict({{"Configuration", dict({{"Newsfeed", dict({{"Feeds", list}})}})}});
    };
    // Pads a prefix carrying the index with 'd' to exactly kAddressBytes, so every address passes
    // the length limit yet none is shared; 64 x 16 actions of two such addresses each pass the
    // bound and are dropped in part.
    auto distinct = [](int i) {
        std::string a = "http://127.0.0.1/" + std::to_string(i) + "/";
        return PlistValue(a + std::string(GameEngineConfigDigest::kAddressBytes - a.size(), 'd'));
    };
    PlistValue campaigns = PlistValue::makeArray();
    // Every provider's filters start with a distinct number, so no two of the 1024 filter texts
    // are shared; the case is expected to pass the bound and drop.
    for (int c = 0; c < 64; ++c) {
        PlistValue mediation = PlistValue::makeArray();
        for (int p = 0; p < 16; ++p)
            mediation.push(dict({{"Framework", PlistValue("Heyzap")},
                                 {"CountriesInclude", PlistValue(std::to_string(c * 16 + p) + std::string(5000, 'c'))},
                                 {"AppInstallTypeExclude", PlistValue(std::to_string(p) + std::string(5000, 'i'))}}));
        campaigns.push(dict({{"Name", PlistValue("c" + std::to_string(c))}, {"Mediation", mediation}}));
    }
    PlistValue titles = PlistValue::makeArray();
    // Every title names one 15000-byte text; the texts are cut to kTextBytes and the 64 titles
    // stay within the bound.
    for (int t = 0; t < 64; ++t)
        titles.push(dict({{"ID", PlistValue(std::to_string(t))}, {"iTunesPath", PlistValue("app/x")},
                          {"header", longText}, {"description", longText}, {"androidPath", longText},
                          {"amazonPath", longText}, {"imageSD", PlistValue("p" + std::to_string(t) + ".png")}}));
    // Lists whose entries are no dictionaries, beside titles that reach the bound by themselves.
    PlistValue notCampaigns = PlistValue::makeArray();
    PlistValue emptyFeeds = PlistValue::makeArray();
    for (int i = 0; i < 64; ++i) {
        notCampaigns.push(PlistValue("c"));
        PlistValue actions = PlistValue::makeArray();
        for (int a = 0; a < 16; ++a) actions.push(PlistValue("a"));
        emptyFeeds.push(dict({{"Name", PlistValue("f")}, {"Actions", actions}}));
    }
    PlistValue longTitles = PlistValue::makeArray();
    // Three distinct addresses of full length per title for 64 titles.
    for (int t = 0; t < 64; ++t)
        longTitles.push(dict({{"ID", PlistValue(std::to_string(t))}, {"iTunesPath", distinct(3 * t)},
                              {"androidPath", distinct(3 * t + 1)}, {"amazonPath", distinct(3 * t + 2)}}));
    const PlistValue sharedFeeds = feeds([&](int) { return longAddress; });
    const PlistValue distinctFeeds = feeds(distinct);
    struct Case {
        const char* name;
        PlistValue config;
        bool dropped;
    };
    const Case cases[] = {
        {"64 x 16 actions naming one 15 kB address", dict({{"Interstitial", sharedFeeds}}), false},
        {"64 x 16 actions of distinct 2 kB addresses", dict({{"Interstitial", distinctFeeds}}), true},
        {"64 campaigns of 16 providers with 5 kB filters",
         dict({{"Interstitial", dict({{"Campaigns", campaigns}})}}), true},
        {"64 titles of 15 kB texts", dict({{"MoreGames", dict({{"Nodes", titles}})}}), false},
        {"all of them", dict({{"Interstitial", dict({{"Campaigns", campaigns}, {"Configuration", distinctFeeds["Configuration"]}})},
                              {"MoreGames", dict({{"Nodes", titles}})}}),
         true},
        {"64 campaigns and 64 x 16 actions that are no dictionaries, and titles of 2 kB addresses",
         dict({{"Interstitial",
                dict({{"Campaigns", notCampaigns},
                      {"Configuration", dict({{"Newsfeed", dict({{"Feeds", emptyFeeds}})}})}})},
               {"MoreGames", dict({{"Nodes", longTitles}})}}),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A reading returns the digest, the newsfeed and the more-games listings together, plus
        // its own byte count, the number dropped and the picture names.
        const GameEngineAppConfig::Reading r = GameEngineAppConfig::read(c.config, "");
        ASSERT_TRUE(r.digest && r.newsfeed && r.moreGames);
        // The total must stay under kMaxBytes, and the reading's own count must be no smaller than
        // this test's count.
        EXPECT_LE(handedBytes(r), GameEngineConfigBytes::kMaxBytes);
        EXPECT_LE(handedBytes(r), r.bytes) << "counted short";
        EXPECT_EQ(r.dropped > 0, c.dropped) << r.dropped;
        // Whatever is kept has addresses no longer than kAddressBytes and texts no longer than
        // kTextBytes.
        for (const auto& f : r.newsfeed->feeds) {
            EXPECT_LE(f.image.size(), GameEngineConfigDigest::kAddressBytes);
            for (const auto& a : f.actions) {
                EXPECT_LE(a.link.size(), GameEngineConfigDigest::kAddressBytes);
                EXPECT_LE(a.touchURL.size(), GameEngineConfigDigest::kAddressBytes);
            }
        }
        for (const auto& e : r.moreGames->entries) {
            EXPECT_LE(e.header.size(), GameEngineConfigDigest::kTextBytes);
            EXPECT_LE(e.description.size(), GameEngineConfigDigest::kTextBytes);
            EXPECT_LE(e.androidPath.size(), GameEngineConfigDigest::kAddressBytes);
        }
    }
    // The feeds kept keep their order: the first ones, as far as the bound takes them.
    const GameEngineAppConfig::Reading r = GameEngineAppConfig::read(dict({{"Interstitial", distinctFeeds}}), "");
    ASSERT_FALSE(r.newsfeed->feeds.empty());
    EXPECT_EQ(r.newsfeed->feeds[0].actions[0].link, *distinct(0).string());
    EXPECT_EQ(r.newsfeed->feeds[0].name, "f0");
}

}  // namespace
