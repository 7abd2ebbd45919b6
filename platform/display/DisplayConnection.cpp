#include "platform/display/DisplayConnection.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>
#include <poll.h>

#include <atomic>

namespace platform {

namespace {

std::atomic<bool> gLost{false};
int gSocket = -1;

// Xlib calls this when a read or write on the connection fails, and then its exit handler, which
// by default ends the process. Both only note the end: later Xlib calls on the connection return
// without doing anything, and the application loop quits.
int noteIOError(Display*) {
    gLost.store(true, std::memory_order_relaxed);
    return 0;
}
void stayAlive(Display*, void*) {}

}  // namespace

void DisplayConnection::watch(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    // The Xlib SDL was built with, already loaded; the exit handler is newer than Xlib itself.
    void* xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!xlib) return;
    using SetHandler = XIOErrorHandler (*)(XIOErrorHandler);
    using SetExitHandler = void (*)(Display*, XIOErrorExitHandler, void*);
    using ConnectionNumber = int (*)(Display*);
    auto setHandler = reinterpret_cast<SetHandler>(dlsym(xlib, "XSetIOErrorHandler"));
    auto setExitHandler = reinterpret_cast<SetExitHandler>(dlsym(xlib, "XSetIOErrorExitHandler"));
    auto connectionNumber = reinterpret_cast<ConnectionNumber>(dlsym(xlib, "XConnectionNumber"));
    if (connectionNumber) watchSocket(connectionNumber(info.info.x11.display));
    if (setHandler && setExitHandler) {
        setHandler(noteIOError);
        setExitHandler(info.info.x11.display, stayAlive, nullptr);
    }
    dlclose(xlib);  // still loaded: SDL holds it
}

void DisplayConnection::watchSocket(int fd) { gSocket = fd; }

void DisplayConnection::forget() {
    gSocket = -1;
    gLost.store(false, std::memory_order_relaxed);
}

bool DisplayConnection::lost() {
    if (gLost.load(std::memory_order_relaxed)) return true;
    if (gSocket < 0) return false;
    pollfd p{gSocket, 0, 0};
    if (poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR))) gLost.store(true, std::memory_order_relaxed);
    return gLost.load(std::memory_order_relaxed);
}

}  // namespace platform
