#include "platform/app/URLOpener.h"

#include <spawn.h>
#include <sys/wait.h>

#include "platform/foundation/Log.h"

extern char** environ;

namespace platform {
namespace {
bool desktopOpen(const std::string& url) {
    const char* argv[] = {"xdg-open", url.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
        QNLog("brondix: cannot start xdg-open for %s", url.c_str());
        return false;
    }
    // xdg-open hands the address over and returns; do not leave a zombie behind.
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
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
