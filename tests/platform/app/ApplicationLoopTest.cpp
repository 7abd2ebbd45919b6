#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/app/AppLifecycle.h"
#include "platform/app/RunLoop.h"
#include "platform/app/TerminateSignals.h"
#include "platform/app/UIAlertView.h"
#include "platform/display/DeviceProfile.h"
#include "platform/display/DisplayConnection.h"
#include "platform/display/DisplayLink.h"
#include "platform/display/GLContext.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Quit.h"
#include "platform/foundation/TaskQueue.h"
#include "platform/image/Image.h"
#include "platform/input/InputQueue.h"
#include "platform/input/TouchInjector.h"
#include "platform/input/UIView.h"
#include "platform/net/IOPump.h"
#include "support/SelfChild.h"
#include "support/TestSupport.h"

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct RecordingDelegate : UIApplicationDelegate {
    std::vector<std::string> calls;
    void applicationDidFinishLaunching(UIApplication*) override { calls.push_back("launch"); }
    void applicationWillResignActive(UIApplication*) override { calls.push_back("resign"); }
    void applicationDidBecomeActive(UIApplication*) override { calls.push_back("active"); }
    void applicationDidEnterBackground(UIApplication*) override { calls.push_back("background"); }
    void applicationWillEnterForeground(UIApplication*) override { calls.push_back("foreground"); }
    void applicationWillTerminate(UIApplication*) override { calls.push_back("terminate"); }
    void applicationDidReceiveMemoryWarning(UIApplication*) override { calls.push_back("memory"); }
    void applicationSignificantTimeChange(UIApplication*) override { calls.push_back("time"); }
};

constexpr Uint32 kMainWindow = 1;

SDL_Event windowEvent(Uint8 what, Uint32 window = kMainWindow) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = what;
    e.window.windowID = window;
    return e;
}

SDL_Event plainEvent(Uint32 type) {
    SDL_Event e{};
    e.type = type;
    return e;
}

TEST(AppLifecycle, SDLEventsBecomeDelegateCallsInOrder) {
    const SDL_Event focusLost = windowEvent(SDL_WINDOWEVENT_FOCUS_LOST), focusGained = windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED),
                    minimized = windowEvent(SDL_WINDOWEVENT_MINIMIZED), restored = windowEvent(SDL_WINDOWEVENT_RESTORED),
                    quit = plainEvent(SDL_QUIT), lowMemory = plainEvent(SDL_APP_LOWMEMORY),
                    moved = windowEvent(SDL_WINDOWEVENT_MOVED), closed = windowEvent(SDL_WINDOWEVENT_CLOSE),
                    otherClosed = windowEvent(SDL_WINDOWEVENT_CLOSE, kMainWindow + 1);
    struct Case {
        const char* name;
        std::vector<SDL_Event> events;
        std::vector<std::string> expected;  // after the launch's "active"
    } cases[] = {
        {"focus lost and back", {focusLost, focusLost, focusGained}, {"resign", "active"}},
        {"minimise resigns first", {minimized, minimized, restored}, {"resign", "background", "foreground", "active"}},
        {"focus returns after restore", {focusLost, minimized, restored, focusGained},
         {"resign", "background", "foreground", "active"}},
        {"restore without minimise", {restored, moved}, {}},
        {"low memory", {lowMemory}, {"memory"}},
        {"quit ends everything", {quit, focusLost, quit, lowMemory}, {"terminate"}},
        // SDL says quit only when the last window closes: another one open, only the close says it.
        {"the window's close quits", {otherClosed, focusLost, closed, focusGained, quit}, {"resign", "terminate"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingDelegate d;
        UIApplication* app = UIApplication::sharedApplication();
        app->setDelegate(&d);
        platform::AppLifecycle lifecycle(app);
        lifecycle.launched();
        for (const auto& e : c.events)
            if (auto a = platform::appEventForSDLEvent(e, kMainWindow)) lifecycle.handle(*a);
        std::vector<std::string> expected = {"active"};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(d.calls, expected);
        app->setDelegate(nullptr);
    }
}

TEST(AppLifecycle, LifeCycleChangesArePostedAfterTheDelegateHearsThem) {
    RecordingDelegate d;
    UIApplication* app = UIApplication::sharedApplication();
    app->setDelegate(&d);
    std::vector<std::string> seen;
    int observer = 0;
    auto& center = platform::NotificationCenter::defaultCenter();
    for (const char* name : {"UIApplicationWillResignActiveNotification", "UIApplicationDidBecomeActiveNotification",
                             "UIApplicationDidEnterBackgroundNotification", "UIApplicationWillEnterForegroundNotification",
                             "UIApplicationWillTerminateNotification"})
        center.addObserver(&observer, name, [&seen, &d](const platform::Notification& n) {
            seen.push_back(n.name + " after " + d.calls.back());
        });
    platform::AppLifecycle lifecycle(app);
    lifecycle.launched();
    lifecycle.handle(platform::AppEvent::Minimized);
    lifecycle.handle(platform::AppEvent::Quit);
    center.removeObserver(&observer);
    app->setDelegate(nullptr);
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "UIApplicationDidBecomeActiveNotification after active",
                        "UIApplicationWillResignActiveNotification after resign",
                        "UIApplicationDidEnterBackgroundNotification after background",
                        "UIApplicationWillTerminateNotification after terminate"}));
}

TEST(AppLifecycle, TimeChangeWatchSeesDateChangesAndClockJumps) {
    platform::TimeChangeWatch w;
    EXPECT_FALSE(w.check(10, 1000, 5));   // first reading only sets the reference
    EXPECT_FALSE(w.check(11, 1001.5, 5)); // drift
    EXPECT_TRUE(w.check(12, 2002, 5));    // wall clock set forward
    EXPECT_FALSE(w.check(13, 2003, 5));
    EXPECT_TRUE(w.check(14, 2004, 6));    // midnight
}

// A headless run of at most `frames` frames with `d` as the application's delegate: its status.
int runHeadless(UIApplicationDelegate& d, long frames) {
    UIApplication* app = UIApplication::sharedApplication();
    app->setDelegate(&d);
    platform::RunOptions options;
    options.headless = true;
    options.frames = frames;
    const int status = platform::runApplication(app, options);
    app->setDelegate(nullptr);
    return status;
}

// Counts frames, draws a colour, checks the pool was drained between frames.
struct FrameDelegate : RecordingDelegate {
    Ref<platform::DisplayLink> link;
    std::vector<double> timestamps;
    size_t pendingAtFrameStart = 0;
    void applicationDidFinishLaunching(UIApplication* a) override {
        RecordingDelegate::applicationDidFinishLaunching(a);
        link = Ref<platform::DisplayLink>::adopt(new platform::DisplayLink([this](double t) {
            timestamps.push_back(t);
            pendingAtFrameStart += NSAutoreleasePool::pendingCount();
            autoreleased(new NSObject());  // must be gone by the next frame
            auto* ctx = platform::mainGLContext();
            glClearColor(1, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            ctx->present();
        }));
        link->addToMainRunLoop();
    }
    void applicationWillTerminate(UIApplication* a) override {
        RecordingDelegate::applicationWillTerminate(a);
        link->invalidate();
    }
};

TEST(ApplicationLoop, HeadlessRunStepsNominalFramesAndWritesTheScreenshot) {
    testsupport::TempDir dir;
    NSAutoreleasePool pool;
    const std::string profileBefore = platform::currentDeviceProfile().name;
    platform::setCurrentDeviceProfile("phone");
    FrameDelegate d;
    UIApplication* app = UIApplication::sharedApplication();
    app->setDelegate(&d);
    int taskRan = 0;
    platform::MainThreadQueue::shared().post([&] { ++taskRan; });

    platform::RunOptions options;
    options.headless = true;
    options.frames = 5;
    options.screenshot = dir.file("shot.png");
    testsupport::LogCapture log;
    EXPECT_EQ(platform::runApplication(app, options), 0);
    EXPECT_EQ(log.count("brondix: headless, ends after 5 frames, screenshot to " + dir.file("shot.png")), 1);

    EXPECT_EQ(d.calls, (std::vector<std::string>{"launch", "active", "terminate"}));
    ASSERT_EQ(d.timestamps.size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(d.timestamps[i], (i + 1) / 60.0);
    EXPECT_EQ(d.pendingAtFrameStart, 0u);
    EXPECT_EQ(taskRan, 1);
    EXPECT_EQ(app->applicationState(), UIApplicationStateActive);

    std::string png = testsupport::readFile(dir.file("shot.png"));
    ASSERT_GT(png.size(), 24u);
    auto be32 = [&](size_t at) {
        return (unsigned(uint8_t(png[at])) << 24) | (unsigned(uint8_t(png[at + 1])) << 16) |
               (unsigned(uint8_t(png[at + 2])) << 8) | unsigned(uint8_t(png[at + 3]));
    };
    EXPECT_EQ(png.substr(1, 3), "PNG");
    EXPECT_EQ(be32(16), 480u);
    EXPECT_EQ(be32(20), 320u);
    app->setDelegate(nullptr);
    platform::setCurrentDeviceProfile(profileBefore);
}

// One line says how a run ends, so a program started by hand without a display is not left running
// unexplained.
TEST(ApplicationLoop, SaysHowTheRunEnds) {
    struct Case {
        bool headless;
        long frames;
        const char* screenshot;
        const char* line;
    } cases[] = {
        {true, 600, "", "brondix: headless, ends after 600 frames"},
        {true, 600, "/tmp/s.png", "brondix: headless, ends after 600 frames, screenshot to /tmp/s.png"},
        {true, 0, "", "brondix: headless, runs until SIGINT/SIGTERM (BRONDIX_FRAMES=<n> ends it after n frames)"},
        {false, 0, "", "brondix: in a window, runs until it is closed"},
        {false, 30, "", "brondix: in a window, ends after 30 frames or when it is closed"},
    };
    for (const Case& c : cases) {
        platform::RunOptions options;
        options.headless = c.headless;
        options.frames = c.frames;
        options.screenshot = c.screenshot;
        testsupport::LogCapture log;
        platform::logHowTheRunEnds(options);
        EXPECT_EQ(log.lines(), std::vector<std::string>{c.line});
    }
}

TEST(ApplicationLoop, ScreenshotThatCannotBeWrittenFailsTheRun) {
    NSAutoreleasePool pool;
    FrameDelegate d;
    UIApplication* app = UIApplication::sharedApplication();
    app->setDelegate(&d);
    platform::RunOptions options;
    options.headless = true;
    options.frames = 2;
    options.screenshot = "/nonexistent-dir/shot.png";
    testsupport::LogCapture log;
    EXPECT_EQ(platform::runApplication(app, options), 1);
    EXPECT_EQ(d.timestamps.size(), 2u);
    EXPECT_TRUE(log.contains("/nonexistent-dir/shot.png"));
    EXPECT_FALSE(log.contains("not rasterised"));
    app->setDelegate(nullptr);
}

// A run stopped by SIGTERM before its last frame writes the last frame it drew. A run whose frames
// are not rasterised (BRONDIX_UNSEEN_FRAMES=skip) has no such frame in its framebuffer: it writes no
// screenshot, says so naming the file, and fails, rather than writing an empty picture.
TEST(ApplicationLoop, TerminateSignalWritesTheLastFrameDrawnOrNoScreenshot) {
    struct Delegate : RecordingDelegate {
        Ref<platform::DisplayLink> link;
        int frames = 0;
        void applicationDidFinishLaunching(UIApplication* a) override {
            RecordingDelegate::applicationDidFinishLaunching(a);
            link = Ref<platform::DisplayLink>::adopt(new platform::DisplayLink([this](double) {
                ++frames;
                // Each frame its own colour; pixels nobody reads are left undrawn, as the director does.
                auto* ctx = platform::mainGLContext();
                if (ctx->framePixelsWanted()) {
                    glClearColor(0.2f * float(frames), 0, 1, 1);
                    glClear(GL_COLOR_BUFFER_BIT);
                }
                ctx->present();
                if (frames == 3) std::raise(SIGTERM);  // handled by the run, not fatal
            }));
            link->addToMainRunLoop();
        }
        void applicationWillTerminate(UIApplication* a) override {
            RecordingDelegate::applicationWillTerminate(a);
            link->invalidate();
        }
    };
    const std::string profileBefore = platform::currentDeviceProfile().name;
    platform::setCurrentDeviceProfile("phone");
    for (bool skip : {false, true}) {
        SCOPED_TRACE(skip ? "unseen frames skipped" : "every frame rasterised");
        testsupport::TempDir dir;
        Delegate d;
        UIApplication* app = UIApplication::sharedApplication();
        app->setDelegate(&d);
        platform::RunOptions options;
        options.headless = true;
        options.frames = 100;
        options.rastersOnlyCaptures = skip;
        options.screenshot = dir.file("early.png");
        testsupport::LogCapture log;
        const int status = platform::runApplication(app, options);
        app->setDelegate(nullptr);
        EXPECT_EQ(d.frames, 3);
        EXPECT_EQ(d.calls, (std::vector<std::string>{"launch", "active", "terminate"}));
        Ref<CGImage> shot = Ref<CGImage>::adopt(platform::decodeImageFile(options.screenshot));
        if (!skip) {
            EXPECT_EQ(status, 0);
            ASSERT_NE(shot, nullptr);
            const uint8_t* p = &shot->pixels()[(160 * shot->width() + 240) * 4];
            EXPECT_NEAR(p[0], 153, 1) << "the third frame's red";
            EXPECT_EQ(p[2], 255);
        } else {
            EXPECT_EQ(status, 1);
            EXPECT_EQ(shot, nullptr) << "an empty picture was written";
            EXPECT_EQ(log.count("no screenshot written to " + options.screenshot), 1);
        }
    }
    platform::setCurrentDeviceProfile(profileBefore);
}

// SIGTERM, SIGINT and SIGHUP (a logout, the terminal closed) each end the run as a quit does: the
// delegate hears it, and the frame that raised it is the last.
TEST(ApplicationLoop, EachTerminateSignalIsAQuit) {
    struct Delegate : RecordingDelegate {
        Ref<platform::DisplayLink> link;
        int signal = 0, frames = 0;
        void applicationDidFinishLaunching(UIApplication* a) override {
            RecordingDelegate::applicationDidFinishLaunching(a);
            link = Ref<platform::DisplayLink>::adopt(new platform::DisplayLink([this](double) {
                if (++frames == 2) std::raise(signal);
            }));
            link->addToMainRunLoop();
        }
        void applicationWillTerminate(UIApplication* a) override {
            RecordingDelegate::applicationWillTerminate(a);
            link->invalidate();
        }
    };
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        Delegate d;
        d.signal = signal;
        EXPECT_EQ(runHeadless(d, 100), 0);
        EXPECT_EQ(d.frames, 2);
        EXPECT_EQ(d.calls, (std::vector<std::string>{"launch", "active", "terminate"}));
    }
}

// A terminate signal ignored when the run begins (nohup, a script's background job) stays ignored for
// the run and after it: raised, it is no quit. The others are the run's, and go back as they were.
TEST(ApplicationLoop, ASignalIgnoredBeforeTheRunStaysIgnored) {
    const int signals[] = {SIGTERM, SIGINT, SIGHUP};
    for (int ignored : signals) {
        SCOPED_TRACE(strsignal(ignored));
        struct sigaction before[3] {}, ignore {};
        ignore.sa_handler = SIG_IGN;
        for (int i = 0; i < 3; ++i) sigaction(signals[i], nullptr, &before[i]);
        sigaction(ignored, &ignore, nullptr);
        {
            platform::TerminateSignalsScope scope;
            for (int s : signals) {
                struct sigaction now {};
                sigaction(s, nullptr, &now);
                EXPECT_EQ(now.sa_handler == SIG_IGN, s == ignored) << strsignal(s);
            }
            std::raise(ignored);
            EXPECT_EQ(platform::terminateSignalReceived(), 0);
        }
        struct sigaction after {};
        sigaction(ignored, nullptr, &after);
        EXPECT_EQ(after.sa_handler, SIG_IGN);
        for (int i = 0; i < 3; ++i) sigaction(signals[i], &before[i], nullptr);
    }
}

// The turn that sees the quit ends with it: a transfer's completion waiting in the pump is not
// taken, and once the quit has begun a GET starts nothing (no thread would be stopped after it).
TEST(ApplicationLoop, NothingOfTheQuitsTurnRunsOn) {
    struct Delegate : RecordingDelegate {
        Ref<platform::DisplayLink> link;
        int frames = 0;
        bool completionRan = false;
        size_t transfersAskedAtQuit = 0;
        void applicationDidFinishLaunching(UIApplication* a) override {
            RecordingDelegate::applicationDidFinishLaunching(a);
            link = Ref<platform::DisplayLink>::adopt(new platform::DisplayLink([this](double) {
                if (++frames != 2) return;
                // Refused at once: its completion waits in the pump for the next turn's pump().
                platform::HttpRequest refused;
                refused.url = "gopher://127.0.0.1/";
                platform::IOPump::shared().get(refused, [this](const platform::HttpResponse&) {
                    completionRan = true;
                    calls.push_back("completion");
                });
                std::raise(SIGTERM);
            }));
            link->addToMainRunLoop();
        }
        void applicationWillTerminate(UIApplication* a) override {
            RecordingDelegate::applicationWillTerminate(a);
            link->invalidate();
            platform::IOPump& pump = platform::IOPump::shared();
            const size_t before = pump.activeTransfers();
            platform::HttpRequest late;
            late.url = "http://127.0.0.1:9/";
            pump.get(late, [this](const platform::HttpResponse&) { calls.push_back("late completion"); });
            transfersAskedAtQuit = pump.activeTransfers() - before;
        }
    };
    Delegate d;
    EXPECT_EQ(runHeadless(d, 100), 0);
    EXPECT_EQ(d.frames, 2);
    EXPECT_EQ(d.calls, (std::vector<std::string>{"launch", "active", "terminate"}));
    EXPECT_EQ(d.transfersAskedAtQuit, 0u);
    EXPECT_EQ(platform::IOPump::shared().activeTransfers(), 0u);
}

// The display going away (its server hung up the connection) ends the run as a quit does, in the
// turn that sees it, with one line saying why.
TEST(ApplicationLoop, ADisplayThatGoesAwayEndsTheRunAsAQuit) {
    RecordingDelegate d;
    UIApplication* app = UIApplication::sharedApplication();
    app->setDelegate(&d);
    int connection[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, connection), 0);
    platform::DisplayConnection::watchSocket(connection[0]);
    platform::RunOptions options;
    options.headless = true;
    platform::ApplicationLoop loop(app, options);
    ASSERT_TRUE(loop.launch());
    EXPECT_TRUE(loop.runOneTurn());
    EXPECT_TRUE(loop.runOneTurn());
    close(connection[1]);  // the server's end
    testsupport::LogCapture log;
    EXPECT_FALSE(loop.runOneTurn());
    EXPECT_EQ(loop.finish(), 0);
    EXPECT_EQ(log.count("brondix: the display went away: the game quits"), 1);
    EXPECT_EQ(d.calls, (std::vector<std::string>{"launch", "active", "terminate"}));
    platform::DisplayConnection::forget();
    close(connection[0]);
    app->setDelegate(nullptr);
}

// Boxes up as a run ends: two waiting behind each other and one without a cancel button.
struct BoxesDelegate : RecordingDelegate, UIAlertViewDelegate {
    Ref<platform::DisplayLink> link;
    std::vector<Ref<UIAlertView>> boxes;
    std::vector<std::string> answers;
    std::function<void()> afterShowing;
    int frames = 0;
    bool upAtTheQuit = false;
    void applicationDidFinishLaunching(UIApplication* a) override {
        RecordingDelegate::applicationDidFinishLaunching(a);
        link = Ref<platform::DisplayLink>::adopt(new platform::DisplayLink([this](double) {
            if (++frames != 2) return;
            boxes = {UIAlertView::alertViewWithTitle("Game Center Disabled", "", this, "Cancel", {"Sign In"}),
                     UIAlertView::alertViewWithTitle("", "Rate it?", this, "No, thanks", {"Rate", "Remind me later"}),
                     UIAlertView::alertViewWithTitle("No cancel", "", this, "", {"Only"})};
            for (const Ref<UIAlertView>& box : boxes) box->show();
            if (afterShowing) afterShowing();
        }));
        link->addToMainRunLoop();
    }
    void applicationWillTerminate(UIApplication* a) override {
        RecordingDelegate::applicationWillTerminate(a);
        link->invalidate();
        for (const Ref<UIAlertView>& box : boxes) upAtTheQuit = upAtTheQuit || box->isVisible();
    }
    void alertViewClickedButtonAtIndex(UIAlertView* alert, int index) override {
        answers.push_back((alert->title().empty() ? alert->message() : alert->title()) + ": " +
                          alert->buttonTitleAtIndex(index));
    }
};

// A quit while boxes are up answers each with its cancel button before the delegate hears the quit,
// and one without a cancel button is taken away, however the quit comes: a close, a terminate
// signal, the display going away, the run's last frame. The run ends in that turn: no box holds it.
TEST(ApplicationLoop, AQuitAnswersTheBoxesUpWithTheirCancelButtons) {
    const char* ways[] = {"a close", "SIGTERM", "the display going away", "the last frame"};
    for (const std::string way : ways) {
        SCOPED_TRACE(way);
        BoxesDelegate d;
        UIApplication* app = UIApplication::sharedApplication();
        app->setDelegate(&d);
        int connection[2] = {-1, -1};
        platform::RunOptions options;
        options.headless = true;
        options.frames = way == "the last frame" ? 2 : 100;
        if (way == "SIGTERM") d.afterShowing = [] { std::raise(SIGTERM); };
        if (way == "the display going away") {
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, connection), 0);
            platform::DisplayConnection::watchSocket(connection[0]);
            d.afterShowing = [&connection] { close(connection[1]); };
        }
        if (way == "a close") {
            platform::ApplicationLoop loop(app, options);
            ASSERT_TRUE(loop.launch());
            while (d.frames < 2) ASSERT_TRUE(loop.runOneTurn());
            loop.quit();
            EXPECT_FALSE(loop.runOneTurn());
            EXPECT_EQ(loop.finish(), 0);
        } else {
            EXPECT_EQ(platform::runApplication(app, options), 0);
        }
        EXPECT_EQ(d.frames, 2);
        EXPECT_FALSE(d.upAtTheQuit);
        EXPECT_EQ(d.answers, (std::vector<std::string>{"Game Center Disabled: Cancel", "Rate it?: No, thanks"}));
        for (const Ref<UIAlertView>& box : d.boxes) EXPECT_FALSE(box->isVisible());
        EXPECT_EQ(d.calls, (std::vector<std::string>{"launch", "active", "terminate"}));
        app->setDelegate(nullptr);
        UIAlertView::clearShown();
        if (connection[0] >= 0) {
            platform::DisplayConnection::forget();
            close(connection[0]);
        }
    }
}

// The quit's own box (its save failed) holds the quit's end, not the loop: the turns go on, frames
// and all, until it is answered, by the player, or as its cancel button by a close, a terminate
// signal (taken, not fatal) or the display going away. Input that comes once it is answered reaches
// nothing under it.
TEST(ApplicationLoop, TheQuitsOwnBoxKeepsTheLoopTurningUntilItIsAnswered) {
    struct Presenter : UIAlertViewPresenter {
        void presentAlert(UIAlertView*) override {}
    };
    struct Delegate : RecordingDelegate, UIAlertViewDelegate {
        Ref<platform::DisplayLink> link;
        Ref<UIAlertView> box;
        std::function<void()> whileAsked;
        int frames = 0, framesAsked = 0, answer = -1;
        void applicationDidFinishLaunching(UIApplication* a) override {
            RecordingDelegate::applicationDidFinishLaunching(a);
            link = Ref<platform::DisplayLink>::adopt(new platform::DisplayLink([this](double) {
                ++frames;
                if (frames == 2) std::raise(SIGTERM);
                if (!box) return;
                if (++framesAsked == 3 && whileAsked) whileAsked();
            }));
            link->addToMainRunLoop();
        }
        void applicationWillTerminate(UIApplication* a) override {
            RecordingDelegate::applicationWillTerminate(a);
            platform::setQuitWaitsForPlayer(true);
            box = UIAlertView::alertViewWithTitle("Progress not saved", "", this, "Quit without saving", {"Try again"});
            box->show();
        }
        void alertViewClickedButtonAtIndex(UIAlertView*, int index) override {
            answer = index;
            calls.push_back("answered");
            link->invalidate();
            platform::setQuitWaitsForPlayer(false);
        }
    };
    struct Case {
        const char* how;
        int answer;
    } cases[] = {{"the player", 1}, {"a second SIGTERM", 0}, {"SIGHUP", 0}, {"the display going away", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        const std::string how = c.how;
        Presenter presenter;
        UIAlertView::setPresenter(&presenter);
        Delegate d;
        int connection[2] = {-1, -1};
        if (how == "the player") d.whileAsked = [&d] { d.box->answer(1); };
        if (how == "a second SIGTERM") d.whileAsked = [] { std::raise(SIGTERM); };
        if (how == "SIGHUP") d.whileAsked = [] { std::raise(SIGHUP); };
        if (how == "the display going away") {
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, connection), 0);
            platform::DisplayConnection::watchSocket(connection[0]);
            d.whileAsked = [&connection] { close(connection[1]); };
        }
        EXPECT_EQ(runHeadless(d, 100), 0);
        EXPECT_EQ(d.answer, c.answer);
        EXPECT_EQ(d.framesAsked, 3) << "frames while the box was up";
        EXPECT_EQ(d.calls, (std::vector<std::string>{"launch", "active", "terminate", "answered"}));
        EXPECT_FALSE(platform::quitWaitsForPlayer());
        UIAlertView::setPresenter(nullptr);
        UIAlertView::clearShown();
        if (connection[0] >= 0) {
            platform::DisplayConnection::forget();
            close(connection[0]);
        }
    }
}

// The binary started again with this variable set registers one more test, the child below.
constexpr const char* kQuitChild = "BRONDIX_QUIT_CHILD";

// In the child: a headless run with the process's signals taken as the program takes them. It tells
// the parent on descriptor 3: 'r' at its first frame, 'q' once its will-terminate runs. The variable
// says how the quit begins, "signal" (the parent's) or "frames" (the last frame), and whether the
// quit then waits on a disk that stopped answering ("...disk": it says so and never returns) or goes
// on once the parent writes to descriptor 4.
class QuitChild : public ::testing::Test {
    void TestBody() override {
        struct Delegate : RecordingDelegate {
            Ref<platform::DisplayLink> link;
            bool framed = false, disk = false;
            void applicationDidFinishLaunching(UIApplication* a) override {
                RecordingDelegate::applicationDidFinishLaunching(a);
                link = Ref<platform::DisplayLink>::adopt(new platform::DisplayLink([this](double) {
                    if (!framed) tell('r');
                    framed = true;
                }));
                link->addToMainRunLoop();
            }
            void applicationWillTerminate(UIApplication*) override {
                link->invalidate();
                if (disk) platform::setQuitWaitsForTheDisk(true);
                tell('q');
                if (disk)
                    for (;;) pause();
                char go = 0;
                while (read(4, &go, 1) < 0 && errno == EINTR) {
                }
            }
            static void tell(char c) { (void)!write(3, &c, 1); }
        };
        platform::takeTerminateSignals();
        const std::string how = std::getenv(kQuitChild);
        Delegate d;
        d.disk = how.find("disk") != std::string::npos;
        UIApplication* app = UIApplication::sharedApplication();
        app->setDelegate(&d);
        platform::RunOptions options;
        options.headless = true;
        options.frames = how.rfind("frames", 0) == 0 ? 2 : 0;
        EXPECT_EQ(platform::runApplication(app, options), 0);
        EXPECT_FALSE(d.disk) << "the quit returned";
        app->setDelegate(nullptr);
    }
};

const bool kQuitChildRegistered = std::getenv(kQuitChild) &&
    ::testing::RegisterTest("QuitChild", "Run", nullptr, nullptr, __FILE__, __LINE__,
                            []() -> ::testing::Test* { return new QuitChild(); });

// Signals while the quit runs are part of it, however many come: the quit goes on and the process
// ends with status 0. Only once the quit has said it waits on a disk that stopped answering does a
// signal end the process at once, as a kill would. A child process each time, as the process ends.
TEST(ApplicationLoop, SignalsDuringTheQuitArePartOfItUntilItWaitsForTheDisk) {
    struct Case {
        const char* how;
        int first;  // 0: the quit begins by itself
        int second;
    } cases[] = {
        {"signal", SIGTERM, SIGHUP}, {"signal", SIGHUP, SIGHUP}, {"frames", 0, SIGINT},
        {"signal disk", SIGTERM, SIGTERM}, {"signal disk", SIGINT, SIGHUP}, {"frames disk", 0, SIGTERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.how) + (c.first ? std::string(" ") + strsignal(c.first) : "") + ", then " +
                     strsignal(c.second));
        const bool disk = std::strstr(c.how, "disk") != nullptr;
        testsupport::TempDir dir;
        testsupport::SelfChild child("QuitChild.*",
                                     {std::string(kQuitChild) + "=" + c.how, "BRONDIX_DOCUMENTS=" + dir.path()});
        ASSERT_TRUE(child.started());
        EXPECT_TRUE(child.heard('r')) << "no frame";
        if (c.first) kill(child.pid(), c.first);
        EXPECT_TRUE(child.heard('q')) << "no quit";
        kill(child.pid(), c.second);
        if (!disk) child.go();
        int status = 0;
        EXPECT_TRUE(child.ended(status)) << testsupport::readFile(child.log());
        if (disk)
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.second) << "status " << status;
        else
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n"
                                                                      << testsupport::readFile(child.log());
    }
}

// Headless frames follow the nominal 60 Hz grid, not the wall clock: the wall clock jumping against
// the monotonic one (here the monotonic one jumps) is no time change for a headless run.
TEST(ApplicationLoop, AHeadlessRunHearsNoTimeChange) {
    RecordingDelegate d;
    UIApplication* app = UIApplication::sharedApplication();
    app->setDelegate(&d);
    platform::ManualClock clock(1000);
    platform::ScopedClock scoped(clock);
    platform::RunOptions options;
    options.headless = true;
    platform::ApplicationLoop loop(app, options);
    ASSERT_TRUE(loop.launch());
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(loop.runOneTurn());
        clock.advance(600);
    }
    loop.quit();
    EXPECT_FALSE(loop.runOneTurn());
    EXPECT_EQ(loop.finish(), 0);
    EXPECT_EQ(d.calls, (std::vector<std::string>{"launch", "active", "terminate"}));
    app->setDelegate(nullptr);
}

struct TouchCounter : UIView {
    int began = 0, cancelled = 0;
    void touchesBegan(const platform::TouchSet&, UIEvent*) override { ++began; }
    void touchesCancelled(const platform::TouchSet&, UIEvent*) override { ++cancelled; }
};

TEST(ApplicationLoop, FocusLossCancelsTouchesBeforeTheApplicationResigns) {
    RecordingDelegate d;
    UIApplication* app = UIApplication::sharedApplication();
    app->setDelegate(&d);
    auto view = Ref<TouchCounter>::adopt(new TouchCounter());
    platform::InputQueue::shared().setTouchView(view.get());
    platform::RunOptions options;
    options.headless = true;
    platform::ApplicationLoop loop(app, options);
    ASSERT_TRUE(loop.launch());

    SDL_Event down{};
    down.type = SDL_MOUSEBUTTONDOWN;
    down.button.button = SDL_BUTTON_LEFT;
    down.button.x = 10;
    down.button.y = 10;
    loop.handleSDLEvent(down);
    EXPECT_TRUE(loop.runOneTurn());
    EXPECT_EQ(view->began, 1);

    loop.handleSDLEvent(windowEvent(SDL_WINDOWEVENT_FOCUS_LOST));
    EXPECT_EQ(view->cancelled, 1);
    EXPECT_EQ(d.calls.back(), "resign");
    loop.quit();
    EXPECT_FALSE(loop.runOneTurn());
    EXPECT_EQ(loop.finish(), 0);
    EXPECT_EQ(d.calls, (std::vector<std::string>{"launch", "active", "resign", "terminate"}));
    platform::InputQueue::shared().setTouchView(nullptr);
    app->setDelegate(nullptr);
}

struct TouchTimes : UIView {
    std::vector<double> times;
    void touchesBegan(const platform::TouchSet&, UIEvent* e) override { times.push_back(e->timestamp()); }
    void touchesMoved(const platform::TouchSet&, UIEvent* e) override { times.push_back(e->timestamp()); }
    void touchesEnded(const platform::TouchSet&, UIEvent* e) override { times.push_back(e->timestamp()); }
};

// Headless, input carries the frames' stepped time (the display link's nominal timestamps), not the
// wall clock: a gesture reads the same however long each frame takes. Injected touches and window
// system events alike, each run's time starting again with its frames.
TEST(ApplicationLoop, HeadlessInputCarriesTheSteppedTimeOfTheFrames) {
    UIApplication* app = UIApplication::sharedApplication();
    const auto gesture = [app](double frameTakes, bool injected) {
        platform::ManualClock clock(1000);
        platform::ScopedClock scoped(clock);
        auto view = Ref<TouchTimes>::adopt(new TouchTimes());
        platform::InputQueue::shared().setTouchView(view.get());
        platform::RunOptions options;
        options.headless = true;
        platform::ApplicationLoop loop(app, options);
        EXPECT_TRUE(loop.launch());
        platform::TouchInjector injector(platform::InputQueue::shared(), platform::currentDeviceProfile());
        for (int step = 0; step < 4; ++step) {
            const float x = 0.1f + 0.2f * float(step);
            if (injected) {
                const int px = int(x * float(platform::currentDeviceProfile().windowWidth));
                step == 0 ? injector.mouseDown(px, 10) : step == 3 ? injector.mouseUp(px, 10) : injector.mouseMove(px, 10);
            } else {
                SDL_Event finger{};
                finger.type = step == 0 ? SDL_FINGERDOWN : step == 3 ? SDL_FINGERUP : SDL_FINGERMOTION;
                finger.tfinger.touchId = 1;
                finger.tfinger.fingerId = 1;
                finger.tfinger.x = x;
                finger.tfinger.y = 0.5f;
                loop.handleSDLEvent(finger);
            }
            EXPECT_TRUE(loop.runOneTurn());  // the input, then a frame that takes its time
            clock.advance(frameTakes);
        }
        loop.quit();
        EXPECT_FALSE(loop.runOneTurn());
        EXPECT_EQ(loop.finish(), 0);
        platform::InputQueue::shared().setTouchView(nullptr);
        return view->times;
    };
    for (bool injected : {true, false}) {
        SCOPED_TRACE(injected ? "injected touches" : "window system events");
        const std::vector<double> quick = gesture(0.001, injected);
        EXPECT_EQ(quick, (std::vector<double>{0, 1 / 60.0, 2 / 60.0, 3 / 60.0}));
        EXPECT_EQ(gesture(0.25, injected), quick);
    }
}

#ifdef BRONDIX_BINARY
TEST(Program, HeadlessRunWritesAScreenshotOfTheProfileSize) {
    testsupport::TempDir dir;
    struct Case {
        const char* device;
        unsigned w, h;
    } cases[] = {{"", 960, 640}, {"tall-phone", 1136, 640}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        std::string shot = dir.file(std::string("x") + c.device + ".png");
        std::string cmd = std::string("BRONDIX_HEADLESS=1 BRONDIX_FRAMES=10 BRONDIX_DEVICE='") + c.device +
                          "' BRONDIX_SCREENSHOT='" + shot + "' '" BRONDIX_BINARY "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        std::string png = testsupport::readFile(shot);
        ASSERT_GT(png.size(), 24u);
        auto be32 = [&](size_t at) {
            return (unsigned(uint8_t(png[at])) << 24) | (unsigned(uint8_t(png[at + 1])) << 16) |
                   (unsigned(uint8_t(png[at + 2])) << 8) | unsigned(uint8_t(png[at + 3]));
        };
        EXPECT_EQ(be32(16), c.w);
        EXPECT_EQ(be32(20), c.h);
    }
}
#endif

}  // namespace
