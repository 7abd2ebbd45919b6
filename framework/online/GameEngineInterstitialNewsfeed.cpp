/*
 * Implements the newsfeed interstitial. It reads a "Newsfeed" listing of feeds (a picture plus
 * touch areas with actions) from the configuration, gets each feed's picture from disk or the
 * network, and shows one feed at a time in a full-screen layer over the mediation's layer. Two
 * repeating timers drive it: a 5 s check rebuilds the feeds when the fetch interval has passed or
 * the state is dirty, and a 0.1 s show timer puts a feed up once the show delay since the last
 * showing has passed. Picture work is asynchronous: downloadFeeds walks the list, the texture
 * cache's loading thread decodes files, and each completion calls back and walks again. The
 * rotation index and the last-shown date persist in newsfeed.plist, and the layer turns touches
 * and controller keys into actions.
 */
#include "framework/online/GameEngineInterstitialNewsfeed.h"

#include <algorithm>
#include <chrono>
#include <strings.h>

#include "engine/base/QNDirector.h"
#include "engine/base/QNScheduler.h"
#include "engine/input/QNTouchDispatcher.h"
#include "engine/textures/QNTextureCache.h"
#include "framework/audio/GameEngineAudio.h"
#include "framework/input/GameEngineGameController.h"
#include "framework/online/GameEngineAds.h"
#include "framework/online/GameEngineAffiliate.h"
#include "framework/online/GameEngineAnalytics.h"
#include "framework/online/GameEngineAppConfig.h"
#include "framework/online/GameEngineConfigDigest.h"
#include "framework/online/GameEngineDownloadedPictures.h"
#include "framework/online/GameEngineInterstitial.h"
#include "framework/services/GameEngineDevice.h"
#include "framework/services/GameEngineStorage.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/LogBudget.h"
#include "platform/foundation/LogText.h"
#include "platform/foundation/Paths.h"
#include "platform/input/UITouch.h"

// Set by Instance and cleared only by the destructor of the instance it still points to.
GameEngineInterstitialNewsfeed* gameEngineInterstitialNewsfeed = nullptr;
// The layer onBackKey acts on: set by each layer's init and cleared by that layer's hide or
// destructor.
GameEngineNewsFeedLayer* GameEngineNewsFeedLayer::_current = nullptr;

namespace {

// Storage key for the rotation index, written each time a feed is shown.
const char* kNextIndexKey = "GameEngineNewsFeedNextNewsIndex";
// Storage key for the last showing's date, read at init and written by storeNewsState.
const char* kDateLastShownKey = "GameEngineNewsFeedDateLastShown";

// A missing or non-string value gives ""; a string is cut to kLabelBytes.
std::string labelOf(const platform::PlistValue& dict, const char* key) {
    const platform::PlistValue& v = dict[key];
    return v.isString() ? GameEngineConfigDigest::cut(*v.string(), GameEngineConfigDigest::kLabelBytes) : std::string();
}

// An address as given, when it is one a feed can use: within an address's length and, for
// `webOnly`, http or https; "" and `refused` set for one given that is not.
std::string addressOf(const platform::PlistValue& dict, const char* key, bool webOnly, bool* refused) {
    // Nothing given (missing, not a string, or empty) returns "" and leaves `refused` as it was,
    // so only a given but unusable address is reported.
    const platform::PlistValue& v = dict[key];
    if (!v.isString() || v.string()->empty()) return {};
    const std::string& address = *v.string();
    if (address.size() > GameEngineConfigDigest::kAddressBytes ||
        (webOnly && !GameEngineInterstitialNewsfeed::isWebAddress(address))) {
        *refused = true;
        return {};
    }
    return address;
}

// A map node of the picture names' set, beside its text.
constexpr size_t kNameNodeBytes = 64;

// Any non-boolean value, a string "YES" included, counts as absent and gives the fallback.
bool boolOf(const platform::PlistValue& dict, const char* key, bool fallback) {
    const platform::PlistValue& v = dict[key];
    return v.isBool() ? v.boolValue() : fallback;
}

// Out-of-range numbers saturate rather than wrap.
int intOf(const platform::PlistValue& dict, const char* key) {
    // For example 5000000000 becomes INT32_MAX; a missing value, a real or a string reads as 0.
    const platform::PlistValue& v = dict[key];
    return v.isInteger() ? static_cast<int>(std::clamp<int64_t>(v.integerValue(), INT32_MIN, INT32_MAX)) : 0;
}

// The name must be strictly longer than the tail: "a.png" ends with ".png", but ".png" alone does
// not.
bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() > tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Where a downloaded picture of that name is kept.
std::string pictureFile(const std::string& name) { return GameEngineDownloadedPictures::pathOf(name); }

QNScheduler* scheduler() { return QNDirector::sharedDirector()->scheduler(); }

// Without an analytics object the event is dropped; `lines` is handed on so the event can log
// through the feeds' log budget.
void analytics(const std::string& category, const std::string& action, const std::string& label,
               platform::LogBudget* lines = nullptr) {
    if (gameEngineAnalytics) gameEngineAnalytics->logEventActionLabel(category, action, label, lines);
}

// The click sound is played only when an audio object exists.
void click() {
    if (gameEngineAudio) gameEngineAudio->playEffect("Click.wav");
}

}  // namespace

// ---- provider ----

GameEngineInterstitialNewsfeed* GameEngineInterstitialNewsfeed::Instance() {
    // Created and initialised on the first call; init schedules both timers, so this first call is
    // what starts the provider ticking.
    if (!gameEngineInterstitialNewsfeed) {
        gameEngineInterstitialNewsfeed = new GameEngineInterstitialNewsfeed();
        gameEngineInterstitialNewsfeed->init();
    }
    return gameEngineInterstitialNewsfeed;
}

GameEngineInterstitialNewsfeed::~GameEngineInterstitialNewsfeed() {
    // Cleared only when the global still points here, so a second instance's destruction leaves
    // the first registered.
    if (gameEngineInterstitialNewsfeed == this) gameEngineInterstitialNewsfeed = nullptr;
}

// Sets _stopped so pending load and decode callbacks drop their results and keepDecodedImages
// starts no decode, removes any layer on screen, then cancels every selector this provider
// schedules. Nothing here sets _stopped back.
void GameEngineInterstitialNewsfeed::stopTimers() {
    _stopped = true;
    hide();
    {
        scheduler()->unscheduleSelector(static_cast<SEL_SCHEDULE>(&GameEngineInterstitialNewsfeed::checkDownloadTimer), this);
        scheduler()->unscheduleSelector(static_cast<SEL_SCHEDULE>(&GameEngineInterstitialNewsfeed::showTimer), this);
        scheduler()->unscheduleSelector(static_cast<SEL_SCHEDULE>(&GameEngineInterstitialNewsfeed::makeVisible), this);
        scheduler()->unscheduleSelector(static_cast<SEL_SCHEDULE>(&GameEngineInterstitialNewsfeed::allowTouch), this);
    }
}

bool GameEngineInterstitialNewsfeed::init() {
    if (!GameEngineInterstitialBase::init()) return false;
    _name = "Newsfeed";
    setNonExclusiveAlways(true);
    // Two hours, until appConfigurationChanged replaces it with the listing's value or its
    // default.
    _fetchNewInSeconds = 7200;
    _newsStorage = Ref<GameEngineStorage>::adopt(new GameEngineStorage());
    _newsStorage->initWithFile("newsfeed.plist");
    // With no stored date it is epoch 0, so the show delay counts as already passed at the first
    // eligible tick.
    _dateLastShown = _newsStorage->getDateValueForKey(kDateLastShownKey).value_or(platform::PlistDate::fromUnixTime(0));
    _dateLastDownload = platform::PlistDate::fromUnixTime(0);
    _nextFeedIndex = _newsStorage->getIntValueForKey(kNextIndexKey, 0);
    QNLog("GameEngineInterstitialNewsfeed: Last shown date                : %.0f", _dateLastShown.unixTime());
    QNLog("GameEngineInterstitialNewsfeed: Next news index                : %d", _nextFeedIndex);
    // The download check runs every 5 s and the show timer every 0.1 s; both repeat until
    // stopTimers.
    scheduler()->scheduleSelector(static_cast<SEL_SCHEDULE>(&GameEngineInterstitialNewsfeed::checkDownloadTimer), this,
                                  5.0f, QNTimerRepeatForever, 0, false);
    scheduler()->scheduleSelector(static_cast<SEL_SCHEDULE>(&GameEngineInterstitialNewsfeed::showTimer), this, 0.1f,
                                  QNTimerRepeatForever, 0, false);
    // Dirty, so the first configuration change or check builds the feeds whatever the fetch
    // interval says.
    _isDirty = true;
    return true;
}

double GameEngineInterstitialNewsfeed::now() const {
    // A set _dateSource replaces the system clock; both give seconds since the Unix epoch, which
    // every date here is compared in.
    if (_dateSource) return _dateSource();
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

bool GameEngineInterstitialNewsfeed::hasTimePassedInterval(const std::optional<platform::PlistDate>& date,
                                                           double interval) const {
    // No date counts as passed. The comparison is strict: date 1000 with interval 7200 passes only
    // once now exceeds 8200.
    return !date || now() > date->unixTime() + interval;
}

bool GameEngineInterstitialNewsfeed::isImageFileName(const std::string& name) {
    // One the pictures' store could never keep would be asked for, and refused, at every build.
    if (!GameEngineDownloadedPictures::isKeptName(name) || name[0] == '.' || name.find('\\') != std::string::npos)
        return false;
    // Control bytes and DEL anywhere in the name refuse it.
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f) return false;
    // The extension test is case-sensitive: "a.PNG" is refused.
    return endsWith(name, ".png") || endsWith(name, ".jpg") || endsWith(name, ".jpeg");
}

bool GameEngineInterstitialNewsfeed::isWebAddress(const std::string& url) {
    return strncasecmp(url.c_str(), "http://", 7) == 0 || strncasecmp(url.c_str(), "https://", 8) == 0;
}

void GameEngineInterstitialNewsfeed::appConfigurationChanged() {
    // Without a listing the default fetch interval is restored.
    const GameEngineNewsfeedListing* listing = gameEngineAppConfig ? gameEngineAppConfig->newsfeedListing() : nullptr;
    _fetchNewInSeconds = listing ? listing->fetchNewInSeconds : GameEngineNewsfeedListing::kDefaultFetchSeconds;
    // A pending build happens now rather than at the next 5 s check.
    if (_isDirty) checkAndDownloadNews();
}

void GameEngineInterstitialNewsfeed::checkDownloadTimer(float) {
    // The flag is set before the call because checkAndDownloadNews returns early, keeping it, when
    // no listing is there, a layer shows or a walk is under way; the next tick then tries again.
    if (hasTimePassedInterval(_dateLastDownload, _fetchNewInSeconds) || _isDirty) {
        _isDirty = true;
        checkAndDownloadNews();
    }
}

void GameEngineInterstitialNewsfeed::checkAndDownloadNews() {
    const GameEngineNewsfeedListing* listing = gameEngineAppConfig ? gameEngineAppConfig->newsfeedListing() : nullptr;
    // No rebuild while a feed is shown: resetFeeds releases every feed's picture, the shown one
    // included. _isDirty stays set, so a check after hide builds.
    if (!listing || !listing->configured || _newsFeedLayer) return;
    // The same configuration's feeds are built again once their walk is over; a new configuration's
    // are built whatever transfers of the last are under way.
    const uint64_t generation = gameEngineAppConfig->generation();
    // Whether this configuration generation has been built before.
    const bool again = _builtFor == generation;
    // The same configuration with a walk under way waits; a new generation goes on even while
    // transfers of the old list run.
    if (again && _isDownloading) return;
    // Cleared only once past the returns that mean "try again later".
    _isDirty = false;
    // The check asks again every 5 s: its lines are said once a configuration.
    _lines = gameEngineAppConfig->lines().feeds;
    // These two returns leave _dateLastDownload as it was, so each 5 s check comes back here.
    if (listing->notEnabled) {
        say("GameEngineInterstitialNewsfeed: Not enabled");
        return;
    }
    if (listing->disabled) {
        say("GameEngineInterstitialNewsfeed: Disabled");
        return;
    }
    // The build time, from which the next fetch interval is counted.
    _dateLastDownload = platform::PlistDate::fromUnixTime(now());
    // A rebuild of a configuration already built says nothing of what it said then.
    if (again) _lines->hush();
    _builtFor = generation;
    // Passed on to each new feed's quiet flag, which keeps retries out of analytics and the
    // download's lines.
    _builtAgain = again;
    say("GameEngineInterstitialNewsfeed: trying to download news... next download try in %d seconds",
        static_cast<int>(_fetchNewInSeconds));
    // The old list's pictures are released before the new list is made.
    resetFeeds();
    createFeeds();
}

// Formats into _lines, which checkAndDownloadNews sets first; every caller runs after it.
void GameEngineInterstitialNewsfeed::say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    _lines->vlog(format, args);
    va_end(args);
}

// Compares by pointer with the current list; async callbacks use it to drop results for feeds of a
// list since replaced.
bool GameEngineInterstitialNewsfeed::isListed(const GameEngineInterstitialNewsfeedFeed* feed) const {
    return std::any_of(_feeds.begin(), _feeds.end(), [feed](const auto& f) { return f.get() == feed; });
}

// Whether a network transfer entry currently points at this feed, as opposed to a file read.
bool GameEngineInterstitialNewsfeed::isTransferring(const GameEngineInterstitialNewsfeedFeed* feed) const {
    return std::any_of(_feedDownloads.begin(), _feedDownloads.end(), [feed](const auto& d) { return d.second.get() == feed; });
}

void GameEngineInterstitialNewsfeed::resetFeeds() {
    say("GameEngineInterstitialNewsfeed: Reset all feeds");
    // Feeds still named by a transfer entry stay alive through it, so downloadFeed can hand that
    // transfer to the new list.
    for (const Ref<GameEngineInterstitialNewsfeedFeed>& feed : _feeds) letGoOfImage(feed.get());
    _feeds.clear();
}

void GameEngineInterstitialNewsfeed::createFeeds() {
    const GameEngineNewsfeedListing* listing = gameEngineAppConfig ? gameEngineAppConfig->newsfeedListing() : nullptr;
    // Without a "Feeds" array no feeds are built and no walk starts.
    if (!listing || !listing->present) return;
    // The delays are taken from the listing at each build; the millisecond ones are divided by
    // 1000 when scheduled.
    _showDelayInSeconds = listing->showDelayInSeconds;
    _popupDelayMilliSeconds = static_cast<float>(listing->popupDelayMilliSeconds);
    _firstClickDelayMilliSeconds = static_cast<float>(listing->firstClickDelayMilliSeconds);
    size_t actionsDropped = 0;
    for (const GameEngineNewsfeedListing::Feed& f : listing->feeds) {
        const std::string shown = platform::logText(f.name);
        const char* n = shown.c_str();
        // Switches are tested in this order, each with its own line: not enabled, disabled,
        // application installed.
        if (!f.enabled) {
            say("GameEngineInterstitialNewsfeed: Feed '%s' not enabled", n);
            continue;
        }
        if (f.disabled) {
            say("GameEngineInterstitialNewsfeed: Feed '%s' is disabled", n);
            continue;
        }
        if (appIsInstalled(f.applicationKey)) {
            say("GameEngineInterstitialNewsfeed: Skip feed '%s' because application '%s' already installed", n,
                platform::logText(f.applicationKey).c_str());
            continue;
        }
        auto feed = autoreleased(new GameEngineInterstitialNewsfeedFeed());
        feed->name = f.name;
        // On a rebuild of the same generation the feed is quiet.
        feed->quiet = _builtAgain;
        // The refused address was already dropped by read; this only says so.
        if (f.imageIgnored)
            say("GameEngineInterstitialNewsfeed: ignored image address of feed '%s' (http/https, at most %zu bytes)", n,
                GameEngineConfigDigest::kAddressBytes);
        // May be empty, in which case downloadFeeds skips the feed.
        feed->imageLink = f.image;
        if (!f.ignoredImageFileName.empty())
            say("GameEngineInterstitialNewsfeed: ignored image file name '%s' of feed '%s'", f.ignoredImageFileName.c_str(),
                n);
        // Empty when none was given or the name was refused.
        feed->imageName = f.imageFileName;
        feed->isForced = f.forced;
        feed->applicationKey = f.applicationKey;
        // Once a feed: the line names the feed, not the address.
        if (f.touchIgnored)
            say("GameEngineInterstitialNewsfeed: ignored touch address of feed '%s' (http/https, at most %zu bytes)", n,
                GameEngineConfigDigest::kAddressBytes);
        if (f.linkIgnored)
            say("GameEngineInterstitialNewsfeed: ignored link of feed '%s' (at most %zu bytes)", n,
                GameEngineConfigDigest::kAddressBytes);
        // Actions are copied as read; their touch areas are already halved.
        feed->actions.reserve(f.actions.size());
        for (const GameEngineNewsfeedListing::Action& a : f.actions) {
            auto action = autoreleased(new GameEngineInterstitialNewsfeedFeedAction());
            action->link = a.link;
            action->touchURL = a.touchURL;
            action->touchArea = a.touchArea;
            action->closeOnClick = a.closeOnClick;
            feed->actions.push_back(action);
        }
        // Per-feed drops are summed for a single summary line.
        actionsDropped += f.actionsDropped;
        _feeds.push_back(feed);
    }
    if (listing->feedsDropped || actionsDropped)
        say("GameEngineInterstitialNewsfeed: Dropped %zu feeds past the first %zu and %zu actions past the first %zu "
            "of a feed",
            listing->feedsDropped, kMaxFeeds, actionsDropped, kMaxActionsPerFeed);
    // Set before the walk; downloadFeeds clears it once nothing is left to read or fetch.
    _isDownloading = true;
    downloadFeeds();
}

// ---- the listing, read off the main thread ----

GameEngineNewsfeedListing GameEngineNewsfeedListing::read(const platform::PlistValue& config) {
    // Reads with a byte account of its own.
    GameEngineConfigBytes bytes;
    return read(config, bytes);
}

GameEngineNewsfeedListing GameEngineNewsfeedListing::read(const platform::PlistValue& config,
                                                          GameEngineConfigBytes& bytes) {
    using Newsfeed = GameEngineInterstitialNewsfeed;
    using Digest = GameEngineConfigDigest;
    GameEngineNewsfeedListing listing;
    // The listing's own size is counted before any feed.
    bytes.charge(sizeof listing);
    // checkAndDownloadNews does nothing unless the listing is a dictionary.
    listing.configured = config.isDict();
    // Only an explicit NO counts as not enabled; a missing or non-boolean "Enabled" does not.
    listing.notEnabled = config["Enabled"].isBool() && !config["Enabled"].boolValue();
    listing.disabled = boolOf(config, "Disabled", false);
    // Kept within what the log line's count can say (2^30 s is over 34 years).
    const platform::PlistValue& every = config["UpdateEverySeconds"];
    // For example 2^40 becomes 2^30 and a value under kMinFetchSeconds becomes kMinFetchSeconds; a
    // non-integer keeps the default.
    if (every.isInteger())
        listing.fetchNewInSeconds =
            static_cast<float>(std::clamp<int64_t>(every.integerValue(), kMinFetchSeconds, int64_t(1) << 30));
    const platform::PlistValue::Array* list = config["Feeds"].array();
    // Configured but not present: createFeeds builds nothing.
    if (!list) return listing;
    listing.present = true;
    // Missing means 0, and showTimer shows nothing with a delay of 0 or less.
    listing.showDelayInSeconds = intOf(config, "ShowDelayInSeconds");
    listing.popupDelayMilliSeconds = intOf(config, "PopupDelayMilliSeconds");
    listing.firstClickDelayMilliSeconds = intOf(config, "FirstClickDelayMilliSeconds");
    // Room for at most kMaxFeeds, whatever the list's length.
    listing.feeds.reserve(std::min(list->size(), Newsfeed::kMaxFeeds));
    for (const platform::PlistValue& dict : *list) {
        // Non-dictionary entries are skipped and not counted as dropped.
        if (!dict.isDict()) continue;
        // Counted before the switches: a skipped entry logs a line of its own.
        if (listing.feeds.size() == Newsfeed::kMaxFeeds) {
            ++listing.feedsDropped;
            continue;
        }
        Feed feed;
        // A name and a key are labels: every rebuild copies them, lines and events quote them.
        feed.name = labelOf(dict, "Name");
        feed.applicationKey = labelOf(dict, "ApplicationKey");
        // Enabled defaults to YES; both switches are kept so createFeeds can say which one stopped
        // a feed.
        feed.enabled = boolOf(dict, "Enabled", true);
        feed.disabled = boolOf(dict, "Disabled", false);
        feed.image = addressOf(dict, "Image", true, &feed.imageIgnored);
        const platform::PlistValue& file = dict["ImageFileName"];
        // A missing or empty name leaves both fields empty; a refused one is kept only in its
        // logged form.
        if (file.isString() && !file.string()->empty()) {
            if (Newsfeed::isImageFileName(*file.string())) feed.imageFileName = *file.string();
            else feed.ignoredImageFileName = platform::logText(*file.string());
        }
        feed.forced = boolOf(dict, "Forced", false);
        // Its name once more in the set of the pictures the configuration names.
        const size_t named = feed.imageFileName.empty() ? 0 : feed.imageFileName.size() + kNameNodeBytes;
        // When the account refuses, the whole feed is dropped without a line or a count.
        if (!bytes.take(sizeof feed + Digest::bytesOf(feed.name) + Digest::bytesOf(feed.applicationKey) +
                        Digest::bytesOf(feed.image) + Digest::bytesOf(feed.imageFileName) +
                        Digest::bytesOf(feed.ignoredImageFileName) + named))
            continue;
        // A switched-off feed still names its picture, which stays; nothing else of it is built.
        const platform::PlistValue::Array* actions = dict["Actions"].array();
        // Actions are read only for a feed both enabled and not disabled.
        if (actions && feed.enabled && !feed.disabled) {
            feed.actions.reserve(std::min(actions->size(), Newsfeed::kMaxActionsPerFeed));
            for (const platform::PlistValue& a : *actions) {
                if (!a.isDict()) continue;
                if (feed.actions.size() == Newsfeed::kMaxActionsPerFeed) {
                    ++feed.actionsDropped;
                    continue;
                }
                Action action;
                // Both flags belong to the feed, shared by all its actions, so createFeeds says
                // one line whatever the number refused.
                action.link = addressOf(a, "Link", false, &feed.linkIgnored);
                action.touchURL = addressOf(a, "TouchURL", true, &feed.touchIgnored);
                // An action the account refuses is dropped, but flags set while reading it stay
                // set.
                if (!bytes.take(sizeof action + action.link.size() + action.touchURL.size())) continue;
                const platform::PlistValue& area = a["TouchArea"];
                const CGRect r = CGRectFromString(area.isString() ? *area.string() : std::string());
                // Halved: "{{100,200},{300,80}}" becomes origin (50,100), size (150,40), the space
                // qnDown tests its scaled point in.
                action.touchArea = CGRectMake(r.origin.x / 2, r.origin.y / 2, r.size.width / 2, r.size.height / 2);
                action.closeOnClick = boolOf(a, "CloseOnClick", false);
                feed.actions.push_back(std::move(action));
            }
            // Room was made for every action listed; only those kept are counted.
            feed.actions.shrink_to_fit();
        }
        listing.feeds.push_back(std::move(feed));
    }
    // The list's spare room is given back.
    listing.feeds.shrink_to_fit();
    return listing;
}

GameEngineNewsfeedListing GameEngineNewsfeedListing::fromConfiguration(const platform::PlistValue& config) {
    GameEngineConfigBytes bytes;
    return fromConfiguration(config, bytes);
}

GameEngineNewsfeedListing GameEngineNewsfeedListing::fromConfiguration(const platform::PlistValue& config,
                                                                       GameEngineConfigBytes& bytes) {
    // The listing sits under Interstitial / Configuration / Newsfeed.
    return read(config["Interstitial"]["Configuration"]["Newsfeed"], bytes);
}

void GameEngineNewsfeedListing::addPictureNames(std::set<std::string>& names) const {
    // Every read feed counts, switched-off ones included; the set keeps one copy of a name shared
    // by several feeds.
    for (const Feed& f : feeds)
        if (!f.imageFileName.empty()) names.insert(f.imageFileName);
}

bool GameEngineInterstitialNewsfeed::appIsInstalled(const std::string& applicationKey) const {
    // The URL opener knows no application schemes, so "<key>://" never opens: nothing counts as installed.
    (void)applicationKey;
    return false;
}

void GameEngineInterstitialNewsfeed::downloadFeeds() {
    // The walk runs again as each picture ends; its lines are said once a configuration.
    say("GameEngineInterstitialNewsfeed: Check to download feeds...");
    // Every picture not on disk is asked of the downloaded pictures' store, which holds the transfers
    // to a few a host, so that a slow host holds only its own; a few files are read at once.
    bool underWay = false;
    // File reads already running and those started in this walk share one count.
    size_t reading = 0;
    for (const Ref<GameEngineInterstitialNewsfeedFeed>& feed : _feeds) {
        const std::string shown = platform::logText(feed->name);
        const char* n = shown.c_str();
        if (appIsInstalled(feed->applicationKey)) {
            say("GameEngineInterstitialNewsfeed: Ignore feed '%s' because application '%s' already installed", n,
                platform::logText(feed->applicationKey).c_str());
            continue;
        }
        if (feed->imageLink.empty()) {
            say("GameEngineInterstitialNewsfeed: Ignore feed '%s', no image link provided", n);
            continue;
        }
        if (feed->imageName.empty()) {
            say("GameEngineInterstitialNewsfeed: Ignore feed '%s', no image name provided", n);
            continue;
        }
        // A failed feed is not tried again in this list; only a rebuild makes it anew.
        if (feed->hasFailed) {
            say("GameEngineInterstitialNewsfeed: Ignore feed '%s', has failed", n);
            continue;
        }
        if (feed->isDownloading) {
            underWay = true;
            // A feed with a transfer entry is a network fetch and does not count; one without is a
            // file read. Once the count reaches kFilesReadAtOnce the walk stops.
            if (isTransferring(feed.get()) || ++reading < kFilesReadAtOnce) continue;
            say("GameEngineInterstitialNewsfeed: Aborting. Feed '%s' is still downloading", n);
            return;
        }
        // Neither decoded nor known on disk: its file is tried first, and feedImageLoaded decides
        // whether to download.
        if (!feed->image && !feed->imageOnDisk) {
            // A file from an earlier start is decoded on the texture cache's loading thread (which
            // says when there is none, or its address was refused); the walk goes on when it is there.
            loadFeedImage(feed.get(), false);
            underWay = true;
            // Having started a read that fills the count, the walk ends; a completion walks again.
            if (++reading == kFilesReadAtOnce) return;
        }
    }
    if (underWay) return;  // the last of them to end walks again
    say("GameEngineInterstitialNewsfeed: No feeds left to download");
    // Nothing left: clearing the flag lets a same-configuration rebuild go ahead, and decoded
    // pictures are trimmed to the shown and next feeds.
    _isDownloading = false;
    keepDecodedImages();
}

void GameEngineInterstitialNewsfeed::downloadFeed(GameEngineInterstitialNewsfeedFeed* feed) {
    // Marked first, so the walk counts it as busy and feedSuitable passes it over.
    feed->isDownloading = true;
    // A list built anew names a picture a list before it is still fetching: that transfer is its.
    for (auto& [download, fetching] : _feedDownloads) {
        // A transfer whose feed is from an older list, with the same name and address, is handed
        // to this feed, so its end lands here and no second transfer starts.
        if (isListed(fetching.get()) || fetching->imageName != feed->imageName ||
            fetching->imageLink != feed->imageLink)
            continue;
        fetching = feed;
        return;
    }
    say("GameEngineInterstitialNewsfeed: Download feed '%s'", platform::logText(feed->name).c_str());
    // A rebuild of the same configuration fetches again only what failed: the host is asked once a
    // minute, but the retry is neither a new fetch to count nor a failure to say again.
    if (!feed->quiet) analytics("Newsfeed", "Fetched", feed->name, _lines.get());
    // downloadFinished finds this entry by the download pointer returned here.
    GameEngineDownload* download = GameEngineDownloadedPictures::shared().download(feed->imageLink, feed->imageName, this);
    download->setQuiet(feed->quiet);
    // The entry holds the feed until the transfer ends.
    _feedDownloads.emplace_back(download, feed);
}

void GameEngineInterstitialNewsfeed::downloadFinished(GameEngineDownload* download) {
    // A download with no entry is ignored.
    auto it = std::find_if(_feedDownloads.begin(), _feedDownloads.end(),
                           [download](const auto& d) { return d.first == download; });
    if (it == _feedDownloads.end()) return;
    // Taken out before the erase, so the feed outlives its entry.
    Ref<GameEngineInterstitialNewsfeedFeed> feed = it->second;
    _feedDownloads.erase(it);
    // Of a list built before: its picture stays in the store for whoever names it.
    if (!isListed(feed.get())) return;
    // Not finished counts as failed, as does an error.
    if (!download->isFinished() || download->hasFailed()) {
        say("GameEngineInterstitialNewsfeed: Failed to download image '%s' for feed '%s'",
            platform::logText(feed->imageLink).c_str(), platform::logText(feed->name).c_str());
        feed->hasFailed = true;
        // Past the cap it would come the same again: asked for once while the address stays. A body
        // cut short left no file, and is fetched again at the next start.
        if (download->passedCap())
            QNTextureCache::sharedTextureCache()->rememberRefusedAddress(pictureFile(feed->imageName),
                                                                        feed->imageLink, download->error());
    } else {
        // Still fetching until the loading thread has decoded it.
        loadFeedImage(feed.get(), true, download->wasKept());
        return;
    }
    // After a failure prepareFeed finds no picture and does nothing; the walk goes on.
    feed->isDownloading = false;
    prepareFeed(feed.get());
    downloadFeeds();
}

void GameEngineInterstitialNewsfeed::loadFeedImage(GameEngineInterstitialNewsfeedFeed* feed, bool downloadedNow,
                                                   bool kept) {
    // Busy until the callback, so the walk counts it and it is not shown meanwhile.
    feed->isDownloading = true;
    // Both references keep the provider and the feed alive until the loading thread reports.
    Ref<GameEngineInterstitialNewsfeed> self(this);
    Ref<GameEngineInterstitialNewsfeedFeed> held(feed);
    // Only a picture the store downloaded is read: a file it does not list is none of the game's.
    const bool ours = downloadedNow || GameEngineDownloadedPictures::shared().holds(feed->imageName, feed->imageLink);
    QNTextureCache::sharedTextureCache()->addOutsideImageAsync(
        pictureFile(feed->imageName), feed->imageLink, downloadedNow,
        [self, held, downloadedNow, kept](const QNTextureCache::OutsideLoad& load) {
            // After stopTimers the result is dropped.
            if (!self->_stopped) self->feedImageLoaded(held.get(), downloadedNow, kept, load);
        },
        0, ours, _lines);
}

void GameEngineInterstitialNewsfeed::feedImageLoaded(GameEngineInterstitialNewsfeedFeed* feed, bool downloadedNow,
                                                     bool kept, const QNTextureCache::OutsideLoad& load) {
    // Cleared whatever the outcome, before the list check.
    feed->isDownloading = false;
    // A list built anew meanwhile has feeds of its own.
    if (!isListed(feed)) return;
    QNSprite* sprite = load.texture ? QNSprite::spriteWithTexture(load.texture) : nullptr;
    const std::string shown = platform::logText(feed->name);
    const char* n = shown.c_str();
    // Remembered so that after letGoOfImage feedSuitable still counts the feed as having a
    // picture.
    if (sprite) feed->imageOnDisk = true;
    // Fresh download: a sprite is used; none marks the feed failed. Earlier file: a sprite is
    // used; a refusal of this same address marks it failed; anything else downloads.
    if (downloadedNow) {
        if (sprite) {
            feed->image = sprite;
            if (kept)
                say("GameEngineInterstitialNewsfeed: Use cached feed image for '%s'", n);
            else
                say("GameEngineInterstitialNewsfeed: Got image '%s' for feed '%s'",
                    platform::logText(feed->imageName).c_str(), n);
        } else {
            say("GameEngineInterstitialNewsfeed: Failed to create image '%s' for feed '%s'",
                platform::logText(feed->imageName).c_str(), n);
            feed->hasFailed = true;
        }
    } else if (sprite) {
        feed->image = sprite;
        say("GameEngineInterstitialNewsfeed: Use cached feed image for '%s'", n);
    } else if (load.result == QNTextureCache::OutsideResult::Skipped &&
               load.refusedAddress == QNRefusedPictures::addressKey(feed->imageLink)) {
        // Refused before, and the configuration still names the same picture: not fetched again.
        feed->hasFailed = true;
    } else {
        // None there, or one that failed now: fetched, and the walk goes on meanwhile.
        downloadFeed(feed);
        // The transfer runs while the walk goes on at once; downloadFinished walks again later.
        downloadFeeds();
        return;
    }
    prepareFeed(feed);
    // A newly decoded picture may be neither shown nor next, so it is released again here.
    keepDecodedImages();
    downloadFeeds();
}

void GameEngineInterstitialNewsfeed::letGoOfImage(GameEngineInterstitialNewsfeedFeed* feed) {
    // Nothing decoded, nothing to release.
    if (!feed->image) return;
    // Held so the cache can still be told which texture to drop after the sprite is gone.
    Ref<QNTexture2D> texture = feed->image->texture();
    feed->image = nullptr;
    // Not kept for a later hit: the file is decoded again when it is wanted.
    if (texture && sharedTextureCacheInstance) sharedTextureCacheInstance->removeTexture(texture.get());
}

void GameEngineInterstitialNewsfeed::keepDecodedImages() {
    // Looks ahead past a shown layer, so at most two pictures stay decoded: the one shown and the
    // one to show next.
    GameEngineInterstitialNewsfeedFeed* shown = _newsFeedLayer ? _newsFeedLayer->feed() : nullptr;
    GameEngineInterstitialNewsfeedFeed* next = chooseFeed(false, true);
    for (const Ref<GameEngineInterstitialNewsfeedFeed>& feed : _feeds)
        if (feed.get() != shown && feed.get() != next) letGoOfImage(feed.get());
    // The next feed is decoded in advance unless it already is, a decode is under way, or the
    // provider has stopped.
    if (next && !next->image && !next->isDecoding && !_stopped) decodeFeedImage(next);
}

void GameEngineInterstitialNewsfeed::decodeFeedImage(GameEngineInterstitialNewsfeedFeed* feed) {
    feed->isDecoding = true;
    Ref<GameEngineInterstitialNewsfeed> self(this);
    Ref<GameEngineInterstitialNewsfeedFeed> held(feed);
    QNTextureCache::sharedTextureCache()->addOutsideImageAsync(
        pictureFile(feed->imageName), feed->imageLink, false,
        [self, held](const QNTextureCache::OutsideLoad& load) {
            if (!self->_stopped) self->feedImageDecoded(held.get(), load);
        },
        0, GameEngineDownloadedPictures::shared().holds(feed->imageName, feed->imageLink), _lines);
}

void GameEngineInterstitialNewsfeed::feedImageDecoded(GameEngineInterstitialNewsfeedFeed* feed,
                                                      const QNTextureCache::OutsideLoad& load) {
    // Cleared before the list check, so a stale feed is not left marked.
    feed->isDecoding = false;
    // A list built anew meanwhile has feeds of its own.
    if (!isListed(feed)) return;
    if (load.texture) {
        // Scaled at once and the others trimmed.
        feed->image = QNSprite::spriteWithTexture(load.texture);
        prepareFeed(feed);
        keepDecodedImages();
        return;
    }
    // Its file went or changed since it was decoded: looked at again as a new feed's would be.
    feed->imageOnDisk = false;
    // imageOnDisk false makes the walk read the file again, and download it if it fails; a walk is
    // started only when none runs.
    if (!_isDownloading) {
        _isDownloading = true;
        downloadFeeds();
    }
}

void GameEngineInterstitialNewsfeed::prepareFeed(GameEngineInterstitialNewsfeedFeed* feed) {
    // No picture or texture: nothing to scale.
    if (!feed->image || !feed->image->texture()) return;
    QNDirector* director = QNDirector::sharedDirector();
    const CGSize points = director->winSize();
    const CGSize pixels = director->winSizeInPixels();
    const float w = static_cast<float>(feed->image->texture()->pixelsWide());
    const float h = static_cast<float>(feed->image->texture()->pixelsHigh());
    // Guards the divisions below against a zero-sized texture.
    if (w <= 0 || h <= 0) return;
    QNSprite* image = feed->image.get();
    // Chosen by window width in points. For 480 points at 960 pixels a 640-pixel picture gets
    // 960/640 = 1.5; widths not listed keep the scale as it is.
    if (points.width == 480) {
        if (pixels.width == 960) image->setScale(960 / w);
        else if (pixels.width == 480) image->setScale(480 / w);
    } else if (points.width == 568) {
        // The pixel height tells 1x from 2x: at 640 pixels high a 1136x640 picture gets 1.0 on
        // both axes.
        if (pixels.height == 320) {
            image->setScaleX(568 / w);
            image->setScaleY(320 / h);
        } else {
            image->setScaleX(1136 / w);
            image->setScaleY(640 / h);
        }
    } else if (points.width == 1024) {
        image->setScaleX(1024 / w);
        image->setScaleY(768 / h);
    } else if (points.width == 1136) {
        image->setScaleX(1136 / w);
        image->setScaleY(640 / h);
    }
}

bool GameEngineInterstitialNewsfeed::feedSuitable(GameEngineInterstitialNewsfeedFeed* feed) const {
    const bool hasImage = feed->image || feed->imageOnDisk;
    // A picture known on disk is enough here, so a chosen feed may still need decoding before it
    // can show.
    if (!hasImage || feed->actions.empty() || feed->isDownloading || feed->hasFailed) return false;
    if (!feed->applicationKey.empty() && appIsInstalled(feed->applicationKey)) {
        QNLog("GameEngineInterstitialNewsfeed: Skip feed '%s' because application '%s' already installed",
              platform::logText(feed->name).c_str(), platform::logText(feed->applicationKey).c_str());
        return false;
    }
    return true;
}

// A forced feed needs an application key, and the first forced feed in list order wins.
GameEngineInterstitialNewsfeedFeed* GameEngineInterstitialNewsfeed::getForcedFeed() const {
    for (const Ref<GameEngineInterstitialNewsfeedFeed>& feed : _feeds)
        if (feed->isForced && !feed->applicationKey.empty() && !appIsInstalled(feed->applicationKey) &&
            feedSuitable(feed.get()))
            return feed.get();
    return nullptr;
}

GameEngineInterstitialNewsfeedFeed* GameEngineInterstitialNewsfeed::getSuitableFeed() const {
    return chooseFeed(true, false);
}

GameEngineInterstitialNewsfeedFeed* GameEngineInterstitialNewsfeed::chooseFeed(bool log, bool ahead) const {
    // A feed whose picture is there is shown whatever the others' transfers do.
    if (_feeds.empty() || (!ahead && _newsFeedLayer)) return nullptr;
    if (GameEngineInterstitialNewsfeedFeed* forced = getForcedFeed()) {
        if (log)
            QNLog("GameEngineInterstitialNewsfeed: Show forced feed '%s' until app '%s' is installed",
                  platform::logText(forced->name).c_str(), platform::logText(forced->applicationKey).c_str());
        return forced;
    }
    const int count = static_cast<int>(_feeds.size());
    // An index out of range, such as after the list shrank, starts at 0.
    const int start = _nextFeedIndex >= 0 && _nextFeedIndex < count ? _nextFeedIndex : 0;
    int i = start;
    // Walks once round from start: with 4 feeds, start 2, feed 2 unsuitable and feed 3 suitable,
    // feed 3 is returned.
    do {
        if (feedSuitable(_feeds[i].get())) {
            if (log)
                QNLog("GameEngineInterstitialNewsfeed: Found feed %d (%s), requested was %d, %d available", i,
                      platform::logText(_feeds[i]->name).c_str(), _nextFeedIndex, count);
            return _feeds[i].get();
        }
        i = (i + 1) % count;
    } while (i != start);
    return nullptr;
}

void GameEngineInterstitialNewsfeed::storeNewsState() {
    _newsStorage->setValueForKey(kDateLastShownKey, std::optional<platform::PlistDate>(_dateLastShown));
    _newsStorage->save();
}

void GameEngineInterstitialNewsfeed::showTimer(float) {
    GameEngineInterstitial* mediation = gameEngineInterstitial;
    QNNode* target = mediation ? dynamic_cast<QNNode*>(mediation->layer()) : nullptr;
    // Shows only with the mediation's layer as a node, no layer up, this provider selected, a
    // positive show delay, and that delay passed since the last showing or closing.
    if (!target || _newsFeedLayer || !selected() || _showDelayInSeconds <= 0 ||
        !hasTimePassedInterval(_dateLastShown, _showDelayInSeconds))
        return;
    // A feed chosen whose picture is not decoded now is decoded first; nothing else changes meanwhile,
    // so the tick after its decode has reported chooses it again and shows it.
    GameEngineInterstitialNewsfeedFeed* chosen = chooseFeed(false, false);
    if (!chosen) return;
    if (!chosen->image) {
        if (!chosen->isDecoding) decodeFeedImage(chosen);
        return;
    }
    // The same choice again, this time logged; with nothing changed since the first it finds the
    // same feed.
    GameEngineInterstitialNewsfeedFeed* feed = getSuitableFeed();
    if (!feed || !feed->image) return;
    int index = 0;
    while (_feeds[index].get() != feed) ++index;
    // The next rotation starts after this feed; with 4 feeds, showing index 3 stores 4, which
    // chooseFeed takes as 0.
    _nextFeedIndex = index + 1;
    // Saved at once, so a restart goes on with the rotation.
    _newsStorage->setValueForKey(kNextIndexKey, _nextFeedIndex);
    _newsStorage->save();
    // Set again at hide, so the show delay counts from closing.
    _dateLastShown = platform::PlistDate::fromUnixTime(now());

    if (gameEngineDevice) feed->image->setPosition(gameEngineDevice->logicalScreenCenter());
    auto layer = Ref<GameEngineNewsFeedLayer>::adopt(new GameEngineNewsFeedLayer());
    layer->init();
    layer->setDelegate(this);
    layer->setTargetLayer(target);
    layer->setFeed(feed);
    // Hidden until makeVisible, after the popup delay.
    layer->setVisible(false);
    _newsFeedLayer = layer;
    analytics("Interstitial", "Show", "Newsfeed");
    analytics("Newsfeed", "Show", feed->name);
    // The sprite is reused across showings, so it is taken from an earlier parent without cleanup.
    if (feed->image->parent()) feed->image->removeFromParentAndCleanup(false);
    layer->addChild(feed->image.get());
    // Placed at the mediation's z order.
    target->addChild(layer.get(), mediation->z());
    // With a layer up, the next feed is chosen ahead and decoded.
    keepDecodedImages();
    if (_popupDelayMilliSeconds > 0)
        scheduler()->scheduleSelector(static_cast<SEL_SCHEDULE>(&GameEngineInterstitialNewsfeed::makeVisible), this,
                                      0, 0, _popupDelayMilliSeconds / 1000.0f, false);
    else
        makeVisible();
}

void GameEngineInterstitialNewsfeed::makeVisible(float) {
    scheduler()->unscheduleSelector(static_cast<SEL_SCHEDULE>(&GameEngineInterstitialNewsfeed::makeVisible), this);
    if (!_newsFeedLayer) return;
    // Other ads are forced hidden while the feed shows; hide lifts it.
    if (gameEngineAds) gameEngineAds->setForceHide(true);
    _newsFeedLayer->setVisible(true);
    if (_firstClickDelayMilliSeconds > 0)
        scheduler()->scheduleSelector(static_cast<SEL_SCHEDULE>(&GameEngineInterstitialNewsfeed::allowTouch), this, 0,
                                      0, _firstClickDelayMilliSeconds / 1000.0f, false);
    else
        allowTouch();
}

void GameEngineInterstitialNewsfeed::allowTouch(float) {
    scheduler()->unscheduleSelector(static_cast<SEL_SCHEDULE>(&GameEngineInterstitialNewsfeed::allowTouch), this);
    // Touches count only after the first-click delay.
    if (_newsFeedLayer) _newsFeedLayer->setTouchAllowed(true);
}

void GameEngineInterstitialNewsfeed::hide() {
    // A delayed reveal or touch unlock must not reach a later layer.
    scheduler()->unscheduleSelector(static_cast<SEL_SCHEDULE>(&GameEngineInterstitialNewsfeed::makeVisible), this);
    scheduler()->unscheduleSelector(static_cast<SEL_SCHEDULE>(&GameEngineInterstitialNewsfeed::allowTouch), this);
    if (!_newsFeedLayer) return;
    // Held so the layer lives through its removal below.
    Ref<GameEngineNewsFeedLayer> layer = _newsFeedLayer;
    // Clears _current so onBackKey no longer reaches this layer.
    layer->hide();
    _dateLastShown = platform::PlistDate::fromUnixTime(now());
    layer->setFeed(nullptr);
    layer->removeFromParentAndCleanup(true);
    _newsFeedLayer = nullptr;
    // Saves the date; the index was saved when shown.
    storeNewsState();
    if (gameEngineAds) gameEngineAds->setForceHide(false);
    // With no layer up, the next choice is made again and other pictures released.
    keepDecodedImages();
}

// ---- layer ----

bool GameEngineNewsFeedLayer::init() {
    if (!QNLayer::init()) return false;
    // The newest layer becomes the one onBackKey closes.
    _current = this;
    setTouchEnabled(true);
    return true;
}

GameEngineNewsFeedLayer::~GameEngineNewsFeedLayer() {
    if (_current == this) _current = nullptr;
    // Removed here as well as in onExit, so a destroyed layer is not left as a key owner.
    if (gameEngineGameController) gameEngineGameController->removeKeyOwner(this);
}

void GameEngineNewsFeedLayer::registerWithTouchDispatcher() {
    // qnDown's answer decides whether this layer claims a touch.
    QNDirector::sharedDirector()->touchDispatcher()->addTargetedDelegate(this, -300, true);
}

bool GameEngineNewsFeedLayer::qnTouchBegan(UITouch* touch, UIEvent*) {
    CGPoint p = touch->locationInView(touch->view());
    // Touch points are taken into logical coordinates before testing.
    if (gameEngineDevice) p = gameEngineDevice->convertTouchToLogical(p);
    return qnDown(p);
}

bool GameEngineNewsFeedLayer::qnDown(CGPoint point) {
    // Hidden, or before the first-click delay: not claimed, so the touch goes on to others.
    if (!visible() || !_touchAllowed) return false;
    // Brings the point into the halved area space: on iPad (512,384) becomes (480,320); on a
    // 4-inch device x 568 becomes 480.
    if (gameEngineDevice && gameEngineDevice->isIPad()) {
        point.x *= 0.9375f;
        point.y *= 0.8333333f;
    } else if (gameEngineDevice && gameEngineDevice->is4InchDevice()) {
        point.x *= 0.8450704f;
    }
    // Once allowed, every touch is claimed, an action hit or not.
    if (!_feed) return true;
    const Ref<GameEngineInterstitialNewsfeedFeed> feed = _feed;
    for (const Ref<GameEngineInterstitialNewsfeedFeedAction>& action : feed->actions) {
        // The first area holding the point wins, so list order settles overlaps.
        if (!CGRectContainsPoint(action->touchArea, point)) continue;
        perform(action.get());
        return true;
    }
    return true;
}

namespace {
bool opensNothing(const std::string& link) {
    // The links perform leaves unopened: empty, "noop" and "silent", in any case.
    return link.empty() || strcasecmp(link.c_str(), "noop") == 0 || strcasecmp(link.c_str(), "silent") == 0;
}
}  // namespace

void GameEngineNewsFeedLayer::perform(GameEngineInterstitialNewsfeedFeedAction* action) {
    // Closing removes this layer; it, the feed and the action stay alive until the action is done.
    const Ref<GameEngineNewsFeedLayer> self(this);
    const Ref<GameEngineInterstitialNewsfeedFeed> feed = _feed;
    const Ref<GameEngineInterstitialNewsfeedFeedAction> keep(action);
    const std::string& link = action->link;
    // Empty or "noop" only clicks; "silent" does nothing; any other link clicks, logs and is
    // opened.
    if (link.empty() || strcasecmp(link.c_str(), "noop") == 0) {
        click();
    } else if (strcasecmp(link.c_str(), "silent") != 0) {
        click();
        analytics("Interstitial", "Click", "Newsfeed");
        analytics("Newsfeed", "Click", feed ? feed->name : std::string());
        GameEngineAffiliate::Instance()->openAffiliateFor(link, "NEWSFEED");
    }
    // Whatever the link, a touch address is requested and its answer not looked at.
    if (!action->touchURL.empty()) GameEngineDownload::downloadFrom(action->touchURL, "")->start();
    // Closing comes last, after the link and the touch address.
    if (action->closeOnClick && _delegate) _delegate->hideNewsFeedLayer();
}

GameEngineInterstitialNewsfeedFeedAction* GameEngineNewsFeedLayer::keyAction() const {
    // The first action whose link opens something, otherwise the first action.
    if (!_feed || _feed->actions.empty()) return nullptr;
    for (const Ref<GameEngineInterstitialNewsfeedFeedAction>& action : _feed->actions)
        if (!opensNothing(action->link)) return action.get();
    return _feed->actions.front().get();
}

void GameEngineNewsFeedLayer::onEnter() {
    QNLayer::onEnter();
    // Takes controller keys only while on stage.
    if (gameEngineGameController) gameEngineGameController->addKeyOwner(this);
}

void GameEngineNewsFeedLayer::onExit() {
    if (gameEngineGameController) gameEngineGameController->removeKeyOwner(this);
    QNLayer::onExit();
}

// While it shows every key is the picture's; an action waits, as a touch does, for touches to be
// allowed.
bool GameEngineNewsFeedLayer::onControllerKeyDown(int32_t key) {
    if (!visible()) return false;
    // Going back closes whatever the first-click delay.
    if (GameEngineGameController::keyGoesBack(key)) {
        click();
        if (_delegate) _delegate->hideNewsFeedLayer();
    } else if (GameEngineGameController::keyPresses(key) && _touchAllowed) {
        if (GameEngineInterstitialNewsfeedFeedAction* action = keyAction()) perform(action);
    }
    // While visible every key is taken, even one that does nothing.
    return true;
}

void GameEngineNewsFeedLayer::hide() {
    if (_current == this) _current = nullptr;
}

bool GameEngineNewsFeedLayer::onBackKey() {
    // On a touch device, or with no layer current, the back key is not taken.
    if (!_current || (gameEngineDevice && gameEngineDevice->isTouchDevice())) return false;
    click();
    if (_current->delegate()) _current->delegate()->hideNewsFeedLayer();
    return true;
}
