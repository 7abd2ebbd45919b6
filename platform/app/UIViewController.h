#pragma once
// View controllers, the window and the screen. A window shows its root view controller's view:
// making it key and visible the first time gives the view its frame (landscape when the controller
// refuses portrait), sends the controller its appearance notices and lays the view out.
#include <string>
#include <vector>

#include "platform/input/UIView.h"

// Interface orientations and the masks built from them (1 << orientation).
enum UIInterfaceOrientation {
    UIInterfaceOrientationPortrait = 1,
    UIInterfaceOrientationPortraitUpsideDown = 2,
    UIInterfaceOrientationLandscapeRight = 3,
    UIInterfaceOrientationLandscapeLeft = 4,
};
inline constexpr unsigned UIInterfaceOrientationMaskPortrait = 1u << UIInterfaceOrientationPortrait;
inline constexpr unsigned UIInterfaceOrientationMaskPortraitUpsideDown = 1u << UIInterfaceOrientationPortraitUpsideDown;
inline constexpr unsigned UIInterfaceOrientationMaskLandscapeRight = 1u << UIInterfaceOrientationLandscapeRight;
inline constexpr unsigned UIInterfaceOrientationMaskLandscapeLeft = 1u << UIInterfaceOrientationLandscapeLeft;
inline constexpr unsigned UIInterfaceOrientationMaskLandscape =
    UIInterfaceOrientationMaskLandscapeLeft | UIInterfaceOrientationMaskLandscapeRight;
inline constexpr unsigned UIInterfaceOrientationMaskAll = UIInterfaceOrientationMaskPortrait |
                                                          UIInterfaceOrientationMaskPortraitUpsideDown |
                                                          UIInterfaceOrientationMaskLandscape;

class UIViewController : public NSObject {
public:
    UIViewController() = default;

    virtual UIView* view() const { return _view.get(); }
    // Retains the view.
    virtual void setView(UIView* view) { _view = view; }

    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool animated) { (void)animated; }
    virtual void viewDidAppear(bool animated) { (void)animated; }
    virtual void viewWillDisappear(bool animated) { (void)animated; }
    virtual void viewDidDisappear(bool animated) { (void)animated; }
    virtual void didReceiveMemoryWarning() {}

    virtual unsigned supportedInterfaceOrientations() const { return UIInterfaceOrientationMaskAll; }
    virtual bool shouldAutorotate() const { return true; }
    virtual bool shouldAutorotateToInterfaceOrientation(int orientation) {
        return orientation == UIInterfaceOrientationPortrait;
    }
    virtual bool prefersStatusBarHidden() const { return false; }

    bool wantsFullScreenLayout() const { return _wantsFullScreenLayout; }
    void setWantsFullScreenLayout(bool on) { _wantsFullScreenLayout = on; }

    // The orientation the controller's interface is shown in: set when its window first shows it
    // (portrait, or landscape right for a controller that refuses portrait); tests turn it.
    int interfaceOrientation() const { return _interfaceOrientation; }
    void setInterfaceOrientation(int orientation) { _interfaceOrientation = orientation; }

    // A controller shown over this one until dismissed (retained meanwhile). Nothing is drawn for
    // it on this platform: the presentation is recorded and logged.
    void presentModalViewController(UIViewController* controller, bool animated);
    void dismissModalViewControllerAnimated(bool animated);
    UIViewController* modalViewController() const { return _modalViewController.get(); }

protected:
    ~UIViewController() override = default;

private:
    Ref<UIView> _view;
    Ref<UIViewController> _modalViewController;
    int _interfaceOrientation = UIInterfaceOrientationPortrait;
    bool _wantsFullScreenLayout = false;
};

// A stack of view controllers showing the top one's view; appearance notices go to the top one.
class UINavigationController : public UIViewController {
public:
    UINavigationController() = default;
    bool initWithNibName(const std::string& nibName, void* bundle);
    bool initWithRootViewController(UIViewController* root);

    UIViewController* topViewController() const {
        return _viewControllers.empty() ? nullptr : _viewControllers.back().get();
    }
    bool isNavigationBarHidden() const { return _navigationBarHidden; }
    void setNavigationBarHidden(bool hidden) { _navigationBarHidden = hidden; }

    UIView* view() const override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void didReceiveMemoryWarning() override;

protected:
    ~UINavigationController() override = default;

private:
    std::vector<Ref<UIViewController>> _viewControllers;
    bool _navigationBarHidden = false;
};

class UIScreen {
public:
    static UIScreen& mainScreen();
    // Portrait points, as the platform reports them.
    CGRect bounds() const;
    float scale() const;
};

class UIWindow : public UIView {
public:
    UIWindow() = default;
    bool initWithFrame(CGRect frame) {
        setFrame(frame);
        return true;
    }

    UIViewController* rootViewController() const { return _rootViewController.get(); }
    // Retains the controller.
    void setRootViewController(UIViewController* controller) { _rootViewController = controller; }

    // The first call shows the root controller's view (see above); later calls only make it key.
    void makeKeyAndVisible();
    bool isKeyWindow() const { return keyWindow() == this; }
    bool isHidden() const { return _hidden; }

    // The key window (not retained), or nullptr.
    static UIWindow* keyWindow();

protected:
    ~UIWindow() override;

private:
    Ref<UIViewController> _rootViewController;
    bool _hidden = true;
};
