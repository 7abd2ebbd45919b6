// The main thread's cost of one campaign selection (a menu entry, a goal, half or full time): the
// mediation walks the campaigns of the taken configuration and their providers. Shapes: a plain
// configuration of a few campaigns, and the 1 MB one where one text of 1,040,000 characters is named
// 31 times by campaign filters (a binary list names it for a few bytes a use; its reader builds it
// once and shares it). Reading the configuration is the service thread's and is not timed.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/BenchSupport.h"
#include "framework/online/GameEngineAppConfig.h"
#include "framework/online/GameEngineInterstitial.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/TaskQueue.h"

namespace {

using platform::PlistValue;

using benchsupport::dictOf;

PlistValue mediation() {
    PlistValue list = PlistValue::makeArray();
    for (const char* name : {"Chartboost", "Admob", "Vungle"}) list.push(dictOf({{"Framework", PlistValue(name)}}));
    return list;
}

// Four campaigns as a real configuration holds them.
PlistValue plainConfiguration() {
    PlistValue campaigns = PlistValue::makeArray();
    for (const char* locations : {"Menu", "Goal,HalfTime", "GameEnd", "All"})
        campaigns.push(dictOf({{"Name", PlistValue(std::string("campaign ") + locations)},
                               {"CountriesExclude", PlistValue("CN,RU")},
                               {"AppInstallTypeInclude", PlistValue("Free")},
                               {"Locations", PlistValue(locations)},
                               {"ShowAfterRequests", PlistValue(3)},
                               {"Mediation", mediation()}}));
    return dictOf({{"Interstitial", dictOf({{"Campaigns", campaigns}})}});
}

// Eight campaigns whose filters name one shared text of 1,040,000 characters, 31 uses in all.
PlistValue sharedTextConfiguration() {
    const PlistValue shared(std::make_shared<const std::string>(std::string(1040000, 'x')));
    PlistValue campaigns = PlistValue::makeArray();
    int uses = 0;
    for (int i = 0; i < 8; ++i) {
        PlistValue c = dictOf({{"Name", PlistValue("campaign " + std::to_string(i))}, {"Mediation", mediation()}});
        for (const char* key : {"CountriesExclude", "DeviceFamilyExclude", "AppInstallTypeExclude", "Locations"})
            if (uses++ < 31) c.set(key, shared);
        campaigns.push(c);
    }
    return dictOf({{"Interstitial", dictOf({{"Campaigns", campaigns}})}});
}

size_t gLines = 0;
void countLine(const std::string&, void*) { ++gLines; }

void BM_CampaignSelection(benchmark::State& state) {
    const bool shared = state.range(0) == 1;
    state.SetLabel(shared ? "shared 1,040,000-character text named 31 times" : "plain");
    platform::setLogSink(countLine, nullptr);
    auto* config = new GameEngineAppConfig();
    config->init();
    gameEngineAppConfig = config;
    config->take(GameEngineAppConfig::read(shared ? sharedTextConfiguration() : plainConfiguration(), ""));
    GameEngineInterstitial* service = GameEngineInterstitial::Instance();
    size_t lines = 0;
    for (auto _ : state) {
        gLines = 0;
        service->show(nullptr, "Goal", 100);
        lines = gLines;
    }
    state.counters["lines"] = double(lines);
    service->hide();
    config->unRegisterObserver(service);
    service->release();
    gameEngineAppConfig = nullptr;
    config->release();
    platform::MainThreadQueue::shared().runPending();
    platform::setLogSink(nullptr, nullptr);
}
BENCHMARK(BM_CampaignSelection)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // The news feed's provider keeps its state in the documents folder.
    return benchsupport::runInScratchDocuments(argc, argv, "campaign_bench");
}
