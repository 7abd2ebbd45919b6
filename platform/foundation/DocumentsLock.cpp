#include "platform/foundation/DocumentsLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/foundation/Log.h"
#include "platform/foundation/LogText.h"

namespace platform {

namespace {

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

void sayNoLock(const std::string& path, const std::string& why) {
    QNLog("brondix: no lock on %s (%s): nothing keeps a second game off this documents folder this run",
          logText(path).c_str(), why.c_str());
}

// Locks the open file for the run (and marks it, when asked); on failure it is closed and the
// reason said.
DocumentsLock::Result lockOrClose(int fd, const std::string& path, bool mark) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && (!mark || writeWhole(fd, DocumentsLock::kMark, std::strlen(DocumentsLock::kMark))))
        return DocumentsLock::Result::Held;
    const int error = errno;
    close(fd);
    if (error == EWOULDBLOCK) return DocumentsLock::Result::HeldByAnother;
    sayNoLock(path, std::strerror(error));
    return DocumentsLock::Result::NotHeld;
}

}  // namespace

DocumentsLock::~DocumentsLock() {
    if (_fd >= 0) close(_fd);
}

DocumentsLock::Result DocumentsLock::take(const std::string& folder) {
    const std::string path = folder + "/" + kFileName;
    const size_t markSize = std::strlen(kMark);
    struct stat st {};
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (lstat(path.c_str(), &st) == 0 || errno != ENOENT) return takeExisting(path);
        // Made unnamed, locked and marked, then given its name: whoever finds the name finds it
        // marked, and held.
        int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
        int error = errno;
        if (fd >= 0) {
            const std::string self = "/proc/self/fd/" + std::to_string(fd);
            if (flock(fd, LOCK_EX | LOCK_NB) == 0 && writeWhole(fd, kMark, markSize) &&
                linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                _fd = fd;
                return Result::Held;
            }
            error = errno;
            close(fd);
            if (error == EEXIST) continue;  // another game made it meanwhile
        }
        if (error != EOPNOTSUPP && error != EISDIR && error != EINVAL && error != ENOENT) {
            sayNoLock(path, std::strerror(error));
            return Result::NotHeld;
        }
        // No unnamed files here (or no /proc to name one by): made in place, and locked at once.
        fd = open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            sayNoLock(path, std::strerror(errno));
            return Result::NotHeld;
        }
        const Result result = lockOrClose(fd, path, true);
        if (result == Result::Held) _fd = fd;
        return result;
    }
    return takeExisting(path);
}

DocumentsLock::Result DocumentsLock::takeExisting(const std::string& path) {
    // Opened without following a link and without waiting on a FIFO; only read.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        sayNoLock(path, errno == ELOOP ? "a link, not the game's file" : std::strerror(errno));
        return Result::NotHeld;
    }
    const size_t markSize = std::strlen(kMark);
    struct stat st {};
    std::string bytes(markSize + 1, '\0');
    ssize_t n = -1;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) n = pread(fd, bytes.data(), bytes.size(), 0);
    if (n != ssize_t(markSize) || bytes.compare(0, markSize, kMark) != 0) {
        close(fd);
        sayNoLock(path, "not the game's file");
        return Result::NotHeld;
    }
    const Result result = lockOrClose(fd, path, false);
    if (result == Result::Held) _fd = fd;
    return result;
}

}  // namespace platform
