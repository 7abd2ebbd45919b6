// An achievement unlocked during a running match slides in over it: the program runs headless with
// a player signed in to the local game network, and the frames before the unlock and with the
// banner at rest are kept in "test-artefacts" beside the program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/base/QNDirector.h"
#include "framework/online/GameEngineGameCenter.h"
#include "framework/online/GameEngineNotificationCenter.h"
#include "game/match/GameLayer.h"
#include "game/screens/MenuLayer.h"
#include "game/screens/ProgramRun.h"
#include "platform/display/GLContext.h"
#include "platform/gamenet/GameNetwork.h"
#include "platform/image/Image.h"
#include "support/TestSupport.h"

#ifdef BRONDIX_BINARY
namespace {

const char* const kAchievement = "com.wuq.Brondix.Achievement1GoalInGame";

void achievementBannerScenario() {
    using programrun::ProgramRun;
    // The setting names the player; the network knows the game's achievements from the bundle.
    platform::GameNetwork::shared().reset();
    ProgramRun program;
    ASSERT_TRUE(program.launched);
    ASSERT_NE(program.waitFor<MenuLayer>(), nullptr);
    program.turns(5);
    ASSERT_NE(gameEngineGameCenter, nullptr);
    ASSERT_TRUE(gameEngineGameCenter->enabled());
    ASSERT_NE(gameEngineGameCenter->getAchievementDescriptionForIdentifier(kAchievement), nullptr);

    QNDirector::sharedDirector()->replaceScene(GameLayer::scene());
    ASSERT_NE(program.waitFor<GameLayer>(), nullptr);
    program.turns(60);
    const char* folderSetting = std::getenv("BANNER_SHOTS");
    ASSERT_NE(folderSetting, nullptr);
    const std::string folder = folderSetting;
    platform::mainGLContext()->captureAtNextPresent(folder + "/banner-before.png");
    program.turns(1);

    gameEngineGameCenter->unlockAchievement(kAchievement);
    program.turns(40);  // the 0.4 s slide and a little rest
    GameEngineNotificationCenter* banners = GameEngineNotificationCenter::defaultCenter();
    ASSERT_NE(banners->currentNotification(), nullptr);
    EXPECT_FALSE(banners->isAnimating());
    EXPECT_EQ(banners->currentNotification()->textLabel()->string(), "First Goal");
    platform::mainGLContext()->captureAtNextPresent(folder + "/banner.png");
    program.turns(1);
}

const programrun::Scenario kBanner("achievement-banner", achievementBannerScenario);

}  // namespace

TEST(AchievementBannerScreenshot, ARestingBannerOverTheMatch) {
    const std::filesystem::path artefacts = std::filesystem::path(BRONDIX_BINARY).parent_path() / "test-artefacts";
    std::filesystem::create_directories(artefacts);
    std::filesystem::remove(artefacts / "banner.png");
    std::filesystem::remove(artefacts / "banner-before.png");
    programrun::runScenario("achievement-banner", "phone",
                            "BRONDIX_GAMENET_PLAYER=Tester BANNER_SHOTS=" + programrun::shellQuote(artefacts.string()));
    if (::testing::Test::HasFailure()) return;
    Ref<CGImage> before = Ref<CGImage>::adopt(platform::decodeImageFile((artefacts / "banner-before.png").string()));
    Ref<CGImage> after = Ref<CGImage>::adopt(platform::decodeImageFile((artefacts / "banner.png").string()));
    ASSERT_NE(before.get(), nullptr);
    ASSERT_NE(after.get(), nullptr);
    ASSERT_EQ(after->width(), 480u);
    ASSERT_EQ(after->height(), 320u);

    // Inside the resting banner (top centre: x 98..382, y 20..72 from the top): the dark panel
    // with white text; before the unlock the same place is the match.
    struct Count {
        int dark = 0, white = 0, all = 0;
    };
    auto count = [](const CGImage* image) {
        Count c;
        const auto& px = image->pixels();
        for (size_t y = 24; y < 68; ++y)
            for (size_t x = 104; x < 376; ++x, ++c.all) {
                const uint8_t* p = &px[(y * image->width() + x) * 4];
                c.dark += p[0] + p[1] + p[2] < 150;
                c.white += p[0] > 220 && p[1] > 220 && p[2] > 220;
            }
        return c;
    };
    const Count shown = count(after.get());
    const Count under = count(before.get());
    EXPECT_GT(shown.dark, shown.all / 2);
    EXPECT_GT(shown.white, 100);
    EXPECT_LT(under.dark, under.all / 4);
}
#endif
