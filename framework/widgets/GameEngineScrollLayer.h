#pragma once
// A horizontally paged container: full-screen pages side by side that the user drags and flicks.
// It glides with inertia, passes pages on a strong flick, bounces back past either end and always
// comes to rest exactly on a page. Pages may shrink away from the centre, pages off screen are
// hidden, a row of dots can show the current page, and a delegate hears which page it settled on.
// Left and Right turn a page too.
//
// Positions: the layer's x for page i is -i * pitch, where pitch is the layer's width less
// `pagesWidthOffset`. A positive `moveSpeed` moves the content left, towards higher pages.
#include <cstdint>
#include <vector>

#include "engine/base/QNTypes.h"
#include "engine/layers/QNLayer.h"
#include "framework/input/GameEngineControllerProtocols.h"

class GameEngineScrollLayer;

class GameEngineScrollLayerDelegate {
public:
    virtual ~GameEngineScrollLayerDelegate() = default;
    virtual void scrollLayerScrolledToPageNumber(GameEngineScrollLayer* layer, int page) {
        (void)layer, (void)page;
    }
};

class GameEngineScrollLayer : public QNLayer, public GameEngineControllerKeyDelegate {
public:
    // Autoreleased; nullptr when the offset leaves no room between pages.
    static GameEngineScrollLayer* nodeWithLayers(const std::vector<QNNode*>& layers, int widthOffset);
    // The pages are kept, not copied. An offset of the layer's width or more is refused.
    bool initWithLayers(const std::vector<QNNode*>& layers, int widthOffset);

    void onEnter() override;
    void onExit() override;
    // A targeted handler at priority -129 that claims touches without swallowing them.
    void registerWithTouchDispatcher() override;
    bool qnTouchBegan(UITouch* touch, UIEvent* event) override;
    void qnTouchMoved(UITouch* touch, UIEvent* event) override;
    void qnTouchEnded(UITouch* touch, UIEvent* event) override;
    // Logical points.
    bool qnDown(CGPoint point);
    void qnMove(CGPoint point);
    void qnUp(CGPoint point);
    // Event times come from the touches' events; tests set them directly.
    void setEventTimeStamp(double seconds) { _eventTimeStamp = seconds; }
    double eventTimeStamp() const { return _eventTimeStamp; }

    // ---- pages ----
    int totalScreens() const { return int(_layers.size()); }
    int currentScreen() const { return _currentScreen; }
    const std::vector<Ref<QNNode>>& pages() const { return _layers; }
    void addPage(QNNode* page);
    void addPage(QNNode* page, int index);
    void removePage(QNNode* page);
    void removePageWithNumber(int index);
    void removeAllPages();
    // Glides there in 0.3 s, then tells the delegate.
    void moveToPage(int index);
    // Jumps there without telling the delegate.
    void selectPage(int index);
    void moveToPageEnded();
    // Left and Right glide a page as a drag would, while the layer shows and no finger is on it;
    // NO at either end, where the key is left for others.
    bool onControllerKeyDown(int32_t key) override;
    bool onControllerKeyUp(int32_t) override { return false; }
    // For page content that tells a tap from a scroll: YES at most once per 0.15 s, and never
    // while the finger is down or the layer moves.
    bool canSelect();
    // Lets go of the finger (the layer stays visible).
    void hide() { _scrollTouch = false; }

    // ---- motion ----
    void tick(float dt);
    void reset();
    void resetSlideDistances();
    bool isMovingRight() const { return _moveSpeed > 0; }
    CGPoint positionForPageWithNumber(int index) const;
    int pageNumberForPosition(CGPoint position) const;
    int getNextPageRight() const;
    int getNextPageLeft() const;
    float trimPosition(float x) const;
    bool isPositionXOutOfBounds(float x) const { return getOutOfBoundsDirection(x) != 0; }
    // 1 beyond page 0, 2 beyond the last page, else 0.
    int getOutOfBoundsDirection(float x) const;
    float getDistanceBeyondBounds(float x) const;
    void addDistanceMeasure(float measure);
    float getSlidedDistanceX();
    void updatePages();
    void updateItemWidth();
    void updateVisability();
    // Draws the page dots after the layer and its pages.
    void visit() override;

    // ---- state, readable for tests and owners ----
    int state() const { return _state; }
    float moveSpeed() const { return _moveSpeed; }
    float itemWidth() const { return _itemWidth; }
    int nextPageIndex() const { return _nextPageIndex; }
    int itemsPassed() const { return _itemsPassed; }
    float movedDistance() const { return _movedDistance; }
    CGPoint ptDestination() const { return _ptDestination; }

    // ---- settings ----
    GameEngineScrollLayerDelegate* delegate() const { return _delegate; }
    void setDelegate(GameEngineScrollLayerDelegate* delegate) { _delegate = delegate; }
    float minimumTouchLengthToSlide() const { return _minimumTouchLengthToSlide; }
    void setMinimumTouchLengthToSlide(float v) { _minimumTouchLengthToSlide = v; }
    float minimumTouchLengthToChangePage() const { return _minimumTouchLengthToChangePage; }
    void setMinimumTouchLengthToChangePage(float v) { _minimumTouchLengthToChangePage = v; }
    float marginOffset() const { return _marginOffset; }
    void setMarginOffset(float v) { _marginOffset = v; }
    bool showPagesIndicator() const { return _showPagesIndicator; }
    void setShowPagesIndicator(bool v) { _showPagesIndicator = v; }
    CGPoint pagesIndicatorPosition() const { return _pagesIndicatorPosition; }
    void setPagesIndicatorPosition(CGPoint v) { _pagesIndicatorPosition = v; }
    _qnColor4B pagesIndicatorNormalColor() const { return _pagesIndicatorNormalColor; }
    void setPagesIndicatorNormalColor(_qnColor4B v) { _pagesIndicatorNormalColor = v; }
    _qnColor4B pagesIndicatorSelectedColor() const { return _pagesIndicatorSelectedColor; }
    void setPagesIndicatorSelectedColor(_qnColor4B v) { _pagesIndicatorSelectedColor = v; }
    float pagesWidthOffset() const { return _pagesWidthOffset; }
    // Refused (with a log line) when it leaves no room between pages.
    void setPagesWidthOffset(float offset);
    bool stealTouches() const { return _stealTouches; }
    void setStealTouches(bool v) { _stealTouches = v; }
    float scaleMaxDistance() const { return _scaleMaxDistance; }
    void setScaleMaxDistance(float v) { _scaleMaxDistance = v; }
    float scaleMinValue() const { return _scaleMinValue; }
    void setScaleMinValue(float v) { _scaleMinValue = v; }

protected:
    ~GameEngineScrollLayer() override = default;

private:
    float pitch() const;
    // The layer's x for page i.
    float pageX(int index) const { return -float(index) * pitch(); }
    int nextPage(bool right) const;
    void flickStep(float& x, float dt);
    void startBounce(int page, bool negate);
    CGPoint logicalPoint(UITouch* touch, UIEvent* event);

    GameEngineScrollLayerDelegate* _delegate = nullptr;
    int _currentScreen = 0;
    float _moveSpeed = 0;
    float _itemWidth = 0;
    CGPoint _ptReference{0, 0};
    float _movedDistance = 0;
    int _snapPage = 0, _snapSpeedModification = 0, _snapDirection = 0;
    bool _allowAutoMove = false;
    int _quickSnapPage = -1;
    float _slideX[2] = {0, 0};
    CGPoint _ptDestination{0, 0};
    int _nextPageIndex = -1;
    float _lastMoveDistX = 0;
    float _overBoundSpeedChanger = 0, _overBoundSpeedReduceFactor = 0;
    float _timeBeforeAllowSelect = 0;
    double _lastMoveTimeStamp = 0, _eventTimeStamp = 0;
    int _itemsPassed = 0;
    CGPoint _ptTouchStart{0, 0};
    int _prevScreen = 0;
    float _minimumTouchLengthToSlide = 10, _minimumTouchLengthToChangePage = 20;
    bool _showPagesIndicator = false;
    CGPoint _pagesIndicatorPosition{0, 0};
    int _state = 0;
    bool _stealTouches = true, _scrollTouch = false;
    std::vector<Ref<QNNode>> _layers;
    float _pagesWidthOffset = 0;
    float _marginOffset = 0;
    _qnColor4B _pagesIndicatorSelectedColor{255, 255, 255, 255};
    _qnColor4B _pagesIndicatorNormalColor{150, 150, 150, 255};
    float _scaleMaxDistance = 300, _scaleMinValue = 1;
};
