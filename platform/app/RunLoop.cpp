#include "platform/app/RunLoop.h"

#include <SDL.h>
#include <malloc.h>

#include <cstdlib>
#include <ctime>
#include <sys/time.h>

#include "platform/app/DisplayWatch.h"
#include "platform/app/TerminateSignals.h"
#include "platform/app/UIAlertView.h"
#include "platform/audio/AVAudioPlayer.h"
#include "platform/audio/AudioDevice.h"
#include "platform/display/DeviceProfile.h"
#include "platform/display/DisplayConnection.h"
#include "platform/display/GLContext.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/LogText.h"
#include "platform/foundation/Quit.h"
#include "platform/foundation/TaskQueue.h"
#include "platform/input/InputQueue.h"
#include "platform/net/IOPump.h"

namespace platform {
namespace {

void drainPool() { NSAutoreleasePool::drainCurrent(); }

long localDayNumber(time_t now) {
    struct tm local {};
    localtime_r(&now, &local);
    return static_cast<long>(local.tm_year) * 400 + local.tm_yday;
}

}  // namespace

RunOptions RunOptions::fromEnvironment() {
    RunOptions o;
    o.headless = GLContext::headlessRequested();
    if (const char* f = std::getenv("BRONDIX_FRAMES"); f && *f) {
        char* end = nullptr;
        long n = std::strtol(f, &end, 10);
        if (end && *end == '\0' && n > 0) o.frames = n;
        else QNLog("brondix: ignoring BRONDIX_FRAMES \"%s\" (not a positive number)", f);
    }
    if (const char* s = std::getenv("BRONDIX_SCREENSHOT"); s && *s) o.screenshot = s;
    // Runs that only check what the program logs or keeps, or only its screenshot.
    if (const char* u = std::getenv("BRONDIX_UNSEEN_FRAMES"); u && std::string(u) == "skip") o.rastersOnlyCaptures = true;
    return o;
}

ApplicationLoop::ApplicationLoop(UIApplication* application, RunOptions options)
    : _app(application), _options(std::move(options)), _lifecycle(application), _input(InputQueue::shared()) {}

ApplicationLoop::~ApplicationLoop() {
    DisplayWatch::stop();  // a run never finished (tests)
    _input.closeControllers();
    if (_sdlEvents) SDL_QuitSubSystem(SDL_INIT_EVENTS | SDL_INIT_GAMECONTROLLER);
}

bool ApplicationLoop::launch() {
    setQuitHasBegun(false);  // a new run in this process
    setQuitWaitsForPlayer(false);
    setQuitWaitsForTheDisplay(false);
    // Large blocks (decoded pictures, the GL driver's texture storage) get pages of their own, given
    // back to the system when freed. With malloc's moving threshold they came from the heap once
    // the first such block was freed, and the holes they left stayed resident (about 9 MB in a match).
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    // Fixing that threshold also fixes the trim threshold at 128 KiB, below what the GL driver
    // allocates and frees in every frame (about 192 KiB): the heap's top went back to the system
    // and was faulted in again each frame, every shrink stopping the rasteriser threads for a TLB flush.
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
    // The sound device opens while the display does: neither waits for the other (the game's `main`
    // has begun both already).
    AudioDevice::openInBackground();
    _context = openMainGLContext(_options.headless);
    if (!_context) {
        QNLog("brondix: cannot open the display");
        _failed = true;
        return false;
    }
    _context->makeCurrent();
    _context->setRastersOnlyCaptures(_options.rastersOnlyCaptures);
    _presentsAtLaunch = _context->presentCount();  // the context may have shown an earlier run's frames
    _options.headless = _context->isHeadless();
    if (_options.headless) {
        // The headless screen has the profile's size even if tests resized the context before.
        const DeviceProfile& profile = currentDeviceProfile();
        _context->resizeOffscreen(profile.windowWidth, profile.windowHeight);
        _pacer = std::make_unique<NominalPacer>();
        DisplayLinkDriver::main().restartTime();
    } else {
        _pacer = std::make_unique<RealTimePacer>(clock());
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // The main window's close is the quit, once: SDL would follow it with a quit of its own, which
        // would answer the quit's own box as if the player had closed the window again.
        SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
        if (SDL_InitSubSystem(SDL_INIT_EVENTS) == 0) {
            _sdlEvents = true;
            // Controllers are optional: without the subsystem the keyboard still works.
            SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
        }
        // From the window's showing to the run's end, a quit held by a display that stopped
        // answering says so, and a further signal ends it.
        DisplayWatch::start();
        _context->show();
    }
    if (auto* d = _app ? _app->delegate() : nullptr) d->applicationDidFinishLaunching(_app);
    drainPool();
    _lifecycle.launched();
    drainPool();
    return true;
}

WindowMetrics ApplicationLoop::windowMetrics() const {
    const DeviceProfile& profile = currentDeviceProfile();
    WindowMetrics m;
    m.points = profile.points;
    m.width = profile.windowWidth;
    m.height = profile.windowHeight;
    if (_context && _context->sdlWindow() && !DisplayConnection::knownLost())
        SDL_GetWindowSize(_context->sdlWindow(), &m.width, &m.height);
    return m;
}

void ApplicationLoop::handleSDLEvent(const SDL_Event& event) {
    // Input first, so touches are cancelled before the delegate hears the application resign.
    // Headless, input is timed by the frames' stepped time: a gesture reads the same whatever the
    // machine's speed.
    const double timestamp = _options.headless ? DisplayLinkDriver::main().lastTimestamp() : clock().now();
    _input.handle(event, windowMetrics(), timestamp);
    SDL_Window* window = _context ? _context->sdlWindow() : nullptr;
    if (auto e = appEventForSDLEvent(event, window ? SDL_GetWindowID(window) : 0)) {
        if (*e == AppEvent::FocusLost || *e == AppEvent::Minimized) InputQueue::shared().dispatchPending();
        if (*e == AppEvent::Quit) terminate();
        else _lifecycle.handle(*e);
    }
}

void ApplicationLoop::terminate() {
    // A quit while boxes are up answers each with its cancel button; the quit's own box too, which
    // then quits without saving.
    UIAlertView::cancelAll();
    if (_lifecycle.isTerminated()) return;
    // From here no owner starts a worker.
    setQuitHasBegun(true);
    _lifecycle.handle(AppEvent::Quit);
}

void ApplicationLoop::pollEvents() {
    if (!_sdlEvents) return;
    SDL_Event event;
    bool got = false;
    // Each poll pumps the window system: one that meets the display's end is left there.
    while ((!_lifecycle.isTerminated() || quitWaitsForPlayer()) && !_displayLost &&
           DisplayConnection::run([&] { got = SDL_PollEvent(&event) == 1; }) && got)
        handleSDLEvent(event);
}

void ApplicationLoop::noticeTheDisplaysEnd(bool look) {
    if (_displayLost || !(look ? DisplayConnection::lost() : DisplayConnection::knownLost())) return;
    _displayLost = true;
    // The X server ended: the game quits as from a close, saving what it keeps, without a screen.
    QNLog("brondix: the display went away: the game quits");
    terminate();
}

void ApplicationLoop::takeSignalsAndTheDisplaysEnd() {
    // Taken once: a later signal, while the quit waits for the player, answers the quit's box.
    if (takeTerminateSignal()) terminate();
    // Asked before the events are pumped, and again after: the pump may meet the end itself.
    noticeTheDisplaysEnd(true);
    if (!_lifecycle.isTerminated() || quitWaitsForPlayer()) pollEvents();
    noticeTheDisplaysEnd(false);
}

// The quit's own box is up: the loop turns for it alone. A close or a signal answers it; input goes
// to it and, once it is answered, to nothing; its answer comes with the tasks; the frame draws it.
// No transfer runs on, and the game under it stands still (its owner stopped it).
bool ApplicationLoop::turnWhileTheQuitWaits() {
    takeSignalsAndTheDisplaysEnd();
    InputQueue& input = InputQueue::shared();
    if (UIAlertView::presentedAlert()) input.dispatchPending();
    else input.clearPending();
    drainPool();
    MainThreadQueue::shared().runPending();
    drainPool();
    if (!quitWaitsForPlayer()) return false;
    DisplayLinkDriver::main().refresh(_pacer->nextRefresh());
    drainPool();
    return true;
}

bool ApplicationLoop::runOneTurn() {
    if (_failed) return false;
    if (_lifecycle.isTerminated()) return quitWaitsForPlayer() && turnWhileTheQuitWaits();
    takeSignalsAndTheDisplaysEnd();
    // Nothing of the turn runs on after the quit: no input, no transfer's completion, no task, no
    // frame. The quit's own box, when it has one, keeps the loop turning from the next turn.
    if (_lifecycle.isTerminated()) return quitWaitsForPlayer();

    // Headless frames follow the nominal grid, so a change of the wall clock means nothing to them.
    const double now = clock().now();
    if (!_options.headless && now - _lastTimeCheck >= 1.0) {
        _lastTimeCheck = now;
        struct timeval tv {};
        gettimeofday(&tv, nullptr);
        if (_timeWatch.check(now, static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6, localDayNumber(tv.tv_sec)))
            _lifecycle.handle(AppEvent::SignificantTimeChange);
    }
    InputQueue::shared().dispatchPending();
    drainPool();

    IOPump::shared().pump();
    drainPool();
    MainThreadQueue::shared().runPending();
    drainPool();
    if (_lifecycle.isTerminated()) return quitWaitsForPlayer();

    const double timestamp = _pacer->nextRefresh();
    const bool lastFrame = _options.frames > 0 && _framesRun + 1 >= _options.frames;
    if (lastFrame && !_options.screenshot.empty() && _context) {
        _context->captureAtNextPresent(_options.screenshot);
        _captureArmed = true;
    }
    DisplayLinkDriver::main().refresh(timestamp);
    drainPool();
    ++_framesRun;
    if (_lifecycle.isTerminated()) return quitWaitsForPlayer();
    return !lastFrame;
}

int ApplicationLoop::finish() {
    int status = _failed ? 1 : 0;
    if (!_failed) {
        terminate();  // nothing when already terminated
        // A run that ended by its frames may have met the quit's own box only now.
        while (quitWaitsForPlayer() && turnWhileTheQuitWaits()) {
        }
        drainPool();
        MainThreadQueue::shared().runPending();
        drainPool();
    }
    // The transfer thread ends with the run: transfers under way are dropped, their completions not run.
    IOPump::shared().shutdown();
    // So does the music's streaming, whoever the delegate is (the framework's stops it at its end).
    AVAudioPlayer::stopStreaming();
    if (_context && !_options.screenshot.empty() && _context->displayLost()) {
        QNLog("brondix: no screenshot written to %s: the display went away",
              logText(_options.screenshot, kLogPathBytes, 0).c_str());
        status = 1;
    } else if (_context && !_options.screenshot.empty()) {
        // Normally the last frame's present wrote it. A run that ended before its last frame, or
        // whose frames did not present, captures the last frame drawn from the framebuffer, unless
        // that frame was not rasterised: then there is no picture of it, and an empty one is no
        // screenshot.
        _context->makeCurrent();
        if (!_captureArmed) _context->captureAtNextPresent(_options.screenshot);
        if (_context->isCaptureArmed()) {
            if (_context->presentCount() > _presentsAtLaunch && _context->holdsLastFrame()) {
                _context->flushCapture();
            } else {
                _context->captureAtNextPresent("");
                QNLog("brondix: no screenshot written to %s: the last frame of the run was not rasterised",
                      _options.screenshot.c_str());
            }
        }
        if (_context->lastCaptureResult() != GLContext::CaptureResult::Written) status = 1;
    }
    if (_context) _context->setRastersOnlyCaptures(false);
    // A sound device opened at launch that nothing took is closed with the run.
    AudioDevice::dropBackgroundOpen();
    // The run's calls on the display are over.
    DisplayWatch::stop();
    // The main context stays open: views and renderers that outlive the run still point at it.
    return status;
}

void logHowTheRunEnds(const RunOptions& options) {
    const std::string shot = options.screenshot.empty() ? "" : ", screenshot to " + options.screenshot;
    if (options.headless && options.frames > 0)
        QNLog("brondix: headless, ends after %ld frames%s", options.frames, shot.c_str());
    else if (options.headless)
        QNLog("brondix: headless, runs until SIGINT/SIGTERM (BRONDIX_FRAMES=<n> ends it after n frames)%s", shot.c_str());
    else if (options.frames > 0)
        QNLog("brondix: in a window, ends after %ld frames or when it is closed%s", options.frames, shot.c_str());
    else
        QNLog("brondix: in a window, runs until it is closed%s", shot.c_str());
}

int runApplication(UIApplication* application, const RunOptions& options) {
    TerminateSignalsScope signals;
    ApplicationLoop loop(application, options);
    if (loop.launch()) {
        // Headless comes on by itself when no display is named: whoever started the program hears how it ends.
        logHowTheRunEnds(loop.options());
        while (loop.runOneTurn()) {
        }
    }
    return loop.finish();
}

}  // namespace platform
