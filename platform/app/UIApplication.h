#pragma once
// The application object and its delegate interface. UIApplicationMain makes the delegate by its
// registered class name, opens the display and runs the application loop (platform/app/RunLoop.h),
// which sends the delegate the launch and the life-cycle events.
#include <string>
#include <vector>

#include "platform/app/UILocalNotification.h"
#include "platform/foundation/NSObject.h"

namespace platform {
class LogBudget;
}

class UIApplication;

// Life-cycle callbacks, all optional.
class UIApplicationDelegate {
public:
    virtual ~UIApplicationDelegate() = default;
    virtual void applicationDidFinishLaunching(UIApplication* application) { (void)application; }
    virtual void applicationWillResignActive(UIApplication* application) { (void)application; }
    virtual void applicationDidBecomeActive(UIApplication* application) { (void)application; }
    virtual void applicationDidEnterBackground(UIApplication* application) { (void)application; }
    virtual void applicationWillEnterForeground(UIApplication* application) { (void)application; }
    virtual void applicationWillTerminate(UIApplication* application) { (void)application; }
    virtual void applicationDidReceiveMemoryWarning(UIApplication* application) { (void)application; }
    virtual void applicationSignificantTimeChange(UIApplication* application) { (void)application; }
};

enum UIApplicationState {
    UIApplicationStateActive = 0,
    UIApplicationStateInactive = 1,
    UIApplicationStateBackground = 2,
};

class UIApplication : public NSObject {
public:
    // The process's application object.
    static UIApplication* sharedApplication();

    // The delegate (not retained here; UIApplicationMain keeps the one it made alive).
    UIApplicationDelegate* delegate() const { return _delegate; }
    void setDelegate(UIApplicationDelegate* delegate) { _delegate = delegate; }
    UIApplicationState applicationState() const { return _state; }
    void setApplicationState(UIApplicationState s) { _state = s; }
    // The interface orientation the status bar is shown in (the window here is landscape).
    int statusBarOrientation() const { return _statusBarOrientation; }
    void setStatusBarOrientation(int orientation) { _statusBarOrientation = orientation; }

    // Recorded and logged only (UILocalNotification.cpp).
    long applicationIconBadgeNumber() const { return _badgeNumber; }
    void setApplicationIconBadgeNumber(long n);
    // Its line is said through `lines` when given (the text is the configuration's).
    void scheduleLocalNotification(UILocalNotification* notification, platform::LogBudget* lines = nullptr);
    void cancelAllLocalNotifications();
    const std::vector<Ref<UILocalNotification>>& scheduledLocalNotifications() const { return _scheduled; }
    bool isIdleTimerDisabled() const { return _idleTimerDisabled; }
    void setIdleTimerDisabled(bool disabled);

private:
    long _badgeNumber = 0;
    std::vector<Ref<UILocalNotification>> _scheduled;
    bool _idleTimerDisabled = false;
    UIApplicationDelegate* _delegate = nullptr;
    UIApplicationState _state = UIApplicationStateInactive;
    int _statusBarOrientation = 3;  // landscape right
};

// Makes the delegate of the registered class `delegateClassName`, runs the application until it
// ends and answers the exit status. The principal class name is not used (there is one
// application class). The process's environment steers the run (see platform::RunOptions).
int UIApplicationMain(int argc, char* argv[], const char* principalClassName, const char* delegateClassName);

namespace platform {
// Delegate classes are made by name from this registry only. The factory answers a new object
// (owned by the caller) that also derives from UIApplicationDelegate.
using ApplicationDelegateFactory = NSObject* (*)();
void registerApplicationDelegateClass(const std::string& name, ApplicationDelegateFactory factory);
}  // namespace platform
