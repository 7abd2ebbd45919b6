#pragma once
// The queue of slide-in banners over the whole application, one at a time: each slides in for
// 0.4 s, rests for its display time and slides out for 0.4 s; then the next one, or the window
// hides. The window is a node under the director's notification node, so it is drawn after the
// scene and takes no touches. Placement is computed in window points (y down) and converted once
// (GameEngineNotificationView.h).
#include <string>
#include <vector>

#include "engine/base/QNNode.h"
#include "framework/online/GameEngineNotificationView.h"
#include "platform/foundation/NSObject.h"

class UIWindow;

class GameEngineNotificationCenter : public NSObject {
public:
    using ViewClass = GameEngineNotificationViewProtocol* (*)();

    static GameEngineNotificationCenter* defaultCenter();
    // Tests put a centre of their own in place and the old one back; answers the one replaced.
    static GameEngineNotificationCenter* replaceDefaultCenter(GameEngineNotificationCenter* center);
    bool init();

    void notifyWithAchievementDescription(GKAchievementDescription* achievement);
    // image: a bundle image name; "" shows the default icon.
    void notifyWithTitle(const std::string& title, const std::string& message, const std::string& image,
                         float displayTime);
    void notifyWithTitle(const std::string& title, const std::string& message, const std::string& image);
    void notifyWithTitle(const std::string& title, const std::string& message);
    void queueNotification(GameEngineNotificationViewProtocol* notification);

    void displayNotification(GameEngineNotificationViewProtocol* notification);
    // The banner on screen slides out (its display time is up, or a caller ends it early).
    void animateOut(float dt);
    void orientationChanged();

    CGRect rectForRect(CGRect rect, CGRect containerRect, int mode) const;
    CGRect startFrameForFrame(CGRect frame) const;
    CGRect endFrameForFrame(CGRect frame) const;
    CGRect containerRect() const;
    int interfaceOrientation() const;
    void setupDefaultFrame();

    UIWindow* mainWindow() const { return _mainWindow; }
    void setMainWindow(UIWindow* window) { _mainWindow = window; }
    const std::string& image() const { return _image; }
    void setImage(const std::string& image) { _image = image; }
    const std::string& defaultBackgroundImage() const { return _defaultBackgroundImage; }
    void setDefaultBackgroundImage(const std::string& image) { _defaultBackgroundImage = image; }
    int viewDisplayMode() const { return _viewDisplayMode; }
    void setViewDisplayMode(int mode) { _viewDisplayMode = mode; }
    CGSize defaultViewSize() const { return _defaultViewSize; }
    void setDefaultViewSize(CGSize size) { _defaultViewSize = size; }
    ViewClass viewClass() const { return _viewClass; }
    void setViewClass(ViewClass viewClass) { _viewClass = viewClass; }

    // ---- state, for the overlay and tests ----
    // The window node (nullptr before the first banner).
    QNNode* containerWindow() const { return _containerWindow.get(); }
    GameEngineNotificationViewProtocol* currentNotification() const { return _currentNotification; }
    bool isAnimating() const { return _animating; }
    const std::vector<Ref<GameEngineNotificationViewProtocol>>& queue() const { return _queue; }
    int currentOrientation() const { return _currentOrientation; }

    // Completion of the slides.
    void slideInDone();
    void slideOutDone();

protected:
    ~GameEngineNotificationCenter() override;

private:
    float rotationFor(int orientation) const;
    CGRect placedFrame(CGRect frame) const;

    Ref<QNNode> _containerWindow;
    // The director's notification node when this centre made it (identity only).
    const QNNode* _host = nullptr;
    GameEngineNotificationViewProtocol* _currentNotification = nullptr;
    bool _animating = false;
    bool _delayTimer = false;
    std::vector<Ref<GameEngineNotificationViewProtocol>> _queue;
    int _currentOrientation = 0;
    // The orientation the GL view is laid out in: the window turns relative to it.
    int _viewOrientation = 0;
    UIWindow* _mainWindow = nullptr;
    std::string _image;
    ViewClass _viewClass = &GameEngineNotificationView::makeView;
    std::string _defaultBackgroundImage;
    int _viewDisplayMode = 5;
    CGSize _defaultViewSize{284, 52};
};
