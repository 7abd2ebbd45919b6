// A whole headless demonstration match: logic frames per second, and the cost of one step
// (median and 95th percentile over every step of a match).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "game/match/CGGame.h"
#include "game/match/CGOptions.h"
#include "platform/foundation/Random.h"

namespace {

// Benchmarks a headless demonstration match in two ways: whole matches played from fresh seeds,
// reporting frames per second and frames per match, and single steps timed one by one for their
// median and 95th percentile. newDemonstration sets the match globals before seeding and building
// the game, so each match depends only on its seed. Building and destroying games runs with timing
// paused.
constexpr int kFrameBound = 120000;

std::unique_ptr<CGGame> newDemonstration(unsigned seed) {
    demoMode = 1;
    soundOn = 0;
    matchDifficulty = 2;
    gameLength = 0;
    platform::qnSrandom(seed);
    auto g = std::make_unique<CGGame>();
    g->reset();
    g->setupMatch(nullptr);
    return g;
}

// A match counts as over once period is 2 and end reaches 120; kFrameBound caps matches that never
// get there.
bool finished(const CGGame& g) { return g.period == 2 && g.end >= 120; }

void BM_WholeMatch(benchmark::State& state) {
    int64_t frames = 0;
    unsigned seed = 1;
    for (auto _ : state) {
        state.PauseTiming();
        auto g = newDemonstration(seed++);
        state.ResumeTiming();
        int n = 0;
        while (!finished(*g) && n < kFrameBound) {
            g->step();
            ++n;
        }
        frames += n;
        state.PauseTiming();
        // Destroys the game while paused, so teardown stays out of the match's time.
        g.reset();
        state.ResumeTiming();
    }
    state.counters["frames_per_s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["frames_per_match"] = benchmark::Counter(double(frames), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_WholeMatch)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_MatchStep(benchmark::State& state) {
    std::vector<double> costs;
    costs.reserve(40000);
    unsigned seed = 100;
    auto g = newDemonstration(seed);
    for (auto _ : state) {
        if (finished(*g)) {
            state.PauseTiming();
            // Each new match takes the next seed, so the samples span several different matches.
            g = newDemonstration(++seed);
            state.ResumeTiming();
        }
        const auto t0 = std::chrono::steady_clock::now();
        g->step();
        costs.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(costs.begin(), costs.end());
    if (!costs.empty()) {
        state.counters["median_us"] = costs[costs.size() / 2];
        // With 40 costs, 40*95/100 gives index 38.
        state.counters["p95_us"] = costs[std::min(costs.size() - 1, costs.size() * 95 / 100)];
    }
}
BENCHMARK(BM_MatchStep)->Unit(benchmark::kMicrosecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
