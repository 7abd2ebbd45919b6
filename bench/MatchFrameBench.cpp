// The rendered match frame: the game launched as usual (BRONDIX_FRAMES, BRONDIX_SCREENSHOT and
// BRONDIX_DEVICE apply), but straight into a demonstration match between two fixed teams, with the
// clock the match seeds from pinned, so every run and every build plays the same match. Prints the
// process CPU time and wall time per frame from the match's first frame to the last one, all
// threads counted (llvmpipe rasterises on its own). Time whole launches from outside to compare
// two builds; run it headless:
//   BRONDIX_HEADLESS=1 ALSOFT_DRIVERS=null BRONDIX_FRAMES=1200 build/release/bench/match_frame_bench
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "engine/base/QNDirector.h"
#include "engine/base/QNScene.h"
#include "game/match/CGOptions.h"
#include "game/match/GameLayer.h"
#include "game/screens/GameEngine.h"
#include "platform/app/UIApplication.h"
#include "platform/display/SeedTime.h"
#include "framework/app/GameEngineAppDelegate.h"

// Headless the match seeds from the run's own fixed date, which is this pin; in a window it seeds
// from the calendar clock, and this program's definition wins over the C library's, so the seed is
// the same in every run either way.
extern "C" time_t time(time_t* out) {
    constexpr time_t kPinned = platform::kHeadlessSeedEpoch;
    if (out) *out = kPinned;
    return kPinned;
}

namespace {

timespec startCpu{}, startWall{};
bool started = false;

double seconds(const timespec& t) { return double(t.tv_sec) + double(t.tv_nsec) * 1e-9; }

class MatchFrameEngine : public GameEngine {
public:
    void runGame() override {
        demoMode = 1;
        quickMode = trainingMode = streetMode = autoRun = 0;
        soundOn = 0;
        gameLength = 1;
        matchDifficulty = 2;
        team1 = 10;
        team2 = 2;
        team1Away = team2Away = 0;
        QNScene* scene = GameLayer::scene();
        if (!scene) return;
        QNDirector::sharedDirector()->runWithScene(scene);
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &startCpu);
        clock_gettime(CLOCK_MONOTONIC, &startWall);
        started = true;
    }

protected:
    ~MatchFrameEngine() override = default;
};

}  // namespace

int main(int argc, char* argv[]) {
    GameEngineBase::setRegistryClass([]() -> GameEngineBase* { return new MatchFrameEngine(); });
    GameEngineAppDelegate::registerClass();
    int status = 0;
    {
        NSAutoreleasePool pool;
        status = UIApplicationMain(argc, argv, nullptr, "GameEngineAppDelegate");
    }
    if (started) {
        timespec cpu{}, wall{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
        clock_gettime(CLOCK_MONOTONIC, &wall);
        const char* frames = std::getenv("BRONDIX_FRAMES");
        const double n = frames ? std::atof(frames) : 0;
        if (n > 0)
            std::printf("match frames %.0f: cpu %.3f ms/frame, wall %.3f ms/frame\n", n,
                        (seconds(cpu) - seconds(startCpu)) * 1e3 / n, (seconds(wall) - seconds(startWall)) * 1e3 / n);
    }
    return status;
}
