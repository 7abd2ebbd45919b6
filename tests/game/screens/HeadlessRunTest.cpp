// A headless frame shows the same moment however fast the machine draws: the program's frame N with
// every frame rasterised, with only the captured ones rasterised (BRONDIX_UNSEEN_FRAMES=skip, frames
// many times shorter), and stopped by SIGTERM right after drawing it. A stopped run whose frames
// were not rasterised writes no picture rather than an empty one. And it plays the same match
// whenever the run starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <ctime>
#include <string>

#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include "engine/base/QNArray.h"
#include "engine/base/QNDirector.h"
#include "engine/base/QNScene.h"
#include "framework/input/ButtonNavigation.h"
#include "game/match/GameLayer.h"
#include "game/screens/GameEngine.h"
#include "platform/app/UIApplication.h"
#include "platform/display/DisplayLink.h"
#include "platform/image/Image.h"
#include "platform/input/InputQueue.h"
#include "platform/input/TouchInjector.h"
#include "platform/display/DeviceProfile.h"
#include "support/TestSupport.h"
#include "framework/app/RegistryScope.h"
#include "game/screens/ProgramRun.h"

// The calendar of this process moved by WALL_CLOCK_SHIFT seconds, as if it had started that much
// later: this binary's definitions come before the C library's for every caller in the process.
// Without the variable they answer what the system does.
namespace {
long wallClockShift() {
    static const long shift = [] {
        const char* v = std::getenv("WALL_CLOCK_SHIFT");
        return v ? std::atol(v) : 0L;
    }();
    return shift;
}
}  // namespace

extern "C" int clock_gettime(clockid_t id, struct timespec* out) noexcept {
    const int status = static_cast<int>(::syscall(SYS_clock_gettime, id, out));
    if (status == 0 && (id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE)) out->tv_sec += wallClockShift();
    return status;
}

extern "C" int gettimeofday(struct timeval* out, void*) noexcept {
    struct timespec now {};
    const int status = clock_gettime(CLOCK_REALTIME, &now);
    if (status == 0) {
        out->tv_sec = now.tv_sec;
        out->tv_usec = now.tv_nsec / 1000;
    }
    return status;
}

extern "C" time_t time(time_t* out) noexcept {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    if (out) *out = now.tv_sec;
    return now.tv_sec;
}

namespace {

using programrun::shellQuote;

// In the child: the program as its main() runs it (BRONDIX_FRAMES, BRONDIX_SCREENSHOT and
// BRONDIX_UNSEEN_FRAMES apply), sent SIGTERM during refresh STOP_AT_REFRESH when that is set, and
// with the main menu's demonstration corner tapped at refresh DEMO_AT_REFRESH (rather than waiting
// the half minute of idling that starts it).
void programScenario() {
    testsupport::RegistryScope registry{testsupport::RegistryScope::TheTestsDocuments};
    GameEngine::registerClasses();
    auto atRefresh = [](const char* name) {
        const char* v = std::getenv(name);
        return v ? std::atol(v) : 0;
    };
    const long stopAt = atRefresh("STOP_AT_REFRESH"), demoAt = atRefresh("DEMO_AT_REFRESH");
    platform::TouchInjector injector{platform::InputQueue::shared(), platform::currentDeviceProfile()};
    // The corner's middle, in window pixels: a quarter of the width in, a sixth of the height down.
    const platform::DeviceProfile& profile = platform::currentDeviceProfile();
    const int cornerX = profile.windowWidth / 4, cornerY = profile.windowHeight / 6;
    long refreshes = 0;
    bool matchShown = false;
    auto stopper = Ref<platform::DisplayLink>::adopt(new platform::DisplayLink([&](double) {
        ++refreshes;
        if (refreshes == stopAt) std::raise(SIGTERM);
        if (refreshes == demoAt) injector.mouseDown(cornerX, cornerY);
        if (demoAt && refreshes == demoAt + 1) injector.mouseUp(cornerX, cornerY);
        QNScene* scene = QNDirector::sharedDirector()->runningScene();
        if (scene && scene->children() && scene->children()->count())
            matchShown = matchShown || dynamic_cast<GameLayer*>(scene->children()->objectAtIndex(0));
    }));
    stopper->addToMainRunLoop();
    const int status = UIApplicationMain(0, nullptr, nullptr, "GameEngineAppDelegate");
    stopper->invalidate();
    ButtonNavigation::Instance()->clean();
    QNDirector::sharedDirector()->end();
    if (demoAt) {
        EXPECT_TRUE(matchShown) << "the tap at refresh " << demoAt << " started no match";
    }
    const char* shot = std::getenv("BRONDIX_SCREENSHOT");
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(status, std::filesystem::exists(shot) ? 0 : 1) << "a run succeeds exactly when it wrote its picture";
}

const programrun::Scenario kProgram("program", programScenario);

// How many pixels of the two pictures differ; -1 when either is missing or their sizes differ.
long differingPixels(const std::string& a, const std::string& b) {
    Ref<CGImage> first = Ref<CGImage>::adopt(platform::decodeImageFile(a));
    Ref<CGImage> second = Ref<CGImage>::adopt(platform::decodeImageFile(b));
    if (!first || !second || first->pixels().size() != second->pixels().size()) return -1;
    long differing = 0;
    for (size_t p = 0; p < first->pixels().size(); p += 4)
        differing += !std::equal(&first->pixels()[p], &first->pixels()[p] + 4, &second->pixels()[p]);
    return differing;
}

// Frame 60 is the main menu with its logo moving, the intro's fade long over; on the wall clock a
// skipping run would still be on the intro.
TEST(HeadlessRun, FrameNIsTheSameMomentWithSkippedFramesAndWhenStopped) {
    constexpr long kFrame = 60;
    struct Run {
        const char* name;
        bool skip;
        bool stopped;
    } runs[] = {{"plain", false, false}, {"skip", true, false}, {"plain stopped", false, true}, {"skip stopped", true, true}};
    testsupport::TempDir out;
    auto shot = [&](const Run& r) { return out.file(std::string(r.name) + ".png"); };
    programrun::sideBySide(std::size(runs), [&](size_t i) {
        const Run& r = runs[i];
        SCOPED_TRACE(r.name);
        programrun::runScenario(
            "program", "phone",
            "BRONDIX_SCREENSHOT=" + shellQuote(shot(r)) + (r.skip ? " BRONDIX_UNSEEN_FRAMES=skip" : "") +
                (r.stopped ? " BRONDIX_FRAMES=1000 STOP_AT_REFRESH=" + std::to_string(kFrame)
                           : " BRONDIX_FRAMES=" + std::to_string(kFrame)));
    });
    if (::testing::Test::HasFailure()) return;

    for (const Run& r : {runs[1], runs[2]}) EXPECT_EQ(differingPixels(shot(runs[0]), shot(r)), 0) << r.name;
    EXPECT_FALSE(std::filesystem::exists(shot(runs[3]))) << "a run that rasterised none of its frames wrote a picture";
}

// The demonstration match a headless run plays is the same whenever the run starts: runs whose
// calendars are a second or a day apart (WALL_CLOCK_SHIFT) show the same frame of it, with every
// frame rasterised or only the last. The tap starts it once the menu is up; by frame 150 both teams
// are out and the pitch's pattern is drawn, which differ from one seed to another.
TEST(HeadlessRun, TheDemonstrationMatchIsTheSameWhenTheRunStartsLater) {
    struct Run {
        const char* name;
        bool skip;
        long shift;  // seconds
    } runs[] = {{"plain", false, 0}, {"plain, a day later", false, 86400 + 1}, {"skip, a second later", true, 1}};
    testsupport::TempDir out;
    auto shot = [&](const Run& r) { return out.file(std::string(r.name) + ".png"); };
    programrun::sideBySide(std::size(runs), [&](size_t i) {
        const Run& r = runs[i];
        SCOPED_TRACE(r.name);
        programrun::runScenario("program", "phone",
                                "BRONDIX_SCREENSHOT=" + shellQuote(shot(r)) + " BRONDIX_FRAMES=150 DEMO_AT_REFRESH=10" +
                                    " WALL_CLOCK_SHIFT=" + std::to_string(r.shift) +
                                    (r.skip ? " BRONDIX_UNSEEN_FRAMES=skip" : ""));
    });
    if (::testing::Test::HasFailure()) return;
    for (const Run& r : {runs[1], runs[2]}) EXPECT_EQ(differingPixels(shot(runs[0]), shot(r)), 0) << r.name;
}

}  // namespace
