#pragma once
// Interval actions that run other actions (sequence, repeat, spawn, delay, reverse time, targeted)
// and the ones that change one node property over time (rotate, move, skew, jump, bezier, scale,
// blink, fade, tint).
//
// Composites drive their members through startWithTarget/update/stop only; a member's own step()
// is never called, so its first tick and elapsed time play no part. "By" actions stack: each
// frame they add the node's movement by others since their last update to their start point.
//
// Factories return autoreleased actions or nullptr; copy() returns an owned, unstarted action;
// reverse() returns an autoreleased action or nullptr when there is none.
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "engine/base/QNTypes.h"
#include "engine/actions/QNAction.h"
#include "platform/foundation/Geometry.h"

// ---------------------------------------------------------------------------------------------
// Composites

class QNSequence : public QNActionInterval {
public:
    // Folds from the left: (a, b, c) is ((a, b), c). One action comes back unwrapped; the list
    // ends at the first nullptr; an empty list gives nullptr.
    static QNFiniteTimeAction* actions(std::initializer_list<QNFiniteTimeAction*> actions);
    static QNFiniteTimeAction* actionWithArray(const std::vector<QNFiniteTimeAction*>& actions);
    static QNFiniteTimeAction* actionsWithArray(const std::vector<QNFiniteTimeAction*>& actions) {
        return actionWithArray(actions);
    }
    static QNSequence* actionOne(QNFiniteTimeAction* one, QNFiniteTimeAction* two);

    using QNActionInterval::initWithDuration;
    // Refuses a missing member.
    bool initOne(QNFiniteTimeAction* one, QNFiniteTimeAction* two);
    QNSequence* copy() const override;
    void startWithTarget(NSObject* target) override;
    void stop() override;
    void update(float t) override;
    // nullptr when a member has no reverse.
    QNSequence* reverse() const override;

protected:
    Ref<QNFiniteTimeAction> _actions[2];
    float _split = 0;
    int _last = -1;
};

class QNRepeat : public QNActionInterval {
public:
    static QNRepeat* actionWithAction(QNFiniteTimeAction* action, uint32_t times);
    using QNActionInterval::initWithDuration;
    bool initWithAction(QNFiniteTimeAction* action, uint32_t times);
    QNRepeat* copy() const override;
    void startWithTarget(NSObject* target) override;
    void stop() override;
    void update(float t) override;
    bool isDone() const override { return _total == _times; }
    QNRepeat* reverse() const override;
    QNFiniteTimeAction* innerAction() const { return _innerAction; }
    void setInnerAction(QNFiniteTimeAction* action) { _innerAction = action; }

protected:
    uint32_t _times = 0;
    uint32_t _total = 0;
    float _nextDt = 0;
    bool _isActionInstant = false;
    Ref<QNFiniteTimeAction> _innerAction;
};

class QNSpawn : public QNActionInterval {
public:
    static QNFiniteTimeAction* actions(std::initializer_list<QNFiniteTimeAction*> actions);
    static QNFiniteTimeAction* actionWithArray(const std::vector<QNFiniteTimeAction*>& actions);
    static QNFiniteTimeAction* actionsWithArray(const std::vector<QNFiniteTimeAction*>& actions) {
        return actionWithArray(actions);
    }
    static QNSpawn* actionOne(QNFiniteTimeAction* one, QNFiniteTimeAction* two);

    using QNActionInterval::initWithDuration;
    // Pads the shorter member with a delay so both see the same t.
    bool initOne(QNFiniteTimeAction* one, QNFiniteTimeAction* two);
    QNSpawn* copy() const override;
    void startWithTarget(NSObject* target) override;
    void stop() override;
    void update(float t) override;
    QNSpawn* reverse() const override;

protected:
    Ref<QNFiniteTimeAction> _one;
    Ref<QNFiniteTimeAction> _two;
};

class QNDelayTime : public QNActionInterval {
public:
    static QNDelayTime* actionWithDuration(float d);
    QNDelayTime* copy() const override;
    void update(float) override {}
    QNDelayTime* reverse() const override;
};

class QNReverseTime : public QNActionInterval {
public:
    static QNReverseTime* actionWithAction(QNFiniteTimeAction* action);
    using QNActionInterval::initWithDuration;
    bool initWithAction(QNFiniteTimeAction* action);
    QNReverseTime* copy() const override;
    void startWithTarget(NSObject* target) override;
    void stop() override;
    void update(float t) override;
    // A copy of the wrapped action (an instant one comes wrapped in a reverse-time of itself).
    QNActionInterval* reverse() const override;

protected:
    Ref<QNFiniteTimeAction> _other;
};

// Runs its action on another object than the one it is started on.
class QNTargetedAction : public QNActionInterval {
public:
    static QNTargetedAction* actionWithTarget(NSObject* target, QNFiniteTimeAction* action);
    using QNActionInterval::initWithDuration;
    bool initWithTarget(NSObject* target, QNFiniteTimeAction* action);
    QNTargetedAction* copy() const override;
    // Records the object it is started on (so the manager can drop it when done), then starts
    // the action on the forced target.
    void startWithTarget(NSObject* target) override;
    void stop() override;
    void update(float t) override;
    NSObject* forcedTarget() const { return _forcedTarget; }
    void setForcedTarget(NSObject* target) { _forcedTarget = target; }

protected:
    Ref<NSObject> _forcedTarget;
    Ref<QNFiniteTimeAction> _action;
};

// ---------------------------------------------------------------------------------------------
// Node properties

class QNRotateTo : public QNActionInterval {
public:
    static QNRotateTo* actionWithDuration(float d, float angle);
    static QNRotateTo* actionWithDuration(float d, float angleX, float angleY);
    using QNActionInterval::initWithDuration;
    bool initWithDuration(float d, float angle);
    bool initWithDuration(float d, float angleX, float angleY);
    QNRotateTo* copy() const override;
    void startWithTarget(NSObject* target) override;
    void update(float t) override;

protected:
    float _dstAngleX = 0, _startAngleX = 0, _diffAngleX = 0;
    float _dstAngleY = 0, _startAngleY = 0, _diffAngleY = 0;
};

class QNRotateBy : public QNActionInterval {
public:
    static QNRotateBy* actionWithDuration(float d, float angle);
    static QNRotateBy* actionWithDuration(float d, float angleX, float angleY);
    using QNActionInterval::initWithDuration;
    bool initWithDuration(float d, float angle);
    bool initWithDuration(float d, float angleX, float angleY);
    QNRotateBy* copy() const override;
    void startWithTarget(NSObject* target) override;
    void update(float t) override;
    QNRotateBy* reverse() const override;

protected:
    float _angleX = 0, _startAngleX = 0;
    float _angleY = 0, _startAngleY = 0;
};

class QNMoveBy : public QNActionInterval {
public:
    static QNMoveBy* actionWithDuration(float d, CGPoint deltaPosition);
    using QNActionInterval::initWithDuration;
    bool initWithDuration(float d, CGPoint deltaPosition);
    QNMoveBy* copy() const override;
    void startWithTarget(NSObject* target) override;
    void update(float t) override;
    QNMoveBy* reverse() const override;

protected:
    CGPoint _positionDelta{};
    CGPoint _startPos{};
    CGPoint _previousPos{};
};

class QNMoveTo : public QNMoveBy {
public:
    static QNMoveTo* actionWithDuration(float d, CGPoint position);
    using QNActionInterval::initWithDuration;
    bool initWithDuration(float d, CGPoint position);
    QNMoveTo* copy() const override;
    void startWithTarget(NSObject* target) override;
    // An absolute move has no reverse.
    QNMoveBy* reverse() const override { return nullptr; }

protected:
    CGPoint _endPosition{};
};

class QNSkewTo : public QNActionInterval {
public:
    static QNSkewTo* actionWithDuration(float d, float skewX, float skewY);
    using QNActionInterval::initWithDuration;
    bool initWithDuration(float d, float skewX, float skewY);
    QNSkewTo* copy() const override;
    void startWithTarget(NSObject* target) override;
    void update(float t) override;

protected:
    float _skewX = 0, _skewY = 0;  // the amounts of a skew-by, kept from creation
    float _startSkewX = 0, _startSkewY = 0;
    float _endSkewX = 0, _endSkewY = 0;
    float _deltaX = 0, _deltaY = 0;
};

class QNSkewBy : public QNSkewTo {
public:
    static QNSkewBy* actionWithDuration(float d, float deltaSkewX, float deltaSkewY);
    using QNActionInterval::initWithDuration;
    bool initWithDuration(float d, float deltaSkewX, float deltaSkewY);
    // Carries the amounts given at creation, also after a start.
    QNSkewBy* copy() const override;
    void startWithTarget(NSObject* target) override;
    QNSkewBy* reverse() const override;
};

class QNJumpBy : public QNActionInterval {
public:
    static QNJumpBy* actionWithDuration(float d, CGPoint position, float height, uint32_t jumps);
    using QNActionInterval::initWithDuration;
    bool initWithDuration(float d, CGPoint position, float height, uint32_t jumps);
    QNJumpBy* copy() const override;
    void startWithTarget(NSObject* target) override;
    void update(float t) override;
    QNJumpBy* reverse() const override;

protected:
    CGPoint _startPosition{};
    CGPoint _delta{};
    float _height = 0;
    uint32_t _jumps = 0;
    CGPoint _previousPos{};
};

class QNJumpTo : public QNJumpBy {
public:
    static QNJumpTo* actionWithDuration(float d, CGPoint position, float height, uint32_t jumps);
    using QNActionInterval::initWithDuration;
    bool initWithDuration(float d, CGPoint position, float height, uint32_t jumps);
    QNJumpTo* copy() const override;
    // Every start aims at the end point given at creation.
    void startWithTarget(NSObject* target) override;
    QNJumpBy* reverse() const override { return nullptr; }

protected:
    CGPoint _endPosition{};
};

struct _qnBezierConfig {
    CGPoint endPosition;
    CGPoint controlPoint_1;
    CGPoint controlPoint_2;
};

class QNBezierBy : public QNActionInterval {
public:
    static QNBezierBy* actionWithDuration(float d, const _qnBezierConfig& config);
    using QNActionInterval::initWithDuration;
    bool initWithDuration(float d, const _qnBezierConfig& config);
    QNBezierBy* copy() const override;
    void startWithTarget(NSObject* target) override;
    void update(float t) override;
    QNBezierBy* reverse() const override;

protected:
    _qnBezierConfig _config{};
    CGPoint _startPosition{};
    CGPoint _previousPosition{};
};

class QNBezierTo : public QNBezierBy {
public:
    static QNBezierTo* actionWithDuration(float d, const _qnBezierConfig& config);
    using QNActionInterval::initWithDuration;
    bool initWithDuration(float d, const _qnBezierConfig& config);
    QNBezierTo* copy() const override;
    void startWithTarget(NSObject* target) override;
    QNBezierBy* reverse() const override { return nullptr; }

protected:
    _qnBezierConfig _toConfig{};
};

// What the scale actions drive on a target that is not a node (the framework's camera).
class QNScaleProtocol {
public:
    virtual ~QNScaleProtocol() = default;
    virtual float scaleX() const = 0;
    virtual float scaleY() const = 0;
    virtual void setScaleX(float scaleX) = 0;
    virtual void setScaleY(float scaleY) = 0;
};

class QNScaleTo : public QNActionInterval {
public:
    static QNScaleTo* actionWithDuration(float d, float scale);
    static QNScaleTo* actionWithDuration(float d, float scaleX, float scaleY);
    using QNActionInterval::initWithDuration;
    bool initWithDuration(float d, float scale);
    bool initWithDuration(float d, float scaleX, float scaleY);
    QNScaleTo* copy() const override;
    void startWithTarget(NSObject* target) override;
    void update(float t) override;

protected:
    float _startScaleX = 0, _startScaleY = 0;
    float _endScaleX = 0, _endScaleY = 0;
    float _deltaX = 0, _deltaY = 0;
};

class QNScaleBy : public QNScaleTo {
public:
    static QNScaleBy* actionWithDuration(float d, float scale);
    static QNScaleBy* actionWithDuration(float d, float scaleX, float scaleY);
    QNScaleBy* copy() const override;
    void startWithTarget(NSObject* target) override;
    QNScaleBy* reverse() const override;
};

class QNBlink : public QNActionInterval {
public:
    static QNBlink* actionWithDuration(float d, uint32_t blinks);
    using QNActionInterval::initWithDuration;
    bool initWithDuration(float d, uint32_t blinks);
    QNBlink* copy() const override;
    void startWithTarget(NSObject* target) override;
    void update(float t) override;
    // Restores the visibility found at start.
    void stop() override;
    QNBlink* reverse() const override;

protected:
    uint32_t _times = 0;
    bool _originalState = true;
};

class QNFadeIn : public QNActionInterval {
public:
    static QNFadeIn* actionWithDuration(float d);
    QNFadeIn* copy() const override;
    void update(float t) override;
    QNActionInterval* reverse() const override;
};

class QNFadeOut : public QNActionInterval {
public:
    static QNFadeOut* actionWithDuration(float d);
    QNFadeOut* copy() const override;
    void update(float t) override;
    QNActionInterval* reverse() const override;
};

class QNFadeTo : public QNActionInterval {
public:
    static QNFadeTo* actionWithDuration(float d, uint8_t opacity);
    using QNActionInterval::initWithDuration;
    bool initWithDuration(float d, uint8_t opacity);
    QNFadeTo* copy() const override;
    void startWithTarget(NSObject* target) override;
    void update(float t) override;

protected:
    uint8_t _toOpacity = 0;
    uint8_t _fromOpacity = 0;
};

class QNTintTo : public QNActionInterval {
public:
    static QNTintTo* actionWithDuration(float d, uint8_t red, uint8_t green, uint8_t blue);
    using QNActionInterval::initWithDuration;
    bool initWithDuration(float d, uint8_t red, uint8_t green, uint8_t blue);
    QNTintTo* copy() const override;
    void startWithTarget(NSObject* target) override;
    void update(float t) override;

protected:
    _qnColor3B _to{};
    _qnColor3B _from{};
};

class QNTintBy : public QNActionInterval {
public:
    static QNTintBy* actionWithDuration(float d, int16_t deltaRed, int16_t deltaGreen, int16_t deltaBlue);
    using QNActionInterval::initWithDuration;
    bool initWithDuration(float d, int16_t deltaRed, int16_t deltaGreen, int16_t deltaBlue);
    QNTintBy* copy() const override;
    void startWithTarget(NSObject* target) override;
    void update(float t) override;
    QNTintBy* reverse() const override;

protected:
    int16_t _deltaR = 0, _deltaG = 0, _deltaB = 0;
    int16_t _fromR = 0, _fromG = 0, _fromB = 0;
};

// A colour or opacity value as a byte: truncated toward zero, and held to 0..255 so eased times
// outside 0..1 (back, elastic) cannot overflow it.
uint8_t qnColorByte(float value);
