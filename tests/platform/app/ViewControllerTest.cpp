// The window showing its root view controller's view, and sub-views.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/app/UIViewController.h"

namespace {

// Calls recorded in order by the view and controller below; each step clears it first, so every
// expectation sees only that step's calls.
std::vector<std::string> gCalls;

class RecordingView : public UIView {
public:
    // Records the frame size at layout time, so the string shows whether the window turned the
    // view: 480x320 is landscape, 320x480 portrait.
    void layoutSubviews() override { gCalls.push_back("layout " + std::to_string(int(frame().size.width)) + "x" +
                                                      std::to_string(int(frame().size.height))); }
};

class RecordingController : public UIViewController {
public:
    explicit RecordingController(unsigned mask) : _mask(mask) {}
    // The mask a window consults when this controller is its root; under a navigation controller
    // it is not what decides the turn.
    unsigned supportedInterfaceOrientations() const override { return _mask; }
    void viewWillAppear(bool) override { gCalls.push_back("willAppear"); }
    void viewDidAppear(bool) override { gCalls.push_back("didAppear"); }

private:
    unsigned _mask;
};

TEST(UIWindow, ShowsTheRootViewOnceTurnedAsTheControllerAllows) {
    const struct {
        unsigned mask;
        const char* layout;
    } cases[] = {{UIInterfaceOrientationMaskLandscape, "layout 480x320"}, {UIInterfaceOrientationMaskAll, "layout 320x480"}};
    for (const auto& c : cases) {
        gCalls.clear();
        auto* view = new RecordingView();
        auto* inner = new RecordingController(c.mask);
        inner->setView(view);
        auto* nav = new UINavigationController();
        nav->initWithRootViewController(inner);
        auto* window = new UIWindow();
        window->initWithFrame(CGRectMake(0, 0, 320, 480));
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        window->makeKeyAndVisible();  // already visible: only key
        // The navigation controller passes the notices to its top controller; its own mask
        // allows every orientation.
        EXPECT_EQ(gCalls, (std::vector<std::string>{"willAppear", "layout 320x480", "didAppear"}));
        EXPECT_EQ(view->window(), window);
        EXPECT_EQ(UIWindow::keyWindow(), window);

        gCalls.clear();
        auto* direct = new UIWindow();
        direct->initWithFrame(CGRectMake(0, 0, 320, 480));
        // The same controller now sits directly under a window, so its own mask decides the layout
        // here, unlike under the navigation controller above.
        direct->setRootViewController(inner);
        direct->makeKeyAndVisible();
        EXPECT_EQ(gCalls, (std::vector<std::string>{"willAppear", c.layout, "didAppear"}));

        direct->release();
        window->release();
        // Once the window that was key has been released, keyWindow reports nullptr rather than a
        // released window.
        EXPECT_EQ(UIWindow::keyWindow(), nullptr);
        nav->release();
        inner->release();
        view->release();
    }
}

TEST(UIView, SubviewsAreRetainedAndShareTheWindow) {
    auto* window = new UIWindow();
    auto* root = new UIView();
    auto* banner = new UIView();
    root->setWindow(window);
    root->addSubview(banner);
    EXPECT_EQ(banner->superview(), root);
    EXPECT_EQ(banner->window(), window);
    // Two references: the one from new and the one addSubview takes.
    EXPECT_EQ(banner->retainCount(), 2u);
    root->addSubview(banner);  // moving to the same parent keeps one entry
    EXPECT_EQ(root->subviews().size(), 1u);
    // Detaching also clears the window the subview inherited from its parent.
    banner->removeFromSuperview();
    EXPECT_EQ(banner->superview(), nullptr);
    EXPECT_EQ(banner->window(), nullptr);
    EXPECT_TRUE(root->subviews().empty());
    banner->release();
    root->release();
    window->release();
}

}  // namespace
