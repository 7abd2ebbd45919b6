// A quit held by a display that stopped answering says so once the main thread has waited a second
// with its output unread there, and a further signal then ends the process.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/app/DisplayWatch.h"
#include "platform/app/TerminateSignals.h"
#include "platform/display/DisplayConnection.h"
#include "platform/foundation/Quit.h"
#include "support/SelfChild.h"
#include "support/TestSupport.h"

namespace {

using platform::DisplayWatch;

struct Step {
    double time;
    bool asked, asleep;
    uint64_t cpu;
    long unread;
    bool holds, say;
};

TEST(DisplayWatch, HoldsOnceTheMainThreadHasWaitedOnTheDisplayForItsPatience) {
    struct Case {
        const char* what;
        double patience;
        std::vector<Step> steps;
    } cases[] = {
        {"held for a second, said once", 1,
         {{0, true, true, 7, 20, false, false}, {0.5, true, true, 7, 20, false, false},
          {1.0, true, true, 7, 20, true, true}, {1.5, true, true, 7, 20, true, false}}},
        {"no quit asked", 1, {{0, false, true, 7, 20, false, false}, {5, false, true, 7, 20, false, false}}},
        {"the display reads what it was sent", 1, {{0, true, true, 7, 0, false, false}, {5, true, true, 7, 0, false, false}}},
        {"no display watched", 1, {{0, true, true, 7, -1, false, false}, {5, true, true, 7, -1, false, false}}},
        {"the main thread runs", 1, {{0, true, false, 7, 20, false, false}, {5, true, false, 9, 20, false, false}}},
        // It ran in between: the display answered, the wait starts again, and is said only once a run.
        {"the display answers, then stops again", 1,
         {{0, true, true, 7, 20, false, false}, {1.0, true, true, 7, 20, true, true},
          {1.1, true, true, 8, 20, false, false}, {2.0, true, true, 8, 20, false, false},
          {2.1, true, true, 8, 20, true, false}}},
        {"no patience", 0, {{0, true, true, 7, 20, true, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DisplayWatch watch(c.patience);
        for (const Step& s : c.steps) {
            SCOPED_TRACE(s.time);
            DisplayWatch::Look look;
            look.time = s.time;
            look.quitAsked = s.asked;
            look.mainAsleep = s.asleep;
            look.mainCpu = s.cpu;
            look.unread = s.unread;
            const DisplayWatch::Verdict v = watch.look(look);
            EXPECT_EQ(v.holds, s.holds);
            EXPECT_EQ(v.say, s.say);
        }
    }
}

// The watch is a thread of the run's own: stopped, none is left; once the quit has begun, none starts.
TEST(DisplayWatch, ItsThreadGoesWithItsStopAndNoneStartsAtTheQuit) {
    DisplayWatch::start();
    EXPECT_EQ(testsupport::threadsNamedNow("display watch"), 1u);
    DisplayWatch::stop();
    EXPECT_EQ(testsupport::threadsNamed("display watch", 0), 0u);
    platform::setQuitHasBegun(true);
    DisplayWatch::start();
    EXPECT_EQ(testsupport::threadsNamedNow("display watch"), 0u);
    DisplayWatch::stop();
    platform::setQuitHasBegun(false);
}

constexpr const char* kHeldChild = "BRONDIX_DISPLAY_HELD_CHILD";

// In the child: the program's signals, a display that read nothing of what it was sent (the other end
// of a socket pair), the watch, and the main thread waiting for ever, as in a call on that display.
// It says 'r' on descriptor 3 once it waits.
class HeldChild : public ::testing::Test {
    void TestBody() override {
        platform::takeTerminateSignals();
        int display[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, display), 0);
        platform::DisplayConnection::watchSocket(display[0]);
        ASSERT_EQ(write(display[0], "swap", 4), 4);  // never read
        DisplayWatch::setPatience(std::atof(std::getenv(kHeldChild)));
        DisplayWatch::start();
        (void)!write(3, "r", 1);
        char never = 0;
        while (read(4, &never, 1) != 0) {
        }
        ADD_FAILURE() << "the wait ended";
    }
};

const bool kHeldChildRegistered = std::getenv(kHeldChild) &&
    ::testing::RegisterTest("HeldChild", "Run", nullptr, nullptr, __FILE__, __LINE__,
                            []() -> ::testing::Test* { return new HeldChild(); });

// The process, its main thread held by the display, says so after the first signal, and the next one
// ends it. Before the line, signals are only recorded. A child process, as the process ends.
TEST(DisplayWatch, AFurtherSignalEndsAProcessTheDisplayHolds) {
    testsupport::SelfChild child("HeldChild.*", {std::string(kHeldChild) + "=0"});
    ASSERT_TRUE(child.started());
    EXPECT_TRUE(child.heard('r'));
    kill(child.pid(), SIGTERM);
    const char* line = "brondix: the display does not answer; send the signal again to end it now";
    bool said = false;
    for (int i = 0; i < testsupport::SelfChild::kPatienceMs / 5 && !said; ++i) {
        said = testsupport::readFile(child.log()).find(line) != std::string::npos;
        if (!said) usleep(5000);
    }
    EXPECT_TRUE(said) << testsupport::readFile(child.log());
    kill(child.pid(), SIGTERM);
    int status = 0;
    EXPECT_TRUE(child.ended(status));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status << "\n"
                                                                   << testsupport::readFile(child.log());
}

}  // namespace
