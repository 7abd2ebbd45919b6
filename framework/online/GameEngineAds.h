#pragma once
// Banner advertising: one banner over the GL view through one of two networks the configuration
// picks ("MopubID" before "AdmobID"). Screens name their location; configured location lists decide
// whether the banner shows there, at the top or the bottom. Full-screen layers hide it by force, and
// advertising can be disabled for a while ("AdsDisabledUntil"), which the interstitials also ask.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/online/GameEngineAppConfig.h"
#include "framework/online/GameEngineAdsProviders.h"
#include "framework/online/GameEngineConfigDigest.h"
#include "platform/foundation/NSObject.h"

// Optional callback of banner-visibility observers.
class GameEngineAdsObserver {
public:
    virtual ~GameEngineAdsObserver() = default;
    virtual void adVisabilityChanged() {}
};

class GameEngineAds : public NSObject, public GameEngineAppConfigObserver {
public:
    using Locations = std::optional<std::vector<std::string>>;
    // A real list names a few places; one from outside keeps its first 64 names.
    static constexpr size_t kMaxLocations = GameEngineConfigDigest::Ads::kMaxLocations;
    // Wall-clock seconds since 1970.
    using DateSource = std::function<double()>;

    // First call: creates the service into gameEngineAds and registers it with gameEngineAppConfig.
    static GameEngineAds* Instance();
    bool init();

    // The screen tells where it is.
    void setLocation(const std::string& location);
    // Empty until a screen sets one.
    const std::string& location() const { return _location; }
    void setForceHide(bool hide);
    bool forceHide() const { return _forceHide; }

    void showAds();
    void hideAds();
    void updateAdVisibility();
    void createView();
    void destroyView();
    void checkActiveFramework();

    // A banner view exists and is not hidden.
    bool adsVisible() const;
    // The active provider has a banner view.
    bool adsToDismissAvailable() const;
    // Whether banner advertising applies to this install.
    bool adsActive();
    // The active provider's rectangle; zero without one.
    CGRect getAdRect() const;
    void setAdPosition(int position);
    // "AdSizeFor<kind>" under "Ads": "Small" 0, "Normal" 1, "Large" 2, "Smart" 3, other text 0;
    // the default without that key.
    int getAdSizeFor(const std::string& kind, int defaultValue) const;

    // Type 0 banners, 1 interstitials.
    bool adsTemporarlyDisabled() const;
    bool adsTemporarlyDisabledForType(int type) const;
    bool willAdsTypeBeDisabledTemporarly(int type) const;
    double adsTemporarlyDisabledForSeconds() const;
    void disableAdsForSeconds(int seconds);

    // Observers are retained; one that answers GameEngineAdsObserver hears adVisabilityChanged at
    // once and after every change of the banner.
    void registerObserver(NSObject* observer);
    void unregisterObserver(NSObject* observer);
    void notifyObservers();

    void appConfigurationChanged() override;
    void applicationWillEnterForeground() {}

    const Locations& adLocations() const { return _adLocations; }
    void setAdLocations(const Locations& l) { _adLocations = l; }
    const Locations& adLocationsExclude() const { return _adLocationsExclude; }
    void setAdLocationsExclude(const Locations& l) { _adLocationsExclude = l; }
    const Locations& adLocationsForceRefresh() const { return _adLocationsForceRefresh; }
    void setAdLocationsForceRefresh(const Locations& l) { _adLocationsForceRefresh = l; }
    const Locations& adLocationsBottom() const { return _adLocationsBottom; }
    void setAdLocationsBottom(const Locations& l) { _adLocationsBottom = l; }
    std::vector<Ref<NSObject>> notifyTargets();
    GameEngineAdsBannerProvider* bannerActive() const { return _bannerActive; }
    GameEngineAdsMopub* bannerMopub() const { return _bannerMopub.get(); }
    GameEngineAdsAdmob* bannerAdmob() const { return _bannerAdmob.get(); }
    bool reloadRequested() const { return _reloadRequested; }

    // nullptr restores the system's wall clock.
    void setDateSource(DateSource source) { _dateSource = std::move(source); }

protected:
    ~GameEngineAds() override;

private:
    double now() const;
    // The "Ads" dictionary of the configuration, or nullptr.
    const GameEngineConfigDigest::Ads* adsConfig() const;

    Locations _adLocations;
    GameEngineAdsBannerProvider* _bannerActive = nullptr;
    Ref<GameEngineAdsMopub> _bannerMopub;
    Ref<GameEngineAdsAdmob> _bannerAdmob;
    bool _reloadOnLocationChange = false;
    bool _reloadOnGetVisible = false;
    bool _reloadRequested = false;
    bool _forceHide = false;
    std::string _location;
    Locations _adLocationsExclude;
    Locations _adLocationsBottom;
    Locations _adLocationsForceRefresh;
    std::vector<Ref<NSObject>> _notifyTargets;
    std::recursive_mutex _notifyLock;
    DateSource _dateSource;
};

extern GameEngineAds* gameEngineAds;
