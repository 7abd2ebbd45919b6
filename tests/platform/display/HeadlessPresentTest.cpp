// Presenting a headless frame ends it as a swap would, so a long headless run (a whole match, the
// screen-flow tests) does not pile up queued rendering and its memory stays flat.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/TestSupport.h"

extern char** environ;

namespace {

#ifdef BRONDIX_BINARY
// Runs the program headless for `frames` frames; its peak resident memory in KiB, or -1 when it
// did not run to a clean end (the log then holds its output).
long headlessRunPeakKiB(unsigned frames, const testsupport::TempDir& dir) {
    std::vector<std::string> env;
    const char* replaced[] = {"BRONDIX_HEADLESS=", "BRONDIX_FRAMES=", "BRONDIX_DOCUMENTS=", "BRONDIX_SCREENSHOT=",
                              "ASAN_OPTIONS="};
    for (char** e = environ; *e; ++e) {
        bool keep = true;
        for (const char* r : replaced) keep = keep && std::strncmp(*e, r, std::strlen(r)) != 0;
        if (keep) env.emplace_back(*e);
    }
    env.push_back("BRONDIX_HEADLESS=1");
    env.push_back("BRONDIX_FRAMES=" + std::to_string(frames));
    env.push_back("BRONDIX_DOCUMENTS=" + dir.path());
    // Under AddressSanitizer freed blocks wait in a quarantine of 256 MB, which a long run fills
    // whatever it does; a small one leaves what the program itself holds. Leaks are the other runs'
    // concern: the exit-time leak scan stops every thread and can fail on a loaded machine.
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") +
                  "quarantine_size_mb=16:detect_leaks=0");
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    const std::string log = dir.file("log.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string program = BRONDIX_BINARY;
    char* argv[] = {program.data(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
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

}  // namespace
