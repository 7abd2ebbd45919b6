// The program shows a news feed from a configuration and an image served over loopback HTTP: the
// main menu's placement picks the feed provider, the image is fetched into the downloaded pictures'
// folder and covers the screen.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "framework/online/GameEngineDownloadedPictures.h"
#include "framework/services/GameEngineStorage.h"
#include "platform/display/GLContext.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/image/Image.h"
#include "support/HttpTestServer.h"
#include "support/ImageFixtures.h"
#include "support/PlistBuilders.h"
#include "support/TestSupport.h"
#include "game/screens/ProgramRun.h"

namespace {

using platform::PlistValue;
using testsupport::dict;
using testsupport::array;

#ifdef BRONDIX_BINARY
// A 480 x 320 picture: magenta on the left half, cyan on the right.
std::string promoPng() {
    testsupport::PngFixture png;
    png.width = 480;
    png.height = 320;
    png.colorType = 2;
    for (int y = 0; y < png.height; ++y)
        for (int x = 0; x < png.width; ++x) {
            const bool left = x < png.width / 2;
            png.samples.insert(png.samples.end(), {uint8_t(left ? 255 : 0), uint8_t(left ? 0 : 255), 255});
        }
    return testsupport::pngBytes(png);
}

// In the child: the program from its launch until the feed shows (the configuration and the image
// come over loopback, and the picture from the loading thread, in their own time: as many turns as
// that takes, however fast turns run), what it logged and kept, then the frame 300 turns on (the feed
// settled over the menu) to the file BRONDIX_SCREENSHOT names. The deadline only ends a hang.
void newsfeedScenario() {
    testsupport::LogCapture log;
    programrun::ProgramRun program;
    ASSERT_TRUE(program.launched);
    const char* shown = "GameEngineAnalytics: event 'Newsfeed' 'Show' 'promo'";
    const auto hang = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (!log.contains(shown) && std::chrono::steady_clock::now() < hang) program.turns(1);
    for (const char* line : {"Show NonExlusiveAlways interstitial: Newsfeed",
                             "GameEngineInterstitialNewsfeed: Got image 'promo.png' for feed 'promo'",
                             "GameEngineInterstitialNewsfeed: Found feed 0 (promo), requested was 0, 1 available", shown})
        EXPECT_TRUE(log.contains(line)) << line;
    const char* served = std::getenv("NEWSFEED_IMAGE");
    ASSERT_NE(served, nullptr);
    EXPECT_EQ(testsupport::readFile(GameEngineDownloadedPictures::pathOf("promo.png")), testsupport::readFile(served))
        << "the image in the downloaded pictures' folder";
    GameEngineStorage::finishWrites();  // the feed's store is written off the main thread
    const auto state = platform::readPlistDictFile(platform::documentPath("newsfeed.plist"));
    ASSERT_TRUE(state);
    EXPECT_EQ((*state)["GameEngineNewsFeedNextNewsIndex"].intValue(), 1);
    program.turns(300);
    const char* path = std::getenv("BRONDIX_SCREENSHOT");
    ASSERT_NE(path, nullptr);
    platform::mainGLContext()->captureAtNextPresent(path);
    program.turns(1);
}

const programrun::Scenario kNewsfeed("newsfeed", newsfeedScenario);

TEST(NewsfeedRun, TheMenuShowsAFeedServedOverLoopback) {
    testsupport::HttpTestServer server;
    const std::string image = promoPng();
    server.set("/promo.png", {200, image, {}, false});
    const PlistValue newsfeed = dict(
        {{"ShowDelayInSeconds", PlistValue(60)},
         {"Feeds", array({dict({{"Name", PlistValue("promo")},
                                {"Image", PlistValue(server.url("/promo.png"))},
                                {"ImageFileName", PlistValue("promo.png")},
                                {"Actions", array({dict({{"Link", PlistValue("noop")},
                                                         {"TouchArea", PlistValue("{{0,0},{960,640}}")},
                                                         {"CloseOnClick", PlistValue(true)}})})}})})}});
    const PlistValue campaign = dict({{"Name", PlistValue("menu")},
                                      {"Locations", PlistValue("Menu")},
                                      {"Mediation", array({dict({{"Framework", PlistValue("Newsfeed")}})})}});
    // Without a banner view advertising counts as paused; the pause here covers banners only.
    const PlistValue config =
        dict({{"Ads", dict({{"TemporarlyDisable", PlistValue("Banner")}})},
              {"Interstitial", dict({{"Campaigns", array({campaign})}, {"Configuration", dict({{"Newsfeed", newsfeed}})}})}});
    server.set("/appconfig_v1.0.plist", {200, platform::serializePlist(config), {}, false});

    testsupport::TempDir out;
    const std::string shot = out.file("shot.png");
    testsupport::writeFile(out.file("promo.png"), image);
    programrun::runScenario("newsfeed", "retina-phone",
                            "BRONDIX_APPCONFIG_URL=" + programrun::shellQuote(server.url("")) +
                                " NEWSFEED_IMAGE=" + programrun::shellQuote(out.file("promo.png")) +
                                " BRONDIX_SCREENSHOT=" + programrun::shellQuote(shot));
    if (::testing::Test::HasFailure()) return;

    // Over the menu, fitted to the 960 x 640 window: magenta left, cyan right, edge to edge.
    Ref<CGImage> picture = Ref<CGImage>::adopt(platform::decodeImageFile(shot));
    ASSERT_NE(picture, nullptr);
    ASSERT_EQ(picture->width(), 960u);
    ASSERT_EQ(picture->height(), 640u);
    // The screen may hold fewer bits per channel than the picture.
    auto rgb = [&](size_t x, size_t y) {
        const uint8_t* p = &picture->pixels()[(y * picture->width() + x) * 4];
        auto bit = [](uint8_t c) -> uint32_t { return c >= 224 ? 0xff : c <= 31 ? 0 : c; };
        return (bit(p[0]) << 16) | (bit(p[1]) << 8) | bit(p[2]);
    };
    for (size_t y : {size_t(2), size_t(320), size_t(637)}) {
        SCOPED_TRACE(y);
        EXPECT_EQ(rgb(2, y), 0xff00ffu);
        EXPECT_EQ(rgb(470, y), 0xff00ffu);
        EXPECT_EQ(rgb(490, y), 0x00ffffu);
        EXPECT_EQ(rgb(957, y), 0x00ffffu);
    }
    EXPECT_EQ(server.requests(), (std::vector<std::string>{"/appconfig_v1.0.plist", "/promo.png"}));
}
#endif

}  // namespace
