#pragma once
// The application delegate: builds the window, the GL view and the director, sets texture and
// file-lookup defaults, makes the service registry and shows the window; afterwards it forwards
// the application's life-cycle events to the director and the services, and schedules one local
// notification from the remote configuration.
#include <chrono>
#include <functional>
#include <string>

#include "framework/app/GameEngineRootViewController.h"
#include "framework/online/GameEngineAppConfig.h"
#include "framework/services/GameEngineStorage.h"
#include "platform/app/UIAlertView.h"
#include "platform/app/UIApplication.h"
#include "platform/app/UIViewController.h"

class QNGLView;

class GameEngineAppDelegate : public NSObject,
                              public UIApplicationDelegate,
                              public GameEngineAppConfigObserver,
                              public UIAlertViewDelegate {
public:
    // Registers the class under its name for UIApplicationMain.
    static void registerClass();

    void applicationDidFinishLaunching(UIApplication* application) override;
    // A new autoreleased GL view over the window's bounds: RGB565, no depth buffer.
    QNGLView* initializeOpenGL();

    void applicationWillResignActive(UIApplication* application) override;
    void applicationDidBecomeActive(UIApplication* application) override;
    void applicationDidReceiveMemoryWarning(UIApplication* application) override;
    void applicationDidEnterBackground(UIApplication* application) override;
    void applicationWillEnterForeground(UIApplication* application) override;
    // The quit: the workers stop, the session is saved and its writes waited for, then the crash
    // marker, the director and the sound stack end. When the save fails and a player can answer, the
    // quit's own box asks first ("Quit without saving", and "Try again" where a retry may land) and
    // the rest waits for its answer, the loop turning for it with the game under it stopped; where
    // nobody can answer, the log says what was not saved and the next start tells the player. Only a
    // save that landed, or a store with nothing to save, is a saved quit.
    void applicationWillTerminate(UIApplication* application) override;
    void applicationSignificantTimeChange(UIApplication* application) override;

    // Schedules the local notification of the configuration's "Notification" entry.
    void appConfigurationChanged() override;
    // The quit's box answered.
    void alertViewClickedButtonAtIndex(UIAlertView* alertView, int buttonIndex) override;
    // The quit's box while it is up.
    UIAlertView* quitBox() const { return _quitBox.get(); }

    UIWindow* window() const { return _window.get(); }
    void setWindow(UIWindow* window) { _window = window; }
    GameEngineRootViewController* viewController() const { return _viewController.get(); }
    void setViewController(GameEngineRootViewController* c) { _viewController = c; }
    QNDirectorIOS* director() const { return _director; }

    // The clock local notifications are planned against (tests fix it).
    using Now = std::function<std::chrono::system_clock::time_point()>;
    void setNow(Now now) { _now = std::move(now); }

    // The quit waits for the stores' writes; when they take longer than this it says it waits for
    // the disk (which only decides when the line is said). Tests set 0.
    static constexpr std::chrono::milliseconds kDiskPatience{1000};
    static void setDiskPatience(std::chrono::milliseconds patience);

protected:
    ~GameEngineAppDelegate() override;

private:
    // How the quit ends: the session saved, not saved (the player saw why), or not saved unseen (the
    // next start tells the player).
    enum class QuitSave { Saved, NotSaved, NotSavedUnseen };
    // Saves the session for the quit and waits for it: then the rest of the quit, or its box.
    void saveAtQuit();
    // The rest of the quit, in its order: the crash marker, the workers, the director, the sound.
    void endQuit(QuitSave how);

    Ref<UIWindow> _window;
    QNDirectorIOS* _director = nullptr;  // the shared director, released once on destruction
    Ref<GameEngineRootViewController> _viewController;
    Now _now = [] { return std::chrono::system_clock::now(); };
    Ref<UIAlertView> _quitBox;
    // What became of the quit's last save.
    GameEngineStorage::SaveOutcome _quitSave;
    // The quit said it waits for the disk.
    bool _saidTheDiskHolds = false;
};
