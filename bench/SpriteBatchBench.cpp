// Time per frame of N moving sprites drawn through the engine's batch nodes, against the floor: the
// same scene drawn by a hand-written GLES 2 batch (bench/FloorSpriteBatch.h). Each iteration draws
// one engine frame and then the same frame of the floor, each on its own headless context of the
// same size and format, and waits for GL to finish each; so both see the same machine at the same
// moment. Reported per size: the median frame of each, their ratio, and what the engine adds per
// sprite. The time column is the engine's frame.
#include <benchmark/benchmark.h>

#include <GLES2/gl2.h>
#include <gnu/libc-version.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/FloorSpriteBatch.h"
#include "bench/SpriteBatchScene.h"
#include "platform/display/GLContext.h"

namespace {

using Clock = std::chrono::steady_clock;

platform::GLContext* engineContext() {
    platform::GLContext* ctx = platform::openMainGLContext(true);
    if (!ctx || !ctx->makeCurrent() || !ctx->resizeOffscreen(bench::kSurfaceWidth, bench::kSurfaceHeight))
        return nullptr;
    glBindFramebuffer(GL_FRAMEBUFFER, ctx->defaultFramebuffer());
    glViewport(0, 0, bench::kSurfaceWidth, bench::kSurfaceHeight);
    return ctx;
}

platform::GLContext* floorContext() {
    static std::unique_ptr<platform::GLContext> ctx =
        platform::GLContext::createHeadless(bench::kSurfaceWidth, bench::kSurfaceHeight);
    return ctx && ctx->makeCurrent() ? ctx.get() : nullptr;
}

double median(std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
    return v[v.size() / 2];
}

template <class Scene>
double timedFrame(Scene& scene, unsigned frame) {
    const auto start = Clock::now();
    scene.drawFrame(frame);
    glFinish();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_SpriteBatchAgainstFloor(benchmark::State& state) {
    const auto n = unsigned(state.range(0));
    platform::GLContext* engineCtx = engineContext();
    if (!engineCtx) {
        state.SkipWithError("no headless GL context");
        return;
    }
    bench::EngineSpriteScene engine;
    if (!engine.init(n)) {
        state.SkipWithError("the engine's scene cannot be made");
        return;
    }
    platform::GLContext* floorCtx = floorContext();
    if (!floorCtx) {
        state.SkipWithError("no second headless GL context");
        return;
    }
    auto floor = std::make_unique<bench::FloorSpriteScene>();
    if (!floor->init(n)) {
        state.SkipWithError("the floor's scene cannot be made");
        return;
    }

    // The first frames sort the batches from the order of adding; that is set-up, not a frame.
    unsigned frame = 0;
    for (; frame < 2; ++frame) {
        engineCtx->makeCurrent();
        timedFrame(engine, frame);
        floorCtx->makeCurrent();
        timedFrame(*floor, frame);
    }
    std::vector<double> engineTimes, floorTimes;
    for (auto _ : state) {
        engineCtx->makeCurrent();
        const double e = timedFrame(engine, frame);
        floorCtx->makeCurrent();
        const double f = timedFrame(*floor, frame);
        state.SetIterationTime(e);
        engineTimes.push_back(e);
        floorTimes.push_back(f);
        ++frame;
    }
    floor.reset();  // with its context current
    engineCtx->makeCurrent();

    const double engineMedian = median(engineTimes), floorMedian = median(floorTimes);
    state.counters["engine_ms"] = engineMedian * 1e3;
    state.counters["floor_ms"] = floorMedian * 1e3;
    state.counters["ratio"] = engineMedian / floorMedian;
    state.counters["extra_us_per_sprite"] = (engineMedian - floorMedian) * 1e6 / n;
    state.counters["draws"] = engine.drawCalls();
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}

// glibc's malloc returns freed heap tops to the system (free -> trim -> brk), which Mesa's frame
// work can hit every frame; the thresholds change the figures, so the run states them.
std::string allocatorSettings() {
    std::string s = std::string("glibc ") + gnu_get_libc_version() + " malloc";
    bool any = false;
    for (const char* name : {"GLIBC_TUNABLES", "MALLOC_TRIM_THRESHOLD_", "MALLOC_TOP_PAD_", "MALLOC_MMAP_THRESHOLD_",
                             "MALLOC_ARENA_MAX"}) {
        if (const char* v = std::getenv(name)) {
            s += std::string(any ? ", " : "; ") + name + "=" + v;
            any = true;
        }
    }
    if (!any) s += "; default thresholds (trim from 128 KiB, raised as large blocks are freed)";
    return s;
}

}  // namespace

BENCHMARK(BM_SpriteBatchAgainstFloor)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->UseManualTime()
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    setenv("BRONDIX_HEADLESS", "1", 0);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::AddCustomContext("allocator", allocatorSettings());
    const char* threads = std::getenv("LP_NUM_THREADS");
    benchmark::AddCustomContext("LP_NUM_THREADS", threads ? threads : "unset");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
