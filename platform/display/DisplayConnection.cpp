#include "platform/display/DisplayConnection.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>
#include <linux/sockios.h>
#include <poll.h>
#include <setjmp.h>
#include <sys/ioctl.h>

#include <atomic>

namespace platform {

namespace {

std::atomic<bool> gLost{false};
std::atomic<int> gSocket{-1};

// Where Xlib's I/O error handler goes back to: the innermost run() of this thread.
struct JumpTarget {
    sigjmp_buf jump;
    JumpTarget* outer;
};
thread_local JumpTarget* tTarget = nullptr;

// Xlib calls this when a read or write on the connection fails (the display lock already let go),
// and would then call its exit handler, which by default ends the process. Inside run() it jumps
// back there: the SDL call under way is left, and no code of SDL or Xlib goes on with the dead
// connection's empty answers. Outside any (nothing calls Xlib there) it only notes the end.
int noteIOError(Display*) {
    gLost.store(true, std::memory_order_relaxed);
    if (JumpTarget* target = tTarget) siglongjmp(target->jump, 1);
    return 0;
}
void stayAlive(Display*, void*) {}

// The Xlib SDL was built with, already loaded (SDL links it); nullptr without it.
void* xlib() { return dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD); }

}  // namespace

void DisplayConnection::prepare() {
    void* x = xlib();
    if (!x) return;
    using SetHandler = XIOErrorHandler (*)(XIOErrorHandler);
    if (auto setHandler = reinterpret_cast<SetHandler>(dlsym(x, "XSetIOErrorHandler"))) setHandler(noteIOError);
    dlclose(x);  // still loaded: SDL holds it
}

void DisplayConnection::watch(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    void* x = xlib();
    if (!x) return;
    // The exit handler is newer than Xlib itself.
    using SetExitHandler = void (*)(Display*, XIOErrorExitHandler, void*);
    using ConnectionNumber = int (*)(Display*);
    auto setExitHandler = reinterpret_cast<SetExitHandler>(dlsym(x, "XSetIOErrorExitHandler"));
    auto connectionNumber = reinterpret_cast<ConnectionNumber>(dlsym(x, "XConnectionNumber"));
    if (connectionNumber) watchSocket(connectionNumber(info.info.x11.display));
    if (setExitHandler) setExitHandler(info.info.x11.display, stayAlive, nullptr);
    dlclose(x);
}

void DisplayConnection::watchSocket(int fd) { gSocket.store(fd, std::memory_order_relaxed); }

void DisplayConnection::forget() {
    gSocket.store(-1, std::memory_order_relaxed);
    gLost.store(false, std::memory_order_relaxed);
}

bool DisplayConnection::knownLost() { return gLost.load(std::memory_order_relaxed); }

bool DisplayConnection::lost() {
    if (gLost.load(std::memory_order_relaxed)) return true;
    const int fd = gSocket.load(std::memory_order_relaxed);
    if (fd < 0) return false;
    pollfd p{fd, 0, 0};
    if (poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR))) gLost.store(true, std::memory_order_relaxed);
    return gLost.load(std::memory_order_relaxed);
}

long DisplayConnection::unreadOutput() {
    const int fd = gSocket.load(std::memory_order_relaxed);
    int queued = 0;
    if (fd < 0 || ioctl(fd, SIOCOUTQ, &queued) != 0) return -1;
    return queued;
}

void DisplayConnection::meetTheEnd() { noteIOError(nullptr); }

bool DisplayConnection::runCall(void (*body)(void*), void* data) {
    if (knownLost()) return false;
    // Nothing here changes between the jump's setting and the jump but the target's link, which the
    // jump's side reads from the target itself.
    JumpTarget target;
    target.outer = tTarget;
    if (sigsetjmp(target.jump, 0) != 0) {
        tTarget = target.outer;
        return false;
    }
    tTarget = &target;
    body(data);
    tTarget = target.outer;
    return true;
}

}  // namespace platform
