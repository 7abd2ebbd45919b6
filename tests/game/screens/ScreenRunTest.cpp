// The program's screens end to end. Each run starts the program anew in a child process of this
// test binary (a fresh registry, documents folder and device profile) and drives it turn by turn
// through its real run loop, with touches injected through the platform's input queue. The menu's
// pictures on every device come from the program itself, run headless with a screenshot.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "engine/base/QNArray.h"
#include "engine/base/QNDirector.h"
#include "engine/base/QNScene.h"
#include "engine/menus/QNMenuItem.h"
#include "engine/transitions/QNTransition.h"
#include "framework/app/GameEngineAppDelegate.h"
#include "framework/audio/GameEngineAudio.h"
#include "framework/input/ButtonNavigation.h"
#include "framework/online/GameEngineAds.h"
#include "framework/online/GameEngineInterstitial.h"
#include "game/match/CGOptions.h"
#include "game/match/GameLayer.h"
#include "game/match/HudLayer.h"
#include "game/screens/GameEngine.h"
#include "framework/online/GameEngineMoreGamesManager.h"
#include "framework/services/GameEngineDevice.h"
#include "game/screens/FastLayer1.h"
#include "game/screens/HelpLayer.h"
#include "game/screens/OtherLayer.h"
#include "game/screens/LoadingLayer.h"
#include "game/screens/MenuLayer.h"
#include "game/screens/OptionsLayer.h"
#include "game/screens/ShirtLayer.h"
#include "platform/app/RunLoop.h"
#include "platform/app/UIApplication.h"
#include "platform/display/DeviceProfile.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/image/Image.h"
#include "platform/input/InputQueue.h"
#include "platform/input/TouchInjector.h"
#include "support/TestSupport.h"
#include "game/screens/ProgramRun.h"

namespace {

using programrun::ProgramRun;
using programrun::runScenario;
using programrun::Scenario;
using programrun::shellQuote;

// Intro, main menu with what it asks of the banner, the full-screen service and the music, then
// the Quick Game button.
void quickGameScenario() {
    testsupport::LogCapture log;
    ProgramRun program;
    ASSERT_TRUE(program.launched);
    MenuLayer* menu = program.waitFor<MenuLayer>();
    ASSERT_NE(menu, nullptr) << "the intro did not lead to the main menu";
    // Tablets lay out a 512 x 384 layer at content scale 1 (positions doubled); phones use the window.
    const platform::DeviceProfile& profile = platform::currentDeviceProfile();
    const bool tablet = profile.idiom == platform::DeviceIdiom::Tablet;
    EXPECT_EQ(menu->contentSize(), tablet ? CGSizeMake(512, 384) : profile.points);
    EXPECT_EQ(globalContentScale, tablet ? 1.0f : profile.directorContentScale);
    EXPECT_EQ(gameEngineAds->location(), "MainMenu");
    EXPECT_EQ(gameEngineInterstitial->tag(), "Menu");
    EXPECT_EQ(gameEngineInterstitial->z(), 100);
    EXPECT_EQ(gameEngineInterstitial->layer(), menu);
    EXPECT_EQ(gameEngineAudio->backgroundMusicFile(), "soundtrack.mp3");
    EXPECT_TRUE(gameEngineAudio->backgroundMusicPlaying());
    EXPECT_EQ(soundOn, 1);

    program.turns(90);  // the buttons have slid in
    QNNode* quick = ProgramRun::buttonWithTag(3);
    ASSERT_NE(quick, nullptr);
    program.tap(quick);
    EXPECT_EQ(quickMode, 1);
    EXPECT_EQ(gameEngineInterstitial->tag(), "");  // hidden on the way out
    ASSERT_NE(program.waitFor<FastLayer1>(), nullptr);
    EXPECT_EQ(gameEngineAds->location(), "Menu");
    EXPECT_TRUE(gameEngineAudio->backgroundMusicPlaying());
}

// Menu, quick game, a strip dragged, options set (keys on disk), shirts, loading, the match, then
// pause and back.
void quickMatchScenario() {
    testsupport::LogCapture log;
    ProgramRun program;
    ASSERT_TRUE(program.launched);
    ASSERT_NE(program.waitFor<MenuLayer>(), nullptr);
    program.turns(90);
    program.tap(ProgramRun::buttonWithTag(3));
    FastLayer1* choice = program.waitFor<FastLayer1>();
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(gameEngineAds->location(), "Menu");
    EXPECT_EQ(ProgramRun::onDisk(11), 17);
    EXPECT_EQ(ProgramRun::onDisk(12), 13);
    // The upper strip: a finger from the right towards the left.
    const platform::DeviceProfile& profile = platform::currentDeviceProfile();
    const float scale = float(profile.windowWidth) / profile.points.width;
    const int y = int((profile.points.height - 265) * scale);
    program.press(int(300 * scale), y);
    for (int x = 270; x >= 180; x -= 30) program.move(int(float(x) * scale), y);
    program.release(int(180 * scale), y);
    program.turns(120);
    const int chosen = choice->strip(0).sel;
    EXPECT_NE(chosen, 17);
    EXPECT_EQ(ProgramRun::onDisk(11), chosen);
    program.turns(60);
    program.tap(ProgramRun::buttonWithTag(5));
    OptionsLayer* options = program.waitFor<OptionsLayer>();
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(optionsOrigin, 3);
    program.turns(90);
    program.tap(options->buttonWithTag(5));  // hard
    program.tap(options->buttonWithTag(9));  // 30 minutes
    EXPECT_EQ(ProgramRun::onDisk(14), 2);
    EXPECT_EQ(ProgramRun::onDisk(15), 3);
    EXPECT_EQ(ProgramRun::onDisk(4), -1);  // the season's settings stay untouched
    program.tap(options->buttonWithTag(10));
    ShirtLayer* shirts = program.waitFor<ShirtLayer>();
    ASSERT_NE(shirts, nullptr);
    program.turns(90);
    program.tap(shirts->buttonWithTag(6));
    ASSERT_NE(program.waitFor<LoadingLayer>(), nullptr);
    EXPECT_EQ(team1, chosen);
    EXPECT_EQ(team2, 13);
    EXPECT_EQ(matchDifficulty, 2);
    EXPECT_EQ(gameLength, 3);
    EXPECT_EQ(quickMode, 1);
    // The match, then pause and back: a quick match returns to the team choice.
    GameLayer* match = program.waitFor<GameLayer>();
    ASSERT_NE(match, nullptr);
    HudLayer* hud = nullptr;
    QNArray* parts = QNDirector::sharedDirector()->runningScene()->children();
    for (uint32_t i = 0; i < parts->count() && !hud; ++i) hud = dynamic_cast<HudLayer*>(parts->objectAtIndex(i));
    ASSERT_NE(hud, nullptr);
    program.turns(60);
    program.tap(hud->item(1));
    program.turns(30);
    program.tap(hud->item(2));
    FastLayer1* again = program.waitFor<FastLayer1>();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->strip(0).sel, chosen);
    EXPECT_EQ(quickMode, 1);
}

// Menu, help and training, Start, the training match, leaving it: back to the help screen.
void helpScenario() {
    testsupport::LogCapture log;
    ProgramRun program;
    ASSERT_TRUE(program.launched);
    ASSERT_NE(program.waitFor<MenuLayer>(), nullptr);
    program.turns(90);
    program.tap(ProgramRun::buttonWithTag(5));
    HelpLayer* help = program.waitFor<HelpLayer>();
    ASSERT_NE(help, nullptr) << "the main menu did not lead to the help screen";
    EXPECT_EQ(trainingMode, 1);
    program.turns(90);
    program.tap(help->buttonWithTag(2));  // automatic running
    EXPECT_EQ(ProgramRun::onDisk(33), 1);
    EXPECT_FALSE(help->helpPicture(1)->visible());
    program.tap(help->buttonWithTag(4));
    ASSERT_NE(program.waitFor<LoadingLayer>(), nullptr);
    EXPECT_EQ(team1, 17);
    EXPECT_EQ(team2, 21);
    EXPECT_EQ(team2Away, 1);
    EXPECT_EQ(matchDifficulty, 0);
    GameLayer* match = program.waitFor<GameLayer>();
    ASSERT_NE(match, nullptr);
    EXPECT_EQ(autoRun, 1);
    HudLayer* hud = nullptr;
    QNArray* parts = QNDirector::sharedDirector()->runningScene()->children();
    for (uint32_t i = 0; i < parts->count() && !hud; ++i) hud = dynamic_cast<HudLayer*>(parts->objectAtIndex(i));
    ASSERT_NE(hud, nullptr);
    program.turns(60);
    program.tap(hud->item(1));
    program.turns(30);
    program.tap(hud->item(2));
    HelpLayer* again = program.waitFor<HelpLayer>();
    ASSERT_NE(again, nullptr) << "leaving the training match did not return to the help screen";
    EXPECT_TRUE(again->helpPicture(2)->visible());  // the stored mode
    EXPECT_FALSE(log.contains("ScreenFlow: no screen"));
}

// Scripted list entries that note the taps they are offered and take them.
class NotingEntry : public GameEngineMoreGamesNode {
public:
    static inline int taps = 0;
    bool handleTouch(CGPoint) override { return ++taps, true; }
};

// Menu, More games (scrolled with the wheel, an entry tapped), the back corner, the menu.
void moreGamesScenario() {
    testsupport::LogCapture log;
    ProgramRun program;
    ASSERT_TRUE(program.launched);
    std::vector<Ref<GameEngineMoreGamesNode>> entries;
    for (int i = 0; i < 6; ++i) {
        auto entry = Ref<GameEngineMoreGamesNode>::adopt(new NotingEntry());
        entry->setEnabled(true);
        entry->setITunesPath("https://example.invalid/" + std::to_string(i));
        entries.push_back(entry);
    }
    GameEngineMoreGamesManager::Instance()->setGameNodes(entries);
    ASSERT_NE(program.waitFor<MenuLayer>(), nullptr);
    program.turns(90);
    program.tap(ProgramRun::buttonWithTag(2));
    OtherLayer* other = program.waitFor<OtherLayer>();
    ASSERT_NE(other, nullptr) << "the main menu did not lead to the other titles";
    EXPECT_EQ(other->nodeMoreGames().size(), 6u);
    EXPECT_TRUE(gameEngineAds->forceHide());
    program.wheel(-3);  // towards the user: further down the list
    EXPECT_EQ(other->scrollOffset(), 3 * 20);
    program.tapAt(CGPointMake(200, 150));
    EXPECT_EQ(NotingEntry::taps, 1);
    EXPECT_EQ(other->scrollOffset(), 3 * 20);

    const Ref<OtherLayer> held(other);
    const float width = gameEngineDevice->logicalScreenSize().width / other->scaleFactor();
    program.tapAt(CGPointMake(width - 20, 15));
    EXPECT_EQ(other->parent(), nullptr);
    EXPECT_FALSE(gameEngineAds->forceHide());
    EXPECT_EQ(NotingEntry::taps, 1);  // the corner acts at touch down, before any tap
    ASSERT_NE(program.waitFor<MenuLayer>(), nullptr) << "the back corner did not return to the menu";
    GameEngineMoreGamesManager::Instance()->setGameNodes({});
}

const Scenario kQuick("quick", quickGameScenario);
const Scenario kQuickMatch("quick-match", quickMatchScenario);
const Scenario kHelp("help", helpScenario);
const Scenario kMoreGames("more-games", moreGamesScenario);

TEST(ScreenRun, IntroMenuAndQuickGame) { runScenario("quick", "retina-phone"); }
TEST(ScreenRun, IntroMenuAndQuickGameOnATablet) { runScenario("quick", "retina-tablet"); }
TEST(ScreenRun, QuickMatchFromTheMenuToTheMatch) { runScenario("quick-match", "retina-phone"); }
TEST(ScreenRun, HelpTrainingMatchAndBack) { runScenario("help", "retina-phone"); }
TEST(ScreenRun, MoreGamesAndBackToTheMenu) {
    const char* devices[] = {"retina-phone", "retina-tablet"};
    programrun::sideBySide(2, [&](size_t i) { runScenario("more-games", devices[i]); });
}

#ifdef BRONDIX_BINARY
// The main menu on every device: the window's size, something drawn, and on phones the menu's
// art reaching both side edges (no bars on the wide phone).
TEST(ScreenRun, MainMenuPicturesOnEveryDevice) {
    const auto& profiles = platform::allDeviceProfiles();
    programrun::sideBySide(profiles.size(), [&](size_t i) {
        const platform::DeviceProfile& profile = profiles[i];
        SCOPED_TRACE(profile.name);
        testsupport::TempDir documents;
        const std::string shot = documents.file("menu.png");
        const std::string cmd = "BRONDIX_HEADLESS=1 BRONDIX_UNSEEN_FRAMES=skip BRONDIX_FRAMES=200 BRONDIX_DEVICE=" + profile.name +
                                " BRONDIX_SCREENSHOT=" + shellQuote(shot) + " BRONDIX_DOCUMENTS=" +
                                shellQuote(documents.path()) + " " + shellQuote(BRONDIX_BINARY) + " 2>" +
                                shellQuote(documents.file("log.txt"));
        ASSERT_EQ(std::system(cmd.c_str()), 0) << testsupport::readFile(documents.file("log.txt"));
        Ref<CGImage> image = Ref<CGImage>::adopt(platform::decodeImageFile(shot));
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(image->width(), size_t(profile.windowWidth));
        ASSERT_EQ(image->height(), size_t(profile.windowHeight));
        const auto& px = image->pixels();
        auto at = [&](size_t x, size_t y) { return &px[(y * image->width() + x) * 4]; };
        std::map<uint32_t, int> colours;
        for (size_t y = 0; y < image->height(); y += 7)
            for (size_t x = 0; x < image->width(); x += 7) {
                const uint8_t* p = at(x, y);
                ++colours[(uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]];
            }
        EXPECT_GT(colours.size(), 50u) << "the picture is nearly blank";
        // Side columns: the background reaches the edges.
        for (size_t x : {size_t(0), image->width() - 1}) {
            int dark = 0, rows = 0;
            for (size_t y = 0; y < image->height(); y += 5, ++rows) {
                const uint8_t* p = at(x, y);
                dark += p[0] + p[1] + p[2] < 24;
            }
            EXPECT_LT(dark, rows / 4) << "a dark bar at x = " << x;
        }
    });
}
#endif

}  // namespace
