// The main thread's share of taking a remote configuration, as a start takes it: the configuration
// replaces the one before, the observers with lists (the other-titles list, the news feed's feeds)
// take what was read for them, and a later configuration lets it go again. The reading (the parse
// and the lists) is done on the configuration service's own thread and is timed apart. Shapes: a
// plain configuration, and the largest ones a server can send (the 1 MiB download cap): an
// other-titles list of 32,763 entries, feeds, an XML list of `<true/>` and an XML dictionary; and
// 64 feeds of 16 actions whose links and touch addresses all name one text of 15 kB, or of 2 kB.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "framework/online/GameEngineAppConfig.h"
#include "framework/online/GameEngineInterstitialNewsfeed.h"
#include "framework/online/GameEngineMoreGamesManager.h"
#include "framework/services/GameEngineStorage.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/TaskQueue.h"

namespace {

using platform::PlistValue;

using benchsupport::dictOf;

PlistValue action(int i) {
    return dictOf({{"Link", PlistValue("noop")},
                   {"TouchArea", PlistValue("{{" + std::to_string(i) + ",0},{100,100}}")},
                   {"CloseOnClick", PlistValue(i % 2 == 0)}});
}

// 64 feeds of 16 actions, each link and touch address the same address of `bytes`: a binary list
// names it once.
PlistValue sharedAddressFeeds(size_t bytes) {
    const PlistValue address("http://127.0.0.1/" + std::string(bytes - 17, 'a'));
    PlistValue list = PlistValue::makeArray();
    for (int f = 0; f < 64; ++f) {
        PlistValue a = PlistValue::makeArray();
        for (int i = 0; i < 16; ++i)
            a.push(dictOf({{"Link", address}, {"TouchURL", address},
                           {"TouchArea", PlistValue("{{" + std::to_string(i) + ",0},{100,100}}")}}));
        list.push(dictOf({{"Name", PlistValue("feed" + std::to_string(f))}, {"Actions", a}}));
    }
    return list;
}

// Feeds without an image address: they are built and logged, and nothing is fetched.
PlistValue feeds(int count, int actions) {
    PlistValue list = PlistValue::makeArray();
    for (int f = 0; f < count; ++f) {
        PlistValue a = PlistValue::makeArray();
        for (int i = 0; i < actions; ++i) a.push(action(i));
        list.push(dictOf({{"Name", PlistValue("feed" + std::to_string(f))},
                          {"ImageFileName", PlistValue("feed" + std::to_string(f) + ".png")},
                          {"Actions", a}}));
    }
    return list;
}

PlistValue moreGames(int count) {
    PlistValue nodes = PlistValue::makeArray();
    char id[16];
    for (int i = 0; i < count; ++i) {
        std::snprintf(id, sizeof id, "%06d", i);
        nodes.push(dictOf({{"ID", PlistValue(id)}, {"iTunesPath", PlistValue("p")}}));
    }
    return dictOf({{"Nodes", nodes}});
}

PlistValue withNewsfeed(PlistValue feedList) {
    return dictOf({{"Configuration",
                    dictOf({{"Newsfeed", dictOf({{"ShowDelayInSeconds", PlistValue(60)}, {"Feeds", feedList}})}})}});
}

// What a real configuration holds: a few switches, a handful of feeds and a few dozen other titles.
PlistValue plainConfiguration() {
    PlistValue root = dictOf({{"MinimumSecondsBetweenDownloads", PlistValue(600)},
                              {"Ads", dictOf({{"ShowLocations", PlistValue("MainMenu,Game")}})},
                              {"Interstitial", withNewsfeed(feeds(4, 3))},
                              {"MoreGames", moreGames(30)}});
    return root;
}

struct Shape {
    const char* name;
    std::string body;
};

const std::vector<Shape>& shapes() {
    static const std::vector<Shape> all = [] {
        std::vector<Shape> s;
        s.push_back({"plain", platform::serializePlist(plainConfiguration(), platform::PlistFormat::Xml)});
        s.push_back({"moreGames32763",
                     platform::serializePlist(dictOf({{"MoreGames", moreGames(32763)}}), platform::PlistFormat::Binary)});
        s.push_back({"feeds2641x16", platform::serializePlist(dictOf({{"Interstitial", withNewsfeed(feeds(2641, 16))}}),
                                                              platform::PlistFormat::Binary)});
        PlistValue trues = PlistValue::makeArray();
        for (int i = 0; i < 104000; ++i) trues.push(PlistValue(true));
        s.push_back({"xmlTrue", platform::serializePlist(dictOf({{"Pad", trues}}), platform::PlistFormat::Xml)});
        PlistValue keys = PlistValue::makeDict();
        char key[16];
        for (int i = 0; i < 26000; ++i) {
            std::snprintf(key, sizeof key, "k%07d", i);
            keys.set(key, PlistValue(""));
        }
        s.push_back({"xmlDict", platform::serializePlist(keys, platform::PlistFormat::Xml)});
        // Padded to the download cap: the binary reader charges a shared text as its copies, within
        // 32 times the body.
        for (size_t bytes : {15000, 2000})
            s.push_back({bytes == 15000 ? "sharedAddress15k" : "sharedAddress2k",
                         platform::serializePlist(dictOf({{"Interstitial", withNewsfeed(sharedAddressFeeds(bytes))},
                                                          {"Pad", PlistValue(PlistValue::Data(1000000, 'p'))}}),
                                                  platform::PlistFormat::Binary)});
        return s;
    }();
    return all;
}

size_t gLines = 0;
void countLine(const std::string&, void*) { ++gLines; }

// The services a start makes that read lists from the configuration, fresh for each start.
struct Start {
    GameEngineAppConfig* config;
    GameEngineMoreGamesManager* moreGames;
    GameEngineInterstitialNewsfeed* feed;
    Start() {
        config = new GameEngineAppConfig();
        config->init();
        gameEngineAppConfig = config;
        moreGames = new GameEngineMoreGamesManager();
        moreGames->init();
        moreGames->download();
        feed = new GameEngineInterstitialNewsfeed();
        feed->init();
    }
    ~Start() {
        feed->stopTimers();
        config->unRegisterObserver(moreGames);
        feed->release();
        moreGames->release();
        gameEngineAppConfig = nullptr;
        config->release();
    }
    // The main thread's part: taking what was read, and the news feed's build from it.
    void take(GameEngineAppConfig::Reading reading) {
        config->take(std::move(reading));
        feed->resetFeeds();
        feed->createFeeds();
    }
};

void BM_TakeConfiguration(benchmark::State& state) {
    const Shape& shape = shapes()[size_t(state.range(0))];
    const std::string& plain = shapes()[0].body;
    state.SetLabel(std::string(shape.name) + " " + std::to_string(shape.body.size()) + " B");
    platform::setLogSink(countLine, nullptr);
    size_t lines = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            Start start;
            start.take(GameEngineAppConfig::read(plain, ""));
            GameEngineAppConfig::Reading large = GameEngineAppConfig::read(shape.body, "");
            GameEngineAppConfig::Reading next = GameEngineAppConfig::read(plain, "");
            gLines = 0;
            state.ResumeTiming();
            start.take(std::move(large));
            start.take(std::move(next));  // the next configuration: the one before goes
            state.PauseTiming();
            lines = gLines;
            platform::MainThreadQueue::shared().runPending();
        }
        state.ResumeTiming();
    }
    platform::setLogSink(nullptr, nullptr);
    state.counters["lines"] = double(lines);
}
BENCHMARK(BM_TakeConfiguration)->DenseRange(0, 6)->Unit(benchmark::kMillisecond)->Iterations(20);

// What the service's own thread does for a start: the parse and the lists read from it.
void BM_ReadConfiguration(benchmark::State& state) {
    const Shape& shape = shapes()[size_t(state.range(0))];
    state.SetLabel(std::string(shape.name) + " " + std::to_string(shape.body.size()) + " B");
    for (auto _ : state) {
        GameEngineAppConfig::Reading reading = GameEngineAppConfig::read(shape.body, "");
        benchmark::DoNotOptimize(reading.config.get());
        state.PauseTiming();
        reading = {};
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ReadConfiguration)->DenseRange(0, 6)->Unit(benchmark::kMillisecond)->MinTime(0.5);

}  // namespace

int main(int argc, char** argv) { return benchsupport::runInScratchDocuments(argc, argv, "appconfig_bench"); }
