// The news feed on arbitrary bytes: they are its stored state ("newsfeed.plist" in the documents
// folder) and, when they read as a dictionary, its configuration. Building the feeds must keep only
// web addresses and plain image file names, and choosing a feed must stay inside the list. Image
// addresses are pointed at a closed loopback port, so no fetch leaves the machine.
#include <strings.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

#include "engine/base/QNDirector.h"
#include "framework/online/GameEngineAppConfig.h"
#include "framework/online/GameEngineInterstitialNewsfeed.h"
#include "framework/services/GameEngineStorage.h"
#include "fuzz/FuzzSupport.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/TaskQueue.h"
#include "platform/net/IOPump.h"

namespace {

// The list is read twice: as the configuration here (the app configuration copies it once more
// while it stores it) and as stored state by the feed. The feeds are built from the configuration,
// an object of about 200 bytes for each feed entry, where one dictionary shared in the list costs
// 56: up to four lists' worth. The rest is the feed's own objects and the refused fetches.
size_t budget(size_t size) { return 4 * fuzzsupport::plistCost(size) + 2 * size + (2u << 20); }

const char* const kClosed = "http://127.0.0.1:1/feed.png";

bool web(const std::string& s) {
    return strncasecmp(s.c_str(), "http://", 7) == 0 || strncasecmp(s.c_str(), "https://", 8) == 0;
}

// Web image and touch addresses go to the closed port; everything else stays as fuzzed.
void pointAtLoopback(platform::PlistValue& config) {
    platform::PlistValue* feeds = config.find("Feeds");
    if (!feeds || !feeds->array()) return;
    for (platform::PlistValue& feed : *feeds->array()) {
        if (platform::PlistValue* image = feed.find("Image"); image && image->isString() && web(*image->string()))
            *image = platform::PlistValue(kClosed);
        platform::PlistValue* actions = feed.find("Actions");
        if (!actions || !actions->array()) continue;
        for (platform::PlistValue& action : *actions->array())
            if (platform::PlistValue* url = action.find("TouchURL"); url && url->isString() && web(*url->string()))
                *url = platform::PlistValue(kClosed);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        const std::string& folder = fuzzsupport::scratchFolder();
        if (folder.empty() || setenv("BRONDIX_DOCUMENTS", folder.c_str(), 1) != 0) return false;
        gameEngineAppConfig = new GameEngineAppConfig();
        gameEngineAppConfig->init();
        return true;
    }();
    if (!ready) return 0;
    fuzzsupport::ScratchFile file(data, size, "newsfeed.plist");
    if (file.path().empty()) return 0;
    fuzzsupport::CostMeter meter(size, budget(size), "the news feed");

    platform::PlistValue newsfeed =
        platform::parsePlist(std::string(reinterpret_cast<const char*>(data), size)).value_or(platform::PlistValue());
    if (!newsfeed.isDict()) newsfeed = platform::PlistValue::makeDict();
    pointAtLoopback(newsfeed);
    platform::PlistValue configuration = platform::PlistValue::makeDict();
    platform::PlistValue providers = platform::PlistValue::makeDict();
    // Moved into place: the configuration is one list, however it is wrapped.
    providers.set("Newsfeed", std::move(newsfeed));
    platform::PlistValue interstitial = platform::PlistValue::makeDict();
    interstitial.set("Configuration", std::move(providers));
    configuration.set("Interstitial", std::move(interstitial));
    gameEngineAppConfig->configurationDownloaded(std::move(configuration));

    auto* feed = new GameEngineInterstitialNewsfeed();
    feed->init();
    feed->appConfigurationChanged();
    for (const auto& f : feed->feeds()) {
        if (!f->imageLink.empty() && !GameEngineInterstitialNewsfeed::isWebAddress(f->imageLink)) __builtin_trap();
        if (!f->imageName.empty() && !GameEngineInterstitialNewsfeed::isImageFileName(f->imageName)) __builtin_trap();
        if (f->imageName.find('/') != std::string::npos) __builtin_trap();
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
    feed->checkDownloadTimer(5);
    feed->stopTimers();
    feed->release();
    return 0;
}
