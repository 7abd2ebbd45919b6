/*
 * Runs banner advertising as one service. Configuration changes pick the provider, the show mode,
 * the location lists and the reload flags. Every visibility change goes through
 * updateAdVisibility, which weighs force-hide, the stored disable date and the exclude, bottom and
 * include lists against the current location. showAds and hideAds act only on the active provider
 * and then notify the retained observers.
 */
#include "framework/online/GameEngineAds.h"

#include <sys/time.h>

#include <algorithm>
#include <cctype>

#include "framework/online/GameEngineStatistics.h"
#include "framework/services/GameEngineStorage.h"
#include "platform/foundation/Log.h"

GameEngineAds* gameEngineAds = nullptr;

namespace {

const char* const kDisabledUntilKey = "AdsDisabledUntil";

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool sameName(const std::string& a, const std::string& b) { return lower(a) == lower(b); }

// True when some entry equals name ignoring case, and with orAll an "all" entry matches any name;
// an absent list never matches.
bool listNames(const GameEngineAds::Locations& list, const std::string& name, bool orAll) {
    if (!list) return false;
    return std::any_of(list->begin(), list->end(),
                       [&](const std::string& e) { return sameName(e, name) || (orAll && sameName(e, "all")); });
}

double systemDate() {
    struct timeval tv {};
    gettimeofday(&tv, nullptr);
    return static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6;
}

}  // namespace

GameEngineAds* GameEngineAds::Instance() {
    if (!gameEngineAds) {
        gameEngineAds = new GameEngineAds();
        gameEngineAds->init();
    }
    return gameEngineAds;
}

bool GameEngineAds::init() {
    _bannerAdmob = GameEngineAdsAdmob::Instance();
    _bannerMopub = GameEngineAdsMopub::Instance();
    _bannerActive = nullptr;
    _notifyTargets.clear();
    // The include list starts as {"all"}, so before any configuration the top banner applies at
    // every location.
    _adLocations = std::vector<std::string>{"all"};
    if (gameEngineAppConfig) gameEngineAppConfig->registerObserver(this);
    updateAdVisibility();
    return true;
}

GameEngineAds::~GameEngineAds() {
    if (gameEngineAds == this) gameEngineAds = nullptr;
    // The providers are singletons that may outlive the service; their banners go with it.
    if (_bannerMopub) _bannerMopub->destroyView();
    if (_bannerAdmob) _bannerAdmob->destroyView();
}

double GameEngineAds::now() const { return _dateSource ? _dateSource() : systemDate(); }

const GameEngineConfigDigest::Ads* GameEngineAds::adsConfig() const {
    const GameEngineConfigDigest* config = gameEngineAppConfig ? gameEngineAppConfig->digest() : nullptr;
    return config && config->ads.present ? &config->ads : nullptr;
}

// ---- configuration ----

void GameEngineAds::appConfigurationChanged() {
    const GameEngineConfigDigest::Ads* ads = adsConfig();
    static const GameEngineConfigDigest::Ads none;
    // Without an "Ads" section every setting is read from a default-constructed digest, so old
    // reload flags and lists are replaced rather than kept.
    const GameEngineConfigDigest::Ads& c = ads ? *ads : none;
    _reloadOnLocationChange = c.reloadOnLocationChange;
    _reloadOnGetVisible = c.reloadOnGetVisible;

    const struct {
        const char* key;
        const std::optional<GameEngineConfigDigest::Ads::Locations>& from;
        Locations* list;
        const char* what;
    } lists[] = {
        {"ShowLocations", c.show, &_adLocations, "include"},
        {"ShowLocationsBottom", c.bottom, &_adLocationsBottom, "bottom"},
        {"ShowLocationsExclude", c.exclude, &_adLocationsExclude, "exclude"},
        {"ShowLocationsRefresh", c.refresh, &_adLocationsForceRefresh, "force refresh"},
    };
    // Said once a configuration, within its lines.
    const GameEngineConfigLines* config = GameEngineAppConfig::currentLines();
    // Messages share the configuration's log budget when one exists, else a fresh budget of the
    // same byte size for this service.
    const std::shared_ptr<platform::LogBudget> lines =
        config ? config->whole
               : std::make_shared<platform::LogBudget>("GameEngineAds", "these places", GameEngineConfigLines::kBytes);
    for (const auto& l : lists) {
        // A key absent from the configuration sets the list to nullopt, which updateAdVisibility
        // treats as matching nothing for exclude and bottom and everything for include.
        if (!l.from) {
            *l.list = std::nullopt;
            continue;
        }
        // A real list names a few places; each change of place walks the list.
        if (l.from->dropped)
            lines->log("GameEngineAds: dropped %zu locations of \"%s\" past the first %zu", l.from->dropped, l.key,
                       kMaxLocations);
        *l.list = l.from->names;
        lines->log("GameEngineAds: Locations %s '%s'", l.what, l.from->shown.c_str());
    }

    // The modes are checked in the order showAlways, showNever, showIfInstalledAsFree; with none
    // set the banner view is destroyed.
    if (c.showAlways) {
        createView();
    } else if (c.showNever) {
        destroyView();
    } else if (c.showIfInstalledAsFree) {
        // A first start's install type is settled by the same configuration.
        if (gameEngineStatistics) gameEngineStatistics->appConfigurationChanged();
        if (gameEngineStatistics && gameEngineStatistics->appFirstInstallType() == GameEngineStatistics::InstallFree)
            createView();
        else
            destroyView();
    } else {
        destroyView();
    }
    updateAdVisibility();
}

void GameEngineAds::checkActiveFramework() {
    const GameEngineConfigDigest::Ads* ads = adsConfig();
    // A configured "MopubID" wins over "AdmobID"; with neither there is no active provider and
    // every banner call becomes a no-op.
    GameEngineAdsBannerProvider* chosen = ads && ads->mopubID   ? static_cast<GameEngineAdsBannerProvider*>(_bannerMopub.get())
                                          : ads && ads->admobID ? _bannerAdmob.get()
                                                                : nullptr;
    if (_bannerActive != chosen) {
        // Switching providers drops the old provider's view; the new one gets a view only through
        // createView.
        if (_bannerActive) _bannerActive->destroyView();
        _bannerActive = chosen;
    }
}

void GameEngineAds::createView() {
    checkActiveFramework();
    if (_bannerActive) _bannerActive->createView();
}

void GameEngineAds::destroyView() {
    if (_bannerActive) _bannerActive->destroyView();
}

// ---- visibility ----

void GameEngineAds::updateAdVisibility() {
    // Hiding comes first: no banner view, force-hide, or banners under the stored disable date all
    // hide before any list is consulted.
    if (!adsToDismissAvailable() || _forceHide || adsTemporarlyDisabledForType(0)) {
        hideAds();
        return;
    }
    const bool located = !_location.empty();
    // Exclusions and the bottom list hold whether or not "ShowLocations" narrows the top banner.
    if (located && listNames(_adLocationsExclude, _location, false)) {
        hideAds();
    } else if (located && listNames(_adLocationsBottom, _location, true)) {
        setAdPosition(GameEngineAdsBase::PositionBottom);
        showAds();
    } else if (!_adLocations || !located || listNames(_adLocations, _location, true)) {
        setAdPosition(GameEngineAdsBase::PositionTop);
        showAds();
    } else {
        hideAds();
    }
}

void GameEngineAds::showAds() {
    if (!_bannerActive) return;
    // A banner becoming visible again asks for a fresh ad when reloadOnGetVisible is set; a
    // pending request from setLocation is served here too, then cleared.
    if (_bannerActive->hidden() && _reloadOnGetVisible) _reloadRequested = true;
    _bannerActive->setHidden(false);
    if (_reloadRequested) _bannerActive->load();
    _reloadRequested = false;
    notifyObservers();
}

void GameEngineAds::hideAds() {
    if (!_bannerActive) return;
    _bannerActive->setHidden(true);
    notifyObservers();
}

void GameEngineAds::setLocation(const std::string& location) {
    // Only an actual change of location can request a reload; repeating the same location still
    // recomputes visibility.
    if (location != _location) {
        _location = location;
        // reloadOnLocationChange reloads on every change; otherwise only locations named in the
        // force-refresh list do, and "all" is not special there.
        if (_reloadOnLocationChange)
            _reloadRequested = true;
        else if (listNames(_adLocationsForceRefresh, location, false))
            _reloadRequested = true;
    }
    updateAdVisibility();
}

void GameEngineAds::setForceHide(bool hide) {
    _forceHide = hide;
    updateAdVisibility();
}

bool GameEngineAds::adsVisible() const { return _bannerActive && _bannerActive->adsVisible(); }

bool GameEngineAds::adsToDismissAvailable() const { return _bannerActive && _bannerActive->adsToDismissAvailable(); }

CGRect GameEngineAds::getAdRect() const { return _bannerActive ? _bannerActive->getAdRect() : CGRectZero; }

void GameEngineAds::setAdPosition(int position) {
    if (_bannerActive) _bannerActive->setAdPosition(position);
}

// Answers from the configuration and the install type, not from whether a view exists, so it can
// be asked before any banner is created.
bool GameEngineAds::adsActive() {
    if (adsTemporarlyDisabledForType(0)) return false;
    const GameEngineConfigDigest::Ads* ads = adsConfig();
    if (ads && ads->showAlways) return true;
    if (!ads || ads->showNever || !ads->showIfInstalledAsFree) return false;
    if (!gameEngineStatistics) return false;
    // The statistics service is refreshed first so the first install type reflects the current
    // configuration.
    gameEngineStatistics->appConfigurationChanged();
    return gameEngineStatistics->appFirstInstallType() == GameEngineStatistics::InstallFree;
}

int GameEngineAds::getAdSizeFor(const std::string& kind, int defaultValue) const {
    const GameEngineConfigDigest::Ads* ads = adsConfig();
    if (!ads) return defaultValue;
    const auto size = ads->adSizes.find(kind);
    return size == ads->adSizes.end() ? defaultValue : size->second;
}

// ---- temporary disabling ----

bool GameEngineAds::adsTemporarlyDisabled() const {
    // Without a banner view the service counts as disabled; otherwise the stored date disables up
    // to and including its exact second.
    if (!adsToDismissAvailable()) return true;
    if (!gameEngineStorage) return false;
    const auto until = gameEngineStorage->getDateValueForKey(kDisabledUntilKey);
    return until && until->unixTime() >= now();
}

bool GameEngineAds::adsTemporarlyDisabledForType(int type) const {
    return adsTemporarlyDisabled() && willAdsTypeBeDisabledTemporarly(type);
}

bool GameEngineAds::willAdsTypeBeDisabledTemporarly(int type) const {
    const GameEngineConfigDigest::Ads* ads = adsConfig();
    // With no configuration or no temporarilyDisable setting, every type counts as disabled.
    if (!ads || !ads->temporarilyDisable) return true;
    const GameEngineConfigDigest::Ads::Kinds& kinds = *ads->temporarilyDisable;
    // Type 0 is banners and 1 interstitials; any other type is disabled only by the all flag.
    return kinds.all || (kinds.interstitial && type == 1) || (kinds.banner && type == 0);
}

double GameEngineAds::adsTemporarlyDisabledForSeconds() const {
    if (!gameEngineStorage) return 0;
    const auto until = gameEngineStorage->getDateValueForKey(kDisabledUntilKey);
    // Remaining seconds, clamped at zero: a stored time of 1000 with now 990 gives 10, and with
    // now 1010 gives 0.
    return until ? std::max(0.0, until->unixTime() - now()) : 0;
}

void GameEngineAds::disableAdsForSeconds(int seconds) {
    if (gameEngineStorage)
        gameEngineStorage->setValueForKey(kDisabledUntilKey, std::optional<platform::PlistDate>(
                                                                  platform::PlistDate::fromUnixTime(now() + seconds)));
    updateAdVisibility();
    if (gameEngineStorage) gameEngineStorage->save();
}

// ---- observers ----

void GameEngineAds::registerObserver(NSObject* observer) {
    if (!observer) return;
    std::lock_guard<std::recursive_mutex> lock(_notifyLock);
    // An observer already registered is ignored, so it never gets a second immediate callback.
    for (const auto& o : _notifyTargets)
        if (o.get() == observer) return;
    _notifyTargets.emplace_back(observer);
    // The new observer learns the current state at once, with the lock held; the recursive mutex
    // lets it call back into this service.
    if (auto* o = dynamic_cast<GameEngineAdsObserver*>(observer)) o->adVisabilityChanged();
}

void GameEngineAds::unregisterObserver(NSObject* observer) {
    std::lock_guard<std::recursive_mutex> lock(_notifyLock);
    auto it = std::find_if(_notifyTargets.begin(), _notifyTargets.end(),
                           [observer](const Ref<NSObject>& o) { return o.get() == observer; });
    if (it != _notifyTargets.end()) _notifyTargets.erase(it);
}

void GameEngineAds::notifyObservers() {
    std::lock_guard<std::recursive_mutex> lock(_notifyLock);
    // A snapshot: an observer may unregister from its callback.
    const std::vector<Ref<NSObject>> targets = _notifyTargets;
    for (const auto& o : targets)
        if (auto* observer = dynamic_cast<GameEngineAdsObserver*>(o.get())) observer->adVisabilityChanged();
}

std::vector<Ref<NSObject>> GameEngineAds::notifyTargets() {
    std::lock_guard<std::recursive_mutex> lock(_notifyLock);
    return _notifyTargets;
}
