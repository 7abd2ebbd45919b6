// The stores' writer: the scheme of a write (see GameEngineStorage::Workers), and the store's side of it.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <sys/stat.h>

#include "framework/services/GameEngineStorage.h"
#include "framework/services/GameEngineStorageWorkers.h"
#include "platform/foundation/DocumentsLock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/LogText.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/TaskQueue.h"

namespace storeparts {

// The folder a store's file is in.
std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash ? slash : 1);
}

}  // namespace storeparts

namespace {

// Verdicts posted to the main thread and not yet taken there.
std::atomic<int> verdictsPosted{0};

}  // namespace

using namespace storeparts;

// One write handed to the writer: queued from save() until the writer runs it or the queue drops it.
class GameEngineStorage::Workers::QueuedWrite {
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

void GameEngineStorage::Workers::tell(const std::shared_ptr<Writes>& writes, const Written& verdict) {
    {
        std::lock_guard<std::mutex> lock(toldMutex());
        told().emplace_back(writes, verdict);
    }
    ++verdictsPosted;
    platform::MainThreadQueue::shared().post([] {
        --verdictsPosted;
        takeTold();
    });
}

void GameEngineStorage::Workers::takeTold() {
    for (;;) {
        std::pair<std::shared_ptr<Writes>, Written> next;
        {
            std::lock_guard<std::mutex> lock(toldMutex());
            if (told().empty()) return;
            next = std::move(told().front());
            told().pop_front();
        }
        if (next.first->owner) next.first->owner->takeWritten(next.second);
    }
}

bool GameEngineStorage::Workers::queueWrite(const std::shared_ptr<Writes>& writes) {
    auto write = std::make_shared<QueuedWrite>(*this, writes);
    // The task runs on the workers' own queue, so they outlive it.
    return _writer.post([write] { write->run(); });
}

void GameEngineStorage::Workers::end() {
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

int GameEngineStorage::Workers::keepFolder(const std::string& folder, bool makeAgain, std::string* at) {
    platform::DocumentsLock* lock = platform::DocumentsLock::forThisRun();
    // The lock's folder is the documents folder; a store elsewhere (tests) has none.
    if (lock && folder != platform::documentsPath()) lock = nullptr;
    using Held = platform::DocumentsLock::Result;
    Held held = lock ? lock->keep(folder) : Held::NotHeld;
    if (!makeAgain) return held == Held::HeldByAnother ? EWOULDBLOCK : 0;
    // A folder that is not there, or a file in its place (which makeFolder names).
    struct stat st {};
    const bool gone = held == Held::FolderGone || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
    if (gone) {
        bool made = false;
        if (const int err = platform::makeFolder(folder, &made, at)) return err;
        if (made) ++_foldersMade[folder];
        if (lock) held = lock->keep(folder);
    }
    return held == Held::HeldByAnother ? EWOULDBLOCK : 0;
}

bool GameEngineStorage::keepDocumentsFolder(const std::string& folder, bool makeAgain) {
    std::string at;
    const int err = Workers::shared().keepFolder(folder, makeAgain, &at);
    if (err && err != EWOULDBLOCK)
        QNLog("GameEngineStorage: the documents folder %s could not be made again (%s%s%s)",
              platform::logText(folder, platform::kLogPathBytes, 0).c_str(),
              at == folder ? "" : platform::logText(at, platform::kLogPathBytes, 0).c_str(), at == folder ? "" : ": ",
              std::strerror(err));
    return err == 0;
}

void GameEngineStorage::Workers::write(const std::shared_ptr<Writes>& writes) {
    platform::PlistValue contents;
    platform::FileExpectation expected;
    {
        std::lock_guard<std::mutex> lock(writes->mutex);
        if (!writes->pending) return;
        contents = std::move(*writes->pending);
        writes->pending.reset();
        writes->queued = false;
        if (writes->stopped) return;
    }
    Written verdict;
    // Before each save the lock is kept (taken again on a folder or file made again); another game
    // holding the folder now has its files left as they are.
    const std::string folder = folderOf(writes->path);
    if (keepFolder(folder, false, nullptr) == EWOULDBLOCK) {
        {
            std::lock_guard<std::mutex> lock(writes->mutex);
            writes->stopped = true;
        }
        verdict.outcome = platform::ReplaceOutcome::Changed;
        verdict.anotherGame = true;
        tell(writes, verdict);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(writes->mutex);
        expected = writes->folderMadeAt == _foldersMade[folder] ? writes->onDisk : std::nullopt;
    }
    platform::KnownFile written;
    const auto writeOver = [&](const platform::FileExpectation& there) {
        return platform::writePlistFileIf(writes->path, contents, platform::PlistFormat::Xml,
                                          GameEngineStorage::kMaxFileBytes, there, &written, &verdict.sysError);
    };
    verdict.outcome = writeOver(expected);
    if (verdict.outcome == platform::ReplaceOutcome::Failed &&
        (verdict.sysError == ENOENT || verdict.sysError == ENOTDIR)) {
        // No folder to write in: another program removed it, or it could not be made at the
        // launch. Made again as the launch makes it (its lock taken again), it holds no file of any store.
        const unsigned madeBefore = _foldersMade[folder];
        std::string at;
        if (const int err = keepFolder(folder, true, &at); err == EWOULDBLOCK) {
            verdict.anotherGame = true;
            verdict.outcome = platform::ReplaceOutcome::Changed;
        } else if (err) {
            verdict.sysError = err;
            verdict.folder = folder;
            verdict.folderAt = at;
        } else if (_foldersMade[folder] != madeBefore) {
            {
                std::lock_guard<std::mutex> lock(writes->mutex);
                know(*writes, std::nullopt);
            }
            verdict.outcome = writeOver(std::nullopt);
        }
    }
    if (verdict.outcome == platform::ReplaceOutcome::Changed && !verdict.anotherGame) {
        platform::FileExpectation inPlace;
        verdict.aside = keepLeftDamaged(writes->path, &inPlace, &verdict.notKept);
        if (!verdict.aside.empty()) {
            {
                std::lock_guard<std::mutex> lock(writes->mutex);
                know(*writes, inPlace);
            }
            verdict.outcome = writeOver(inPlace);
        }
    }
    {
        std::lock_guard<std::mutex> lock(writes->mutex);
        // A file in place whose folder's sync failed is the one the next write replaces.
        if (verdict.outcome == platform::ReplaceOutcome::Replaced ||
            verdict.outcome == platform::ReplaceOutcome::NotSynced) {
            know(*writes, written);
        } else if (verdict.outcome != platform::ReplaceOutcome::Failed) {
            writes->stopped = true;
        }
    }
    tell(writes, verdict);
}

bool GameEngineStorage::handToWriter(std::function<void()> task) { return Workers::shared().toWriter(std::move(task)); }

void GameEngineStorage::finishWrites() {
    if (Workers* workers = Workers::running()) workers->waitForWriter();
    // Every verdict is taken now, whatever else waits on the main-thread queue (the quit reads them);
    // their posts, which then find nothing, are run now when nothing else waits.
    Workers::takeTold();
    platform::MainThreadQueue& main = platform::MainThreadQueue::shared();
    if (verdictsPosted > 0 && main.pendingCount() == size_t(verdictsPosted.load())) main.runPending();
}

void GameEngineStorage::stopWorkers() { Workers::stop(); }

void GameEngineStorage::startWorkers() { Workers::startAgain(); }

void GameEngineStorage::newWrites(const std::string& path) {
    if (_writes) _writes->owner = nullptr;
    _writes = nullptr;
    _lastSave = {};
    _refusal.clear();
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
        Workers::shared().know(*writes, known);
    });
}

void GameEngineStorage::setOnDisk(const platform::FileExpectation& known) {
    if (!_writes) return;
    handToWriter([writes = _writes, known] {
        std::lock_guard<std::mutex> lock(writes->mutex);
        Workers::shared().know(*writes, known);
    });
}
