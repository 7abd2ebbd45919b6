#include "framework/services/GameEngineStorage.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/app/UIAlertView.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/foundation/TaskQueue.h"

GameEngineStorage* gameEngineStorage = nullptr;

namespace {

const char* const kMainStoreFile = "gamedata.plist";
const char* const kLogSource = "GameEngineStorage";

GameEngineStorage* openMainStore() {
    auto* store = new GameEngineStorage();
    store->initWithFile(kMainStoreFile);
    return store;
}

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

// XML keeps a date to the whole second: the store holds it so from the start, so that what it saves
// reads back as it was. Values XML can carry only (refusal() first).
void wholeSeconds(platform::PlistValue& value) {
    if (const platform::PlistDate* d = value.date()) {
        if (d->seconds != std::floor(d->seconds)) value = platform::PlistValue(platform::PlistDate{std::floor(d->seconds)});
    } else if (platform::PlistValue::Array* items = value.array()) {
        for (platform::PlistValue& item : *items) wholeSeconds(item);
    } else if (platform::PlistValue::Dict* entries = value.dict()) {
        for (auto& entry : *entries) wholeSeconds(entry.second);
    }
}

// A key as it can be shown in a log line: control bytes, and every byte past ASCII of a key that is
// not XML text, as \xNN.
std::string printableKey(const std::string& key) {
    const bool text = platform::isXmlText(key);
    std::string out;
    for (unsigned char c : key) {
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && !text)) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += char(c);
        }
    }
    return out;
}

// Why XML cannot carry an entry back as it is, or "".
std::string refusal(const std::string& key, const platform::PlistValue* value) {
    std::string why;
    if (!platform::isXmlText(key) && !platform::fitsXmlPlist(platform::PlistValue(key), &why)) return "the key holds " + why;
    if (value && !platform::fitsXmlPlist(*value, &why, 1)) return "the value holds " + why;
    return {};
}

}  // namespace

// The store is written as XML: one key or value XML cannot carry would make every later save fail,
// so it is refused when it is set.
bool GameEngineStorage::accepts(const std::string& key, const platform::PlistValue* value) const {
    const std::string why = refusal(key, value);
    if (why.empty()) return true;
    QNLog("GameEngineStorage: value for key '%s' not stored: %s", printableKey(key).c_str(), why.c_str());
    return false;
}

// Every change goes through here, so the store is saveable after each one: what XML cannot carry is
// refused, and so is a value that would take the store past what it saves and reads back. The old
// value stays either way.
bool GameEngineStorage::put(const std::string& key, platform::PlistValue value) {
    if (!accepts(key, &value)) return false;
    wholeSeconds(value);
    platform::PlistValue* existing = _preferences.find(key);
    // A key already there keeps its part of the text.
    const size_t entries = existing && !existing->isNone()
                               ? _entriesBytes - platform::xmlPlistEntryValueSize(*existing) +
                                     platform::xmlPlistEntryValueSize(value)
                               : _entriesBytes + platform::xmlPlistEntrySize(key, value);
    if (const size_t written = platform::xmlPlistDictSize(entries); _serializable && written > kMaxFileBytes) {
        _sizeLines->log("GameEngineStorage: value for key '%s' not stored: %s would take %zu bytes written, over the "
                        "limit of %zu",
                        printableKey(key).c_str(), dataFilePath().c_str(), written, kMaxFileBytes);
        watchHeldLines();
        return false;
    }
    flushDueLines();
    if (existing) {
        *existing = std::move(value);
    } else {
        _preferences.set(key, std::move(value));
    }
    _entriesBytes = entries;
    return true;
}

// put's rules for several keys at once: nothing is set unless everything can be.
bool GameEngineStorage::setValuesForKeys(std::vector<std::pair<std::string, platform::PlistValue>> entries) {
    for (auto& [key, value] : entries) {
        if (!accepts(key, &value)) return false;
        wholeSeconds(value);
    }
    // Each entry counts against what it replaces: the stored value, or an earlier entry of its key.
    size_t total = _entriesBytes;
    std::map<std::string, const platform::PlistValue*> latest;
    std::string keys;
    for (const auto& [key, value] : entries) {
        auto [at, fresh] = latest.try_emplace(key, &_preferences[key]);
        total = total - platform::xmlPlistEntrySize(key, *at->second) + platform::xmlPlistEntrySize(key, value);
        at->second = &value;
        if (fresh) keys += (keys.empty() ? "'" : ", '") + printableKey(key) + "'";
    }
    if (const size_t written = platform::xmlPlistDictSize(total); _serializable && written > kMaxFileBytes) {
        _sizeLines->log("GameEngineStorage: values for keys %s not stored: %s would take %zu bytes written, over "
                        "the limit of %zu",
                        keys.c_str(), dataFilePath().c_str(), written, kMaxFileBytes);
        watchHeldLines();
        return false;
    }
    flushDueLines();
    for (auto& [key, value] : entries) {
        if (value.isNone()) {
            _preferences.remove(key);
        } else if (platform::PlistValue* existing = _preferences.find(key)) {
            *existing = std::move(value);
        } else {
            _preferences.set(key, std::move(value));
        }
    }
    _entriesBytes = total;
    return true;
}

void GameEngineStorage::removeKey(const std::string& key) {
    _entriesBytes -= platform::xmlPlistEntrySize(key, _preferences[key]);
    _preferences.remove(key);
}

// The looks at one store judged damaged: set on the main thread before they begin, then the
// looks queue's until `done`, when the verdict is the main thread's to take. The writer makes the
// same looks at a file another program left in a store's place during the run.
struct GameEngineStorage::Looks {
    std::string path;
    platform::FileStamp stamp;
    // What the opening read; nullopt for a file refused for its size.
    std::optional<std::string> bytes;
    // Why the bytes were judged damaged.
    std::string why;
    GameEngineStorage::SecondLookPause pause;
    // When the opening read it.
    std::chrono::steady_clock::time_point readAt;
    // The pause before each look; before the last, as long again as the file still has to stay
    // unchanged for `quietSeconds` (0: no such rule).
    double pauseSeconds = GameEngineStorage::kSecondLookPauseSeconds;
    double quietSeconds = GameEngineStorage::kQuietSeconds;
    // The looker's, under its mutex.
    std::chrono::steady_clock::time_point due;
    double nextPauseSeconds = 0;
    int looksLeft = 2;
    bool done = false;
    // Set by the store that no longer wants the verdict; read by the looker before it sets the file aside.
    std::atomic<bool> cancelled{false};
    // The verdict: why it is taken for a file being written ("" when damaged); else whether it went
    // aside (its line is logged with the move), under what name, and, when it stays in place behind
    // its link until the next save replaces it, the file there as the save expects it.
    std::string writing;
    bool movedAside = false;
    std::string aside;
    platform::FileExpectation inPlace;
};

// One store's writes: the main thread hands contents over, the writer takes them, writes and sends
// the verdict back.
struct GameEngineStorage::Writes {
    explicit Writes(std::string p) : path(std::move(p)) {}
    const std::string path;
    // Main thread only: the store the verdicts go to; null once it has gone or opened another file.
    GameEngineStorage* owner = nullptr;
    std::mutex mutex;
    // Under the mutex: contents handed over and not yet begun (newer ones replace them), whether a
    // write for them is on the writer's queue, what the path holds as far as the store knows, and
    // whether the writes have stopped for the run (another program's file is there, or none).
    std::optional<platform::PlistValue> pending;
    bool queued = false;
    platform::FileExpectation onDisk;
    bool stopped = false;
};

// What a write tells the main thread.
struct GameEngineStorage::Written {
    platform::ReplaceOutcome outcome = platform::ReplaceOutcome::Replaced;
    int sysError = 0;
    // A file another program left damaged in the store's place, kept under this name before the
    // write replaced it; or `notKept`: it was damaged, and could not be kept aside.
    std::string aside;
    bool notKept = false;
};

namespace {

GameEngineStorage::SecondLookPause secondLookPause;

enum Notice : unsigned {
    NotRead = 1,
    NotSetAside = 2,
    ChangedOnDisk = 4,
    RemovedOnDisk = 8,
    NotWritten = 16,
    DanglingLink = 32,
    SetAside = 64,
    DamagedOnDisk = 128
};
// The notices the player was given this run.
unsigned playerTold = 0;

// The stores whose looks are under way. Main thread only.
std::vector<GameEngineStorage*>& judgedStores() {
    static auto* stores = new std::vector<GameEngineStorage*>();
    return *stores;
}

// A store's path as a line names it: with the file its link leads to, when it is a link.
std::string named(const std::string& path) {
    const std::string file = platform::fileBehind(path);
    return file.empty() || file == path ? path : path + " (a link to " + file + ")";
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

// Whether a file looked at again is the one read, its bytes untouched: a link to it changes only
// its change time.
bool sameFileAndBytes(const platform::FileStamp& a, const platform::FileStamp& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size && a.modifiedSeconds == b.modifiedSeconds &&
           a.modifiedNanoseconds == b.modifiedNanoseconds;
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

// Verdicts posted to the main thread and not yet taken there.
std::atomic<int> verdictsPosted{0};

}  // namespace

// The storage's workers, one serial queue each: the writer of every store (and of the crash
// marker), in the order the main thread hands them over, and the looks at stores judged damaged,
// each waiting out its pause there so the main thread never does. Made on first use by this process
// (a forked child makes its own: the parent's threads are not in it). stopWorkers() stops them for
// the rest of the run: their queues refuse what comes later, so no thread outlives the quit.
//
// The scheme of a write, all of it here: save() sets the store's pending contents and, unless a
// write of them is queued already, queues one (`Writes::queued`), counted for its path until it
// ends (`_writing`, which an opening of the same file waits for). A QueuedWrite is that write: the
// writer runs it, or the queue drops it unrun (stopped); either way its end clears what it set, so
// a store never waits on a write that will not come. A write run posts its verdict (`Written`) to
// the main thread, counted in `verdictsPosted` until taken.
class GameEngineStorage::Workers {
public:
    static Workers& shared() {
        if (!current || ownerPid != ::getpid()) {
            // A forked child's copy has no threads to join: it is left as it is.
            current = new Workers();
            ownerPid = ::getpid();
        }
        return *current;
    }
    // The workers of this run, made and not stopped.
    static Workers* running() { return current && ownerPid == ::getpid() && !current->stopped() ? current : nullptr; }
    static void stop() {
        if (Workers* workers = running()) workers->end();
    }
    static void startAgain() {
        if (!current || ownerPid != ::getpid() || !current->stopped()) return;
        delete current;
        current = nullptr;
    }

    ~Workers() { end(); }

    bool stopped() {
        std::lock_guard<std::mutex> lock(_mutex);
        return _stopping;
    }

    // Posts a write's verdict to the store on the main thread.
    static void tell(const std::shared_ptr<Writes>& writes, const Written& verdict) {
        ++verdictsPosted;
        platform::MainThreadQueue::shared().post([writes, verdict] {
            --verdictsPosted;
            if (writes->owner) writes->owner->takeWritten(verdict);
        });
    }

    // Hands a task to the writer; false once the workers have stopped (the task is let go unrun).
    bool toWriter(std::function<void()> task) { return _writer.post(std::move(task)); }
    void waitForWriter() { _writer.waitUntilIdle(); }

    // Queues a write of the store's pending contents; false when the writer has stopped.
    bool queueWrite(const std::shared_ptr<Writes>& writes) {
        auto write = std::make_shared<QueuedWrite>(*this, writes);
        // The task runs on the workers' own queue, so they outlive it.
        return _writer.post([write] { write->run(); });
    }

    // Waits until the writes to a path handed over before have ended, so that an opening of the
    // file reads what they write, not what was there before them.
    void waitForWrites(const std::string& path) {
        std::unique_lock<std::mutex> lock(_mutex);
        _finished.wait(lock, [&] { return _stopping || !_writing.count(path); });
    }

    void add(const std::shared_ptr<Looks>& looks) {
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

    void cancel(Looks& looks) {
        std::lock_guard<std::mutex> lock(_mutex);
        looks.cancelled = true;
        _wake.notify_all();
    }

    bool done(const Looks& looks) {
        std::lock_guard<std::mutex> lock(_mutex);
        return looks.done;
    }

    void waitUntilDone(const Looks& looks) {
        std::unique_lock<std::mutex> lock(_mutex);
        _finished.wait(lock, [&] { return looks.done; });
    }

private:
    // One write handed to the writer: queued from save() until the writer runs it or the queue drops it.
    class QueuedWrite {
    public:
        QueuedWrite(Workers& workers, std::shared_ptr<Writes> writes) : _workers(workers), _writes(std::move(writes)) {
            std::lock_guard<std::mutex> lock(_workers._mutex);
            ++_workers._writing[_writes->path];
        }
        ~QueuedWrite() {
            if (!_ran) {
                // Dropped unrun: its contents are not written, and the next save queues a write again.
                std::lock_guard<std::mutex> lock(_writes->mutex);
                _writes->pending.reset();
                _writes->queued = false;
            }
            std::lock_guard<std::mutex> lock(_workers._mutex);
            if (--_workers._writing[_writes->path] == 0) _workers._writing.erase(_writes->path);
            _workers._finished.notify_all();
        }
        void run() {
            _ran = true;
            _workers.write(_writes);
        }

    private:
        Workers& _workers;
        const std::shared_ptr<Writes> _writes;
        bool _ran = false;
    };

    static inline Workers* current = nullptr;
    static inline pid_t ownerPid = 0;

    static std::chrono::steady_clock::duration seconds(double s) {
        return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(s));
    }

    // Stops both queues for good: a look waiting out its pause ends at once, one reading is waited
    // for, and so is the write under way; what was not begun is dropped.
    void end() {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            if (_stopping) return;
            _stopping = true;
            for (const auto& looks : _pending) gaveUp(*looks);
            _pending.clear();
        }
        _wake.notify_all();
        _finished.notify_all();
        _looks.stop();
        _writer.stop();
    }

    // Under the mutex: a look the quit ends leaves its store for the next start.
    void gaveUp(Looks& looks) {
        looks.writing = "the game quit before it was looked at again";
        looks.done = true;
        _finished.notify_all();
    }

    // Waits out a pause of looks on the calling worker, or has the test's pause play in its place.
    // False when the workers stop meanwhile.
    bool waitOut(Looks& looks, std::chrono::steady_clock::time_point due) {
        if (looks.pause) {
            looks.pause(looks.path);
        } else {
            std::unique_lock<std::mutex> lock(_mutex);
            _wake.wait_until(lock, due, [&] { return _stopping || looks.cancelled.load(); });
        }
        std::lock_guard<std::mutex> lock(_mutex);
        return !_stopping;
    }

    // One look at one store, on the looks' queue, once its pause is over; the next is queued behind
    // the other stores' looks, so stores opened together are looked at together.
    void step(const std::shared_ptr<Looks>& looks) {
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

    // A file judged damaged goes aside at once, its line with the move: the game may quit before the
    // frame that takes the verdict. Behind a link, it stays where the link leads, a second name kept
    // beside it, until the next save replaces it: the link stays the player's link to the store.
    static void putAside(Looks& looks) {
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

    // On the writer: the newest contents handed over, written over what the store knows is there.
    void write(const std::shared_ptr<Writes>& writes) {
        platform::PlistValue contents;
        platform::FileExpectation expected;
        {
            std::lock_guard<std::mutex> lock(writes->mutex);
            if (!writes->pending) return;
            contents = std::move(*writes->pending);
            writes->pending.reset();
            writes->queued = false;
            if (writes->stopped) return;
            expected = writes->onDisk;
        }
        Written verdict;
        platform::KnownFile written;
        const auto writeOver = [&](const platform::FileExpectation& there) {
            return platform::writePlistFileIf(writes->path, contents, platform::PlistFormat::Xml,
                                              GameEngineStorage::kMaxFileBytes, there, &written, &verdict.sysError);
        };
        verdict.outcome = writeOver(expected);
        if (verdict.outcome == platform::ReplaceOutcome::Changed) {
            platform::FileExpectation inPlace;
            verdict.aside = keepLeftDamaged(writes->path, &inPlace, &verdict.notKept);
            if (!verdict.aside.empty()) {
                {
                    std::lock_guard<std::mutex> lock(writes->mutex);
                    writes->onDisk = inPlace;
                }
                verdict.outcome = writeOver(inPlace);
            }
        }
        {
            std::lock_guard<std::mutex> lock(writes->mutex);
            if (verdict.outcome == platform::ReplaceOutcome::Replaced) {
                writes->onDisk = written;
            } else if (verdict.outcome != platform::ReplaceOutcome::Failed) {
                writes->stopped = true;
            }
        }
        tell(writes, verdict);
    }

    // On the writer, when a save found another program's file in a store's place: bytes no store
    // would open (no dictionary, empty, past the limit), read the same at the looks a start makes,
    // are no one's progress. Such a file keeps a second name aside and stays in place for the save
    // to replace (`inPlace`: as the save expects it). Answers the name, or "" when the file is
    // someone's, is being written, or (`notKept`) could not be kept aside.
    std::string keepLeftDamaged(const std::string& path, platform::FileExpectation* inPlace, bool* notKept) {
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

    std::mutex _mutex;
    std::condition_variable _wake;
    std::condition_variable _finished;
    std::vector<std::shared_ptr<Looks>> _pending;
    std::map<std::string, int> _writing;
    bool _stopping = false;
    // Written before the looks, which wait for nothing on it; both are stopped by end().
    platform::SerialQueue _writer{"store writer"};
    platform::SerialQueue _looks{"store looks"};
};

bool GameEngineStorage::handToWriter(std::function<void()> task) { return Workers::shared().toWriter(std::move(task)); }

void GameEngineStorage::finishWrites() {
    if (Workers* workers = Workers::running()) workers->waitForWriter();
    // The verdicts wait on the main-thread queue; taken now when nothing else does.
    platform::MainThreadQueue& main = platform::MainThreadQueue::shared();
    if (verdictsPosted > 0 && main.pendingCount() == size_t(verdictsPosted.load())) main.runPending();
}

void GameEngineStorage::stopWorkers() { Workers::stop(); }

void GameEngineStorage::startWorkers() { Workers::startAgain(); }

void GameEngineStorage::newWrites(const std::string& path) {
    if (_writes) _writes->owner = nullptr;
    _writes = nullptr;
    _lastSaveWritten = false;
    if (path.empty()) return;
    _writes = std::make_shared<Writes>(path);
    _writes->owner = this;
}

// The digest is taken on the writer, in order with the writes, so an opening costs the main thread a
// copy of the bytes, not a hash of them.
void GameEngineStorage::setOnDisk(const std::optional<platform::FileStamp>& stamp, std::string bytes) {
    if (!_writes) return;
    handToWriter([writes = _writes, stamp, bytes = std::move(bytes)] {
        platform::FileExpectation known;
        if (stamp) known = platform::KnownFile{*stamp, platform::digestOf(bytes)};
        std::lock_guard<std::mutex> lock(writes->mutex);
        writes->onDisk = known;
    });
}

void GameEngineStorage::setOnDisk(const platform::FileExpectation& known) {
    if (!_writes) return;
    handToWriter([writes = _writes, known] {
        std::lock_guard<std::mutex> lock(writes->mutex);
        writes->onDisk = known;
    });
}

void GameEngineStorage::setSecondLookPause(SecondLookPause pause) { secondLookPause = std::move(pause); }

void GameEngineStorage::clearPlayerNotice() { playerTold = 0; }

void GameEngineStorage::finishLooks() {
    std::vector<GameEngineStorage*>& judged = judgedStores();
    while (!judged.empty()) {
        GameEngineStorage* store = judged.front();
        if (Workers* workers = Workers::running()) workers->waitUntilDone(*store->_looks);
        store->takeVerdict();
    }
}

// The run goes on with defaults (or what it read) and drops its progress at exit: the player is
// told, once a run for each cause, what is true of the file.
void GameEngineStorage::notSaving(unsigned notice, const std::string& detail) {
    _serializable = false;
    tellPlayer(notice, detail);
}

void GameEngineStorage::tellPlayer(unsigned notice, const std::string& detail) {
    if (playerTold & notice) return;
    playerTold |= notice;
    std::string title = "Progress not loaded";
    std::string message =
        "Your saved progress could not be read, so this session will not be saved. It is kept as it was and will be "
        "read next time.";
    if (notice == NotSetAside) {
        message = "Your saved progress is damaged and could not be moved out of the way, so this session will not be "
                  "saved. It is kept as it was.";
    } else if (notice == ChangedOnDisk) {
        title = "Progress not saved";
        message = "Your saved progress was changed by another program while the game was running, so this session "
                  "will not be saved over it. The changed progress will be read next time.";
    } else if (notice == RemovedOnDisk) {
        title = "Progress not saved";
        message = "Your saved progress was removed by another program while the game was running, so this session "
                  "will not be saved.";
    } else if (notice == NotWritten) {
        title = "Progress not saved";
        message = "Your progress could not be saved: " + detail + ". The game will try again at its next save.";
    } else if (notice == DanglingLink) {
        message = "Your saved progress is a link to " + detail + ", which is missing, so this session will not be "
                  "saved.";
    } else if (notice == SetAside) {
        message = "Your saved progress could not be read, so the game starts afresh. The damaged file is kept as " +
                  detail + ".";
    } else if (notice == DamagedOnDisk) {
        title = "Progress damaged";
        message = "Your saved progress was damaged by another program while the game was running. The damaged file "
                  "is kept as " + detail + ", and this session is saved in its place.";
    }
    UIAlertView::alertViewWithTitle(title, message, nullptr, "OK", {})->show();
}

void GameEngineStorage::notRead(const std::string& path, const std::string& why) {
    QNLog("GameEngineStorage: store %s could not be read (%s), left where it is, not saving it this run", path.c_str(),
          why.c_str());
    notSaving(NotRead);
}

GameEngineStorage* GameEngineStorage::Instance() {
    if (!gameEngineStorage) gameEngineStorage = openMainStore();
    return gameEngineStorage;
}

GameEngineStorage::~GameEngineStorage() {
    if (gameEngineStorage == this) gameEngineStorage = nullptr;
    if (_lineFlush) _lineFlush->invalidate();
    stopLooks();
    if (_writes) _writes->owner = nullptr;
}

// The main store lives for the whole run, and the game may stop setting keys at any time: the count
// of lines held back reaches the log once their second has passed, checked each frame until then.
void GameEngineStorage::watchHeldLines() {
    if (_lineFlush || _sizeLines->held() == 0) return;
    _lineFlush = Ref<platform::DisplayLink>::adopt(new platform::DisplayLink([this](double) { flushDueLines(); }));
    _lineFlush->addToMainRunLoop();
}

void GameEngineStorage::flushDueLines() {
    _sizeLines->flushDue();
    if (_sizeLines->held() > 0 || !_lineFlush) return;
    _lineFlush->invalidate();
    _lineFlush = nullptr;
}

// A store opened again counts its lines afresh; what the last opening held back is logged now.
void GameEngineStorage::restartLines() {
    _sizeLines.emplace(kLogSource);
    flushDueLines();
}

void GameEngineStorage::reset() {
    QNLog("***** Remove settings...\n");
    // A save still on the writer would bring the settings back after the removal.
    finishWrites();
    const std::string path = platform::documentPath(kMainStoreFile);
    std::remove(path.c_str());
    if (gameEngineStorage) {
        GameEngineStorage* old = gameEngineStorage;
        gameEngineStorage = openMainStore();
        old->release();
    }
}

void GameEngineStorage::setStorageFile(const std::string& file) {
    stopLooks();
    _storageFile = file;
    // Nothing was read there: a save replaces nothing.
    newWrites(dataFilePath());
}

// The looks run on the storage's looks queue while the game goes on with an empty store, which is
// what it has whichever way they end; a save asked for meanwhile waits for them. The verdict is
// taken on the main thread, with the first frame after it.
void GameEngineStorage::lookAgain(const std::string& path, const platform::FileStamp& stamp,
                                  const std::optional<std::string>& bytes, const std::string& why) {
    _looks = std::make_shared<Looks>();
    startLooks(*_looks, path, stamp, bytes, why);
    judgedStores().push_back(this);
    _verdictWatch = Ref<platform::DisplayLink>::adopt(new platform::DisplayLink([this](double) {
        if (!_looks) return;
        // Workers stopped have ended every look.
        Workers* workers = Workers::running();
        if (!workers || workers->done(*_looks)) takeVerdict();
    }));
    _verdictWatch->addToMainRunLoop();
    Workers::shared().add(_looks);
}

void GameEngineStorage::stopLooks() {
    if (_verdictWatch) {
        _verdictWatch->invalidate();
        _verdictWatch = nullptr;
    }
    if (!_looks) return;
    if (Workers* workers = Workers::running()) workers->cancel(*_looks);
    _looks = nullptr;
    _saveAsked = false;
    std::vector<GameEngineStorage*>& judged = judgedStores();
    judged.erase(std::remove(judged.begin(), judged.end(), this), judged.end());
}

void GameEngineStorage::takeVerdict() {
    const std::shared_ptr<Looks> looks = _looks;
    const bool saveAsked = _saveAsked;
    stopLooks();
    if (!looks->writing.empty()) {
        notRead(looks->path, looks->writing);
    } else {
        setAside(looks->movedAside, looks->aside, looks->inPlace);
        if (saveAsked) save();
    }
}

bool GameEngineStorage::initWithFile(const std::string& fileName) {
    stopLooks();
    _serializable = true;
    _storageFile = fileName;
    _preferences = platform::PlistValue::makeDict();
    _entriesBytes = 0;
    _existed = false;
    restartLines();

    const std::string path = dataFilePath();
    newWrites(path);
    // What this run handed over for the file is what it reads: a store opened again waits for it.
    if (Workers* workers = Workers::running(); workers && !path.empty()) workers->waitForWrites(path);
    if (path.empty()) {
        QNLog("GameEngineStorage: invalid storage file name '%s'", fileName.c_str());
        _serializable = false;
        return true;
    }
    // Only "no such file" is no store, and only bytes read whole are judged: a call the system
    // failed to answer says nothing of the file, which stays as it is for the next start to read.
    std::string error;
    int sysError = 0;
    platform::FileStamp stamp;
    const std::optional<std::string> bytes = platform::readSavedFile(path, kMaxFileBytes, &error, &sysError, &stamp);
    if (!bytes && sysError == ENOENT) {
        // A link to nothing: what it named is away (an unmounted disk), not gone; no save puts a
        // file in the link's place.
        struct stat link {};
        if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            std::string target(4096, '\0');
            const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
            target.resize(n > 0 ? size_t(n) : 0);
            QNLog("GameEngineStorage: store %s is a link to %s, which is missing, not saving it this run", path.c_str(),
                  target.c_str());
            notSaving(DanglingLink, target);
        }
        return true;
    }
    if (!bytes && sysError != 0) {
        notRead(path, error);
        return true;
    }
    // A program that holds the file open for writing is told at once; other bytes judged damaged are
    // looked at again before they are set aside, as they may be a moment of another program's write.
    const auto damaged = [&](const std::string& why) {
        if (platform::isOpenForWriting(path)) {
            notRead(path, "another program has it open for writing");
            return;
        }
        lookAgain(path, stamp, bytes, why);
    };
    // Refused for what it is: not a regular file, or over the limit (a size that may be momentary).
    if (!bytes) {
        if (platform::isOverLimit(error)) {
            damaged(error);
        } else {
            keepAside(path, error);
        }
        return true;
    }
    auto dict = platform::parsePlist(*bytes, &error);
    if (!dict || !dict->isDict()) {
        damaged(dict ? "root is not a dictionary" : error);
        return true;
    }
    // What is kept here, save() writes and the next start reads back: entries XML cannot carry go,
    // by the setters' rule, and a store that would be too large written again is unreadable.
    std::vector<std::pair<std::string, std::string>> dropped;
    size_t entries = 0;
    for (auto& [key, value] : *dict->dict()) {
        if (std::string why = refusal(key, &value); !why.empty()) {
            dropped.emplace_back(key, std::move(why));
            continue;
        }
        wholeSeconds(value);
        entries += platform::xmlPlistEntrySize(key, value);
    }
    for (const auto& entry : dropped) dict->remove(entry.first);
    if (const size_t written = platform::xmlPlistDictSize(entries); written > kMaxFileBytes) {
        damaged("written again it would take " + std::to_string(written) + " bytes, over the limit of " +
                std::to_string(kMaxFileBytes));
        return true;
    }
    // The file as it was gets a copy aside and the rest is saved over it, unless another program is
    // writing it. One that writes it afresh meanwhile is caught by the save, which replaces only
    // the file read.
    if (!dropped.empty() && platform::isOpenForWriting(path)) {
        notRead(path, "another program has it open for writing");
        return true;
    }
    _preferences = std::move(*dict);
    _entriesBytes = entries;
    _existed = true;
    setOnDisk(stamp, *bytes);
    if (dropped.empty()) return true;
    for (const auto& [key, why] : dropped)
        QNLog("GameEngineStorage: value for key '%s' in %s dropped: %s", printableKey(key).c_str(), path.c_str(),
              why.c_str());
    // The file as it was gets a name of its own before the rest is saved over it, and stays in place
    // meanwhile: whenever this is cut short, the file in place opens, as it was or as saved. The
    // writer does it, before the save, so the start waits on no link, copy or sync.
    handToWriter([writes = _writes, path, stamp, bytes = *bytes] {
        bool full = false;
        const std::string aside = keepCopyAside(path, bytes, &full);
        if (aside.empty()) {
            QNLog("GameEngineStorage: store %s left where it is, not saving it: %s", named(path).c_str(),
                  full ? "every name for a copy kept aside is taken" : "no copy of it could be kept aside");
            {
                std::lock_guard<std::mutex> lock(writes->mutex);
                writes->stopped = true;
            }
            Written verdict;
            verdict.outcome = platform::ReplaceOutcome::Changed;
            verdict.notKept = true;
            Workers::tell(writes, verdict);
            return;
        }
        QNLog("GameEngineStorage: store %s kept as %s", named(path).c_str(), aside.c_str());
        const platform::KnownFile known = keptInPlace(path, stamp, bytes);
        std::lock_guard<std::mutex> lock(writes->mutex);
        writes->onDisk = known;
    });
    save();
    return true;
}

// Keeps an unreadable file for the player; never saves over it.
void GameEngineStorage::keepAside(const std::string& path, const std::string& why) {
    bool full = false;
    int error = 0;
    const std::string aside = platform::moveAside(path, &full, &error);
    asideLine(path, why, aside, full, error, false);
    setAside(!aside.empty(), aside, std::nullopt);
}

void GameEngineStorage::setAside(bool moved, const std::string& aside, const platform::FileExpectation& inPlace) {
    if (!moved) {
        notSaving(NotSetAside);
        return;
    }
    // Nothing is expected at the path after a move; behind a link, the file kept in place.
    setOnDisk(inPlace);
    tellPlayer(SetAside, aside);
}

bool GameEngineStorage::initWithDictionary(const platform::PlistValue& dict) {
    _serializable = false;
    _storageFile.clear();
    _preferences = platform::PlistValue::makeDict();
    _entriesBytes = 0;
    _existed = false;
    newWrites("");
    restartLines();
    setPreferences(dict);
    return true;
}

std::string GameEngineStorage::dataFilePath() const { return platform::documentPath(_storageFile); }

bool GameEngineStorage::save() {
    flushDueLines();
    if (!_serializable || !_writes) return false;
    if (_looks) {
        _saveAsked = true;
        return false;
    }
    const std::shared_ptr<Writes> writes = _writes;
    bool queue = false;
    {
        std::lock_guard<std::mutex> lock(writes->mutex);
        if (writes->stopped) return false;
        // The writer takes the newest contents: older ones not begun are not written.
        writes->pending = _preferences;
        queue = !writes->queued;
        writes->queued = true;
    }
    // After the quit stopped the writer, nothing starts it again: the save is refused, its write
    // let go (which clears what was set above).
    if (queue && !Workers::shared().queueWrite(writes)) {
        QNLog("GameEngineStorage: store %s not saved: the stores' writer has stopped for the quit",
              writes->path.c_str());
        return false;
    }
    return true;
}

void GameEngineStorage::takeWritten(const Written& written) {
    const std::string path = dataFilePath();
    _lastSaveWritten = written.outcome == platform::ReplaceOutcome::Replaced;
    // Another program's damaged file was kept aside: the player hears where, whatever the write did.
    if (!written.aside.empty()) tellPlayer(DamagedOnDisk, written.aside);
    switch (written.outcome) {
    case platform::ReplaceOutcome::Replaced:
        return;
    case platform::ReplaceOutcome::Changed:
        // Its line came with the look at it.
        if (written.notKept) {
            notSaving(NotSetAside);
            return;
        }
        QNLog("GameEngineStorage: store %s is not the file this run last read, wrote or set aside: another program "
              "put it there, kept for the next start, not saving over it this run",
              path.c_str());
        notSaving(ChangedOnDisk);
        return;
    case platform::ReplaceOutcome::Removed:
        QNLog("GameEngineStorage: store %s was removed by another program while the game ran, not saving it this run",
              path.c_str());
        notSaving(RemovedOnDisk);
        return;
    case platform::ReplaceOutcome::Failed:
        break;
    }
    // The disk may be freed during the run: the next save tries again.
    const char* why = std::strerror(written.sysError ? written.sysError : EIO);
    QNLog("GameEngineStorage: Unable to write %s: %s", path.c_str(), why);
    tellPlayer(NotWritten, why);
}

const platform::PlistValue* GameEngineStorage::entry(const std::string& key) const {
    const platform::PlistValue& v = _preferences[key];
    return v.isNone() ? nullptr : &v;
}

bool GameEngineStorage::hasKey(const std::string& key) const { return entry(key) != nullptr; }

bool GameEngineStorage::getBoolValueForKey(const std::string& key) const { return _preferences[key].boolValue(); }
int GameEngineStorage::getIntValueForKey(const std::string& key) const { return _preferences[key].intValue(); }
float GameEngineStorage::getFloatValueForKey(const std::string& key) const { return _preferences[key].floatValue(); }
double GameEngineStorage::getDoubleValueForKey(const std::string& key) const { return _preferences[key].doubleValue(); }

bool GameEngineStorage::getBoolValueForKey(const std::string& key, bool defaultVal) const {
    return hasKey(key) ? getBoolValueForKey(key) : defaultVal;
}
int GameEngineStorage::getIntValueForKey(const std::string& key, int defaultVal) const {
    return hasKey(key) ? getIntValueForKey(key) : defaultVal;
}
float GameEngineStorage::getFloatValueForKey(const std::string& key, float defaultVal) const {
    return hasKey(key) ? getFloatValueForKey(key) : defaultVal;
}

std::optional<std::string> GameEngineStorage::getStringValueForKey(const std::string& key) const {
    if (const std::string* s = _preferences[key].string()) return *s;
    return std::nullopt;
}

std::string GameEngineStorage::getStringValueForKey(const std::string& key, const std::string& defaultVal) const {
    return getStringValueForKey(key).value_or(defaultVal);
}

std::optional<platform::PlistDate> GameEngineStorage::getDateValueForKey(const std::string& key) const {
    if (const platform::PlistDate* d = _preferences[key].date()) return *d;
    return std::nullopt;
}

std::optional<platform::PlistValue> GameEngineStorage::getDictValueForKey(const std::string& key) const {
    const platform::PlistValue& v = _preferences[key];
    if (!v.isDict()) return std::nullopt;
    return v;
}

void GameEngineStorage::setValueForKey(const std::string& key, bool value) { put(key, value); }
void GameEngineStorage::setValueForKey(const std::string& key, int value) { put(key, value); }
void GameEngineStorage::setValueForKey(const std::string& key, float value) { put(key, value); }
void GameEngineStorage::setValueForKey(const std::string& key, double value) { put(key, value); }
void GameEngineStorage::setValueForKey(const std::string& key, const std::string& value) { put(key, value); }

void GameEngineStorage::setValueForKey(const std::string& key, const char* value) {
    if (!value) {
        removeKey(key);
        return;
    }
    put(key, std::string(value));
}

void GameEngineStorage::setValueForKey(const std::string& key, const std::optional<platform::PlistDate>& value) {
    if (!value) {
        removeKey(key);
        return;
    }
    put(key, *value);
}

void GameEngineStorage::setValueForKey(const std::string& key, const platform::PlistValue& dict, bool merge) {
    const bool given = dict.isDict();
    const platform::PlistValue& existing = _preferences[key];
    if (merge && existing.isDict()) {
        if (!given) return;
        platform::PlistValue merged = existing;
        for (const auto& [k, v] : *dict.dict()) merged.set(k, v);
        put(key, std::move(merged));
        return;
    }
    if (given) {
        put(key, dict);
    } else if (!merge) {
        if (!accepts(key)) return;
        removeKey(key);
    }
}

void GameEngineStorage::initValueForKey(const std::string& key, bool value) {
    if (!hasKey(key)) setValueForKey(key, value);
}
void GameEngineStorage::initValueForKey(const std::string& key, int value) {
    if (!hasKey(key)) setValueForKey(key, value);
}
void GameEngineStorage::initValueForKey(const std::string& key, float value) {
    if (!hasKey(key)) setValueForKey(key, value);
}
void GameEngineStorage::initValueForKey(const std::string& key, const std::string& value) {
    if (!hasKey(key)) setValueForKey(key, value);
}
void GameEngineStorage::initValueForKey(const std::string& key, const char* value) {
    if (value && !hasKey(key)) setValueForKey(key, std::string(value));
}

int GameEngineStorage::addToValueForKey(const std::string& key, int value) {
    // 32-bit wrap-around instead of undefined overflow.
    const int sum = static_cast<int>(static_cast<unsigned>(getIntValueForKey(key)) + static_cast<unsigned>(value));
    setValueForKey(key, sum);
    return sum;
}

float GameEngineStorage::addToValueForKey(const std::string& key, float value) {
    const float sum = getFloatValueForKey(key) + value;
    setValueForKey(key, sum);
    return sum;
}

bool GameEngineStorage::updateValueIfGreaterForKey(const std::string& key, int value) {
    if (value <= getIntValueForKey(key)) return false;
    setValueForKey(key, value);
    return true;
}

bool GameEngineStorage::updateValueIfGreaterForKey(const std::string& key, float value) {
    if (!(value > getFloatValueForKey(key))) return false;
    setValueForKey(key, value);
    return true;
}

int GameEngineStorage::getPreferredOnlineService() const { return getIntValueForKey("OnlineService"); }
void GameEngineStorage::setPreferredOnlineService(int service) { setValueForKey("OnlineService", service); }
bool GameEngineStorage::isFullScreen() const { return getBoolValueForKey("optionFullScreen", true); }
void GameEngineStorage::setFullScreen(bool fullScreen) { setValueForKey("optionFullScreen", fullScreen); }

void GameEngineStorage::setPreferences(const platform::PlistValue& prefs) {
    platform::PlistValue kept = prefs.isDict() ? prefs : platform::PlistValue::makeDict();
    std::vector<std::string> refused;
    size_t entries = 0;
    for (auto& [key, value] : *kept.dict()) {
        if (value.isNone()) continue;
        if (!accepts(key, &value)) {
            refused.push_back(key);
            continue;
        }
        wholeSeconds(value);
        entries += platform::xmlPlistEntrySize(key, value);
    }
    for (const std::string& key : refused) kept.remove(key);
    if (const size_t written = platform::xmlPlistDictSize(entries); _serializable && written > kMaxFileBytes) {
        QNLog("GameEngineStorage: values not stored: they would take %zu bytes written, over the limit of %zu", written,
              kMaxFileBytes);
        return;
    }
    _preferences = std::move(kept);
    _entriesBytes = entries;
}
