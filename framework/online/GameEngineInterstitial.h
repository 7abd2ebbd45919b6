#pragma once
// Full-screen advertising: at a named placement the campaigns of the configuration
// ("Interstitial" / "Campaigns") decide whether, and through which provider, an interstitial or a
// video shows. Each campaign filters by install type, country, device family, version, placement and
// request count and lists its candidate providers; a mediation policy (Priority, CycleLocation,
// CycleGlobal) picks one of them, and providers marked non-exclusive show in addition.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/online/GameEngineAppConfig.h"
#include "framework/online/GameEngineConfigDigest.h"
#include "framework/online/GameEngineInterstitialBase.h"
#include "framework/services/GameEngineMisc.h"
#include "platform/foundation/LogBudget.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/PropertyList.h"

// Optional callback of the layer an advertisement will cover.
class GameEngineInterstitialListener {
public:
    virtual ~GameEngineInterstitialListener() = default;
    virtual void willShowInterstitial() {}
};

// Case-insensitive substring search; an empty needle is never found.
bool gameEngineContainsText(const std::string& text, const std::string& needle);

class GameEngineInterstitial : public NSObject, public GameEngineAppConfigObserver {
public:
    enum MediationPolicy { PolicyPriority = 0, PolicyCycleLocation = 1, PolicyCycleGlobal = 2 };
    // A real configuration holds a few campaigns, each naming a few of the seven providers; one from
    // outside is read up to these, so that no request walks (and logs) thousands of them.
    static constexpr size_t kMaxCampaigns = GameEngineConfigDigest::kMaxCampaigns;
    static constexpr size_t kMaxProvidersPerCampaign = GameEngineConfigDigest::kMaxProvidersPerCampaign;
    // Wall-clock seconds since 1970.
    using DateSource = std::function<double()>;

    // First call: creates the service into gameEngineInterstitial with the device's country code
    // ("US" when unknown), takes the providers and registers with gameEngineAppConfig.
    static GameEngineInterstitial* Instance();
    bool init();

    // The game's entry point: records layer (retained), tag and z, counts "VideoAdCount_<tag>" and
    // runs the selection.
    void show(NSObject* layer, const std::string& tag, int z);
    // A video from the named campaign; the target later hears the outcome.
    bool showCampaign(const std::string& campaignName, GameEngineInterstitialTarget* target,
                      GameEngineInterstitialTarget::Selector selector);
    // YES when an exclusive provider presented something.
    bool showCampaign(const std::optional<std::string>& campaignName, bool requiresVideo,
                      GameEngineInterstitialTarget* target, GameEngineInterstitialTarget::Selector selector);
    // Hides every provider and forgets layer, tag and z.
    void hide();
    // A provider's advertisement is about to cover the screen.
    void willShowInterstitial();
    void appConfigurationChanged() override;
    void applicationWillResignActive();
    void applicationDidBecomeActive();
    // YES without a date, or when now lies strictly later than date + interval seconds.
    bool hasTimePassedInterval(const std::optional<platform::PlistDate>& date, double interval) const;

    // The steps of the selection. The selection reads the configuration's digest; the forms taking a
    // dictionary digest it first.
    bool filterString(const std::string& filter, const platform::PlistValue& dict, const std::string& value) const;
    GameEngineInterstitialBase* interstitialWithName(const std::string& name) const;
    void clearSelectedInterstitials();
    bool checkCampaignSuitable(const platform::PlistValue& campaign, const std::optional<std::string>& location);
    void checkCampaignMediation(const platform::PlistValue& campaign, bool requiresVideo);
    bool checkCampaignSuitable(const GameEngineConfigDigest::Campaign& campaign,
                               const std::optional<std::string>& location);
    void checkCampaignMediation(const GameEngineConfigDigest::Campaign& campaign, bool requiresVideo);
    std::vector<GameEngineInterstitialBase*> getNonExclusiveInterstitialsFrom(
        const std::vector<Ref<GameEngineInterstitialBase>>& list) const;
    bool showInterstitial(GameEngineInterstitialBase* interstitial, bool requiresVideo,
                          GameEngineInterstitialTarget* target, GameEngineInterstitialTarget::Selector selector);
    void removeInterstitials(const std::vector<GameEngineInterstitialBase*>& remove,
                             std::vector<Ref<GameEngineInterstitialBase>>& from) const;
    std::string getMediationPolicyString() const;
    // Index of the first candidate of that name (any case), or -1.
    int indexOfSelectedInterstitital(const std::string& name) const;
    GameEngineInterstitialBase* getNextSelectedFrameworkByPolicy(int policy) const;

    const std::string& countryCode() const { return _countryCode; }
    NSObject* layer() const { return _layer.get(); }
    const std::string& tag() const { return _tag; }
    int z() const { return _z; }
    int mediationPolicy() const { return _mediationPolicy; }
    void setMediationPolicy(int policy) { _mediationPolicy = policy; }
    const std::vector<Ref<GameEngineInterstitialBase>>& interstitials() const { return _interstitials; }
    const std::vector<Ref<GameEngineInterstitialBase>>& selectedInterstitials() const { return _selectedInterstitials; }
    GameEngineInterstitialBase* interstitialHeyzap() const { return _interstitialHeyzap.get(); }
    GameEngineInterstitialBase* interstitialNewsfeed() const { return _interstitialNewsfeed.get(); }
    GameEngineInterstitialBase* interstitialChartboost() const { return _interstitialChartboost.get(); }
    GameEngineInterstitialBase* interstitialGoogleAdmob() const { return _interstitialGoogleAdmob.get(); }
    GameEngineInterstitialBase* interstitialVungle() const { return _interstitialVungle.get(); }
    GameEngineInterstitialBase* interstitialAdcolony() const { return _interstitialAdcolony.get(); }
    GameEngineInterstitialBase* interstitialEveryplay() const { return _interstitialEveryplay.get(); }

    // nullptr restores the system's wall clock.
    void setDateSource(DateSource source) { _dateSource = std::move(source); }

protected:
    ~GameEngineInterstitial() override;

private:
    std::string currentVersion() const;
    // One line of a selection's checks, unless this configuration said it already or spent its share
    // (every provider of every campaign would say some two thousand lines at each goal).
    void checkLine(const char* format, ...) __attribute__((format(printf, 2, 3)));

    std::string _countryCode;
    std::vector<Ref<GameEngineInterstitialBase>> _interstitials;
    Ref<GameEngineInterstitialBase> _interstitialHeyzap;
    Ref<GameEngineInterstitialBase> _interstitialNewsfeed;
    Ref<GameEngineInterstitialBase> _interstitialChartboost;
    Ref<GameEngineInterstitialBase> _interstitialGoogleAdmob;
    Ref<GameEngineInterstitialBase> _interstitialVungle;
    Ref<GameEngineInterstitialBase> _interstitialAdcolony;
    Ref<GameEngineInterstitialBase> _interstitialEveryplay;
    std::vector<Ref<GameEngineInterstitialBase>> _selectedInterstitials;
    int _mediationPolicy = PolicyPriority;
    Ref<NSObject> _layer;
    std::string _tag;
    int _z = -1;
    // The share of the configuration the last selection read (before any, one of its own).
    std::shared_ptr<platform::LogBudget> _checkLines = std::make_shared<platform::LogBudget>(
        "GameEngineInterstitial", "this configuration's checks", GameEngineConfigLines::kCheckBytes);
    DateSource _dateSource;
};

extern GameEngineInterstitial* gameEngineInterstitial;
