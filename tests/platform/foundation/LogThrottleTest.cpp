// One throttled source on a hand-moved clock: which lines get through, and what they count.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/LogThrottle.h"
#include "support/TestSupport.h"

namespace {

// Step times are offsets from a manual clock that starts at 100, and n counts every step, not only
// lines; so in the first case the third step, at 1.0, logs "x 3" and reports the one line held at
// 0.5.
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
        // The scoped clock makes this hand-set clock the one the throttle reads, so each step's
        // time is exact.
        platform::ManualClock clock(100);
        platform::ScopedClock scoped(clock);
        testsupport::LogCapture log;
        platform::LogThrottle throttle("src");
        int n = 0;
        for (const Step& step : c.steps) {
            clock.set(100 + step.at);
            const size_t before = log.lines().size();
            // n goes up on flush steps too, so the numbers inside a line show which step wrote it.
            ++n;
            if (step.what == 'l') throttle.log("x %d", n);
            else if (step.what == 'd') throttle.flushDue();
            else throttle.flush();
            // A step logs at most one line: a passed line, a summary, or nothing.
            if (step.logged) {
                ASSERT_EQ(log.lines().size(), before + 1) << "step at " << step.at;
                EXPECT_EQ(log.lines().back(), step.logged);
            } else {
                EXPECT_EQ(log.lines().size(), before) << "step at " << step.at;
            }
        }
    }
}

// Five lines inside the same second: the first passes and four are held, and leaving the scope
// says the held count with no flush called.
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

}  // namespace
