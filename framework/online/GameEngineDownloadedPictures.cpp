/*
 * Keeps downloaded pictures in a folder of the documents folder, with a property list recording
 * each file's device, inode, size and modification time, so that only files unchanged since the
 * game wrote them count as its own. Main-thread calls such as download, keepOnly and open post
 * work to a serial queue, whose thread owns the folder, the list and the admission state. That
 * thread answers each asked download back on the main queue through answer(), which starts it,
 * refuses it or reports it kept. PictureRelay reports each transfer's end to the store through
 * ended(), which hands the recording back to the queue. A mutex guards only what holds() reads
 * from the main thread, and a shared byte allowance counts kept pictures together with bytes still
 * being written.
 */
#include "framework/online/GameEngineDownloadedPictures.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>
#include <optional>
#include <utility>

#include "framework/online/GameEngineDownload.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/LogBudget.h"
#include "platform/foundation/LogText.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Sha256.h"
#include "platform/foundation/TaskQueue.h"

namespace {

// The file's identity and what a writer changes: the same file, untouched since, gives the same.
// The game writes regular files only: anything else under the name (a link, a folder) is Failed with
// no error.
platform::FileLook stampOf(const std::string& path, platform::FileStamp* stamp, int* sysError) {
    // lstat does not follow a symbolic link, so a link under a kept name is judged as a link and
    // never as its target.
    struct stat st {};
    *sysError = 0;
    if (::lstat(path.c_str(), &st) != 0) {
        *sysError = errno;
        // Only a missing file is Absent; every other system failure is Failed with its errno left
        // in sysError.
        return errno == ENOENT ? platform::FileLook::Absent : platform::FileLook::Failed;
    }
    *stamp = {};
    // The stamp is filled in even for a file that is not regular; callers look at the returned
    // FileLook before trusting it.
    stamp->device = st.st_dev;
    stamp->inode = st.st_ino;
    stamp->size = st.st_size;
    stamp->modifiedSeconds = st.st_mtim.tv_sec;
    stamp->modifiedNanoseconds = st.st_mtim.tv_nsec;
    // A folder or link yields Failed with sysError still 0, which callers read as "something that
    // is not the game's file".
    return S_ISREG(st.st_mode) ? platform::FileLook::Present : platform::FileLook::Failed;
}

// All five fields must match: a file replaced under the same name changes its inode, and one
// rewritten in place changes its size or modification time.
bool sameFile(const platform::FileStamp& a, const platform::FileStamp& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size && a.modifiedSeconds == b.modifiedSeconds &&
           a.modifiedNanoseconds == b.modifiedNanoseconds;
}

// parseList treats a missing, non-integer or negative value alike, as a damaged entry.
const int64_t* nonNegative(const platform::PlistValue& v) {
    const int64_t* i = v.integer();
    return i && *i >= 0 ? i : nullptr;
}

// Scheme, host and port of an address, as one host is told from another ("http://a:80").
std::string hostOf(const std::string& address) {
    const size_t scheme = address.find("://");
    const size_t from = scheme == std::string::npos ? 0 : scheme + 3;
    const size_t end = address.find_first_of("/?#", from);
    std::string host = address.substr(0, end == std::string::npos ? address.size() : end);
    if (const size_t at = host.rfind('@'); at != std::string::npos && at >= from) host.erase(from, at + 1 - from);
    for (char& c : host) c = char(std::tolower(static_cast<unsigned char>(c)));
    return host;
}

// Tells the delegate of a download the store started, and the store that it has ended.
class PictureRelay : public NSObject, public GameEngineDownloadDelegate {
public:
    // The store is held weakly through its _self pointer, so a relay that outlives the store only
    // tells the delegate; the target is held strongly until the relay goes.
    PictureRelay(std::weak_ptr<GameEngineDownloadedPictures*> store, NSObject* target, uint64_t id,
                 std::string folder, std::string name)
        : _store(std::move(store)), _target(target), _id(id), _folder(std::move(folder)), _name(std::move(name)) {}
    // The store hears of the end before the delegate, so the picture is already marked arriving
    // when the delegate asks holds().
    void downloadFinished(GameEngineDownload* download) override {
        // Its id means nothing to a store made after the one that started it.
        if (auto store = _store.lock()) (*store)->ended(_id, _folder, _name, *download);
        tell(download);
    }
    // A target that does not implement GameEngineDownloadDelegate hears nothing.
    void tell(GameEngineDownload* download) {
        if (auto* delegate = dynamic_cast<GameEngineDownloadDelegate*>(_target.get()))
            delegate->downloadFinished(download);
    }
    // One answered unstarted (refused, or kept): its delegate hears of it as of any end.
    static void tellOf(GameEngineDownload& download) {
        // Works only on downloads whose delegate is a relay, which download() always sets before
        // the request is queued.
        if (auto* relay = dynamic_cast<PictureRelay*>(download.delegate())) relay->tell(&download);
    }

private:
    std::weak_ptr<GameEngineDownloadedPictures*> _store;
    Ref<NSObject> _target;
    uint64_t _id;
    std::string _folder, _name;
};

}  // namespace

namespace {
// Touched only from the main thread by shared() and destroyShared().
GameEngineDownloadedPictures* gStore = nullptr;
}

GameEngineDownloadedPictures& GameEngineDownloadedPictures::shared() {
    // Made on first use; after destroyShared() the next call makes a fresh store with its own ids
    // and state.
    if (!gStore) gStore = new GameEngineDownloadedPictures();
    return *gStore;
}

// The pointer is cleared before the destructor runs, so nothing reached through shared() during
// teardown sees the dying store.
void GameEngineDownloadedPictures::destroyShared() { delete std::exchange(gStore, nullptr); }

GameEngineDownloadedPictures::GameEngineDownloadedPictures() = default;

std::string GameEngineDownloadedPictures::pathOf(const std::string& name) {
    // Reads the documents folder at call time, so a path asked for after the folder moved points
    // into the new one.
    return platform::documentsPath() + "/" + kFolderName + "/" + name;
}

void GameEngineDownloadedPictures::open() {
    // The documents folder is read here on the main thread and carried to the queue, where use()
    // makes, marks and cleans the folder.
    _queue.post([this, documents = platform::documentsPath()] { use(documents); });
}

GameEngineDownloadedPictures::~GameEngineDownloadedPictures() {
    // The thread first: its step under way may still read what the store holds.
    _queue.stop();
}

// Excluding the list's and mark's names keeps a download from overwriting the store's own files.
bool GameEngineDownloadedPictures::isKeptName(const std::string& name) {
    return name.size() <= kMaxNameBytes && platform::isPlainFileName(name) && name != kListFileName &&
           name != kMarkFileName;
}

std::string GameEngineDownloadedPictures::addressKey(const std::string& address) {
    // The 32-byte digest becomes 64 lowercase hex characters, high nibble first: a byte 0xA7 gives
    // 10 then 7, "a7".
    const platform::Sha256Digest digest = platform::sha256(address.data(), address.size());
    static const char* const kHex = "0123456789abcdef";
    std::string key;
    for (uint8_t b : digest) {
        key += kHex[b >> 4];
        key += kHex[b & 15];
    }
    return key;
}

// Folder and key are computed before locking so the hash runs outside the mutex.
bool GameEngineDownloadedPictures::holds(const std::string& name, const std::string& address) const {
    const std::string folder = platform::documentsPath();
    const std::string key = addressKey(address);
    std::lock_guard<std::mutex> lock(_heldMutex);
    // A match in _held counts only while its folder is still the documents folder of the moment;
    // _arriving covers a picture in place whose record the queue has not made yet.
    const auto held = _held.find(name);
    return (held != _held.end() && held->second == key && _heldFolder == folder) ||
           _arriving.count({folder, name, key});
}

// ---- main thread ----

GameEngineDownload* GameEngineDownloadedPictures::download(const std::string& address, const std::string& name,
                                                          NSObject* delegate, size_t maxBytes) {
    // The folder is fixed when asked, and the request, the relay and the record all carry it, even
    // if the documents folder later changes.
    const std::string folder = platform::documentsPath();
    // Ids rise from 1 on the main thread; _reserved, an ordered map, relies on this to treat a
    // lower id as older.
    const uint64_t id = _nextId++;
    // The download is made here but not started; only the queue's answer through start() starts
    // it.
    GameEngineDownload* download = GameEngineDownload::downloadFrom(address, pathOf(name));
    download->setMaxBytes(maxBytes);
    download->setExpectsPicture(true);
    download->setTimeoutSeconds(_transferSeconds);
    download->setDiskAllowance(_allowance);
    download->setLogBudget(_lines);
    // The relay stands between the transfer and the caller's delegate; the download owns it once
    // autoreleased.
    download->setDelegate(autoreleased(new PictureRelay(_self, delegate, id, folder, name)));
    // Told on the main thread; the counts are the queue's.
    download->setLasting(kSlowAfterSeconds, [alive = std::weak_ptr(_self), this, id] {
        // The check on alive keeps a late timer from posting to a store that has gone.
        if (!alive.expired()) _queue.post([this, id] { lasting(id); });
    });
    // Holds a reference to the download until the queue answers; answer() finds it here by id.
    _asked[id] = download;
    Waiting request{id, folder, name, hostOf(address), addressKey(address), uint64_t(maxBytes)};
    // justAsked is true only on this first admission, so the name and file checks run once per
    // request.
    _queue.post([this, request = std::move(request)] { admit(request, true); });
    return download;
}

void GameEngineDownloadedPictures::answer(uint64_t id, void (*how)(GameEngineDownload&)) {
    // Runs later on the main queue, where _asked lives; the weak _self check drops answers from a
    // store that has since gone.
    platform::MainThreadQueue::shared().post([alive = std::weak_ptr(_self), this, id, how] {
        if (alive.expired()) return;
        auto it = _asked.find(id);
        if (it == _asked.end()) return;
        // The Ref keeps the download alive while `how` runs, even though its map entry is erased
        // first.
        Ref<GameEngineDownload> download = it->second;
        // Erased before `how` so a second answer for the same id finds nothing and does nothing.
        _asked.erase(it);
        how(*download);
    });
}

void GameEngineDownloadedPictures::start(uint64_t id) {
    answer(id, [](GameEngineDownload& download) { download.start(); });
}

// Runs on the queue's thread, so it logs through _queueLines, which keepOnly replaces on that
// thread.
void GameEngineDownloadedPictures::refuse(uint64_t id, const std::string& name, const std::string& why) {
    // A list may name dozens of pictures refused alike: said within the configuration's lines.
    if (!why.empty())
        _queueLines->log("GameEngineDownloadedPictures: '%s' not downloaded: %s", platform::logText(name).c_str(),
                         platform::logText(why).c_str());
    // The download is never started, so its delegate sees it unfinished and failed.
    answer(id, [](GameEngineDownload& download) { PictureRelay::tellOf(download); });
}

void GameEngineDownloadedPictures::answerKept(uint64_t id) {
    answer(id, [](GameEngineDownload& download) {
        // Marked kept before the delegate is told, so the delegate sees the download finished and
        // kept, not failed.
        download.setKept();
        PictureRelay::tellOf(download);
    });
}

void GameEngineDownloadedPictures::ended(uint64_t id, const std::string& folder, const std::string& name,
                                         const GameEngineDownload& download) {
    // Runs on the main thread, inside the relay's downloadFinished.
    const bool succeeded = download.isFinished() && !download.hasFailed();
    // A file in place keeps what its transfer took of the allowance until the list holds it.
    const uint64_t written = succeeded ? download.bytesReceived() : 0;
    // A hash of the download's own address, the same key download() queued for it.
    const std::string address = addressKey(download.url());
    if (succeeded) {
        // Held from now on, as the list says once its thread has recorded it (or not, then).
        std::lock_guard<std::mutex> lock(_heldMutex);
        // Marked arriving at once, before the queue runs, so holds() answers true without a gap
        // between the end and the record.
        _arriving.insert({folder, name, address});
    }
    // timedOut is read here on the main thread, while the download is at hand, and carried to the
    // queue.
    _queue.post([this, id, folder, name, address, succeeded, written, timedOut = download.timedOut()] {
        // Too slow, or stalled: that picture is not asked again for this configuration; its host's
        // other pictures still are.
        if (timedOut) _timedOut.insert(address);
        // use(folder) first, so the record lands in the folder the download was asked in, even if
        // the documents folder changed meanwhile.
        if (succeeded) {
            use(folder);
            record(name, address);
            // record() has already charged the file's size through keptChanged(), so the
            // transfer's own charge is given back only now; the allowance counts the file twice
            // for a moment, never not at all.
            _allowance->give(written);
            std::lock_guard<std::mutex> lock(_heldMutex);
            _arriving.erase({folder, name, address});
        }
        // The slot is freed whatever the outcome, then lasting transfers are recounted and waiting
        // requests retried in the freed slots.
        _reserved.erase(id);
        setLastingAside();
        admitWaiting();
    });
}

std::shared_ptr<platform::LogBudget> GameEngineDownloadedPictures::ownLines() {
    return std::make_shared<platform::LogBudget>("GameEngineDownloadedPictures", "this configuration's pictures",
                                                 kLogBytes);
}

void GameEngineDownloadedPictures::keepOnly(std::set<std::string> names, std::shared_ptr<platform::LogBudget> lines) {
    // Set at once on the main thread, so downloads started from now on log through the new
    // configuration's lines.
    _lines = lines ? std::move(lines) : ownLines();
    // Queued like the downloads, so removal sees every picture recorded before this call and none
    // asked after it.
    _queue.post([this, folder = platform::documentsPath(), names = std::move(names), lines = _lines] {
        use(folder);
        removeUnnamed(names);
        // A new configuration asks every address again, even ones that timed out under the last.
        _timedOut.clear();
        _queueLines = lines;
    });
}

// Takes effect for transfers already writing as well, since they share the allowance.
void GameEngineDownloadedPictures::setBudgetBytes(uint64_t bytes) { _allowance->setLimit(bytes); }

void GameEngineDownloadedPictures::waitUntilIdle() { _queue.waitUntilIdle(); }

// ---- the queue's thread ----

std::optional<std::vector<GameEngineDownloadedPictures::Kept>> GameEngineDownloadedPictures::parseList(
    const std::string& bytes) {
    // Any failure below (no plist, no "Pictures" array, more than kMaxEntries entries) makes the
    // whole list damaged.
    const std::optional<platform::PlistValue> root = platform::parsePlist(bytes);
    const platform::PlistValue::Array* list = root ? (*root)["Pictures"].array() : nullptr;
    if (!list || list->size() > kMaxEntries) return std::nullopt;
    std::vector<Kept> out;
    std::set<std::string> names;
    for (const platform::PlistValue& e : *list) {
        const std::string* name = e["Name"].string();
        const int64_t* size = nonNegative(e["Size"]);
        const int64_t* device = nonNegative(e["Device"]);
        const int64_t* inode = nonNegative(e["Inode"]);
        // Seconds may be negative; every other number must be 0 or more.
        const int64_t* seconds = e["Modified"].integer();
        const int64_t* nanoseconds = nonNegative(e["ModifiedNanoseconds"]);
        // An earlier version's entry has no address: its picture is fetched again when it is named.
        const platform::PlistValue& address = e["Address"];
        // One bad entry, or one name repeated, rejects the whole list, never just that entry.
        if (!(name && isKeptName(*name) && names.insert(*name).second && size && device && inode && seconds &&
              nanoseconds && (address.isNone() || address.isString())))
            return std::nullopt;
        Kept k;
        k.name = *name;
        if (address.isString()) k.address = *address.string();
        k.stamp.size = *size;
        k.stamp.device = static_cast<unsigned long long>(*device);
        k.stamp.inode = static_cast<unsigned long long>(*inode);
        k.stamp.modifiedSeconds = *seconds;
        k.stamp.modifiedNanoseconds = *nanoseconds;
        out.push_back(std::move(k));
    }
    return out;
}

// Everything here depends on the documents folder; on a change the whole state is rebuilt for the
// new one.
void GameEngineDownloadedPictures::use(const std::string& documents) {
    // The same folder again is a no-op, so calling use() at the top of every step costs nothing.
    if (documents == _documents) return;
    _documents = documents;
    _folder = documents + "/" + kFolderName;
    _listPath = _folder + "/" + kListFileName;
    _kept.clear();
    _writable = true;
    // Runs before makeFolder, and before the folder is known usable, because it works only in the
    // documents folder itself.
    removeEarlierVersionsPictures();
    _usable = makeFolder();
    // Leftovers are removed only when the list was read or found missing or damaged; after a
    // system read failure the list may still name them.
    if (_usable && readList()) removeLeftovers();
    // Always run, so the allowance and held names follow the new folder, and are emptied when it
    // is unusable.
    keptChanged();
}

bool GameEngineDownloadedPictures::hasMark(const std::string& folder) const {
    const std::string mark = folder + "/" + kMarkFileName;
    struct stat st {};
    // lstat first, so a link or folder named like the mark is never read.
    if (::lstat(mark.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // The read is capped at 4096 bytes, and the mark counts only if its bytes are exactly
    // kMarkText.
    const std::optional<std::string> bytes = platform::readFileBytes(mark, 4096);
    return bytes && *bytes == kMarkText;
}

bool GameEngineDownloadedPictures::writeMark(const std::string& folder) const {
    // Written atomically, so a kill leaves either no mark or the whole text.
    return platform::atomicWriteFile(folder + "/" + kMarkFileName, kMarkText);
}

bool GameEngineDownloadedPictures::makeFolder() {
    auto notOurs = [this](const char* why) {
        // Someone else's: nothing is written through it, nor removed from it.
        QNLog("GameEngineDownloadedPictures: %s is not a folder of the game's own (%s); no pictures are downloaded "
              "this run",
              _folder.c_str(), why);
        return false;
    };
    auto failed = [this](const char* what, const std::string& path) {
        QNLog("GameEngineDownloadedPictures: cannot %s %s: %s; no pictures are downloaded this run", what,
              path.c_str(), std::strerror(errno));
        return false;
    };
    struct stat st {};
    // An existing folder is used only if it carries the mark, or holds a valid list from an
    // earlier version.
    if (::lstat(_folder.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) return notOurs("a symbolic link");
        if (!S_ISDIR(st.st_mode)) return notOurs("not a folder");
        if (hasMark(_folder)) return true;
        // An earlier version made it and left no mark, only its list.
        std::string why;
        int sysError = 0;
        const std::optional<std::string> list = platform::readSavedFile(_listPath, kMaxListBytes, &why, &sysError);
        if (!list || !parseList(*list)) return notOurs("it holds no mark of the game's, nor its list");
        // The earlier version's folder is adopted by marking it; if the mark cannot be written it
        // is not used this run.
        if (!writeMark(_folder)) return false;
        return true;
    }
    // Any error but a missing folder (a permission failure, for one) stops here without making
    // anything.
    if (errno != ENOENT) return failed("look at", _folder);
    // Marked before it takes its name, so that a kill leaves no folder of the game's without its
    // mark. One a kill left on the way (named so, holding nothing but the mark) is taken up again.
    const std::string making = _documents + "/." + kFolderName + ".brondix-new";
    if (::mkdir(making.c_str(), 0755) != 0) {
        if (errno != EEXIST) return failed("make", making);
        // An existing temporary counts as left on the way only if it is a folder holding nothing
        // but names containing the mark's name, such as the mark itself.
        bool leftOnTheWay = ::lstat(making.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        if (DIR* d = leftOnTheWay ? ::opendir(making.c_str()) : nullptr) {
            while (const dirent* e = ::readdir(d)) {
                const std::string name = e->d_name;
                // Any other entry means the temporary holds something not the game's, so it is not
                // taken up.
                if (name != "." && name != ".." && name.find(kMarkFileName) == std::string::npos) leftOnTheWay = false;
            }
            ::closedir(d);
        } else {
            leftOnTheWay = false;
        }
        if (!leftOnTheWay) {
            QNLog("GameEngineDownloadedPictures: %s is not a folder of the game's own; no pictures are downloaded "
                  "this run",
                  making.c_str());
            return false;
        }
    }
    // The mark goes in before the rename, so the folder never exists under its own name unmarked.
    if (!writeMark(making)) return false;
    // renameNoReplace returns an error number, 0 on success, and will not replace a folder made
    // meanwhile; errno is set from it for the log line.
    if (const int err = platform::renameNoReplace(making, _folder)) {
        errno = err;
        return failed("make", _folder);
    }
    return true;
}

bool GameEngineDownloadedPictures::readList() {
    std::string why;
    int sysError = 0;
    const std::optional<std::string> bytes = platform::readSavedFile(_listPath, kMaxListBytes, &why, &sysError);
    if (!bytes) {
        // No list yet: the folder starts empty and the read counts as done.
        if (sysError == ENOENT) return true;
        // A read the system failed says nothing of the list: it may be whole, and is read next time.
        _writable = sysError == 0;
        QNLog("GameEngineDownloadedPictures: cannot read the list of downloaded pictures %s: %s; it counts as empty%s",
              _listPath.c_str(), why.c_str(), _writable ? "" : " and is not written this run");
        return _writable;
    }
    std::optional<std::vector<Kept>> listed = parseList(*bytes);
    if (!listed) {
        QNLog("GameEngineDownloadedPictures: the list of downloaded pictures %s is damaged; it counts as empty",
              _listPath.c_str());
        // A damaged list counts as empty, and the next writeList replaces it.
        return true;
    }
    _kept = std::move(*listed);
    // A picture gone, or changed by someone since it was downloaded, is no longer the game's to keep.
    const size_t before = _kept.size();
    // Each entry is checked on disk: a file that is missing, not regular, or whose stamp differs
    // is dropped.
    std::erase_if(_kept, [this](const Kept& k) {
        platform::FileStamp now;
        int err = 0;
        return stampOf(_folder + "/" + k.name, &now, &err) != platform::FileLook::Present || !sameFile(now, k.stamp);
    });
    // Rewritten only when something was dropped, so a clean start writes nothing.
    if (_kept.size() != before) writeList();
    return true;
}

void GameEngineDownloadedPictures::removeLeftovers() {
    // The store's own two files are never leftovers.
    std::set<std::string> keep{kListFileName, kMarkFileName};
    for (const Kept& k : _kept) keep.insert(k.name);
    // Transfers still reserved in this documents folder keep their target names, so a folder
    // reopened mid-transfer does not lose a picture about to be recorded.
    for (const auto& [id, transfer] : _reserved)
        if (transfer.folder == _documents) keep.insert(transfer.name);
    // A transfer's partial file is held locked until it is in place, so it stays too.
    const size_t removed =
        platform::removeUnlockedFiles(_folder, [&keep](const std::string& name) { return !keep.count(name); });
    if (removed) QNLog("GameEngineDownloadedPictures: removed %zu files of %s that its list does not name", removed,
                       _folder.c_str());
}

void GameEngineDownloadedPictures::removeEarlierVersionsPictures() {
    // The earlier version's list lies in the documents folder itself, not in the store's folder.
    const std::string list = _documents + "/" + kListFileName;
    std::string why;
    int sysError = 0;
    const std::optional<std::string> bytes = platform::readSavedFile(list, kMaxListBytes, &why, &sysError);
    // No earlier list means nothing to do, which is the usual case.
    if (!bytes && sysError == ENOENT) return;
    if (!bytes && sysError != 0) {
        QNLog("GameEngineDownloadedPictures: cannot read the earlier list of downloaded pictures %s: %s; it is read "
              "again at the next start",
              list.c_str(), why.c_str());
        return;
    }
    // Only the files it names, each as that version wrote it: nothing goes for its name alone.
    const std::optional<std::vector<Kept>> listed = bytes ? parseList(*bytes) : std::nullopt;
    // A damaged list, or one the reader rejected without a system error, is left in place with
    // everything it names.
    if (!listed) {
        QNLog("GameEngineDownloadedPictures: the earlier list of downloaded pictures %s is damaged; it stays, and so "
              "does what it names",
              list.c_str());
        return;
    }
    size_t removed = 0;
    bool done = true;
    for (const Kept& k : *listed) {
        const std::string path = _documents + "/" + k.name;
        platform::FileStamp now;
        int err = 0;
        const platform::FileLook look = stampOf(path, &now, &err);
        // Only a regular file whose stamp matches exactly is removed; a file the player replaced
        // keeps its name and its bytes.
        if (look == platform::FileLook::Present && sameFile(now, k.stamp)) {
            if (::unlink(path.c_str()) == 0) {
                ++removed;
                continue;
            }
            err = errno;
        } else if (look != platform::FileLook::Failed || err == 0) {
            continue;  // gone, changed since or no longer a file: not the game's
        }
        // A file gone between the look and the removal counts as removed work done.
        if (err == ENOENT) continue;
        QNLog("GameEngineDownloadedPictures: cannot remove %s: %s; tried again at the next start",
              platform::logText(path).c_str(),
              std::strerror(err));
        done = false;
    }
    // Gone last: a kill before leaves it, and the next start goes on from there.
    if (done && ::unlink(list.c_str()) != 0 && errno != ENOENT) {
        // The list goes only after every file it named was handled, so a failure leaves it to
        // drive another try at the next start.
        QNLog("GameEngineDownloadedPictures: cannot remove %s: %s", list.c_str(), std::strerror(errno));
        done = false;
    }
    // Said whatever it named, none too.
    if (done)
        QNLog("GameEngineDownloadedPictures: removed %zu pictures an earlier version kept in %s, and its list %s",
              removed, _documents.c_str(), list.c_str());
    else if (removed)
        QNLog("GameEngineDownloadedPictures: removed %zu pictures an earlier version kept in %s", removed,
              _documents.c_str());
}

void GameEngineDownloadedPictures::writeList() {
    // Never written over a folder that is not the game's, nor over a list the system failed to
    // read.
    if (!_usable || !_writable || _listPath.empty()) return;
    platform::PlistValue list = platform::PlistValue::makeArray();
    for (const Kept& k : _kept) {
        platform::PlistValue e = platform::PlistValue::makeDict();
        e.set("Name", platform::PlistValue(k.name));
        if (!k.address.empty()) e.set("Address", platform::PlistValue(k.address));
        // The same field names parseList requires; an entry with an empty address is written
        // without "Address", which parseList allows.
        e.set("Size", platform::PlistValue(k.stamp.size));
        e.set("Device", platform::PlistValue(int64_t(k.stamp.device)));
        e.set("Inode", platform::PlistValue(int64_t(k.stamp.inode)));
        e.set("Modified", platform::PlistValue(k.stamp.modifiedSeconds));
        e.set("ModifiedNanoseconds", platform::PlistValue(k.stamp.modifiedNanoseconds));
        list.push(std::move(e));
    }
    platform::PlistValue root = platform::PlistValue::makeDict();
    root.set("Pictures", std::move(list));
    // Capped at kMaxListBytes, the same cap readList applies, so a list written here can be read
    // back.
    platform::writePlistFile(_listPath, root, platform::PlistFormat::Xml, kMaxListBytes);
}

std::vector<GameEngineDownloadedPictures::Kept>::iterator GameEngineDownloadedPictures::find(const std::string& name) {
    // Linear search; the list holds at most kMaxEntries entries.
    return std::find_if(_kept.begin(), _kept.end(), [&name](const Kept& k) { return k.name == name; });
}

// Sums the sizes recorded in the list, not what is now on disk.
uint64_t GameEngineDownloadedPictures::keptBytes() const {
    return std::accumulate(_kept.begin(), _kept.end(), uint64_t(0),
                           [](uint64_t sum, const Kept& k) { return sum + uint64_t(k.stamp.size); });
}

// Answers every path exactly once, through refuse, answerKept or start, or by queueing the request
// in _waiting to be admitted again.
void GameEngineDownloadedPictures::admit(Waiting request, bool justAsked) {
    if (justAsked) {
        use(request.folder);
        // An unusable folder was already logged once by makeFolder, so the empty reason keeps each
        // request from logging again.
        if (!_usable) return refuse(request.id, request.name, "");  // said once, when the folder was looked at
        if (!isKeptName(request.name)) return refuse(request.id, request.name, "not a name the store can keep");
        const std::string path = _folder + "/" + request.name;
        platform::FileStamp now;
        int err = 0;
        const platform::FileLook look = stampOf(path, &now, &err);
        // A kept entry whose file is gone or changed is forgotten first, so the checks below treat
        // the name as free.
        auto kept = find(request.name);
        if (kept != _kept.end() && (look == platform::FileLook::Absent ||
                                    (look == platform::FileLook::Present && !sameFile(now, kept->stamp)))) {
            // Gone, or written since by someone else: no longer the game's.
            _kept.erase(kept);
            writeList();
            keptChanged();
            kept = _kept.end();
        }
        if (kept == _kept.end()) {
            // A file present with no kept entry, or a non-regular entry (Failed with no error), is
            // not the game's and is never overwritten.
            if (look == platform::FileLook::Present || (look == platform::FileLook::Failed && err == 0))
                return refuse(request.id, request.name, "a file of that name is there that the game did not download");
            if (look == platform::FileLook::Failed)
                return refuse(request.id, request.name,
                              std::string("cannot look at ") + path + ": " + std::strerror(err));
            // Requests for a name already kept skip this count, since they replace an entry
            // instead of adding one.
            if (_kept.size() + _reserved.size() + _waiting.size() >= kMaxEntries)
                return refuse(request.id, request.name, "too many pictures kept");
        }
    }
    // What the list keeps under the name from that very address is the picture asked for, however
    // the asker looked (before the list was read, or a transfer of it ended while this one waited).
    if (request.folder == _documents && _usable) {
        // Rechecked on every admission, so a waiting request is answered kept if the same picture
        // arrived while it waited.
        const auto kept = find(request.name);
        if (kept != _kept.end() && kept->address == request.address) return answerKept(request.id);
    }
    if (_timedOut.count(request.address))
        return refuse(request.id, request.name, "it timed out before, from that address");
    // One that could not fit even alone is refused; the rest is held to the budget as it is written.
    const uint64_t budget = _allowance->limit();
    // Worked example: budget 64 MiB, kept 60 MiB, cap 8 MiB: 68 MiB passes 64, so it is refused
    // with "64 MiB" (budget >> 20).
    if (keptBytes() + request.cap > budget)
        return refuse(request.id, request.name,
                      "the downloaded pictures would pass " + std::to_string(budget >> 20) + " MiB");
    // Those set aside as lasting run beside the counts.
    size_t fromHost = 0, all = 0;
    // Only transfers not set aside count: with 4 from this host or 16 in all, the request waits.
    for (const auto& [id, r] : _reserved) {
        if (r.aside) continue;
        ++all;
        fromHost += r.host == request.host;
    }
    if (fromHost >= kTransfersPerHost || all >= kTransfersAtOnce) {
        _waiting.push_back(std::move(request));
        return;
    }
    // The id is read before the move, since request is empty once moved into _reserved.
    const uint64_t id = request.id;
    _reserved.emplace(id, std::move(request));
    start(id);
}

void GameEngineDownloadedPictures::admitWaiting() {
    std::deque<Waiting> waiting;
    // Swapped out first, so requests that still wait are pushed into a fresh _waiting in their old
    // order.
    waiting.swap(_waiting);
    // justAsked is false: the name and file checks are not repeated, but kept, timed-out, budget
    // and slot checks are.
    for (Waiting& w : waiting) admit(std::move(w), false);
}

void GameEngineDownloadedPictures::lasting(uint64_t id) {
    auto reserved = _reserved.find(id);
    // The transfer may have ended before this posted step ran; nothing is left to mark then.
    if (reserved == _reserved.end()) return;
    reserved->second.lasting = true;
    setLastingAside();
    admitWaiting();
}

void GameEngineDownloadedPictures::setLastingAside() {
    // Counts those already aside, so the limit below holds across calls.
    size_t aside = size_t(std::count_if(_reserved.begin(), _reserved.end(), [](const auto& r) { return r.second.aside; }));
    // By id: the oldest first.
    for (auto& [id, r] : _reserved) {
        // The map is ordered by id, so the oldest lasting transfers are set aside first, at most
        // kSlowTransfersAtOnce.
        if (aside >= kSlowTransfersAtOnce) break;
        if (!r.lasting || r.aside) continue;
        r.aside = true;
        ++aside;
    }
}

void GameEngineDownloadedPictures::record(const std::string& name, const std::string& address) {
    platform::FileStamp stamp;
    int err = 0;
    // A transfer reported successful but whose file is not a regular file now is not recorded, and
    // the list is left unchanged.
    if (!_usable || stampOf(_folder + "/" + name, &stamp, &err) != platform::FileLook::Present) return;
    auto kept = find(name);
    // A picture replaced from a new address updates its entry in place, so a name stays listed
    // once.
    if (kept != _kept.end()) {
        kept->stamp = stamp;
        kept->address = address;
    } else {
        _kept.push_back({name, address, stamp});
    }
    writeList();
    keptChanged();
}

void GameEngineDownloadedPictures::keptChanged() {
    // Only the difference is charged or given: charged 10 MiB and now 12 charges 2; now 7 gives 3.
    const uint64_t kept = keptBytes();
    if (kept > _keptCharged) _allowance->charge(kept - _keptCharged);
    else _allowance->give(_keptCharged - kept);
    _keptCharged = kept;
    std::map<std::string, std::string> names;
    // An unusable folder publishes no names, so holds() only reports pictures still arriving.
    if (_usable)
        for (const Kept& k : _kept) names.emplace(k.name, k.address);
    std::lock_guard<std::mutex> lock(_heldMutex);
    // The folder is stored beside the names so holds() can tell a list made for an earlier
    // documents folder.
    _heldFolder = _documents;
    _held = std::move(names);
}

void GameEngineDownloadedPictures::removeUnnamed(const std::set<std::string>& names) {
    size_t removed = 0;
    const size_t before = _kept.size();
    // Returning true forgets an entry; false keeps it in the list.
    std::erase_if(_kept, [&](const Kept& k) {
        if (names.count(k.name)) return false;
        const std::string path = _folder + "/" + k.name;
        platform::FileStamp now;
        int err = 0;
        const platform::FileLook look = stampOf(path, &now, &err);
        // Written since by someone else: left where it is and forgotten.
        if (look == platform::FileLook::Present && !sameFile(now, k.stamp)) return true;
        // Something not a regular file under the name is forgotten, and left in place.
        if (look == platform::FileLook::Failed && err == 0) return true;
        // A file that could not be looked at stays listed, so the next configuration tries again.
        if (look == platform::FileLook::Failed) {
            QNLog("GameEngineDownloadedPictures: cannot look at %s: %s; kept", platform::logText(path).c_str(),
                  std::strerror(err));
            return false;
        }
        // A missing file is forgotten without counting as removed; only an unlinked file is
        // counted.
        if (look == platform::FileLook::Present) {
            // A failed unlink keeps the entry, so the file still counts against the budget and is
            // tried again later.
            if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
                QNLog("GameEngineDownloadedPictures: cannot remove %s: %s", platform::logText(path).c_str(),
                      std::strerror(errno));
                return false;
            }
            ++removed;
        }
        return true;
    });
    if (removed) QNLog("GameEngineDownloadedPictures: removed %zu pictures the configuration no longer names", removed);
    // Written and republished only when an entry was dropped.
    if (_kept.size() != before) {
        writeList();
        keptChanged();
    }
}
