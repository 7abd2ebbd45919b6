#pragma once
// Match scene tests: the shared director runs a real match scene (GameLayer and HudLayer) on a
// headless GL view of a device profile, frames come from a manual display link, touches and keys
// go through the platform's input queue, and a controller service of the test's own takes the keys.
// The option globals, the match's random source, services and store are the test's own.
#include <gtest/gtest.h>

#include <string>

#include "engine/base/QNDirector.h"
#include "engine/base/QNScene.h"
#include "engine/gl/QNGLView.h"
#include "engine/labels/QNLabelBMFont.h"
#include "engine/textures/QNFileUtils.h"
#include "engine/textures/QNTextureCache.h"
#include "engine/support/matrixStack.h"
#include "framework/input/GameEngineGameController.h"
#include "game/match/GameLayer.h"
#include "game/match/HudLayer.h"
#include "game/match/ScreenScenes.h"
#include "platform/display/DeviceProfile.h"
#include "platform/display/DisplayLink.h"
#include "platform/input/InputQueue.h"
#include "support/GLTestContext.h"
#include "tests/game/match/MatchTestSupport.h"

namespace matchtest {

// File lookup as the launch sets it up ("-hd" on retina phones and tablets) for the device profile
// in use; caches that hold files of another profile are emptied. The old lookup is put back.
class DeviceFilesScope {
public:
    DeviceFilesScope() : _saved(QNFileUtils::sharedFileUtils()->suffixesDict()) {}
    ~DeviceFilesScope() {
        QNFileUtils::sharedFileUtils()->setSuffixesDict(_saved);
        QNFileUtils::sharedFileUtils()->buildSearchResolutionsOrder();
        purge();
    }
    // After each change of the device profile.
    void apply() {
        QNFileUtils* files = QNFileUtils::sharedFileUtils();
        files->setiPhoneRetinaDisplaySuffix("-hd");
        files->setiPadSuffix("-hd");
        files->setiPadRetinaDisplaySuffix("-hd");
        files->buildSearchResolutionsOrder();
        purge();
    }

private:
    static void purge() {
        QNFileUtils::sharedFileUtils()->purgeCachedEntries();
        QNTextureCache::purgeSharedTextureCache();
        QNLabelBMFont::purgeCachedData();
    }
    std::map<std::string, std::string> _saved;
};

class MatchSceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Screen tests in the same process leave the game's screens registered; each test here
        // registers the ones it expects.
        for (const char* name : {"MenuLayer", "HelpLayer", "FastLayer1", "SeasonLayer2"}) registerScreenScene(name, nullptr);
        setMatchServices(&services);
        savedProfile = platform::currentDeviceProfile().name;
        savedScale = globalContentScale;
        savedHandler = platform::InputQueue::shared().controllerHandler();
        savedController = gameEngineGameController;
        controller = new GameEngineGameController();
        controller->init();
        gameEngineGameController = controller;
    }
    void TearDown() override {
        if (context) context->setRastersOnlyCaptures(false);
        if (director) {
            director->end();
            director->release();  // the next test gets a new director
            director = nullptr;
        }
        for (const char* name : {"MenuLayer", "HelpLayer", "FastLayer1", "SeasonLayer2"}) registerScreenScene(name, nullptr);
        controller->release();
        gameEngineGameController = savedController;
        platform::InputQueue::shared().setControllerHandler(savedHandler);
        pool.reset();
        freeMatrixStacks();
        platform::setCurrentDeviceProfile(savedProfile);
        globalContentScale = savedScale;
        setMatchServices(nullptr);
    }

    // Runs a new match scene of the current options on a view of the profile's window in points
    // (content scale 1), after one frame.
    bool startMatch(const std::string& profile = "phone") {
        platform::setCurrentDeviceProfile(profile);
        files.apply();
        const platform::DeviceProfile& p = platform::currentDeviceProfile();
        const CGSize points = p.idiom == platform::DeviceIdiom::Tablet ? CGSizeMake(1024, 768)
                              : p.name == "tall-phone"                ? CGSizeMake(568, 320)
                                                                      : CGSizeMake(480, 320);
        context = testsupport::ensureGLContext(int(points.width), int(points.height));
        if (!context) return false;
        // These tests read the match's nodes and state, never its pixels.
        context->setRastersOnlyCaptures(true);
        freeMatrixStacks();
        director = static_cast<QNDirectorDisplayLink*>(QNDirector::sharedDirector());
        director->setDisplayLinkDriver(&driver);
        QNGLView* view = QNGLView::viewWithFrame(CGRectMake(0, 0, points.width, points.height));
        if (!view) return false;
        view->setMultipleTouchEnabled(true);  // as the launch has it
        director->setView(view);
        director->setProjection(QNDirectorProjectionOrthographic);
        globalContentScale = 1;
        window = points;
        QNScene* scene = GameLayer::scene();
        if (!scene) return false;
        director->runWithScene(scene);
        director->startAnimation();
        for (uint32_t i = 0; scene->children() && i < scene->children()->count(); ++i) {
            NSObject* child = scene->children()->objectAtIndex(i);
            if (auto* g = dynamic_cast<GameLayer*>(child)) layer = g;
            if (auto* h = dynamic_cast<HudLayer*>(child)) hud = h;
        }
        game = layer ? layer->game() : nullptr;
        frame();
        return layer && hud && game;
    }
    void frame(int n = 1) {
        for (int i = 0; i < n; ++i) {
            now += 1.0 / 60;
            driver.refresh(now);
        }
    }

    // Touches in layout points (origin bottom left; doubled into the window on a tablet).
    void touch(platform::InputEvent::Type type, int64_t finger, float x, float y) {
        const float f = platform::currentDeviceProfile().idiom == platform::DeviceIdiom::Tablet ? 2.0f : 1.0f;
        platform::InputEvent e;
        e.type = type;
        e.pointer = finger;
        e.location = CGPointMake(x * f, window.height - y * f);
        platform::InputQueue::shared().push(e);
        platform::InputQueue::shared().dispatchPending();
    }
    void down(int64_t f, float x, float y) { touch(platform::InputEvent::Type::PointerDown, f, x, y); }
    void move(int64_t f, float x, float y) { touch(platform::InputEvent::Type::PointerMove, f, x, y); }
    void up(int64_t f, float x, float y) { touch(platform::InputEvent::Type::PointerUp, f, x, y); }
    void cancelAll() { touch(platform::InputEvent::Type::CancelTouches, 0, 0, 0); }
    void key(int code, bool isDown) {
        platform::InputEvent e;
        e.type = isDown ? platform::InputEvent::Type::KeyDown : platform::InputEvent::Type::KeyUp;
        e.key = code;
        platform::InputQueue::shared().push(e);
        platform::InputQueue::shared().dispatchPending();
    }
    void press(int code) {
        key(code, true);
        key(code, false);
    }
    // The next screen of that name is a plain scene; counts how often it is asked for.
    QNScene* expectScreen(const std::string& name) {
        Ref<QNScene> screen = QNScene::node();
        registerScreenScene(name, [this, screen]() -> QNScene* {
            screensMade += 1;
            return screen.get();
        });
        return screen.get();
    }

    DeviceFilesScope files;
    OptionScope options;
    RandomScope random{777};
    StoreScope store;
    RecordingServices services;
    std::unique_ptr<NSAutoreleasePool> pool = std::make_unique<NSAutoreleasePool>();
    platform::DisplayLinkDriver driver;
    double now = 1;
    QNDirectorDisplayLink* director = nullptr;
    platform::GLContext* context = nullptr;  // the frames' context, rasterising only captures
    CGSize window{480, 320};
    GameLayer* layer = nullptr;
    HudLayer* hud = nullptr;
    CGGame* game = nullptr;
    int screensMade = 0;
    GameEngineGameController* controller = nullptr;
    std::string savedProfile;
    float savedScale = 1;
    platform::ControllerHandler* savedHandler = nullptr;
    GameEngineGameController* savedController = nullptr;
};

}  // namespace matchtest
