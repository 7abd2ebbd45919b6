#pragma once
// What the main thread reads of a configuration, made once on the configuration's thread beside the
// parse: texts cut to what their use needs, filters lower-cased, numbers clamped, lists capped. A
// list from outside may name one long text at every key for a few bytes each; a selection at a goal
// must not copy and lower-case it each time. Immutable once made; plain data, any thread.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/services/GameEngineMisc.h"
#include "framework/widgets/GameEngineLabelFit.h"
#include "platform/foundation/PropertyList.h"

// What one configuration hands the main thread, counted as it is read: each entry's own size and the
// bytes of its texts. An entry that would pass the bound is dropped, as one past its list's count
// is, so the whole stays within it whatever a binary list shares. One reading's; not shared.
class GameEngineConfigBytes {
public:
    static constexpr size_t kMaxBytes = size_t(256) << 10;
    explicit GameEngineConfigBytes(size_t bytes = kMaxBytes) : _bound(bytes) {}
    // Takes `bytes` when they fit; false, taking nothing and counting one entry dropped, when not.
    bool take(size_t bytes);
    // What a reading holds whatever the bound: parts of a fixed count and size, read first.
    void charge(size_t bytes) { _used += bytes; }
    // Entries dropped with one that did not fit (the rest of its list).
    void drop(size_t entries) { _dropped += entries; }
    size_t used() const { return _used; }
    size_t dropped() const { return _dropped; }

private:
    size_t _bound, _used = 0, _dropped = 0;
};

struct GameEngineConfigDigest {
    static constexpr size_t kLabelBytes = 160;    // a name, a version, an id, a label
    static constexpr size_t kFilterBytes = 4096;  // a filter or a place list
    // An address: a longer one is refused, not cut (a cut address is another one).
    static constexpr size_t kAddressBytes = 2048;
    // A title or a text a label shows: what the label's fit looks at.
    static constexpr size_t kTextBytes = kGameEngineLabelFitMaxBytes;
    static constexpr size_t kMaxCampaigns = 64;
    static constexpr size_t kMaxProvidersPerCampaign = 16;

    // A text as it is matched (cut to its cap) and as a line quotes it (platform::logText of the whole).
    struct Text {
        std::string value, shown;
    };
    // "<name>Include" and "<name>Exclude", lower-cased: a value is rejected when the exclude text
    // contains it, else accepted when there is no include text or the include text contains it.
    struct Filter {
        std::optional<std::string> include, exclude;
        // `value` lower-cased by the caller.
        bool accepts(const std::string& loweredValue) const;
    };
    struct Provider {
        Text framework;
        bool notEnabled = false, disabled = false;
        Filter installType, countries;
        std::optional<Text> minVersion, maxVersion;
    };
    enum class Policy { None, CycleLocation, CycleGlobal };
    struct Campaign {
        Text name;
        bool notEnabled = false, disabled = false;
        Filter installType, countries, deviceFamily;
        std::optional<Text> minVersion, maxVersion;
        std::optional<std::string> locations;  // lower-cased
        std::string locationsShown;
        int showAfterRequests = 0;
        Text policyName;
        Policy policy = Policy::None;
        bool hasMediation = false;
        std::vector<Provider> mediation;
    };
    // "Interstitial" / "Configuration" / provider name, for the providers this game has.
    static constexpr const char* kProviderNames[] = {"Heyzap", "Newsfeed", "Chartboost", "Admob",
                                                     "Vungle", "Adcolony", "Everyplay"};
    struct ProviderSettings {
        bool enabled = false, videoAdsEnabled = false;
        std::optional<std::string> id;
    };
    struct Notification {
        bool present = false, disabled = false;
        int days = 0, hour = 0, minute = 0;  // clamped
        std::optional<std::string> alertBody, alertAction;
        std::optional<int> badge;
    };

    // "Ads": the banner's settings.
    struct Ads {
        static constexpr size_t kMaxLocations = 64;
        // A comma-separated list without its spaces: its first kMaxLocations names, each cut to a label.
        struct Locations {
            std::vector<std::string> names;
            std::string shown;   // the text kept, as a line quotes it
            size_t dropped = 0;  // names past the first kMaxLocations
        };
        // "TemporarlyDisable": which kinds a disabling covers.
        struct Kinds {
            bool all = false, interstitial = false, banner = false;
        };
        bool present = false;  // "Ads" is a dictionary
        bool reloadOnLocationChange = false, reloadOnGetVisible = false;
        bool showAlways = false, showNever = false, showIfInstalledAsFree = false;
        std::optional<Locations> show, bottom, exclude, refresh;
        std::optional<std::string> mopubID, admobID;
        std::optional<Kinds> temporarilyDisable;  // absent: every kind
        std::map<std::string, int, std::less<>> adSizes;  // "AdSizeFor<kind>" by kind, as a size value
    };
    static constexpr const char* kAdSizeKinds[] = {"IPad", "IPhone5", "IPhone"};

    Ads ads;
    bool campaignsListed = false;  // "Interstitial" / "Campaigns" is a list with entries
    std::vector<Campaign> campaigns;
    size_t campaignsDropped = 0, providersDropped = 0;
    std::map<std::string, ProviderSettings, std::less<>> providers;
    Notification notification;
    bool appIsFree = false;                    // "Pricing" / "AppIsFreeOnAppStore"
    std::optional<int> requiredRateCounter;    // "Statistics" / "RequiredRateCounter"
    std::optional<std::string> linkParamPHG;   // "Affiliate" / "LinkParamPHG"
    std::optional<int> replayDisableFor, replayEnableFor;  // "Kamcord" / "DisableFor", "EnableFor"

    static GameEngineConfigDigest fromConfiguration(const platform::PlistValue& config);
    // The same within what `bytes` has left, charged with what is kept.
    static GameEngineConfigDigest fromConfiguration(const platform::PlistValue& config, GameEngineConfigBytes& bytes);
    // One campaign or one mediation entry, as the selection reads it.
    static Campaign campaign(const platform::PlistValue& dict);
    static Provider provider(const platform::PlistValue& dict);
    static Filter filter(const platform::PlistValue& dict, const std::string& name);
    // `text` cut to at most `most` bytes, on a character's start.
    static std::string cut(const std::string& text, size_t most);
    static std::string lower(std::string text);
    static int clampDays(int64_t days);
    // What the bound counts of a text: its bytes (the object itself is its entry's).
    static size_t bytesOf(const std::string& text) { return text.size(); }
    static size_t bytesOf(const std::optional<std::string>& text) { return text ? text->size() : 0; }
    static size_t bytesOf(const Text& text) { return text.value.size() + text.shown.size(); }
    static size_t bytesOf(const std::optional<Text>& text) { return text ? bytesOf(*text) : 0; }
    static size_t bytesOf(const Filter& filter) { return bytesOf(filter.include) + bytesOf(filter.exclude); }
    // An entry's own size and its texts' (a campaign's without its mediation's entries).
    static size_t bytesOf(const Provider& provider);
    static size_t bytesOf(const Campaign& campaign);
};
