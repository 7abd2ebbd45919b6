#pragma once
// The remote configuration: a property-list dictionary downloaded at start-up and on every return
// to the foreground, at most every `minimumSecondsBetweenDownloads` while one is present, and
// handed to the observers. The address is the "APPCONFIG_URL" setting (a base address; the object
// name is appended); with none set, the download fails offline. Values are untrusted: consumers
// check the types they read.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/online/GameEngineDownload.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/PropertyList.h"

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
    const platform::PlistValue* appConfig() const { return _appConfig ? &*_appConfig : nullptr; }
    int minimumSecondsBetweenDownloads() const { return _minimumSecondsBetweenDownloads; }
    // When the last download was started, in wall-clock seconds since 1970.
    std::optional<double> lastDownloadDate() const { return _lastDownloadDate; }
    size_t observerCount();

    // Starts a download unless one started too recently while a configuration is present.
    void downloadConfiguration();
    void downloadFinished(GameEngineDownload* download) override;
    // A property-list dictionary installs the configuration and is told to the observers; anything
    // else keeps the configuration present and tells nobody.
    void parseConfiguration(const std::string& data);

    void setFetcher(Fetcher fetcher) { _fetcher = std::move(fetcher); }
    // nullptr restores the system's wall clock.
    void setDateSource(DateSource source) { _dateSource = std::move(source); }
    // A finished download: a dictionary replaces the configuration and is told to the observers;
    // nullopt (a failed download) changes nothing.
    void configurationDownloaded(std::optional<platform::PlistValue> config);

protected:
    ~GameEngineAppConfig() override;

private:
    std::optional<platform::PlistValue> _appConfig;
    int _minimumSecondsBetweenDownloads = kMinimumDownloadInterval;
    std::optional<double> _lastDownloadStart;  // monotonic, for the throttle
    std::optional<double> _lastDownloadDate;
    std::recursive_mutex _observersLock;
    std::vector<Ref<NSObject>> _observers;
    Fetcher _fetcher;
    DateSource _dateSource;
    bool _reportedOff = false;
};

extern GameEngineAppConfig* gameEngineAppConfig;
