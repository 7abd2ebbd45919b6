// Pictures kept across starts: the program started twice on one documents folder, against one
// configuration served over loopback (a news picture and three other titles' previews, a plain and
// a "-hd" file each). The second start asks the server for the configuration alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "framework/online/GameEngineDownloadedPictures.h"
#include "framework/online/GameEngineInterstitialNewsfeed.h"
#include "framework/online/GameEngineMoreGamesManager.h"
#include "game/screens/MenuLayer.h"
#include "game/screens/OtherLayer.h"
#include "game/screens/ProgramRun.h"
#include "platform/foundation/PropertyList.h"
#include "platform/net/IOPump.h"
#include "support/HttpTestServer.h"
#include "support/ImageFixtures.h"
#include "support/PlistBuilders.h"
#include "support/TestSupport.h"

namespace {

using platform::PlistValue;
using programrun::ProgramRun;
using testsupport::array;
using testsupport::dict;

constexpr int kTitles = 3;

// In the child: the menu until the configuration's list is there and the news picture is in, then
// the other titles until every preview shows, and back. Its transfers have all ended when it ends.
void previewsScenario() {
    testsupport::LogCapture log;
    ProgramRun program;
    ASSERT_TRUE(program.launched);
    ASSERT_NE(program.waitFor<MenuLayer>(), nullptr);
    const auto hang = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto until = [&](const std::function<bool()>& done) {
        while (!done() && std::chrono::steady_clock::now() < hang) program.turns(1);
        return done();
    };
    GameEngineMoreGamesManager* list = GameEngineMoreGamesManager::Instance();
    ASSERT_TRUE(until([&] {
        GameEngineInterstitialNewsfeed* news = GameEngineInterstitialNewsfeed::Instance();
        return list->gameNodes().size() == size_t(kTitles) && news->feeds().size() == 1 && !news->isDownloading() &&
               news->feeds()[0]->imageOnDisk;
    }));
    program.turns(90);  // the buttons have slid in
    program.tap(ProgramRun::buttonWithTag(2));
    OtherLayer* other = program.waitFor<OtherLayer>();
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(other->nodeMoreGames().size(), size_t(kTitles));
    EXPECT_TRUE(until([&] {
        for (const auto& entry : other->nodeMoreGames())
            if (!entry->preview()) return false;
        return platform::IOPump::shared().activeTransfers() == 0;
    })) << "a preview was not shown";
    for (const auto& entry : other->nodeMoreGames()) EXPECT_EQ(entry->image(), entry->imageHD());
    const Ref<OtherLayer> held(other);
    other->back();
    ASSERT_NE(program.waitFor<MenuLayer>(), nullptr);
    // The store's records of what came in are written before the run ends (a quit drops them).
    GameEngineDownloadedPictures::shared().waitUntilIdle();
}

const programrun::Scenario kPreviews("kept-previews", previewsScenario);

std::string previewPng(uint8_t grey) {
    testsupport::PngFixture png;
    png.width = 60;
    png.height = 40;
    png.samples.assign(60 * 40 * 4, grey);
    return testsupport::pngBytes(png);
}

// Where a player keeps the documents folder: apart, named relative to the working folder, or in the
// game's own folder beside its resources (a copy of them here).
enum class Documents { Apart, Relative, InTheGamesFolder };

TEST(KeptPicturesRun, ASecondStartAsksForTheConfigurationAlone) {
    struct Row {
        const char* device;
        Documents documents;
    };
    const Row rows[] = {{"retina-phone", Documents::Apart},
                        {"retina-tablet", Documents::Apart},
                        {"retina-phone", Documents::Relative},
                        {"retina-phone", Documents::InTheGamesFolder},
                        {"retina-tablet", Documents::InTheGamesFolder}};
    programrun::sideBySide(std::size(rows), [&](size_t i) {
        const Row& row = rows[i];
        SCOPED_TRACE(std::string(row.device) + ", documents " +
                     (row.documents == Documents::Apart      ? "apart"
                      : row.documents == Documents::Relative ? "named relative"
                                                             : "in the game's folder"));
        testsupport::HttpTestServer server;
        server.set("/promo.png", {200, previewPng(200), {}, false});
        PlistValue titles = PlistValue::makeArray();
        for (int t = 1; t <= kTitles; ++t) {
            const std::string name = "game" + std::to_string(t);
            server.set("/" + name + ".png", {200, previewPng(uint8_t(40 * t)), {}, false});
            server.set("/" + name + "-hd.png", {200, previewPng(uint8_t(40 * t + 10)), {}, false});
            titles.push(dict({{"ID", PlistValue(name)},
                              {"iTunesPath", PlistValue(server.url("/app/" + name))},
                              {"enabled", PlistValue(true)},
                              {"imageSD", PlistValue(name + ".png")},
                              {"imageHD", PlistValue(name + "-hd.png")},
                              {"header", PlistValue("Title " + name)}}));
        }
        // The news picture is fetched and kept, never shown over the menu.
        const PlistValue feed = dict({{"Name", PlistValue("promo")},
                                      {"Image", PlistValue(server.url("/promo.png"))},
                                      {"ImageFileName", PlistValue("promo.png")},
                                      {"Actions", array({dict({{"Link", PlistValue("noop")},
                                                               {"TouchArea", PlistValue("{{0,0},{960,640}}")},
                                                               {"CloseOnClick", PlistValue(true)}})})}});
        const PlistValue config = dict(
            {{"MoreGames", dict({{"Nodes", titles}})},
             {"Interstitial", dict({{"Configuration",
                                     dict({{"Newsfeed", dict({{"ShowDelayInSeconds", PlistValue(0)},
                                                              {"Feeds", array({feed})}})}})}})}});
        server.set("/appconfig_v1.0.plist", {200, platform::serializePlist(config), {}, false});
        testsupport::TempDir folder;
        std::string documents = folder.path();
        std::string env = "BRONDIX_APPCONFIG_URL=" + programrun::shellQuote(server.url("")) +
                          " BRONDIX_MOREGAMES_IMAGE_HOST=127.0.0.1:" + std::to_string(server.port());
        if (row.documents == Documents::Relative) {
            documents = std::filesystem::relative(folder.path()).string();
        } else if (row.documents == Documents::InTheGamesFolder) {
            const char* resources = std::getenv("BRONDIX_RESOURCES");
            ASSERT_NE(resources, nullptr);
            std::filesystem::copy(resources, folder.path());
            documents = folder.file("Documents");
            env += " BRONDIX_RESOURCES=" + programrun::shellQuote(folder.path());
        }
        programrun::runScenario("kept-previews", row.device, env, documents);
        // Asked for side by side: in any order.
        auto askedSince = [&](size_t from) {
            std::vector<std::string> asked = server.requests();
            asked.erase(asked.begin(), asked.begin() + long(std::min(from, asked.size())));
            std::sort(asked.begin(), asked.end());
            return asked;
        };
        EXPECT_EQ(askedSince(0), (std::vector<std::string>{"/appconfig_v1.0.plist", "/game1-hd.png", "/game2-hd.png",
                                                           "/game3-hd.png", "/promo.png"}));
        const size_t first = server.requests().size();
        programrun::runScenario("kept-previews", row.device, env, documents);
        EXPECT_EQ(askedSince(first), std::vector<std::string>{"/appconfig_v1.0.plist"})
            << "the second start asked again for what it kept";
    });
}

}  // namespace
