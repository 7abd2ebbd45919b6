#include "framework/services/GameEngineStorage.h"
#include "framework/services/GameEngineStorageWorkers.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "platform/app/UIAlertView.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DocumentsLock.h"
#include "platform/net/IOPump.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Quit.h"
#include "platform/foundation/TaskQueue.h"

GameEngineStorage* gameEngineStorage = nullptr;

using namespace storeparts;

namespace {

const char* const kMainStoreFile = "gamedata.plist";
const char* const kLogSource = "GameEngineStorage";

GameEngineStorage* openMainStore() {
    auto* store = new GameEngineStorage();
    store->initWithFile(kMainStoreFile);
    return store;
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

}  // namespace

namespace storeparts {

// Why XML cannot carry an entry back as it is, or "".
std::string refusal(const std::string& key, const platform::PlistValue* value) {
    std::string why;
    if (!platform::isXmlText(key) && !platform::fitsXmlPlist(platform::PlistValue(key), &why)) return "the key holds " + why;
    if (value && !platform::fitsXmlPlist(*value, &why, 1)) return "the value holds " + why;
    return {};
}

}  // namespace storeparts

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

namespace {

enum Notice : unsigned {
    NotRead = 1,
    NotSetAside = 2,
    ChangedOnDisk = 4,
    RemovedOnDisk = 8,
    NotWritten = 16,
    DanglingLink = 32,
    SetAside = 64,
    DamagedOnDisk = 128,
    NotAStoreFile = 256,
    NotAStoreFileLeft = 512,
    PathTooLong = 1024,
    AnotherGame = 2048
};
// The notices the player was given this run.
unsigned playerTold = 0;

// The stores whose looks are under way. Main thread only.
std::vector<GameEngineStorage*>& judgedStores() {
    static auto* stores = new std::vector<GameEngineStorage*>();
    return *stores;
}

// Why a store does not save this run, as the quit's box tells it after "Your progress could not be
// saved: ".
const char* const kChangedWhy = "another program changed the saved progress while the game was running; what it "
                                "put there is kept, and read next time";
const char* const kRemovedWhy = "another program removed the saved progress while the game was running";
const char* const kNotSetAsideWhy = "the saved progress is damaged and could not be moved out of the way; it is kept as "
                                    "it was";

std::string pathTooLong(const std::string& folder) {
    return "the path of its folder, " + folder + ", is too long for the system (" + std::strerror(ENAMETOOLONG) + ")";
}

// Why a store's folder could not be made again, as the player is told: the system's reason.
std::string folderFault(const std::string& folder, const std::string& at, int error) {
    const std::string reason = " (" + std::string(std::strerror(error)) + ")";
    if (error != ENOTDIR || at.empty()) return "its folder " + folder + " could not be made" + reason;
    if (at == folder) return "its folder " + folder + " is a file, not a folder" + reason;
    return "its folder " + folder + " could not be made: " + at + " is a file, not a folder" + reason;
}

}  // namespace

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
void GameEngineStorage::notSaving(unsigned notice, const std::string& why, const std::string& detail) {
    _refusal = why;
    _lastSave = {SaveOutcome::Kind::Refused, why, 0};
    // Past the quit's save no save comes: the quit says what became of it.
    if (!platform::quitHasBegun()) tellPlayer(notice, detail);
}

bool GameEngineStorage::SaveOutcome::mayLandIfTriedAgain() const {
    if (kind != Kind::Failed) return false;
    for (int passing : {ENOSPC, EDQUOT, EIO, EROFS, EACCES, EPERM, EMFILE, ENFILE, ENOMEM, EAGAIN, EBUSY, EINTR})
        if (error == passing) return true;
    return false;
}

void GameEngineStorage::tellPlayer(unsigned notice, const std::string& detail, const std::string& aside) {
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
        // Past the quit's save no save comes.
        message = "Your progress could not be saved: " + detail +
                  (platform::quitHasBegun() ? "." : ". The game will try again at its next save.");
    } else if (notice == PathTooLong) {
        title = "Progress not saved";
        message = "Your progress cannot be saved: the path of its folder, " + detail + ", is too long for the system (" +
                  std::strerror(ENAMETOOLONG) + ").";
    } else if (notice == AnotherGame) {
        title = "Progress not saved";
        message = "Another Brondix game is running on the folder of your progress, " + detail +
                  ", so this session will not be saved over its progress.";
    } else if (notice == NotAStoreFile) {
        message = "Where the game keeps your progress it found " + detail +
                  ", not a file of saved progress, so the game starts afresh. What it found is kept as " + aside + ".";
    } else if (notice == NotAStoreFileLeft) {
        message = "Where the game keeps your progress it found " + detail +
                  ", not a file of saved progress, and could not move it out of the way, so this session will not be "
                  "saved. It is left as it was.";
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
    notSaving(NotRead, "the saved progress could not be read (" + why + "); it is kept as it was, and read next time");
}

namespace {
// The documents folder's lock is kept for the whole run, not only before each save: a change of its
// name or of the folder (the inotify descriptor the pump reads on the main thread, no disk call)
// has the writer take it again, the folder made again where it went, so a second game started then
// finds it held. Once the folder has been quiet a moment: another program emptying it (rm -rf) is
// let finish, which a new lock file in it would stop.
constexpr double kLockQuietSeconds = 0.25;

void keepTheLockWatched() {
    platform::DocumentsLock* lock = platform::DocumentsLock::forThisRun();
    if (!lock || lock->watchDescriptor() < 0) return;
    struct Watch {
        double lastChange = 0;
        bool lockChanged = false;
        Ref<platform::DisplayLink> quiet;
    };
    static auto* watch = new Watch();
    platform::IOPump::shared().watchSocket(lock->watchDescriptor(), POLLIN, [lock](short) {
        bool any = false;
        if (lock->readWatch(&any)) watch->lockChanged = true;
        if (!any || !watch->lockChanged) return;
        watch->lastChange = platform::clock().now();
        if (watch->quiet) return;
        watch->quiet = Ref<platform::DisplayLink>::adopt(new platform::DisplayLink([](double) {
            if (platform::clock().now() - watch->lastChange < kLockQuietSeconds) return;
            watch->lockChanged = false;
            watch->quiet->invalidate();
            watch->quiet = nullptr;
            GameEngineStorage::handToWriter([] { GameEngineStorage::keepDocumentsFolder(platform::documentsPath(), true); });
        }));
        watch->quiet->addToMainRunLoop();
    });
}
}  // namespace

GameEngineStorage* GameEngineStorage::Instance() {
    if (!gameEngineStorage) {
        gameEngineStorage = openMainStore();
        keepTheLockWatched();
    }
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
        _refusal = "its file name is not a plain file name";
        return true;
    }
    // Only "no such file" is no store, and only bytes read whole are judged: a call the system
    // failed to answer says nothing of the file, which stays as it is for the next start to read.
    std::string error;
    int sysError = 0;
    platform::FileStamp stamp;
    const std::optional<std::string> bytes = platform::readSavedFile(path, kMaxFileBytes, &error, &sysError, &stamp);
    // A path the system cannot name holds no store, nor ever will.
    if (!bytes && sysError == ENAMETOOLONG) {
        QNLog("GameEngineStorage: store %s cannot be read or written: %s, not saving it this run", path.c_str(),
              error.c_str());
        notSaving(PathTooLong, pathTooLong(folderOf(path)), folderOf(path));
        return true;
    }
    // A file on the folder's path (ENOTDIR) leaves no room for a store either: the save says why.
    if (!bytes && (sysError == ENOENT || sysError == ENOTDIR)) {
        // A link to nothing: what it named is away (an unmounted disk), not gone; no save puts a
        // file in the link's place.
        struct stat link {};
        if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            std::string target(4096, '\0');
            const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
            target.resize(n > 0 ? size_t(n) : 0);
            QNLog("GameEngineStorage: store %s is a link to %s, which is missing, not saving it this run", path.c_str(),
                  target.c_str());
            notSaving(DanglingLink, "the saved progress is a link to " + target + ", which is missing", target);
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
        Workers::shared().know(*writes, known);
    });
    save();
    return true;
}

// Keeps an unreadable file for the player; never saves over it.
void GameEngineStorage::keepAside(const std::string& path, const std::string& why) {
    const std::string found = notAFile(path);
    bool full = false;
    int error = 0;
    const std::string aside = platform::moveAside(path, &full, &error);
    asideLine(path, why, aside, full, error, false);
    if (aside.empty()) {
        notSaving(NotAStoreFileLeft, "where it is kept there is " + found + ", which could not be moved out of the way",
                  found);
        return;
    }
    setOnDisk(platform::FileExpectation{});
    tellPlayer(NotAStoreFile, found, aside);
}

void GameEngineStorage::setAside(bool moved, const std::string& aside, const platform::FileExpectation& inPlace) {
    if (!moved) {
        notSaving(NotSetAside, kNotSetAsideWhy);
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

GameEngineStorage::SaveOutcome GameEngineStorage::save() {
    using Kind = SaveOutcome::Kind;
    flushDueLines();
    if (!_serializable) return _lastSave = {Kind::NothingToSave, "", 0};
    const auto refused = [this](const std::string& why) { return _lastSave = {Kind::Refused, why, 0}; };
    if (!_refusal.empty() || !_writes) return refused(_refusal);
    if (_looks) {
        // The quit does not wait for the looks: the file stays for the next start to judge.
        if (platform::quitHasBegun())
            return refused("the saved progress was still being checked; it is kept as it was for the next start");
        _saveAsked = true;
        return _lastSave = {Kind::Pending, "", 0};
    }
    const std::shared_ptr<Writes> writes = _writes;
    bool queue = false;
    {
        std::lock_guard<std::mutex> lock(writes->mutex);
        // The verdict that stopped them, not taken yet, tells which.
        if (writes->stopped) return refused("another program changed or removed the saved progress while the game was running");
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
        return refused("the saves had stopped for the quit");
    }
    return _lastSave = {Kind::Pending, "", 0};
}

void GameEngineStorage::takeWritten(const Written& written) {
    const std::string path = dataFilePath();
    // Another program's damaged file was kept aside: the player hears where, whatever the write did.
    if (!written.aside.empty()) tellPlayer(DamagedOnDisk, written.aside);
    switch (written.outcome) {
    case platform::ReplaceOutcome::Replaced:
        _lastSave = {SaveOutcome::Kind::Saved, "", 0};
        return;
    case platform::ReplaceOutcome::Changed:
        if (written.anotherGame) {
            QNLog("GameEngineStorage: store %s not saved: another Brondix game holds its folder now, not saving it this "
                  "run",
                  path.c_str());
            notSaving(AnotherGame, "another Brondix game is running on its folder, " + folderOf(path), folderOf(path));
            return;
        }
        // Its line came with the look at it.
        if (written.notKept) {
            notSaving(NotSetAside, kNotSetAsideWhy);
            return;
        }
        QNLog("GameEngineStorage: store %s is not the file this run last read, wrote or set aside: another program "
              "put it there, kept for the next start, not saving over it this run",
              path.c_str());
        notSaving(ChangedOnDisk, kChangedWhy);
        return;
    case platform::ReplaceOutcome::Removed:
        QNLog("GameEngineStorage: store %s was removed by another program while the game ran, not saving it this run",
              path.c_str());
        notSaving(RemovedOnDisk, kRemovedWhy);
        return;
    case platform::ReplaceOutcome::Failed:
    case platform::ReplaceOutcome::NotSynced:
        break;
    }
    const int error = written.sysError ? written.sysError : EIO;
    // No save can name the file (or the temporary beside it): none will land this run.
    if (error == ENAMETOOLONG) {
        QNLog("GameEngineStorage: Unable to write %s: %s, not saving it this run", path.c_str(), std::strerror(error));
        notSaving(PathTooLong, pathTooLong(folderOf(path)), folderOf(path));
        _lastSave = {SaveOutcome::Kind::Failed, _refusal, error};
        return;
    }
    // The disk may be freed during the run: the next save tries again.
    const std::string why =
        written.folder.empty() ? std::strerror(error) : folderFault(written.folder, written.folderAt, error);
    QNLog("GameEngineStorage: Unable to write %s: %s", path.c_str(), why.c_str());
    _lastSave = {SaveOutcome::Kind::Failed, why, error};
    // At the quit there is no next save: the quit says what became of this one.
    if (!platform::quitHasBegun()) tellPlayer(NotWritten, why);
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
