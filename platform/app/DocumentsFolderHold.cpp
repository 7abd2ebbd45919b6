#include "platform/app/DocumentsFolderHold.h"

#include <SDL.h>
#include <pthread.h>
#include <sys/prctl.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/display/GLContext.h"
#include "platform/foundation/DocumentsLock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/LogText.h"
#include "platform/foundation/Paths.h"

namespace platform {

namespace {
bool hasDisplay() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return !GLContext::headlessRequested() && ((x && *x) || (wayland && *wayland));
}
}  // namespace

bool holdDocumentsFolder() {
    // Held until the process ends; the kernel lets go of it however it ends.
    static auto* lock = new DocumentsLock();
    DocumentsLock::setForThisRun(lock);
    const std::string folder = documentsPath();
    if (lock->take(folder) != DocumentsLock::Result::HeldByAnother) return true;
    const std::string shown = logText(folder);
    QNLog("brondix: another Brondix game is running on the documents folder %s: this one ends", shown.c_str());
    // Before any loop of the game's: nothing waits on the box but this ending start, which a terminate
    // signal ends at once (it has nothing to save).
    if (hasDisplay()) {
        for (int s : {SIGTERM, SIGINT, SIGHUP}) std::signal(s, SIG_DFL);
        // The box runs in a child process of its own: it goes with this one, however this one ends.
        pthread_atfork(nullptr, nullptr, [] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
        const std::string text = "Another Brondix game is running on the documents folder " + shown +
                                 ". Only one can run on a folder at a time.";
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, "Brondix is already running", text.c_str(), nullptr);
    }
    return false;
}

}  // namespace platform
