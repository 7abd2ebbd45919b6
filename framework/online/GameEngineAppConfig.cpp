#include "framework/online/GameEngineAppConfig.h"

#include <algorithm>

#include "framework/online/GameEngineKamcord.h"
#include "framework/online/GameEngineOnlineSettings.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/TaskQueue.h"

GameEngineAppConfig* gameEngineAppConfig = nullptr;

namespace {
void defaultFetch(std::function<void(std::optional<platform::PlistValue>)> done) {
    if (gameEngineOnlineSetting("APPCONFIG_URL").empty()) {
        QNLog("GameEngineAppConfig: no configuration address set");
    } else {
        QNLog("GameEngineAppConfig: downloading is not available on this platform");
    }
    done(std::nullopt);
}
}  // namespace

GameEngineAppConfig* GameEngineAppConfig::Instance() {
    if (!gameEngineAppConfig) {
        gameEngineAppConfig = new GameEngineAppConfig();
        gameEngineAppConfig->init();
        GameEngineKamcord::Instance()->appConfigReady();
        gameEngineAppConfig->downloadConfiguration();
    }
    return gameEngineAppConfig;
}

bool GameEngineAppConfig::init() {
    _fetcher = defaultFetch;
    return true;
}

void GameEngineAppConfig::setFetcher(Fetcher fetcher) { _fetcher = fetcher ? std::move(fetcher) : defaultFetch; }

void GameEngineAppConfig::registerObserver(NSObject* observer) {
    if (!observer) return;
    {
        std::lock_guard<std::recursive_mutex> lock(_observersLock);
        _observers.emplace_back(observer);
    }
    if (_appConfig) {
        if (auto* o = dynamic_cast<GameEngineAppConfigObserver*>(observer)) o->appConfigurationChanged();
    }
}

void GameEngineAppConfig::unRegisterObserver(NSObject* observer) {
    std::lock_guard<std::recursive_mutex> lock(_observersLock);
    std::erase_if(_observers, [observer](const Ref<NSObject>& o) { return o.get() == observer; });
}

void GameEngineAppConfig::downloadConfiguration() {
    const double now = platform::clock().now();
    if (_appConfig && _downloadStarted && now - _lastDownloadStart < kMinimumDownloadInterval) {
        QNLog("GameEngineAppConfig: configuration is recent, no download");
        return;
    }
    _downloadStarted = true;
    _lastDownloadStart = now;
    Ref<GameEngineAppConfig> self = this;
    _fetcher([self](std::optional<platform::PlistValue> config) {
        platform::MainThreadQueue::shared().post([self, config] { self->configurationDownloaded(config); });
    });
}

void GameEngineAppConfig::configurationDownloaded(const std::optional<platform::PlistValue>& config) {
    if (!config) return;
    if (!config->isDict()) {
        QNLog("GameEngineAppConfig: downloaded configuration is not a dictionary, ignored");
        return;
    }
    _appConfig = config;
    notifyObservers();
}

void GameEngineAppConfig::notifyObservers() {
    std::vector<Ref<NSObject>> snapshot;
    {
        std::lock_guard<std::recursive_mutex> lock(_observersLock);
        snapshot = _observers;
    }
    for (const Ref<NSObject>& o : snapshot) {
        if (auto* observer = dynamic_cast<GameEngineAppConfigObserver*>(o.get())) observer->appConfigurationChanged();
    }
}
