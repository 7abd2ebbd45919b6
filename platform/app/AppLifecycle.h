#pragma once
// What the windowing system says about the application, and how that becomes the delegate's
// life-cycle calls: focus lost/gained -> resign/become active, minimised/restored -> background/
// foreground, quit, the main window closed or a terminate signal -> terminate, low memory -> memory
// warning. The state machine keeps
// the calls in the order the delegate expects (never background while active, never twice).
#include <SDL.h>

#include <optional>

#include "platform/app/UIApplication.h"

namespace platform {

enum class AppEvent { FocusLost, FocusGained, Minimized, Restored, Quit, LowMemory, SignificantTimeChange };

// `mainWindow`: the SDL id of the application's window (0 for none). Its close is a quit whatever
// other windows are open; SDL says quit only once the last one closes.
std::optional<AppEvent> appEventForSDLEvent(const SDL_Event& event, Uint32 mainWindow = 0);

class AppLifecycle {
public:
    explicit AppLifecycle(UIApplication* application) : _app(application) {}

    // After applicationDidFinishLaunching: the application becomes active.
    void launched();
    void handle(AppEvent event);
    bool isTerminated() const { return _terminated; }

private:
    UIApplicationDelegate* delegate() const { return _app ? _app->delegate() : nullptr; }
    void setState(UIApplicationState s);
    void resignActive();
    void becomeActive();
    void enterBackground();
    void enterForeground();

    UIApplication* _app;
    UIApplicationState _state = UIApplicationStateInactive;
    bool _terminated = false;
};

// Notices a significant change of the wall-clock time: the date changed, or the wall clock jumped
// against the monotonic one (clock set, time zone change).
class TimeChangeWatch {
public:
    // `monotonic` and `wall` in seconds, `localDay` a number that changes at local midnight.
    // Answers true when a change is seen since the previous call.
    bool check(double monotonic, double wall, long localDay);

private:
    bool _started = false;
    double _offset = 0;
    long _day = 0;
};

}  // namespace platform
