/*
 * Turns a parsed configuration property list into a GameEngineConfigDigest in one pass.
 * fromConfiguration reads "Ads", "Interstitial", "Notification" and a few single keys, and calls
 * campaign, provider and filter for the interstitial campaigns; these go through the anonymous
 * helpers that cut, lower-case and quote texts. One GameEngineConfigBytes is threaded through the
 * whole reading: fixed parts are charged, while location names, campaigns and mediation entries
 * are taken one by one and dropped once the bound is reached. Texts are cut with utf8Prefix, so a
 * cut never splits a character, and each Text keeps both the cut value and a logText quote of the
 * whole.
 */
#include "framework/online/GameEngineConfigDigest.h"

#include <algorithm>
#include <cctype>

#include "platform/foundation/LogText.h"
#include "platform/foundation/Utf8.h"

using platform::PlistValue;

namespace {

// Campaign and mediation keys are optional; values of any other kind than a text or a number count
// as absent. A long text is never copied whole.
const std::string* textOf(const PlistValue& dict, const std::string& key, std::string& number) {
    // The returned pointer refers either into `dict` or to the caller's `number`, so the caller's
    // `number` must outlive every use of it; a number is rendered into that buffer through
    // stringValue.
    const PlistValue& v = dict[key];
    if (v.isString()) return v.string();
    if (v.isNumber()) {
        number = v.stringValue();
        return &number;
    }
    return nullptr;
}

// The value is cut to kLabelBytes for matching, while shown quotes the uncut text; a key holding
// neither a text nor a number gives nullopt, so optional fields stay absent.
std::optional<GameEngineConfigDigest::Text> label(const PlistValue& dict, const std::string& key) {
    std::string number;
    const std::string* t = textOf(dict, key, number);
    if (!t) return std::nullopt;
    return GameEngineConfigDigest::Text{GameEngineConfigDigest::cut(*t, GameEngineConfigDigest::kLabelBytes),
                                        platform::logText(*t)};
}

// An absent key gives a Text with both strings empty, which is what a missing name or policy
// compares as.
GameEngineConfigDigest::Text labelOrEmpty(const PlistValue& dict, const std::string& key) {
    return label(dict, key).value_or(GameEngineConfigDigest::Text{});
}

// The text is cut to kFilterBytes before lowering, so a long list is lowered only up to its cap.
std::optional<std::string> loweredList(const PlistValue& dict, const std::string& key) {
    std::string number;
    const std::string* t = textOf(dict, key, number);
    if (!t) return std::nullopt;
    return GameEngineConfigDigest::lower(GameEngineConfigDigest::cut(*t, GameEngineConfigDigest::kFilterBytes));
}

// An absent "Enabled" does not count as off; only a present value whose boolValue is false does.
bool enabledPresentAndNo(const PlistValue& dict) {
    const PlistValue& v = dict["Enabled"];
    return !v.isNone() && !v.boolValue();
}

std::optional<int> integer(const PlistValue& v) {
    // A value that isNone gives nullopt, so an unset counter differs from a zero one.
    if (v.isNone()) return std::nullopt;
    return v.intValue();
}

}  // namespace

bool GameEngineConfigBytes::take(size_t bytes) {
    // Written as a subtraction so that _used + bytes cannot overflow. _used can already exceed
    // _bound because charge adds without a check, and then every take fails. With a bound of 100
    // and 90 used, take(10) succeeds and take(11) fails and counts one drop.
    if (_used > _bound || bytes > _bound - _used) {
        ++_dropped;
        return false;
    }
    _used += bytes;
    return true;
}

size_t GameEngineConfigDigest::bytesOf(const Provider& p) {
    return sizeof p + bytesOf(p.framework) + bytesOf(p.installType) + bytesOf(p.countries) + bytesOf(p.minVersion) +
           bytesOf(p.maxVersion);
}

size_t GameEngineConfigDigest::bytesOf(const Campaign& c) {
    return sizeof c + bytesOf(c.name) + bytesOf(c.installType) + bytesOf(c.countries) + bytesOf(c.deviceFamily) +
           bytesOf(c.minVersion) + bytesOf(c.maxVersion) + bytesOf(c.locations) + bytesOf(c.locationsShown) +
           bytesOf(c.policyName);
}

std::string GameEngineConfigDigest::cut(const std::string& text, size_t most) { return platform::utf8Prefix(text, most); }

std::string GameEngineConfigDigest::lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

int GameEngineConfigDigest::clampDays(int64_t days) {
    // Clamped in 64 bits before narrowing, so a huge day count becomes plus or minus kMaxDaysAway
    // instead of wrapping in the int cast.
    return static_cast<int>(std::clamp<int64_t>(days, -GameEngineMisc::kMaxDaysAway, GameEngineMisc::kMaxDaysAway));
}

bool GameEngineConfigDigest::Filter::accepts(const std::string& value) const {
    // An empty value is found in no text.
    const auto has = [&value](const std::string& list) { return !value.empty() && list.find(value) != std::string::npos; };
    // The exclude list wins: a value it contains is rejected even when the include list has it
    // too. With include "us,gb", "us" is accepted and "fr" rejected; an empty value is rejected
    // whenever an include list exists, and accepted when neither list does.
    if (exclude && has(*exclude)) return false;
    return !include || has(*include);
}

GameEngineConfigDigest::Filter GameEngineConfigDigest::filter(const PlistValue& dict, const std::string& name) {
    // Each half is absent when its key holds neither a text nor a number.
    return Filter{loweredList(dict, name + "Include"), loweredList(dict, name + "Exclude")};
}

GameEngineConfigDigest::Provider GameEngineConfigDigest::provider(const PlistValue& dict) {
    Provider p;
    p.framework = labelOrEmpty(dict, "Framework");
    p.notEnabled = enabledPresentAndNo(dict);
    p.disabled = dict["Disabled"].boolValue();
    p.installType = filter(dict, "AppInstallType");
    p.countries = filter(dict, "Countries");
    p.minVersion = label(dict, "MinAppVersion");
    p.maxVersion = label(dict, "MaxAppVersion");
    return p;
}

GameEngineConfigDigest::Campaign GameEngineConfigDigest::campaign(const PlistValue& dict) {
    Campaign c;
    c.name = labelOrEmpty(dict, "Name");
    c.notEnabled = enabledPresentAndNo(dict);
    c.disabled = dict["Disabled"].boolValue();
    c.installType = filter(dict, "AppInstallType");
    c.countries = filter(dict, "Countries");
    c.deviceFamily = filter(dict, "DeviceFamily");
    c.minVersion = label(dict, "MinAppVersion");
    c.maxVersion = label(dict, "MaxAppVersion");
    c.locations = loweredList(dict, "Locations");
    // `locations` being present means textOf found a text or a number for the same key, so the
    // dereference below has a value; shown is quoted from the uncut text.
    if (c.locations) {
        std::string number;
        c.locationsShown = platform::logText(*textOf(dict, "Locations", number));
    }
    c.showAfterRequests = dict["ShowAfterRequests"].intValue();
    c.policyName = labelOrEmpty(dict, "Policy");
    // Policy names match case-insensitively; any other name, or none, leaves Policy::None while
    // policyName keeps what was written.
    const std::string policy = lower(c.policyName.value);
    if (policy == "cycleglobal")
        c.policy = Policy::CycleGlobal;
    else if (policy == "cyclelocation")
        c.policy = Policy::CycleLocation;
    const PlistValue& mediation = dict["Mediation"];
    // An empty array still sets hasMediation; entries past kMaxProvidersPerCampaign are not read
    // here and are counted by fromConfiguration.
    c.hasMediation = mediation.isArray();
    if (c.hasMediation) {
        const size_t n = std::min(mediation.size(), kMaxProvidersPerCampaign);
        c.mediation.reserve(n);
        for (size_t i = 0; i < n; ++i) c.mediation.push_back(provider(mediation[i]));
    }
    return c;
}

namespace {

// Splits a comma-separated text into names, skipping every space, and builds shown from the same
// names joined by commas; each name is taken from `bytes` before it is kept. A value that is not a
// text gives nullopt.
std::optional<GameEngineConfigDigest::Ads::Locations> locations(const PlistValue& ads, const char* key,
                                                                 GameEngineConfigBytes& bytes) {
    using Ads = GameEngineConfigDigest::Ads;
    const PlistValue& value = ads[key];
    if (!value.isString()) return std::nullopt;
    Ads::Locations out;
    std::string text;
    size_t start = 0;
    const std::string& whole = *value.string();
    // Walks the text once, spaces dropped, up to the name past the last kept.
    for (size_t i = 0; i <= whole.size(); ++i) {
        // A virtual comma past the end closes the last name, so the loop needs no separate tail
        // step.
        const char c = i < whole.size() ? whole[i] : ',';
        if (c == ' ') continue;
        if (c != ',') {
            text += c;
            continue;
        }
        // `text` holds the earlier names joined by commas, and `start` marks where the current
        // name began.
        std::string name = GameEngineConfigDigest::cut(text.substr(start), GameEngineConfigDigest::kLabelBytes);
        if (!bytes.take(sizeof name + name.size())) {
            // Removes the refused name and the comma before it, so shown matches names exactly;
            // with start 0 nothing was kept and shown ends up empty.
            text.resize(start ? start - 1 : 0);
            break;
        }
        out.names.push_back(std::move(name));
        if (i == whole.size()) break;
        if (out.names.size() == Ads::kMaxLocations) {
            // Counts the names left after this comma: with 66 names, one comma remains after the
            // 64th, giving 2 dropped.
            out.dropped = 1 + size_t(std::count(whole.begin() + long(i) + 1, whole.end(), ','));
            break;
        }
        text += ',';
        start = text.size();
    }
    out.shown = platform::logText(text);
    // If the quote does not fit, the names are kept but shown is emptied.
    if (!bytes.take(out.shown.size())) out.shown.clear();
    // Only the names kept are counted: no room beside them.
    out.names.shrink_to_fit();
    return out;
}

int adSize(const PlistValue& value) {
    // A value that is not a text is rendered with stringValue; matching is case-insensitive and
    // anything unrecognised maps to 0.
    const std::string name =
        GameEngineConfigDigest::lower(GameEngineConfigDigest::cut(value.isString() ? *value.string() : value.stringValue(),
                                                                  GameEngineConfigDigest::kLabelBytes));
    // The banner's size values: 0 small, 1 normal, 2 large, 3 smart.
    if (name == "normal") return 1;
    if (name == "large") return 2;
    if (name == "smart") return 3;
    return 0;
}

}  // namespace

// Reads against a fresh bound of kMaxBytes whose counts are then discarded.
GameEngineConfigDigest GameEngineConfigDigest::fromConfiguration(const PlistValue& config) {
    GameEngineConfigBytes bytes;
    return fromConfiguration(config, bytes);
}

GameEngineConfigDigest GameEngineConfigDigest::fromConfiguration(const PlistValue& config, GameEngineConfigBytes& bytes) {
    GameEngineConfigDigest d;
    // Its own fields, and the few texts of a fixed count and size below.
    bytes.charge(sizeof d);
    // When "Ads" is not a dictionary, present stays false and every Ads field keeps its default.
    if (const PlistValue& ads = config["Ads"]; ads.isDict()) {
        Ads& out = d.ads;
        out.present = true;
        out.reloadOnLocationChange = ads["ReloadOnLocationChange"].boolValue();
        out.reloadOnGetVisible = ads["ReloadOnGetVisible"].boolValue();
        out.showAlways = ads["ShowAlways"].boolValue();
        out.showNever = ads["ShowNever"].boolValue();
        out.showIfInstalledAsFree = ads["ShowIfAppWasInstalledAsFree"].boolValue();
        out.show = locations(ads, "ShowLocations", bytes);
        out.bottom = locations(ads, "ShowLocationsBottom", bytes);
        out.exclude = locations(ads, "ShowLocationsExclude", bytes);
        out.refresh = locations(ads, "ShowLocationsRefresh", bytes);
        // An id that is neither a text nor an integer leaves the field nullopt, which charges
        // nothing.
        for (auto [key, unit] : {std::pair{"MopubID", &out.mopubID}, std::pair{"AdmobID", &out.admobID}}) {
            const PlistValue& id = ads[key];
            if (id.isString()) *unit = cut(*id.string(), kLabelBytes);
            else if (id.isInteger()) *unit = id.stringValue();
            bytes.charge(bytesOf(*unit));
        }
        if (const PlistValue& kinds = ads["TemporarlyDisable"]; !kinds.isNone()) {
            const std::string text =
                lower(cut(kinds.isString() ? *kinds.string() : kinds.stringValue(), kFilterBytes));
            // Each kind is a substring test on the lowered text, so the words may come in any
            // order and with any separators.
            out.temporarilyDisable = Ads::Kinds{text.find("all") != std::string::npos,
                                                text.find("interstitial") != std::string::npos,
                                                text.find("banner") != std::string::npos};
        }
        // Only kinds whose key is present get an entry, so a missing entry means no size was
        // given.
        for (const char* kind : kAdSizeKinds)
            if (const PlistValue& size = ads[std::string("AdSizeFor") + kind]; !size.isNone())
                out.adSizes.emplace(kind, adSize(size));
    }
    const PlistValue& interstitial = config["Interstitial"];
    const PlistValue& campaigns = interstitial["Campaigns"];
    if (campaigns.isArray()) {
        // campaignsListed reflects the list, not what is kept: it stays true even when every entry
        // is skipped. With 70 entries, 64 are read and campaignsDropped is 6.
        d.campaignsListed = campaigns.size() > 0;
        const size_t n = std::min(campaigns.size(), kMaxCampaigns);
        if (campaigns.size() > n) d.campaignsDropped = campaigns.size() - n;
        d.campaigns.reserve(n);
        for (size_t i = 0; i < n; ++i) {
            const PlistValue& c = campaigns[i];
            // Providers over the cap are counted from the raw list before any check, including
            // those of entries skipped afterwards.
            const size_t providers = c["Mediation"].size();
            if (providers > kMaxProvidersPerCampaign) d.providersDropped += providers - kMaxProvidersPerCampaign;
            // A campaign that is no dictionary is passed over by the selection.
            if (!c.isDict()) continue;
            Campaign kept = campaign(c);
            // A campaign that does not fit is skipped with one drop counted, and later, smaller
            // ones may still fit.
            if (!bytes.take(bytesOf(kept))) continue;
            // Its mediation in order, as far as the bound takes it.
            auto fits = std::find_if(kept.mediation.begin(), kept.mediation.end(),
                                     [&bytes](const Provider& p) { return !bytes.take(bytesOf(p)); });
            if (fits != kept.mediation.end()) {
                // take already counted the first refused provider, so only those after it are
                // added: with 5 providers and the fourth refused, end minus fits is 2 and drop
                // adds 1.
                bytes.drop(size_t(kept.mediation.end() - fits) - 1);
                kept.mediation.erase(fits, kept.mediation.end());
                kept.mediation.shrink_to_fit();
            }
            d.campaigns.push_back(std::move(kept));
        }
        // Room was made for every entry listed; only those kept are counted.
        d.campaigns.shrink_to_fit();
    }
    const PlistValue& settings = interstitial["Configuration"];
    for (const char* name : kProviderNames) {
        const PlistValue& value = settings[name];
        if (value.isDict()) {
            ProviderSettings s;
            s.enabled = value["Enabled"].boolValue();
            s.videoAdsEnabled = value["VideoAdsEnabled"].boolValue();
            const PlistValue& id = value["ID"];
            if (id.isString()) s.id = cut(*id.string(), kLabelBytes);
            else if (id.isInteger()) s.id = id.stringValue();
            // A map's node: the settings, the name and its links.
            bytes.charge(sizeof s + bytesOf(s.id) + 64);
            d.providers.emplace(name, std::move(s));
        }
    }

    const PlistValue& n = config["Notification"];
    if (n.isDict()) {
        Notification& out = d.notification;
        out.present = true;
        // An absent "Disabled" means not disabled.
        out.disabled = n.contains("Disabled") && n["Disabled"].boolValue();
        // The day count is read wide and clamped before narrowing; hour and minute are clamped to
        // a clock's ranges.
        out.days = clampDays(n["Days"].integerValue());
        out.hour = std::clamp(n["Hour"].intValue(), 0, 23);
        out.minute = std::clamp(n["Min"].intValue(), 0, 59);
        // A notification's text is a line or two on the lock screen.
        if (n.contains("AlertBody")) out.alertBody = cut(n["AlertBody"].stringValue(), kFilterBytes);
        if (n.contains("AlertAction")) out.alertAction = cut(n["AlertAction"].stringValue(), kLabelBytes);
        if (n.contains("BadgeValue")) out.badge = n["BadgeValue"].intValue();
        bytes.charge(bytesOf(out.alertBody) + bytesOf(out.alertAction));
    }

    d.appIsFree = config["Pricing"]["AppIsFreeOnAppStore"].boolValue();
    d.requiredRateCounter = integer(config["Statistics"]["RequiredRateCounter"]);
    const PlistValue& param = config["Affiliate"]["LinkParamPHG"];
    if (param.isString()) d.linkParamPHG = cut(*param.string(), kFilterBytes);
    // Charged even when absent, where bytesOf gives 0.
    bytes.charge(bytesOf(d.linkParamPHG));
    d.replayDisableFor = integer(config["Kamcord"]["DisableFor"]);
    d.replayEnableFor = integer(config["Kamcord"]["EnableFor"]);
    return d;
}
