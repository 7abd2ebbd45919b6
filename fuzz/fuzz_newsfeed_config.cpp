// The news feed on arbitrary bytes: they are its stored state ("newsfeed.plist" in the documents
// folder) and, when they read as a dictionary, its configuration. Building the feeds must keep only
// web addresses and plain image file names, and choosing a feed must stay inside the list. Image
// addresses are pointed at a closed loopback port, so no fetch leaves the machine.
#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

#include "engine/base/QNDirector.h"
#include "engine/textures/QNTextureCache.h"
#include "framework/online/GameEngineAppConfig.h"
#include "framework/online/GameEngineDownload.h"
#include "framework/online/GameEngineInterstitialNewsfeed.h"
#include "framework/services/GameEngineStorage.h"
#include "fuzz/FuzzSupport.h"
#include "platform/display/GLContext.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/TaskQueue.h"
#include "platform/net/IOPump.h"

namespace {

using Newsfeed = GameEngineInterstitialNewsfeed;

// Each stage against its own reader's budget, one meter at a time. The configuration: the list and
// the one copy of the input it is parsed from.
size_t configurationBudget(size_t size) { return fuzzsupport::plistCost(size) + size; }
// Handing it to the app configuration: moved, so only the wrapping dictionaries and a log line, and
// what is read beside it: the feeds as plain data (their text counted from the configuration, as for
// the feed objects below), their picture names again, and the first task of the threads it hands
// work to (the configuration it replaces is let go on one, the pictures no longer named on another).
constexpr size_t kHandOverBudget = 4096 + 16384;
// The stored state, read through the key-value store: its list, the file's bytes and a copy.
size_t storedStateBudget(size_t size) { return fuzzsupport::plistCost(size) + 2 * size; }

// Building the feeds: at most the provider's bound of feed and action objects, whatever the list
// shares, each with its places in a vector (up to three while it grows) and in the autorelease pool;
// and a refused fetch a feed, whose download waits for the pool (about 700 bytes, as measured).
// Measured at the bound: 13 kB for 64 feeds, 144 kB with 16 actions each, 58 kB with their fetches.
// The text they copy is the configuration's own, counted from it below.
constexpr size_t kSlots = 6 * sizeof(void*);
constexpr size_t kFeedCost = sizeof(GameEngineInterstitialNewsfeedFeed) + kSlots;
constexpr size_t kActionCost = sizeof(GameEngineInterstitialNewsfeedFeedAction) + kSlots;
constexpr size_t kFetchCost = 1024;
constexpr size_t kFeedsBudget =
    Newsfeed::kMaxFeeds * (kFeedCost + kFetchCost + Newsfeed::kMaxActionsPerFeed * kActionCost);
// The feeds as read beside the configuration, each with a set node for its picture's name.
constexpr size_t kListingBudget =
    Newsfeed::kMaxFeeds * (sizeof(GameEngineNewsfeedListing::Feed) + 64 +
                           Newsfeed::kMaxActionsPerFeed * sizeof(GameEngineNewsfeedListing::Action));

// A copy's heap block; short text lives inside the string.
size_t heapBytes(const platform::PlistValue& v) {
    const std::string* s = v.string();
    return s && s->size() > std::string().capacity() ? s->size() + 1 : 0;
}

// The text of the feeds and actions the provider reads, kept once, and the copies while one is read:
// its name and key, the string being read, a log line naming them in two buffers.
size_t feedsTextBudget(const platform::PlistValue& config) {
    const platform::PlistValue::Array* feeds = config["Feeds"].array();
    if (!feeds) return 0;
    size_t kept = 0, longest = 0;
    auto add = [&](const platform::PlistValue& v, bool keptByFeed = true) {
        if (keptByFeed) kept += heapBytes(v);
        longest = std::max(longest, heapBytes(v));
    };
    size_t read = 0;
    for (const platform::PlistValue& feed : *feeds) {
        if (!feed.isDict()) continue;
        if (read++ == Newsfeed::kMaxFeeds) break;
        for (const char* key : {"Name", "ApplicationKey", "Image", "ImageFileName"}) add(feed[key]);
        const platform::PlistValue::Array* actions = feed["Actions"].array();
        if (!actions) continue;
        size_t n = 0;
        for (const platform::PlistValue& action : *actions) {
            if (!action.isDict()) continue;
            if (n++ == Newsfeed::kMaxActionsPerFeed) break;
            add(action["Link"]);
            add(action["TouchURL"]);
            add(action["TouchArea"], false);  // only its rectangle is kept
        }
    }
    return kept + 6 * (longest + 256);
}

const char* const kClosed = "http://127.0.0.1:1/feed.png";

bool web(const std::string& s) {
    return strncasecmp(s.c_str(), "http://", 7) == 0 || strncasecmp(s.c_str(), "https://", 8) == 0;
}

// Web image and touch addresses go to the closed port; everything else stays as fuzzed.
void pointAtLoopback(platform::PlistValue& config) {
    platform::PlistValue* feeds = config.find("Feeds");
    if (!feeds || !feeds->array()) return;
    auto redirect = [](platform::PlistValue* v) {
        if (v && v->isString() && web(*v->string())) *v = platform::PlistValue(kClosed);
    };
    for (platform::PlistValue& feed : *feeds->array()) {
        redirect(feed.find("Image"));
        platform::PlistValue* actions = feed.find("Actions");
        if (!actions || !actions->array()) continue;
        for (platform::PlistValue& action : *actions->array()) redirect(action.find("TouchURL"));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        const std::string& folder = fuzzsupport::scratchFolder();
        if (folder.empty() || setenv("BRONDIX_DOCUMENTS", folder.c_str(), 1) != 0) return false;
        gameEngineAppConfig = new GameEngineAppConfig();
        gameEngineAppConfig->init();
        // The first fetch sets up what every later one shares (the pump, the resolver): once, here.
        NSAutoreleasePool pool;
        Ref<GameEngineDownload> warmUp(GameEngineDownload::downloadFrom(kClosed, ""));
        warmUp->start();
        platform::IOPump::shared().pumpUntil(
            [&warmUp] {
                platform::MainThreadQueue::shared().runPending();
                return warmUp->isFinished() || warmUp->hasFailed();
            },
            5);
        // So is the texture cache's loading thread with its GL context, which a feed whose picture
        // is on disk starts: a missing picture loaded once.
        if (platform::GLContext* main = platform::openMainGLContext(true)) main->makeCurrent();
        bool heard = false;
        QNTextureCache::sharedTextureCache()->addOutsideImageAsync(
            folder + "/warmup.png", kClosed, false, [&heard](const QNTextureCache::OutsideLoad&) { heard = true; });
        platform::IOPump::shared().pumpUntil(
            [&heard] {
                platform::MainThreadQueue::shared().runPending();
                return heard;
            },
            5);
        return true;
    }();
    if (!ready) return 0;
    // Drained after each input, as the main loop drains once a frame.
    NSAutoreleasePool pool;
    fuzzsupport::ScratchFile file(data, size, "newsfeed.plist");
    if (file.path().empty()) return 0;

    platform::PlistValue newsfeed;
    {
        fuzzsupport::CostMeter parse(size, configurationBudget(size), "the news feed's configuration");
        newsfeed = platform::parsePlist(std::string(reinterpret_cast<const char*>(data), size))
                       .value_or(platform::PlistValue());
    }
    if (!newsfeed.isDict()) newsfeed = platform::PlistValue::makeDict();
    pointAtLoopback(newsfeed);
    const size_t textBudget = feedsTextBudget(newsfeed);
    {
        fuzzsupport::CostMeter handOver(size, kHandOverBudget + kListingBudget + 2 * textBudget,
                                        "the news feed's configuration handed over");
        platform::PlistValue configuration = platform::PlistValue::makeDict();
        platform::PlistValue providers = platform::PlistValue::makeDict();
        providers.set("Newsfeed", std::move(newsfeed));
        platform::PlistValue interstitial = platform::PlistValue::makeDict();
        interstitial.set("Configuration", std::move(providers));
        configuration.set("Interstitial", std::move(interstitial));
        gameEngineAppConfig->configurationDownloaded(std::move(configuration));
    }

    auto* feed = new GameEngineInterstitialNewsfeed();
    {
        fuzzsupport::CostMeter stored(size, storedStateBudget(size), "the news feed's stored state");
        feed->init();
    }
    {
        fuzzsupport::CostMeter building(size, kFeedsBudget + textBudget, "the news feed's feeds");
        feed->appConfigurationChanged();
        if (feed->feeds().size() > Newsfeed::kMaxFeeds) __builtin_trap();
        for (const auto& f : feed->feeds()) {
            if (!f->imageLink.empty() && !GameEngineInterstitialNewsfeed::isWebAddress(f->imageLink)) __builtin_trap();
            if (!f->imageName.empty() && !GameEngineInterstitialNewsfeed::isImageFileName(f->imageName)) __builtin_trap();
            if (f->imageName.find('/') != std::string::npos) __builtin_trap();
            if (f->actions.size() > Newsfeed::kMaxActionsPerFeed) __builtin_trap();
            for (const auto& a : f->actions)
                if (!a->touchURL.empty() && !GameEngineInterstitialNewsfeed::isWebAddress(a->touchURL)) __builtin_trap();
        }
        // The refused fetches mark their feeds failed and the walk goes on to the next.
        platform::IOPump::shared().pumpUntil(
            [feed] {
                platform::MainThreadQueue::shared().runPending();
                return !feed->isDownloading();
            },
            5);
        if (feed->isDownloading()) __builtin_trap();
        for (const auto& f : feed->feeds())
            if (f->isDownloading || (f->image && f->hasFailed)) __builtin_trap();
        // No image ever arrives here, so nothing is suitable, whatever the stored index says.
        if (feed->getSuitableFeed()) __builtin_trap();
    }
    {
        // A due check builds the list again while the last one's objects wait for the pool.
        fuzzsupport::CostMeter again(size, kFeedsBudget + textBudget, "the news feed's feeds built again");
        feed->checkDownloadTimer(5);
    }
    feed->stopTimers();
    feed->release();
    return 0;
}
