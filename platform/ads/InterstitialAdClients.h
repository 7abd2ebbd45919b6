#pragma once
// Stand-ins for the full-screen advertising clients. Each keeps the states a caller reads (ready,
// cached, available, zone status, supported...) and counts what it was asked for, but shows nothing
// and reaches no network. Nothing is available until a test says so; the callbacks a client would
// deliver reach the delegate on the main loop (platform::MainThreadQueue), posted either by the
// client's own actions (presenting) or by the test's script (a loaded ad, a finished video).
// Delegates are not retained; a client reads its delegate when the callback runs.
#include <string>
#include <vector>

#include "platform/foundation/NSObject.h"

class UIViewController;

namespace platform::ads {

// ---- an interstitial object with ready and used states (one per request) ----

class InterstitialAd;

class InterstitialAdDelegate {
public:
    virtual ~InterstitialAdDelegate() = default;
    virtual void interstitialDidReceiveAd(InterstitialAd*) {}
    virtual void interstitialDidFailToReceiveAd(InterstitialAd*) {}
    virtual void interstitialWillPresentScreen(InterstitialAd*) {}
    virtual void interstitialDidDismissScreen(InterstitialAd*) {}
    virtual void interstitialWillLeaveApplication(InterstitialAd*) {}
};

class InterstitialAd : public NSObject {
public:
    bool initWithAdUnitId(const std::string& adUnitId);
    const std::string& adUnitId() const { return _adUnitId; }
    void setDelegate(InterstitialAdDelegate* delegate) { _delegate = delegate; }
    InterstitialAdDelegate* delegate() const { return _delegate; }

    void loadRequest() { ++_requests; }
    int requestCount() const { return _requests; }
    bool isReady() const { return _ready; }
    bool hasBeenUsed() const { return _used; }
    // Marks it used; the delegate hears that it will present.
    void presentFromRootViewController(UIViewController* controller);
    int presentCount() const { return _presents; }

    // Script: the network's answers and the player's actions.
    void deliverAd();
    void failToLoad();
    void dismiss();
    void leaveApplication();

protected:
    ~InterstitialAd() override = default;

private:
    template <class F>
    void notify(F f);

    std::string _adUnitId;
    InterstitialAdDelegate* _delegate = nullptr;
    int _requests = 0;
    int _presents = 0;
    bool _ready = false;
    bool _used = false;
};

// ---- a session-based interstitial cache ----

class InterstitialCacheDelegate {
public:
    virtual ~InterstitialCacheDelegate() = default;
    virtual bool shouldRequestInterstitial() { return true; }
    virtual bool shouldDisplayInterstitial() { return true; }
    virtual void didCacheInterstitial() {}
    virtual void didFailToLoadInterstitial() {}
    virtual void didClickInterstitial() {}
    virtual void didDismissInterstitial() {}
};

class InterstitialCacheClient : public NSObject {
public:
    static InterstitialCacheClient* sharedInstance();
    // A fresh shared client (tests).
    static void resetShared();

    void setAppId(const std::string& id) { _appId = id; }
    const std::string& appId() const { return _appId; }
    void setAppSignature(const std::string& signature) { _appSignature = signature; }
    const std::string& appSignature() const { return _appSignature; }
    void setDelegate(InterstitialCacheDelegate* delegate) { _delegate = delegate; }
    InterstitialCacheDelegate* delegate() const { return _delegate; }

    void startSession() { ++_sessions; }
    int sessionCount() const { return _sessions; }
    bool hasCachedInterstitial() const { return _cached; }
    // Counted when the delegate allows requests.
    void cacheInterstitial();
    int cacheRequests() const { return _cacheRequests; }
    // With a cached interstitial the delegate is asked, and a YES shows it (the cache empties).
    void showInterstitial();
    int shownCount() const { return _shown; }

    // Script.
    void didCache();
    void failToCache();
    void click();
    void dismiss();

protected:
    ~InterstitialCacheClient() override = default;

private:
    std::string _appId, _appSignature;
    InterstitialCacheDelegate* _delegate = nullptr;
    int _sessions = 0, _cacheRequests = 0, _shown = 0;
    bool _cached = false;
};

// ---- a modal video player ----

class ModalVideoDelegate {
public:
    virtual ~ModalVideoDelegate() = default;
    virtual void videoViewWillAppear() {}
    virtual void videoViewDidDisappear() {}
    virtual void videoPlayed(double totalSeconds, double viewedSeconds) { (void)totalSeconds, (void)viewedSeconds; }
    virtual void statusUpdate() {}
};

class ModalVideoClient : public NSObject {
public:
    static ModalVideoClient* sharedInstance();
    static void resetShared();

    void startWithPublisherAppId(const std::string& id, int adOrientation);
    bool started() const { return _started; }
    const std::string& publisherAppId() const { return _publisherAppId; }
    int adOrientation() const { return _adOrientation; }
    void setLogToStdout(bool on) { _logToStdout = on; }
    bool logToStdout() const { return _logToStdout; }
    void setDelegate(ModalVideoDelegate* delegate) { _delegate = delegate; }
    ModalVideoDelegate* delegate() const { return _delegate; }

    bool isAdAvailable() const { return _started && _available; }
    // The view appears (the delegate hears it); the ad is used up.
    void playModalAd(UIViewController* controller, bool animated);
    int playCount() const { return _plays; }

    // Script.
    void setAdAvailable(bool available) { _available = available; }
    // The video ends: played durations, then the view goes.
    void finishVideo(double totalSeconds, double viewedSeconds);

protected:
    ~ModalVideoClient() override = default;

private:
    std::string _publisherAppId;
    int _adOrientation = 0;
    bool _started = false, _logToStdout = false, _available = false;
    int _plays = 0;
    ModalVideoDelegate* _delegate = nullptr;
};

// ---- a rewarded-video client (interstitials and rewarded videos) ----

class RewardedAdsDelegate {
public:
    virtual ~RewardedAdsDelegate() = default;
    virtual void didShowAd() {}
    virtual void didClickAd() {}
    virtual void didHideAd() {}
    virtual void willStartAudio() {}
    virtual void didFinishAudio() {}
    virtual void didCompleteRewardedVideo() {}
    virtual void didFailToCompleteRewardedVideo() {}
};

class RewardedAdsClient : public NSObject {
public:
    static RewardedAdsClient* sharedInstance();
    static void resetShared();

    void setDelegate(RewardedAdsDelegate* delegate) { _delegate = delegate; }
    RewardedAdsDelegate* delegate() const { return _delegate; }
    void setRewardedDelegate(RewardedAdsDelegate* delegate) { _rewardedDelegate = delegate; }
    RewardedAdsDelegate* rewardedDelegate() const { return _rewardedDelegate; }

    bool isInterstitialAvailable() const { return _interstitialAvailable; }
    void fetchInterstitial() { ++_interstitialFetches; }
    int interstitialFetches() const { return _interstitialFetches; }
    bool isRewardedAvailable() const { return _rewardedAvailable; }
    void fetchRewarded() { ++_rewardedFetches; }
    int rewardedFetches() const { return _rewardedFetches; }
    // With one available: used up, the delegate hears it shown.
    void showInterstitial();
    void showRewarded();
    int shownCount() const { return _shown; }

    // Script.
    void setInterstitialAvailable(bool available) { _interstitialAvailable = available; }
    void setRewardedAvailable(bool available) { _rewardedAvailable = available; }
    void click();
    void hide();
    void startAudio();
    void finishAudio();
    void finishRewarded(bool completed);

protected:
    ~RewardedAdsClient() override = default;

private:
    template <class F>
    void notify(bool rewarded, F f);

    RewardedAdsDelegate* _delegate = nullptr;
    RewardedAdsDelegate* _rewardedDelegate = nullptr;
    bool _interstitialAvailable = false, _rewardedAvailable = false;
    int _interstitialFetches = 0, _rewardedFetches = 0, _shown = 0;
};

// ---- a zone-based video client ----

class ZoneVideoDelegate {
public:
    virtual ~ZoneVideoDelegate() = default;
    virtual void videoAdStarted() {}
    virtual void videoAdAttemptFinished(bool shown) { (void)shown; }
};

class ZoneVideoClient : public NSObject {
public:
    enum ZoneStatus { ZoneUnknown = 0, ZoneNoZone = 1, ZoneOff = 2, ZoneActive = 3, ZoneLoading = 4 };

    static ZoneVideoClient* sharedInstance();
    static void resetShared();

    void configure(const std::string& appId, const std::vector<std::string>& zoneIds, bool logging);
    bool configured() const { return _configured; }
    const std::string& appId() const { return _appId; }
    const std::vector<std::string>& zoneIds() const { return _zoneIds; }
    int zoneStatus(const std::string& zone) const;
    // The ad starts (the delegate hears it); the zone loads its next one.
    void playVideoAd(const std::string& zone, ZoneVideoDelegate* delegate);
    int playCount() const { return _plays; }
    ZoneVideoDelegate* delegate() const { return _delegate; }
    void clearDelegate(ZoneVideoDelegate* delegate) {
        if (_delegate == delegate) _delegate = nullptr;
    }

    // Script.
    void setZoneStatus(int status) { _status = status; }
    void finishAttempt(bool shown);

protected:
    ~ZoneVideoClient() override = default;

private:
    std::string _appId;
    std::vector<std::string> _zoneIds;
    bool _configured = false;
    int _status = ZoneUnknown;
    int _plays = 0;
    ZoneVideoDelegate* _delegate = nullptr;
};

// ---- a video advertising client with an offer screen ----

class VideoOfferDelegate {
public:
    virtual ~VideoOfferDelegate() = default;
    virtual void videoOfferOpened() {}
    virtual void videoOfferWillClose() {}
    virtual void videoOfferCompleted(bool skipped) { (void)skipped; }
};

class VideoOfferClient : public NSObject {
public:
    struct ShowOptions {
        bool skipOfferScreen = false;
        bool useDeviceOrientation = false;
        bool animated = true;
    };

    static VideoOfferClient* sharedInstance();
    static void resetShared();

    bool isSupported() const { return _supported; }
    void startWithGameId(const std::string& gameId, UIViewController* controller);
    bool started() const { return _started; }
    const std::string& gameId() const { return _gameId; }
    void setDelegate(VideoOfferDelegate* delegate) { _delegate = delegate; }
    VideoOfferDelegate* delegate() const { return _delegate; }
    bool canShowPlayer() const { return _started && _canShowPlayer; }
    bool canShowCampaigns() const { return _started && _canShowCampaigns; }
    // Answers the scripted answer; a non-zero answer opens (the delegate hears it).
    int showWithOptions(const ShowOptions& options);
    const std::vector<ShowOptions>& shows() const { return _shows; }

    // Script.
    void setSupported(bool supported) { _supported = supported; }
    void setCanShow(bool player, bool campaigns) { _canShowPlayer = player, _canShowCampaigns = campaigns; }
    void setShowAnswer(int answer) { _showAnswer = answer; }
    void completeVideo(bool skipped);
    void close();

protected:
    ~VideoOfferClient() override = default;

private:
    bool _supported = true, _started = false, _canShowPlayer = false, _canShowCampaigns = false;
    int _showAnswer = 1;
    std::string _gameId;
    std::vector<ShowOptions> _shows;
    VideoOfferDelegate* _delegate = nullptr;
};

// Fresh shared clients of every kind (tests).
void resetSharedClients();

}  // namespace platform::ads
