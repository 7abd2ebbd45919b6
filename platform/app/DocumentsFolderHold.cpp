#include "platform/app/DocumentsFolderHold.h"

#include <string>

#include "platform/foundation/DocumentsLock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/LogText.h"
#include "platform/foundation/Paths.h"

namespace platform {

bool holdDocumentsFolder() {
    // Held until the process ends; the kernel lets go of it however it ends.
    static auto* lock = new DocumentsLock();
    DocumentsLock::setForThisRun(lock);
    const std::string folder = documentsPath();
    if (lock->take(folder) != DocumentsLock::Result::HeldByAnother) return true;
    // A line only: the game's own box would need the engine and its scene before the lock is taken,
    // and the system's (SDL's) is another program's window, unlike every box of the game.
    QNLog("brondix: another Brondix game is running on the documents folder %s: this one ends",
          logText(folder).c_str());
    return false;
}

}  // namespace platform
