/*
 * Declares six advertising providers, each deriving from GameEngineInterstitialBase and from one
 * delegate interface of the advertising clients, so a single object both serves the game's
 * interstitial and video requests and receives its client's callbacks. Five of them pass a
 * configuration change straight to initInterstitialIfEnabled, while the rewarded-video provider
 * declares its own handler. Three video providers send show to playVideo and videoAvailable to
 * interstitialAvailable, so one readiness check answers for both kinds of ad. Audio callbacks pair
 * saveAndStopMusic as playback starts with restoreMusic when it ends.
 */
#pragma once
// The six providers over the outside advertising clients (stand-ins in platform/ads). Each is a
// singleton made by the mediation; each starts its client once, when a configuration enables it.
// Identifiers of the outside accounts are settings (GameEngineOnlineSettings), empty by default.
#include <string>

#include "framework/online/GameEngineInterstitialBase.h"
#include "platform/ads/InterstitialAdClients.h"

// "Admob": one interstitial object per request, on the configured "ID" ad unit.
class GameEngineInterstitialGoogleAdmob : public GameEngineInterstitialBase, public platform::ads::InterstitialAdDelegate {
public:
    static GameEngineInterstitialGoogleAdmob* Instance();
    bool init() override;
    // Every configuration change goes through the base's initInterstitialIfEnabled rather than
    // initInterstitial, so the enabling decision is made in one place.
    void appConfigurationChanged() override { initInterstitialIfEnabled(); }
    void initInterstitial() override;
    void createAdmobRequest();
    bool show() override;

    const std::string& admobInterstitialID() const { return _admobInterstitialID; }
    // A plain pointer read from the held Ref, which stays the owner; callers must not keep it past
    // the provider's next request.
    platform::ads::InterstitialAd* interstitial() const { return _interstitial.get(); }

    void interstitialDidReceiveAd(platform::ads::InterstitialAd*) override;
    void interstitialDidFailToReceiveAd(platform::ads::InterstitialAd*) override;
    void interstitialWillPresentScreen(platform::ads::InterstitialAd*) override;
    void interstitialDidDismissScreen(platform::ads::InterstitialAd*) override;
    void interstitialWillLeaveApplication(platform::ads::InterstitialAd*) override;

protected:
    ~GameEngineInterstitialGoogleAdmob() override;

private:
    std::string _admobInterstitialID;
    Ref<platform::ads::InterstitialAd> _interstitial;
};

// "Chartboost": a session-based cache of one interstitial.
class GameEngineInterstitialChartboost : public GameEngineInterstitialBase,
                                         public platform::ads::InterstitialCacheDelegate {
public:
    static GameEngineInterstitialChartboost* Instance();
    bool init() override;
    void appConfigurationChanged() override { initInterstitialIfEnabled(); }
    void initInterstitial() override;
    void fetchInterstitial(bool force);
    bool interstitialAvailable() override;
    bool show() override;
    void applicationDidBecomeActive() override;
    bool initialized() const { return _initialized; }

    // The client's question whether it may request is answered by _initialized, so it is told no
    // until this provider has been marked initialized.
    bool shouldRequestInterstitial() override { return _initialized; }
    bool shouldDisplayInterstitial() override;
    void didCacheInterstitial() override;
    void didFailToLoadInterstitial() override;
    void didClickInterstitial() override;
    void didDismissInterstitial() override;

protected:
    ~GameEngineInterstitialChartboost() override;

private:
    // Starts false; shouldRequestInterstitial and initialized() both read it.
    bool _initialized = false;
    Ref<platform::ads::InterstitialCacheClient> _client;
};

// "Vungle": a modal video player.
class GameEngineInterstitialVungle : public GameEngineInterstitialBase, public platform::ads::ModalVideoDelegate {
public:
    static GameEngineInterstitialVungle* Instance();
    bool init() override;
    void appConfigurationChanged() override { initInterstitialIfEnabled(); }
    void initInterstitial() override;
    bool interstitialAvailable() override;
    // Readiness for a video is the same check as for an interstitial, so changing
    // interstitialAvailable changes both answers.
    bool videoAvailable() override { return interstitialAvailable(); }
    // Showing is playing the video, so show and playVideo always give the same result.
    bool show() override { return playVideo(); }
    bool playVideo() override;

    void videoViewWillAppear() override;
    void videoViewDidDisappear() override;
    void videoPlayed(double totalSeconds, double viewedSeconds) override;

protected:
    ~GameEngineInterstitialVungle() override;
};

// "Heyzap": interstitials and, when the configuration allows them, rewarded videos.
class GameEngineInterstitialHeyzap : public GameEngineInterstitialBase, public platform::ads::RewardedAdsDelegate {
public:
    static GameEngineInterstitialHeyzap* Instance();
    bool init() override;
    void appConfigurationChanged() override;
    void initInterstitial() override;
    void fetchIfRequired();
    bool interstitialAvailable() override;
    bool videoAvailable() override;
    bool show() override;
    bool playVideo() override;
    bool videoAdsEnabled() const { return _videoAdsEnabled; }
    bool initialized() const { return _initialized; }

    void didShowAd() override;
    void didClickAd() override;
    // Each hidden ad leads to fetchIfRequired, so the next ad can be prepared without a separate
    // call from the game.
    void didHideAd() override { fetchIfRequired(); }
    // The game's music is saved and stopped when the ad's audio begins and restored by
    // didFinishAudio; these two callbacks must stay paired or the music stays off.
    void willStartAudio() override { saveAndStopMusic(); }
    void didFinishAudio() override { restoreMusic(); }
    void didCompleteRewardedVideo() override;
    // A failed rewarded video does nothing: no reward is given and no fetch is started.
    void didFailToCompleteRewardedVideo() override {}

protected:
    ~GameEngineInterstitialHeyzap() override;

private:
    bool _videoAdsEnabled = false;
    bool _initialized = false;
};

// "Adcolony": a zone-based video client with one zone.
class GameEngineInterstitialAdcolony : public GameEngineInterstitialBase, public platform::ads::ZoneVideoDelegate {
public:
    static GameEngineInterstitialAdcolony* Instance();
    bool init() override;
    void appConfigurationChanged() override { initInterstitialIfEnabled(); }
    void initInterstitial() override;
    bool interstitialAvailable() override;
    bool videoAvailable() override { return interstitialAvailable(); }
    bool show() override { return playVideo(); }
    bool playVideo() override;
    bool initialized() const { return _initialized; }

    // Music stops as a video starts; no inline callback of this provider restores it.
    void videoAdStarted() override { saveAndStopMusic(); }
    void videoAdAttemptFinished(bool shown) override;

protected:
    ~GameEngineInterstitialAdcolony() override;

private:
    bool _initialized = false;
};

// "Everyplay": a video advertising client with an offer screen.
class GameEngineInterstitialEveryplay : public GameEngineInterstitialBase, public platform::ads::VideoOfferDelegate {
public:
    static GameEngineInterstitialEveryplay* Instance();
    bool init() override;
    void appConfigurationChanged() override { initInterstitialIfEnabled(); }
    void initInterstitial() override;
    bool interstitialAvailable() override;
    bool videoAvailable() override { return interstitialAvailable(); }
    bool show() override { return playVideo(); }
    bool playVideo() override;
    void everyAndroidCompleted();

    void videoOfferOpened() override;
    // The music comes back as the offer screen closes.
    void videoOfferWillClose() override { restoreMusic(); }
    void videoOfferCompleted(bool skipped) override;

protected:
    ~GameEngineInterstitialEveryplay() override;

private:
    // A client this device does not support is tried once, not on every configuration.
    bool _initRefused = false;
};

// Shared pointers to the six providers, for callers outside these classes.
extern GameEngineInterstitialGoogleAdmob* gameEngineInterstitialGoogleAdmob;
extern GameEngineInterstitialChartboost* gameEngineInterstitialChartboost;
extern GameEngineInterstitialVungle* gameEngineInterstitialVungle;
extern GameEngineInterstitialHeyzap* gameEngineInterstitialHeyzap;
extern GameEngineInterstitialAdcolony* gameEngineInterstitialAdcolony;
extern GameEngineInterstitialEveryplay* gameEngineInterstitialEveryplay;
