// The configuration's digest on arbitrary bytes: whatever list they read as, what the main thread
// will read of it keeps its bounds (texts cut, filters lower-cased, numbers in range, lists capped),
// and the notification's date is computed from it and from the bytes' own numbers without overflow.
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

#include "framework/online/GameEngineConfigDigest.h"
#include "framework/services/GameEngineMisc.h"
#include "platform/foundation/PropertyList.h"

namespace {

using Digest = GameEngineConfigDigest;

// An absent text passes. A present one must fit in kFilterBytes and hold no byte that isupper
// reports as upper-case.
void checkLowered(const std::optional<std::string>& text) {
    if (!text) return;
    if (text->size() > Digest::kFilterBytes) __builtin_trap();
    for (unsigned char c : *text)
        if (std::isupper(c)) __builtin_trap();
}

void checkFilter(const Digest::Filter& f) {
    checkLowered(f.include);
    checkLowered(f.exclude);
}

// The raw value is held to kLabelBytes, while its shown form may run up to 32 bytes longer.
void checkLabel(const Digest::Text& t) {
    if (t.value.size() > Digest::kLabelBytes || t.shown.size() > Digest::kLabelBytes + 32) __builtin_trap();
}

// Whatever the inputs, even raw extremes, the date must fall within kMaxDaysAway plus two days of
// now in either direction, so out-of-range days must be clamped and not wrap.
void checkDate(GameEngineMisc& misc, int days, int hour, int min) {
    const auto now = std::chrono::system_clock::now();
    const auto date = misc.getDateForDaysAtHourAndMinute(days, hour, min, now);
    const auto reach = std::chrono::hours(24 * (GameEngineMisc::kMaxDaysAway + 2));
    if (date > now + reach || date < now - reach) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Made once and kept for the whole process, so every input reuses it.
    static GameEngineMisc* misc = new GameEngineMisc();
    // The first twelve bytes are also three numbers for the date as they are.
    if (size >= 12) {
        // memcpy reads the three numbers without an alignment requirement and in the host's byte
        // order.
        int32_t n[3];
        std::memcpy(n, data, sizeof n);
        checkDate(*misc, n[0], n[1], n[2]);
    }
    // The same bytes are then read as a whole list. Inputs that do not parse stop here, after the
    // date check.
    const std::optional<platform::PlistValue> config =
        platform::parsePlist(std::string(reinterpret_cast<const char*>(data), size));
    if (!config) return 0;
    const Digest d = Digest::fromConfiguration(*config);

    if (d.campaigns.size() > Digest::kMaxCampaigns) __builtin_trap();
    for (const Digest::Campaign& c : d.campaigns) {
        checkLabel(c.name);
        checkLabel(c.policyName);
        if (c.minVersion) checkLabel(*c.minVersion);
        if (c.maxVersion) checkLabel(*c.maxVersion);
        checkFilter(c.installType);
        checkFilter(c.countries);
        checkFilter(c.deviceFamily);
        checkLowered(c.locations);
        // The shown form of the locations has its own bound, matching the shown form of a label.
        if (c.locationsShown.size() > Digest::kLabelBytes + 32) __builtin_trap();
        if (c.mediation.size() > Digest::kMaxProvidersPerCampaign) __builtin_trap();
        for (const Digest::Provider& p : c.mediation) {
            checkLabel(p.framework);
            checkFilter(p.installType);
            checkFilter(p.countries);
        }
    }
    for (const auto& [name, s] : d.providers)
        if (s.id && s.id->size() > Digest::kLabelBytes) __builtin_trap();
    // Each of the four ad lists may be absent. A present one is capped both in its number of names
    // and in each name's length.
    for (const auto* list : {&d.ads.show, &d.ads.bottom, &d.ads.exclude, &d.ads.refresh}) {
        if (!*list) continue;
        if ((*list)->names.size() > Digest::Ads::kMaxLocations) __builtin_trap();
        for (const std::string& name : (*list)->names)
            if (name.size() > Digest::kLabelBytes) __builtin_trap();
    }
    // Every ad size must be one of the four values 0 to 3.
    for (const auto& [kind, value] : d.ads.adSizes)
        if (value < 0 || value > 3) __builtin_trap();

    const Digest::Notification& n = d.notification;
    if (n.days < -GameEngineMisc::kMaxDaysAway || n.days > GameEngineMisc::kMaxDaysAway) __builtin_trap();
    if (n.hour < 0 || n.hour > 23 || n.minute < 0 || n.minute > 59) __builtin_trap();
    if (n.alertBody && n.alertBody->size() > Digest::kFilterBytes) __builtin_trap();
    checkDate(*misc, n.days, n.hour, n.minute);
    return 0;
}
