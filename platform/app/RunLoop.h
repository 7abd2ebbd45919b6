#pragma once
// The application loop. Each turn: poll the window system's events (life cycle and input), hand
// input to the touch view and the controller handler, pump network I/O, run the main-thread tasks,
// wait for the next display refresh and fire the display links (the frame); the autorelease pool is
// drained after the event batch, after the I/O, after the tasks and after the frame. Headless runs
// do not wait: they step refreshes with nominal 60 Hz timestamps, stamp input with the last one, and
// end after a set number of frames.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/app/AppLifecycle.h"
#include "platform/display/DisplayLink.h"
#include "platform/input/SDLInput.h"

namespace platform {

class GLContext;

struct RunOptions {
    bool headless = false;   // no window: EGL surfaceless rendering
    long frames = 0;         // end after this many display refreshes; 0 runs until quit
    std::string screenshot;  // PNG of the last frame, written at the end of the run
    bool rastersOnlyCaptures = false;  // frames no capture reads are drawn but not rasterised

    // BRONDIX_HEADLESS=1, BRONDIX_FRAMES=n, BRONDIX_SCREENSHOT=path, BRONDIX_UNSEEN_FRAMES=skip.
    static RunOptions fromEnvironment();
};

class ApplicationLoop {
public:
    ApplicationLoop(UIApplication* application, RunOptions options);
    ~ApplicationLoop();
    ApplicationLoop(const ApplicationLoop&) = delete;
    ApplicationLoop& operator=(const ApplicationLoop&) = delete;

    // Opens the display (the main GL context, made current; the game's main opened it already) and
    // shows its window, tells the delegate the application finished launching and then that it
    // became active. False when no display could be opened. A display lost meanwhile is seen at the
    // first turn, which quits.
    bool launch();
    // One loop turn; false once the run is over (quit, terminate signal, frame count reached). The turn
    // that sees the quit ends with it; while the quit waits for the player (its own box is up), the
    // turns go on for the box alone, until it is answered.
    bool runOneTurn();
    // Ends the run: the delegate's will-terminate (once), the turns its box needs, then the
    // screenshot. The main GL context stays open for whatever still holds it. Answers the exit
    // status: 0, or 1 when the display failed or the screenshot was not written.
    int finish();

    // What one window-system event means for the life cycle and for input.
    void handleSDLEvent(const SDL_Event& event);
    // Ends the run at the end of the current turn, as a quit event would.
    void quit() { terminate(); }
    long framesRun() const { return _framesRun; }
    // After launch, `headless` says what the display turned out to be.
    const RunOptions& options() const { return _options; }
    GLContext* context() const { return _context; }

private:
    // The quit: the delegate's will-terminate, once.
    void terminate();
    void pollEvents();
    // A terminate signal, the window system's events and the display's end, each a quit.
    void takeSignalsAndTheDisplaysEnd();
    // The display's end, once: the quit. `look`: at the socket too, not only at what is known.
    void noticeTheDisplaysEnd(bool look);
    // One turn while the quit waits for the player; false once it does not.
    bool turnWhileTheQuitWaits();
    WindowMetrics windowMetrics() const;

    UIApplication* _app;
    RunOptions _options;
    AppLifecycle _lifecycle;
    SDLInput _input;
    TimeChangeWatch _timeWatch;
    std::unique_ptr<RefreshPacer> _pacer;
    GLContext* _context = nullptr;
    bool _sdlEvents = false;
    bool _failed = false;
    bool _captureArmed = false;
    bool _displayLost = false;
    long _framesRun = 0;
    uint64_t _presentsAtLaunch = 0;
    double _lastTimeCheck = 0;
};

// One line saying how a run of these options ends: after its frames, at a signal, or when its window
// is closed.
void logHowTheRunEnds(const RunOptions& options);
// Runs the application with the given delegate: launch, loop, finish (after launch, the line above).
// Answers the exit status.
int runApplication(UIApplication* application, const RunOptions& options);

}  // namespace platform
