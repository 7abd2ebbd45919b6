// One throttled source on a hand-moved clock: which lines get through, and what they count.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/LogThrottle.h"
#include "support/TestSupport.h"

namespace {

TEST(LogThrottle, OneLineASecondAndTheRestCounted) {
    // Each step: a time, then what happens: 'l' a line, 'd' flushDue, 'f' flush.
    struct Step {
        double at;
        char what;
        const char* logged;  // nullptr: nothing
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"the first line passes, the next within the second is held",
         {{0, 'l', "x 1"}, {0.5, 'l', nullptr}, {1.0, 'l', "x 3 (and 1 more held back since the last line)"}}},
        {"a summary once the second has passed takes that second's turn",
         {{0, 'l', "x 1"}, {0.2, 'l', nullptr}, {1.1, 'd', "src: 1 more lines held back since the last line"},
          {1.2, 'l', nullptr}, {2.0, 'd', nullptr}, {2.2, 'd', "src: 1 more lines held back since the last line"}}},
        {"no summary before the second has passed, nor with nothing held",
         {{0, 'l', "x 1"}, {0.5, 'd', nullptr}, {0.6, 'l', nullptr}, {0.9, 'd', nullptr}, {5, 'd', "src: 1 more lines held back since the last line"},
          {9, 'd', nullptr}}},
        {"a flush says what is held whatever the time",
         {{0, 'l', "x 1"}, {0.1, 'l', nullptr}, {0.2, 'f', "src: 1 more lines held back since the last line"},
          {0.3, 'f', nullptr}, {0.4, 'l', nullptr}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ManualClock clock(100);
        platform::ScopedClock scoped(clock);
        testsupport::LogCapture log;
        platform::LogThrottle throttle("src");
        int n = 0;
        for (const Step& step : c.steps) {
            clock.set(100 + step.at);
            const size_t before = log.lines().size();
            ++n;
            if (step.what == 'l') throttle.log("x %d", n);
            else if (step.what == 'd') throttle.flushDue();
            else throttle.flush();
            if (step.logged) {
                ASSERT_EQ(log.lines().size(), before + 1) << "step at " << step.at;
                EXPECT_EQ(log.lines().back(), step.logged);
            } else {
                EXPECT_EQ(log.lines().size(), before) << "step at " << step.at;
            }
        }
    }
}

TEST(LogThrottle, WhatIsHeldIsSaidWhenTheSourceGoes) {
    platform::ManualClock clock(100);
    platform::ScopedClock scoped(clock);
    testsupport::LogCapture log;
    {
        platform::LogThrottle throttle("src");
        for (int i = 0; i < 5; ++i) throttle.log("line %d", i);
    }
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"line 0", "src: 4 more lines held back since the last line"}));
}

// The lines one document causes: each once and within the allowance, the line that would pass it
// held back with one line saying so, none while hushed; a new document starts afresh, the same one
// does not.
TEST(LogBudget, EachLineOnceWithinItsBytesUntilANewDocument) {
    testsupport::LogCapture log;
    platform::LogBudget budget("src", "this document's lines", 20);
    struct Step {
        char what;  // 'l' logs `line`; 'r' renews for the document `line` names; 'h' hushes
        const char* line;
        std::vector<std::string> logged;
        size_t held;
    };
    const Step steps[] = {
        {'r', "1", {}, 0},
        {'l', "abcdef", {"abcdef"}, 0},
        {'l', "abcdef", {}, 0},
        {'l', "0123456789", {"0123456789"}, 0},
        {'l', "xyzxyz", {"src: this document's lines said 16 bytes; the rest are not said"}, 1},
        {'l', "q", {}, 2},
        {'r', "1", {}, 2},
        {'l', "r", {}, 3},
        {'r', "2", {}, 0},
        {'l', "abcdef", {"abcdef"}, 0},
        {'h', nullptr, {}, 0},
        {'l', "ghi", {}, 0},
        {'r', "3", {}, 0},
        {'l', "ghi", {"ghi"}, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(1, step.what) + (step.line ? step.line : ""));
        log.clear();
        if (step.what == 'l') budget.log("%s", step.line);
        if (step.what == 'r') budget.renewFor(std::stoull(step.line));
        if (step.what == 'h') budget.hush();
        EXPECT_EQ(log.lines(), step.logged);
        EXPECT_EQ(budget.held(), step.held);
    }
}

// Outside text in a line: whole while short, else its first bytes on a character's start and its
// length. Control bytes, and bytes that are no character, are shown as escapes, so a text can neither
// write a line of its own nor reach the terminal; the escapes count toward the bytes shown.
TEST(LogText, LongTextIsCutOnACharacterStartAndControlBytesAreEscaped) {
    const std::string e = "\xc3\xa9";  // two bytes
    const struct {
        std::string text;
        size_t most;
        std::string shown;
    } cases[] = {
        {"short", 160, "short"},
        {std::string(160, 'a'), 160, std::string(160, 'a')},
        {std::string(161, 'a'), 160, std::string(160, 'a') + "... (161 bytes)"},
        {"ab" + e + e, 3, "ab... (6 bytes)"},
        {"ab" + e + e, 4, "ab" + e + "... (6 bytes)"},
        {"promo.png\nGameEngineAppConfig: Downloaded app configuration", 160,
         "promo.png\\nGameEngineAppConfig: Downloaded app configuration"},
        {"a\r\tb", 160, "a\\r\\tb"},
        {"\x1b]2;title\x07\x1b[2J", 160, "\\x1b]2;title\\x07\\x1b[2J"},
        {std::string("nul\0del\x7f", 8), 160, "nul\\x00del\\x7f"},
        {"csi\xc2\x9b" + e, 160, "csi\\u009b" + e},  // U+009B, the 8-bit escape
        {"lone\x9b\xff\xc3", 160, "lone\\x9b\\xff\\xc3"},
        {std::string(100, '\n'), 160, [] {
             std::string s;
             for (int i = 0; i < 80; ++i) s += "\\n";
             return s + "... (100 bytes)";
         }()},
        {"ab\x1b", 4, "ab... (3 bytes)"},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::logText(c.text, c.most), c.shown) << c.shown;
}

}  // namespace
