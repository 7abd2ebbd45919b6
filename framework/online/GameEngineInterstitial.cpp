/*
 * Runs the full-screen advertising service: at each placement it walks the configuration's
 * campaigns, keeps the providers that pass every filter and have something ready, and presents
 * one. show() records the layer, tag and z, counts the request and runs showCampaign().
 * showCampaign() fills _selectedInterstitials through checkCampaignSuitable() and
 * checkCampaignMediation(), shows every non-exclusive candidate, then tries the rest in the order
 * getNextSelectedFrameworkByPolicy() gives until one presents. The name of the provider that
 * presents is stored globally and per tag, and the cycle policies read it back on the next
 * request. A configuration change reruns show() for the layer still recorded.
 */
#include "framework/online/GameEngineInterstitial.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdarg>
#include <cstdio>

#include "framework/online/GameEngineAds.h"
#include "framework/online/GameEngineAnalytics.h"
#include "framework/online/GameEngineInterstitialNewsfeed.h"
#include "framework/online/GameEngineInterstitialProviders.h"
#include "framework/online/GameEngineStatistics.h"
#include "framework/services/GameEngineDevice.h"
#include "framework/services/GameEngineStorage.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/LogText.h"

// Set by init() and cleared only by the destructor of the instance it points at.
GameEngineInterstitial* gameEngineInterstitial = nullptr;

namespace {

// Casting to unsigned char before std::tolower keeps bytes above 127 out of the negative range,
// where tolower's behaviour is undefined.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool sameText(const std::string& a, const std::string& b) { return lower(a) == lower(b); }

// Stored bare for the last framework of any placement and with "_<tag>" for one placement; tag
// "menu" gives "MediationLastFramework_menu" and, below, "VideoAdCount_menu".
const char* const kLastFrameworkKey = "MediationLastFramework";

std::string requestCountKey(const std::string& tag) { return "VideoAdCount_" + tag; }
std::string lastFrameworkKey(const std::string& tag) { return std::string(kLastFrameworkKey) + "_" + tag; }

}  // namespace

// An empty needle returns false, although find("") would report a match at 0; ("GoogleAdmob",
// "ADMOB") is true.
bool gameEngineContainsText(const std::string& text, const std::string& needle) {
    if (needle.empty()) return false;
    return lower(text).find(lower(needle)) != std::string::npos;
}

// The pointer is not assigned here: init() stores the new object into gameEngineInterstitial, so
// the lookup afterwards returns it.
GameEngineInterstitial* GameEngineInterstitial::Instance() {
    if (!gameEngineInterstitial) {
        auto* service = new GameEngineInterstitial();
        service->init();
    }
    return gameEngineInterstitial;
}

// Destroying an instance other than the registered one leaves the global untouched.
GameEngineInterstitial::~GameEngineInterstitial() {
    if (gameEngineInterstitial == this) gameEngineInterstitial = nullptr;
}

// Registers itself before anything else, so the global is set even if a provider's Instance()
// reaches back into the service.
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
    // This order decides which provider interstitialWithName() finds first and the order in which
    // hide() and the application notifications reach them.
    _interstitials = {_interstitialHeyzap,  _interstitialNewsfeed, _interstitialChartboost, _interstitialGoogleAdmob,
                      _interstitialVungle, _interstitialAdcolony, _interstitialEveryplay};

    // Without this registration appConfigurationChanged() is never called and a recorded layer is
    // not shown again after a new configuration.
    if (gameEngineAppConfig) gameEngineAppConfig->registerObserver(this);
    return true;
}

// ---- placements ----

void GameEngineInterstitial::show(NSObject* layer, const std::string& tag, int z) {
    // Layer, tag and z are kept so that appConfigurationChanged() can repeat this request.
    _tag = tag;
    _layer = layer;
    _z = z;
    // The count rises before the selection, so showAfterRequests sees this request: with every =
    // 3, requests 1 and 2 are skipped and request 3 passes.
    if (gameEngineStorage) gameEngineStorage->addToValueForKey(requestCountKey(tag), 1);
    clearSelectedInterstitials();
    // No campaign name: campaigns are matched against _tag as a placement, an interstitial rather
    // than a video is wanted, and no target hears the outcome.
    showCampaign(std::nullopt, false, nullptr, nullptr);
}

bool GameEngineInterstitial::showCampaign(const std::string& campaignName, GameEngineInterstitialTarget* target,
                                          GameEngineInterstitialTarget::Selector selector) {
    // A named campaign always asks for a video.
    return showCampaign(std::optional<std::string>(campaignName), true, target, selector);
}

bool GameEngineInterstitial::showCampaign(const std::optional<std::string>& campaignName, bool requiresVideo,
                                          GameEngineInterstitialTarget* target,
                                          GameEngineInterstitialTarget::Selector selector) {
    clearSelectedInterstitials();
    // Reset on each run; a matching campaign with a cycle policy raises it, and among several such
    // campaigns the last one read wins, since Priority never lowers it again.
    _mediationPolicy = PolicyPriority;
    // The configuration may change under the providers' callbacks; the selection holds the one it reads.
    const std::shared_ptr<const GameEngineConfigDigest> digest =
        gameEngineAppConfig ? gameEngineAppConfig->heldDigest() : nullptr;
    // Fails before _tag is touched, with the candidates already cleared.
    if (!digest || !digest->campaignsListed) return false;

    // While a named campaign runs, _tag holds its name, so the per-tag last-framework key and the
    // cycle policies use the campaign; every return below restores the caller's tag.
    const std::string rememberedTag = _tag;
    if (campaignName) _tag = *campaignName;
    const std::string wanted = campaignName ? GameEngineConfigDigest::lower(*campaignName) : std::string();
    // Checks log through the budget of the current configuration, so a line already said under it
    // is not repeated.
    _checkLines = gameEngineAppConfig->lines().checks;
    for (const GameEngineConfigDigest::Campaign& campaign : digest->campaigns) {
        // A named campaign skips the placement and request-count checks (location is nullopt);
        // every campaign of that name, in any case, adds candidates.
        if (campaignName) {
            if (GameEngineConfigDigest::lower(campaign.name.value) != wanted) continue;
            if (checkCampaignSuitable(campaign, std::nullopt)) checkCampaignMediation(campaign, requiresVideo);
        } else if (checkCampaignSuitable(campaign, _tag)) {
            checkCampaignMediation(campaign, requiresVideo);
        }
    }
    QNLog("Selected interstitials: %d, policy: %s", static_cast<int>(_selectedInterstitials.size()),
          getMediationPolicyString().c_str());

    // Non-exclusive providers show regardless of the result, their outcome does not count toward
    // the return value, and they are removed so the policy loop cannot pick them again.
    if (!_selectedInterstitials.empty()) {
        const auto nonExclusive = getNonExclusiveInterstitialsFrom(_selectedInterstitials);
        for (GameEngineInterstitialBase* interstitial : nonExclusive) {
            QNLog("Show NonExlusiveAlways interstitial: %s", interstitial->name().c_str());
            showInterstitial(interstitial, requiresVideo, target, selector);
        }
        removeInterstitials(nonExclusive, _selectedInterstitials);
    }
    // Each tried provider is removed whether or not it presents, so the loop ends at the latest
    // when the list is empty and getNextSelectedFrameworkByPolicy() returns nullptr.
    while (GameEngineInterstitialBase* next = getNextSelectedFrameworkByPolicy(_mediationPolicy)) {
        // Holds its own Ref to the provider while the entry of _selectedInterstitials holding it
        // is erased on the next line.
        Ref<GameEngineInterstitialBase> chosen = next;
        removeInterstitials({next}, _selectedInterstitials);
        QNLog("Selected framework %s, (requires video = %d)", chosen->name().c_str(), requiresVideo ? 1 : 0);
        if (showInterstitial(chosen.get(), requiresVideo, target, selector)) {
            if (gameEngineStorage) {
                // These names feed the cycle policies on the next request: the bare key for
                // CycleGlobal, the tagged key for both.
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
    // Flag, selector and target are set before presenting, so a provider that answers at once
    // already finds them.
    interstitial->setSelected(true);
    interstitial->setSelectorFinished(selector);
    interstitial->setTarget(target);
    // Whether something was presented: a provider with nothing to present is passed over.
    return requiresVideo ? interstitial->playVideo() : interstitial->show();
}

void GameEngineInterstitial::hide() {
    clearSelectedInterstitials();
    // Goes over every provider, not only the candidates, so one showing from an earlier selection
    // is hidden too.
    for (const auto& interstitial : _interstitials) interstitial->hide();
    _layer = nullptr;
    _tag.clear();
    _z = -1;
}

void GameEngineInterstitial::willShowInterstitial() {
    // The layer need not implement the listener; a layer that does not is passed over.
    if (auto* listener = dynamic_cast<GameEngineInterstitialListener*>(_layer.get())) listener->willShowInterstitial();
}

void GameEngineInterstitial::appConfigurationChanged() {
    // What the selection will not read, said once a configuration.
    if (const GameEngineConfigDigest* digest = gameEngineAppConfig ? gameEngineAppConfig->digest() : nullptr) {
        // The whole-configuration budget says each drop once per configuration, however often this
        // is called.
        platform::LogBudget& lines = *gameEngineAppConfig->lines().whole;
        if (digest->campaignsDropped)
            lines.log("GameEngineInterstitial: dropped %zu campaigns past the first %zu", digest->campaignsDropped,
                      kMaxCampaigns);
        if (digest->providersDropped)
            lines.log("GameEngineInterstitial: dropped %zu providers of campaigns past the first %zu of each",
                      digest->providersDropped, kMaxProvidersPerCampaign);
    }
    // Iterates over a copy, so a provider's callback that changes _interstitials cannot invalidate
    // the loop.
    const auto providers = _interstitials;
    for (const auto& interstitial : providers) interstitial->appConfigurationChanged();
    // Local copies of the layer and tag stay valid while show() reassigns _layer and _tag; the
    // rerun also counts one more request for the tag.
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
    // With no date the interval counts as passed.
    if (!date) return true;
    const double now = _dateSource ? _dateSource()
                                   : std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    // Strictly later: a date at 1000 with interval 60 passes only when now exceeds 1060.
    return now > date->unixTime() + interval;
}

// ---- selection steps ----

bool GameEngineInterstitial::filterString(const std::string& filter, const platform::PlistValue& dict,
                                          const std::string& value) const {
    // The filter named by filter is read from dict, and the value is lowercased before it is
    // tested.
    return GameEngineConfigDigest::filter(dict, filter).accepts(GameEngineConfigDigest::lower(value));
}

// Exact, case-sensitive match on the name; the first provider in _interstitials order wins.
GameEngineInterstitialBase* GameEngineInterstitial::interstitialWithName(const std::string& name) const {
    for (const auto& interstitial : _interstitials)
        if (interstitial->name() == name) return interstitial.get();
    return nullptr;
}

void GameEngineInterstitial::clearSelectedInterstitials() {
    // Clears the flag on every provider, including ones not selected in the last run.
    for (const auto& interstitial : _interstitials) interstitial->setSelected(false);
    _selectedInterstitials.clear();
}

std::string GameEngineInterstitial::currentVersion() const {
    // Without statistics the version is empty and is compared as such against the version bounds.
    return gameEngineStatistics ? gameEngineStatistics->getCurrentVersion() : std::string();
}

// Digests the dictionary and applies the same checks as the digested form.
bool GameEngineInterstitial::checkCampaignSuitable(const platform::PlistValue& campaign,
                                                   const std::optional<std::string>& location) {
    return checkCampaignSuitable(GameEngineConfigDigest::campaign(campaign), location);
}

void GameEngineInterstitial::checkCampaignMediation(const platform::PlistValue& campaign, bool requiresVideo) {
    checkCampaignMediation(GameEngineConfigDigest::campaign(campaign), requiresVideo);
}

void GameEngineInterstitial::checkLine(const char* format, ...) {
    // A selection runs at every menu and goal and repeats the same checks: each is said once.
    va_list args;
    va_start(args, format);
    // The budget decides whether the line is written; see the note at _checkLines.
    _checkLines->vlog(format, args);
    va_end(args);
}

// Checks run in a fixed order and the first failing one logs its reason and rejects the campaign;
// on success it may switch _mediationPolicy.
bool GameEngineInterstitial::checkCampaignSuitable(const GameEngineConfigDigest::Campaign& campaign,
                                                   const std::optional<std::string>& location) {
    const char* n = campaign.name.shown.c_str();
    checkLine("-- Check campaign: '%s'", n);
    if (campaign.notEnabled) {
        checkLine("Skip campaign '%s' because its not enabled", n);
        return false;
    }
    if (campaign.disabled) {
        checkLine("Skip campaign '%s' because its disabled", n);
        return false;
    }
    if (gameEngineAds && gameEngineAds->adsTemporarlyDisabledForType(1)) {
        checkLine("   Skip campaign '%s' because Ads disabled by video watching", n);
        return false;
    }
    // An unknown install type, or no statistics, passes both install filters below.
    const int installType = gameEngineStatistics ? gameEngineStatistics->appFirstInstallType()
                                                 : static_cast<int>(GameEngineStatistics::InstallUnknown);
    if (installType == GameEngineStatistics::InstallPaid && !campaign.installType.accepts("paid")) {
        checkLine("Skip campaign '%s' because app was installed as paid but campaign excludes paid apps", n);
        return false;
    }
    if (installType == GameEngineStatistics::InstallFree && !campaign.installType.accepts("free")) {
        checkLine("Skip campaign '%s' because app was installed as free but campaign excludes free apps", n);
        return false;
    }
    if (!campaign.countries.accepts(GameEngineConfigDigest::lower(_countryCode))) {
        checkLine("Skip campaign '%s' because campaign doesn't target '%s'", n, _countryCode.c_str());
        return false;
    }
    const std::string family = gameEngineDevice ? gameEngineDevice->deviceFamily() : std::string();
    if (!campaign.deviceFamily.accepts(GameEngineConfigDigest::lower(family))) {
        checkLine("Skip campaign '%s' because campaign doesn't target device '%s'", n, family.c_str());
        return false;
    }
    const std::string version = currentVersion();
    // Each bound applies only when present; a version equal to a bound passes.
    if (campaign.minVersion && gameEngineCompareVersions(version, campaign.minVersion->value) < 0) {
        checkLine("Skip campaign '%s' because app version (%s) to low (%s)", n, version.c_str(),
              campaign.minVersion->shown.c_str());
        return false;
    }
    if (campaign.maxVersion && gameEngineCompareVersions(version, campaign.maxVersion->value) > 0) {
        checkLine("Skip campaign '%s' because app version (%s) to high (%s)", n, version.c_str(),
              campaign.maxVersion->shown.c_str());
        return false;
    }
    // Placement checks apply only on the show() path; a named campaign skips them.
    if (location) {
        if (!campaign.locations) {
            checkLine("Skip campaign '%s' because no locations have been specified", n);
            return false;
        }
        const std::string place = GameEngineConfigDigest::lower(*location);
        const std::string& places = *campaign.locations;
        // Substring test: place "menu" matches locations "mainmenu,game", and "all" anywhere in
        // the text accepts every place, including an empty one, which nothing else accepts.
        if ((place.empty() || places.find(place) == std::string::npos) && places.find("all") == std::string::npos) {
            checkLine("Skip campaign '%s' because location doesn't match (%s/%s)", n, platform::logText(*location).c_str(),
                  campaign.locationsShown.c_str());
            return false;
        }
        // Values below 1 disable the gate; with every = 3, stored counts 3 and 6 pass while 7 is
        // skipped.
        const int every = campaign.showAfterRequests;
        const int count = gameEngineStorage ? gameEngineStorage->getIntValueForKey(requestCountKey(*location)) : 0;
        if (every >= 1 && count % every != 0) {
            checkLine("Skip campaign '%s' because show count not reached yet (%d/%d)", n, every, count);
            return false;
        }
    }
    checkLine("   Campaign '%s' matches all filter configuration, policy '%s'", n, campaign.policyName.shown.c_str());
    // A Priority campaign leaves the policy as it is, so it cannot undo a cycle policy set by an
    // earlier campaign in the same run.
    if (campaign.policy == GameEngineConfigDigest::Policy::CycleGlobal)
        _mediationPolicy = PolicyCycleGlobal;
    else if (campaign.policy == GameEngineConfigDigest::Policy::CycleLocation)
        _mediationPolicy = PolicyCycleLocation;
    return true;
}

// Candidates are appended in campaign order and, within a campaign, in listing order; that order
// is the priority Priority follows and the ring the cycle policies walk.
void GameEngineInterstitial::checkCampaignMediation(const GameEngineConfigDigest::Campaign& campaign,
                                                    bool requiresVideo) {
    if (!campaign.hasMediation) return;
    const std::string version = currentVersion();
    const std::string country = GameEngineConfigDigest::lower(_countryCode);
    const int installType = gameEngineStatistics ? gameEngineStatistics->appFirstInstallType()
                                                 : static_cast<int>(GameEngineStatistics::InstallUnknown);
    int found = 0, missed = 0;
    for (const GameEngineConfigDigest::Provider& entry : campaign.mediation) {
        const char* f = entry.framework.shown.c_str();
        checkLine("   -- Check framework: '%s'", f);
        // Names are matched exactly, so a configured name in another case counts as unavailable in
        // this app.
        GameEngineInterstitialBase* interstitial = interstitialWithName(entry.framework.value);
        if (!interstitial) {
            checkLine("   Skip framework '%s' because framework is not available in this app", f);
            continue;
        }
        if (entry.notEnabled) {
            checkLine("   Skip framework '%s' because its not enabled", f);
            continue;
        }
        if (entry.disabled) {
            checkLine("   Skip framework '%s' because its disabled", f);
            continue;
        }
        if (installType == GameEngineStatistics::InstallPaid && !entry.installType.accepts("paid")) {
            checkLine("   Skip framework '%s' because app was installed as paid but framework excludes paid apps", f);
            continue;
        }
        if (installType == GameEngineStatistics::InstallFree && !entry.installType.accepts("free")) {
            checkLine("   Skip framework '%s' because app was installed as free but framework excludes free apps", f);
            continue;
        }
        if (!entry.countries.accepts(country)) {
            checkLine("   Skip framework '%s' because framework doesn't target '%s'", f, _countryCode.c_str());
            continue;
        }
        if (entry.minVersion && gameEngineCompareVersions(version, entry.minVersion->value) < 0) {
            checkLine("   Skip framework '%s' because app version (%s) to low (%s)", f, version.c_str(),
                  entry.minVersion->shown.c_str());
            continue;
        }
        if (entry.maxVersion && gameEngineCompareVersions(version, entry.maxVersion->value) > 0) {
            checkLine("   Skip framework '%s' because app version (%s) to high (%s)", f, version.c_str(),
                  entry.maxVersion->shown.c_str());
            continue;
        }
        // A provider listed by two matching campaigns is kept once, with the campaign that
        // selected it first.
        if (std::any_of(_selectedInterstitials.begin(), _selectedInterstitials.end(),
                        [interstitial](const auto& s) { return s.get() == interstitial; })) {
            checkLine("   Skip framework '%s' because already selected by other campaign", f);
            continue;
        }
        // The campaign name is set before availability is asked and taken back on a miss, so only
        // candidates keep one.
        interstitial->setSelectedCampaignName(campaign.name.value);
        const bool available = requiresVideo ? interstitial->videoAvailable() : interstitial->interstitialAvailable();
        if (available) {
            checkLine("-------> Select as candidate framework '%s' from campaign '%s'", f, campaign.name.shown.c_str());
            _selectedInterstitials.emplace_back(interstitial);
            ++found;
        } else {
            checkLine(requiresVideo ? "   Skip framework '%s' because no video available at the moment"
                                : "   Skip framework '%s' because no interstitial available at the moment",
                  f);
            interstitial->setSelectedCampaignName(std::nullopt);
            ++missed;
        }
    }
    // One analytics event per campaign: Available if any provider was ready, else Miss if one
    // passed the filters but had nothing; nothing when all were filtered out.
    if (gameEngineAnalytics) {
        if (found > 0)
            gameEngineAnalytics->logEvent("Interstitial", "Available");
        else if (missed > 0)
            gameEngineAnalytics->logEvent("Interstitial", "Miss");
    }
}

// Keeps the order of list.
std::vector<GameEngineInterstitialBase*> GameEngineInterstitial::getNonExclusiveInterstitialsFrom(
    const std::vector<Ref<GameEngineInterstitialBase>>& list) const {
    std::vector<GameEngineInterstitialBase*> result;
    for (const auto& interstitial : list)
        if (interstitial->nonExclusiveAlways()) result.push_back(interstitial.get());
    return result;
}

void GameEngineInterstitial::removeInterstitials(const std::vector<GameEngineInterstitialBase*>& remove,
                                                 std::vector<Ref<GameEngineInterstitialBase>>& from) const {
    // Removes by pointer identity; pointers not in from are ignored.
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
    // Case-insensitive; an empty or unknown name gives -1.
    for (size_t i = 0; i < _selectedInterstitials.size(); ++i)
        if (sameText(_selectedInterstitials[i]->name(), name)) return static_cast<int>(i);
    return -1;
}

// Returns nullptr only on an empty list, otherwise always a candidate; the first one is the
// fallback of every policy.
GameEngineInterstitialBase* GameEngineInterstitial::getNextSelectedFrameworkByPolicy(int policy) const {
    if (_selectedInterstitials.empty()) return nullptr;
    const std::string global =
        gameEngineStorage ? gameEngineStorage->getStringValueForKey(kLastFrameworkKey, "") : std::string();
    const std::string local =
        gameEngineStorage ? gameEngineStorage->getStringValueForKey(lastFrameworkKey(_tag), "") : std::string();
    const int count = static_cast<int>(_selectedInterstitials.size());
    // CycleLocation takes the candidate after the one last used at this tag: with [A,B,C], B gives
    // C, while C or no record gives A.
    if (policy == PolicyCycleLocation) {
        const int i = indexOfSelectedInterstitital(local);
        if (i >= 0 && i + 1 < count) return _selectedInterstitials[i + 1].get();
    } else if (policy == PolicyCycleGlobal) {
        // CycleGlobal starts after this tag's last (index 0 with no record), wraps, and steps past
        // the candidate last used anywhere: [A,B,C] with local A and global B gives C; local C and
        // global A gives B; local B and global C runs past the end and gives A.
        int i = indexOfSelectedInterstitital(local) + 1;
        if (i >= count) i = 0;
        if (sameText(_selectedInterstitials[i]->name(), global)) ++i;
        if (i < count) return _selectedInterstitials[i].get();
    }
    return _selectedInterstitials.front().get();
}
