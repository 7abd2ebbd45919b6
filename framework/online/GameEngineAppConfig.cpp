#include "framework/online/GameEngineAppConfig.h"

#include <algorithm>
#include <sys/time.h>

#include "framework/online/GameEngineConfigDigest.h"
#include "framework/online/GameEngineDownloadedPictures.h"
#include "framework/online/GameEngineInterstitialNewsfeed.h"
#include "framework/online/GameEngineKamcord.h"
#include "framework/online/GameEngineMoreGamesManager.h"
#include "framework/online/GameEngineOnlineSettings.h"
#include "framework/services/GameEngineDevice.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/LogText.h"
#include "platform/foundation/TaskQueue.h"

GameEngineAppConfig* gameEngineAppConfig = nullptr;

namespace {
void replaceAll(std::string& s, const std::string& from, const std::string& to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}

double systemDate() {
    struct timeval tv {};
    gettimeofday(&tv, nullptr);
    return static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6;
}
}  // namespace

GameEngineConfigLines::GameEngineConfigLines()
    : whole(std::make_shared<platform::LogBudget>("GameEngineAppConfig", "this configuration's lines", kBytes)),
      checks(std::make_shared<platform::LogBudget>("GameEngineInterstitial", "this configuration's checks", kCheckBytes,
                                                   whole)),
      feeds(std::make_shared<platform::LogBudget>("GameEngineInterstitialNewsfeed", "this configuration's feeds",
                                                  kFeedBytes, whole)),
      list(std::make_shared<platform::LogBudget>("GameEngineMoreGames", "this configuration's list", kListBytes, whole)),
      pictures(std::make_shared<platform::LogBudget>("GameEngineDownloadedPictures", "this configuration's pictures",
                                                     kPictureBytes, whole)) {}

const GameEngineConfigLines* GameEngineAppConfig::currentLines() {
    return gameEngineAppConfig ? &gameEngineAppConfig->lines() : nullptr;
}

GameEngineAppConfig* GameEngineAppConfig::Instance() {
    if (!gameEngineAppConfig) {
        gameEngineAppConfig = new GameEngineAppConfig();
        gameEngineAppConfig->init();
        GameEngineKamcord::Instance()->appConfigReady();
        gameEngineAppConfig->downloadConfiguration();
    }
    return gameEngineAppConfig;
}

GameEngineAppConfig::~GameEngineAppConfig() {
    if (gameEngineAppConfig == this) gameEngineAppConfig = nullptr;
}

bool GameEngineAppConfig::init() {
    _minimumSecondsBetweenDownloads = kMinimumDownloadInterval;
    return true;
}

std::string GameEngineAppConfig::makeURLForFile(const std::string& fileTemplate) const {
    GameEngineDevice* device = GameEngineDevice::Instance();
    std::string name = fileTemplate;
    replaceAll(name, "$VERSION$", "v1.0");
    const std::string& key = device->appConfigPlatformKey();
    replaceAll(name, "$PLATFORM$", key.empty() ? "" : "." + key);
    std::string base = gameEngineOnlineSetting("APPCONFIG_URL");
    while (!base.empty() && base.back() == '/') base.pop_back();
    const std::string url = base + "/" + name;
    // Said once a configuration: the address is the same at every fetch.
    _lines->whole->log("URL is '%s'", url.c_str());
    return url;
}

size_t GameEngineAppConfig::observerCount() {
    std::lock_guard<std::recursive_mutex> lock(_observersLock);
    return _observers.size();
}

void GameEngineAppConfig::registerObserver(NSObject* observer) {
    if (!observer) return;
    std::lock_guard<std::recursive_mutex> lock(_observersLock);
    _observers.emplace_back(observer);
    if (_appConfig) {
        if (auto* o = dynamic_cast<GameEngineAppConfigObserver*>(observer)) o->appConfigurationChanged();
    }
}

void GameEngineAppConfig::unRegisterObserver(NSObject* observer) {
    std::lock_guard<std::recursive_mutex> lock(_observersLock);
    std::erase_if(_observers, [observer](const Ref<NSObject>& o) { return o.get() == observer; });
}

void GameEngineAppConfig::notifyObservers() {
    std::lock_guard<std::recursive_mutex> lock(_observersLock);
    // A copy: an observer that (wrongly) registers or unregisters during the walk cannot break it.
    const std::vector<Ref<NSObject>> observers = _observers;
    for (const Ref<NSObject>& o : observers) {
        if (auto* observer = dynamic_cast<GameEngineAppConfigObserver*>(o.get())) observer->appConfigurationChanged();
    }
}

void GameEngineAppConfig::downloadConfiguration() {
    // Without an address there is nothing to download: said once, and never attempted.
    if (!_fetcher && gameEngineOnlineSetting("APPCONFIG_URL").empty()) {
        if (!_reportedOff) QNLog("GameEngineAppConfig: no configuration address (APPCONFIG_URL), the remote configuration is off");
        _reportedOff = true;
        return;
    }
    const double now = platform::clock().now();
    // A fetch's lines are the same at every fetch: said once a configuration, however often the
    // window comes back.
    if (_appConfig && _lastDownloadStart && now - *_lastDownloadStart < _minimumSecondsBetweenDownloads) {
        _lines->whole->log("GameEngineAppConfig: don't download, too early");
        return;
    }
    _lastDownloadStart = now;
    _lastDownloadDate = _dateSource ? _dateSource() : systemDate();
    // What it names is fetched into the pictures' folder: what a killed run left there goes first.
    GameEngineDownloadedPictures::shared().open();
    _lines->whole->log("GameEngineAppConfig: Downloading app configuration");
    if (_fetcher) {
        Ref<GameEngineAppConfig> self = this;
        _fetcher([self](std::optional<platform::PlistValue> config) {
            platform::MainThreadQueue::shared().post(
                [self, config = std::move(config)]() mutable { self->configurationDownloaded(std::move(config)); });
        });
        return;
    }
    GameEngineDownload* download = GameEngineDownload::downloadFrom(makeURLForFile(kFileTemplate), "");
    download->setLogBudget(_lines->whole);
    download->setDelegate(this);
    download->start();
}

void GameEngineAppConfig::downloadFinished(GameEngineDownload* download) {
    _lines->whole->log("GameEngineAppConfig: Downloading app configuration result: %d %d / %zu",
                       download->isFinished(), download->hasFailed(), download->bytesReceived());
    if (!download->isFinished() || download->hasFailed() || !download->responseData()) return;
    // Read on the service's thread; taken on the main thread's next turn.
    _reader.post([body = *download->responseData(), ownID = gameEngineOnlineSetting("OWN_STORE_ID"),
                  alive = std::weak_ptr<int>(_alive), self = this] {
        platform::MainThreadQueue::shared().post([alive, self, reading = read(body, ownID)]() mutable {
            if (alive.lock()) self->take(std::move(reading));
        });
    });
}

void GameEngineAppConfig::stopReading() {
    _reader.stop();
    _alive = std::make_shared<int>(0);  // a reading already on the main queue is not taken
}

void GameEngineAppConfig::parseConfiguration(const std::string& data) {
    take(read(data, gameEngineOnlineSetting("OWN_STORE_ID")));
}

void GameEngineAppConfig::configurationDownloaded(std::optional<platform::PlistValue> config) {
    if (!config) return;  // the download failed; it said why
    if (_appConfig && *config == *_appConfig) return;  // the one taken last, once more
    // Moved all the way: a configuration may build to 32 times its download.
    take(read(std::move(*config), gameEngineOnlineSetting("OWN_STORE_ID")));
}

GameEngineAppConfig::Reading GameEngineAppConfig::read(const std::string& body, const std::string& ownStoreID) {
    const platform::Sha256Digest source = platform::sha256(body.data(), body.size());
    std::string error;
    std::optional<platform::PlistValue> config = platform::parsePlist(body, &error);
    if (!config) {
        Reading refused;
        refused.refusal = error;
        return refused;
    }
    Reading reading = read(std::move(*config), ownStoreID);
    reading.source = source;
    return reading;
}

GameEngineAppConfig::Reading GameEngineAppConfig::read(platform::PlistValue config, const std::string& ownStoreID) {
    Reading reading;
    if (!config.isDict()) return reading;
    auto tree = std::make_shared<const platform::PlistValue>(std::move(config));
    // One bound for all of it, whatever a binary list shares: the settings first, then the lists.
    GameEngineConfigBytes bytes;
    reading.digest = std::make_shared<const GameEngineConfigDigest>(GameEngineConfigDigest::fromConfiguration(*tree, bytes));
    auto newsfeed =
        std::make_shared<const GameEngineNewsfeedListing>(GameEngineNewsfeedListing::fromConfiguration(*tree, bytes));
    auto moreGames = std::make_shared<const GameEngineMoreGamesListing>(
        GameEngineMoreGamesListing::fromConfiguration(*tree, ownStoreID, bytes));
    reading.bytes = bytes.used();
    reading.dropped = bytes.dropped();
    newsfeed->addPictureNames(reading.pictureNames);
    moreGames->addPictureNames(reading.pictureNames);
    reading.config = std::move(tree);
    reading.newsfeed = std::move(newsfeed);
    reading.moreGames = std::move(moreGames);
    return reading;
}

void GameEngineAppConfig::take(Reading reading) {
    // The configuration of the moment fetched again (a window restored every half minute): it is
    // the one taken, and says nothing. Let go where a tree is let go.
    if (reading.config && reading.source && reading.source == _takenSource) {
        _reader.post([reading = std::move(reading)] {});
        return;
    }
    if (!reading.refusal.empty())
        _lines->whole->log("GameEngineAppConfig: downloaded configuration refused: %s",
                           platform::logText(reading.refusal, 160, 0).c_str());
    if (!reading.config) {
        // A captive portal's page or a damaged file: the working configuration stays, and the next
        // call may try again at once.
        _lines->whole->log("GameEngineAppConfig: downloaded configuration is not a property-list dictionary, ignored");
        _lastDownloadStart.reset();
        return;
    }
    // The one before goes on the reading thread: freeing a large tree takes about as long as building it.
    std::shared_ptr<const platform::PlistValue> old = std::exchange(_appConfig, std::move(reading.config));
    auto digest = std::exchange(_digest, std::move(reading.digest));
    auto feeds = std::exchange(_newsfeed, std::move(reading.newsfeed));
    auto games = std::exchange(_moreGames, std::move(reading.moreGames));
    if (old)
        _reader.post([old = std::move(old), digest = std::move(digest), feeds = std::move(feeds),
                      games = std::move(games)] {});
    ++_generation;
    _takenSource = reading.source;
    // A new configuration: every line may be said again, within its own budget.
    _lines = std::make_shared<const GameEngineConfigLines>();
    _lines->whole->log("GameEngineAppConfig: Downloaded app configuration");
    if (reading.dropped)
        _lines->whole->log("GameEngineAppConfig: dropped %zu entries of the configuration past the %zu bytes it may hand "
                           "the game",
                           reading.dropped, GameEngineConfigBytes::kMaxBytes);
    const platform::PlistValue& interval = (*_appConfig)["MinimumSecondsBetweenDownloads"];
    _minimumSecondsBetweenDownloads =
        interval.isNumber() ? static_cast<int>(std::clamp<int64_t>(interval.integerValue(), INT32_MIN, INT32_MAX))
                            : kMinimumDownloadInterval;
    GameEngineDownloadedPictures::shared().keepOnly(std::move(reading.pictureNames), _lines->pictures);
    notifyObservers();
}
