// The program, led from its main menu to a quick match, shows a running match: pitch, figures, ball
// and overlay. The last frame of each screen is kept beside the test binary's program, in
// "test-artefacts".
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "game/match/GameLayer.h"
#include "game/screens/FastLayer1.h"
#include "game/screens/MenuLayer.h"
#include "game/screens/OptionsLayer.h"
#include "game/screens/ProgramRun.h"
#include "game/screens/ShirtLayer.h"
#include "platform/display/GLContext.h"
#include "platform/image/Image.h"
#include "support/TestSupport.h"

#ifdef BRONDIX_BINARY
namespace {

struct Shot {
    Ref<CGImage> image;
    int scale = 1;  // window pixels per layout point
    int at(int x, int yFromBottom, int channel) const {
        const size_t w = image->width(), h = image->height();
        return image->pixels()[((h - 1 - size_t(yFromBottom)) * w + size_t(x)) * 4 + size_t(channel)];
    }
};

// The pitch's grass: green well above red and blue (the overlay's grey knob over grass is not).
bool green(int r, int g, int b) { return g > r + 30 && g > b + 50; }

// In the child: menu, quick game, the teams and options as they open, shirts, the match; the frame
// just past the match's intro and its panel (the teams stand for the kickoff) goes to the file that
// BRONDIX_SCREENSHOT names.
void matchScreenshotScenario() {
    using programrun::ProgramRun;
    ProgramRun program;
    ASSERT_TRUE(program.launched);
    ASSERT_NE(program.waitFor<MenuLayer>(), nullptr);
    program.turns(90);
    program.tap(ProgramRun::buttonWithTag(3));
    ASSERT_NE(program.waitFor<FastLayer1>(), nullptr);
    program.turns(90);
    program.tap(ProgramRun::buttonWithTag(5));
    ASSERT_NE(program.waitFor<OptionsLayer>(), nullptr);
    program.turns(90);
    program.tap(ProgramRun::buttonWithTag(10));
    ASSERT_NE(program.waitFor<ShirtLayer>(), nullptr);
    program.turns(90);
    program.tap(ProgramRun::buttonWithTag(6));
    ASSERT_NE(program.waitFor<GameLayer>(), nullptr);
    program.turns(445);
    const char* path = std::getenv("BRONDIX_SCREENSHOT");
    ASSERT_NE(path, nullptr);
    platform::mainGLContext()->captureAtNextPresent(path);
    program.turns(1);
}

const programrun::Scenario kMatchScreenshot("match-screenshot", matchScreenshotScenario);

}  // namespace

TEST(MatchScreenshot, ARunningMatchOnPhoneAndTablet) {
    const std::filesystem::path artefacts = std::filesystem::path(BRONDIX_BINARY).parent_path() / "test-artefacts";
    std::filesystem::create_directories(artefacts);
    struct Case {
        const char* profile;
        size_t width, height;
        int scale;  // layout points to window pixels
    } cases[] = {{"phone", 480, 320, 1}, {"tablet", 1024, 768, 2}};
    programrun::sideBySide(std::size(cases), [&](size_t i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.profile);
        const std::string png = (artefacts / (std::string("match-") + c.profile + ".png")).string();
        std::filesystem::remove(png);
        programrun::runScenario("match-screenshot", c.profile, "BRONDIX_SCREENSHOT=" + programrun::shellQuote(png));
        if (::testing::Test::HasFailure()) return;
        Shot shot{Ref<CGImage>::adopt(platform::decodeImageFile(png)), c.scale};
        ASSERT_NE(shot.image.get(), nullptr);
        ASSERT_EQ(shot.image->width(), c.width);
        ASSERT_EQ(shot.image->height(), c.height);

        // Mostly grass, and far from one flat colour.
        size_t grass = 0;
        std::set<int> colours;
        const auto& px = shot.image->pixels();
        for (size_t i = 0; i < px.size(); i += 4) {
            grass += green(px[i], px[i + 1], px[i + 2]);
            colours.insert((px[i] >> 4) << 8 | (px[i + 1] >> 4) << 4 | (px[i + 2] >> 4));
        }
        EXPECT_GT(grass, px.size() / 4 * 4 / 10);
        EXPECT_GT(colours.size(), 100u);

        // The score board at the top left is light; the joystick at (78, 78) and the upper (red)
        // button at the lower right are not grass.
        const int s = c.scale;
        const int top = int(c.height) / s;
        int light = 0, board = 0;
        for (int y = top - 17; y <= top - 3; ++y)
            for (int x = 8; x <= 155; ++x, ++board)
                light += shot.at(x * s, y * s, 0) > 170 && shot.at(x * s, y * s, 1) > 170 && shot.at(x * s, y * s, 2) > 170;
        EXPECT_GT(light, board / 2);
        auto notGrass = [&](int x, int y) {
            return !green(shot.at(x * s, y * s, 0), shot.at(x * s, y * s, 1), shot.at(x * s, y * s, 2));
        };
        EXPECT_TRUE(notGrass(78, 78));
        const int right = int(c.width) / s;
        EXPECT_TRUE(notGrass(right - 70, 100));
    });
}
#endif
