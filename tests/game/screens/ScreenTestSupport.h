#pragma once
// Screen tests: a director on a manual display link over a 480 x 320 view, the option globals,
// a main store on a file of the test's own, and screens by name that the test may stand in for.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "engine/base/QNArray.h"
#include "engine/base/QNDirector.h"
#include "engine/base/QNScene.h"
#include "engine/gl/QNGLView.h"
#include "engine/support/matrixStack.h"
#include "engine/transitions/QNTransition.h"
#include "framework/input/ButtonNavigation.h"
#include "framework/online/GameEngineMoreGamesManager.h"
#include "framework/services/GameEngineStorage.h"
#include "game/match/CGOptions.h"
#include "game/screens/ScreenFlow.h"
#include "platform/display/DeviceProfile.h"
#include "platform/display/DisplayLink.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Random.h"
#include "platform/input/InputQueue.h"
#include "platform/input/TouchInjector.h"
#include "support/GLTestContext.h"

namespace screentest {

// The option and mode globals, put back afterwards.
struct OptionScope {
    static constexpr int kCount = 13;
    int saved[kCount];
    static int* const* globals() {
        static int* const g[kCount] = {&team1,    &team2,        &soundOn,         &quickMode,  &demoMode,
                                       &trainingMode, &streetMode, &matchDifficulty, &autoRun,   &gameLength,
                                       &team1Away, &team2Away,    &optionsOrigin};
        return g;
    }
    OptionScope() {
        for (int i = 0; i < kCount; ++i) saved[i] = *globals()[i];
        soundOn = 0;
        quickMode = demoMode = trainingMode = streetMode = 0;
    }
    ~OptionScope() {
        for (int i = 0; i < kCount; ++i) *globals()[i] = saved[i];
    }
};

// A main store on a fresh file in the documents folder in place of gameEngineStorage.
class FileStoreScope {
public:
    explicit FileStoreScope(const std::string& name = "screens-test.plist") : _saved(gameEngineStorage), _name(name) {
        std::remove(path().c_str());
        _store = Ref<GameEngineStorage>::adopt(new GameEngineStorage());
        _store->initWithFile(name);
        gameEngineStorage = _store.get();
    }
    ~FileStoreScope() {
        gameEngineStorage = _saved;
        _store = nullptr;
        GameEngineStorage::finishWrites();
        std::remove(path().c_str());
    }
    std::string path() const { return platform::documentPath(_name); }
    // The stored integer as the file on disk has it once the saves handed over are written; nullopt
    // when the file or the key is missing.
    std::optional<int> onDisk(int key) const {
        GameEngineStorage::finishWrites();
        std::optional<platform::PlistValue> root = platform::readPlistDictFile(path());
        if (!root) return std::nullopt;
        const platform::PlistValue& v = (*root)["int_" + std::to_string(key)];
        if (v.isNone()) return std::nullopt;
        return int(v.intValue());
    }
    GameEngineStorage* store() const { return _store.get(); }

private:
    GameEngineStorage* _saved;
    std::string _name;
    Ref<GameEngineStorage> _store;
};

// Stands in for named screens: each request is counted and answers a plain scene.
class ScreenStandIns {
public:
    ~ScreenStandIns() {
        for (const auto& [name, n] : _requests) registerScreenScene(name, nullptr);
        registerGameScreens();
    }
    void standIn(const std::string& name) {
        _requests[name] = 0;
        registerScreenScene(name, [this, name]() -> QNScene* {
            ++_requests[name];
            return QNScene::node();
        });
    }
    int requested(const std::string& name) const {
        auto it = _requests.find(name);
        return it == _requests.end() ? 0 : it->second;
    }

private:
    std::map<std::string, int> _requests;
};

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        context = testsupport::ensureGLContext(480, 320);
        ASSERT_TRUE(context);
        // These tests read the screens' nodes, never their pixels.
        context->setRastersOnlyCaptures(true);
        freeMatrixStacks();
        registerGameScreens();
        director = static_cast<QNDirectorDisplayLink*>(QNDirector::sharedDirector());
        director->setDisplayLinkDriver(&driver);
        view = QNGLView::viewWithFrame(CGRectMake(0, 0, 480, 320));
        ASSERT_NE(view, nullptr);
        director->setView(view);
        director->setProjection(QNDirectorProjectionOrthographic);
    }
    void TearDown() override {
        if (context) context->setRastersOnlyCaptures(false);
        ButtonNavigation::Instance()->clean();
        director->end();
        director->release();
        platform::qnSrandom(1);
        pool.reset();
        freeMatrixStacks();
    }
    // Runs the scene and its first frame.
    void run(QNScene* scene) {
        ASSERT_NE(scene, nullptr);
        director->runWithScene(scene);
        director->startAnimation();
        frames(1);
    }
    // Runs the scene, or puts it in place of the running one (no fade), and one frame.
    void show(QNScene* scene) {
        if (!director->runningScene()) return run(scene);
        ASSERT_NE(scene, nullptr);
        director->replaceScene(scene);
        frames(1);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            now += 1.0 / 60;
            driver.refresh(now);
        }
    }
    // Frames until no transition runs (at most two seconds).
    void settle() {
        for (int i = 0; i < 120 && transition(); ++i) frames(1);
    }
    QNTransitionScene* transition() const { return dynamic_cast<QNTransitionScene*>(director->runningScene()); }
    // The running screen's layer when it is a T.
    template <class T>
    T* screen() const {
        QNScene* scene = director->runningScene();
        if (!scene || !scene->children() || scene->children()->count() == 0) return nullptr;
        return dynamic_cast<T*>(scene->children()->objectAtIndex(0));
    }
    // A tap (down, then up) at a point of the view's GL space, through the platform's input queue.
    void tap(CGPoint gl) {
        press(gl);
        release(gl);
    }
    void press(CGPoint gl) {
        const CGPoint px = pixel(gl);
        injector.mouseDown(int(px.x), int(px.y));
        platform::InputQueue::shared().dispatchPending();
    }
    void drag(CGPoint gl) {
        const CGPoint px = pixel(gl);
        injector.mouseMove(int(px.x), int(px.y));
        platform::InputQueue::shared().dispatchPending();
    }
    void release(CGPoint gl) {
        const CGPoint px = pixel(gl);
        injector.mouseUp(int(px.x), int(px.y));
        platform::InputQueue::shared().dispatchPending();
    }
    static CGPoint pixel(CGPoint gl) {
        const platform::DeviceProfile& p = platform::currentDeviceProfile();
        const float sx = float(p.windowWidth) / p.points.width, sy = float(p.windowHeight) / p.points.height;
        return CGPointMake(gl.x * sx, (320 - gl.y) * sy);
    }

    std::unique_ptr<NSAutoreleasePool> pool = std::make_unique<NSAutoreleasePool>();
    OptionScope options;
    FileStoreScope store;
    ScreenStandIns standIns;
    platform::DisplayLinkDriver driver;
    platform::TouchInjector injector{platform::InputQueue::shared(), platform::currentDeviceProfile(), driver};
    QNDirectorDisplayLink* director = nullptr;
    QNGLView* view = nullptr;
    platform::GLContext* context = nullptr;  // the frames' context, rasterising only captures
    double now = 0;
};

// An enabled other title with a store page.
inline Ref<GameEngineMoreGamesNode> otherTitle(const std::string& storePage = "https://example.invalid/title") {
    auto entry = Ref<GameEngineMoreGamesNode>::adopt(new GameEngineMoreGamesNode());
    entry->init();
    entry->setEnabled(true);
    entry->setITunesPath(storePage);
    return entry;
}

// The other titles' list for a test's scope, put back as it was when the scope ends (an assertion
// may end it early).
class OtherTitlesScope {
public:
    explicit OtherTitlesScope(const std::vector<Ref<GameEngineMoreGamesNode>>& nodes)
        : _saved(GameEngineMoreGamesManager::Instance()->gameNodes()) {
        GameEngineMoreGamesManager::Instance()->setGameNodes(nodes);
    }
    ~OtherTitlesScope() { GameEngineMoreGamesManager::Instance()->setGameNodes(_saved); }
    OtherTitlesScope(const OtherTitlesScope&) = delete;
    OtherTitlesScope& operator=(const OtherTitlesScope&) = delete;

private:
    std::vector<Ref<GameEngineMoreGamesNode>> _saved;
};

}  // namespace screentest
