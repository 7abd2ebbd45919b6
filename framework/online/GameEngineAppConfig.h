#pragma once
// The remote configuration: a dictionary downloaded at most every 600 s, handed to observers on
// the main loop. There is no HTTP client on this platform yet, so the download goes through a
// replaceable fetcher; the default one has nothing to fetch unless the "APPCONFIG_URL" setting is
// set, and then only logs that downloading is not available.
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/foundation/NSObject.h"
#include "platform/foundation/PropertyList.h"

// Optional callback of configuration observers.
class GameEngineAppConfigObserver {
public:
    virtual ~GameEngineAppConfigObserver() = default;
    virtual void appConfigurationChanged() = 0;
};

class GameEngineAppConfig : public NSObject {
public:
    static constexpr double kMinimumDownloadInterval = 600;

    // Answers the downloaded dictionary, or nullopt when there is none, through `done`, which may
    // run later; the service brings it to the main loop itself.
    using Fetcher = std::function<void(std::function<void(std::optional<platform::PlistValue>)> done)>;

    // First call: creates the service into gameEngineAppConfig, tells the replay recording that the
    // configuration exists and starts the first download.
    static GameEngineAppConfig* Instance();
    bool init();

    // Observers are retained. One that answers appConfigurationChanged hears it at once when a
    // configuration is present, and after every later download.
    void registerObserver(NSObject* observer);
    void unRegisterObserver(NSObject* observer);

    // nullptr before the first successful download.
    const platform::PlistValue* appConfig() const { return _appConfig ? &*_appConfig : nullptr; }
    void downloadConfiguration();

    // Replaces the fetcher (tests script downloads with it); nullptr restores the default one.
    void setFetcher(Fetcher fetcher);
    // A finished download: a dictionary replaces the configuration and is told to the observers.
    void configurationDownloaded(const std::optional<platform::PlistValue>& config);

protected:
    ~GameEngineAppConfig() override = default;

private:
    void notifyObservers();

    std::optional<platform::PlistValue> _appConfig;
    double _lastDownloadStart = 0;
    bool _downloadStarted = false;
    std::recursive_mutex _observersLock;
    std::vector<Ref<NSObject>> _observers;
    Fetcher _fetcher;
};

extern GameEngineAppConfig* gameEngineAppConfig;
