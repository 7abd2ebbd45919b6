// Reading binary property lists of the shapes the game stores and receives: the key-value store,
// a node list from the binary writer (equal keys and values shared), and a watch datagram's keyed
// archive; and saving the store as the game does, as XML through an atomic write.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/PropertyList.h"

namespace {

using platform::PlistValue;

PlistValue storeValues() {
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
    return store;
}

std::string storeList() { return platform::serializePlist(storeValues(), platform::PlistFormat::Binary); }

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

// The file goes to memory where there is a RAM-backed folder, so the disk's sync does not drown the
// writing itself.
void BM_SaveStore(benchmark::State& state) {
    const PlistValue store = storeValues();
    std::string folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm/plist_bench_XXXXXX" : "/tmp/plist_bench_XXXXXX";
    if (!mkdtemp(folder.data())) {
        state.SkipWithError("no scratch folder");
        return;
    }
    const std::string path = folder + "/gamedata.plist";
    for (auto _ : state)
        if (!platform::writePlistFile(path, store, platform::PlistFormat::Xml)) state.SkipWithError("not written");
    std::remove(path.c_str());
    rmdir(folder.c_str());
}
BENCHMARK(BM_SaveStore);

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
