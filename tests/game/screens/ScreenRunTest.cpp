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
#include "game/screens/GameEngine.h"
#include "game/screens/FastLayer1.h"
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

namespace {

const char* const kScenarioVariable = "BRONDIX_SCREEN_RUN";

// ---- the child: the program in this process ----

class ProgramRun {
public:
    ProgramRun() {
        GameEngine::registerClasses();
        _delegate = Ref<GameEngineAppDelegate>::adopt(new GameEngineAppDelegate());
        UIApplication::sharedApplication()->setDelegate(_delegate.get());
        platform::RunOptions options;
        options.headless = true;
        _loop = std::make_unique<platform::ApplicationLoop>(UIApplication::sharedApplication(), options);
        launched = _loop->launch();
    }
    ~ProgramRun() {
        _loop->finish();
        _loop.reset();
        UIApplication::sharedApplication()->setDelegate(nullptr);
    }
    void turns(int n) {
        for (int i = 0; i < n; ++i) _loop->runOneTurn();
    }
    // Turns until the running screen is a T and no fade runs (at most five seconds).
    template <class T>
    T* waitFor() {
        for (int i = 0; i < 300; ++i) {
            if (T* layer = screen<T>()) return layer;
            turns(1);
        }
        return nullptr;
    }
    template <class T>
    T* screen() const {
        QNScene* scene = QNDirector::sharedDirector()->runningScene();
        if (!scene || dynamic_cast<QNTransitionScene*>(scene) || !scene->children() || !scene->children()->count())
            return nullptr;
        return dynamic_cast<T*>(scene->children()->objectAtIndex(0));
    }
    void press(int x, int y) {
        _injector.mouseDown(x, y);
        turns(1);
    }
    void move(int x, int y) {
        _injector.mouseMove(x, y);
        turns(1);
    }
    void release(int x, int y) {
        _injector.mouseUp(x, y);
        turns(1);
    }
    // A finger down and up on the middle of a node.
    void tap(QNNode* node) {
        ASSERT_NE(node, nullptr);
        const CGPoint p = windowPixel(node);
        _injector.mouseDown(int(p.x), int(p.y));
        turns(1);
        _injector.mouseUp(int(p.x), int(p.y));
        turns(1);
    }
    static CGPoint windowPixel(QNNode* node) {
        const CGSize size = node->contentSize();
        const CGPoint gl = node->convertToWorldSpace(CGPointMake(size.width / 2, size.height / 2));
        const platform::DeviceProfile& profile = platform::currentDeviceProfile();
        const float scale = float(profile.windowWidth) / profile.points.width;
        return CGPointMake(gl.x * scale, (profile.points.height - gl.y) * scale);
    }
    // The focusable button of the running screen that carries the tag.
    static QNNode* buttonWithTag(int tag) {
        for (const Ref<ButtonItem>& entry : ButtonNavigation::Instance()->items())
            if (ScreenLayer::buttonTag(entry->item()) == tag) return entry->item();
        return nullptr;
    }
    // The stored integer as the file on disk has it (-1 when missing).
    static int onDisk(int key) {
        auto root = platform::readPlistDictFile(platform::documentPath("gamedata.plist"));
        if (!root) return -1;
        const platform::PlistValue& v = (*root)["int_" + std::to_string(key)];
        return v.isNone() ? -1 : int(v.intValue());
    }

    bool launched = false;

private:
    Ref<GameEngineAppDelegate> _delegate;
    std::unique_ptr<platform::ApplicationLoop> _loop;
    platform::TouchInjector _injector{platform::InputQueue::shared(), platform::currentDeviceProfile()};
};

// Intro, main menu with what it asks of the banner, the full-screen service and the music, then
// the Quick Game button.
void quickGameScenario() {
    testsupport::LogCapture log;
    ProgramRun program;
    ASSERT_TRUE(program.launched);
    MenuLayer* menu = program.waitFor<MenuLayer>();
    ASSERT_NE(menu, nullptr) << "the intro did not lead to the main menu";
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

// Menu, quick game, a strip dragged, options set (keys on disk), shirts, loading, the match.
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
    program.turns(60);
    EXPECT_TRUE(log.contains("ScreenFlow: no screen 'GameLayer'"));
}

const std::map<std::string, std::function<void()>>& scenarios() {
    static const std::map<std::string, std::function<void()>> table = {
        {"quick", quickGameScenario},
        {"quick-match", quickMatchScenario},
    };
    return table;
}

class ChildRun : public ::testing::Test {
public:
    explicit ChildRun(std::function<void()> body) : _body(std::move(body)) {}
    void TestBody() override { _body(); }

private:
    std::function<void()> _body;
};

// Registered only in the child, so a normal run neither lists nor runs it.
const bool kChildRegistered = [] {
    const char* name = std::getenv(kScenarioVariable);
    if (!name) return false;
    auto it = scenarios().find(name);
    if (it == scenarios().end()) return false;
    std::function<void()> body = it->second;
    ::testing::RegisterTest("ScreenRunChild", name, nullptr, nullptr, __FILE__, __LINE__,
                            [body]() -> ::testing::Test* { return new ChildRun(body); });
    return true;
}();

// ---- the parent ----

std::string shellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

void runScenario(const std::string& name, const std::string& device) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    testsupport::TempDir documents;
    testsupport::TempDir out;
    const std::string log = out.file("log.txt");
    const std::string cmd = std::string(kScenarioVariable) + "=" + name + " BRONDIX_DEVICE=" + device +
                            " BRONDIX_DOCUMENTS=" + shellQuote(documents.path()) +
                            " " + shellQuote(self) + " --gtest_filter='ScreenRunChild.*' >" + shellQuote(log) + " 2>&1";
    const int status = std::system(cmd.c_str());
    const std::string text = testsupport::readFile(log);
    EXPECT_EQ(status, 0) << text;
    EXPECT_NE(text.find("[  PASSED  ] 1 test"), std::string::npos) << text;
}

TEST(ScreenRun, IntroMenuAndQuickGame) { runScenario("quick", "retina-phone"); }
TEST(ScreenRun, QuickMatchFromTheMenuToTheMatch) { runScenario("quick-match", "retina-phone"); }

#ifdef BRONDIX_BINARY
// The main menu on every device: the window's size, something drawn, and on phones the menu's
// art reaching both side edges (no bars on the wide phone).
TEST(ScreenRun, MainMenuPicturesOnEveryDevice) {
    for (const platform::DeviceProfile& profile : platform::allDeviceProfiles()) {
        SCOPED_TRACE(profile.name);
        testsupport::TempDir documents;
        const std::string shot = documents.file("menu.png");
        const std::string cmd = "BRONDIX_HEADLESS=1 BRONDIX_FRAMES=200 BRONDIX_DEVICE=" + profile.name +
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
    }
}
#endif

}  // namespace
