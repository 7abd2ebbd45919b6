#pragma once
// The framework's persistent key-value store: a dictionary in memory, written on request as an XML
// property list in the documents folder. Setters change memory only; save() writes atomically.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/display/DisplayLink.h"
#include "platform/foundation/LogThrottle.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"

class GameEngineStorage : public NSObject {
public:
    // The most a store file may hold, read or written, and the store after any change: every key the
    // game writes, each at its largest, takes 7.1 kB.
    static constexpr size_t kMaxFileBytes = size_t(1) << 20;

    // A store judged damaged is looked at twice more, on the storage's looks queue, never on the main
    // thread. Bytes read whole: a pause before the first look, and before the second as long as the
    // file has yet to be unchanged for kQuietSeconds, by its change time or since it was read (a
    // copy onto the file in place empties it and writes it a moment later, a rewriting loop again
    // and again; a copy that comes later still finds the store set aside and is kept, as save()
    // replaces only what the store set aside). A size over the limit, which a network folder may
    // keep stale for a while with the file whole: a longer pause before each look.
    static constexpr double kSecondLookPauseSeconds = 0.1;
    static constexpr double kQuietSeconds = 1.0;
    static constexpr double kOversizeLookPauseSeconds = 0.7;
    // Called in place of that wait, on the looks' queue, with the store's path (tests play another
    // program writing the file there); null restores the wait. Taken by each store as its looks begin.
    using SecondLookPause = std::function<void(const std::string& path)>;
    static void setSecondLookPause(SecondLookPause pause);
    // Waits until the looks under way have ended and hands every store its verdict, as the frame
    // after them does. Main thread; for tests and tools: the game never waits for them.
    static void finishLooks();
    // Waits until every write handed to the writer so far is on disk (or refused) and hands each
    // store its verdict, as the main thread's next turn does. Main thread: the quit, after the frame
    // loop has ended, and tests.
    static void finishWrites();
    // Stops the writer and the looks for the rest of the run (the quit): a write under way is waited
    // for, writes not begun are dropped (finishWrites first to keep them), a look waiting out its
    // pause ends at once and its store stays for the next start. Later saves are refused with a line,
    // and start no thread.
    static void stopWorkers();
    // For a run after a quit in the same process (tests): the next save or look makes the workers
    // afresh.
    static void startWorkers();
    // Hands a task to the stores' writer, behind the writes handed to it before (the crash marker's
    // files). Main thread. False, the task let go unrun, once the workers have stopped.
    static bool handToWriter(std::function<void()> task);
    // On the writer, before a write of another file in the documents folder `folder` (the crash
    // marker's): the folder made again where it is gone (with `makeAgain`; as a save makes it, so no
    // store expects its old file there), and this run's lock on it kept. False, with the folder's
    // reason logged, where no file can be written there: it cannot be made, or another game holds it.
    static bool keepDocumentsFolder(const std::string& folder, bool makeAgain);
    // One store's writes, shared with the writer.
    struct Writes;
    // The looks at one store's file, shared with the thread that makes them.
    struct Looks;
    // The player is told once a run, for each cause, that a store will not be saved; this forgets it
    // was (a new run, for tests).
    static void clearPlayerNotice();

    // What became of a save.
    struct SaveOutcome {
        enum class Kind {
            Saved,          // written, and its folder synced
            NothingToSave,  // a store on no file
            Pending,        // handed to the writer: its verdict tells the rest (lastSaveOutcome)
            Refused,        // not written, and no save of this store will be this run: `why`
            Failed,         // the system refused the write: `why`, `error` its errno; the next save tries again
        };
        Kind kind = Kind::NothingToSave;
        std::string why;
        int error = 0;
        bool saved() const { return kind == Kind::Saved; }
        // Saved, or nothing to save: nothing of the session is lost.
        bool nothingLost() const { return kind == Kind::Saved || kind == Kind::NothingToSave; }
        // Whether the same save may land if tried again: a failure whose cause may pass (no space, an
        // I/O error, a quota, a folder read-only or forbidden that may change, a resource short now).
        bool mayLandIfTriedAgain() const;
    };

    // The main store on "gamedata.plist", opened on first use into gameEngineStorage.
    static GameEngineStorage* Instance();
    ~GameEngineStorage() override;
    // Deletes "gamedata.plist", once the saves under way have ended, and reopens the main store when
    // there is one.
    static void reset();

    // A store on a plain file name in the documents folder. A missing file (ENOENT) gives an empty
    // store; a file read whole that is not a dictionary, or would be larger than kMaxFileBytes
    // (read or written again), is moved aside (kept), so no save overwrites the player's data, and
    // the player is told where (once a run); behind a symlink it keeps a second name beside the file
    // the link leads to, which the next save replaces. But only when it reads the same at two more
    // looks a pause apart and nobody holds it open for writing, else it is a file being written. The
    // looks end after the opening: meanwhile the store is empty, as it stays either way, and a save
    // waits for them. A read the system failed (any other error, or a read that was not whole: cut
    // short before the file's size, or the file changed meanwhile; after a second try) and a file
    // being written are left as they are: the store starts empty and never saves over it (one line;
    // the player is told once a run), and the next start reads it.
    // Entries a save could not write (the rule the setters keep) are dropped with one line each; the
    // file as it was (behind a link, the file it leads to) keeps a second name aside, on the writer,
    // and the rest is saved over it at once. Something that is no store file (a FIFO, a folder, a
    // link to a device) is moved aside and the player told what it is. No folder to read in (a file
    // on its path) is no store; a path too long for the system is none either, and never saves.
    bool initWithFile(const std::string& fileName);
    // A memory-only store on a copy of the dictionary; save() never writes it.
    bool initWithDictionary(const platform::PlistValue& dict);

    std::string dataFilePath() const;
    // Hands the whole dictionary to the stores' writer, which writes it atomically off the main
    // thread (contents handed over before and not yet begun are replaced). The setters keep the
    // store within kMaxFileBytes written, so only the disk can make it fail: one line, the old file
    // kept, the player told once a run with the system's reason, and the next save tries again; a
    // write is done only once its folder is synced. A save that finds no folder (another program
    // removed it, or the launch could not make it) makes it again as the launch does, and a folder
    // made so holds no store's file; one that cannot be made is told with the system's reason. It
    // replaces only the bytes the store last read, wrote or set aside (nothing, after a set-aside or
    // no file; a new stamp on the same bytes is no change): other bytes another program put there
    // since stay for the next start, and the store stops saving this run (one line; the player is
    // told once a run), as it does when another program removed the file. Bytes no store would open
    // that another program left there (read the same at the looks a start makes) are no one's
    // progress: they keep a second name aside and the contents are saved in their place (one line;
    // the player is told where). A store on a symlink is written through it. The verdict comes back
    // on the main thread. Answers Pending when the contents were handed over (lastSaveOutcome() tells
    // the rest once the verdict is taken); NothingToSave for a store on no file; Refused, with why, for
    // a store that does not save this run (another program's file there or none, a file not read or
    // damaged and kept in place, a path too long, the writer stopped for the quit; during the quit, a
    // store whose looks are under way, which the quit does not wait for). A save asked for during the
    // looks is made when they end with the file set aside.
    SaveOutcome save();
    // What became of the last save, as far as the verdicts taken so far tell. Once the quit has begun,
    // a failure or a refusal is left to the quit to tell (there is no next save).
    const SaveOutcome& lastSaveOutcome() const { return _lastSave; }

    bool hasKey(const std::string& key) const;

    // Lenient reads ("12" reads as 12); absent keys give NO / 0.
    bool getBoolValueForKey(const std::string& key) const;
    int getIntValueForKey(const std::string& key) const;
    float getFloatValueForKey(const std::string& key) const;
    double getDoubleValueForKey(const std::string& key) const;
    bool getBoolValueForKey(const std::string& key, bool defaultVal) const;
    int getIntValueForKey(const std::string& key, int defaultVal) const;
    float getFloatValueForKey(const std::string& key, float defaultVal) const;
    // Values of another kind than asked read as absent.
    std::optional<std::string> getStringValueForKey(const std::string& key) const;
    std::string getStringValueForKey(const std::string& key, const std::string& defaultVal) const;
    std::optional<platform::PlistDate> getDateValueForKey(const std::string& key) const;
    std::optional<platform::PlistValue> getDictValueForKey(const std::string& key) const;

    // A value XML cannot carry, or one that would take a store on a file past kMaxFileBytes written,
    // is not stored (one line) and the old value stays: whatever the game sets, the store saves.
    // Dates are kept to the whole second, as the file holds them.
    void setValueForKey(const std::string& key, bool value);
    void setValueForKey(const std::string& key, int value);
    void setValueForKey(const std::string& key, float value);
    void setValueForKey(const std::string& key, double value);
    void setValueForKey(const std::string& key, const std::string& value);
    // nullptr removes the key.
    void setValueForKey(const std::string& key, const char* value);
    // nullopt removes the key.
    void setValueForKey(const std::string& key, const std::optional<platform::PlistDate>& value);
    // dict must be a dictionary (anything else counts as none). With merge, its entries are set into
    // a copy of the stored dictionary.
    void setValueForKey(const std::string& key, const platform::PlistValue& dict, bool merge);

    // Keys that belong together (an item bought and the coins it cost) change all or none: each entry
    // by the rules above, the size counted with all of them. A None value removes its key; a key
    // given twice takes the later value. False, with one line, when refused; the old values stay.
    bool setValuesForKeys(std::vector<std::pair<std::string, platform::PlistValue>> entries);

    // Store only when the key is absent.
    void initValueForKey(const std::string& key, bool value);
    void initValueForKey(const std::string& key, int value);
    void initValueForKey(const std::string& key, float value);
    void initValueForKey(const std::string& key, const std::string& value);
    void initValueForKey(const std::string& key, const char* value);

    // stored (0 when absent) + value, stored and answered.
    int addToValueForKey(const std::string& key, int value);
    float addToValueForKey(const std::string& key, float value);
    // Stores value when it is greater than the stored one (0 when absent).
    bool updateValueIfGreaterForKey(const std::string& key, int value);
    bool updateValueIfGreaterForKey(const std::string& key, float value);

    int getPreferredOnlineService() const;
    void setPreferredOnlineService(int service);
    // YES when absent.
    bool isFullScreen() const;
    void setFullScreen(bool fullScreen);

    // The dictionary itself; it changes only through the setters, which keep it saveable.
    const platform::PlistValue& preferences() const { return _preferences; }
    void setPreferences(const platform::PlistValue& prefs);
    const std::string& storageFile() const { return _storageFile; }
    // Another file: a save replaces nothing there.
    void setStorageFile(const std::string& file);
    bool existed() const { return _existed; }
    void setExisted(bool existed) { _existed = existed; }
    bool serializable() const { return _serializable; }

private:
    const platform::PlistValue* entry(const std::string& key) const;
    // False, with one line naming the key, when the key or value could not be written as XML.
    bool accepts(const std::string& key, const platform::PlistValue* value = nullptr) const;
    // Stores the value unless XML cannot carry it or the store would pass kMaxFileBytes written;
    // one line when refused.
    bool put(const std::string& key, platform::PlistValue value);
    void removeKey(const std::string& key);
    // The store stops saving for this run, for `why`; the player is told, once a run for each notice,
    // but during the quit, which tells it.
    void notSaving(unsigned notice, const std::string& why, const std::string& detail = "");
    // One alert a run for each notice; `detail` is the system's reason, a path or what is there, and
    // `aside` where that is kept.
    static void tellPlayer(unsigned notice, const std::string& detail, const std::string& aside = "");
    // A file that could not be read (a failed call, or one being written): left where it is, one
    // line, and the store stops saving.
    void notRead(const std::string& path, const std::string& why);
    // Moves what is not a store file aside; on failure the store stops saving. One line either way,
    // and the player is told what was there.
    void keepAside(const std::string& path, const std::string& why);
    // An unreadable file went aside under the name `aside` (a save then expects what `inPlace` says:
    // nothing, or the file left behind a link), and the player is told; or it stayed, and the store
    // stops saving. Its line is logged with the move.
    void setAside(bool moved, const std::string& aside, const platform::FileExpectation& inPlace);
    // Starts the looks at a file judged damaged, off the main thread.
    void lookAgain(const std::string& path, const platform::FileStamp& stamp, const std::optional<std::string>& bytes,
                   const std::string& why);
    // The looks' verdict, on the main thread: set aside (and a save asked for meanwhile made), or a
    // file being written.
    void takeVerdict();
    // The storage's writer and looks (the .cpp describes the scheme), and what a write tells.
    class Workers;
    struct Written;
    // A write's verdict, on the main thread.
    void takeWritten(const Written& written);
    // Fresh writes for the store's file: what was handed over before goes on to the old file.
    void newWrites(const std::string& path);
    // What the path holds as far as the store knows (see _writes), handed to the writer in order
    // with the writes: the file of this stamp and these bytes, or nothing.
    void setOnDisk(const std::optional<platform::FileStamp>& stamp, std::string bytes = {});
    void setOnDisk(const platform::FileExpectation& known);
    // Forgets the looks under way: the file is left as it is for the next start.
    void stopLooks();
    // The size lines held back: counted in the log a second after the last one let through.
    void watchHeldLines();
    void flushDueLines();
    void restartLines();

    std::string _storageFile;
    bool _serializable = false;
    platform::PlistValue _preferences = platform::PlistValue::makeDict();
    bool _existed = false;
    // What the entries take written (platform::xmlPlistEntrySize), kept with every change.
    size_t _entriesBytes = 0;
    // Made afresh at each opening.
    std::optional<platform::LogThrottle> _sizeLines{std::in_place, "GameEngineStorage"};
    // Fires each frame while lines are held back.
    Ref<platform::DisplayLink> _lineFlush;
    // The looks under way at the file, shared with the thread that makes them; null when none.
    std::shared_ptr<Looks> _looks;
    // Fires each frame during the looks, to take their verdict.
    Ref<platform::DisplayLink> _verdictWatch;
    // A save asked for during the looks.
    bool _saveAsked = false;
    // The writes to the store's file, shared with the writer, which also keeps there what the path
    // holds as far as the store knows: the file it last read or wrote, or nothing (no file, or set
    // aside). A save replaces only that. Null for a store on no file.
    std::shared_ptr<Writes> _writes;
    SaveOutcome _lastSave;
    // Why the store does not save this run; empty while it does.
    std::string _refusal;
};

// The main store.
extern GameEngineStorage* gameEngineStorage;
