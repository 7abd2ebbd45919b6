// Data files at the edge of what they may cost: tile maps and bitmap fonts whose elements, lines and
// references multiply the work beyond their bytes. Each builds its file once into a folder of its own
// and reads it in every iteration; run one at a time under /usr/bin/time -v for its peak memory.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <string>

#include "platform/foundation/NSObject.h"
#include "engine/labels/QNBMFontConfiguration.h"
#include "engine/textures/QNFileUtils.h"
#include "engine/tilemaps/QNTMXMapInfo.h"
#include "platform/foundation/Log.h"

namespace {

class Bundle {
public:
    Bundle() {
        char folder[] = "/tmp/brondix-data-bench-XXXXXX";
        if (!mkdtemp(folder)) std::abort();
        _folder = folder;
        QNFileUtils::sharedFileUtils()->setBundle(_folder);
        QNFileUtils::sharedFileUtils()->purgeCachedEntries();
    }
    ~Bundle() {
        for (const std::string& name : _files) std::remove((_folder + "/" + name).c_str());
        std::remove(_folder.c_str());
    }
    void write(const std::string& name, const std::string& bytes) {
        FILE* f = std::fopen((_folder + "/" + name).c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        _files.push_back(name);
    }

private:
    std::string _folder;
    std::vector<std::string> _files;
};

constexpr size_t kMapFileBytes = size_t(32) << 20;

std::string repeatedUpTo(const std::string& unit, size_t bytes) {
    std::string s;
    s.reserve(bytes);
    while (s.size() + unit.size() <= bytes) s += unit;
    return s;
}

std::string mapOf(const std::string& body) {
    return "<map orientation=\"orthogonal\" width=\"8\" height=\"8\" tilewidth=\"8\" tileheight=\"8\">" + body + "</map>";
}

void readMap(benchmark::State& state, Bundle& bundle) {
    (void)bundle;
    platform::setLogSink([](const std::string&, void*) {}, nullptr);
    for (auto _ : state) {
        NSAutoreleasePool pool;
        benchmark::DoNotOptimize(QNTMXMapInfo::formatWithTMXFile("m.tmx"));
    }
    platform::setLogSink(nullptr, nullptr);
}

// A map file at its cap, all of it objects of no attributes.
void BM_TmxObjectsFillingTheFile(benchmark::State& state) {
    Bundle bundle;
    bundle.write("m.tmx", mapOf("<objectgroup>" + repeatedUpTo("<object/>", kMapFileBytes - 1000) + "</objectgroup>"));
    readMap(state, bundle);
}

// A map file at its cap, all of it layers without data.
void BM_TmxLayersFillingTheFile(benchmark::State& state) {
    Bundle bundle;
    bundle.write("m.tmx", mapOf(repeatedUpTo("<layer/>", kMapFileBytes - 1000)));
    readMap(state, bundle);
}

// The most a map builds: 65,535 objects of no attributes in one group.
void BM_TmxObjectsAtTheBound(benchmark::State& state) {
    Bundle bundle;
    bundle.write("m.tmx", mapOf("<objectgroup>" + repeatedUpTo("<object/>", 65535 * 9) + "</objectgroup>"));
    readMap(state, bundle);
}

// A map file at its cap, all of it elements opened one inside the other.
void BM_TmxNestedToTheFilesEnd(benchmark::State& state) {
    Bundle bundle;
    bundle.write("m.tmx", "<map>" + repeatedUpTo("<a>", kMapFileBytes - 1000));
    readMap(state, bundle);
}

// One tileset file of 1 MiB named many times by the map (the argument).
void BM_TmxTilesetFileNamedManyTimes(benchmark::State& state) {
    Bundle bundle;
    bundle.write("t.tsx", "<tileset name=\"t\" tilewidth=\"8\" tileheight=\"8\">" +
                              repeatedUpTo("<!-- padding -->", size_t(1) << 20) + "</tileset>");
    bundle.write("m.tmx", mapOf(repeatedUpTo("<tileset firstgid=\"1\" source=\"t.tsx\"/>", size_t(state.range(0)) * 37)));
    readMap(state, bundle);
}

// A bitmap font at its cap of 16 MiB: one glyph and a line of "=".
void BM_FntLineOfManyPieces(benchmark::State& state) {
    Bundle bundle;
    bundle.write("f.fnt", "char id=65 x=1 y=2 width=3 height=4 xoffset=5 yoffset=6 xadvance=7\nchar id=66" +
                              std::string((size_t(16) << 20) - 200, '=') + "\n");
    for (auto _ : state) {
        purgeFontConfigurationCache();
        benchmark::DoNotOptimize(loadFontConfiguration("f.fnt"));
    }
}

}  // namespace

BENCHMARK(BM_TmxObjectsFillingTheFile)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_TmxObjectsAtTheBound)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_TmxNestedToTheFilesEnd)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_TmxLayersFillingTheFile)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_TmxTilesetFileNamedManyTimes)->Arg(10)->Arg(31)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FntLineOfManyPieces)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
