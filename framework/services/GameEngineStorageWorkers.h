#pragma once
// The store's parts shared by its files: the writes and looks each store shares with the workers,
// the workers themselves (the writer scheme, GameEngineStorageWorkers.cpp; the looks at a damaged
// store, GameEngineStorageDamage.cpp), and the helpers they share. For those files only.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "framework/services/GameEngineStorage.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/SerialQueue.h"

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
    // The writer's: how many times it had made the store's folder again when `onDisk` was learned.
    unsigned folderMadeAt = 0;
};

// What a write tells the main thread.
struct GameEngineStorage::Written {
    platform::ReplaceOutcome outcome = platform::ReplaceOutcome::Replaced;
    int sysError = 0;
    // A file another program left damaged in the store's place, kept under this name before the
    // write replaced it; or `notKept`: it was damaged, and could not be kept aside.
    std::string aside;
    bool notKept = false;
    // The store's folder, when `sysError` is why it could not be made again, and the path the
    // system refused (the folder, or a file on its way).
    std::string folder;
    std::string folderAt;
    // Another game holds the documents folder now: nothing was written over its files.
    bool anotherGame = false;
};

namespace storeparts {

// Why XML cannot carry an entry back as it is, or "".
std::string refusal(const std::string& key, const platform::PlistValue* value);
// The folder a store's file is in.
std::string folderOf(const std::string& path);
// Gives the file the store reads a second name aside and leaves it in place (the .cpp says how).
std::string keepCopyAside(const std::string& path, const std::optional<std::string>& bytes, bool* full);
// A store's path as a line names it: with the file its link leads to, when it is a link.
std::string named(const std::string& path);
// What is at a store's name that is no regular file, as the player is told of it.
std::string notAFile(const std::string& path);
// What became of an unreadable file set aside: one line.
void asideLine(const std::string& path, const std::string& why, const std::string& aside, bool full, int error,
               bool behindLink);
// The file read at `stamp`, given a second name since, as a write over it expects it.
platform::KnownFile keptInPlace(const std::string& path, const platform::FileStamp& stamp,
                                const std::optional<std::string>& bytes);
// Looks made from the first read of a file judged damaged: the pauses as a start's.
void startLooks(GameEngineStorage::Looks& looks, const std::string& path, const platform::FileStamp& stamp,
                const std::optional<std::string>& bytes, const std::string& why);

}  // namespace storeparts

// The storage's workers, one serial queue each: the writer of every store (and of the crash
// marker), in the order the main thread hands them over, and the looks at stores judged damaged,
// each waiting out its pause there so the main thread never does. Made on first use by this process
// (a forked child makes its own: the parent's threads are not in it). stopWorkers() stops them for
// the rest of the run: their queues refuse what comes later, so no thread outlives the quit.
//
// The scheme of a write (GameEngineStorageWorkers.cpp; the looks, GameEngineStorageDamage.cpp):
// save() sets the store's pending contents and, unless a write of them is queued already, queues
// one (`Writes::queued`), counted for its path until it ends (`_writing`, which an opening of the
// same file waits for). A QueuedWrite is that write: the writer runs it, or the queue drops it
// unrun (stopped); either way its end clears what it set, so a store never waits on a write that
// will not come. A write run posts its verdict (`Written`) to the main thread, counted in
// `verdictsPosted` until taken.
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

    // Posts a write's verdict to the store on the main thread; finishWrites() may take it first.
    static void tell(const std::shared_ptr<Writes>& writes, const Written& verdict);
    // The verdicts told and not yet taken, in order. Main thread.
    static void takeTold();

    // Hands a task to the writer; false once the workers have stopped (the task is let go unrun).
    bool toWriter(std::function<void()> task) { return _writer.post(std::move(task)); }

    // On the writer, under the store's mutex: what the path holds as far as the store knows, learned
    // now. A folder made again since holds none of what was known before it.
    void know(Writes& writes, const platform::FileExpectation& onDisk) {
        writes.onDisk = onDisk;
        writes.folderMadeAt = _foldersMade[storeparts::folderOf(writes.path)];
    }
    void waitForWriter() { _writer.waitUntilIdle(); }

    // On the writer: the documents folder `folder` made again where it is gone (`makeAgain`), counted
    // so no store expects its old file there, and this run's lock on it kept. 0, or why no file may be
    // written there: the errno of the folder that cannot be made (`at` the path refused), or
    // EWOULDBLOCK when another game holds the folder now.
    int keepFolder(const std::string& folder, bool makeAgain, std::string* at);

    // Queues a write of the store's pending contents; false when the writer has stopped.
    bool queueWrite(const std::shared_ptr<Writes>& writes);

    // Waits until the writes to a path handed over before have ended, so that an opening of the
    // file reads what they write, not what was there before them.
    void waitForWrites(const std::string& path) {
        std::unique_lock<std::mutex> lock(_mutex);
        _finished.wait(lock, [&] { return _stopping || !_writing.count(path); });
    }

    void add(const std::shared_ptr<Looks>& looks);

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
    class QueuedWrite;

    static inline Workers* current = nullptr;
    static inline pid_t ownerPid = 0;

    static std::chrono::steady_clock::duration seconds(double s) {
        return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(s));
    }

    // Stops both queues for good: a look waiting out its pause ends at once, one reading is waited
    // for, and so is the write under way; what was not begun is dropped.
    void end();

    // Under the mutex: a look the quit ends leaves its store for the next start.
    void gaveUp(Looks& looks);

    // Waits out a pause of looks on the calling worker, or has the test's pause play in its place.
    // False when the workers stop meanwhile.
    bool waitOut(Looks& looks, std::chrono::steady_clock::time_point due);

    // One look at one store, on the looks' queue, once its pause is over; the next is queued behind
    // the other stores' looks, so stores opened together are looked at together.
    void step(const std::shared_ptr<Looks>& looks);

    // A file judged damaged goes aside at once, its line with the move: the game may quit before the
    // frame that takes the verdict. Behind a link, it stays where the link leads, a second name kept
    // beside it, until the next save replaces it: the link stays the player's link to the store.
    static void putAside(Looks& looks);

    // On the writer: the newest contents handed over, written over what the store knows is there.
    void write(const std::shared_ptr<Writes>& writes);

    // On the writer, when a save found another program's file in a store's place: bytes no store
    // would open (no dictionary, empty, past the limit), read the same at the looks a start makes,
    // are no one's progress. Such a file keeps a second name aside and stays in place for the save
    // to replace (`inPlace`: as the save expects it). Answers the name, or "" when the file is
    // someone's, is being written, or (`notKept`) could not be kept aside.
    std::string keepLeftDamaged(const std::string& path, platform::FileExpectation* inPlace, bool* notKept);

    std::mutex _mutex;
    std::condition_variable _wake;
    std::condition_variable _finished;
    std::vector<std::shared_ptr<Looks>> _pending;
    std::map<std::string, int> _writing;
    bool _stopping = false;
    // The writer's: how many times it made each store folder again this run.
    std::map<std::string, unsigned> _foldersMade;
    static std::mutex& toldMutex() {
        static auto* m = new std::mutex();
        return *m;
    }
    static std::deque<std::pair<std::shared_ptr<Writes>, Written>>& told() {
        static auto* verdicts = new std::deque<std::pair<std::shared_ptr<Writes>, Written>>();
        return *verdicts;
    }
    // Written before the looks, which wait for nothing on it; both are stopped by end().
    platform::SerialQueue _writer{"store writer"};
    platform::SerialQueue _looks{"store looks"};
};
