/*
 * Checks GameEngineMisc's time-string formats, clean-up of text for bitmap fonts, shortening of
 * player names to a width, and building a future date at a given hour and minute. Name fitting
 * goes through a pluggable GameEngineTextMeasurer. The fixture installs a fake measurer with fixed
 * widths, so each expected cut can be worked out by hand, and removes it again afterwards. The
 * last test passes nullptr and checks only the shape of a result measured with platform fonts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <ctime>
#include <string>

#include "framework/app/RegistryScope.h"
#include "framework/services/GameEngineMisc.h"

namespace {
// Every UTF-8 byte that starts a character is 10 points wide; "..." is 6 wide.
class FakeMeasurer : public GameEngineTextMeasurer {
public:
    // Records the font and size it was asked for, and counts its calls, so tests can check what
    // was measured and how often.
    float widthOfText(const std::string& text, const std::string& fontName, int fontSize) override {
        lastFont = fontName;
        lastSize = fontSize;
        ++calls;
        if (text == "...") return 6;
        float w = 0;
        for (unsigned char c : text)
            if ((c & 0xC0) != 0x80) w += 10;
        return w;
    }
    std::string lastFont;
    int lastSize = 0;
    int calls = 0;
};

struct MiscFixture : ::testing::Test {
    testsupport::RegistryScope registry;
    // TearDown clears the pointer so the shared instance keeps no reference to this fixture's
    // measurer once the fixture is destroyed.
    void SetUp() override { misc->setTextMeasurer(&measurer); }
    void TearDown() override { misc->setTextMeasurer(nullptr); }
    // Declared after `registry`, so Instance() is called while the scope is already in place.
    GameEngineMisc* misc = GameEngineMisc::Instance();
    FakeMeasurer measurer;
};
}  // namespace

TEST(GameEngineMisc, TimeStrings) {
    testsupport::RegistryScope registry;
    GameEngineMisc* misc = GameEngineMisc::Instance();
    struct Case {
        float seconds;
        const char* text;
    };
    // Under a minute the format is seconds with two decimals. From 60 s on it is m:ss.cc, so 605.5
    // gives 10:05.50.
    for (const auto& c : {Case{75.25f, "1:15.25"}, Case{3.25f, "3.25"}, Case{2.0f, "2.00"}, Case{0.05f, "0.05"},
                          Case{59.99f, "59.99"}, Case{60.0f, "1:00.00"}, Case{605.5f, "10:05.50"},
                          Case{69.07f, "1:09.07"}})
        EXPECT_EQ(misc->convertFloatToTimeString(c.seconds), c.text) << c.seconds;

    // Minutes are padded to two digits and never roll into hours: 3600 s gives 60:00.00.
    EXPECT_EQ(misc->convertSecondsToFixedTimeString(75), "01:15.00");
    EXPECT_EQ(misc->convertSecondsToFixedTimeString(3600), "60:00.00");
    EXPECT_EQ(misc->convertTimeToFixedTimeString(75.25f), "01:15.25");
    EXPECT_EQ(misc->convertTimeToFixedTimeString(3.5f), "00:03.50");

    // The short form pads a single-digit minute with a space (" 1:05.00"). Below a minute it drops
    // the minutes entirely.
    for (const auto& c : {Case{9.5f, "9.50"}, Case{12.0f, "12.00"}, Case{600.0f, "10:00.00"},
                          Case{65.0f, " 1:05.00"}, Case{0.25f, "0.25"}})
        EXPECT_EQ(misc->convertTimeToFixedTimeStringShort(c.seconds), c.text) << c.seconds;
}

TEST(GameEngineMisc, BitmapFontStrings) {
    testsupport::RegistryScope registry;
    GameEngineMisc* misc = GameEngineMisc::Instance();
    // Characters below U+0800 are kept. Each one from U+0800 on becomes '_'. One beyond U+FFFF
    // becomes two, one per UTF-16 unit, and an invalid byte becomes one '_'. Long input is cut to
    // 254 bytes.
    EXPECT_EQ(misc->makeValidBMFontString("Müller"), "Müller");              // U+00FC stays
    EXPECT_EQ(misc->makeValidBMFontString("a\u0800b\u4e2dc"), "a_b_c");       // from U+0800 on
    EXPECT_EQ(misc->makeValidBMFontString("x\U0001F600y"), "x__y");          // two UTF-16 units
    EXPECT_EQ(misc->makeValidBMFontString(std::string(300, 'a')).size(), 254u);
    EXPECT_EQ(misc->makeValidBMFontString("ab\xff"), "ab_");                 // broken UTF-8
}

TEST_F(MiscFixture, ShortPlayerNames) {
    EXPECT_EQ(misc->getShortPlayerName(std::nullopt, "Font", 12, 100, false), std::nullopt);

    // 10 characters, 100 wide: fits as it is.
    EXPECT_EQ(misc->getShortPlayerName(std::string("Abcdefghij"), "Arial", 14, 100, false), "Abcdefghij");
    EXPECT_EQ(measurer.lastFont, "Arial");
    EXPECT_EQ(measurer.lastSize, 14);

    // 80 + 6 fits 86 after cutting to 8 characters.
    EXPECT_EQ(misc->getShortPlayerName(std::string("Abcdefghij"), "F", 12, 86, false), "Abcdefgh...");
    EXPECT_EQ(misc->getShortPlayerName(std::string("Abcdefghij"), "F", 12, 95, false), "Abcdefgh...");
    EXPECT_EQ(misc->getShortPlayerName(std::string("Abcdefghij"), "F", 12, 96, false), "Abcdefghi...");

    // Never fits: the first 7 characters, without dots.
    EXPECT_EQ(misc->getShortPlayerName(std::string("Abcdefghij"), "F", 12, 10, false), "Abcdefg");

    // Short names are not measured.
    measurer.calls = 0;
    // A name of seven characters or fewer comes back without being measured. The one call allowed
    // is for "...".
    EXPECT_EQ(misc->getShortPlayerName(std::string("Abcdefg"), "F", 12, 1, false), "Abcdefg");
    EXPECT_LE(measurer.calls, 1);  // only "..."

    // The bitmap-font clean-up happens first and counts characters, not bytes.
    EXPECT_EQ(misc->getShortPlayerName(std::string("\u4e2d\u4e2d\u4e2dabcdefg"), "F", 12, 10, true), "___abcd");
    // "ü" is one 10-point character, so nine characters plus the dots make 96.
    EXPECT_EQ(misc->getShortPlayerName(std::string("Jürgenbergmann"), "F", 12, 96, false), "Jürgenber...");

    // A long name from outside is not measured once per character it loses.
    measurer.calls = 0;
    // 12 * 10 + 6 = 126. At most 20 measurements for a 10000-character name rules out trying one
    // length at a time.
    EXPECT_EQ(misc->getShortPlayerName(std::string(10000, 'n'), "F", 12, 126, false), std::string(12, 'n') + "...");
    EXPECT_LE(measurer.calls, 20);
}

TEST(GameEngineMisc, DateForDaysAtHourAndMinute) {
    testsupport::RegistryScope registry;
    // Builds 15:42:17 local time on 10 March (tm_mon counts from 0). A tm_isdst of -1 lets mktime
    // work out daylight saving.
    std::tm base{};
    base.tm_year = 2026 - 1900;
    base.tm_mon = 2;
    base.tm_mday = 10;
    base.tm_hour = 15;
    base.tm_min = 42;
    base.tm_sec = 17;
    base.tm_isdst = -1;
    auto now = std::chrono::system_clock::from_time_t(std::mktime(&base));

    // Two days on at 9:30 gives 12 March 09:30:00. The seconds are zeroed.
    auto date = GameEngineMisc::Instance()->getDateForDaysAtHourAndMinute(2, 9, 30, now);
    std::time_t t = std::chrono::system_clock::to_time_t(date);
    std::tm parts{};
    localtime_r(&t, &parts);
    EXPECT_EQ(parts.tm_mday, 12);
    EXPECT_EQ(parts.tm_mon, 2);
    EXPECT_EQ(parts.tm_hour, 9);
    EXPECT_EQ(parts.tm_min, 30);
    EXPECT_EQ(parts.tm_sec, 0);
}

// Any values give a date within ten years of now, never an overflow (the sanitizer stops one).
TEST(GameEngineMisc, DateForDaysOfAnySizeStaysWithinTenYears) {
    testsupport::RegistryScope registry;
    GameEngineMisc* misc = GameEngineMisc::Instance();
    const auto now = std::chrono::system_clock::from_time_t(1781524800);  // 2026-06-15
    const auto day = std::chrono::hours(24);
    const int extremes[] = {INT_MIN, -106752, -3651, -1, 0, 1, 3651, 106752, 200000, INT_MAX};
    for (int days : extremes)
        for (int hour : {INT_MIN, -1, 0, 23, 24, INT_MAX})
            for (int min : {INT_MIN, 0, 59, 60, INT_MAX}) {
                SCOPED_TRACE(std::to_string(days) + " " + std::to_string(hour) + " " + std::to_string(min));
                const auto date = misc->getDateForDaysAtHourAndMinute(days, hour, min, now);
                // The days are held to ±kMaxDaysAway. The result must fall within a day of now
                // plus the held days, whatever out-of-range hour and minute are given.
                const int held = std::clamp(days, -GameEngineMisc::kMaxDaysAway, GameEngineMisc::kMaxDaysAway);
                EXPECT_GE(date, now + (held - 1) * day);
                EXPECT_LE(date, now + (held + 1) * day);
            }
}

TEST(GameEngineMisc, ShortPlayerNameWithPlatformFonts) {
    testsupport::RegistryScope registry;
    GameEngineMisc* misc = GameEngineMisc::Instance();
    // With no measurer, exact widths are unknown. The test checks only that the result is a prefix
    // of the name followed by "...", and that the full name fits at width 1000.
    misc->setTextMeasurer(nullptr);
    const std::string name = "Maximilian Oberhauser";
    auto fitted = misc->getShortPlayerName(name, "Helvetica", 14, 80, false);
    ASSERT_TRUE(fitted);
    EXPECT_LT(fitted->size(), name.size());
    EXPECT_EQ(name.compare(0, fitted->size() - 3, fitted->substr(0, fitted->size() - 3)), 0);
    EXPECT_EQ(fitted->substr(fitted->size() - 3), "...");
    EXPECT_EQ(misc->getShortPlayerName(name, "Helvetica", 14, 1000, false), name);
}
