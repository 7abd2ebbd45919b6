// Reading binary property lists of the shapes the game stores and receives: the key-value store,
// a node list from the binary writer (equal keys and values shared), and a watch datagram's keyed
// archive.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/PropertyList.h"

namespace {

using platform::PlistValue;

std::string storeList() {
    PlistValue store = PlistValue::makeDict();
    for (int i = 0; i < 200; ++i) {
        const std::string key = "GameEngineSetting" + std::to_string(i);
        switch (i % 4) {
            case 0: store.set(key, i); break;
            case 1: store.set(key, i * 0.25); break;
            case 2: store.set(key, i % 3 == 0); break;
            default: store.set(key, "value of setting " + std::to_string(i)); break;
        }
    }
    return platform::serializePlist(store, platform::PlistFormat::Binary);
}

std::string nodeList(int count) {
    PlistValue nodes = PlistValue::makeArray();
    for (int i = 0; i < count; ++i) {
        PlistValue node = PlistValue::makeDict();
        node.set("className", "GameEngineSpriteNodeWithALongName");
        node.set("imageFileName", "crowd_background_stand_left-hd.png");
        node.set("position.x", i);
        node.set("position.y", 2 * i);
        nodes.push(node);
    }
    PlistValue root = PlistValue::makeDict();
    root.set("nodes", nodes);
    return platform::serializePlist(root, platform::PlistFormat::Binary);
}

void BM_ReadStore(benchmark::State& state) {
    const std::string bytes = storeList();
    for (auto _ : state) benchmark::DoNotOptimize(platform::parsePlist(bytes));
    state.SetBytesProcessed(int64_t(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ReadStore);

void BM_ReadNodeList(benchmark::State& state) {
    const std::string bytes = nodeList(int(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(platform::parsePlist(bytes));
    state.SetBytesProcessed(int64_t(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ReadNodeList)->Arg(100)->Arg(3000);

void BM_ReadDatagramArchive(benchmark::State& state) {
    PlistValue d = PlistValue::makeDict();
    d.set("Type", "UpdateProperty");
    d.set("Name", "ballPosition");
    d.set("Value", 12.5);
    d.set("Frame", 4711);
    const std::string bytes = platform::archiveKeyedDictionary(d);
    for (auto _ : state) benchmark::DoNotOptimize(platform::unarchiveKeyedDictionary(bytes));
}
BENCHMARK(BM_ReadDatagramArchive);

}  // namespace

BENCHMARK_MAIN();
