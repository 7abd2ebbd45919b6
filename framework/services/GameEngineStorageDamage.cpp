// The looks at a store judged damaged, and what is kept aside: whether bytes are a store at all,
// when a file that reads as damaged is damaged rather than being written, and how it is set aside.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "framework/services/GameEngineStorage.h"
#include "framework/services/GameEngineStorageWorkers.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"

using namespace storeparts;

namespace {

GameEngineStorage::SecondLookPause secondLookPause;

// Whether a file looked at again is the one read, its bytes untouched: a link to it changes only
// its change time.
bool sameFileAndBytes(const platform::FileStamp& a, const platform::FileStamp& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size && a.modifiedSeconds == b.modifiedSeconds &&
           a.modifiedNanoseconds == b.modifiedNanoseconds;
}

// Why the bytes of a store's file are no store at all, or "" when they open. `error` is the read's
// refusal when there are no bytes (a size over the limit).
std::string damageIn(const std::optional<std::string>& bytes, const std::string& error) {
    if (!bytes) return error;
    std::string why;
    const auto dict = platform::parsePlist(*bytes, &why);
    if (!dict) return why;
    if (!dict->isDict()) return "root is not a dictionary";
    // The rule the opening keeps: what XML cannot carry goes, and the rest must fit written again.
    size_t entries = 0;
    for (const auto& [key, value] : *dict->dict())
        if (refusal(key, &value).empty()) entries += platform::xmlPlistEntrySize(key, value);
    if (const size_t written = platform::xmlPlistDictSize(entries); written > GameEngineStorage::kMaxFileBytes)
        return "written again it would take " + std::to_string(written) + " bytes, over the limit of " +
               std::to_string(GameEngineStorage::kMaxFileBytes);
    return {};
}

// One more look at a file judged damaged, a pause after the last. A copy onto the file in place
// (cp, cat >, a restore, a sync tool) empties it, then writes it: what was read may be a moment of
// that. The file is damaged only when it reads the same at every look (the same file, size,
// modification and change times, and bytes) and nobody holds it open for writing. True when judged:
// `writing` says why it is taken for a file being written, empty when it is damaged.
bool lookOnce(GameEngineStorage::Looks& looks) {
    std::string error;
    int sysError = 0;
    platform::FileStamp again;
    const std::optional<std::string> bytes =
        platform::readFileBytes(looks.path, GameEngineStorage::kMaxFileBytes, &error, &sysError, &again);
    if (sysError != 0) {
        looks.writing = error + " a moment later";
        return true;
    }
    if (again != looks.stamp || bytes != looks.bytes) {
        looks.writing = "it read differently a moment later: another program is writing it";
        return true;
    }
    if (platform::isOpenForWriting(looks.path)) {
        looks.writing = "another program has it open for writing";
        return true;
    }
    if (--looks.looksLeft > 0) {
        // How long the file has been as it was read, as far as anyone can tell: since its change
        // time by the system's clock (a look into the past: a file damaged an hour ago need not be
        // watched again for a second), or since the opening read it, whichever is longer.
        const double changed = double(looks.stamp.changedSeconds) + double(looks.stamp.changedNanoseconds) * 1e-9;
        const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        const double looked = std::chrono::duration<double>(std::chrono::steady_clock::now() - looks.readAt).count();
        looks.nextPauseSeconds = std::max(looks.pauseSeconds, looks.quietSeconds - std::max(now - changed, looked));
        return false;
    }
    return true;
}

}  // namespace

namespace storeparts {

// Gives the file the store reads, whose bytes are `bytes` (nullopt: refused for its size), a second
// name "<name>.corrupt" (".corrupt.1" ... ".corrupt.999" when taken) and leaves it in place, so that
// it, or what is saved over it later, is there at every moment. Behind a link the file is the one
// the link leads to, and the name beside it: a second link would be replaced with the file. A name
// that holds the file already (an earlier start kept it and was cut short: the same file, or a copy
// where the folder has no hard links) is reused. Empty on failure; `full` tells that every name was
// taken.
std::string keepCopyAside(const std::string& path, const std::optional<std::string>& bytes, bool* full) {
    *full = false;
    const std::string file = platform::fileBehind(path);
    struct stat original {};
    if (file.empty() || ::stat(file.c_str(), &original) != 0) return "";
    for (int i = 0; i <= platform::kLastAsideNumber; ++i) {
        const std::string target = platform::asideName(file, i);
        struct stat st {};
        if (::lstat(target.c_str(), &st) == 0) {
            if (st.st_dev == original.st_dev && st.st_ino == original.st_ino) return target;
            if (bytes && S_ISREG(st.st_mode) && static_cast<unsigned long long>(st.st_size) == bytes->size() &&
                platform::readFileBytes(target, bytes->size()) == *bytes)
                return target;
            continue;
        }
        if (errno != ENOENT) return "";
        const int err = platform::keepFileAs(file, target);
        if (err == 0) return target;
        if (err != EEXIST) return "";
    }
    *full = true;
    return "";
}

// A store's path as a line names it: with the file its link leads to, when it is a link.
std::string named(const std::string& path) {
    const std::string file = platform::fileBehind(path);
    return file.empty() || file == path ? path : path + " (a link to " + file + ")";
}

// What is at a store's name that is no regular file, as the player is told of it.
std::string notAFile(const std::string& path) {
    const auto kind = [](mode_t mode) {
        return S_ISDIR(mode)                     ? "a folder"
               : S_ISFIFO(mode)                  ? "a named pipe"
               : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
               : S_ISSOCK(mode)                  ? "a socket"
                                                 : "a file of another kind";
    };
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return "a file of another kind";
    if (!S_ISLNK(st.st_mode)) return kind(st.st_mode);
    std::string target(4096, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    target.resize(n > 0 ? size_t(n) : 0);
    struct stat behind {};
    if (::stat(path.c_str(), &behind) != 0) return "a link to " + target;
    return "a link to " + target + " (" + kind(behind.st_mode) + ")";
}

// What became of an unreadable file set aside (`aside` empty: it stayed, `error` or every name
// taken telling why): one line.
void asideLine(const std::string& path, const std::string& why, const std::string& aside, bool full, int error,
               bool behindLink) {
    if (full) {
        const std::string file = behindLink ? platform::fileBehind(path) : path;
        QNLog("GameEngineStorage: unreadable store %s (%s) left where it is, not saving it: every name from %s.corrupt "
              "to .corrupt.%d is taken",
              named(path).c_str(), why.c_str(), file.c_str(), platform::kLastAsideNumber);
    } else if (aside.empty()) {
        QNLog("GameEngineStorage: unreadable store %s (%s) could not be moved aside (%s), not saving it",
              named(path).c_str(), why.c_str(), std::strerror(error ? error : EIO));
    } else if (behindLink) {
        QNLog("GameEngineStorage: unreadable store %s (%s) kept as %s; the link stays, and the next save replaces the "
              "file it leads to",
              named(path).c_str(), why.c_str(), aside.c_str());
    } else {
        QNLog("GameEngineStorage: unreadable store %s (%s) moved to %s", path.c_str(), why.c_str(), aside.c_str());
    }
}

// The file of `bytes` (nullopt: refused for its size) read at `stamp`, given a second name since,
// as a write over it expects it: a second name changes its change time only. A file of unknown
// bytes is known by its stamp alone.
platform::KnownFile keptInPlace(const std::string& path, const platform::FileStamp& stamp,
                                const std::optional<std::string>& bytes) {
    platform::KnownFile known{stamp, {}};
    known.digest = bytes ? platform::digestOf(*bytes) : platform::FileDigest{-1, {}};
    platform::FileStamp now;
    if (platform::lookAtFile(path, nullptr, &now) == platform::FileLook::Present && sameFileAndBytes(now, stamp))
        known.stamp = now;
    return known;
}

// Looks made from the first read of a file judged damaged: the pauses as a start's.
void startLooks(GameEngineStorage::Looks& looks, const std::string& path, const platform::FileStamp& stamp,
                const std::optional<std::string>& bytes, const std::string& why) {
    looks.path = path;
    looks.stamp = stamp;
    looks.bytes = bytes;
    looks.why = why;
    looks.pause = secondLookPause;
    looks.readAt = std::chrono::steady_clock::now();
    // A size over the limit may be a network folder's stale one, change time and all: only looks
    // to come tell.
    if (!bytes) {
        looks.pauseSeconds = GameEngineStorage::kOversizeLookPauseSeconds;
        looks.quietSeconds = 0;
    }
}

}  // namespace storeparts

void GameEngineStorage::setSecondLookPause(SecondLookPause pause) { secondLookPause = std::move(pause); }

void GameEngineStorage::Workers::add(const std::shared_ptr<Looks>& looks) {
    std::lock_guard<std::mutex> lock(_mutex);
    if (_stopping) {
        gaveUp(*looks);
        return;
    }
    // Posted under the mutex, so the queue cannot be ending meanwhile; refused once the quit has
    // begun before the looks' thread had to start.
    looks->due = std::chrono::steady_clock::now() + seconds(looks->pauseSeconds);
    if (!_looks.post([this, looks] { step(looks); })) {
        gaveUp(*looks);
        return;
    }
    _pending.push_back(looks);
}

void GameEngineStorage::Workers::gaveUp(Looks& looks) {
    looks.writing = "the game quit before it was looked at again";
    looks.done = true;
    _finished.notify_all();
}

bool GameEngineStorage::Workers::waitOut(Looks& looks, std::chrono::steady_clock::time_point due) {
    if (looks.pause) {
        looks.pause(looks.path);
    } else {
        std::unique_lock<std::mutex> lock(_mutex);
        _wake.wait_until(lock, due, [&] { return _stopping || looks.cancelled.load(); });
    }
    std::lock_guard<std::mutex> lock(_mutex);
    return !_stopping;
}

void GameEngineStorage::Workers::step(const std::shared_ptr<Looks>& looks) {
    if (!looks->cancelled && !waitOut(*looks, looks->due)) return;
    if (!looks->cancelled) {
        if (!lookOnce(*looks)) {
            std::lock_guard<std::mutex> lock(_mutex);
            if (_stopping) return;
            looks->due = std::chrono::steady_clock::now() + seconds(looks->nextPauseSeconds);
            _looks.post([this, looks] { step(looks); });
            return;
        }
        // A store let go meanwhile leaves the file for the next start.
        if (looks->writing.empty() && !looks->cancelled) putAside(*looks);
    }
    std::lock_guard<std::mutex> lock(_mutex);
    looks->done = true;
    _pending.erase(
        std::remove_if(_pending.begin(), _pending.end(), [&](const auto& p) { return p.get() == looks.get(); }),
        _pending.end());
    _finished.notify_all();
}

void GameEngineStorage::Workers::putAside(Looks& looks) {
    struct stat st {};
    const bool link = ::lstat(looks.path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    bool full = false;
    int error = 0;
    if (link) {
        looks.aside = keepCopyAside(looks.path, looks.bytes, &full);
        if (looks.aside.empty()) error = errno;
    } else {
        looks.aside = platform::moveAside(looks.path, &full, &error);
    }
    asideLine(looks.path, looks.why, looks.aside, full, error, link);
    looks.movedAside = !looks.aside.empty();
    if (link && looks.movedAside) looks.inPlace = keptInPlace(looks.path, looks.stamp, looks.bytes);
}

std::string GameEngineStorage::Workers::keepLeftDamaged(const std::string& path, platform::FileExpectation* inPlace,
                                                          bool* notKept) {
    std::string error;
    int sysError = 0;
    platform::FileStamp stamp;
    const std::optional<std::string> bytes =
        platform::readFileBytes(path, GameEngineStorage::kMaxFileBytes, &error, &sysError, &stamp);
    if (sysError != 0 || (!bytes && !platform::isOverLimit(error))) return "";
    const std::string why = damageIn(bytes, error);
    if (why.empty()) return "";
    Looks looks;
    startLooks(looks, path, stamp, bytes, why);
    auto due = std::chrono::steady_clock::now() + seconds(looks.pauseSeconds);
    for (;;) {
        if (!waitOut(looks, due)) return "";
        if (lookOnce(looks)) break;
        due = std::chrono::steady_clock::now() + seconds(looks.nextPauseSeconds);
    }
    if (!looks.writing.empty()) return "";
    bool full = false;
    const std::string aside = keepCopyAside(path, bytes, &full);
    if (aside.empty()) {
        *notKept = true;
        QNLog("GameEngineStorage: store %s was left damaged by another program (%s), not saving over it: %s",
              named(path).c_str(), why.c_str(),
              full ? "every name for a copy kept aside is taken" : "no copy of it could be kept aside");
        return "";
    }
    QNLog("GameEngineStorage: store %s was left damaged by another program (%s), kept as %s; this run's progress "
          "is saved in its place",
          named(path).c_str(), why.c_str(), aside.c_str());
    *inPlace = keptInPlace(path, stamp, bytes);
    return aside;
}
