// The key-value store as the game changes it: every key the game writes set in a store on a file,
// each change checked against what the store saves; and a start's opening of a saved store.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "framework/services/GameEngineStorage.h"
#include "tests/support/GameStoreSets.h"

namespace {

// A documents folder of its own for a bench, gone with what it names at the end.
class ScratchDocuments {
public:
    ScratchDocuments() { _made = mkdtemp(_folder) && setenv("BRONDIX_DOCUMENTS", _folder, 1) == 0; }
    ~ScratchDocuments() {
        if (_made) rmdir(_folder);
    }
    bool made() const { return _made; }
    void remove(const std::string& name) const { std::remove((std::string(_folder) + "/" + name).c_str()); }

private:
    char _folder[32] = "/tmp/store_bench_XXXXXX";
    bool _made = false;
};

// The main store with every key the game writes, or a store of about 100 kB (a coin store of many
// items), on a file in the documents folder.
GameEngineStorage* filledStore(bool large) {
    auto* store = new GameEngineStorage();
    store->initWithFile(large ? "coinStorage.plist" : "gamedata.plist");
    if (large) {
        for (int i = 0; i < 2500; ++i) store->setValueForKey("item_" + std::to_string(i), i);
    } else {
        testsupport::applyGameStoreSets(*store);
    }
    return store;
}

void BM_SetEveryGameKey(benchmark::State& state) {
    ScratchDocuments documents;
    if (!documents.made()) {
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
}
BENCHMARK(BM_SetEveryGameKey);

// Opening a saved store, read whole and parsed: the main store with every key the game writes, and
// a store of about 100 kB (a coin store of many items).
void BM_OpenStore(benchmark::State& state) {
    ScratchDocuments documents;
    if (!documents.made()) {
        state.SkipWithError("no scratch folder");
        return;
    }
    const bool large = state.range(0) != 0;
    const std::string name = large ? "coinStorage.plist" : "gamedata.plist";
    auto* saved = filledStore(large);
    if (saved->save().kind != GameEngineStorage::SaveOutcome::Kind::Pending) state.SkipWithError("not saved");
    GameEngineStorage::finishWrites();
    saved->release();
    for (auto _ : state) {
        auto* store = new GameEngineStorage();
        store->initWithFile(name);
        benchmark::DoNotOptimize(store->preferences().size());
        store->release();
    }
    GameEngineStorage::finishWrites();
    documents.remove(name);
}
BENCHMARK(BM_OpenStore)->Arg(0)->Arg(1);

// A save as the game asks for one: a value changed, the whole store written atomically (a
// temporary file, synced, renamed over the old one; the folder synced) on the stores' writer. The
// main store with every key the game writes, and the store of about 100 kB. BM_SaveStore is what
// the main thread pays (the contents handed over; newer ones replace those not begun), and
// BM_SaveStoreWritten each save waited for, written whole.
void saveStore(benchmark::State& state, bool waited) {
    ScratchDocuments documents;
    if (!documents.made()) {
        state.SkipWithError("no scratch folder");
        return;
    }
    const bool large = state.range(0) != 0;
    const std::string name = large ? "coinStorage.plist" : "gamedata.plist";
    auto* store = filledStore(large);
    int n = 0;
    for (auto _ : state) {
        store->setValueForKey("StatisticsPlayTime", ++n);
        if (store->save().kind != GameEngineStorage::SaveOutcome::Kind::Pending) {
            state.SkipWithError("not saved");
            break;
        }
        if (waited) GameEngineStorage::finishWrites();
    }
    GameEngineStorage::finishWrites();
    store->release();
    documents.remove(name);
}
void BM_SaveStore(benchmark::State& state) { saveStore(state, false); }
BENCHMARK(BM_SaveStore)->Arg(0)->Arg(1);
void BM_SaveStoreWritten(benchmark::State& state) { saveStore(state, true); }
BENCHMARK(BM_SaveStoreWritten)->Arg(0)->Arg(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
