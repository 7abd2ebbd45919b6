#include "platform/app/URLOpener.h"

#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <poll.h>

#include "platform/foundation/Log.h"
#include "platform/foundation/LogText.h"
#include "platform/net/IOPump.h"

extern char** environ;

namespace platform {
namespace {

// A started xdg-open is reaped when it ends, by the pump's turn that sees its process descriptor
// readable: nothing waits for it (some return only when the browser they started does).
void reapWhenItEnds(pid_t pid, const std::string& url) {
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return;  // a kernel without process descriptors: left to the process's end
    IOPump::shared().watchSocket(fd, POLLIN, [fd, pid, url](short) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == 0) return;
        IOPump::shared().unwatchSocket(fd);
        close(fd);
        if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
            QNLog("brondix: xdg-open could not open %s (it ended with status %d)", logText(url).c_str(), WEXITSTATUS(status));
        else if (WIFSIGNALED(status))
            QNLog("brondix: xdg-open could not open %s (it ended by %s)", logText(url).c_str(), strsignal(WTERMSIG(status)));
    });
}

bool desktopOpen(const std::string& url) {
    const char* argv[] = {"xdg-open", url.c_str(), nullptr};
    // The game ignores SIGPIPE; the programs xdg-open starts get the usual disposition.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t usual;
    sigemptyset(&usual);
    sigaddset(&usual, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &usual);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    // The child gets the standard streams and nothing more: libraries leave descriptors unmarked
    // (libcurl's connections and its wake-up pair), which a browser started from it would keep open.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, "xdg-open", &actions, &attributes, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        QNLog("brondix: cannot start xdg-open for %s (%s)", logText(url).c_str(), std::strerror(error));
        return false;
    }
    reapWhenItEnds(pid, url);
    return true;
}

URLOpener& opener() {
    static URLOpener current;
    return current;
}
}  // namespace

bool isOpenableURL(const std::string& url) {
    const bool scheme = url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
    if (!scheme) return false;
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7f) return false;
    return true;
}

bool openURL(const std::string& url) {
    if (!isOpenableURL(url)) return false;
    if (opener()) return opener()(url);
    return desktopOpen(url);
}

void setURLOpener(URLOpener o) { opener() = std::move(o); }

}  // namespace platform
