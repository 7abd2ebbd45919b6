// The configuration's digest: what the main thread reads, made once beside the parse, with texts
// cut to their use, filters lower-cased and numbers held to their ranges.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

#include "framework/online/GameEngineConfigDigest.h"
#include "support/PlistBuilders.h"

namespace {

using platform::PlistValue;
using testsupport::array;
using testsupport::dict;

PlistValue withNotification(const char* key, const PlistValue& value) {
    return dict({{"Notification", dict({{key, value}})}});
}

TEST(ConfigDigest, NumbersAreHeldToTheirRangesWhateverTheyAre) {
    const double nan = std::nan("");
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
        SCOPED_TRACE(std::string(c.key) + " " + platform::serializePlist(c.value));
        const GameEngineConfigDigest d = GameEngineConfigDigest::fromConfiguration(withNotification(c.key, c.value));
        ASSERT_TRUE(d.notification.present);
        EXPECT_EQ(d.notification.days, c.days);
        EXPECT_EQ(d.notification.hour, c.hour);
        EXPECT_EQ(d.notification.minute, c.minute);
    }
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
    const std::string filter = "goal,us" + std::string(4096 - 7, 'x');
    for (const auto& c : d.campaigns) {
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
        EXPECT_TRUE(c.countries.accepts("de"));
        EXPECT_FALSE(c.countries.accepts("us"));
    }
    // A cut falls on a character's start.
    const std::string name = std::string(159, 'a') + "\xc3\xa9";
    EXPECT_EQ(GameEngineConfigDigest::cut(name, 160), std::string(159, 'a'));
}

TEST(ConfigDigest, ListsAreCapped) {
    PlistValue many = PlistValue::makeArray();
    PlistValue providers = PlistValue::makeArray();
    for (int i = 0; i < 40; ++i) providers.push(dict({{"Framework", "Heyzap"}}));
    for (int i = 0; i < 100; ++i) many.push(dict({{"Mediation", providers}}));
    const GameEngineConfigDigest d =
        GameEngineConfigDigest::fromConfiguration(dict({{"Interstitial", dict({{"Campaigns", many}})}}));
    EXPECT_EQ(d.campaigns.size(), 64u);
    EXPECT_EQ(d.campaignsDropped, 36u);
    EXPECT_EQ(d.providersDropped, 64u * 24);
    for (const auto& c : d.campaigns) EXPECT_EQ(c.mediation.size(), 16u);
}

}  // namespace
