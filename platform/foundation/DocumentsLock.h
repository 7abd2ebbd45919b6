#pragma once
// One game per documents folder: the game holds a lock (flock) on a file in the folder for its run,
// and the kernel lets go of it when the process ends, however it ends. The game makes the file
// marked (kMark) where there is none; a regular file of that name it did not make (empty, the
// player's) is locked as it is and never written. Anything else there (a folder, a FIFO, a link to
// nothing) stays as it is: one line, and no lock that run. The lock is kept for the whole run: where
// the file at the name is no longer the one held (the folder made again, the file removed), it is
// taken again on what is there.
#include <mutex>
#include <string>
#include <sys/types.h>

namespace platform {

class DocumentsLock {
public:
    static constexpr const char* kFileName = ".brondix-lock";
    static constexpr const char* kMark = "Brondix holds a lock on this file while it runs on this folder.\n";

    enum class Result {
        Held,           // this game holds the folder
        HeldByAnother,  // another game does
        NotHeld,        // no lock this run (the file could not be made, or is not one to lock): one line said why
        FolderGone,     // keep(): the folder is not there to hold
    };

    DocumentsLock() = default;
    // Lets go.
    ~DocumentsLock();
    DocumentsLock(const DocumentsLock&) = delete;
    DocumentsLock& operator=(const DocumentsLock&) = delete;

    // Takes the lock of `folder`, which exists; never waits.
    Result take(const std::string& folder);
    // Before each write in the folder (off the main thread): Held when the file held is still the one
    // at its name (or the look at it failed, which says nothing of it), or when the lock is taken
    // again on what is there now (the file removed or replaced, the folder made again: the caller
    // makes it first on FolderGone). HeldByAnother, said once, when another game took it meanwhile;
    // NotHeld for a run without a lock (or one whose name now holds nothing to lock, said once).
    Result keep(const std::string& folder);

    // The lock the program took for its run (set by its owner), or null.
    static DocumentsLock* forThisRun();
    static void setForThisRun(DocumentsLock* lock);

    // A descriptor that is readable (inotify) when the folder or the lock's name changes: the folder
    // removed or moved, a file of that name removed, or moved away or over it. -1 when none could be made.
    // Made by take(), kept on the folder taken again by keep(). readWatch() drains it (never waits)
    // and answers whether the lock's name or the folder itself was among the changes; `any` tells
    // whether anything in the folder changed at all.
    int watchDescriptor() const { return _watch; }
    bool readWatch(bool* any = nullptr);

private:
    Result takeLocked(const std::string& folder);
    Result takeExisting(const std::string& path);
    // Locks the open file for the run (and marks it, when asked); on failure it is closed and the
    // reason said.
    Result lockOrClose(int fd, const std::string& path, bool mark);
    void sayNoLock(const std::string& path, const std::string& why);
    void watch(const std::string& folder);

    std::mutex _mutex;
    int _fd = -1;
    // The file held, as it was locked.
    dev_t _device = 0;
    ino_t _inode = 0;
    // Held at some moment this run, or not for want of the folder: keep() takes it when it is not held.
    bool _wasHeld = false;
    bool _saidNoLock = false;
    bool _saidAnother = false;
    int _watch = -1;
};

}  // namespace platform
