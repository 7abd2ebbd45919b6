#include "platform/foundation/Paths.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <mutex>
#include <utility>
#include <dirent.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "platform/foundation/Log.h"
#include "platform/foundation/LogText.h"

namespace platform {
namespace {
std::string envPath(const char* name) {
    const char* v = std::getenv(name);
    return (v && *v) ? std::string(v) : std::string();
}

std::string homeFolder() {
    std::string home = envPath("HOME");
    if (!home.empty()) return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/tmp";
}

std::string parentFolder(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Whether `name` ends in six letters or digits after its first `from` characters, as mkstemp names.
bool sixLettersFrom(const std::string& name, size_t from) {
    return name.size() == from + 6 &&
           std::all_of(name.begin() + long(from), name.end(), [](char c) { return std::isalnum(uint8_t(c)); });
}

// The mark of this program's temporaries: another program's (a sync tool's ".<base>.XXXXXX", a
// backup) never carries it.
const char* const kTemporaryMark = ".brondix-tmp-";

// A temporary beside `path`, for mkostemp.
std::string temporaryFor(const std::string& dir, const std::string& base) {
    return dir + "/." + base + kTemporaryMark + "XXXXXX";
}

// atomicWriteFile's temporary files carry the mark and are locked while they are written.
void removeStaleTemporaries(const std::string& dir, const std::string& base) {
    const std::string prefix = "." + base + kTemporaryMark;
    removeUnlockedFiles(dir, [&prefix](const std::string& name) {
        return name.compare(0, prefix.size(), prefix) == 0 && sixLettersFrom(name, prefix.size());
    });
}

FileStepHook stepHook = nullptr;

// False, with errno set, when a test fails the step.
bool stepRuns(const char* step, const std::string& path) {
    if (!stepHook) return true;
    errno = 0;
    if (stepHook(step, path)) return true;
    if (errno == 0) errno = EIO;
    return false;
}

// A call the system interrupted is tried again, kMaxInterruptedCalls times in a row at most.
bool tryAgain(int* interrupted) { return errno == EINTR && ++*interrupted <= kMaxInterruptedCalls; }

// A step of a write (asked of the hook first, when named) tried again while the system interrupts it: `call`
// answers 0 or -1 with errno set. 0, or the errno of its failure.
template <typename Call>
int retried(const char* step, const std::string& path, Call&& call) {
    int interrupted = 0;
    for (;;) {
        if ((!*step || stepRuns(step, path)) && call() >= 0) return 0;
        if (!tryAgain(&interrupted)) return errno;
    }
}

// A descriptor a write made is closed once: Linux has let go of it whatever close() answers, so an
// interruption (EINTR) is no failure and the call is never repeated (another thread may have the
// number by then). 0, or the errno of a close that failed.
int closeWritten(int fd, const std::string& path) {
    const bool runs = stepRuns("close written", path);
    const int err = runs ? 0 : errno;
    if (::close(fd) != 0 && runs) return errno == EINTR ? 0 : errno;
    return err == EINTR ? 0 : err;
}

// The errors of link() that say this file system keeps no hard links (here), so a copy has to do.
bool noHardLinks(int err) {
    return err == EPERM || err == EOPNOTSUPP || err == ENOTSUP || err == EXDEV || err == EMLINK || err == ENOSYS;
}

// Makes a rename or a new name durable: 0, or the errno of the folder's open or sync.
int syncFolder(const std::string& dir) {
    int dfd = -1;
    if (const int err = retried("open folder", dir, [&] { return dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }))
        return err;
    const int err = retried("sync folder", dir, [&] { return ::fsync(dfd); });
    ::close(dfd);
    return err;
}

// Whether a folder's open for its sync was refused for its permissions (a folder the player may write
// but not read, mode 333): the rename is done and nothing this program can do will sync it.
bool folderNotOpenable(int err) { return err == EACCES || err == EPERM; }

// A second name just given, synced into its folder; one that cannot be is taken back, so the
// caller never counts on a name a crash may lose. 0, or the folder's errno.
int keptDurably(const std::string& name, const std::string& dir) {
    const int err = syncFolder(dir);
    if (err) ::unlink(name.c_str());
    return err;
}

// openRegularFile, with what fstat said of the file opened.
int openRegular(const std::string& path, std::string* error, int* sysError, struct stat* opened) {
    auto refuse = [&](const char* why, int err) {
        if (error) *error = why;
        if (sysError) *sysError = err;
        return -1;
    };
    auto failed = [&](int err) { return refuse(err == ENOENT ? "file not found" : std::strerror(err), err); };
    if (path.empty() || path.find('\0') != std::string::npos) return refuse("bad path", EINVAL);
    struct stat named {};
    if (!stepRuns("stat", path) || ::stat(path.c_str(), &named) != 0) return failed(errno);
    if (!S_ISREG(named.st_mode)) return refuse("not a regular file", 0);
    // Swapped for something else since the check: the non-blocking open and fstat still catch it.
    int fd = stepRuns("open", path) ? ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) : -1;
    if (fd < 0) return failed(errno);
    if (!stepRuns("fstat", path) || ::fstat(fd, opened) != 0) {
        const int err = errno;
        ::close(fd);
        return failed(err);
    }
    if (!S_ISREG(opened->st_mode)) {
        ::close(fd);
        return refuse("not a regular file", 0);
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (sysError) *sysError = 0;
    return fd;
}

// A descriptor only read from: what close() says cannot change what was read whole.
void closeRead(int fd, const std::string& path) {
    stepRuns("close", path);
    ::close(fd);
}

bool writeAll(int fd, const char* p, size_t left, const std::string& path) {
    int interrupted = 0;
    do {
        const ssize_t n = stepRuns("write", path) ? ::write(fd, p, left) : -1;
        if (n < 0) {
            if (tryAgain(&interrupted)) continue;
            return false;
        }
        // Nothing written and no error would loop for ever.
        if (n == 0 && left > 0) {
            errno = EIO;
            return false;
        }
        interrupted = 0;
        p += n;
        left -= static_cast<size_t>(n);
    } while (left > 0);
    return true;
}

FileStamp stampOf(const struct stat& st) {
    return {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
            static_cast<long long>(st.st_size), st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_ctim.tv_sec,
            st.st_ctim.tv_nsec};
}

// Reads `fd`, opened as `opened` says, to the end of the file, handing each piece to `take` (false,
// errno set, when it cannot). The read is whole only when it ends where the file's size said and its
// stamp did not change meanwhile: a file rewritten while it is read, or on a folder whose size is
// stale, would otherwise pass for whole when cut short. The change time counts: a rewrite may set
// the modification time back. Answers 0, or the errno (EIO for a read that is not whole) with the
// reason in `why`; a read past `maxBytes` of a file that did not change stops there and answers 0
// with `overLimit` set.
template <typename Take>
int readToEnd(int fd, const std::string& path, const struct stat& opened, size_t maxBytes, Take&& take,
              std::string* why, size_t* overLimit) {
    auto failed = [&](int err, std::string reason) {
        if (why) *why = std::move(reason);
        return err;
    };
    char buf[65536];
    size_t got = 0;
    int interrupted = 0;
    for (;;) {
        // One byte past the limit shows a file that grew while it was read, or never gave its size.
        const size_t left = maxBytes - got;
        const size_t room = left < sizeof buf ? left + 1 : sizeof buf;
        const ssize_t n = !stepRuns("read", path) ? -1 : !stepRuns("eof", path) ? 0 : ::read(fd, buf, room);
        if (n < 0) {
            if (tryAgain(&interrupted)) continue;
            return failed(errno, std::strerror(errno));
        }
        interrupted = 0;
        if (n == 0) break;
        if (static_cast<size_t>(n) > left) {
            // Past the limit is the file's own size only when it did not change meanwhile (a file
            // of /proc gives none): one that grew is a read that was not whole.
            struct stat now {};
            if (!stepRuns("fstat", path) || ::fstat(fd, &now) != 0) return failed(errno, std::strerror(errno));
            if (stampOf(now) != stampOf(opened)) return failed(EIO, "changed while it was read");
            *overLimit = got + size_t(n);
            return 0;
        }
        if (!take(buf, static_cast<size_t>(n))) return failed(errno, std::strerror(errno));
        got += static_cast<size_t>(n);
    }
    struct stat after {};
    if (!stepRuns("fstat", path) || ::fstat(fd, &after) != 0) return failed(errno, std::strerror(errno));
    if (stampOf(after) != stampOf(opened)) return failed(EIO, "changed while it was read");
    const auto size = static_cast<unsigned long long>(opened.st_size > 0 ? opened.st_size : 0);
    if (got < size)
        return failed(EIO, "read cut short at " + std::to_string(got) + " of its " + std::to_string(size) + " bytes");
    if (got > size) return failed(EIO, "read " + std::to_string(got) + " bytes, more than its " + std::to_string(size));
    return 0;
}
}  // namespace

size_t removeUnlockedFiles(const std::string& folder, const std::function<bool(const std::string& name)>& matches) {
    DIR* d = ::opendir(folder.c_str());
    if (!d) return 0;
    size_t removed = 0;
    while (const dirent* entry = ::readdir(d)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || !matches(name)) continue;
        const std::string path = folder + "/" + name;
        int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened {}, named {};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
            ::lstat(path.c_str(), &named) == 0 && named.st_ino == opened.st_ino && named.st_dev == opened.st_dev &&
            ::unlink(path.c_str()) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(d);
    return removed;
}

void removeStaleDownloads(const std::string& folder) {
    constexpr size_t kTail = 5 + 6;  // ".part" and mkstemp's six
    removeUnlockedFiles(folder, [](const std::string& name) {
        return name.size() > kTail && name.compare(name.size() - kTail, 5, ".part") == 0 &&
               sixLettersFrom(name, name.size() - 6);
    });
}

std::string bundlePath() {
    std::string env = envPath("BRONDIX_RESOURCES");
    if (!env.empty()) return env;
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "Resources";
    return (exe.parent_path() / "Resources").string();
}

std::string documentsPath() {
    std::string dir = envPath("BRONDIX_DOCUMENTS");
    if (dir.empty()) {
        std::string data = envPath("XDG_DATA_HOME");
        // The XDG rules ignore relative values.
        if (data.empty() || data[0] != '/') data = homeFolder() + "/.local/share";
        dir = data + "/brondix/Documents";
    }
    // Made once for each folder named (tests name a fresh one each): a frame or a verdict that asks
    // for a path waits on no disk. Never destroyed: any thread may ask during the exit.
    static auto* made = new std::pair<std::mutex, std::string>();
    std::lock_guard<std::mutex> lock(made->first);
    if (made->second != dir) {
        made->second = dir;
        std::string at;
        if (const int err = makeFolder(dir, nullptr, &at))
            QNLog("platform: the documents folder %s could not be made (%s%s%s)", dir.c_str(),
                  at == dir ? "" : at.c_str(), at == dir ? "" : ": ", std::strerror(err));
    }
    return dir;
}

namespace {
// A file on the way to `dir` (ENOTDIR): the nearest part of the path that is there and is no folder.
std::string fileOnTheWay(const std::string& dir) {
    struct stat st {};
    for (std::string part = parentFolder(dir); part != "." && part != "/"; part = parentFolder(part))
        if (::stat(part.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return part;
    return dir;
}

// mkdir -p: 0 with `made` when the folder itself was made, or the errno and the path it fell on.
int makeFolderAndParents(const std::string& dir, bool* made, std::string* at) {
    // The folder itself first: its parents are there but for the first run or a removal.
    const auto makeIt = [&] { return retried("", dir, [&] { return ::mkdir(dir.c_str(), 0777); }); };
    int err = makeIt();
    if (err == ENOENT) {
        const std::string parent = parentFolder(dir);
        if (parent != dir && parent != "." && parent != "/") {
            bool parentMade = false;
            if (const int parentErr = makeFolderAndParents(parent, &parentMade, at)) return parentErr;
            err = makeIt();
        }
    }
    if (err == 0) {
        *made = true;
        return 0;
    }
    *at = dir;
    // Something of that name: a folder (or a link to one) will do, anything else will not.
    struct stat st {};
    if (err == EEXIST) {
        if (::stat(dir.c_str(), &st) != 0) return errno;
        return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    }
    if (err == ENOTDIR) *at = fileOnTheWay(dir);
    return err;
}
}  // namespace

int makeFolder(const std::string& dir, bool* made, std::string* at) {
    bool madeHere = false;
    std::string where;
    int err = 0;
    if (dir.empty() || dir.find('\0') != std::string::npos) {
        err = EINVAL, where = dir;
    } else {
        // A slash at the end names the same folder: as its own parent, it would be made there first.
        std::string folder = dir;
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        // Looked at first: a mkdir is a write even where the folder is there, and a frozen file system
        // holds a write until it thaws. A look is answered.
        struct stat st {};
        if (::stat(folder.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) err = ENOTDIR, where = folder;
        } else if (errno != ENOENT) {
            err = errno;
            where = folder;
            if (err == ENOTDIR) where = fileOnTheWay(folder);
        } else if ((err = retried("mkdir", dir, [] { return 0; }))) {
            where = dir;
        } else {
            err = makeFolderAndParents(folder, &madeHere, &where);
        }
    }
    if (made) *made = !err && madeHere;
    if (at) *at = err ? where : std::string();
    return err;
}

bool isPlainFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

bool isPathBelowFolder(const std::string& path) {
    if (path.empty() || path.front() == '/' || path.back() == '/' || path.find('\0') != std::string::npos) return false;
    size_t start = 0;
    std::string last;
    for (;;) {
        size_t slash = path.find('/', start);
        last = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (last == "..") return false;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return last != ".";
}

std::string resourcePath(const std::string& name) {
    return isPlainFileName(name) ? bundlePath() + "/" + name : std::string();
}

std::string documentPath(const std::string& name) {
    return isPlainFileName(name) ? documentsPath() + "/" + name : std::string();
}

namespace {

// Whether `path` holds what `expected` says: Replaced when it does (the stamp, or else the bytes),
// Changed when it holds other bytes, Removed when the file expected is gone, Failed (errno set) when
// the look failed.
ReplaceOutcome checkExpected(const std::string& path, const FileExpectation& expected) {
    struct stat st {};
    if (const int err = retried("check", path, [&] { return ::stat(path.c_str(), &st); })) {
        errno = err;
        if (err != ENOENT) return ReplaceOutcome::Failed;
        return expected ? ReplaceOutcome::Removed : ReplaceOutcome::Replaced;
    }
    if (!expected) return ReplaceOutcome::Changed;
    if (stampOf(st) == expected->stamp) return ReplaceOutcome::Replaced;
    // A stamp alone changes with a touch, a chmod, a link, a move away and back, or the same bytes
    // written again: only other bytes are another program's.
    if (!S_ISREG(st.st_mode) || st.st_size != expected->digest.size) return ReplaceOutcome::Changed;
    int sysError = 0;
    const std::optional<std::string> there =
        readFileBytes(path, static_cast<size_t>(expected->digest.size), nullptr, &sysError);
    if (!there) {
        if (sysError == ENOENT) return ReplaceOutcome::Removed;
        if (sysError == 0) return ReplaceOutcome::Changed;
        errno = sysError;
        return ReplaceOutcome::Failed;
    }
    return digestOf(*there) == expected->digest ? ReplaceOutcome::Replaced : ReplaceOutcome::Changed;
}

// atomicWriteFile, and replaceFileIf when `expected` is given.
ReplaceOutcome writeReplacing(const std::string& givenPath, const std::string& bytes, const FileExpectation* expected,
                              KnownFile* written, int* sysError) {
    auto fail = [&](const char* what, int err) {
        QNLog("platform: could not write %s (%s: %s)", givenPath.c_str(), what, std::strerror(err));
        if (sysError) *sysError = err;
        return ReplaceOutcome::Failed;
    };
    if (givenPath.empty() || givenPath.back() == '/' || givenPath.find('\0') != std::string::npos)
        return fail("bad path", EINVAL);

    // A file the program read through a link is written through it: the link stays, its target is
    // replaced in the target's folder.
    std::string path = givenPath;
    if (expected) {
        struct stat link {};
        if (::lstat(givenPath.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            char* resolved = ::realpath(givenPath.c_str(), nullptr);
            if (!resolved) {
                if (errno == ENOENT) return ReplaceOutcome::Removed;
                return fail("link", errno);
            }
            path = resolved;
            std::free(resolved);
        }
    }

    std::string dir = parentFolder(path);
    std::string base = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    std::string tmp = temporaryFor(dir, base);
    int fd = -1;
    if (const int err = retried("create", path, [&] {
            tmp = temporaryFor(dir, base);
            return fd = ::mkostemp(tmp.data(), O_CLOEXEC);
        }))
        return fail("create", err);
    retried("", path, [&] { return ::flock(fd, LOCK_EX); });  // marks it as being written (see removeStaleTemporaries)
    removeStaleTemporaries(dir, base);

    // Keep the old file's permissions; a new file gets the usual ones.
    mode_t mode = 0644;
    struct stat st {};
    if (const int looked = retried("stat", path, [&] { return ::stat(path.c_str(), &st); }); looked == 0) {
        mode = st.st_mode & 07777;
    } else if (looked != ENOENT) {
        // Not knowing is no answer: a 0600 file must not come back 0644.
        ::close(fd);
        ::unlink(tmp.c_str());
        return fail("stat", looked);
    }

    int err = 0;
    const char* what = nullptr;
    struct stat ours {};
    if (!writeAll(fd, bytes.data(), bytes.size(), path)) {
        err = errno, what = "write";
    } else if ((err = retried("chmod", path, [&] { return ::fchmod(fd, mode); }))) {
        what = "chmod";
    } else if ((err = retried("sync", path, [&] { return ::fsync(fd); }))) {
        what = "sync";
    } else if ((err = retried("", path, [&] { return ::fstat(fd, &ours); }))) {
        what = "stat";
    }
    if (const int closed = closeWritten(fd, path); closed && !what) err = closed, what = "close";
    // Looked at last, after the sync: the other program's write may come at any time before.
    ReplaceOutcome found = ReplaceOutcome::Replaced;
    if (!what && expected) {
        found = checkExpected(path, *expected);
        if (found == ReplaceOutcome::Failed) err = errno, what = "check";
    }
    if (!what && (found == ReplaceOutcome::Changed || found == ReplaceOutcome::Removed)) {
        ::unlink(tmp.c_str());
        return found;
    }
    if (!what && (err = retried("rename", path, [] { return 0; }))) {
        what = "rename";
    } else if (!what && expected && !*expected) {
        // Where none was, the rename itself refuses to replace one put there since the look.
        if (const int refused = renameNoReplace(tmp, path); refused == EEXIST) {
            ::unlink(tmp.c_str());
            return ReplaceOutcome::Changed;
        } else if (refused) {
            err = refused, what = "rename";
        }
    } else if (!what) {
        if ((err = retried("", path, [&] { return ::rename(tmp.c_str(), path.c_str()); }))) what = "rename";
    }
    if (what) {
        ::unlink(tmp.c_str());
        return fail(what, err);
    }
    // The rename changed the file's change time: its stamp in place is taken after it. A file that is
    // not ours there already keeps our stamp from before, which tells the next check it changed.
    if (written) {
        written->stamp = stampOf(ours);
        written->digest = digestOf(bytes);
        struct stat placed {};
        if (::stat(path.c_str(), &placed) == 0 && placed.st_dev == ours.st_dev && placed.st_ino == ours.st_ino)
            written->stamp = stampOf(placed);
    }
    // The rename is durable only once its folder is synced: until then the write is not done. A folder
    // this program may not open (write but no read permission) cannot be synced by it: the file is in
    // place, as far as any program can make it.
    if (const int unsynced = syncFolder(dir)) {
        if (folderNotOpenable(unsynced)) {
            QNLog("platform: wrote %s, but its folder could not be opened to sync it (%s)",
                  logText(givenPath, kLogPathBytes, 0).c_str(), std::strerror(unsynced));
            return ReplaceOutcome::Replaced;
        }
        fail("sync folder", unsynced);
        return ReplaceOutcome::NotSynced;
    }
    return ReplaceOutcome::Replaced;
}

}  // namespace

FileDigest digestOf(const std::string& bytes) {
    return {static_cast<long long>(bytes.size()), sha256(bytes.data(), bytes.size())};
}

bool atomicWriteFile(const std::string& path, const std::string& bytes) {
    return writeReplacing(path, bytes, nullptr, nullptr, nullptr) == ReplaceOutcome::Replaced;
}

ReplaceOutcome replaceFileIf(const std::string& path, const std::string& bytes, const FileExpectation& expected,
                             KnownFile* written, int* sysError) {
    return writeReplacing(path, bytes, &expected, written, sysError);
}

void setFileStepHook(FileStepHook hook) { stepHook = hook; }

bool fileStepRuns(const char* step, const std::string& path) { return stepRuns(step, path); }

std::string fileBehind(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return {};
    std::string out = resolved;
    std::free(resolved);
    return out;
}

std::string asideName(const std::string& path, int number) {
    return path + ".corrupt" + (number ? "." + std::to_string(number) : std::string());
}

std::string moveAside(const std::string& path, bool* full, int* error) {
    *full = false;
    *error = 0;
    for (int i = 0; i <= kLastAsideNumber; ++i) {
        const std::string target = asideName(path, i);
        const int err = renameNoReplace(path, target);
        if (err == 0) return target;
        if (err != EEXIST) return *error = err, "";
    }
    *full = true;
    return "";
}

int keepFileAs(const std::string& givenPath, const std::string& target) {
    if (!stepRuns("aside", target)) return errno;
    // What a link leads to is the file kept: a second link would be replaced with it by the next
    // write through the link, the bytes kept in no file at all.
    const std::string path = fileBehind(givenPath);
    if (path.empty()) return errno;
    const std::string dir = parentFolder(target);
    // link() never replaces what is there.
    const int linked = retried("link", target, [&] { return ::link(path.c_str(), target.c_str()); });
    if (linked == 0) return keptDurably(target, dir);
    if (!noHardLinks(linked)) return linked;
    // No hard links here: a synced copy under a temporary name, then given the name unless taken.
    int openError = 0;
    struct stat opened {};
    const int in = openRegular(path, nullptr, &openError, &opened);
    if (in < 0) return openError ? openError : EIO;
    // Named as the file's own temporaries, so a copy cut short by a kill goes at its next write.
    std::string tmp = temporaryFor(parentFolder(path), path.substr(path.rfind('/') + 1));
    const int out = ::mkostemp(tmp.data(), O_CLOEXEC);
    int err = out < 0 ? errno : 0;
    if (out >= 0) {
        ::flock(out, LOCK_EX);
        // Only a copy of the whole file stands for it.
        size_t overLimit = 0;
        err = readToEnd(in, path, opened, std::numeric_limits<size_t>::max(),
                        [&](const char* p, size_t n) { return writeAll(out, p, n, target); }, nullptr, &overLimit);
    }
    ::close(in);
    if (out >= 0) {
        if (!err) err = retried("sync", target, [&] { return ::fsync(out); });
        ::close(out);
        if (!err) err = renameNoReplace(tmp, target);
        if (err) ::unlink(tmp.c_str());
    }
    return err ? err : keptDurably(target, dir);
}

int renameNoReplace(const std::string& from, const std::string& to) {
    const int renamed = retried("no-replace rename", to, [&] {
        return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    });
    if (renamed != EINVAL && renamed != ENOSYS) return renamed;
    // A file system without it (EINVAL): a second name never replaces one, then the first goes.
    const int linked = retried("link", to, [&] { return ::link(from.c_str(), to.c_str()); });
    if (linked == 0) {
        const int err = retried("", from, [&] { return ::unlink(from.c_str()); });
        if (err == 0) return 0;
        ::unlink(to.c_str());
        return err;
    }
    if (!noHardLinks(linked)) return linked;
    // Nor hard links (a folder has none either): a look first has to do.
    struct stat st {};
    if (const int looked = retried("", to, [&] { return ::lstat(to.c_str(), &st); }); looked != ENOENT)
        return looked == 0 ? EEXIST : looked;
    return retried("", from, [&] { return ::rename(from.c_str(), to.c_str()); });
}


int openRegularFile(const std::string& path, std::string* error, int* sysError) {
    struct stat opened {};
    return openRegular(path, error, sysError, &opened);
}

FILE* fopenRegularFile(const std::string& path, std::string* error) {
    const int fd = openRegularFile(path, error);
    if (fd < 0) return nullptr;
    FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        if (error) *error = std::strerror(errno);
        ::close(fd);
    }
    return f;
}

std::optional<std::string> readFileBytes(const std::string& path, size_t maxBytes, std::string* error, int* sysError,
                                         FileStamp* stamp) {
    struct stat st {};
    const int fd = openRegular(path, error, sysError, &st);
    if (fd < 0) return std::nullopt;
    if (stamp) *stamp = stampOf(st);
    auto overLimit = [&](unsigned long long size, const char* how) {
        if (error) *error = std::string(how) + " " + std::to_string(size) + " bytes, over the limit of " +
                            std::to_string(maxBytes);
        closeRead(fd, path);
        return std::nullopt;
    };
    // Checked before anything is reserved: a sparse file may claim any size.
    const long long claimed = st.st_size > 0 ? st.st_size : 0;
    if (static_cast<unsigned long long>(claimed) > maxBytes) return overLimit(claimed, "holds");
    std::string out;
    out.reserve(static_cast<size_t>(claimed));
    size_t past = 0;
    std::string why;
    const int err = readToEnd(fd, path, st, maxBytes,
                              [&](const char* p, size_t n) {
                                  out.append(p, n);
                                  return true;
                              },
                              &why, &past);
    if (past) return overLimit(past, "holds at least");
    closeRead(fd, path);
    if (err) {
        if (error) *error = why;
        if (sysError) *sysError = err;
        return std::nullopt;
    }
    return out;
}

std::optional<std::string> readSavedFile(const std::string& path, size_t maxBytes, std::string* error, int* sysError,
                                         FileStamp* stamp) {
    int err = 0;
    auto bytes = readFileBytes(path, maxBytes, error, &err, stamp);
    // A failing disk, a network folder, a full descriptor table: often gone a moment later.
    if (!bytes && err != 0 && err != ENOENT) bytes = readFileBytes(path, maxBytes, error, &err, stamp);
    if (sysError) *sysError = bytes ? 0 : err;
    return bytes;
}

// The system refuses a read lease on a file anyone holds open for writing; a network file system
// also when its server granted none, which tells nothing. A writer opening it while the lease is
// held would send this process SIGIO, which ends it: SIGURG, ignored unless handled, is sent instead.
bool isOpenForWriting(const std::string& path) {
    struct stat opened {};
    const int fd = openRegular(path, nullptr, nullptr, &opened);
    if (fd < 0) return false;
    bool writers = false;
    if (::fcntl(fd, F_SETSIG, SIGURG) == 0) {
        if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
            ::fcntl(fd, F_SETLEASE, F_UNLCK);
        } else {
            struct statfs fs {};
            writers = errno == EAGAIN && ::fstatfs(fd, &fs) == 0 &&
                      leaseRefusalMeansWriters(static_cast<unsigned long>(fs.f_type));
        }
    }
    ::close(fd);
    return writers;
}

bool leaseRefusalMeansWriters(unsigned long fileSystemType) {
    // NFS, SMB, CIFS, SMB2/3.
    for (unsigned long network : {0x6969ul, 0x517Bul, 0xFF534D42ul, 0xFE534D42ul})
        if (fileSystemType == network) return false;
    return true;
}

bool isOverLimit(const std::string& why) { return why.find(", over the limit of ") != std::string::npos; }

FileLook lookAtFile(const std::string& path, int* sysError, FileStamp* stamp) {
    struct stat st {};
    int err = 0;
    if (path.empty() || path.find('\0') != std::string::npos) {
        err = EINVAL;
    } else if (!stepRuns("stat", path) || ::stat(path.c_str(), &st) != 0) {
        err = errno;
    }
    if (sysError) *sysError = err;
    if (stamp && err == 0) *stamp = stampOf(st);
    return err == 0 ? FileLook::Present : err == ENOENT ? FileLook::Absent : FileLook::Failed;
}

bool fileExists(const std::string& path) { return lookAtFile(path) == FileLook::Present; }

}  // namespace platform
