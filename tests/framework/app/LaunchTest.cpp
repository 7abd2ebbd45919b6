// The application delegate's launch and life cycle, the root view controller, the local
// notification planned from the configuration, and the registry's observer lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "engine/base/QNDirector.h"
#include "engine/base/QNScene.h"
#include "engine/textures/QNTexture2D.h"
#include "framework/app/GameEngineAppDelegate.h"
#include "framework/app/RegistryScope.h"
#include "framework/app/GameEngineBase.h"
#include "framework/app/GameEngineController.h"
#include "framework/app/GameEnginePlatform.h"
#include "framework/audio/GameEngineAudio.h"
#include "framework/input/GameEngineGameController.h"
#include "framework/menus/GameEngineMenuLayer.h"
#include "framework/online/GameEngineAds.h"
#include "framework/online/GameEngineAnalytics.h"
#include "framework/online/GameEngineGameCenter.h"
#include "framework/online/GameEngineInterstitial.h"
#include "framework/online/GameEngineKiip.h"
#include "framework/online/GameEngineStatistics.h"
#include "framework/particles/GameEngineParticleManager.h"
#include "framework/physics/GameEnginePhysic.h"
#include "framework/physics/GameEnginePhysicWorld.h"
#include "framework/render/GameEngineAnimationProvider.h"
#include "framework/render/GameEngineCamera.h"
#include "framework/render/GameEngineGL.h"
#include "framework/render/GameEngineSpriteSheet.h"
#include "framework/services/GameEngineCrashHandler.h"
#include "framework/services/GameEngineDevice.h"
#include "framework/services/GameEngineMath.h"
#include "framework/services/GameEngineMisc.h"
#include "framework/services/GameEngineRandom.h"
#include "framework/services/GameEngineStorage.h"
#include "framework/shop/GameEngineCoinShop.h"
#include "framework/shop/GameEngineMissionManager.h"
#include "framework/online/GameEngineAppConfig.h"
#include "platform/app/UIApplication.h"
#include "platform/input/InputQueue.h"
#include "platform/audio/AudioDevice.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/TaskQueue.h"
#include "support/GLTestContext.h"
#include "support/TestSupport.h"

namespace {

using platform::PlistValue;

// Each launch step name, in the order the delegate reports it through the trace hook; cleared
// before the launch and again before the later layout check.
std::vector<std::string> gTrace;
// Counts runGame calls so the test can show that a second layout of the GL view does not start the
// game again.
int gRunGameCalls = 0;
// Registry steps whose global was still empty when the step reported itself.
std::vector<std::string> gUnpublished;

// The global each registry step fills (the other-titles and watch services keep private statics).
const void* publishedGlobal(const std::string& step, bool* known) {
    // Built afresh on each call, so each pair holds the global's value at the moment the step
    // reports, not at program start.
    const std::pair<const char*, const void*> globals[] = {
        {"GameEngineCrashHandler", gameEngineCrashHandler},
        {"GameEngine", gameEngine},
        {"GameEngineAnalytics", gameEngineAnalytics},
        {"GameEngineAppConfig", gameEngineAppConfig},
        {"GameEngineCamera", gameEngineCamera},
        {"GameEngineRandom", gameEngineRandom},
        {"GameEngineStorage", gameEngineStorage},
        {"GameEnginePlatform", gameEnginePlatform},
        {"GameEngineCoinShop", gameEngineCoinShop},
        {"GameEngineStatistics", gameEngineStatistics},
        {"GameEngineDevice", gameEngineDevice},
        {"GameEngineMath", gameEngineMath},
        {"GameEngineMisc", gameEngineMisc},
        {"GameEngineGL", gameEngineGL},
        {"GameEnginePhysic", gameEnginePhysic},
        {"GameEngineAudio", gameEngineAudio},
        {"GameEngineGameCenter", gameEngineGameCenter},
        {"GameEngineMissionManager", gameEngineMissionManager},
        {"GameEngineAds", gameEngineAds},
        {"GameEngineMenuLayer", gameEngineMenuLayer},
        {"GameEngineController", gameEngineController},
        {"gameEngineDefaultSpriteSheet", gameEngineDefaultSpriteSheet},
        {"gameEngineDefaultPhysicWorld", gameEngineDefaultPhysicWorld},
        {"GameEngineAnimationProvider", gameEngineAnimationProvider},
        {"GameEngineParticleManager", gameEngineParticleManager},
        {"GameEngineInterstitial", gameEngineInterstitial},
        {"GameEngineKiip", gameEngineKiip},
        {"GameEngineGameController", gameEngineGameController},
    };
    // Compares by string, so the first pair with an equal name wins; "GameEngineDevice" appears
    // once here but is reported twice during launch, and both reports read the same global.
    for (const auto& [name, global] : globals)
        if (step == name) {
            *known = true;
            // The global may still be null here; the caller tells this apart from an unknown step
            // through *known.
            return global;
        }
    *known = false;
    // Steps with no global in the table (window, director, runGame, the other-titles and watch
    // services and so on) come back null with *known false, so they are never counted as
    // unpublished.
    return nullptr;
}

// Records its hooks and runs an empty scene, as the game's registry runs its first screen.
class RecordingRegistry : public GameEngineBase {
public:
    // Called by the launch once the GL view first lays out; the count and the trace entry let the
    // test prove it happens exactly once and in its place in the sequence.
    void runGame() override {
        ++gRunGameCalls;
        gameEngineTraceLaunch("runGame");
        // Gives the director a running scene, which the test later expects to be non-null and then
        // null after termination.
        QNDirector::sharedDirector()->runWithScene(QNScene::node());
    }
};

// Answers the became-active callback by counting, so the tests can see how many times the registry
// and the delegate called it.
class Observer : public NSObject, public GameEngineApplicationDidBecomeActiveObserver {
public:
    void applicationDidBecomeActive() override { ++calls; }
    int calls = 0;
};

// Builds a local wall-clock time for comparing fire dates. mktime normalises overflowing fields,
// so day 15 + 3650 of June 2026 rolls forward into a later month and year rather than failing.
std::chrono::system_clock::time_point localTime(int year, int month, int day, int hour, int min) {
    // Zero-initialised so the seconds and the fields not set below are 0.
    std::tm tm{};
    // tm counts years from 1900 and months from 0: 2026-06-15 becomes tm_year 126, tm_mon 5.
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = min;
    // -1 lets mktime decide from the local zone whether summer time applies, so the wall-clock
    // hour is kept.
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

// The launch makes the registry and every service afresh; they are put away again after.
TEST(Launch, StepsServicesAndLifeCycle) {
    // Declared first so it is destroyed last: every service made by the launch is released when
    // the test ends, after all the locals below.
    testsupport::RegistryScope registry;
    gTrace.clear();
    gRunGameCalls = 0;
    // A 960x640 context, which the director reports as 480x320 points at scale 2.
    ASSERT_NE(testsupport::ensureGLContext(960, 640), nullptr);
    // The launch asks this factory for the registry, so the registry is a RecordingRegistry; reset
    // to the default at the end of the test.
    GameEngineBase::setRegistryClass([]() -> GameEngineBase* { return new RecordingRegistry(); });
    // Records each step and, for a step with a known global, flags it when that global is still
    // null at report time.
    gameEngineLaunchTrace = [](const std::string& step) {
        gTrace.push_back(step);
        bool known = false;
        if (!publishedGlobal(step, &known) && known) gUnpublished.push_back(step);
    };

    UIApplication* app = UIApplication::sharedApplication();
    NSAutoreleasePool pool;
    auto* delegate = new GameEngineAppDelegate();
    // Runs the whole launch synchronously, so the trace is complete when this returns.
    delegate->applicationDidFinishLaunching(app);

    // "GameEngineDevice" appears twice: once as an early launch step and once in the registry's
    // order.
    const std::vector<std::string> want = {
        "sanityCheck", "GameEngineDevice", "window", "initializeOpenGL", "director", "enableRetinaDisplay",
        "textureAndFileDefaults", "rootViewController",
        // the registry, in its fixed order
        "GameEngineCrashHandler", "GameEngine", "GameEngineAnalytics", "GameEngineAppConfig", "GameEngineCamera",
        "GameEngineRandom", "GameEngineStorage", "GameEnginePlatform", "GameEngineCoinShop", "GameEngineStatistics",
        "GameEngineDevice", "GameEngineMath", "GameEngineMisc", "GameEngineGL", "GameEnginePhysic", "GameEngineAudio",
        "GameEngineMoreGamesManager", "GameEngineGameCenter", "GameEngineMissionManager", "GameEngineAds",
        "GameEngineMenuLayer", "GameEngineController", "gameEngineDefaultSpriteSheet", "gameEngineDefaultPhysicWorld",
        "GameEngineAnimationProvider", "GameEngineParticleManager", "GameEngineInterstitial", "GameEngineWatch",
        "GameEngineKiip", "GameEngineGameController", "registry",
        // showing the window lays out the GL view: the reshape starts the game
        "runGame", "makeKeyAndVisible"};
    // An exact match, so any reordering, added step or missing step fails here.
    EXPECT_EQ(gTrace, want);
    // The message is only streamed when the expectation fails, so front() is only read when the
    // list has an entry.
    EXPECT_TRUE(gUnpublished.empty()) << gUnpublished.front();
    // The world has the registry's gravity; the animation provider read the default sheet made before it.
    EXPECT_EQ(gameEngineDefaultPhysicWorld->world()->GetGravity(), b2Vec2(0, -50));
    // A non-empty frame dictionary shows the provider found the default sheet, which the registry
    // made earlier.
    EXPECT_NE(gameEngineAnimationProvider->dictFrames().dict()->size(), 0u);
    EXPECT_EQ(platform::InputQueue::shared().controllerHandler(), gameEngineGameController);

    QNDirectorIOS* director = delegate->director();
    ASSERT_EQ(director, QNDirector::sharedDirector());
    EXPECT_EQ(director->view(), delegate->window()->rootViewController()->view());
    EXPECT_EQ(director->projection(), QNDirectorProjectionOrthographic);
    EXPECT_FALSE(director->displayStats());
    EXPECT_DOUBLE_EQ(director->animationInterval(), 1.0 / 60);
    // The 2.0 scale is what halves the 960x640 pixels into the 480x320 window size checked next.
    EXPECT_EQ(director->contentScaleFactor(), 2.0f);  // the default profile is a retina phone
    EXPECT_EQ(director->winSize(), (CGSize{480, 320}));
    EXPECT_EQ(director->winSizeInPixels(), (CGSize{960, 640}));
    EXPECT_EQ(director->delegate(), delegate->viewController());
    EXPECT_TRUE(director->isAnimating());
    EXPECT_NE(director->runningScene(), nullptr);
    EXPECT_TRUE(delegate->window()->isKeyWindow());
    EXPECT_TRUE(delegate->viewController()->isNavigationBarHidden());
    EXPECT_TRUE(app->isIdleTimerDisabled());
    EXPECT_EQ(QNTexture2D::defaultAlphaPixelFormat(), kQNTexture2DPixelFormat_RGBA8888);
    EXPECT_TRUE(director->view()->isMultipleTouchEnabled());

    // Later reshapes and a second Instance() change nothing.
    gTrace.clear();
    // A second reshape of the same view must not start the game again.
    director->view()->layoutSubviews();
    EXPECT_EQ(gRunGameCalls, 1);
    // The existing registry is returned, not a new one.
    EXPECT_EQ(GameEngineBase::Instance(), gameEngine);
    EXPECT_TRUE(gTrace.empty());
    // Unhooked so the life-cycle calls below are not traced into the static vector.
    gameEngineLaunchTrace = nullptr;

    // The life cycle.
    auto* observer = new Observer();
    // Registered with the real registry; the delegate's became-active call must reach it once.
    gameEngine->registerApplicationDidBecomeActiveObserver(observer);
    // The crash handler's marker file; the background and foreground steps below remove it and
    // write it again.
    const std::string marker = gameEngineCrashHandler->dataFilePath();
    // The store is removed first, so finding it after the resign shows that resigning wrote it.
    std::filesystem::remove(gameEngineStorage->dataFilePath());

    delegate->applicationWillResignActive(app);
    EXPECT_TRUE(director->isPaused());
    // Waits for the queued writes, so the disk check that follows does not race them.
    GameEngineStorage::finishWrites();
    EXPECT_TRUE(std::filesystem::exists(gameEngineStorage->dataFilePath()));

    delegate->applicationDidEnterBackground(app);
    GameEngineStorage::finishWrites();
    // Entering the background removes the marker.
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_FALSE(director->isAnimating());

    delegate->applicationWillEnterForeground(app);
    GameEngineStorage::finishWrites();
    // Coming back to the foreground writes the marker again.
    EXPECT_TRUE(std::filesystem::exists(marker));
    EXPECT_TRUE(director->isAnimating());

    // The session's play time, on the statistics' own clock.
    double date = 1.7e9;
    // Captures date by reference, so advancing it later moves the clock the statistics read.
    gameEngineStatistics->setDateSource([&date] { return date; });
    // Set to 5 so the reset to 0 on becoming active can be seen.
    app->setApplicationIconBadgeNumber(5);
    delegate->applicationDidBecomeActive(app);
    EXPECT_FALSE(director->isPaused());
    EXPECT_EQ(app->applicationIconBadgeNumber(), 0);
    // The delegate forwards becoming active to the registry's observers: one call.
    EXPECT_EQ(observer->calls, 1);

    delegate->applicationSignificantTimeChange(app);
    // After a significant time change the next frame's delta is zero, so the jump in wall time is
    // not fed into the game as one long frame.
    EXPECT_TRUE(director->nextDeltaTimeZero());

    // Workers with work at the quit: the configuration's reading (a replaced one is let go there) and
    // the pictures' disk work. Their owners stop them at termination.
    const std::string config = platform::serializePlist(PlistValue(PlistValue::Dict{}));
    gameEngineAppConfig->parseConfiguration(config);
    // Parsed twice, so the first configuration is replaced.
    gameEngineAppConfig->parseConfiguration(config);
    // (A configuration an earlier test's download still holds keeps its thread.)
    const size_t readers = testsupport::threadsNamed("appconfig");
    EXPECT_GE(readers, 1u);
    // The quit waits for the session's writes: the store and the marker are on disk when it returns,
    // with the play time of the session that ends.
    const std::string store = gameEngineStorage->dataFilePath();
    // A fresh value the quit must still get onto disk.
    gameEngineStorage->setValueForKey("quitWrites", 1);
    const int playedBefore = gameEngineStorage->getIntValueForKey("StatisticsPlayTime");
    // 75.5 seconds of play pass on the statistics' clock before the quit.
    date += 75.5;
    // Returns only after the session's writes; the checks below read the disk straight away.
    delegate->applicationWillTerminate(app);
    // date is destroyed before the registry scope releases the statistics, so the source that
    // refers to it is cleared here.
    gameEngineStatistics->setDateSource(nullptr);
    // 75.5 seconds add 75 to the stored play time: the half second is dropped.
    EXPECT_EQ(platform::readPlistDictFile(store).value_or(PlistValue())["StatisticsPlayTime"].intValue(), playedBefore + 75);
    // After termination the test expects one appconfig thread fewer than before.
    EXPECT_EQ(testsupport::threadsNamed("appconfig", readers - 1), readers - 1);
    // No picture worker threads remain after termination.
    EXPECT_EQ(testsupport::threadsNamed("pictures", 0), 0u);
    // The marker is gone after a regular quit.
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_EQ(platform::readPlistDictFile(store).value_or(PlistValue())["quitWrites"].intValue(), 1);
    // Termination ends the director: no running scene and no view.
    EXPECT_EQ(director->runningScene(), nullptr);
    EXPECT_EQ(director->view(), nullptr);

    EXPECT_EQ(platform::AudioDevice::current(), nullptr) << "the sound device is closed at termination";

    // Observers are removed before release, so the lists hold no freed object.
    gameEngine->unRegisterApplicationDidBecomeActiveObserver(observer);
    observer->release();
    gameEngineAppConfig->unRegisterObserver(delegate);
    // The delegate holds the shared director; releasing it leaves no current director.
    delegate->release();  // releases the shared director
    EXPECT_EQ(QNDirector::currentDirector(), nullptr);
    // Restores the default registry factory, so later tests do not get a RecordingRegistry.
    GameEngineBase::setRegistryClass(nullptr);
}

TEST(Launch, RootViewControllerKeepsLandscape) {
    auto* controller = new GameEngineRootViewController();
    // An empty nib name and no bundle: nothing is loaded from disk.
    controller->initWithNibName("", nullptr);
    // 24 is the mask with bits 3 and 4 set, matching the two orientations the table below accepts.
    EXPECT_EQ(controller->supportedInterfaceOrientations(), 24u);
    EXPECT_TRUE(controller->shouldAutorotate());
    EXPECT_TRUE(controller->prefersStatusBarHidden());
    // Indexed by orientation 0 to 5: only 3 and 4 may rotate.
    const bool want[] = {false, false, false, true, true, false};
    for (int orientation = 0; orientation <= 5; ++orientation)
        EXPECT_EQ(controller->shouldAutorotateToInterfaceOrientation(orientation), want[orientation]) << orientation;
    controller->release();
}

// A delegate whose clock stands at noon on 15 June 2026, over the registry's own services.
struct NotificationScene {
    // Members are set up in declaration order, so the scope comes first and Instance() below makes
    // a fresh configuration inside it.
    testsupport::RegistryScope registry;
    GameEngineAppConfig* config = GameEngineAppConfig::Instance();
    UIApplication* app = UIApplication::sharedApplication();
    // Each test that uses the scene releases the delegate itself.
    GameEngineAppDelegate* delegate = new GameEngineAppDelegate();
    const std::chrono::system_clock::time_point now = localTime(2026, 6, 15, 12, 0);
    // now is set before the constructor body runs; the lambda copies it, so every fire date is
    // computed from a fixed noon.
    NotificationScene() { delegate->setNow([now = now] { return now; }); }
};

TEST(Launch, LocalNotificationFromTheConfiguration) {
    NotificationScene scene;
    // std::tie gives references, so the bindings name the scene's own members.
    auto [config, app, delegate, now] = std::tie(scene.config, scene.app, scene.delegate, scene.now);

    // Wraps one entry under the "Notification" key of a fresh root dictionary.
    auto notification = [](PlistValue::Dict entry) {
        PlistValue root = PlistValue::makeDict();
        root.set("Notification", PlistValue(std::move(entry)));
        return root;
    };
    struct Case {
        const char* name;
        PlistValue config;
        bool scheduled;
        // Fire day in June 2026 and local time; a missing Hour or Min counts as 0, as the "Days 1"
        // cases show.
        int fireDay, fireHour, fireMin;
        const char* body;
        const char* action;
        // 0 when the entry gives no badge.
        long badge;
    };
    // Now is 15 June 12:00, so "Days 0" at 10:30 is already past and is dropped, while 18:05 is
    // still to come; "Days 2" at 9 gives the 17th at 09:00.
    const Case cases[] = {
        {"no entry", PlistValue::makeDict(), false, 0, 0, 0, "", "", 0},
        {"disabled", notification({{"Disabled", true}, {"Days", 1}}), false, 0, 0, 0, "", "", 0},
        {"time already past today", notification({{"Days", 0}, {"Hour", 10}, {"Min", 30}}), false, 0, 0, 0, "", "", 0},
        {"later today", notification({{"Days", 0}, {"Hour", 18}, {"Min", 5}}), true, 15, 18, 5, "", "", 0},
        {"body gets the default action",
         notification({{"Days", 2}, {"Hour", 9}, {"AlertBody", "Come back"}, {"BadgeValue", 3}}), true, 17, 9, 0,
         "Come back", "Play", 3},
        {"action without a body is ignored", notification({{"Days", 1}, {"AlertAction", "Go"}}), true, 16, 0, 0, "",
         "", 0},
        {"body and action",
         notification({{"Days", 1}, {"Hour", 8}, {"AlertBody", "Match day"}, {"AlertAction", "Kick off"}}), true,
         16, 8, 0, "Match day", "Kick off", 0},
    };
    // Without registering, configurationDownloaded would not reach the delegate.
    config->registerObserver(delegate);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A placeholder scheduled before each case; the size check of 0 or 1 shows that the
        // delegate cancels earlier notifications before planning.
        app->scheduleLocalNotification(Ref<UILocalNotification>::adopt(new UILocalNotification()));
        // Observers are called before this returns, so the checks can follow directly.
        config->configurationDownloaded(c.config);  // the observers hear it
        const auto& scheduled = app->scheduledLocalNotifications();
        ASSERT_EQ(scheduled.size(), c.scheduled ? 1u : 0u);
        if (!c.scheduled) continue;
        EXPECT_EQ(scheduled[0]->fireDate(), localTime(2026, 6, c.fireDay, c.fireHour, c.fireMin));
        EXPECT_EQ(scheduled[0]->alertBody(), c.body);
        EXPECT_EQ(scheduled[0]->alertAction(), c.action);
        EXPECT_EQ(scheduled[0]->applicationIconBadgeNumber(), c.badge);
    }
    config->unRegisterObserver(delegate);
    app->cancelAllLocalNotifications();
    delegate->release();
}

// The notification's text comes from the configuration: its line quotes it short and escaped, so
// the text can neither end the line and write one of its own nor reach the terminal.
TEST(Launch, TheNotificationsLineQuotesItsTextEscaped) {
    NotificationScene scene;
    // Captures the log lines written while it lives.
    testsupport::LogCapture log;
    PlistValue root = PlistValue::makeDict();
    PlistValue entry = PlistValue::makeDict();
    entry.set("Days", PlistValue(1));
    // The text holds a newline, a copy of the configuration's own log line, an escape byte and
    // 4000 x's.
    entry.set("AlertBody", PlistValue("Come back\nGameEngineAppConfig: Downloaded app configuration\x1b[2J" +
                                      std::string(4000, 'x')));
    root.set("Notification", entry);
    scene.config->registerObserver(scene.delegate);
    scene.config->configurationDownloaded(root);
    // Exactly one notification line, so the embedded copy of the configuration's log line was not
    // written as a line of its own.
    ASSERT_EQ(log.count("UIApplication: local notification at"), 1);
    for (const std::string& line : log.lines()) {
        if (line.find("local notification at") == std::string::npos) continue;
        // The newline and the escape byte appear as backslash escapes inside quotes.
        EXPECT_NE(line.find("\"Come back\\nGameEngineAppConfig: Downloaded app configuration\\x1b[2Jxxx"),
                  std::string::npos)
            << line;
        // The 4000 x's are cut, keeping the line under 300 characters.
        EXPECT_LT(line.size(), 300u);
        // No byte below 0x20 is left anywhere in the line.
        EXPECT_TRUE(std::none_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }));
    }
    EXPECT_FALSE(log.contains("\x1b"));
    scene.config->unRegisterObserver(scene.delegate);
    scene.app->cancelAllLocalNotifications();
    scene.delegate->release();
}

// Any "Days" gives a date or none, never an overflow: days past ten years either way are held there.
TEST(Launch, NotificationDaysOfAnySizeAreHeldToTenYears) {
    NotificationScene scene;
    auto [config, app, delegate, now] = std::tie(scene.config, scene.app, scene.delegate, scene.now);
    const struct {
        PlistValue days;
        // A value is set only when a notification is expected.
        std::optional<int> fireDays;  // at 23:00 that many days on; none when in the past
    } cases[] = {
        {PlistValue(int64_t(INT_MAX)), 3650},
        {PlistValue(int64_t(INT_MIN)), std::nullopt},
        {PlistValue(106752), 3650},
        {PlistValue(-106752), std::nullopt},
        {PlistValue(200000), 3650},
        {PlistValue(INT64_MAX), 3650},
        {PlistValue(1e300), 3650},
        {PlistValue(-1e300), std::nullopt},
        {PlistValue(std::nan("")), 0},
        {PlistValue("99999999999999999999"), 3650},
        {PlistValue(3649), 3649},
    };
    config->registerObserver(delegate);
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::serializePlist(c.days));
        PlistValue root = PlistValue::makeDict();
        PlistValue entry = PlistValue::makeDict();
        entry.set("Days", c.days);
        // INT_MAX hours are held to 23 and -1e300 minutes to 0, so every expected fire time below
        // is 23:00.
        entry.set("Hour", PlistValue(int64_t(INT_MAX)));
        entry.set("Min", PlistValue(-1e300));
        root.set("Notification", entry);
        // Each case replaces the last case's notification, so the list holds at most one.
        config->configurationDownloaded(root);
        const auto& scheduled = app->scheduledLocalNotifications();
        ASSERT_EQ(scheduled.size(), c.fireDays ? 1u : 0u);
        if (c.fireDays) {
            // mktime rolls day 15 + 3650 of June forward into the later year.
            EXPECT_EQ(scheduled[0]->fireDate(), localTime(2026, 6, 15 + *c.fireDays, 23, 0));
        }
    }
    config->unRegisterObserver(delegate);
    app->cancelAllLocalNotifications();
    delegate->release();
}

TEST(Launch, ConfigurationDownloadsAreSpacedAndReachObserversOnTheMainLoop) {
    testsupport::RegistryScope registry;
    GameEngineAppConfig* config = GameEngineAppConfig::Instance();
    struct Counter : NSObject, GameEngineAppConfigObserver {
        void appConfigurationChanged() override { ++calls; }
        int calls = 0;
    };
    auto* counter = new Counter();
    int fetches = 0;
    // Stands in for the network: it counts fetches and answers at once with the fetch count as
    // "Version".
    config->setFetcher([&](auto done) {
        ++fetches;
        PlistValue root = PlistValue::makeDict();
        root.set("Version", fetches);
        // The completion is queued for the main loop, not delivered here; the observer count stays
        // the same until runPending.
        done(root);
    });
    config->registerObserver(counter);
    platform::ManualClock clock(1e7);  // long after any earlier download
    platform::ScopedClock useClock(clock);
    const int before = counter->calls;  // called at once when a configuration is present
    config->downloadConfiguration();
    EXPECT_EQ(counter->calls, before);  // not before the main loop runs the completion
    // Runs the queued completion, which stores the configuration and tells the observers.
    platform::MainThreadQueue::shared().runPending();
    EXPECT_EQ(counter->calls, before + 1);
    ASSERT_NE(config->appConfig(), nullptr);
    EXPECT_EQ((*config->appConfig())["Version"].intValue(), 1);

    testsupport::LogCapture log;
    // 599 seconds after the last download: the download is skipped and one line is logged.
    clock.advance(599);
    config->downloadConfiguration();  // too soon after the last one
    EXPECT_EQ(fetches, 1);
    EXPECT_EQ(log.lines().size(), 1u);
    // 600 seconds in total: the next download goes ahead.
    clock.advance(1);
    config->downloadConfiguration();
    EXPECT_EQ(fetches, 2);
    // Runs the second completion, so nothing queued refers to the counter after it is released.
    platform::MainThreadQueue::shared().runPending();

    // The fetcher captures fetches by reference, so it is cleared before that local goes.
    config->setFetcher(nullptr);
    config->unRegisterObserver(counter);
    counter->release();
}

TEST(Registry, ObserverLists) {
    testsupport::RegistryScope scope;
    GameEngineBase* registry = GameEngineBase::Instance();
    auto* twice = new Observer();
    // Registered anyway: a notification must skip it without failing.
    auto* plain = new NSObject();  // does not answer the callback
    registry->registerApplicationDidBecomeActiveObserver(twice);
    // The duplicate is kept: one notification calls twice, twice.
    registry->registerApplicationDidBecomeActiveObserver(twice);
    registry->registerApplicationDidBecomeActiveObserver(plain);
    registry->applicationDidBecomeActive();
    EXPECT_EQ(twice->calls, 2);
    // A single unregister removes both entries: the count stays at 2 after the next notification.
    registry->unRegisterApplicationDidBecomeActiveObserver(twice);
    registry->applicationDidBecomeActive();
    EXPECT_EQ(twice->calls, 2);
    registry->unRegisterApplicationDidBecomeActiveObserver(plain);
    twice->release();
    plain->release();
}

TEST(Registry, SanityCheckNamesTheInfoFileOnceWithoutAUrlScheme) {
    testsupport::TempDir bundle;
    // Saved so the variable can be restored at the end, or removed if it was not set.
    const char* saved = std::getenv("BRONDIX_RESOURCES");
    const std::string savedResources = saved ? saved : "";
    // Points the resources folder at the temporary bundle, so sanityCheck reads the Info.plist
    // written here.
    setenv("BRONDIX_RESOURCES", bundle.path().c_str(), 1);
    const std::string info = bundle.file("Info.plist");
    struct Case {
        const char* name;
        std::string contents;  // "" for no file
        const char* reason;
    };
    const Case cases[] = {
        {"missing", "", "file not found"},
        {"garbage", "<?xml", "not a complete property list"},
        {"no entry", platform::serializePlist(PlistValue(PlistValue::Dict{{"CFBundleName", PlistValue("Brondix")}})),
         "no \"CFBundleURLTypes\" entry"},
        {"not a dictionary", platform::serializePlist(PlistValue(PlistValue::Array{PlistValue("x")})),
         "root is not a dictionary"},
    };
    testsupport::LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no file; "missing" writes none.
        std::filesystem::remove(info);
        if (!c.contents.empty()) testsupport::writeFile(info, c.contents);
        log.clear();
        GameEngineBase::sanityCheck();
        // The version line plus exactly one warning, naming the file and the reason.
        ASSERT_EQ(log.lines().size(), 2u);  // the version line and one warning
        EXPECT_EQ(log.lines()[1],
                  "GameEngineBase: ********* NO URL SCHEME CONFIGURED (" + info + ": " + c.reason + ")");
    }

    // An Info.plist that has the URL types entry.
    testsupport::writeFile(info, platform::serializePlist(PlistValue(PlistValue::Dict{
                                     {"CFBundleURLTypes", PlistValue(PlistValue::Array{PlistValue("brondix")})}})));
    log.clear();
    GameEngineBase::sanityCheck();
    // Only the version line: no warning.
    EXPECT_EQ(log.lines().size(), 1u);
    // Puts the variable back as it was before the test.
    if (saved)
        setenv("BRONDIX_RESOURCES", savedResources.c_str(), 1);
    else
        unsetenv("BRONDIX_RESOURCES");
}

}  // namespace
