#include "framework/online/GameEngineInterstitial.h"

#include <algorithm>
#include <cctype>
#include <chrono>

#include "framework/online/GameEngineAds.h"
#include "framework/online/GameEngineAnalytics.h"
#include "framework/online/GameEngineInterstitialNewsfeed.h"
#include "framework/online/GameEngineInterstitialProviders.h"
#include "framework/online/GameEngineStatistics.h"
#include "framework/services/GameEngineDevice.h"
#include "framework/services/GameEngineStorage.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/LogThrottle.h"

GameEngineInterstitial* gameEngineInterstitial = nullptr;

namespace {

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool sameText(const std::string& a, const std::string& b) { return lower(a) == lower(b); }

const char* const kLastFrameworkKey = "MediationLastFramework";

std::string requestCountKey(const std::string& tag) { return "VideoAdCount_" + tag; }
std::string lastFrameworkKey(const std::string& tag) { return std::string(kLastFrameworkKey) + "_" + tag; }

// Campaign and mediation keys are optional; texts of any other kind count as absent.
std::optional<std::string> text(const platform::PlistValue& dict, const std::string& key) {
    const platform::PlistValue& v = dict[key];
    if (v.isString() || v.isNumber()) return v.stringValue();
    return std::nullopt;
}

bool enabledPresentAndNo(const platform::PlistValue& dict) {
    const platform::PlistValue& v = dict["Enabled"];
    return !v.isNone() && !v.boolValue();
}

std::string nameOf(const platform::PlistValue& dict, const char* key) { return text(dict, key).value_or(""); }

}  // namespace

bool gameEngineContainsText(const std::string& text, const std::string& needle) {
    if (needle.empty()) return false;
    return lower(text).find(lower(needle)) != std::string::npos;
}

GameEngineInterstitial* GameEngineInterstitial::Instance() {
    if (!gameEngineInterstitial) {
        auto* service = new GameEngineInterstitial();
        service->init();
    }
    return gameEngineInterstitial;
}

GameEngineInterstitial::~GameEngineInterstitial() {
    if (gameEngineInterstitial == this) gameEngineInterstitial = nullptr;
}

bool GameEngineInterstitial::init() {
    gameEngineInterstitial = this;
    _selectedInterstitials.clear();
    _countryCode = gameEngineDevice ? gameEngineDevice->getCurrentCountryCode() : "";
    if (_countryCode.empty()) _countryCode = "US";

    _interstitialHeyzap = GameEngineInterstitialHeyzap::Instance();
    _interstitialNewsfeed = GameEngineInterstitialNewsfeed::Instance();
    _interstitialChartboost = GameEngineInterstitialChartboost::Instance();
    _interstitialGoogleAdmob = GameEngineInterstitialGoogleAdmob::Instance();
    _interstitialVungle = GameEngineInterstitialVungle::Instance();
    _interstitialAdcolony = GameEngineInterstitialAdcolony::Instance();
    _interstitialEveryplay = GameEngineInterstitialEveryplay::Instance();
    _interstitials = {_interstitialHeyzap,  _interstitialNewsfeed, _interstitialChartboost, _interstitialGoogleAdmob,
                      _interstitialVungle, _interstitialAdcolony, _interstitialEveryplay};

    if (gameEngineAppConfig) gameEngineAppConfig->registerObserver(this);
    return true;
}

// ---- placements ----

void GameEngineInterstitial::show(NSObject* layer, const std::string& tag, int z) {
    _tag = tag;
    _layer = layer;
    _z = z;
    if (gameEngineStorage) gameEngineStorage->addToValueForKey(requestCountKey(tag), 1);
    clearSelectedInterstitials();
    showCampaign(std::nullopt, false, nullptr, nullptr);
}

bool GameEngineInterstitial::showCampaign(const std::string& campaignName, GameEngineInterstitialTarget* target,
                                          GameEngineInterstitialTarget::Selector selector) {
    return showCampaign(std::optional<std::string>(campaignName), true, target, selector);
}

bool GameEngineInterstitial::showCampaign(const std::optional<std::string>& campaignName, bool requiresVideo,
                                          GameEngineInterstitialTarget* target,
                                          GameEngineInterstitialTarget::Selector selector) {
    clearSelectedInterstitials();
    _mediationPolicy = PolicyPriority;
    // The configuration may change under the providers' callbacks; the selection holds the one it reads.
    const std::shared_ptr<const platform::PlistValue> config =
        gameEngineAppConfig ? gameEngineAppConfig->heldAppConfig() : nullptr;
    const platform::PlistValue* campaigns = config ? &(*config)["Interstitial"]["Campaigns"] : nullptr;
    if (!campaigns || !campaigns->isArray() || campaigns->size() == 0) return false;

    const std::string rememberedTag = _tag;
    if (campaignName) _tag = *campaignName;
    const platform::PlistValue& list = *campaigns;
    for (size_t i = 0; i < std::min(list.size(), kMaxCampaigns); ++i) {
        const platform::PlistValue& campaign = list[i];
        if (!campaign.isDict()) continue;
        if (campaignName) {
            if (!sameText(nameOf(campaign, "Name"), *campaignName)) continue;
            if (checkCampaignSuitable(campaign, std::nullopt)) checkCampaignMediation(campaign, requiresVideo);
        } else if (checkCampaignSuitable(campaign, _tag)) {
            checkCampaignMediation(campaign, requiresVideo);
        }
    }
    QNLog("Selected interstitials: %d, policy: %s", static_cast<int>(_selectedInterstitials.size()),
          getMediationPolicyString().c_str());

    if (!_selectedInterstitials.empty()) {
        const auto nonExclusive = getNonExclusiveInterstitialsFrom(_selectedInterstitials);
        for (GameEngineInterstitialBase* interstitial : nonExclusive) {
            QNLog("Show NonExlusiveAlways interstitial: %s", interstitial->name().c_str());
            showInterstitial(interstitial, requiresVideo, target, selector);
        }
        removeInterstitials(nonExclusive, _selectedInterstitials);
    }
    while (GameEngineInterstitialBase* next = getNextSelectedFrameworkByPolicy(_mediationPolicy)) {
        Ref<GameEngineInterstitialBase> chosen = next;
        removeInterstitials({next}, _selectedInterstitials);
        QNLog("Selected framework %s, (requires video = %d)", chosen->name().c_str(), requiresVideo ? 1 : 0);
        if (showInterstitial(chosen.get(), requiresVideo, target, selector)) {
            if (gameEngineStorage) {
                gameEngineStorage->setValueForKey(kLastFrameworkKey, chosen->name());
                gameEngineStorage->setValueForKey(lastFrameworkKey(_tag), chosen->name());
                gameEngineStorage->save();
            }
            _tag = rememberedTag;
            return true;
        }
    }
    _tag = rememberedTag;
    return false;
}

bool GameEngineInterstitial::showInterstitial(GameEngineInterstitialBase* interstitial, bool requiresVideo,
                                              GameEngineInterstitialTarget* target,
                                              GameEngineInterstitialTarget::Selector selector) {
    interstitial->setSelected(true);
    interstitial->setSelectorFinished(selector);
    interstitial->setTarget(target);
    // Whether something was presented: a provider with nothing to present is passed over.
    return requiresVideo ? interstitial->playVideo() : interstitial->show();
}

void GameEngineInterstitial::hide() {
    clearSelectedInterstitials();
    for (const auto& interstitial : _interstitials) interstitial->hide();
    _layer = nullptr;
    _tag.clear();
    _z = -1;
}

void GameEngineInterstitial::willShowInterstitial() {
    if (auto* listener = dynamic_cast<GameEngineInterstitialListener*>(_layer.get())) listener->willShowInterstitial();
}

void GameEngineInterstitial::appConfigurationChanged() {
    // What the selection will not read, said once a configuration.
    if (const platform::PlistValue* config = gameEngineAppConfig ? gameEngineAppConfig->appConfig() : nullptr) {
        const platform::PlistValue& campaigns = (*config)["Interstitial"]["Campaigns"];
        size_t providersDropped = 0;
        for (size_t i = 0; i < std::min(campaigns.size(), kMaxCampaigns); ++i) {
            const size_t providers = campaigns[i]["Mediation"].size();
            if (providers > kMaxProvidersPerCampaign) providersDropped += providers - kMaxProvidersPerCampaign;
        }
        if (campaigns.isArray() && campaigns.size() > kMaxCampaigns)
            QNLog("GameEngineInterstitial: dropped %zu campaigns past the first %zu", campaigns.size() - kMaxCampaigns,
                  kMaxCampaigns);
        if (providersDropped)
            QNLog("GameEngineInterstitial: dropped %zu providers of campaigns past the first %zu of each",
                  providersDropped, kMaxProvidersPerCampaign);
    }
    const auto providers = _interstitials;
    for (const auto& interstitial : providers) interstitial->appConfigurationChanged();
    if (_layer) {
        Ref<NSObject> layer = _layer;
        show(layer.get(), std::string(_tag), _z);
    }
}

void GameEngineInterstitial::applicationWillResignActive() {
    const auto providers = _interstitials;
    for (const auto& interstitial : providers) interstitial->applicationWillResignActive();
}

void GameEngineInterstitial::applicationDidBecomeActive() {
    const auto providers = _interstitials;
    for (const auto& interstitial : providers) interstitial->applicationDidBecomeActive();
}

bool GameEngineInterstitial::hasTimePassedInterval(const std::optional<platform::PlistDate>& date,
                                                   double interval) const {
    if (!date) return true;
    const double now = _dateSource ? _dateSource()
                                   : std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    return now > date->unixTime() + interval;
}

// ---- selection steps ----

bool GameEngineInterstitial::filterString(const std::string& filter, const platform::PlistValue& dict,
                                          const std::string& value) const {
    if (auto exclude = text(dict, filter + "Exclude"); exclude && gameEngineContainsText(*exclude, value)) return false;
    auto include = text(dict, filter + "Include");
    return !include || gameEngineContainsText(*include, value);
}

GameEngineInterstitialBase* GameEngineInterstitial::interstitialWithName(const std::string& name) const {
    for (const auto& interstitial : _interstitials)
        if (interstitial->name() == name) return interstitial.get();
    return nullptr;
}

void GameEngineInterstitial::clearSelectedInterstitials() {
    for (const auto& interstitial : _interstitials) interstitial->setSelected(false);
    _selectedInterstitials.clear();
}

std::string GameEngineInterstitial::currentVersion() const {
    return gameEngineStatistics ? gameEngineStatistics->getCurrentVersion() : std::string();
}

bool GameEngineInterstitial::checkCampaignSuitable(const platform::PlistValue& campaign,
                                                   const std::optional<std::string>& location) {
    const std::string name = platform::logText(nameOf(campaign, "Name"));
    const char* n = name.c_str();
    QNLog("-- Check campaign: '%s'", n);
    if (enabledPresentAndNo(campaign)) {
        QNLog("Skip campaign '%s' because its not enabled", n);
        return false;
    }
    if (campaign["Disabled"].boolValue()) {
        QNLog("Skip campaign '%s' because its disabled", n);
        return false;
    }
    if (gameEngineAds && gameEngineAds->adsTemporarlyDisabledForType(1)) {
        QNLog("   Skip campaign '%s' because Ads disabled by video watching", n);
        return false;
    }
    const int installType = gameEngineStatistics ? gameEngineStatistics->appFirstInstallType()
                                                 : static_cast<int>(GameEngineStatistics::InstallUnknown);
    if (installType == GameEngineStatistics::InstallPaid && !filterString("AppInstallType", campaign, "Paid")) {
        QNLog("Skip campaign '%s' because app was installed as paid but campaign excludes paid apps", n);
        return false;
    }
    if (installType == GameEngineStatistics::InstallFree && !filterString("AppInstallType", campaign, "Free")) {
        QNLog("Skip campaign '%s' because app was installed as free but campaign excludes free apps", n);
        return false;
    }
    if (!filterString("Countries", campaign, _countryCode)) {
        QNLog("Skip campaign '%s' because campaign doesn't target '%s'", n, _countryCode.c_str());
        return false;
    }
    const std::string family = gameEngineDevice ? gameEngineDevice->deviceFamily() : std::string();
    if (!filterString("DeviceFamily", campaign, family)) {
        QNLog("Skip campaign '%s' because campaign doesn't target device '%s'", n, family.c_str());
        return false;
    }
    const std::string version = currentVersion();
    if (auto min = text(campaign, "MinAppVersion"); min && gameEngineCompareVersions(version, *min) < 0) {
        QNLog("Skip campaign '%s' because app version (%s) to low (%s)", n, version.c_str(),
              platform::logText(*min).c_str());
        return false;
    }
    if (auto max = text(campaign, "MaxAppVersion"); max && gameEngineCompareVersions(version, *max) > 0) {
        QNLog("Skip campaign '%s' because app version (%s) to high (%s)", n, version.c_str(),
              platform::logText(*max).c_str());
        return false;
    }
    if (location) {
        const auto locations = text(campaign, "Locations");
        if (!locations) {
            QNLog("Skip campaign '%s' because no locations have been specified", n);
            return false;
        }
        if (!gameEngineContainsText(*locations, *location) && !gameEngineContainsText(*locations, "All")) {
            QNLog("Skip campaign '%s' because location doesn't match (%s/%s)", n, platform::logText(*location).c_str(),
                  platform::logText(*locations).c_str());
            return false;
        }
        const int every = campaign["ShowAfterRequests"].intValue();
        const int count = gameEngineStorage ? gameEngineStorage->getIntValueForKey(requestCountKey(*location)) : 0;
        if (every >= 1 && count % every != 0) {
            QNLog("Skip campaign '%s' because show count not reached yet (%d/%d)", n, every, count);
            return false;
        }
    }
    const std::string policy = nameOf(campaign, "Policy");
    QNLog("   Campaign '%s' matches all filter configuration, policy '%s'", n, platform::logText(policy).c_str());
    if (sameText(policy, "CycleGlobal"))
        _mediationPolicy = PolicyCycleGlobal;
    else if (sameText(policy, "CycleLocation"))
        _mediationPolicy = PolicyCycleLocation;
    return true;
}

void GameEngineInterstitial::checkCampaignMediation(const platform::PlistValue& campaign, bool requiresVideo) {
    const platform::PlistValue& mediation = campaign["Mediation"];
    if (!mediation.isArray()) return;
    const std::string campaignName = nameOf(campaign, "Name");
    const std::string version = currentVersion();
    const int installType = gameEngineStatistics ? gameEngineStatistics->appFirstInstallType()
                                                 : static_cast<int>(GameEngineStatistics::InstallUnknown);
    int found = 0, missed = 0;
    for (size_t i = 0; i < std::min(mediation.size(), kMaxProvidersPerCampaign); ++i) {
        const platform::PlistValue& entry = mediation[i];
        const std::string framework = nameOf(entry, "Framework");
        const std::string shown = platform::logText(framework);
        const char* f = shown.c_str();
        QNLog("   -- Check framework: '%s'", f);
        GameEngineInterstitialBase* interstitial = interstitialWithName(framework);
        if (!interstitial) {
            QNLog("   Skip framework '%s' because framework is not available in this app", f);
            continue;
        }
        if (enabledPresentAndNo(entry)) {
            QNLog("   Skip framework '%s' because its not enabled", f);
            continue;
        }
        if (entry["Disabled"].boolValue()) {
            QNLog("   Skip framework '%s' because its disabled", f);
            continue;
        }
        if (installType == GameEngineStatistics::InstallPaid && !filterString("AppInstallType", entry, "Paid")) {
            QNLog("   Skip framework '%s' because app was installed as paid but framework excludes paid apps", f);
            continue;
        }
        if (installType == GameEngineStatistics::InstallFree && !filterString("AppInstallType", entry, "Free")) {
            QNLog("   Skip framework '%s' because app was installed as free but framework excludes free apps", f);
            continue;
        }
        if (!filterString("Countries", entry, _countryCode)) {
            QNLog("   Skip framework '%s' because framework doesn't target '%s'", f, _countryCode.c_str());
            continue;
        }
        if (auto min = text(entry, "MinAppVersion"); min && gameEngineCompareVersions(version, *min) < 0) {
            QNLog("   Skip framework '%s' because app version (%s) to low (%s)", f, version.c_str(),
                  platform::logText(*min).c_str());
            continue;
        }
        if (auto max = text(entry, "MaxAppVersion"); max && gameEngineCompareVersions(version, *max) > 0) {
            QNLog("   Skip framework '%s' because app version (%s) to high (%s)", f, version.c_str(),
                  platform::logText(*max).c_str());
            continue;
        }
        if (std::any_of(_selectedInterstitials.begin(), _selectedInterstitials.end(),
                        [interstitial](const auto& s) { return s.get() == interstitial; })) {
            QNLog("   Skip framework '%s' because already selected by other campaign", f);
            continue;
        }
        interstitial->setSelectedCampaignName(campaignName);
        const bool available = requiresVideo ? interstitial->videoAvailable() : interstitial->interstitialAvailable();
        if (available) {
            QNLog("-------> Select as candidate framework '%s' from campaign '%s'", f,
                  platform::logText(campaignName).c_str());
            _selectedInterstitials.emplace_back(interstitial);
            ++found;
        } else {
            QNLog(requiresVideo ? "   Skip framework '%s' because no video available at the moment"
                                : "   Skip framework '%s' because no interstitial available at the moment",
                  f);
            interstitial->setSelectedCampaignName(std::nullopt);
            ++missed;
        }
    }
    if (gameEngineAnalytics) {
        if (found > 0)
            gameEngineAnalytics->logEvent("Interstitial", "Available");
        else if (missed > 0)
            gameEngineAnalytics->logEvent("Interstitial", "Miss");
    }
}

std::vector<GameEngineInterstitialBase*> GameEngineInterstitial::getNonExclusiveInterstitialsFrom(
    const std::vector<Ref<GameEngineInterstitialBase>>& list) const {
    std::vector<GameEngineInterstitialBase*> result;
    for (const auto& interstitial : list)
        if (interstitial->nonExclusiveAlways()) result.push_back(interstitial.get());
    return result;
}

void GameEngineInterstitial::removeInterstitials(const std::vector<GameEngineInterstitialBase*>& remove,
                                                 std::vector<Ref<GameEngineInterstitialBase>>& from) const {
    std::erase_if(from, [&remove](const Ref<GameEngineInterstitialBase>& i) {
        return std::find(remove.begin(), remove.end(), i.get()) != remove.end();
    });
}

std::string GameEngineInterstitial::getMediationPolicyString() const {
    switch (_mediationPolicy) {
        case PolicyCycleGlobal: return "CycleGlobal";
        case PolicyCycleLocation: return "CycleLocation";
        default: return "Priority";
    }
}

int GameEngineInterstitial::indexOfSelectedInterstitital(const std::string& name) const {
    for (size_t i = 0; i < _selectedInterstitials.size(); ++i)
        if (sameText(_selectedInterstitials[i]->name(), name)) return static_cast<int>(i);
    return -1;
}

GameEngineInterstitialBase* GameEngineInterstitial::getNextSelectedFrameworkByPolicy(int policy) const {
    if (_selectedInterstitials.empty()) return nullptr;
    const std::string global =
        gameEngineStorage ? gameEngineStorage->getStringValueForKey(kLastFrameworkKey, "") : std::string();
    const std::string local =
        gameEngineStorage ? gameEngineStorage->getStringValueForKey(lastFrameworkKey(_tag), "") : std::string();
    const int count = static_cast<int>(_selectedInterstitials.size());
    if (policy == PolicyCycleLocation) {
        const int i = indexOfSelectedInterstitital(local);
        if (i >= 0 && i + 1 < count) return _selectedInterstitials[i + 1].get();
    } else if (policy == PolicyCycleGlobal) {
        int i = indexOfSelectedInterstitital(local) + 1;
        if (i >= count) i = 0;
        if (sameText(_selectedInterstitials[i]->name(), global)) ++i;
        if (i < count) return _selectedInterstitials[i].get();
    }
    return _selectedInterstitials.front().get();
}
