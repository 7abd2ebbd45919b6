#pragma once
// This test binary started again as a child process running the tests `filter` names (registered
// there by a variable its environment sets), for what only a whole process shows: how a signal ends
// it, a thread held for ever. Its output, both streams, goes to log(). Descriptor 3 is a pipe the
// child tells the parent on (heard), descriptor 4 one the parent lets it go on with (go).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TestSupport.h"

extern char** environ;

namespace testsupport {

class SelfChild {
public:
    static constexpr int kPatienceMs = 30000;  // only ends a hang

    // `set`: "NAME=value" entries, in place of any variable of that name. The test runner's own
    // (GTEST_...) are left out: the child runs its tests whatever shard this process is.
    SelfChild(const std::string& filter, const std::vector<std::string>& set) : _log(_dir.file("log.txt")) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            bool keep = std::strncmp(*e, "GTEST_", 6) != 0;
            for (const std::string& s : set) keep = keep && std::strncmp(*e, s.c_str(), s.find('=') + 1) != 0;
            if (keep) env.push_back(*e);
        }
        env.insert(env.end(), set.begin(), set.end());
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = std::filesystem::read_symlink("/proc/self/exe").string(), only = "--gtest_filter=" + filter;
        char* argv[] = {program.data(), only.data(), nullptr};
        int told[2] = {-1, -1}, go[2] = {-1, -1};
        const bool piped = pipe2(told, O_CLOEXEC) == 0 && pipe2(go, O_CLOEXEC) == 0;
        EXPECT_TRUE(piped) << std::strerror(errno);
        _told = told[0];
        _go = go[1];
        if (piped) {
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, 1, _log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            posix_spawn_file_actions_adddup2(&actions, 1, 2);
            posix_spawn_file_actions_adddup2(&actions, told[1], 3);
            posix_spawn_file_actions_adddup2(&actions, go[0], 4);
            if (posix_spawn(&_pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) _pid = -1;
            posix_spawn_file_actions_destroy(&actions);
        }
        for (int fd : {told[1], go[0]})
            if (fd >= 0) close(fd);
        if (_pid > 0) _ended = static_cast<int>(syscall(SYS_pidfd_open, _pid, 0));
    }
    ~SelfChild() {
        if (_pid > 0 && !_reaped) {
            kill(_pid, SIGKILL);
            waitpid(_pid, nullptr, 0);
        }
        for (int fd : {_ended, _told, _go})
            if (fd >= 0) close(fd);
    }
    SelfChild(const SelfChild&) = delete;
    SelfChild& operator=(const SelfChild&) = delete;

    bool started() const { return _pid > 0; }
    pid_t pid() const { return _pid; }
    const std::string& log() const { return _log; }

    // Whether the child told `wanted` next, within the patience.
    bool heard(char wanted) {
        pollfd p{_told, POLLIN, 0};
        char got = 0;
        return poll(&p, 1, kPatienceMs) == 1 && read(_told, &got, 1) == 1 && got == wanted;
    }
    void go() { (void)!write(_go, "g", 1); }

    // Whether the child ended within the patience (else it is killed); its wait status in `status`.
    bool ended(int& status) {
        status = 0;
        if (_pid <= 0 || _reaped) return false;
        pollfd p{_ended, POLLIN, 0};
        const bool inTime = poll(&p, 1, kPatienceMs) == 1;
        if (!inTime) kill(_pid, SIGKILL);
        waitpid(_pid, &status, 0);
        _reaped = true;
        return inTime;
    }

private:
    TempDir _dir;
    std::string _log;
    pid_t _pid = -1;
    int _ended = -1;  // the child's pidfd: readable once it has ended
    int _told = -1, _go = -1;
    bool _reaped = false;
};

}  // namespace testsupport
