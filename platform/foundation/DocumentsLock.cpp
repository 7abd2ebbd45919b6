#include "platform/foundation/DocumentsLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/LogText.h"

namespace platform {

namespace {

DocumentsLock* thisRun = nullptr;

bool writeWhole(int fd, const char* bytes, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= size_t(n);
    }
    return true;
}

int flockNow(int fd) {
    int r;
    do r = flock(fd, LOCK_EX | LOCK_NB);
    while (r != 0 && errno == EINTR);
    return r;
}

// What a name that cannot be locked holds, as the line says it.
std::string whatIsThere(const std::string& path, int openError) {
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && openError == ENOENT) return "a link to nothing";
    if (openError) return std::strerror(openError);
    if (stat(path.c_str(), &st) != 0) return std::strerror(errno);
    if (S_ISDIR(st.st_mode)) return "a folder, not a file";
    if (S_ISFIFO(st.st_mode)) return "a named pipe, not a file";
    return "not a regular file";
}

}  // namespace

DocumentsLock::~DocumentsLock() {
    if (thisRun == this) thisRun = nullptr;
    if (_fd >= 0) close(_fd);
    if (_watch >= 0) close(_watch);
}

DocumentsLock* DocumentsLock::forThisRun() { return thisRun; }

void DocumentsLock::setForThisRun(DocumentsLock* lock) { thisRun = lock; }

void DocumentsLock::sayNoLock(const std::string& path, const std::string& why) {
    if (_saidNoLock) return;
    _saidNoLock = true;
    QNLog("brondix: no lock on %s (%s): nothing keeps a second game off this documents folder this run",
          logText(path).c_str(), why.c_str());
}

DocumentsLock::Result DocumentsLock::lockOrClose(int fd, const std::string& path, bool mark) {
    struct stat held {};
    if (flockNow(fd) == 0 && (!mark || writeWhole(fd, kMark, std::strlen(kMark))) && fstat(fd, &held) == 0) {
        _fd = fd;
        _device = held.st_dev;
        _inode = held.st_ino;
        _wasHeld = true;
        return Result::Held;
    }
    const int error = errno;
    close(fd);
    if (error == EWOULDBLOCK) return Result::HeldByAnother;
    sayNoLock(path, std::strerror(error));
    return Result::NotHeld;
}

DocumentsLock::Result DocumentsLock::take(const std::string& folder) {
    std::lock_guard<std::mutex> lock(_mutex);
    const Result result = takeLocked(folder);
    // No folder to hold yet (it could not be made): the save that makes it takes the lock.
    struct stat st {};
    if (result == Result::NotHeld && (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) _wasHeld = true;
    return result;
}

DocumentsLock::Result DocumentsLock::takeLocked(const std::string& folder) {
    const std::string path = folder + "/" + kFileName;
    const size_t markSize = std::strlen(kMark);
    // Made by another game twice as this one looked: what is there is taken.
    Result result = Result::NotHeld;
    bool decided = false;
    struct stat st {};
    for (int attempt = 0; attempt < 2 && !decided; ++attempt) {
        decided = true;
        if (lstat(path.c_str(), &st) == 0 || errno != ENOENT) {
            result = takeExisting(path);
            break;
        }
        // Made unnamed, locked and marked, then given its name: whoever finds the name finds it
        // marked, and held.
        int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
        int error = errno;
        if (fd >= 0) {
            const std::string self = "/proc/self/fd/" + std::to_string(fd);
            struct stat made {};
            if (flockNow(fd) == 0 && writeWhole(fd, kMark, markSize) && fstat(fd, &made) == 0 &&
                linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                _fd = fd;
                _device = made.st_dev;
                _inode = made.st_ino;
                _wasHeld = true;
                result = Result::Held;
                break;
            }
            error = errno;
            close(fd);
            if (error == EEXIST) {  // another game made it meanwhile
                decided = false;
                continue;
            }
        }
        if (error != EOPNOTSUPP && error != EISDIR && error != EINVAL && error != ENOENT) {
            sayNoLock(path, std::strerror(error));
            return Result::NotHeld;
        }
        // No unnamed files here (or no /proc to name one by): made in place, and locked at once.
        fd = open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) {
            if (errno == EEXIST) {
                decided = false;
                continue;
            }
            sayNoLock(path, std::strerror(errno));
            return Result::NotHeld;
        }
        result = lockOrClose(fd, path, true);
        break;
    }
    if (!decided) result = takeExisting(path);
    if (result == Result::Held) watch(folder);
    return result;
}

DocumentsLock::Result DocumentsLock::takeExisting(const std::string& path) {
    // A regular file, the game's or not, is locked as it is (a link to one too): only read, and
    // opened without waiting on a FIFO.
    int fd;
    do fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = fd < 0 ? errno : 0;
        if (fd >= 0) close(fd);
        sayNoLock(path, whatIsThere(path, error));
        return Result::NotHeld;
    }
    return lockOrClose(fd, path, false);
}

DocumentsLock::Result DocumentsLock::keep(const std::string& folder) {
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_wasHeld) return Result::NotHeld;
    const std::string path = folder + "/" + kFileName;
    struct stat st {};
    if (_fd >= 0) {
        const bool looked = fileStepRuns("stat", path) && stat(path.c_str(), &st) == 0;
        // The name still leads to the file held (a link to it as well).
        if (looked && st.st_dev == _device && st.st_ino == _inode) return Result::Held;
        // A look the system failed says nothing of the name: what is held stays held.
        if (!looked && errno != ENOENT && errno != ENOTDIR) return Result::Held;
    }
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Result::FolderGone;
    // Lost: what is held is no longer at the name. Taken again on what is there now.
    if (_fd >= 0) {
        close(_fd);
        _fd = -1;
    }
    const Result result = takeLocked(folder);
    if (result == Result::HeldByAnother && !_saidAnother) {
        _saidAnother = true;
        QNLog("brondix: another Brondix game took the lock on the documents folder %s (its lock file was made again): "
              "nothing of this run is written over its files",
              logText(folder).c_str());
    } else if (result == Result::Held) {
        _saidAnother = false;
        QNLog("brondix: the lock on the documents folder %s is taken again (its lock file was removed or made again)",
              logText(folder).c_str());
    }
    return result;
}

void DocumentsLock::watch(const std::string& folder) {
    if (_watch < 0) _watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (_watch < 0) return;
    inotify_add_watch(_watch, folder.c_str(),
                      IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
}

bool DocumentsLock::readWatch(bool* any) {
    if (any) *any = false;
    if (_watch < 0) return false;
    bool changed = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = read(_watch, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (any) *any = true;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if ((event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_Q_OVERFLOW)) ||
                (event->len && std::strcmp(event->name, kFileName) == 0))
                changed = true;
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    return changed;
}

}  // namespace platform
