#pragma once
// A bench's main: the benchmarks run with a documents folder of their own, removed afterwards.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace benchsupport {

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
