/*
 * Runs a horizontal pager: touch handlers record a drag, and a per-frame tick turns the chosen
 * state into motion. The states are 0 idle or flick, 1 drag, 2 snap, 3 return from past an end,
 * and 4 bounce. qnDown starts a drag in state 1 and qnMove sets `_ptDestination`, which the tick
 * eases towards. qnUp picks a flick, a snap to the nearer page, or a return, and `tick` moves the
 * layer until `reset` puts it to rest on a page. Page positions come from `pitch`, and
 * `_currentScreen` is recomputed from the position every frame. The delegate is told only when a
 * `moveToPage` glide ends.
 */
#include "framework/widgets/GameEngineScrollLayer.h"

#include <algorithm>
#include <cmath>

#include "engine/actions/QNActionInstant.h"
#include "engine/base/QNDirector.h"
#include "engine/actions/QNActionInterval.h"
#include "engine/gl/QNDrawingPrimitives.h"
#include "engine/gl/QNGLStateCache.h"
#include "engine/input/QNTouchDispatcher.h"
#include "framework/services/GameEngineDevice.h"
#include "platform/foundation/Log.h"
#include "platform/input/ControllerKeys.h"

namespace {
// With no device service the layout falls back to a 480 by 320 screen, so the layer still works
// without one.
CGSize logicalScreenSize() { return gameEngineDevice ? gameEngineDevice->logicalScreenSize() : CGSizeMake(480, 320); }
CGPoint logicalScreenCenter() {
    return gameEngineDevice ? gameEngineDevice->logicalScreenCenter() : CGPointMake(240, 160);
}
bool onTablet() { return gameEngineDevice && gameEngineDevice->isIPad(); }
// A sign of zero counts as positive.
float withSign(float magnitude, float sign) { return sign < 0 ? -magnitude : magnitude; }
}  // namespace

GameEngineScrollLayer* GameEngineScrollLayer::nodeWithLayers(const std::vector<QNNode*>& layers, int widthOffset) {
    auto* l = new GameEngineScrollLayer();
    return autoreleasedIf(l, l->initWithLayers(layers, widthOffset));
}

bool GameEngineScrollLayer::initWithLayers(const std::vector<QNNode*>& layers, int widthOffset) {
    if (!QNLayer::init()) return false;
    // An offset at or above the width would make `pitch` zero or negative, and page numbering and
    // snapping divide by it or compare with it.
    if (float(widthOffset) >= contentSize().width) {
        QNLog("GameEngineScrollLayer: width offset %d leaves no room between pages", widthOffset);
        return false;
    }
    setTouchEnabled(true);
    _stealTouches = true;
    _minimumTouchLengthToSlide = 10;
    _minimumTouchLengthToChangePage = 20;
    _marginOffset = logicalScreenSize().width;
    _showPagesIndicator = false;
    _pagesIndicatorPosition = CGPointMake(contentSize().width / 2, std::ceil(contentSize().height / 8));
    _pagesIndicatorNormalColor = _qnColor4B{150, 150, 150, 255};
    _pagesIndicatorSelectedColor = _qnColor4B{255, 255, 255, 255};
    _scaleMaxDistance = 300;
    _scaleMinValue = 1;
    // The screen width also serves as a marker: `updateItemWidth` replaces it only while it still
    // equals the screen width.
    _itemWidth = logicalScreenSize().width;
    _currentScreen = 0;
    _pagesWidthOffset = float(widthOffset);
    _layers.clear();
    // Null entries are dropped, and each kept page is held by a `Ref`.
    for (QNNode* page : layers)
        if (page) _layers.emplace_back(page);
    reset();
    resetSlideDistances();
    updatePages();
    return true;
}

void GameEngineScrollLayer::setPagesWidthOffset(float offset) {
    if (offset >= contentSize().width) {
        QNLog("GameEngineScrollLayer: width offset %g leaves no room between pages", double(offset));
        return;
    }
    _pagesWidthOffset = offset;
}

float GameEngineScrollLayer::pitch() const { return contentSize().width - _pagesWidthOffset; }

void GameEngineScrollLayer::onEnter() {
    schedule(&GameEngineScrollLayer::tick);
    reset();
    _timeBeforeAllowSelect = 0;
    // Setting the screen width again re-arms `updateItemWidth` for the next tick.
    _itemWidth = logicalScreenSize().width;
    QNLayer::onEnter();
}

void GameEngineScrollLayer::onExit() {
    unschedule(&GameEngineScrollLayer::tick);
    QNLayer::onExit();
}

// ---- touches ----

void GameEngineScrollLayer::registerWithTouchDispatcher() {
    if (QNTouchDispatcher* dispatcher = QNTouchDispatcher::sharedDispatcher())
        dispatcher->addTargetedDelegate(this, -129, false);
}

CGPoint GameEngineScrollLayer::logicalPoint(UITouch* touch, UIEvent* event) {
    // The event time is stored before the point is converted, because `qnDown` and `qnMove` read
    // `_eventTimeStamp` rather than the event.
    if (event) _eventTimeStamp = event->timestamp();
    const CGPoint view = touch ? touch->locationInView(touch->view()) : CGPointZero;
    return gameEngineDevice ? gameEngineDevice->convertTouchToLogical(view) : CGPointZero;
}

bool GameEngineScrollLayer::qnTouchBegan(UITouch* touch, UIEvent* event) { return qnDown(logicalPoint(touch, event)); }
void GameEngineScrollLayer::qnTouchMoved(UITouch* touch, UIEvent* event) { qnMove(logicalPoint(touch, event)); }
void GameEngineScrollLayer::qnTouchEnded(UITouch* touch, UIEvent* event) { qnUp(logicalPoint(touch, event)); }

bool GameEngineScrollLayer::qnDown(CGPoint point) {
    // Only one finger is tracked; a second touch is not claimed while a drag is in progress.
    if (_scrollTouch) return false;
    _scrollTouch = true;
    _lastMoveTimeStamp = _eventTimeStamp;
    reset();
    resetSlideDistances();
    _lastMoveDistX = 0;
    const CGPoint p = gameEngineDevice ? gameEngineDevice->normalizeTouchPoint(point) : point;
    _ptReference = _ptTouchStart = p;
    _state = 1;
    // The drag target starts at the current position, so the easing in `tick` starts from where
    // the layer is.
    _ptDestination = position();
    return true;
}

void GameEngineScrollLayer::qnMove(CGPoint point) {
    if (!_scrollTouch) return;
    const double dt = _eventTimeStamp - _lastMoveTimeStamp;
    _lastMoveTimeStamp = _eventTimeStamp;
    // A positive `d` means the finger moved left, which is the same sense as a positive move
    // speed.
    const float d = _ptReference.x - point.x;
    const float k = onTablet() ? 2.15f : 1.65f;
    // The measure is pixels per hundredth of a second, times `k`. For example d = 30 and dt =
    // 0.0167 give 30 / 1.67 * 1.65 ≈ 29.7. A zero dt divides by 1.667, as if one 60 Hz frame had
    // passed.
    const double divisor = dt == 0 ? 1.6666666666666667 : dt * 100;
    addDistanceMeasure(std::clamp(float(d / divisor * k), -200.0f, 200.0f));
    _lastMoveDistX = d;
    _movedDistance += std::fabs(d);
    _ptReference = point;
    _state = 1;
    // Past either end the finger drags less and less, and not at all one item width out.
    const float beyond = getDistanceBeyondBounds(_ptDestination.x - d);
    // Example: with an item width of 475 and 120 px past the end, f = 1 - 120/475 ≈ 0.75, so a 20
    // px drag moves the target about 15 px.
    const float f = beyond == 0 || _itemWidth <= 0 ? 1 : 1 - std::min(beyond, _itemWidth) / _itemWidth;
    _ptDestination.x -= d * f;
}

void GameEngineScrollLayer::qnUp(CGPoint point) {
    (void)point;
    if (!_scrollTouch) return;
    _scrollTouch = false;
    // The moved distance survives `reset`, so `canSelect` can still refuse a tap at the end of a
    // drag.
    const float moved = _movedDistance;
    reset();
    _movedDistance = moved;
    const float x = position().x;
    const int last = totalScreens() - 1;
    // Past page 0 the layer returns at speed 500; past the last page it returns at -500, which
    // increases x. Both use state 3, which speeds up every tick.
    switch (getOutOfBoundsDirection(x)) {
        case 2:
            _moveSpeed = -500;
            _nextPageIndex = last;
            _state = 3;
            return;
        case 1:
            _moveSpeed = 500;
            _nextPageIndex = 0;
            _state = 3;
            return;
        default: break;
    }
    const float s = getSlidedDistanceX();
    // Example: a slide total of 16.4 passes the 7.5 threshold, so this is a flick at speed 410
    // that `flickStep` runs in the idle state.
    _moveSpeed = 25 * s;
    if (std::fabs(s) > 7.5f) {
        _nextPageIndex = _moveSpeed < 0 ? getNextPageLeft() : getNextPageRight();
        _allowAutoMove = true;
        return;
    }
    // The nearest pages on each side include a page exactly at x. When both give the same index,
    // or both are -1 because there are no pages, the layer is already at rest.
    const int l = getNextPageLeft(), r = getNextPageRight();
    if (l == r) {
        reset();
        return;
    }
    // Example: with pitch 480 and x = -300, page 0 is 300 away and page 1 is 180 away, so the
    // layer snaps to page 1 at speed 500.
    if (l < 0)
        _nextPageIndex = r;
    else if (r < 0)
        _nextPageIndex = l;
    else
        _nextPageIndex = std::fabs(std::fabs(x) - std::fabs(pageX(l))) < std::fabs(std::fabs(x) - std::fabs(pageX(r))) ? l : r;
    if (x == pageX(_nextPageIndex)) {
        reset();
        return;
    }
    // A negative speed raises x towards the lower page `l`. State 2 clamps each step to the page
    // range.
    _moveSpeed = _nextPageIndex == l ? -500 : 500;
    _state = 2;
}

// ---- pages ----

void GameEngineScrollLayer::addPage(QNNode* page) { addPage(page, totalScreens()); }

void GameEngineScrollLayer::addPage(QNNode* page, int index) {
    // Null pages and pages already present are ignored. The index is clamped to the range 0 to
    // count, so out-of-range values insert at either end.
    if (!page || std::find(_layers.begin(), _layers.end(), page) != _layers.end()) return;
    index = std::clamp(index, 0, totalScreens());
    _layers.insert(_layers.begin() + index, Ref<QNNode>(page));
    updatePages();
    // `updatePages` moves every page, so the layer glides to the current index's x, which may now
    // show a different page.
    moveToPage(_currentScreen);
}

void GameEngineScrollLayer::removePage(QNNode* page) {
    auto it = std::find(_layers.begin(), _layers.end(), page);
    if (it == _layers.end()) return;
    // `keep` holds a reference so the page stays alive through `erase` and `removeChild` until the
    // end of this method.
    const Ref<QNNode> keep(page);
    _layers.erase(it);
    removeChild(page, true);
    updatePages();
    // The old index is kept as `_prevScreen` so the glide's end can report a change. With no pages
    // left, the index becomes -1 and `moveToPage` ignores it.
    _prevScreen = _currentScreen;
    _currentScreen = std::min(_currentScreen, totalScreens() - 1);
    moveToPage(_currentScreen);
}

void GameEngineScrollLayer::removePageWithNumber(int index) {
    if (index >= 0 && index < totalScreens()) removePage(_layers[size_t(index)].get());
}

void GameEngineScrollLayer::removeAllPages() {
    while (totalScreens() > 0) removePage(_layers[0].get());
}

void GameEngineScrollLayer::moveToPage(int index) {
    if (index < 0 || index >= totalScreens()) return;
    // The move runs as an action over 0.3 s and then calls `moveToPageEnded`; `tick` leaves the
    // position alone while the layer is idle.
    runAction(QNSequence::actionOne(QNMoveTo::actionWithDuration(0.3f, positionForPageWithNumber(index)),
                                    QNCallFunc::actionWithTarget(this, &GameEngineScrollLayer::moveToPageEnded)));
    // `_currentScreen` is overwritten from the position on each tick, while `_prevScreen` still
    // holds the last page the layer settled on.
    _currentScreen = index;
    updateVisability();
}

void GameEngineScrollLayer::selectPage(int index) {
    if (index < 0 || index >= totalScreens()) return;
    setPosition(positionForPageWithNumber(index));
    _prevScreen = _currentScreen;
    _currentScreen = index;
    updateVisability();
}

bool GameEngineScrollLayer::onControllerKeyDown(int32_t key) {
    if (!isRunning() || !visible() || _scrollTouch) return false;
    int page = _currentScreen;
    if (key == platform::kControllerKeyLeft) --page;
    else if (key == platform::kControllerKeyRight) ++page;
    else return false;
    if (page < 0 || page >= totalScreens()) return false;
    reset();  // a glide under way gives way to the key's
    moveToPage(page);
    return true;
}

void GameEngineScrollLayer::moveToPageEnded() {
    // The delegate is told only when the page differs from the last settled one. Both indices are
    // then taken from where the layer actually ended.
    if (_currentScreen != _prevScreen && _delegate) _delegate->scrollLayerScrolledToPageNumber(this, _currentScreen);
    _currentScreen = _prevScreen = pageNumberForPosition(position());
    updateVisability();
}

bool GameEngineScrollLayer::canSelect() {
    // A successful call starts a 0.15 s cooldown that `tick` counts down. Calls made during the
    // cooldown do not restart it.
    if (_scrollTouch || std::fabs(_moveSpeed) >= 15 || std::fabs(_movedDistance) >= 15) return false;
    if (_timeBeforeAllowSelect > 0) return false;
    _timeBeforeAllowSelect = 0.15f;
    return true;
}

// ---- supporting operations ----

void GameEngineScrollLayer::reset() {
    // Clears only the motion state; the position, the slide measures and the touch flag are kept.
    _quickSnapPage = -1;
    _nextPageIndex = -1;
    _state = 0;
    _moveSpeed = 0;
    _snapSpeedModification = 0;
    _allowAutoMove = false;
    _snapDirection = 0;
    _movedDistance = 0;
    _itemsPassed = 0;
}

void GameEngineScrollLayer::resetSlideDistances() { _slideX[0] = _slideX[1] = 0; }

CGPoint GameEngineScrollLayer::positionForPageWithNumber(int index) const {
    return CGPointMake(pageX(index), position().y);
}

int GameEngineScrollLayer::pageNumberForPosition(CGPoint p) const {
    const float pageWidth = pitch();
    if (totalScreens() == 0 || pageWidth <= 0) return 0;
    // Rounds to the nearest page, with exact halves going to the lower page. For example r = 1.5
    // gives ceil 2, and 2 - 1.5 = 0.5, so page 1. r = 1.6 gives page 2. The result is clamped to
    // the range of existing pages.
    const float r = -p.x / pageWidth;
    float n = std::ceil(r);
    if (n - r >= 0.5f) n -= 1;
    return int(std::clamp(n, 0.0f, float(totalScreens() - 1)));
}

int GameEngineScrollLayer::nextPage(bool right) const {
    const float x = position().x;
    int best = -1;
    float bestDistance = 0;
    for (int i = 0; i < totalScreens(); ++i) {
        // `t` is page i's rest x, `pageX(i)`. Going right keeps rest x values at or below x
        // (higher pages), going left keeps those at or above it, and the nearest kept page wins.
        // The result is -1 when no page qualifies.
        const float t = std::trunc(-_layers[size_t(i)]->position().x);
        if (right ? t > x : t < x) continue;
        const float distance = std::fabs(std::fabs(t) - std::fabs(x));
        if (best < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

int GameEngineScrollLayer::getNextPageRight() const { return nextPage(true); }
int GameEngineScrollLayer::getNextPageLeft() const { return nextPage(false); }

float GameEngineScrollLayer::trimPosition(float x) const {
    if (totalScreens() == 0) return x;
    // Clamps x between the last page's x and 0, which is page 0's x.
    return std::clamp(x, pageX(totalScreens() - 1), pageX(0));
}

int GameEngineScrollLayer::getOutOfBoundsDirection(float x) const {
    if (totalScreens() == 0) return 0;
    if (x > pageX(0)) return 1;
    if (x < pageX(totalScreens() - 1)) return 2;
    return 0;
}

float GameEngineScrollLayer::getDistanceBeyondBounds(float x) const {
    switch (getOutOfBoundsDirection(x)) {
        // The distance past either end, measured from the nearest end page's x.
        case 1: return std::fabs(std::fabs(x) - std::fabs(pageX(0)));
        case 2: return std::fabs(std::fabs(x) - std::fabs(pageX(totalScreens() - 1)));
        default: return 0;
    }
}

void GameEngineScrollLayer::addDistanceMeasure(float measure) {
    // Keeps only the last two move measures, oldest first.
    _slideX[0] = _slideX[1];
    _slideX[1] = measure;
}

// Example: slides {4, 10}. The larger value, 10, is kept, and the other becomes 0.6*4 + 0.4*10 =
// 6.4, for a total of 16.4. A zero slot becomes half the larger value, so {0, 6} gives 9. All
// zeros give 0 without a division. The slots are changed in place.
float GameEngineScrollLayer::getSlidedDistanceX() {
    const int a = std::fabs(_slideX[1]) > std::fabs(_slideX[0]) ? 1 : 0;
    const float b = _slideX[a];
    for (int j = 0; j < 2; ++j) {
        float& v = _slideX[j];
        if (v == 0)
            v = b / 2;
        else if (j != a && v / b < 1)
            v = b * (0.6f * v / b + 0.4f);
    }
    return _slideX[0] + _slideX[1];
}

void GameEngineScrollLayer::updatePages() {
    const CGSize screen = logicalScreenSize();
    const float pageWidth = pitch();
    for (size_t i = 0; i < _layers.size(); ++i) {
        QNNode* page = _layers[i].get();
        page->setAnchorPoint(CGPointMake(0.5f, 0.5f));
        page->setContentSize(screen);
        // Page i sits at i * pitch inside the layer, so the layer's x for that page is -i * pitch.
        // Only pages with no parent are added as children.
        page->setPosition(CGPointMake(float(i) * pageWidth, 0));
        if (!page->parent()) addChild(page);
    }
}

void GameEngineScrollLayer::updateItemWidth() {
    // Runs only while the width still equals the screen width and two or more pages exist. It sets
    // the width to the gap between the first two pages less 5, for example 480 becomes 475.
    if (_itemWidth != logicalScreenSize().width || totalScreens() < 2) return;
    _itemWidth = std::fabs(std::fabs(_layers[0]->position().x) - std::fabs(_layers[1]->position().x)) - 5;
}

void GameEngineScrollLayer::updateVisability() {
    const float w = logicalScreenSize().width;
    const float left = std::trunc(-position().x);
    const float right = std::trunc(left + w);
    const CGPoint center = logicalScreenCenter();
    for (const Ref<QNNode>& page : _layers) {
        const float px = page->position().x;
        // A page shows when a band of item width, centred at its x plus half the screen, overlaps
        // the visible span from `left` to `right`.
        page->setVisible(px + w / 2 + _itemWidth / 2 >= left && px + w / 2 - _itemWidth / 2 <= right);
        if (_scaleMinValue == 1 || _scaleMaxDistance <= 0) continue;
        const float wx = page->convertToWorldSpace(center).x;
        const float dx = std::fabs(std::trunc(wx - center.x));
        // Example: with a minimum scale of 0.8, a maximum distance of 300 and a page centre 150
        // from the screen centre, the scale is 1 - 0.2*0.5 = 0.9.
        page->setScale(1 - (1 - _scaleMinValue) * std::min(dx, _scaleMaxDistance) / _scaleMaxDistance);
    }
}

// ---- motion ----

void GameEngineScrollLayer::startBounce(int page, bool negate) {
    _state = 4;
    _nextPageIndex = page;
    // Example: a speed of 3000 gives a fraction of 1300/5300 ≈ 0.245, so the push is about 162 per
    // tick and the damping factor is about 0.76. Speeds are clamped to the range 1700 to 7000.
    const float v = std::clamp(std::fabs(_moveSpeed), 1700.0f, 7000.0f);
    _overBoundSpeedChanger = 150 + 50 * (v - 1700) / 5300;
    if (negate) _overBoundSpeedChanger = -_overBoundSpeedChanger;
    _overBoundSpeedReduceFactor = 0.8f - 0.15f * (v - 1700) / 5300;
    _moveSpeed *= _overBoundSpeedReduceFactor;
}

void GameEngineScrollLayer::flickStep(float& x, float dt) {
    const int n = _itemsPassed;
    const float s0 = _moveSpeed;
    // The slowest speed allowed before snapping grows with the number of pages passed. For example
    // 0 pages gives 1700, 1 gives 1768, 3 gives 1862 and 10 gives 1750.
    const float limit = float(n) * (75 - 70 * float(std::min(n, 10)) / 10) + 1700;
    if (std::fabs(_moveSpeed) <= limit) {
        if (std::fabs(_moveSpeed) < 1700) _moveSpeed = withSign(1700, s0);
        // Below that speed, the speed is held at 1700 and the target page is fixed once, as the
        // next page in the direction of travel.
        if (_quickSnapPage == -1) _quickSnapPage = _moveSpeed > 0 ? getNextPageRight() : getNextPageLeft();
    }
    if (isMovingRight()) {
        _moveSpeed -= 20;
        // Passing the target page moves the target one page on, cuts the speed by a fifth and
        // counts the page.
        if (_nextPageIndex != -1 && getNextPageRight() > _nextPageIndex) {
            _nextPageIndex += 1;
            _moveSpeed *= 0.8f;
            _itemsPassed += 1;
        }
    } else {
        _moveSpeed += 20;
        if (_nextPageIndex != -1 && getNextPageLeft() < _nextPageIndex) {
            _nextPageIndex -= 1;
            _moveSpeed *= 0.8f;
            _itemsPassed += 1;
        }
    }
    if (std::fabs(_moveSpeed) < 1700) _moveSpeed = withSign(1700, s0);
    float g = 1;
    if (_quickSnapPage != -1 && _itemWidth > 0) {
        const float q = std::fabs(std::fabs(x) - std::fabs(pageX(_quickSnapPage)));
        // Near the target the step shrinks. Example: with an item width of 475, the slowing zone
        // is 308.75 wide, so 100 px away gives g ≈ 0.66 and at the page g = 0.5.
        if (q < 0.65f * _itemWidth) g = 0.5f + 0.5f * q / (0.65f * _itemWidth);
    }
    x -= g * _moveSpeed * dt;
    if (std::fabs(_moveSpeed) <= limit && _quickSnapPage != -1) {
        const float target = pageX(_quickSnapPage);
        // The layer snaps and stops once it reaches or overshoots the target in its direction of
        // travel.
        if ((isMovingRight() && target >= x) || (_moveSpeed < 0 && target <= x)) {
            x = target;
            reset();
        }
    }
    // Running past either end turns the flick into a bounce back to that end page.
    if (x > pageX(0)) startBounce(0, false);
    if (x < pageX(totalScreens() - 1)) startBounce(totalScreens() - 1, true);
}

void GameEngineScrollLayer::tick(float dt) {
    updateItemWidth();
    _timeBeforeAllowSelect -= dt;
    float x = position().x;
    // An idle layer does not write its position, so a `moveToPage` action can move it. A state
    // that ends during this tick still writes its final x.
    const bool still = _state == 0 && !_allowAutoMove;
    const auto arrive = [this, &x] {
        const float target = pageX(_nextPageIndex);
        // Snaps to the target page and stops once x reaches or passes it in the direction of
        // travel.
        if ((isMovingRight() && target >= x) || (!isMovingRight() && target <= x)) {
            x = target;
            reset();
        }
    };
    if (totalScreens() > 0) {
        switch (_state) {
            case 1:
                // After more than 5 px of drag, x closes 30% of the gap each tick. For example 0
                // towards -100 gives -30, then -51.
                if (_movedDistance > 5) x = 0.3f * _ptDestination.x + 0.7f * x;
                break;
            case 2:
                x = trimPosition(x - _moveSpeed * dt);
                arrive();
                break;
            case 3:
                x -= _moveSpeed * dt;
                // The return from past an end speeds up by 10% each tick.
                _moveSpeed *= 1.1f;
                arrive();
                break;
            case 4: {
                // The push opposes the overshoot and is added once per tick, not scaled by dt. It
                // damps the speed while the layer is still moving outward, and stops the layer on
                // reaching the end page.
                _moveSpeed += _overBoundSpeedChanger;
                x -= _moveSpeed * dt;
                const float target = pageX(_nextPageIndex);
                if (_overBoundSpeedChanger > 0) {
                    if (_moveSpeed < 0) _moveSpeed *= _overBoundSpeedReduceFactor;
                    if (target >= x) {
                        x = target;
                        reset();
                    }
                } else {
                    if (_moveSpeed > 0) _moveSpeed *= _overBoundSpeedReduceFactor;
                    if (target <= x) {
                        x = target;
                        reset();
                    }
                }
                break;
            }
            default:
                if (_allowAutoMove) flickStep(x, dt);
                break;
        }
        if (!still) setPosition(CGPointMake(x, position().y));
    }
    // Recomputed from the position every tick, so `currentScreen` follows the nearest page during
    // any motion.
    _currentScreen = pageNumberForPosition(position());
    updateVisability();
}

// ---- page dots ----

void GameEngineScrollLayer::visit() {
    QNLayer::visit();
    if (!_showPagesIndicator || !visible() || totalScreens() == 0) return;
    const int n = totalScreens();
    std::vector<CGPoint> dots(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        dots[size_t(i)] = CGPointMake(_pagesIndicatorPosition.x + (float(i) - float(n - 1) / 2) * 16, _pagesIndicatorPosition.y);
    primitiveSetPointSize(6 * globalContentScale);
    glCacheBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    const _qnColor4B normal = _pagesIndicatorNormalColor, selected = _pagesIndicatorSelectedColor;
    primitiveSetColor(normal.r, normal.g, normal.b, normal.a);
    primitiveDrawPoints(dots.data(), unsigned(n));
    // All dots are drawn in the normal colour first, then the current page's dot is drawn over it
    // in the selected colour.
    if (_currentScreen >= 0 && _currentScreen < n) {
        primitiveSetColor(selected.r, selected.g, selected.b, selected.a);
        primitiveDrawPoint(dots[size_t(_currentScreen)]);
    }
    // Sets the point size back to 1 after drawing.
    primitiveSetPointSize(1);
}
