/*
 * InterstitialAd and five shared clients keep their state locally in flags and counters. They
 * reach delegates only through post, which queues each callback on the main thread queue. Each
 * shared client is made on first use and held in a file-level Ref until resetShared clears it.
 * Show and play calls go ahead only while an availability flag is set, and they clear it. Other
 * methods report events such as a delivered ad, a click or a finished video.
 */
#include "platform/ads/InterstitialAdClients.h"

#include "platform/foundation/TaskQueue.h"

namespace platform::ads {

namespace {

// The client stays alive until its callback has run; the delegate is read then, so one that went
// meanwhile is not called.
template <class Client, class Read, class Call>
void post(Client* client, Read read, Call call) {
    // The retain pairs with the release in the queued task, whether or not a delegate is there to
    // call.
    client->retain();
    MainThreadQueue::shared().post([client, read, call] {
        if (auto* delegate = read(client)) call(delegate);
        client->release();
    });
}

template <class T>
T* shared(Ref<T>& slot) {
    // Makes the client on first use. After resetShared empties the slot, the next call makes a
    // fresh one, while callbacks still queued keep the old one alive.
    if (!slot) slot = Ref<T>::adopt(new T());
    return slot.get();
}

Ref<InterstitialCacheClient> gCacheClient;
Ref<ModalVideoClient> gModalClient;
Ref<RewardedAdsClient> gRewardedClient;
Ref<ZoneVideoClient> gZoneClient;
Ref<VideoOfferClient> gOfferClient;

}  // namespace

// Drops all five shared clients at once.
void resetSharedClients() {
    InterstitialCacheClient::resetShared();
    ModalVideoClient::resetShared();
    RewardedAdsClient::resetShared();
    ZoneVideoClient::resetShared();
    VideoOfferClient::resetShared();
}

// ---- InterstitialAd ----

bool InterstitialAd::initWithAdUnitId(const std::string& adUnitId) {
    _adUnitId = adUnitId;
    return true;
}

template <class F>
void InterstitialAd::notify(F f) {
    // The this captured in the call is kept alive by post's retain until the task runs.
    post(this, [](InterstitialAd* ad) { return ad->_delegate; }, [this, f](InterstitialAdDelegate* d) { f(d, this); });
}

// The controller is ignored; presenting uses up the ready ad and is counted.
void InterstitialAd::presentFromRootViewController(UIViewController*) {
    _used = true;
    _ready = false;
    ++_presents;
    notify([](InterstitialAdDelegate* d, InterstitialAd* ad) { d->interstitialWillPresentScreen(ad); });
}

void InterstitialAd::deliverAd() {
    // Ready is set at once, while the delegate hears of it only when the queued task runs.
    _ready = true;
    notify([](InterstitialAdDelegate* d, InterstitialAd* ad) { d->interstitialDidReceiveAd(ad); });
}

void InterstitialAd::failToLoad() {
    notify([](InterstitialAdDelegate* d, InterstitialAd* ad) { d->interstitialDidFailToReceiveAd(ad); });
}

void InterstitialAd::dismiss() {
    notify([](InterstitialAdDelegate* d, InterstitialAd* ad) { d->interstitialDidDismissScreen(ad); });
}

void InterstitialAd::leaveApplication() {
    notify([](InterstitialAdDelegate* d, InterstitialAd* ad) { d->interstitialWillLeaveApplication(ad); });
}

// ---- InterstitialCacheClient ----

InterstitialCacheClient* InterstitialCacheClient::sharedInstance() { return shared(gCacheClient); }
void InterstitialCacheClient::resetShared() { gCacheClient = nullptr; }

namespace {
InterstitialCacheDelegate* cacheDelegate(InterstitialCacheClient* c) { return c->delegate(); }
}  // namespace

void InterstitialCacheClient::cacheInterstitial() {
    // A delegate may refuse the request; with no delegate the request is always counted. Only
    // didCache marks an ad as cached.
    if (_delegate && !_delegate->shouldRequestInterstitial()) return;
    ++_cacheRequests;
}

// Showing uses up the cached ad, so another didCache is needed before the next show; no callback
// is posted.
void InterstitialCacheClient::showInterstitial() {
    if (!_cached) return;
    if (_delegate && !_delegate->shouldDisplayInterstitial()) return;
    _cached = false;
    ++_shown;
}

void InterstitialCacheClient::didCache() {
    _cached = true;
    post(this, cacheDelegate, [](InterstitialCacheDelegate* d) { d->didCacheInterstitial(); });
}

void InterstitialCacheClient::failToCache() {
    post(this, cacheDelegate, [](InterstitialCacheDelegate* d) { d->didFailToLoadInterstitial(); });
}

void InterstitialCacheClient::click() {
    post(this, cacheDelegate, [](InterstitialCacheDelegate* d) { d->didClickInterstitial(); });
}

void InterstitialCacheClient::dismiss() {
    post(this, cacheDelegate, [](InterstitialCacheDelegate* d) { d->didDismissInterstitial(); });
}

// ---- ModalVideoClient ----

ModalVideoClient* ModalVideoClient::sharedInstance() { return shared(gModalClient); }
void ModalVideoClient::resetShared() { gModalClient = nullptr; }

namespace {
ModalVideoDelegate* modalDelegate(ModalVideoClient* c) { return c->delegate(); }
}  // namespace

void ModalVideoClient::startWithPublisherAppId(const std::string& id, int adOrientation) {
    _publisherAppId = id;
    _adOrientation = adOrientation;
    _started = true;
}

void ModalVideoClient::playModalAd(UIViewController*, bool) {
    // Without an available ad there is no callback at all.
    if (!isAdAvailable()) return;
    _available = false;
    ++_plays;
    post(this, modalDelegate, [](ModalVideoDelegate* d) { d->videoViewWillAppear(); });
}

void ModalVideoClient::finishVideo(double totalSeconds, double viewedSeconds) {
    // Two callbacks are queued: first the played times, then the disappearance.
    post(this, modalDelegate, [=](ModalVideoDelegate* d) { d->videoPlayed(totalSeconds, viewedSeconds); });
    post(this, modalDelegate, [](ModalVideoDelegate* d) { d->videoViewDidDisappear(); });
}

// ---- RewardedAdsClient ----

RewardedAdsClient* RewardedAdsClient::sharedInstance() { return shared(gRewardedClient); }
void RewardedAdsClient::resetShared() { gRewardedClient = nullptr; }

template <class F>
void RewardedAdsClient::notify(bool rewarded, F f) {
    // Rewarded events go to _rewardedDelegate and all others go to _delegate; both are read when
    // the task runs.
    if (rewarded)
        post(this, [](RewardedAdsClient* c) { return c->_rewardedDelegate; }, f);
    else
        post(this, [](RewardedAdsClient* c) { return c->_delegate; }, f);
}

void RewardedAdsClient::showInterstitial() {
    // The interstitial and rewarded kinds have separate availability flags but share one shown
    // counter.
    if (!_interstitialAvailable) return;
    _interstitialAvailable = false;
    ++_shown;
    notify(false, [](RewardedAdsDelegate* d) { d->didShowAd(); });
}

void RewardedAdsClient::showRewarded() {
    if (!_rewardedAvailable) return;
    _rewardedAvailable = false;
    ++_shown;
    notify(true, [](RewardedAdsDelegate* d) { d->didShowAd(); });
}

void RewardedAdsClient::click() { notify(false, [](RewardedAdsDelegate* d) { d->didClickAd(); }); }
void RewardedAdsClient::hide() { notify(false, [](RewardedAdsDelegate* d) { d->didHideAd(); }); }
void RewardedAdsClient::startAudio() { notify(false, [](RewardedAdsDelegate* d) { d->willStartAudio(); }); }
void RewardedAdsClient::finishAudio() { notify(false, [](RewardedAdsDelegate* d) { d->didFinishAudio(); }); }

void RewardedAdsClient::finishRewarded(bool completed) {
    if (completed)
        notify(true, [](RewardedAdsDelegate* d) { d->didCompleteRewardedVideo(); });
    else
        notify(true, [](RewardedAdsDelegate* d) { d->didFailToCompleteRewardedVideo(); });
}

// ---- ZoneVideoClient ----

ZoneVideoClient* ZoneVideoClient::sharedInstance() { return shared(gZoneClient); }
void ZoneVideoClient::resetShared() { gZoneClient = nullptr; }

namespace {
ZoneVideoDelegate* zoneDelegate(ZoneVideoClient* c) { return c->delegate(); }
}  // namespace

void ZoneVideoClient::configure(const std::string& appId, const std::vector<std::string>& zoneIds, bool) {
    _appId = appId;
    _zoneIds = zoneIds;
    _configured = true;
}

int ZoneVideoClient::zoneStatus(const std::string& zone) const {
    // One status serves every configured zone: ZoneUnknown before configure, _status for a listed
    // zone and ZoneNoZone for any other.
    if (!_configured) return ZoneUnknown;
    for (const auto& z : _zoneIds)
        if (z == zone) return _status;
    return ZoneNoZone;
}

void ZoneVideoClient::playVideoAd(const std::string& zone, ZoneVideoDelegate* delegate) {
    // The delegate is stored even for a refused play, so it still hears
    // videoAdAttemptFinished(false). A played zone turns ZoneLoading, so a second play is refused
    // until _status is set back to ZoneActive.
    _delegate = delegate;
    if (zoneStatus(zone) != ZoneActive) {
        post(this, zoneDelegate, [](ZoneVideoDelegate* d) { d->videoAdAttemptFinished(false); });
        return;
    }
    _status = ZoneLoading;
    ++_plays;
    post(this, zoneDelegate, [](ZoneVideoDelegate* d) { d->videoAdStarted(); });
}

void ZoneVideoClient::finishAttempt(bool shown) {
    post(this, zoneDelegate, [shown](ZoneVideoDelegate* d) { d->videoAdAttemptFinished(shown); });
}

// ---- VideoOfferClient ----

VideoOfferClient* VideoOfferClient::sharedInstance() { return shared(gOfferClient); }
void VideoOfferClient::resetShared() { gOfferClient = nullptr; }

namespace {
VideoOfferDelegate* offerDelegate(VideoOfferClient* c) { return c->delegate(); }
}  // namespace

void VideoOfferClient::startWithGameId(const std::string& gameId, UIViewController*) {
    _gameId = gameId;
    _started = true;
}

int VideoOfferClient::showWithOptions(const ShowOptions& options) {
    // Every call is recorded; a zero answer posts nothing and is returned as is.
    _shows.push_back(options);
    if (_showAnswer) post(this, offerDelegate, [](VideoOfferDelegate* d) { d->videoOfferOpened(); });
    return _showAnswer;
}

void VideoOfferClient::completeVideo(bool skipped) {
    post(this, offerDelegate, [skipped](VideoOfferDelegate* d) { d->videoOfferCompleted(skipped); });
}

void VideoOfferClient::close() {
    post(this, offerDelegate, [](VideoOfferDelegate* d) { d->videoOfferWillClose(); });
}

}  // namespace platform::ads
