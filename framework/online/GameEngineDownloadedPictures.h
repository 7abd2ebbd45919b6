#pragma once
// The pictures the game downloaded (news-feed images, other-titles previews), under the file names
// the configuration gives, in a folder of the documents folder that the game alone writes
// ("downloads"). The folder is the game's because the game made it: it carries the game's mark (an
// earlier version's folder, its list), and one that does not is someone else's, used for nothing.
// Nothing outside it is written or removed for them, so the player's own files in the documents
// folder are never touched, whatever their names. They are remembered by name, with what the system
// said of each file when it was written, in a list in that folder; each start removes what else the
// folder holds (what a killed run left: a picture renamed into place before the list took it, a
// transfer's partial file), so every picture there counts. Together with what the transfers under
// way have written they take at most 64 MiB, counted as the bytes are written. When a configuration
// is taken, the pictures it no longer names go. The list, the sizes and the removals are disk work,
// all done on a thread of its own; the main thread knows what is kept from the list it last read.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/foundation/LogBudget.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/net/IOPump.h"

class GameEngineDownload;

class GameEngineDownloadedPictures {
public:
    static constexpr const char* kFolderName = "downloads";
    // In that folder. An earlier version kept its pictures in the documents folder itself, listed
    // under the same name there.
    static constexpr const char* kListFileName = "downloadedpictures.plist";
    // In that folder too: the game made it. Its bytes are kMarkText.
    static constexpr const char* kMarkFileName = ".brondix-downloads";
    static constexpr const char* kMarkText = "Brondix keeps the pictures it downloads here, and removes what it did not.\n";
    static constexpr uint64_t kBudgetBytes = uint64_t(64) << 20;
    // A configuration names at most 64 feeds and 64 other titles of two previews each.
    static constexpr size_t kMaxEntries = 256;
    static constexpr size_t kMaxListBytes = size_t(256) << 10;
    // A picture's name leaves room for its transfer's temporary ("<name>.partXXXXXX") within the
    // file system's limit on a name.
    static constexpr size_t kMaxNameBytes = NAME_MAX - 11;
    // Transfers under way at once from one host, and in all: a slow host holds only its own.
    static constexpr size_t kTransfersPerHost = 4;
    static constexpr size_t kTransfersAtOnce = 16;
    // A transfer still under way this long after it was asked for (platform::clock()) gives its slot
    // back and runs on beside the others, up to its own time bound; at most this many at once (past
    // them a lasting transfer keeps its slot until one ends). It changes only when others start.
    static constexpr double kSlowAfterSeconds = 10;
    static constexpr size_t kSlowTransfersAtOnce = 16;
    // The lines of one configuration's pictures: their refusals and their transfers' failures.
    static constexpr size_t kLogBytes = 3 * 1024;

    // The process's store, on the documents folder of the moment; made when there is none.
    static GameEngineDownloadedPictures& shared();
    // Main thread, at quit (and in tests). Its thread is stopped before the store goes: the step under
    // way ends, the rest is dropped. Its answers waiting on the main queue then do nothing, and
    // downloads it started tell their delegates but no later store.
    static void destroyShared();
    // Where the picture `name` is kept (main thread: the documents folder of the moment).
    static std::string pathOf(const std::string& name);
    // A name the store can keep a picture under: a plain file name within kMaxNameBytes, not the
    // store's own files'.
    static bool isKeptName(const std::string& name);

    // Main thread. The store opens its folder on its own thread, as it does before its first
    // download: the folder is made, what a killed run or an earlier version left goes.
    void open();

    // Main thread. Fetches `address` into the store's folder as `name` once the store lets it:
    // `name` is a name the store can keep, no file there that the game did not download holds it, the
    // pictures kept and this one's `maxBytes` fit the budget, this address did not time out (or stall)
    // since the configuration was taken, and fewer than kTransfersPerHost from its host and
    // kTransfersAtOnce in all are under way, not counting those set aside as lasting (otherwise it
    // waits for them); nothing is fetched while the folder is not the game's own (one line). A
    // picture kept under `name` from `address` (its file unchanged since) is the one asked for: it is
    // not fetched again, whenever it is asked for. One kept from another address is fetched again,
    // and replaced when whole. `delegate` hears the download's end through GameEngineDownloadDelegate,
    // as from a download of its own: the one answered here; one kept, unstarted and finished
    // (GameEngineDownload::wasKept); one the store refuses, after a line saying why, unstarted (not
    // finished: failed, as any download that failed).
    GameEngineDownload* download(const std::string& address, const std::string& name, NSObject* delegate,
                                 size_t maxBytes = platform::HttpRequest::kImageMaxBytes);
    // Main thread. A configuration was taken that names these pictures: the downloaded ones it does
    // not name are removed, unless the file is no longer the one downloaded (then it is forgotten).
    // Its hosts are all asked again, and its lines said afresh through `lines`, the configuration's
    // share for them (nullptr: a budget of their own).
    void keepOnly(std::set<std::string> names, std::shared_ptr<platform::LogBudget> lines = nullptr);
    // Main thread: whether a picture `name` from `address` is kept in the folder of the moment, as the
    // store's list says (no disk call). A picture is the game's by its name and its address.
    bool holds(const std::string& name, const std::string& address) const;
    // What the list remembers of an address: its SHA-256, in hex.
    static std::string addressKey(const std::string& address);

    // For tests: the budget (kBudgetBytes unless set), a transfer's time bound (0: the picture's
    // own), and a wait until the disk work asked for so far is done (its answers to the main thread
    // then wait on the main queue).
    void setBudgetBytes(uint64_t bytes);
    void setTransferSeconds(long seconds) { _transferSeconds = seconds; }
    void waitUntilIdle();

    // The relay between a download and its delegate (main thread).
    void ended(uint64_t id, const std::string& folder, const std::string& name, const GameEngineDownload& download);

private:
    GameEngineDownloadedPictures();
    ~GameEngineDownloadedPictures();

    struct Kept {
        std::string name;
        std::string address;        // addressKey of where it came from; "" when not known
        platform::FileStamp stamp;  // as the file was when the download wrote it
    };
    struct Waiting {
        uint64_t id;
        std::string folder, name;  // the documents folder it was asked in
        std::string host;          // scheme, host and port of its address
        std::string address;       // addressKey
        uint64_t cap;
        bool lasting = false;  // under way past kSlowAfterSeconds
        bool aside = false;    // lasting, and counted apart from the others
    };

    // The pictures a list names, or nullopt when it is damaged.
    static std::optional<std::vector<Kept>> parseList(const std::string& bytes);

    // The queue's thread from here on.
    void use(const std::string& documents);
    // Made, and marked, when missing; false, with one line, when it is not a folder of the game's own.
    bool makeFolder();
    bool hasMark(const std::string& folder) const;
    bool writeMark(const std::string& folder) const;
    // The list into _kept; false when the system failed the read (the list may be whole).
    bool readList();
    // What the folder holds that the list does not name, no transfer holds and nobody has locked.
    void removeLeftovers();
    void removeEarlierVersionsPictures();
    void writeList();
    void admit(Waiting request, bool justAsked);
    void admitWaiting();
    void lasting(uint64_t id);
    // Lasting transfers set aside, oldest first, up to kSlowTransfersAtOnce.
    void setLastingAside();
    void record(const std::string& name, const std::string& address);
    void removeUnnamed(const std::set<std::string>& names);
    uint64_t keptBytes() const;
    // The allowance holds what is kept, beside what the transfers wrote; and holds() answers from it.
    void keptChanged();
    std::vector<Kept>::iterator find(const std::string& name);
    // Answers for the main thread: `how` takes the asked download `id` once it is there (nothing once the
    // store has gone).
    void answer(uint64_t id, void (*how)(GameEngineDownload&));
    void start(uint64_t id);
    void refuse(uint64_t id, const std::string& name, const std::string& why);
    void answerKept(uint64_t id);

    // Queue's thread.
    std::string _documents;
    std::string _folder;
    std::string _listPath;
    bool _usable = true;    // false while _folder is not the game's own
    bool _writable = true;  // false while the list at _listPath could not be read
    std::vector<Kept> _kept;
    uint64_t _keptCharged = 0;              // what the kept pictures take of _allowance
    std::map<uint64_t, Waiting> _reserved;  // transfers under way, until their pictures are recorded
    std::deque<Waiting> _waiting;
    std::set<std::string> _timedOut;        // addresses (addressKey) since the configuration was taken

    // Any thread: the budget, shared with the transfers writing into it.
    std::shared_ptr<platform::ByteAllowance> _allowance = std::make_shared<platform::ByteAllowance>(kBudgetBytes);
    // The lines of the configuration taken last: the main thread's, for the downloads it starts, and
    // the queue's thread's, for its refusals.
    static std::shared_ptr<platform::LogBudget> ownLines();
    std::shared_ptr<platform::LogBudget> _lines = ownLines();
    std::shared_ptr<platform::LogBudget> _queueLines = _lines;

    // The names kept, with their addresses, and their documents folder, as the queue's thread last set
    // them; and pictures in place whose record that thread has not made yet (documents folder, name,
    // address).
    mutable std::mutex _heldMutex;
    std::string _heldFolder;
    std::map<std::string, std::string> _held;
    std::set<std::tuple<std::string, std::string, std::string>> _arriving;

    // Main thread: downloads waiting for the store's answer.
    std::map<uint64_t, Ref<GameEngineDownload>> _asked;
    uint64_t _nextId = 1;
    long _transferSeconds = 0;

    // What the main queue and the downloads' relays hold of the store: nothing once it has gone.
    std::shared_ptr<GameEngineDownloadedPictures*> _self = std::make_shared<GameEngineDownloadedPictures*>(this);

    platform::SerialQueue _queue{"pictures"};  // last: goes first, while the rest is still there
};
