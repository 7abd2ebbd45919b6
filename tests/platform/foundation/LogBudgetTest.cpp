// The lines one document causes, each once and within its allowance: a budget of its own, and shares
// of a whole that hold the document's lines to the whole's allowance however the shares add up.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/LogBudget.h"
#include "support/TestSupport.h"

namespace {

// Each line once and within the allowance, the line that would pass it held back with one line
// saying so, none while hushed. A share's line counts toward its whole too: once the whole is spent,
// no share says more, though its own allowance has room (the shares here add up to more than it).
TEST(LogBudget, EachLineOnceWithinItsOwnAndItsWholesBytes) {
    testsupport::LogCapture log;
    auto whole = std::make_shared<platform::LogBudget>("doc", "this document's lines", 30);
    platform::LogBudget a("a", "a's lines", 20, whole), b("b", "b's lines", 20, whole), c("c", "c's lines", 20, whole);
    platform::LogBudget* budgets[] = {whole.get(), &a, &b, &c};
    struct Step {
        const char* name;
        char who;  // 'w' the whole, 'a', 'b' or 'c' a share; an upper-case letter hushes it
        const char* line;
        std::vector<std::string> logged;
        std::vector<size_t> held;   // the whole's, a's, b's and c's
        std::vector<size_t> spent;  // likewise
    };
    const Step steps[] = {
        {"a line", 'a', "abcdef", {"abcdef"}, {0, 0, 0, 0}, {6, 6, 0, 0}},
        {"said once", 'a', "abcdef", {}, {0, 0, 0, 0}, {6, 6, 0, 0}},
        {"the same line through another share", 'b', "abcdef", {"abcdef"}, {0, 0, 0, 0}, {12, 6, 6, 0}},
        {"the whole's own line", 'w', "xy", {"xy"}, {0, 0, 0, 0}, {14, 6, 6, 0}},
        {"once there too", 'w', "xy", {}, {0, 0, 0, 0}, {14, 6, 6, 0}},
        {"a hushed share", 'C', nullptr, {}, {0, 0, 0, 0}, {14, 6, 6, 0}},
        {"says nothing", 'c', "hushed", {}, {0, 0, 0, 0}, {14, 6, 6, 0}},
        {"within both", 'a', "0123456789", {"0123456789"}, {0, 0, 0, 0}, {24, 16, 6, 0}},
        {"past the share's", 'a', "uvwxyz", {"a: a's lines said 16 bytes; the rest are not said"}, {0, 1, 0, 0},
         {24, 16, 6, 0}},
        {"a spent share holds back", 'a', "q", {}, {0, 2, 0, 0}, {24, 16, 6, 0}},
        {"within the share, past the whole's", 'b', "0123456789",
         {"doc: this document's lines said 24 bytes; the rest are not said"}, {1, 2, 1, 0}, {24, 16, 6, 0}},
        {"nothing more through any share", 'b', "r", {}, {2, 2, 2, 0}, {24, 16, 6, 0}},
        {"nor through the whole", 'w', "s", {}, {3, 2, 2, 0}, {24, 16, 6, 0}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        log.clear();
        const char who = static_cast<char>(std::tolower(step.who));
        platform::LogBudget& budget = who == 'w' ? *whole : who == 'a' ? a : who == 'b' ? b : c;
        if (std::isupper(step.who)) budget.hush();
        else budget.log("%s", step.line);
        EXPECT_EQ(log.lines(), step.logged);
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(budgets[i]->held(), step.held[i]) << i;
            EXPECT_EQ(budgets[i]->spent(), step.spent[i]) << i;
        }
    }
}

}  // namespace
