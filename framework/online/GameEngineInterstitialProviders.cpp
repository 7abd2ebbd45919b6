/*
 * Creates and drives one lazily built object per ad client, all sharing a base that finds the
 * provider's settings by its `_name`, holds the receiver only weakly, and saves and restores
 * background music around videos. `Instance` builds each object once through `singleton`, whose
 * `init` only sets the name; that name keys both the settings lookup and the analytics label. The
 * shared clients are started by `initInterstitial`, then queried and presented by
 * `interstitialAvailable`, `show` or `playVideo`. Client callbacks log "Show", "Click" or
 * "Complete", warn `gameEngineInterstitial` before a show, and report video results through
 * `sendFinished`. Destructors clear their global and detach themselves from the client.
 */
#include "framework/online/GameEngineInterstitialProviders.h"

#include "framework/app/GameEngineAppDelegate.h"
#include "framework/audio/GameEngineAudio.h"
#include "framework/online/GameEngineAnalytics.h"
#include "framework/online/GameEngineAppConfig.h"
#include "framework/online/GameEngineInterstitial.h"
#include "framework/online/GameEngineOnlineSettings.h"
#include "platform/app/UIApplication.h"
#include "platform/app/UIViewController.h"
#include "platform/foundation/Log.h"

using namespace platform::ads;

// Set by `singleton` on first use; each destructor resets its own pointer only while it still
// points at that object.
GameEngineInterstitialGoogleAdmob* gameEngineInterstitialGoogleAdmob = nullptr;
GameEngineInterstitialChartboost* gameEngineInterstitialChartboost = nullptr;
GameEngineInterstitialVungle* gameEngineInterstitialVungle = nullptr;
GameEngineInterstitialHeyzap* gameEngineInterstitialHeyzap = nullptr;
GameEngineInterstitialAdcolony* gameEngineInterstitialAdcolony = nullptr;
GameEngineInterstitialEveryplay* gameEngineInterstitialEveryplay = nullptr;

namespace {

// Null when the application delegate is not a `GameEngineAppDelegate` or has no window; callers
// hand the result to the clients unchecked.
UIViewController* rootViewController() {
    UIApplicationDelegate* delegate = UIApplication::sharedApplication()->delegate();
    auto* appDelegate = dynamic_cast<GameEngineAppDelegate*>(delegate);
    UIWindow* window = appDelegate ? appDelegate->window() : nullptr;
    return window ? window->rootViewController() : nullptr;
}

// The global is assigned before `init` runs, so an `Instance` call made from inside `init` gets
// the same object. The result of `init` is ignored.
template <class T>
T* singleton(T*& global) {
    if (!global) {
        global = new T();
        global->init();
    }
    return global;
}

}  // namespace

// ---- base ----

const GameEngineConfigDigest::ProviderSettings* GameEngineInterstitialBase::settings() const {
    // Null when there is no configuration, no digest yet, or no provider entry under `_name`.
    const GameEngineConfigDigest* config = gameEngineAppConfig ? gameEngineAppConfig->digest() : nullptr;
    if (!config) return nullptr;
    const auto mine = config->providers.find(_name);
    return mine == config->providers.end() ? nullptr : &mine->second;
}

void GameEngineInterstitialBase::initInterstitialIfEnabled() {
    const GameEngineConfigDigest::ProviderSettings* mine = settings();
    // Does nothing without a settings entry or with one whose `enabled` is false, so a later
    // configuration can still start the provider.
    if (mine && mine->enabled) initInterstitial();
}

GameEngineInterstitialTarget* GameEngineInterstitialBase::target() const {
    // The weak pointer holds a pointer to the target. Once the target's shared owner is gone this
    // yields null rather than a dangling receiver.
    auto alive = _target.lock();
    return alive ? *alive : nullptr;
}

void GameEngineInterstitialBase::setTarget(GameEngineInterstitialTarget* target) {
    // Passing null clears the target, so later `sendFinished` calls say nothing.
    _target = target ? target->weakTarget() : std::weak_ptr<GameEngineInterstitialTarget*>();
}

void GameEngineInterstitialBase::logAnalytics(const char* action) const {
    if (gameEngineAnalytics) gameEngineAnalytics->logEventActionLabel("Interstitial", action, _name);
}

void GameEngineInterstitialBase::willShowInterstitial() const {
    if (gameEngineInterstitial) gameEngineInterstitial->willShowInterstitial();
}

void GameEngineInterstitialBase::saveAndStopMusic() {
    if (!gameEngineAudio) return;
    // Records whether music played, its volume and its file before stopping it, because
    // `restoreMusic` needs all three to replay it.
    _backgroundMusicWasPlaying = gameEngineAudio->backgroundMusicPlaying();
    _backgroundMusicVolume = gameEngineAudio->backgroundMusicVolume();
    _backgroundMusicPath = gameEngineAudio->backgroundMusicFile();
    gameEngineAudio->stopBackgroundMusic(false);
}

void GameEngineInterstitialBase::restoreMusic() {
    // Does nothing unless music was playing with a file when it was saved. The saved state is not
    // cleared, so each further call replays the same file again.
    if (!gameEngineAudio || !_backgroundMusicWasPlaying || _backgroundMusicPath.empty()) return;
    gameEngineAudio->stopBackgroundMusic(false);
    gameEngineAudio->playBackgroundMusic(_backgroundMusicPath, true);
    gameEngineAudio->setBackgroundMusicVolume(_backgroundMusicVolume);
}

void GameEngineInterstitialBase::sendFinished(bool completed) const {
    GameEngineInterstitialTarget* receiver = target();
    // Needs both a finished selector and a target that is still alive; otherwise the result is
    // dropped.
    if (_selectorFinished && receiver) _selectorFinished(receiver, completed);
}

// ---- Admob ----

GameEngineInterstitialGoogleAdmob* GameEngineInterstitialGoogleAdmob::Instance() {
    return singleton(gameEngineInterstitialGoogleAdmob);
}

bool GameEngineInterstitialGoogleAdmob::init() {
    _name = "Admob";
    return true;
}

GameEngineInterstitialGoogleAdmob::~GameEngineInterstitialGoogleAdmob() {
    if (gameEngineInterstitialGoogleAdmob == this) gameEngineInterstitialGoogleAdmob = nullptr;
    if (_interstitial) _interstitial->setDelegate(nullptr);
}

void GameEngineInterstitialGoogleAdmob::initInterstitial() {
    // Runs at most once with a non-empty ID. A configured ID that is empty leaves
    // `_admobInterstitialID` empty, so a later call reads the settings again.
    if (!_admobInterstitialID.empty()) return;
    const GameEngineConfigDigest::ProviderSettings* mine = settings();
    if (!mine || !mine->id) return;
    _admobInterstitialID = *mine->id;
    if (!_admobInterstitialID.empty()) createAdmobRequest();
}

void GameEngineInterstitialGoogleAdmob::createAdmobRequest() {
    // Detaches the old ad before releasing it, so its callbacks stop reaching this object. Each
    // request builds a fresh ad, because a shown one is not loaded again.
    if (_interstitial) _interstitial->setDelegate(nullptr);
    _interstitial = nullptr;
    if (_admobInterstitialID.empty()) return;
    _interstitial = Ref<InterstitialAd>::adopt(new InterstitialAd());
    _interstitial->initWithAdUnitId(_admobInterstitialID);
    _interstitial->setDelegate(this);
    _interstitial->loadRequest();
}

bool GameEngineInterstitialGoogleAdmob::show() {
    // An ad that is missing, not ready or already used triggers a new load and reports false; the
    // caller only succeeds on a later call.
    if (!_interstitial || !_interstitial->isReady() || _interstitial->hasBeenUsed()) {
        createAdmobRequest();
        return false;
    }
    _interstitial->presentFromRootViewController(rootViewController());
    return true;
}

void GameEngineInterstitialGoogleAdmob::interstitialDidReceiveAd(InterstitialAd*) {
    QNLog("GameEngineInterstitial: Google Admob Interstitial ready");
}

void GameEngineInterstitialGoogleAdmob::interstitialDidFailToReceiveAd(InterstitialAd*) {
    QNLog("GameEngineInterstitial: Google Admob Interstitial failed");
}

void GameEngineInterstitialGoogleAdmob::interstitialWillPresentScreen(InterstitialAd*) {
    logAnalytics("Show");
    willShowInterstitial();
}

void GameEngineInterstitialGoogleAdmob::interstitialDidDismissScreen(InterstitialAd*) {
    logAnalytics("Complete");
    // Loads the next ad at dismissal, so that a following `show` can find it ready.
    createAdmobRequest();
}

void GameEngineInterstitialGoogleAdmob::interstitialWillLeaveApplication(InterstitialAd*) { logAnalytics("Click"); }

// ---- Chartboost ----

GameEngineInterstitialChartboost* GameEngineInterstitialChartboost::Instance() {
    return singleton(gameEngineInterstitialChartboost);
}

bool GameEngineInterstitialChartboost::init() {
    _name = "Chartboost";
    return true;
}

GameEngineInterstitialChartboost::~GameEngineInterstitialChartboost() {
    if (gameEngineInterstitialChartboost == this) gameEngineInterstitialChartboost = nullptr;
    if (_client && _client->delegate() == this) _client->setDelegate(nullptr);
}

void GameEngineInterstitialChartboost::initInterstitial() {
    // Every other Chartboost method returns early until this flag is set, because `_client` stays
    // null before then.
    if (_initialized) return;
    _initialized = true;
    _client = InterstitialCacheClient::sharedInstance();
    // The signature is a secret of the account: it goes to the client only, never to a log.
    _client->setAppId(gameEngineOnlineSetting("CHARTBOOST_APP_ID"));
    _client->setAppSignature(gameEngineOnlineSetting("CHARTBOOST_APP_SIGNATURE"));
    _client->setDelegate(this);
    _client->startSession();
    fetchInterstitial(false);
}

void GameEngineInterstitialChartboost::fetchInterstitial(bool force) {
    if (!_initialized) return;
    // A new cache is asked for only when none is held, unless `force` is set.
    if (!_client->hasCachedInterstitial() || force) {
        QNLog("GameEngineInterstitialChartboost: Fetch interstitial");
        _client->cacheInterstitial();
    }
}

bool GameEngineInterstitialChartboost::interstitialAvailable() {
    if (!_initialized) return false;
    fetchInterstitial(false);
    const bool cached = _client->hasCachedInterstitial();
    QNLog("GameEngineInterstitialChartboost: Check interstitial => %s", cached ? "Yes" : "No");
    return cached;
}

bool GameEngineInterstitialChartboost::show() {
    if (!_initialized) return false;
    fetchInterstitial(false);
    QNLog("GameEngineInterstitialChartboost: Show interstitial");
    if (!_client->hasCachedInterstitial()) return false;
    // The show counts as done only if the client's shown count changed across the call.
    const int before = _client->shownCount();
    _client->showInterstitial();
    return _client->shownCount() != before;
}

void GameEngineInterstitialChartboost::applicationDidBecomeActive() {
    if (!_initialized) return;
    _client->startSession();
    fetchInterstitial(false);
}

// Always agrees to display once initialized, logging and warning the interstitial object first.
bool GameEngineInterstitialChartboost::shouldDisplayInterstitial() {
    if (!_initialized) return false;
    logAnalytics("Show");
    willShowInterstitial();
    return true;
}

void GameEngineInterstitialChartboost::didCacheInterstitial() {
    QNLog("GameEngineInterstitialChartboost: Cache interstitial");
}

void GameEngineInterstitialChartboost::didFailToLoadInterstitial() {
    QNLog("GameEngineInterstitialChartboost: Failed to cache interstitial");
}

void GameEngineInterstitialChartboost::didClickInterstitial() { logAnalytics("Click"); }

// Forces a fetch because the cached interstitial was just used, whatever `hasCachedInterstitial`
// reports.
void GameEngineInterstitialChartboost::didDismissInterstitial() { fetchInterstitial(true); }

// ---- Vungle ----

GameEngineInterstitialVungle* GameEngineInterstitialVungle::Instance() {
    return singleton(gameEngineInterstitialVungle);
}

bool GameEngineInterstitialVungle::init() {
    _name = "Vungle";
    return true;
}

GameEngineInterstitialVungle::~GameEngineInterstitialVungle() {
    if (gameEngineInterstitialVungle == this) gameEngineInterstitialVungle = nullptr;
    ModalVideoClient* client = ModalVideoClient::sharedInstance();
    // The client is process-wide, so only a delegate that is still this object is cleared.
    if (client->delegate() == this) client->setDelegate(nullptr);
}

void GameEngineInterstitialVungle::initInterstitial() {
    // The client is process-wide: started once, whoever asks.
    ModalVideoClient* client = ModalVideoClient::sharedInstance();
    if (client->started()) return;
    QNLog("GameEngineInterstitial: Initialize Vungle...");
    client->setLogToStdout(true);
    client->startWithPublisherAppId(gameEngineOnlineSetting("VUNGLE_APP_ID"), 2);
}

bool GameEngineInterstitialVungle::interstitialAvailable() { return ModalVideoClient::sharedInstance()->isAdAvailable(); }

// Starts the client if needed, and becomes its delegate only once an ad is about to play.
bool GameEngineInterstitialVungle::playVideo() {
    initInterstitial();
    ModalVideoClient* client = ModalVideoClient::sharedInstance();
    if (!client->isAdAvailable()) return false;
    client->setDelegate(this);
    client->playModalAd(rootViewController(), true);
    return true;
}

void GameEngineInterstitialVungle::videoViewWillAppear() {
    logAnalytics("Show");
    willShowInterstitial();
    saveAndStopMusic();
}

void GameEngineInterstitialVungle::videoViewDidDisappear() { restoreMusic(); }

void GameEngineInterstitialVungle::videoPlayed(double totalSeconds, double viewedSeconds) {
    if (!hasFinishedReceiver()) return;
    // Exact equality: 30 seen of 30 counts as completed, while 29.5 of 30 sends `false` without a
    // "Complete" event. Without a finished receiver neither the event nor the result is sent.
    const bool completed = viewedSeconds == totalSeconds;
    if (completed) logAnalytics("Complete");
    sendFinished(completed);
}

// ---- Heyzap ----

GameEngineInterstitialHeyzap* GameEngineInterstitialHeyzap::Instance() {
    return singleton(gameEngineInterstitialHeyzap);
}

bool GameEngineInterstitialHeyzap::init() {
    _name = "Heyzap";
    return true;
}

GameEngineInterstitialHeyzap::~GameEngineInterstitialHeyzap() {
    if (gameEngineInterstitialHeyzap == this) gameEngineInterstitialHeyzap = nullptr;
    RewardedAdsClient* client = RewardedAdsClient::sharedInstance();
    if (client->delegate() == this) client->setDelegate(nullptr);
    if (client->rewardedDelegate() == this) client->setRewardedDelegate(nullptr);
}

// `_videoAdsEnabled` is updated only when a digest exists; before then it keeps its previous
// value.
void GameEngineInterstitialHeyzap::appConfigurationChanged() {
    initInterstitialIfEnabled();
    if (gameEngineAppConfig && gameEngineAppConfig->digest()) {
        const GameEngineConfigDigest::ProviderSettings* mine = settings();
        _videoAdsEnabled = mine && mine->videoAdsEnabled;
    }
}

void GameEngineInterstitialHeyzap::initInterstitial() {
    if (_initialized) return;
    // Set before `fetchIfRequired`, which calls back into `initInterstitial`; that nested call
    // returns at once, which stops the recursion after one level.
    _initialized = true;
    RewardedAdsClient* client = RewardedAdsClient::sharedInstance();
    client->setDelegate(this);
    client->setRewardedDelegate(this);
    fetchIfRequired();
}

void GameEngineInterstitialHeyzap::fetchIfRequired() {
    initInterstitial();
    RewardedAdsClient* client = RewardedAdsClient::sharedInstance();
    if (!client->isInterstitialAvailable()) client->fetchInterstitial();
    // Rewarded videos are fetched only while video ads are enabled in the settings.
    if (_videoAdsEnabled && !client->isRewardedAvailable()) client->fetchRewarded();
}

bool GameEngineInterstitialHeyzap::interstitialAvailable() {
    fetchIfRequired();
    return RewardedAdsClient::sharedInstance()->isInterstitialAvailable();
}

bool GameEngineInterstitialHeyzap::videoAvailable() {
    if (!_videoAdsEnabled) return false;
    fetchIfRequired();
    return RewardedAdsClient::sharedInstance()->isRewardedAvailable();
}

bool GameEngineInterstitialHeyzap::show() {
    fetchIfRequired();
    RewardedAdsClient* client = RewardedAdsClient::sharedInstance();
    if (!client->isInterstitialAvailable()) return false;
    client->showInterstitial();
    return true;
}

bool GameEngineInterstitialHeyzap::playVideo() {
    fetchIfRequired();
    RewardedAdsClient* client = RewardedAdsClient::sharedInstance();
    if (!_videoAdsEnabled || !client->isRewardedAvailable()) return false;
    client->showRewarded();
    return true;
}

void GameEngineInterstitialHeyzap::didShowAd() {
    logAnalytics("Show");
    willShowInterstitial();
}

void GameEngineInterstitialHeyzap::didClickAd() { logAnalytics("Click"); }

void GameEngineInterstitialHeyzap::didCompleteRewardedVideo() {
    // Both the "Complete" event and the result are skipped when nobody waits for the result.
    if (!hasFinishedReceiver()) return;
    logAnalytics("Complete");
    sendFinished(true);
}

// ---- Adcolony ----

GameEngineInterstitialAdcolony* GameEngineInterstitialAdcolony::Instance() {
    return singleton(gameEngineInterstitialAdcolony);
}

bool GameEngineInterstitialAdcolony::init() {
    _name = "Adcolony";
    return true;
}

GameEngineInterstitialAdcolony::~GameEngineInterstitialAdcolony() {
    if (gameEngineInterstitialAdcolony == this) gameEngineInterstitialAdcolony = nullptr;
    // Cleared unconditionally; the client call receives this object to clear.
    ZoneVideoClient::sharedInstance()->clearDelegate(this);
}

namespace {
std::string adcolonyZone() { return gameEngineOnlineSetting("ADCOLONY_ZONE_ID"); }
}  // namespace

void GameEngineInterstitialAdcolony::initInterstitial() {
    if (_initialized) return;
    const std::string appId = gameEngineOnlineSetting("ADCOLONY_APP_ID");
    // An empty ID or "0" leaves `_initialized` false, so the provider stays unavailable and each
    // later call tries again.
    if (appId.empty() || appId == "0") return;
    ZoneVideoClient::sharedInstance()->configure(appId, {adcolonyZone()}, true);
    _initialized = true;
}

bool GameEngineInterstitialAdcolony::interstitialAvailable() {
    // Available only after configuration and while the client reports the zone active.
    return _initialized && ZoneVideoClient::sharedInstance()->zoneStatus(adcolonyZone()) == ZoneVideoClient::ZoneActive;
}

bool GameEngineInterstitialAdcolony::playVideo() {
    if (!interstitialAvailable()) return false;
    ZoneVideoClient::sharedInstance()->playVideoAd(adcolonyZone(), this);
    return true;
}

// Reports whether the video was shown as the finished result.
void GameEngineInterstitialAdcolony::videoAdAttemptFinished(bool shown) {
    restoreMusic();
    sendFinished(shown);
}

// ---- Everyplay ----

GameEngineInterstitialEveryplay* GameEngineInterstitialEveryplay::Instance() {
    return singleton(gameEngineInterstitialEveryplay);
}

bool GameEngineInterstitialEveryplay::init() {
    _name = "Everyplay";
    return true;
}

GameEngineInterstitialEveryplay::~GameEngineInterstitialEveryplay() {
    if (gameEngineInterstitialEveryplay == this) gameEngineInterstitialEveryplay = nullptr;
    VideoOfferClient* client = VideoOfferClient::sharedInstance();
    if (client->delegate() == this) client->setDelegate(nullptr);
}

// After one refusal on an unsupported client, later calls return before logging; the first refusal
// logs and then sets `_initRefused`.
void GameEngineInterstitialEveryplay::initInterstitial() {
    // The client is process-wide: started once, whoever asks.
    VideoOfferClient* client = VideoOfferClient::sharedInstance();
    if (client->started()) return;
    const bool supported = client->isSupported();
    if (!supported && _initRefused) return;
    QNLog("GameEngineInterstitial: Initialize Everyplay...");
    if (!supported) {
        _initRefused = true;
        return;
    }
    client->startWithGameId(gameEngineOnlineSetting("EVERYPLAY_GAME_ID"), rootViewController());
    client->setDelegate(this);
}

bool GameEngineInterstitialEveryplay::interstitialAvailable() {
    VideoOfferClient* client = VideoOfferClient::sharedInstance();
    // Asks only what the client can show; it does not require the client to have been started.
    return client->isSupported() && client->canShowPlayer() && client->canShowCampaigns();
}

bool GameEngineInterstitialEveryplay::playVideo() {
    VideoOfferClient* client = VideoOfferClient::sharedInstance();
    if (!client->isSupported()) return false;
    // Starts the client here if needed, then gives up when either the player or the campaigns
    // cannot be shown.
    initInterstitial();
    const bool player = client->canShowPlayer(), campaigns = client->canShowCampaigns();
    if (!player || !campaigns) return false;
    VideoOfferClient::ShowOptions options;
    options.skipOfferScreen = true;
    options.useDeviceOrientation = true;
    options.animated = false;
    // Any non-zero answer counts as shown; the log line carries the answer and both capability
    // flags as 1 or 0.
    const int answer = client->showWithOptions(options);
    QNLog("play ret %d %d/%d", answer, player ? 1 : 0, campaigns ? 1 : 0);
    return answer != 0;
}

void GameEngineInterstitialEveryplay::everyAndroidCompleted() { sendFinished(true); }

void GameEngineInterstitialEveryplay::videoOfferOpened() {
    logAnalytics("Show");
    willShowInterstitial();
    saveAndStopMusic();
}

void GameEngineInterstitialEveryplay::videoOfferCompleted(bool skipped) {
    // A skipped video sends neither the "Complete" event nor a result; a watched one reports
    // `true` through `everyAndroidCompleted`.
    if (skipped) return;
    logAnalytics("Complete");
    everyAndroidCompleted();
}
