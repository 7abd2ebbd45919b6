/*
 * Turns SDL events into application events and drives a small state machine (inactive, active,
 * background) that calls the application delegate and then posts the matching notification.
 * `handle` sends each event to one transition. The background transition passes through
 * `resignActive` first, and `becomeActive` through `enterForeground` first, so the delegate always
 * hears the steps in between. Each transition returns at once when it is already in its target
 * state, so repeated events give no duplicate calls, and after Quit every event is ignored.
 * `TimeChangeWatch` compares the wall-minus-monotonic offset between calls to notice a date change
 * or a clock jump.
 */
#include "platform/app/AppLifecycle.h"

#include <cmath>

#include "platform/foundation/NotificationCenter.h"

namespace platform {

namespace {
// The application posts each life-cycle change after telling its delegate, so services that
// observe it (the audio manager) need no delegate of their own.
void post(const char* name, UIApplication* app) { NotificationCenter::defaultCenter().postNotification(name, app); }
}  // namespace

std::optional<AppEvent> appEventForSDLEvent(const SDL_Event& e, Uint32 mainWindow) {
    switch (e.type) {
        case SDL_QUIT:
        case SDL_APP_TERMINATING: return AppEvent::Quit;
        case SDL_APP_LOWMEMORY: return AppEvent::LowMemory;
        case SDL_APP_DIDENTERBACKGROUND: return AppEvent::Minimized;
        case SDL_APP_WILLENTERFOREGROUND: return AppEvent::Restored;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_FOCUS_LOST: return AppEvent::FocusLost;
                case SDL_WINDOWEVENT_FOCUS_GAINED: return AppEvent::FocusGained;
                case SDL_WINDOWEVENT_MINIMIZED:
                case SDL_WINDOWEVENT_HIDDEN: return AppEvent::Minimized;
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_SHOWN: return AppEvent::Restored;
                case SDL_WINDOWEVENT_CLOSE:
                    // With a `mainWindow` of 0, no window close counts as a quit.
                    if (mainWindow != 0 && e.window.windowID == mainWindow) return AppEvent::Quit;
                    return std::nullopt;
                default: return std::nullopt;
            }
        default: return std::nullopt;
    }
}

// Keeps its own copy and mirrors it into the application, so both read the same state; a null
// application is tolerated.
void AppLifecycle::setState(UIApplicationState s) {
    _state = s;
    if (_app) _app->setApplicationState(s);
}

void AppLifecycle::launched() { becomeActive(); }

void AppLifecycle::resignActive() {
    // Only from Active: a FocusLost while in the background calls nothing.
    if (_state != UIApplicationStateActive) return;
    setState(UIApplicationStateInactive);
    if (auto* d = delegate()) d->applicationWillResignActive(_app);
    post("UIApplicationWillResignActiveNotification", _app);
}

void AppLifecycle::becomeActive() {
    if (_state == UIApplicationStateActive) return;
    // Does nothing unless in the background, so Background to Active gives willEnterForeground,
    // then didBecomeActive.
    enterForeground();
    setState(UIApplicationStateActive);
    if (auto* d = delegate()) d->applicationDidBecomeActive(_app);
    post("UIApplicationDidBecomeActiveNotification", _app);
}

void AppLifecycle::enterBackground() {
    if (_state == UIApplicationStateBackground) return;
    // From Active this gives willResignActive, then didEnterBackground; from Inactive it adds
    // nothing.
    resignActive();
    setState(UIApplicationStateBackground);
    if (auto* d = delegate()) d->applicationDidEnterBackground(_app);
    post("UIApplicationDidEnterBackgroundNotification", _app);
}

void AppLifecycle::enterForeground() {
    if (_state != UIApplicationStateBackground) return;
    setState(UIApplicationStateInactive);
    if (auto* d = delegate()) d->applicationWillEnterForeground(_app);
    post("UIApplicationWillEnterForegroundNotification", _app);
}

void AppLifecycle::handle(AppEvent event) {
    // A second Quit is ignored too, so applicationWillTerminate is heard at most once.
    if (_terminated) return;
    switch (event) {
        case AppEvent::FocusLost: resignActive(); break;
        case AppEvent::FocusGained: becomeActive(); break;
        case AppEvent::Minimized: enterBackground(); break;
        // Back from the background the window usually has focus again, and not every window
        // system says so: treat the restore as becoming active too.
        case AppEvent::Restored:
            // A restore while Inactive calls nothing.
            if (_state == UIApplicationStateBackground) becomeActive();
            break;
        case AppEvent::Quit:
            _terminated = true;
            if (auto* d = delegate()) d->applicationWillTerminate(_app);
            post("UIApplicationWillTerminateNotification", _app);
            break;
        case AppEvent::LowMemory:
            if (auto* d = delegate()) d->applicationDidReceiveMemoryWarning(_app);
            post("UIApplicationDidReceiveMemoryWarningNotification", _app);
            break;
        case AppEvent::SignificantTimeChange:
            if (auto* d = delegate()) d->applicationSignificantTimeChange(_app);
            break;
    }
}

// The first call only records the baseline and answers false. Example: (100, 1000) gives an offset
// of 900; then (101, 1061.5) gives 960.5, off by 60.5 > 60, so true. The baseline is replaced on
// each call, so one jump is reported once.
bool TimeChangeWatch::check(double monotonic, double wall, long localDay) {
    const double offset = wall - monotonic;
    if (!_started) {
        _started = true;
        _offset = offset;
        _day = localDay;
        return false;
    }
    // Ordinary drift and clock slewing stay far below a minute.
    bool changed = localDay != _day || std::fabs(offset - _offset) > 60.0;
    _offset = offset;
    _day = localDay;
    return changed;
}

}  // namespace platform
