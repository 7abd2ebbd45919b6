// A quit held by a display that stopped answering says so once the main thread has waited a second
// with its output unread there, and a further signal then ends the process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/app/DisplayWatch.h"
#include "platform/app/TerminateSignals.h"
#include "platform/display/DisplayConnection.h"
#include "platform/foundation/Quit.h"
#include "support/TestSupport.h"

extern char** environ;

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
    constexpr int kPatienceMs = 30000;  // only ends a hang
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    testsupport::TempDir dir;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "GTEST_", 6) != 0) env.push_back(*e);
    env.push_back(std::string(kHeldChild) + "=0");
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = self, filter = "--gtest_filter=HeldChild.*";
    char* argv[] = {program.data(), filter.data(), nullptr};
    int told[2], never[2];
    ASSERT_EQ(pipe2(told, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(never, O_CLOEXEC), 0);
    const std::string log = dir.file("log.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_adddup2(&actions, told[1], 3);
    posix_spawn_file_actions_adddup2(&actions, never[0], 4);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(told[1]);
    close(never[0]);
    ASSERT_EQ(spawned, 0);
    pollfd ready{told[0], POLLIN, 0};
    char r = 0;
    EXPECT_TRUE(poll(&ready, 1, kPatienceMs) == 1 && read(told[0], &r, 1) == 1 && r == 'r');
    kill(pid, SIGTERM);
    const char* line = "brondix: the display does not answer; send the signal again to end it now";
    bool said = false;
    for (int i = 0; i < kPatienceMs / 5 && !said; ++i) {
        said = testsupport::readFile(log).find(line) != std::string::npos;
        if (!said) usleep(5000);
    }
    EXPECT_TRUE(said) << testsupport::readFile(log);
    kill(pid, SIGTERM);
    const int child = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    pollfd ended{child, POLLIN, 0};
    const bool endedInTime = poll(&ended, 1, kPatienceMs) == 1;
    if (!endedInTime) kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    close(child);
    close(told[0]);
    close(never[1]);
    EXPECT_TRUE(endedInTime);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status << "\n"
                                                                   << testsupport::readFile(log);
}

}  // namespace
