// A headless frame shows the same moment however fast the machine draws: the program's frame N with
// every frame rasterised, with only the captured ones rasterised (BRONDIX_UNSEEN_FRAMES=skip, frames
// many times shorter), and stopped by SIGTERM right after drawing it. A stopped run whose frames
// were not rasterised writes no picture rather than an empty one.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/base/QNDirector.h"
#include "framework/input/ButtonNavigation.h"
#include "game/screens/GameEngine.h"
#include "platform/app/UIApplication.h"
#include "platform/display/DisplayLink.h"
#include "platform/image/Image.h"
#include "support/TestSupport.h"
#include "framework/app/RegistryScope.h"
#include "game/screens/ProgramRun.h"

namespace {

using programrun::shellQuote;

// In the child: the program as its main() runs it (BRONDIX_FRAMES, BRONDIX_SCREENSHOT and
// BRONDIX_UNSEEN_FRAMES apply), sent SIGTERM during refresh STOP_AT_REFRESH when that is set.
void programScenario() {
    testsupport::RegistryScope registry{testsupport::RegistryScope::TheTestsDocuments};
    GameEngine::registerClasses();
    const char* stop = std::getenv("STOP_AT_REFRESH");
    const long stopAt = stop ? std::atol(stop) : 0;
    long refreshes = 0;
    auto stopper = Ref<platform::DisplayLink>::adopt(new platform::DisplayLink([&](double) {
        if (++refreshes == stopAt) std::raise(SIGTERM);
    }));
    stopper->addToMainRunLoop();
    const int status = UIApplicationMain(0, nullptr, nullptr, "GameEngineAppDelegate");
    stopper->invalidate();
    ButtonNavigation::Instance()->clean();
    QNDirector::sharedDirector()->end();
    const char* shot = std::getenv("BRONDIX_SCREENSHOT");
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(status, std::filesystem::exists(shot) ? 0 : 1) << "a run succeeds exactly when it wrote its picture";
}

const programrun::Scenario kProgram("program", programScenario);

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

    Ref<CGImage> reference = Ref<CGImage>::adopt(platform::decodeImageFile(shot(runs[0])));
    ASSERT_NE(reference, nullptr);
    for (const Run& r : {runs[1], runs[2]}) {
        SCOPED_TRACE(r.name);
        Ref<CGImage> picture = Ref<CGImage>::adopt(platform::decodeImageFile(shot(r)));
        ASSERT_NE(picture, nullptr);
        ASSERT_EQ(picture->pixels().size(), reference->pixels().size());
        size_t differing = 0;
        for (size_t p = 0; p < reference->pixels().size(); p += 4)
            differing += !std::equal(&picture->pixels()[p], &picture->pixels()[p] + 4, &reference->pixels()[p]);
        EXPECT_EQ(differing, 0u);
    }
    EXPECT_FALSE(std::filesystem::exists(shot(runs[3]))) << "a run that rasterised none of its frames wrote a picture";
}

}  // namespace
