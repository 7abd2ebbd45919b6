// The list of refused pictures read at a start, at its largest: 64 entries of 2 kB addresses and
// 256-byte reasons (about 150 kB of XML).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/textures/QNRefusedPictures.h"

namespace {

// Builds the list at its largest once: kMaxEntries entries remembered under path in a fresh
// temporary folder, which the destructor removes.
struct LargestList {
    std::string dir, path;
    LargestList() {
        std::string name = (std::filesystem::temp_directory_path() / "refusedXXXXXX").string();
        // An empty dir marks a failed mkdtemp, so the destructor then removes nothing.
        dir = ::mkdtemp(name.data()) ? name : std::string();
        path = dir + "/" + QNRefusedPictures::kFileName;
        QNRefusedPictures list;
        list.use(path);
        for (uint64_t i = 0; i < QNRefusedPictures::kMaxEntries; ++i) {
            QNRefusedPictures::Entry e;
            e.size = i + 1;
            e.hash = i * 31;
            e.name = "picture" + std::to_string(i) + ".png";
            // The letter cycles every 26 entries, so addresses repeat while sizes (i + 1) and
            // hashes (i * 31) stay distinct.
            e.address = "http://a.example/" + std::string(2000, char('a' + i % 26));
            e.reason = std::string(256, 'r');
            list.remember(e);
        }
    }
    ~LargestList() {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
};

void BM_RefusedListRead(benchmark::State& state) {
    LargestList largest;
    for (auto _ : state) {
        // A fresh list each iteration makes use() read the whole file every time.
        QNRefusedPictures list;
        list.use(largest.path);
        // Size 1 and hash 0 are those of entry 0, the first remembered.
        benchmark::DoNotOptimize(list.find(1, 0));
    }
}
BENCHMARK(BM_RefusedListRead)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
