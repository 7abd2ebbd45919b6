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

// The last name tried for a file kept aside.
constexpr int kLastAsideNumber = 999;

// Renames an unreadable file to "<name>.corrupt" (".corrupt.1" ... ".corrupt.999" when taken),
// never over a file kept before. Empty on failure; `full` tells that every name was taken.
std::string moveAside(const std::string& path, bool* full) {
    *full = false;
    for (int i = 0; i <= kLastAsideNumber; ++i) {
        const std::string target = path + ".corrupt" + (i ? "." + std::to_string(i) : std::string());
        struct stat st {};
        if (::lstat(target.c_str(), &st) == 0) continue;
        // A name the system could not look at may be taken: the rename below may not look again.
        if (errno != ENOENT) return "";
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return target;
        if (errno == EEXIST) continue;  // taken since the look
        // A file system without the no-replace rename: the look above has to do.
        if ((errno == EINVAL || errno == ENOSYS) && std::rename(path.c_str(), target.c_str()) == 0) return target;
        return "";
    }
    *full = true;
    return "";
}

// Gives the file, whose bytes are `bytes`, a second name "<name>.corrupt" (".corrupt.1" ...
// ".corrupt.999" when taken) and leaves it in place, so that it, or what is saved over it later, is
// there at every moment. A name that holds the file already (an earlier start kept it and was cut
// short: the same file, or a copy where the folder has no hard links) is reused. Empty on failure;
// `full` tells that every name was taken.
std::string keepCopyAside(const std::string& path, const std::string& bytes, bool* full) {
    *full = false;
    struct stat original {};
    if (::stat(path.c_str(), &original) != 0) return "";
    for (int i = 0; i <= kLastAsideNumber; ++i) {
        const std::string target = path + ".corrupt" + (i ? "." + std::to_string(i) : std::string());
        struct stat st {};
        if (::lstat(target.c_str(), &st) == 0) {
            if (st.st_dev == original.st_dev && st.st_ino == original.st_ino) return target;
            if (S_ISREG(st.st_mode) && static_cast<unsigned long long>(st.st_size) == bytes.size() &&
                platform::readFileBytes(target, bytes.size()) == bytes)
                return target;
            continue;
        }
        if (errno != ENOENT) return "";
        const int err = platform::keepFileAs(path, target);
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
// looks queue's until `done`, when the verdict is the main thread's to take.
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
    // aside (its line is logged with the move).
    std::string writing;
    bool movedAside = false;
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
    // task for them is queued, what the path holds as far as the store knows, and whether the
    // writes have stopped for the run (another program's file is there, or none).
    std::optional<platform::PlistValue> pending;
    bool queued = false;
    platform::FileExpectation onDisk;
    bool stopped = false;
};

namespace {

GameEngineStorage::SecondLookPause secondLookPause;

enum Notice : unsigned { NotRead = 1, NotSetAside = 2, ChangedOnDisk = 4, RemovedOnDisk = 8, NotWritten = 16, DanglingLink = 32 };
// The notices the player was given this run.
unsigned playerTold = 0;

// The stores whose looks are under way. Main thread only.
std::vector<GameEngineStorage*>& judgedStores() {
    static auto* stores = new std::vector<GameEngineStorage*>();
    return *stores;
}

// What became of an unreadable file moved aside (`aside` empty: it stayed, `error` or every name
// taken telling why): one line.
void asideLine(const std::string& path, const std::string& why, const std::string& aside, bool full, int error) {
    if (full) {
        QNLog("GameEngineStorage: unreadable store %s (%s) left where it is, not saving it: every name from %s.corrupt "
              "to .corrupt.%d is taken",
              path.c_str(), why.c_str(), path.c_str(), kLastAsideNumber);
    } else if (aside.empty()) {
        QNLog("GameEngineStorage: unreadable store %s (%s) could not be moved aside (%s), not saving it", path.c_str(),
              why.c_str(), std::strerror(error));
    } else {
        QNLog("GameEngineStorage: unreadable store %s (%s) moved to %s", path.c_str(), why.c_str(), aside.c_str());
    }
}

// The storage's workers, one serial queue each: the writer of every store (and of the crash
// marker), in the order the main thread hands them over, and the looks at stores judged damaged,
// each waiting out its pause there so the main thread never does. Made on first use by this process
// (a forked child makes its own: the parent's threads are not in it) and stopped by stopWorkers().
class StoreWorkers {
public:
    static StoreWorkers& shared() {
        if (!current || ownerPid != ::getpid()) {
            // A forked child's copy has no threads to join: it is left as it is.
            current = new StoreWorkers();
            ownerPid = ::getpid();
        }
        return *current;
    }
    static StoreWorkers* running() { return current && ownerPid == ::getpid() ? current : nullptr; }
    static void stop() {
        StoreWorkers* workers = running();
        if (!workers) return;
        current = nullptr;
        delete workers;
    }

    ~StoreWorkers() {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _stopping = true;
            for (const auto& looks : _pending) {
                looks->writing = "the game quit before it was looked at again";
                looks->done = true;
            }
            _pending.clear();
        }
        _wake.notify_all();
        _finished.notify_all();
        _looks.reset();  // a look waiting out its pause ends now; one reading is waited for
        _writer.reset();
    }

    platform::SerialQueue& writer() { return *_writer; }

    // Writes to a path handed over and not yet ended, so that an opening of the same file reads what
    // they write, not what was there before them.
    void writeBegins(const std::string& path) {
        std::lock_guard<std::mutex> lock(_mutex);
        ++_writing[path];
    }
    void writeEnds(const std::string& path) {
        std::lock_guard<std::mutex> lock(_mutex);
        if (--_writing[path] == 0) _writing.erase(path);
        _finished.notify_all();
    }
    void waitForWrites(const std::string& path) {
        std::unique_lock<std::mutex> lock(_mutex);
        _finished.wait(lock, [&] { return _stopping || !_writing.count(path); });
    }

    void add(const std::shared_ptr<GameEngineStorage::Looks>& looks) {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            looks->due = std::chrono::steady_clock::now() + seconds(looks->pauseSeconds);
            _pending.push_back(looks);
        }
        _looks->post([this, looks] { step(looks); });
    }

    void cancel(GameEngineStorage::Looks& looks) {
        std::lock_guard<std::mutex> lock(_mutex);
        looks.cancelled = true;
        _wake.notify_all();
    }

    bool done(const GameEngineStorage::Looks& looks) {
        std::lock_guard<std::mutex> lock(_mutex);
        return looks.done;
    }

    void waitUntilDone(const GameEngineStorage::Looks& looks) {
        std::unique_lock<std::mutex> lock(_mutex);
        _finished.wait(lock, [&] { return looks.done; });
    }

private:
    static inline StoreWorkers* current = nullptr;
    static inline pid_t ownerPid = 0;

    static std::chrono::steady_clock::duration seconds(double s) {
        return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(s));
    }

    // One look at one store, on the looks' queue, once its pause is over; the next is queued behind
    // the other stores' looks, so stores opened together are looked at together.
    void step(const std::shared_ptr<GameEngineStorage::Looks>& looks) {
        std::unique_lock<std::mutex> lock(_mutex);
        if (!looks->pause)
            _wake.wait_until(lock, looks->due, [&] { return _stopping || looks->cancelled.load(); });
        if (_stopping) return;
        if (looks->cancelled) {
            finish(*looks);
            return;
        }
        lock.unlock();
        if (looks->pause) looks->pause(looks->path);
        const bool judged = look(*looks);
        lock.lock();
        if (judged) {
            finish(*looks);
            return;
        }
        if (_stopping) return;
        looks->due = std::chrono::steady_clock::now() + seconds(looks->nextPauseSeconds);
        // Posted under the mutex, so the queue cannot be ending meanwhile.
        _looks->post([this, looks] { step(looks); });
    }

    // Under the mutex.
    void finish(GameEngineStorage::Looks& looks) {
        looks.done = true;
        _pending.erase(std::remove_if(_pending.begin(), _pending.end(), [&](const auto& p) { return p.get() == &looks; }),
                       _pending.end());
        _finished.notify_all();
    }

// How long the file has been as it was read, as far as anyone can tell: since its change time by
    // the system's clock (a look into the past: a file damaged an hour ago need not be watched
    // again for a second), or since the opening read it, whichever is longer.
    static double unchangedFor(const GameEngineStorage::Looks& looks) {
        const double changed = double(looks.stamp.changedSeconds) + double(looks.stamp.changedNanoseconds) * 1e-9;
        const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        const double looked = std::chrono::duration<double>(std::chrono::steady_clock::now() - looks.readAt).count();
        return std::max(now - changed, looked);
    }

    // One more look, a pause after the last. A copy onto the file in place (cp, cat >, a restore, a
    // sync tool) empties it, then writes it: what was read may be a moment of that. The file is
    // damaged only when it reads the same at every look (the same file, size, modification and
    // change times, and bytes) and nobody holds it open for writing; then it goes aside here, at
    // once. True when judged.
    static bool look(GameEngineStorage::Looks& looks) {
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
            looks.nextPauseSeconds = std::max(looks.pauseSeconds, looks.quietSeconds - unchangedFor(looks));
            return false;
        }
        // A store let go meanwhile leaves the file for the next start.
        if (looks.cancelled) return true;
        // The line comes with the move: the game may quit before the frame that takes the verdict.
        bool full = false;
        const std::string aside = moveAside(looks.path, &full);
        asideLine(looks.path, looks.why, aside, full, aside.empty() ? errno : 0);
        looks.movedAside = !aside.empty();
        return true;
    }

    std::mutex _mutex;
    std::condition_variable _wake;
    std::condition_variable _finished;
    std::vector<std::shared_ptr<GameEngineStorage::Looks>> _pending;
    std::map<std::string, int> _writing;
    bool _stopping = false;
    // Written before the looks, which wait for nothing on it; both are ended by the destructor.
    std::unique_ptr<platform::SerialQueue> _writer = std::make_unique<platform::SerialQueue>("store writer");
    std::unique_ptr<platform::SerialQueue> _looks = std::make_unique<platform::SerialQueue>("store looks");
};

// Whether a file looked at again is the one read, its bytes untouched: a link to it changes only
// its change time.
bool sameFileAndBytes(const platform::FileStamp& a, const platform::FileStamp& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size && a.modifiedSeconds == b.modifiedSeconds &&
           a.modifiedNanoseconds == b.modifiedNanoseconds;
}

// Verdicts posted to the main thread and not yet taken there.
std::atomic<int> verdictsPosted{0};


}  // namespace

// On the writer: the newest contents handed over, written over what the store knows is there.
void GameEngineStorage::writeStore(const std::shared_ptr<Writes>& writes) {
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
    platform::KnownFile written;
    int sysError = 0;
    const platform::ReplaceOutcome outcome = platform::writePlistFileIf(
        writes->path, contents, platform::PlistFormat::Xml, GameEngineStorage::kMaxFileBytes, expected, &written, &sysError);
    {
        std::lock_guard<std::mutex> lock(writes->mutex);
        if (outcome == platform::ReplaceOutcome::Replaced) {
            writes->onDisk = written;
        } else if (outcome != platform::ReplaceOutcome::Failed) {
            writes->stopped = true;
        }
    }
    ++verdictsPosted;
    platform::MainThreadQueue::shared().post([writes, outcome, sysError] {
        --verdictsPosted;
        if (writes->owner) writes->owner->takeWritten(outcome, sysError);
    });
}

void GameEngineStorage::handToWriter(std::function<void()> task) { StoreWorkers::shared().writer().post(std::move(task)); }

void GameEngineStorage::finishWrites() {
    if (StoreWorkers* workers = StoreWorkers::running()) workers->writer().waitUntilIdle();
    // The verdicts wait on the main-thread queue; taken now when nothing else does.
    platform::MainThreadQueue& main = platform::MainThreadQueue::shared();
    if (verdictsPosted > 0 && main.pendingCount() == size_t(verdictsPosted.load())) main.runPending();
}

void GameEngineStorage::stopWorkers() { StoreWorkers::stop(); }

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

void GameEngineStorage::setSecondLookPause(SecondLookPause pause) { secondLookPause = std::move(pause); }

void GameEngineStorage::clearPlayerNotice() { playerTold = 0; }

void GameEngineStorage::finishLooks() {
    std::vector<GameEngineStorage*>& judged = judgedStores();
    while (!judged.empty()) {
        GameEngineStorage* store = judged.front();
        if (StoreWorkers* workers = StoreWorkers::running()) workers->waitUntilDone(*store->_looks);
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
    _looks->path = path;
    _looks->stamp = stamp;
    _looks->bytes = bytes;
    _looks->why = why;
    _looks->pause = secondLookPause;
    _looks->readAt = std::chrono::steady_clock::now();
    // A size over the limit may be a network folder's stale one, change time and all: only looks
    // to come tell.
    if (!bytes) {
        _looks->pauseSeconds = kOversizeLookPauseSeconds;
        _looks->quietSeconds = 0;
    }
    judgedStores().push_back(this);
    _verdictWatch = Ref<platform::DisplayLink>::adopt(new platform::DisplayLink([this](double) {
        if (!_looks) return;
        // Workers stopped have ended every look.
        StoreWorkers* workers = StoreWorkers::running();
        if (!workers || workers->done(*_looks)) takeVerdict();
    }));
    _verdictWatch->addToMainRunLoop();
    StoreWorkers::shared().add(_looks);
}

void GameEngineStorage::stopLooks() {
    if (_verdictWatch) {
        _verdictWatch->invalidate();
        _verdictWatch = nullptr;
    }
    if (!_looks) return;
    if (StoreWorkers* workers = StoreWorkers::running()) workers->cancel(*_looks);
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
        setAside(looks->movedAside);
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
    if (StoreWorkers* workers = StoreWorkers::running(); workers && !path.empty()) workers->waitForWrites(path);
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
    // meanwhile: whenever this is cut short, the file in place opens, as it was or as saved.
    bool full = false;
    const std::string aside = keepCopyAside(path, *bytes, &full);
    if (aside.empty()) {
        QNLog("GameEngineStorage: store %s left where it is, not saving it: %s", path.c_str(),
              full ? "every name for a copy kept aside is taken" : "no copy of it could be kept aside");
        notSaving(NotSetAside);
        return true;
    }
    QNLog("GameEngineStorage: store %s kept as %s", path.c_str(), aside.c_str());
    // The second name changed the file's change time, nothing else: the save expects the file so.
    platform::FileStamp linked;
    if (platform::lookAtFile(path, nullptr, &linked) == platform::FileLook::Present && sameFileAndBytes(linked, stamp))
        setOnDisk(linked, *bytes);
    save();
    return true;
}

// Keeps an unreadable file for the player; never saves over it.
void GameEngineStorage::keepAside(const std::string& path, const std::string& why) {
    bool full = false;
    const std::string aside = moveAside(path, &full);
    asideLine(path, why, aside, full, aside.empty() ? errno : 0);
    setAside(!aside.empty());
}

void GameEngineStorage::setAside(bool moved) {
    if (moved) {
        setOnDisk(std::nullopt);
    } else {
        notSaving(NotSetAside);
    }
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
    bool post = false;
    {
        std::lock_guard<std::mutex> lock(writes->mutex);
        if (writes->stopped) return false;
        // The writer takes the newest contents: older ones not begun are not written.
        writes->pending = _preferences;
        post = !writes->queued;
        writes->queued = true;
    }
    if (post) {
        StoreWorkers& workers = StoreWorkers::shared();
        workers.writeBegins(writes->path);
        // The task runs on the workers' own queue, so they outlive it.
        workers.writer().post([writes, &workers] {
            writeStore(writes);
            workers.writeEnds(writes->path);
        });
    }
    return true;
}

void GameEngineStorage::takeWritten(platform::ReplaceOutcome outcome, int sysError) {
    const std::string path = dataFilePath();
    _lastSaveWritten = outcome == platform::ReplaceOutcome::Replaced;
    switch (outcome) {
    case platform::ReplaceOutcome::Replaced:
        return;
    case platform::ReplaceOutcome::Changed:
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
    const char* why = std::strerror(sysError ? sysError : EIO);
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
