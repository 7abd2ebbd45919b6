/*
 * Implements the navigation controller's forwarding, the screen queries, the key window and the
 * window's first showing, plus the modal record. A navigation controller answers its top
 * controller's view and passes appearance and memory notices to that controller only. The key
 * window is one unretained global, cleared by the window's destructor.
 */
#include "platform/app/UIViewController.h"

#include "platform/display/DeviceProfile.h"
#include "platform/foundation/Log.h"

// Loads nothing and always succeeds; the stack is left as it was.
bool UINavigationController::initWithNibName(const std::string&, void*) { return true; }

bool UINavigationController::initWithRootViewController(UIViewController* root) {
    // A null root leaves the stack empty, so topViewController answers nullptr and view() falls
    // back to the controller's own view.
    if (root) _viewControllers.emplace_back(root);
    return true;
}

UIView* UINavigationController::view() const {
    UIViewController* top = topViewController();
    return top ? top->view() : UIViewController::view();
}

void UINavigationController::viewWillAppear(bool animated) {
    // Holding the top controller in a Ref keeps it alive for the length of its callback.
    if (Ref<UIViewController> top = topViewController()) top->viewWillAppear(animated);
}
void UINavigationController::viewDidAppear(bool animated) {
    if (Ref<UIViewController> top = topViewController()) top->viewDidAppear(animated);
}
void UINavigationController::viewWillDisappear(bool animated) {
    if (Ref<UIViewController> top = topViewController()) top->viewWillDisappear(animated);
}
void UINavigationController::viewDidDisappear(bool animated) {
    if (Ref<UIViewController> top = topViewController()) top->viewDidDisappear(animated);
}
void UINavigationController::didReceiveMemoryWarning() {
    if (Ref<UIViewController> top = topViewController()) top->didReceiveMemoryWarning();
}

UIScreen& UIScreen::mainScreen() {
    static UIScreen screen;
    return screen;
}

CGRect UIScreen::bounds() const { return platform::currentDeviceProfile().screenBoundsPortrait(); }

float UIScreen::scale() const { return platform::currentDeviceProfile().screenScale; }

namespace {
UIWindow* gKeyWindow = nullptr;
}

UIWindow* UIWindow::keyWindow() { return gKeyWindow; }

UIWindow::~UIWindow() {
    if (gKeyWindow == this) gKeyWindow = nullptr;
    if (_rootViewController) {
        UIView* view = _rootViewController->view();
        // The view is unhooked only if it still names this window, so a view shown by another
        // window keeps that link.
        if (view && view->window() == this) view->setWindow(nullptr);
    }
}

void UIWindow::makeKeyAndVisible() {
    gKeyWindow = this;
    // Key status moves on every call, but the setup below runs only while the window is still
    // hidden, so only once.
    if (!_hidden) return;
    _hidden = false;
    // The Ref keeps the root alive across its appearance callbacks.
    Ref<UIViewController> root = _rootViewController;
    if (!root) return;
    root->viewWillAppear(false);
    if (Ref<UIView> view = root->view()) {
        CGRect b = bounds();
        // A controller that refuses portrait turns its view to landscape.
        const unsigned mask = root->supportedInterfaceOrientations();
        const bool portraitAllowed =
            mask & (UIInterfaceOrientationMaskPortrait | UIInterfaceOrientationMaskPortraitUpsideDown);
        // Example: a landscape-only mask is 8 | 16 = 24, and 24 & (2 | 4) is 0, so portrait bounds
        // of 320x480 become 480x320.
        if (!portraitAllowed && b.size.height > b.size.width) std::swap(b.size.width, b.size.height);
        if (!portraitAllowed) root->setInterfaceOrientation(UIInterfaceOrientationLandscapeRight);
        view->setFrame(b);
        view->setWindow(this);
        view->layoutSubviews();
    }
    root->viewDidAppear(false);
}

void UIViewController::presentModalViewController(UIViewController* controller, bool animated) {
    if (!controller) return;
    QNLog("UIViewController: presenting %s%s", controller->className().c_str(), animated ? " (animated)" : "");
    // Assigning to the Ref retains the controller; presenting another replaces the first without
    // logging a dismissal.
    _modalViewController = controller;
}

void UIViewController::dismissModalViewControllerAnimated(bool animated) {
    if (!_modalViewController) return;
    QNLog("UIViewController: dismissing %s%s", _modalViewController->className().c_str(), animated ? " (animated)" : "");
    _modalViewController = nullptr;
}
