#pragma once
// One game per documents folder: the game holds a lock (flock) on a file of its own in the folder for
// its run, and the kernel lets go of it when the process ends, however it ends. The file is the
// game's because the game made it: it holds kMark from its first moment. A file of that name with
// other bytes, a link, a folder or anything else is someone else's, and stays as it is.
#include <string>

namespace platform {

class DocumentsLock {
public:
    static constexpr const char* kFileName = ".brondix-lock";
    static constexpr const char* kMark = "Brondix holds a lock on this file while it runs on this folder.\n";

    enum class Result {
        Held,           // this game holds the folder
        HeldByAnother,  // another game does
        NotHeld,        // no lock this run (the file could not be made, or is not the game's): one line said why
    };

    DocumentsLock() = default;
    // Lets go.
    ~DocumentsLock();
    DocumentsLock(const DocumentsLock&) = delete;
    DocumentsLock& operator=(const DocumentsLock&) = delete;

    // Takes the lock of `folder`, which exists; never waits.
    Result take(const std::string& folder);

private:
    Result takeExisting(const std::string& path);
    int _fd = -1;
};

}  // namespace platform
