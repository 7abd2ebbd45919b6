// The key-value store as the game changes it: every key the game writes set in a store on a file,
// each change checked against what the store saves.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "framework/services/GameEngineStorage.h"
#include "tests/support/GameStoreSets.h"

namespace {

void BM_SetEveryGameKey(benchmark::State& state) {
    char folder[] = "/tmp/store_bench_XXXXXX";
    if (!mkdtemp(folder) || setenv("BRONDIX_DOCUMENTS", folder, 1) != 0) {
        state.SkipWithError("no scratch folder");
        return;
    }
    auto* store = new GameEngineStorage();
    store->initWithFile("gamedata.plist");
    for (auto _ : state) {
        testsupport::applyGameStoreSets(*store);
        store->addToValueForKey("StatisticsPlayTime", 1);
    }
    benchmark::DoNotOptimize(store->preferences().size());
    store->release();
    rmdir(folder);
}
BENCHMARK(BM_SetEveryGameKey);

}  // namespace

BENCHMARK_MAIN();
