#pragma once
// What the configuration benches share.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <system_error>
#include <utility>

#include "platform/foundation/PropertyList.h"

namespace benchsupport {

inline platform::PlistValue dictOf(std::initializer_list<std::pair<const char*, platform::PlistValue>> entries) {
    platform::PlistValue d = platform::PlistValue::makeDict();
    for (const auto& [k, v] : entries) d.set(k, v);
    return d;
}

// A bench's main: the benchmarks run with a documents folder of their own, removed afterwards.
inline int runInScratchDocuments(int argc, char** argv, const char* prefix) {
    std::string pattern = std::string("/tmp/") + prefix + "_XXXXXX";
    char* folder = pattern.data();
    if (!mkdtemp(folder) || setenv("BRONDIX_DOCUMENTS", folder, 1) != 0) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return 0;
}

}  // namespace benchsupport
