#pragma once
// The whole program in a child process of the test binary: a fresh registry, documents folder and
// device profile per run. The parent starts this binary again with one scenario's name; only then
// is that scenario registered as a test, and it drives the program turn by turn through its real
// run loop, with touches and keys injected through the platform's input queue.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/QNArray.h"
#include "engine/base/QNDirector.h"
#include "engine/base/QNScene.h"
#include "engine/transitions/QNTransition.h"
#include "framework/services/GameEngineStorage.h"
#include "framework/app/GameEngineAppDelegate.h"
#include "framework/input/ButtonNavigation.h"
#include "game/screens/GameEngine.h"
#include "game/screens/ScreenFlow.h"
#include "platform/app/RunLoop.h"
#include "platform/app/UIApplication.h"
#include "platform/display/DeviceProfile.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/input/InputQueue.h"
#include "platform/input/TouchInjector.h"
#include "framework/app/RegistryScope.h"
#include "support/TestSupport.h"

namespace programrun {

inline const char* const kScenarioVariable = "BRONDIX_SCREEN_RUN";

// The program in this process.

class ProgramRun {
public:
    ProgramRun() {
        GameEngine::registerClasses();
        _delegate = Ref<GameEngineAppDelegate>::adopt(new GameEngineAppDelegate());
        UIApplication::sharedApplication()->setDelegate(_delegate.get());
        platform::RunOptions options;
        options.headless = true;
        // Assertions read the program's state; only the frames a scenario captures are rasterised.
        options.rastersOnlyCaptures = true;
        _loop = std::make_unique<platform::ApplicationLoop>(UIApplication::sharedApplication(), options);
        launched = _loop->launch();
    }
    ~ProgramRun() {
        if (!_finished) _loop->finish();
        _loop.reset();
        UIApplication::sharedApplication()->setDelegate(nullptr);
        // The program's screens and their timers go before the services they use.
        ButtonNavigation::Instance()->clean();
        QNDirector::sharedDirector()->end();
    }
    void turns(int n) {
        for (int i = 0; i < n; ++i) _loop->runOneTurn();
    }
    // One turn; false once the run is over.
    bool turn() { return _loop->runOneTurn(); }
    // The window's close.
    void quit() { _loop->quit(); }
    // What the window system says of the window (SDL_WINDOWEVENT_MINIMIZED, ...), then a turn.
    void windowEvent(Uint8 what) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = what;
        _loop->handleSDLEvent(e);
        turns(1);
    }
    // Ends the run as its end does; answers the exit status.
    int finish() {
        _finished = true;
        return _loop->finish();
    }
    // A controller's button pressed and let go.
    void pad(int sdlButton) {
        _injector.controllerButton(sdlButton, true);
        _injector.controllerButton(sdlButton, false);
        turns(1);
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
    // The mouse wheel turned by steps (positive away from the user).
    void wheel(int steps) {
        _injector.wheel(steps);
        turns(1);
    }
    // A key pressed and let go on the keyboard.
    void type(SDL_Keycode key) {
        _injector.keyDown(key);
        _injector.keyUp(key);
        turns(1);
    }
    // A finger down and up at a point of the layouts (GL points, halved on tablets).
    void tapAt(CGPoint logical) {
        const platform::DeviceProfile& profile = platform::currentDeviceProfile();
        const float half = profile.idiom == platform::DeviceIdiom::Tablet ? 2.0f : 1.0f;
        const float scale = float(profile.windowWidth) / profile.points.width;
        const int x = int(logical.x * half * scale), y = int((profile.points.height - logical.y * half) * scale);
        press(x, y);
        release(x, y);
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
    // The stored integer as the file on disk has it once the saves handed over are written (-1 when
    // missing).
    static int onDisk(int key) {
        GameEngineStorage::finishWrites();
        auto root = platform::readPlistDictFile(platform::documentPath("gamedata.plist"));
        if (!root) return -1;
        const platform::PlistValue& v = (*root)["int_" + std::to_string(key)];
        return v.isNone() ? -1 : int(v.intValue());
    }

    bool launched = false;

private:
    // The services the launch makes are the run's own and go with it (declared first: it goes last).
    testsupport::RegistryScope _registry{testsupport::RegistryScope::TheTestsDocuments};
    Ref<GameEngineAppDelegate> _delegate;
    std::unique_ptr<platform::ApplicationLoop> _loop;
    bool _finished = false;
    platform::TouchInjector _injector{platform::InputQueue::shared(), platform::currentDeviceProfile()};
};


class ChildRun : public ::testing::Test {
public:
    explicit ChildRun(std::function<void()> body) : _body(std::move(body)) {}
    void TestBody() override { _body(); }

private:
    std::function<void()> _body;
};

// Registers the scenario as a test only in the child run that names it.
struct Scenario {
    Scenario(const char* name, void (*body)()) {
        const char* wanted = std::getenv(kScenarioVariable);
        if (!wanted || std::string(wanted) != name) return;
        ::testing::RegisterTest("ScreenRunChild", name, nullptr, nullptr, __FILE__, __LINE__,
                                [body]() -> ::testing::Test* { return new ChildRun(body); });
    }
};

// The parent side.

inline std::string shellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs the cases, each a child process and its checks, side by side: as many at once as this
// process may use cores (at least two, so a child's start-up overlaps another's frames).
inline void sideBySide(size_t count, const std::function<void(size_t)>& run) {
    cpu_set_t cores;
    const size_t usable = sched_getaffinity(0, sizeof cores, &cores) == 0 ? size_t(CPU_COUNT(&cores)) : 2;
    const size_t lanes = std::min(count, std::max<size_t>(2, usable));
    std::atomic<size_t> next{0};
    std::vector<std::thread> threads;
    for (size_t lane = 0; lane < lanes; ++lane)
        threads.emplace_back([&] {
            for (size_t i; (i = next++) < count;) run(i);
        });
    for (std::thread& t : threads) t.join();
}

// Runs the named scenario in a child on the device profile; extra is added to its environment
// ("NAME=value ...", already quoted where needed). Its documents folder is a fresh one, or
// `documentsFolder` when given (a later start on an earlier one's).
inline void runScenario(const std::string& name, const std::string& device, const std::string& extra = "",
                        const std::string& documentsFolder = "") {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    testsupport::TempDir fresh;
    const std::string documents = documentsFolder.empty() ? fresh.path() : documentsFolder;
    testsupport::TempDir out;
    const std::string log = out.file("log.txt");
    // The child runs its one test whatever shard of this binary the parent is.
    const std::string cmd = "env -u GTEST_SHARD_INDEX -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_STATUS_FILE " +
                            std::string(kScenarioVariable) + "=" + name + " BRONDIX_DEVICE=" + device +
                            " BRONDIX_DOCUMENTS=" + shellQuote(documents) + " " + extra +
                            " " + shellQuote(self) + " --gtest_filter='ScreenRunChild.*' >" + shellQuote(log) + " 2>&1";
    const int status = std::system(cmd.c_str());
    const std::string text = testsupport::readFile(log);
    EXPECT_EQ(status, 0) << text;
    EXPECT_NE(text.find("[  PASSED  ] 1 test"), std::string::npos) << text;
}

// Runs the named scenario on every device profile, the devices' children side by side.
inline void runOnEveryDevice(const std::string& name) {
    const auto& profiles = platform::allDeviceProfiles();
    sideBySide(profiles.size(), [&](size_t i) {
        SCOPED_TRACE(profiles[i].name);
        runScenario(name, profiles[i].name);
    });
}

}  // namespace programrun
