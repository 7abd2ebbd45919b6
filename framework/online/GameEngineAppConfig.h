#pragma once
// The remote configuration: a property-list dictionary downloaded at start-up and on every return
// to the foreground, at most every `minimumSecondsBetweenDownloads` while one is present, and
// handed to the observers. The address is the "APPCONFIG_URL" setting (a base address; the object
// name is appended); with none set, the download fails offline. Values are untrusted: consumers
// check the types they read.
//
// A downloaded body is read on a thread of the service's own: the parse, and the lists the
// observers with lists build from it (the news feed's feeds, the other titles), are done there, and
// the main thread takes the finished reading in one step. The configuration it replaces is let go
// on that thread too: a 1 MiB download may build to 30 MB.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "framework/online/GameEngineDownload.h"
#include "platform/foundation/LogBudget.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/foundation/Sha256.h"

struct GameEngineConfigDigest;      // GameEngineConfigDigest.h
struct GameEngineNewsfeedListing;   // GameEngineInterstitialNewsfeed.h
struct GameEngineMoreGamesListing;  // GameEngineMoreGamesManager.h

// What one configuration causes the log to say: each line once, and at most kBytes in all, however
// often the same work is done again. Made when the configuration is taken; the consumers with many
// lines say them through their shares, the others (the service itself, the notification, the
// banner's places) through `whole`.
struct GameEngineConfigLines {
    static constexpr size_t kBytes = 16 * 1024;
    // A campaign selection runs at every menu and goal; the news feed builds and walks its feeds; the
    // other titles' list and its previews; the pictures' refusals and their transfers' failures.
    static constexpr size_t kCheckBytes = 6 * 1024, kFeedBytes = 3 * 1024, kListBytes = 4 * 1024,
                            kPictureBytes = 3 * 1024;

    GameEngineConfigLines();
    std::shared_ptr<platform::LogBudget> whole, checks, feeds, list, pictures;
};

// Optional callback of configuration observers.
class GameEngineAppConfigObserver {
public:
    virtual ~GameEngineAppConfigObserver() = default;
    virtual void appConfigurationChanged() = 0;
};

class GameEngineAppConfig : public NSObject, public GameEngineDownloadDelegate {
public:
    static constexpr int kMinimumDownloadInterval = 600;
    static constexpr const char* kFileTemplate = "appconfig_$VERSION$$PLATFORM$.plist";

    // Replaces the HTTP download (tests script configurations with it): answers the dictionary, or
    // nullopt, through `done`, which may run later and on any thread; the service brings it to the
    // main loop itself.
    using Fetcher = std::function<void(std::function<void(std::optional<platform::PlistValue>)> done)>;
    // Wall-clock seconds since 1970, for the stored start date.
    using DateSource = std::function<double()>;

    // First call: creates the service into gameEngineAppConfig, tells the replay recording that the
    // configuration exists and starts the first download.
    static GameEngineAppConfig* Instance();
    bool init();

    std::string makeURLForFile(const std::string& fileTemplate) const;

    // Observers are retained. One that answers appConfigurationChanged hears it at once when a
    // configuration is present, and after every later download.
    void registerObserver(NSObject* observer);
    void unRegisterObserver(NSObject* observer);
    void notifyObservers();

    // nullptr before the first successful download.
    const platform::PlistValue* appConfig() const { return _appConfig.get(); }
    // The same, held for a walk that calls out of the service meanwhile (a later configuration may
    // be taken during it).
    std::shared_ptr<const platform::PlistValue> heldAppConfig() const { return _appConfig; }
    // What was read beside the configuration; nullptr before the first. The main thread reads the
    // digest, never the tree: texts there are cut, filters lower-cased and numbers clamped.
    const GameEngineConfigDigest* digest() const { return _digest.get(); }
    // The same, held for a walk that calls out of the service meanwhile.
    std::shared_ptr<const GameEngineConfigDigest> heldDigest() const { return _digest; }
    const GameEngineNewsfeedListing* newsfeedListing() const { return _newsfeed.get(); }
    const GameEngineMoreGamesListing* moreGamesListing() const { return _moreGames.get(); }
    int minimumSecondsBetweenDownloads() const { return _minimumSecondsBetweenDownloads; }
    // Counts the configurations taken: what is said of a configuration is said once, when it is new.
    uint64_t generation() const { return _generation; }
    // The lines of the configuration of the moment (before the first, the service's own fetches').
    const GameEngineConfigLines& lines() const { return *_lines; }
    // The same of the service, when there is one.
    static const GameEngineConfigLines* currentLines();
    // When the last download was started, in wall-clock seconds since 1970.
    std::optional<double> lastDownloadDate() const { return _lastDownloadDate; }
    size_t observerCount();

    // Starts a download unless one started too recently while a configuration is present.
    void downloadConfiguration();
    void downloadFinished(GameEngineDownload* download) override;
    // A property-list dictionary installs the configuration and is told to the observers; anything
    // else keeps the configuration present and tells nobody, and so does the configuration taken
    // last once more (its bytes, or its value, the same). Read on the calling thread (a download's
    // body is read on the service's own, see Reading).
    void parseConfiguration(const std::string& data);

    // A configuration read and ready to be taken: the tree and what the observers with lists read
    // from it. Plain data, made on any thread.
    struct Reading {
        std::shared_ptr<const platform::PlistValue> config;  // a dictionary, or nullptr
        std::string refusal;                                  // why the bytes are no property list
        std::shared_ptr<const GameEngineConfigDigest> digest;
        std::shared_ptr<const GameEngineNewsfeedListing> newsfeed;
        std::shared_ptr<const GameEngineMoreGamesListing> moreGames;
        std::set<std::string> pictureNames;  // the pictures the configuration names
        std::optional<platform::Sha256Digest> source;  // of the bytes it was read from
        // What the main thread is handed beside the tree, which it never reads: the digest and the
        // lists, within GameEngineConfigBytes::kMaxBytes; and the entries dropped past that.
        size_t bytes = 0, dropped = 0;
    };
    // The settings the reading needs are read by the caller (the environment is the main thread's):
    // `ownStoreID` is the "OWN_STORE_ID" setting, this game's own store number.
    static Reading read(const std::string& body, const std::string& ownStoreID);
    static Reading read(platform::PlistValue config, const std::string& ownStoreID);
    // Main thread: a dictionary replaces the configuration (the one before is let go on the
    // service's thread), the downloaded pictures it does not name go, and the observers hear of it,
    // unless it was read from the bytes of the one taken last: then nothing happens and nothing is said.
    void take(Reading reading);
    // Main thread, at quit: the reading under way is finished, the rest dropped, and none reaches the
    // main thread any more; a configuration replaced from then on is let go where it is replaced.
    void stopReading();

    void setFetcher(Fetcher fetcher) { _fetcher = std::move(fetcher); }
    // nullptr restores the system's wall clock.
    void setDateSource(DateSource source) { _dateSource = std::move(source); }
    // A finished download: a dictionary replaces the configuration and is told to the observers;
    // nullopt (a failed download) changes nothing.
    void configurationDownloaded(std::optional<platform::PlistValue> config);

protected:
    ~GameEngineAppConfig() override;

private:
    std::shared_ptr<const platform::PlistValue> _appConfig;
    std::shared_ptr<const GameEngineConfigDigest> _digest;
    std::shared_ptr<const GameEngineNewsfeedListing> _newsfeed;
    std::shared_ptr<const GameEngineMoreGamesListing> _moreGames;
    int _minimumSecondsBetweenDownloads = kMinimumDownloadInterval;
    uint64_t _generation = 0;
    std::shared_ptr<const GameEngineConfigLines> _lines = std::make_shared<const GameEngineConfigLines>();
    std::optional<platform::Sha256Digest> _takenSource;
    std::optional<double> _lastDownloadStart;  // monotonic, for the throttle
    std::optional<double> _lastDownloadDate;
    std::recursive_mutex _observersLock;
    std::vector<Ref<NSObject>> _observers;
    Fetcher _fetcher;
    DateSource _dateSource;
    bool _reportedOff = false;
    // Readings on their way to the main thread hold it weakly: they do nothing once the service is gone.
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
    platform::SerialQueue _reader{"appconfig"};  // last: goes first, while the rest is still there
};

extern GameEngineAppConfig* gameEngineAppConfig;
