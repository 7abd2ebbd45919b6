// Presenting a headless frame ends it as a swap would, so a long headless run (a whole match, the
// screen-flow tests) does not pile up queued rendering and its memory stays flat; and the fences
// that bound the frames in flight are freed only once the rasteriser is done with them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/TestSupport.h"

extern char** environ;

namespace {

// The test's environment with `replaced` set anew: each entry is "NAME=value", and any variable of
// that name is dropped first; "NAME=" only drops it. An ASAN_OPTIONS entry is appended to the
// inherited options.
std::vector<std::string> childEnvironment(const std::vector<std::string>& replaced) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        bool keep = true;
        for (const std::string& r : replaced)
            keep = keep && std::strncmp(*e, r.c_str(), r.find('=') + 1) != 0;
        if (keep) env.emplace_back(*e);
    }
    for (const std::string& r : replaced) {
        if (r.back() == '=') continue;
        const char* asan = std::getenv("ASAN_OPTIONS");
        if (r.rfind("ASAN_OPTIONS=", 0) == 0 && asan && *asan)
            env.push_back("ASAN_OPTIONS=" + std::string(asan) + ":" + r.substr(std::strlen("ASAN_OPTIONS=")));
        else
            env.push_back(r);
    }
    return env;
}

// Runs `argv` with `env`, its output streams into `log`. Whether it ran to a clean end (exit 0);
// its resource use in `usage`.
bool runToCleanEnd(std::vector<std::string> argv, std::vector<std::string> env, const std::string& log,
                   rusage* usage = nullptr) {
    std::vector<char*> args, envp;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    rusage used{};
    if (wait4(pid, &status, 0, &used) != pid) return false;
    if (usage) *usage = used;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

#ifdef BRONDIX_BINARY
// Runs the program headless for `frames` frames; its peak resident memory in KiB, or -1 when it
// did not run to a clean end (the log then holds its output).
long headlessRunPeakKiB(unsigned frames, const testsupport::TempDir& dir) {
    // Under AddressSanitizer freed blocks wait in a quarantine of 256 MB, which a long run fills
    // whatever it does; a small one leaves what the program itself holds. Leaks are the other runs'
    // concern: the exit-time leak scan stops every thread and can fail on a loaded machine.
    std::vector<std::string> env = childEnvironment(
        {"BRONDIX_HEADLESS=1", "BRONDIX_FRAMES=" + std::to_string(frames), "BRONDIX_DOCUMENTS=" + dir.path(),
         "BRONDIX_SCREENSHOT=", "ASAN_OPTIONS=quarantine_size_mb=16:detect_leaks=0"});
    rusage usage{};
    if (!runToCleanEnd({BRONDIX_BINARY}, env, dir.file("log.txt"), &usage)) return -1;
    return usage.ru_maxrss;
}

TEST(HeadlessPresent, ALongRunKeepsItsMemoryFlat) {
    testsupport::TempDir shortDir, longDir;
    const long shortRun = headlessRunPeakKiB(60, shortDir);
    ASSERT_GT(shortRun, 0) << testsupport::readFile(shortDir.file("log.txt"));
    const long longRun = headlessRunPeakKiB(1200, longDir);
    ASSERT_GT(longRun, 0) << testsupport::readFile(longDir.file("log.txt"));
    EXPECT_LE(double(longRun), double(shortRun) * 1.15)
        << "peak resident memory: " << shortRun << " KiB after 60 frames, " << longRun << " KiB after 1200";
}
#endif

#if defined(BRONDIX_PRESENT_LOOP) && defined(BRONDIX_HELD_MUTEX_PROBE)
// A rasteriser thread signals a fence by locking its mutex, counting, broadcasting and unlocking,
// and the fence reads as signalled from the count alone. The probe holds every broadcast of one
// rasteriser thread open for a millisecond, and the loop presents each frame inside that moment:
// a fence freed as soon as it reads signalled is then freed under the thread that is signalling it
// (a mutex destroyed while held, and a heap without caches corrupted by the unlock that follows).
// Frames that draw into a texture first also send work to the rasteriser within the frame.
TEST(HeadlessPresent, NoFenceIsFreedWhileTheRasteriserSignalsIt) {
    const struct {
        const char* name;
        const char* mode;
    } cases[] = {
        {"plain frames", "plain"},
        {"frames that draw into a texture first", "offscreen"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        const std::string log = dir.file("log.txt");
        std::vector<std::string> env = childEnvironment(
            {"LP_NUM_THREADS=1", std::string("LD_PRELOAD=") + BRONDIX_HELD_MUTEX_PROBE,
             "HELD_MUTEX_PROBE_WIDEN_US=1000", "GLIBC_TUNABLES=glibc.malloc.tcache_count=0:glibc.malloc.mxfast=0",
             "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"});
        const bool clean = runToCleanEnd({BRONDIX_PRESENT_LOOP, "150", "240", "160", c.mode}, env, log);
        const std::string output = testsupport::readFile(log);
        EXPECT_TRUE(clean) << output;
        int heldDestroys = 0;
        for (size_t at = output.find("held-mutex-probe: "); at != std::string::npos;
             at = output.find("held-mutex-probe: ", at + 1))
            ++heldDestroys;
        EXPECT_EQ(heldDestroys, 0) << "fences freed while a rasteriser thread held them, in 150 frames";
        // The probe was there and held signals; otherwise this run shows nothing.
        int presented = 0, inside = 0;
        const size_t at = output.find("present_loop: ");
        ASSERT_NE(at, std::string::npos) << output;
        ASSERT_EQ(std::sscanf(output.c_str() + at, "present_loop: %d frames presented, %d while", &presented, &inside),
                  2);
        EXPECT_EQ(presented, 150);
        EXPECT_GT(inside, 0) << output;
    }
}
#endif

}  // namespace
