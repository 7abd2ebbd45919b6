#pragma once
// The pictures the game downloaded (news-feed images, other-titles previews), under the file names
// the configuration gives, in a folder of the documents folder that the game alone writes
// ("downloads"). Nothing outside it is written or removed for them, so the player's own files in the
// documents folder are never touched, whatever their names. They are remembered by name, with what
// the system said of each file when it was written, in a list in that folder; each start removes what
// else the folder holds (what a killed run left: a picture renamed into place before the list took
// it, a transfer's partial file), so every picture there counts. Together they take at most 64 MiB:
// a download counts at its cap from before it starts until it has ended, so the budget holds with
// transfers under way. When a configuration is taken, the pictures it no longer names go. The list,
// the sizes and the removals are disk work, all done on a thread of its own.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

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
    static constexpr uint64_t kBudgetBytes = uint64_t(64) << 20;
    // A configuration names at most 64 feeds and 64 other titles of two previews each.
    static constexpr size_t kMaxEntries = 256;
    static constexpr size_t kMaxListBytes = size_t(256) << 10;
    // Transfers under way at once: a slow address holds only its own picture.
    static constexpr size_t kTransfersAtOnce = 4;
    // Refusals said in full for one list of wanted pictures (keepOnly); the rest in one line.
    static constexpr size_t kRefusalsSaid = 8;

    // The process's store, on the documents folder of the moment; made when there is none.
    static GameEngineDownloadedPictures& shared();
    // Main thread, at quit (and in tests). Its thread is stopped before the store goes: the step under
    // way ends, the rest is dropped. Its answers waiting on the main queue then do nothing, and
    // downloads it started tell their delegates but no later store.
    static void destroyShared();
    // Where the picture `name` is kept (main thread: the documents folder of the moment).
    static std::string pathOf(const std::string& name);
    // A name the store can keep a picture under: a plain file name the file system takes, not the list's.
    static bool isKeptName(const std::string& name);

    // Main thread. The store opens its folder on its own thread, as it does before its first
    // download: the folder is made, what a killed run or an earlier version left goes.
    void open();

    // Main thread. Fetches `address` into the store's folder as `name` once the store lets it:
    // `name` is a plain file name (not the list's) no file there that the game did not download
    // holds, and the pictures kept, the transfers under way at their caps and this one's `maxBytes`
    // fit the budget, and fewer than kTransfersAtOnce are under way (a download that would fit once
    // others end waits for them); nothing is fetched while the folder is not the game's own (a
    // symlink, a file: one line). `delegate` hears the download's end through
    // GameEngineDownloadDelegate, as from a download of its own: the one answered here; one the store
    // refuses, after a line saying why, it is handed unstarted (not finished: failed, as any download
    // that failed).
    GameEngineDownload* download(const std::string& address, const std::string& name, NSObject* delegate,
                                 size_t maxBytes = platform::HttpRequest::kImageMaxBytes);
    // Main thread. A configuration was taken that names these pictures: the downloaded ones it does
    // not name are removed, unless the file is no longer the one downloaded (then it is forgotten).
    void keepOnly(std::set<std::string> names);

    // For tests: the budget (kBudgetBytes unless set), and a wait until the disk work asked for so
    // far is done (its answers to the main thread then wait on the main queue).
    void setBudgetBytes(uint64_t bytes);
    void waitUntilIdle();

    // The relay between a download and its delegate (main thread).
    void ended(uint64_t id, const std::string& folder, const std::string& name, bool succeeded);

private:
    GameEngineDownloadedPictures();
    ~GameEngineDownloadedPictures();

    struct Kept {
        std::string name;
        platform::FileStamp stamp;  // as the file was when the download wrote it
    };
    struct Waiting {
        uint64_t id;
        std::string folder, name;  // the documents folder it was asked in
        uint64_t cap;
    };

    // The pictures a list names, or nullopt when it is damaged.
    static std::optional<std::vector<Kept>> parseList(const std::string& bytes);

    // The queue's thread from here on.
    void use(const std::string& documents);
    // Made when missing; false, with one line, when it is not a folder of the game's own.
    bool makeFolder();
    // The list into _kept; false when the system failed the read (the list may be whole).
    bool readList();
    // What the folder holds that the list does not name, no transfer holds and nobody has locked.
    void removeLeftovers();
    void removeEarlierVersionsPictures();
    void writeList();
    void admit(Waiting request, bool justAsked);
    void admitWaiting();
    void record(const std::string& name);
    void removeUnnamed(const std::set<std::string>& names);
    uint64_t keptBytes() const;
    std::vector<Kept>::iterator find(const std::string& name);
    // Answers for the main thread.
    void start(uint64_t id);
    void refuse(uint64_t id, const std::string& name, const std::string& why);

    // Queue's thread.
    std::string _documents;
    std::string _folder;
    std::string _listPath;
    bool _usable = true;    // false while _folder is not the game's own
    bool _writable = true;  // false while the list at _listPath could not be read
    std::vector<Kept> _kept;
    std::map<uint64_t, Waiting> _reserved;  // transfers under way, until their pictures are recorded
    std::deque<Waiting> _waiting;
    uint64_t _budget = kBudgetBytes;

    // Main thread: downloads waiting for the store's answer.
    std::map<uint64_t, Ref<GameEngineDownload>> _asked;
    uint64_t _nextId = 1;
    size_t _refusalsSaid = 0;  // the pictures' thread

    // What the main queue and the downloads' relays hold of the store: nothing once it has gone.
    std::shared_ptr<GameEngineDownloadedPictures*> _self = std::make_shared<GameEngineDownloadedPictures*>(this);

    platform::SerialQueue _queue{"pictures"};  // last: goes first, while the rest is still there
};
