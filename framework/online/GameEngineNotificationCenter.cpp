/*
 * Runs a one-at-a-time queue of banners. Each notify call builds a view through the view factory
 * and queues it, and only a banner that arrives at an empty queue is shown at once.
 * displayNotification puts the banner at its start frame inside a window node made on first use
 * under the director's notification node, then slides it to its end frame. slideInDone starts the
 * display delay on the banner, animateOut slides the banner back, and slideOutDone pops the queue
 * front and shows the next banner or hides the window. Frames come from the display mode and the
 * current interface orientation, which also turns the window.
 */
#include "framework/online/GameEngineNotificationCenter.h"

#include <cmath>
#include <mutex>
#include <utility>

#include "engine/actions/QNActionInstant.h"
#include "engine/actions/QNActionInterval.h"
#include "engine/base/QNDirector.h"
#include "framework/widgets/GameEngineSprite9.h"
#include "platform/app/UIApplication.h"
#include "platform/app/UIViewController.h"
#include "platform/foundation/NotificationCenter.h"

namespace {
constexpr float kSlideDuration = 0.4f;
constexpr float kRotationDuration = 0.3f;
constexpr float kDefaultDisplayTime = 2.3f;
constexpr float kInset = 20;
// Tags the delay action run on the banner so animateOut can find and stop it by this tag.
constexpr int kDelayTimerTag = 0x6e6f7469;
const char* const kOrientationNotification = "UIDeviceOrientationDidChangeNotification";

// Set by defaultCenter, swapped by replaceDefaultCenter, and cleared by the destructor of the
// centre it points to.
GameEngineNotificationCenter* gDefaultCenter = nullptr;

// Orientations 3 and 4 swap the screen's width and height in containerRect and turn the window by
// 90 and -90 degrees in rotationFor.
bool isLandscape(int orientation) { return orientation == 3 || orientation == 4; }
// Modes 9 to 12 are corners, so each one counts as one vertical edge and one horizontal edge; mode
// 9, for example, is both a top and a left mode, which matches its min-X, min-Y origin in
// rectForRect.
bool isTopMode(int m) { return m == 5 || m == 9 || m == 10; }
bool isBottomMode(int m) { return m == 6 || m == 11 || m == 12; }
bool isLeftMode(int m) { return m == 7 || m == 9 || m == 11; }
bool isRightMode(int m) { return m == 8 || m == 10 || m == 12; }
}  // namespace

GameEngineNotificationCenter* GameEngineNotificationCenter::defaultCenter() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (gDefaultCenter) return;
        auto* center = new GameEngineNotificationCenter();
        center->init();
        gDefaultCenter = center;
    });
    return gDefaultCenter;
}

GameEngineNotificationCenter* GameEngineNotificationCenter::replaceDefaultCenter(GameEngineNotificationCenter* center) {
    // Forces the lazy creation first, so the exchange hands back the built-in centre and a later
    // defaultCenter call cannot overwrite the replacement.
    defaultCenter();
    return std::exchange(gDefaultCenter, center);
}

bool GameEngineNotificationCenter::init() {
    _mainWindow = UIWindow::keyWindow();
    _viewDisplayMode = 5;
    _defaultViewSize = CGSizeMake(284, 52);
    _viewClass = &GameEngineNotificationView::makeView;
    // The view orientation is fixed here; later changes only move _currentOrientation, and the
    // window turns by the difference between the two.
    _currentOrientation = interfaceOrientation();
    _viewOrientation = _currentOrientation;
    // No window exists yet, so this returns at once; displayNotification calls it again after it
    // makes the window.
    setupDefaultFrame();
    _queue.clear();
    _image = "gk-icon.png";
    _defaultBackgroundImage = "gk-notification.png";
    // Nothing on this platform senses the device turning; whoever knows posts the notification.
    platform::NotificationCenter::defaultCenter().addObserver(this, kOrientationNotification,
                                                              [this](const platform::Notification&) { orientationChanged(); });
    return true;
}

GameEngineNotificationCenter::~GameEngineNotificationCenter() {
    if (gDefaultCenter == this) gDefaultCenter = nullptr;
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    if (_containerWindow) {
        // The slide and delay actions end in blocks that capture this, so they are stopped on the
        // window and on every queued banner before the centre goes away.
        _containerWindow->stopAllActions();
        for (const auto& banner : _queue) banner->stopAllActions();
        _containerWindow->removeFromParentAndCleanup(true);
    }
    // A notification node this centre made goes with it when nothing else was put there.
    if (_host) QNDirector::sharedDirector()->dropNotificationNodeIfEmpty(_host);
}

// ---- queuing ----

void GameEngineNotificationCenter::notifyWithAchievementDescription(GKAchievementDescription* achievement) {
    // _viewClass builds a fresh view; if its init fails, the method returns before anything is
    // queued.
    Ref<GameEngineNotificationViewProtocol> view = Ref<GameEngineNotificationViewProtocol>::adopt(_viewClass());
    if (!view->initWithFrame(CGRectMake(0, 0, _defaultViewSize.width, _defaultViewSize.height), achievement)) return;
    // The background is optional: if the image gives no sprite, the banner has no background node.
    if (GameEngineSprite9* background = GameEngineSprite9::spriteWithFile(_defaultBackgroundImage, 8, 0))
        view->setBackgroundView(background);
    view->setDisplayTime(kDefaultDisplayTime);
    queueNotification(view.get());
}

void GameEngineNotificationCenter::notifyWithTitle(const std::string& title, const std::string& message,
                                                   const std::string& image, float displayTime) {
    Ref<GameEngineNotificationViewProtocol> view = Ref<GameEngineNotificationViewProtocol>::adopt(_viewClass());
    if (!view->initWithFrame(CGRectMake(0, 0, _defaultViewSize.width, _defaultViewSize.height), title, message))
        return;
    if (GameEngineSprite9* background = GameEngineSprite9::spriteWithFile(_defaultBackgroundImage, 8, 0))
        view->setBackgroundView(background);
    // An empty image falls back to the centre's default icon, which is what the shorter overloads
    // pass through.
    view->setImage(image.empty() ? _image : image);
    view->setDisplayTime(displayTime);
    queueNotification(view.get());
}

void GameEngineNotificationCenter::notifyWithTitle(const std::string& title, const std::string& message,
                                                   const std::string& image) {
    notifyWithTitle(title, message, image, kDefaultDisplayTime);
}

void GameEngineNotificationCenter::notifyWithTitle(const std::string& title, const std::string& message) {
    notifyWithTitle(title, message, "");
}

void GameEngineNotificationCenter::queueNotification(GameEngineNotificationViewProtocol* notification) {
    if (!notification) return;
    // Only the banner that makes the queue non-empty is shown here; later ones wait at the back
    // until slideOutDone pops the front, so the queue front is the banner being shown.
    _queue.emplace_back(notification);
    if (_queue.size() == 1) displayNotification(notification);
}

// ---- showing ----

void GameEngineNotificationCenter::displayNotification(GameEngineNotificationViewProtocol* notification) {
    QNDirector* director = QNDirector::sharedDirector();
    // The window is made for the first banner, and setupDefaultFrame then sizes, centres and turns
    // it.
    if (!_containerWindow) {
        _containerWindow = QNNode::node();
        setupDefaultFrame();
    }
    // The window lives under the director's notification node, which draws after the scene.
    bool made = false;
    // made reports whether the director created the node for this call; only then is it
    // remembered, so the destructor drops only a node this centre made.
    QNNode* host = director->runningNotificationNode(&made);
    if (made) _host = host;
    // If the director's notification node has changed since the last banner, the window moves
    // under the new one.
    if (_containerWindow->parent() != host) {
        _containerWindow->removeFromParentAndCleanup(false);
        host->addChild(_containerWindow.get());
    }

    _containerWindow->addChild(notification);
    // The banner is added first so that setFrame has a parent and places it at its start frame at
    // once.
    notification->setFrame(startFrameForFrame(notification->frame()));
    _containerWindow->setVisible(true);
    _currentNotification = notification;

    _animating = true;
    // Example with a 320 by 480 container, mode 5 and a 284 by 52 banner: the end frame origin is
    // (18, 20), and the GL target is (18, 480 - 20 - 52) = (18, 408).
    const CGRect end = endFrameForFrame(notification->frame());
    const CGPoint target = notificationPosition(end, _containerWindow->contentSize().height);
    // The frame already names the end while the node is still at the start, as the slide expects.
    notification->setTargetFrame(end);
    notification->runAction(QNSequence::actions(
        {QNMoveTo::actionWithDuration(kSlideDuration, target),
         QNCallBlock::actionWithBlock([this] { slideInDone(); })}));
}

void GameEngineNotificationCenter::slideInDone() {
    _animating = false;
    // If the banner was cleared before the slide finished, no delay is started.
    if (!_currentNotification) return;
    // The display time runs on the banner, so nothing outlives the banner or holds the centre.
    QNAction* delay = QNSequence::actions({QNDelayTime::actionWithDuration(_currentNotification->displayTime()),
                                           QNCallBlock::actionWithBlock([this] {
                                               _delayTimer = false;
                                               animateOut(0);
                                           })});
    // The tag lets animateOut stop this delay when it ends the banner early, so the block does not
    // slide it out a second time.
    delay->setTag(kDelayTimerTag);
    _currentNotification->runAction(delay);
    _delayTimer = true;
}

void GameEngineNotificationCenter::animateOut(float) {
    _animating = true;
    GameEngineNotificationViewProtocol* banner = _currentNotification;
    // On an early end, the pending delay is cancelled before the slide-out begins.
    if (_delayTimer) {
        if (banner) banner->stopActionByTag(kDelayTimerTag);
        _delayTimer = false;
    }
    // With no banner or no window there is nothing to slide, so the queue advances at once.
    if (!banner || !_containerWindow) return slideOutDone();
    // Sliding back to the start frame reverses the slide-in path.
    const CGRect start = startFrameForFrame(banner->frame());
    banner->setTargetFrame(start);
    banner->runAction(QNSequence::actions(
        {QNMoveTo::actionWithDuration(kSlideDuration, notificationPosition(start, _containerWindow->contentSize().height)),
         QNCallBlock::actionWithBlock([this] { slideOutDone(); })}));
}

void GameEngineNotificationCenter::slideOutDone() {
    _animating = false;
    if (_currentNotification) {
        // The banner is removed before the queue pops its entry, which is the front.
        _currentNotification->removeFromParentAndCleanup(true);
        _currentNotification = nullptr;
    }
    if (!_queue.empty()) _queue.erase(_queue.begin());
    // The next banner starts straight away; with none left, the window stays in place but is
    // hidden until displayNotification shows it again.
    if (!_queue.empty())
        displayNotification(_queue.front().get());
    else if (_containerWindow)
        _containerWindow->setVisible(false);
}

// ---- placement ----

CGRect GameEngineNotificationCenter::containerRect() const {
    CGRect r = UIScreen::mainScreen().bounds();
    // Example: bounds of 320 by 480 in orientation 3 become 480 by 320.
    if (isLandscape(interfaceOrientation())) std::swap(r.size.width, r.size.height);
    return r;
}

CGRect GameEngineNotificationCenter::rectForRect(CGRect rect, CGRect container, int mode) const {
    const float w = rect.size.width, h = rect.size.height;
    const float minX = CGRectGetMinX(container), midX = CGRectGetMidX(container), maxX = CGRectGetMaxX(container);
    const float minY = CGRectGetMinY(container), midY = CGRectGetMidY(container), maxY = CGRectGetMaxY(container);
    // Each mode picks an edge or corner of the container; with mode 5 and a 320-wide container, a
    // 284-wide rect gets origin (160 - 142, minY) = (18, minY). Any other mode leaves the origin
    // as given.
    switch (mode) {
        case 4: rect.origin = CGPointMake(midX - w / 2, midY - h / 2); break;
        case 5: rect.origin = CGPointMake(midX - w / 2, minY); break;
        case 6: rect.origin = CGPointMake(midX - w / 2, maxY - h); break;
        case 7: rect.origin = CGPointMake(minX, midY - h / 2); break;
        case 8: rect.origin = CGPointMake(maxX - w, midY - h / 2); break;
        case 9: rect.origin = CGPointMake(minX, minY); break;
        case 10: rect.origin = CGPointMake(maxX - w, minY); break;
        case 11: rect.origin = CGPointMake(minX, maxY - h); break;
        case 12: rect.origin = CGPointMake(maxX - w, maxY - h); break;
        default: break;
    }
    return rect;
}

CGRect GameEngineNotificationCenter::placedFrame(CGRect frame) const {
    const CGRect r = rectForRect(frame, containerRect(), _viewDisplayMode);
    // The smallest rectangle on whole points that holds it.
    const float x0 = std::floor(CGRectGetMinX(r)), y0 = std::floor(CGRectGetMinY(r));
    const float x1 = std::ceil(CGRectGetMaxX(r)), y1 = std::ceil(CGRectGetMaxY(r));
    // Example: a span from x 17.5 to 301.5 becomes x 17 with width 285.
    return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}

CGRect GameEngineNotificationCenter::endFrameForFrame(CGRect frame) const {
    CGRect r = placedFrame(frame);
    const int m = _viewDisplayMode;
    // Moves the resting banner kInset points in from each edge the mode touches; the centre mode 4
    // gets no inset.
    if (isTopMode(m)) r.origin.y += kInset;
    if (isBottomMode(m)) r.origin.y -= kInset;
    if (isLeftMode(m)) r.origin.x += kInset;
    if (isRightMode(m)) r.origin.x -= kInset;
    return r;
}

CGRect GameEngineNotificationCenter::startFrameForFrame(CGRect frame) const {
    CGRect r = placedFrame(frame);
    const int m = _viewDisplayMode;
    // Top and bottom modes start a full height plus the inset beyond their edge, so for mode 5
    // with height 52 the start is y -72 against an end of y 20, a slide of 92 points.
    if (isTopMode(m)) r.origin.y -= r.size.height + kInset;
    if (isBottomMode(m)) r.origin.y += r.size.height + kInset;
    // Only the pure side modes 7 and 8 shift by the width; corner modes slide vertically.
    if (m == 7) r.origin.x -= r.size.width;
    if (m == 8) r.origin.x += r.size.width;
    if (isLeftMode(m)) r.origin.x += kInset;
    if (isRightMode(m)) r.origin.x -= kInset;
    return r;
}

// ---- orientation ----

int GameEngineNotificationCenter::interfaceOrientation() const {
    // The root view controller's orientation is used first; with no window or no controller, the
    // status bar's orientation is used.
    if (_mainWindow && _mainWindow->rootViewController()) return _mainWindow->rootViewController()->interfaceOrientation();
    return UIApplication::sharedApplication()->statusBarOrientation();
}

// Orientations 2, 3 and 4 map to 180, 90 and -90 degrees; any other value maps to 0.
float GameEngineNotificationCenter::rotationFor(int orientation) const {
    switch (orientation) {
        case 2: return 180;
        case 3: return 90;
        case 4: return -90;
        default: return 0;
    }
}

void GameEngineNotificationCenter::setupDefaultFrame() {
    if (!_containerWindow) return;
    // The GL view already shows the orientation it was laid out in; the window turns only by the
    // difference, about the view's centre.
    const CGRect r = containerRect();
    const CGSize win = QNDirector::sharedDirector()->winSize();
    // A centred anchor makes setRotation turn the window about its middle, and setPosition puts
    // that middle at the middle of the GL view.
    _containerWindow->setAnchorPoint(CGPointMake(0.5f, 0.5f));
    _containerWindow->setContentSize(r.size);
    _containerWindow->setPosition(CGPointMake(win.width / 2, win.height / 2));
    // Example: for a view laid out in orientation 3 and now shown in orientation 4, the rotation
    // is -90 - 90 = -180 degrees.
    _containerWindow->setRotation(rotationFor(_currentOrientation) - rotationFor(_viewOrientation));
}

void GameEngineNotificationCenter::orientationChanged() {
    const int orientation = interfaceOrientation();
    // Repeated posts for the same orientation do nothing.
    if (orientation == _currentOrientation) return;
    _currentOrientation = orientation;
    if (!_containerWindow) return;
    // The size changes at once, so the frames computed below already use the new container.
    _containerWindow->setContentSize(containerRect().size);
    const CGSize win = QNDirector::sharedDirector()->winSize();
    // Stops an unfinished turn from an earlier change so the two animations do not fight.
    _containerWindow->stopAllActions();
    _containerWindow->runAction(QNSpawn::actions(
        {QNRotateTo::actionWithDuration(kRotationDuration, rotationFor(orientation) - rotationFor(_viewOrientation)),
         QNMoveTo::actionWithDuration(kRotationDuration, CGPointMake(win.width / 2, win.height / 2))}));
    // A resting banner moves to its end frame for the new container; a banner mid-slide keeps its
    // current slide.
    if (_currentNotification && !_animating) {
        const CGRect end = endFrameForFrame(_currentNotification->frame());
        _currentNotification->setTargetFrame(end);
        _currentNotification->runAction(QNMoveTo::actionWithDuration(
            kRotationDuration, notificationPosition(end, _containerWindow->contentSize().height)));
    }
}
