#pragma once
// The framework's 2D camera: a world position (the world point at the screen's lower-left corner)
// and a zoom. It converts between world and screen points, tests visibility, moves with optional
// inertia and a lower bound for y, and is applied to a layer by moving and scaling that layer.
// Timed moves run as actions with the camera as their target. Main thread only.
#include "engine/actions/QNActionInterval.h"
#include "platform/foundation/Geometry.h"
#include "platform/foundation/NSObject.h"

class QNAction;
class QNNode;

class GameEngineCamera : public NSObject, public QNScaleProtocol {
public:
    // First call: creates it into gameEngineCamera.
    static GameEngineCamera* Instance();

    bool init();

    // World position; positionIntern (the layer offset) follows as position x scaleX.
    void setPosition(CGPoint p);
    CGPoint position() const { return _position; }
    // Layer offset; the position follows as q / scaleX.
    void setPositionIntern(CGPoint q);
    CGPoint positionIntern() const { return _positionIntern; }

    bool isVisibleOnScreen(CGPoint worldPoint) const;
    bool isVisibleOnScreen(CGPoint worldPoint, float tolerance) const;

    // Ignored while locked.
    void moveBy(CGPoint d);
    void moveXTo(float x);
    void moveYTo(float y);
    void moveXBy(float dx);
    void moveYBy(float dy);
    // Ignored while locked; smoothed by the inertias.
    void moveTo(CGPoint p);

    CGPoint getScreenPos(CGPoint worldPoint) const;
    CGPoint getWorldPos(CGPoint screenPoint) const;
    CGPoint getWorldPos(CGPoint screenPoint, bool includeScale) const;
    float getScreenX(float x) const;
    float getScreenX(float x, bool includeScale) const;
    float getScreenY(float y) const;
    float getScreenY(float y, bool includeScale) const;
    float getWorldX(float x) const;
    float getWorldX(float x, bool includeScale) const;
    float getWorldY(float y) const;

    void stopAllActions();
    // Scale 1, position (0, 0), unlocked, no running moves.
    void reset();
    // Moves and scales the layer (ignored while locked); the factor is not read.
    void applyToLayer(QNNode* layer, float scaleFactor);
    QNAction* runAction(QNAction* action);

    // Moves over `duration` (after `delay`) so that p ends at the lower-left corner at zoom s, then
    // calls the target's method when one is given.
    void moveTo(CGPoint p, float s, float duration, float delay, NSObject* target, void (NSObject::*selector)());
    void moveTo(CGPoint p, float s, float duration, NSObject* target, void (NSObject::*selector)());
    void moveTo(CGPoint p, float s, float duration);
    void moveTo(CGPoint p, float duration);

    // Both zooms; the layer offset stays, so the position becomes positionIntern / s.
    void setScale(float s);
    float scale() const { return _scaleX; }
    void setScaleX(float s) override { setScale(s); }
    float scaleX() const override { return _scaleX; }
    void setScaleY(float s) override { _scaleY = s; }
    float scaleY() const override { return _scaleY; }

    // Origin at the position, size the logical screen size / scale.
    CGRect rect() const;

    // Both inertias, held to [0, 1].
    void setInertia(float v);
    void setInertiaX(float x, float y) {
        _inertiaX = x;
        _inertiaY = y;
    }

    float minPositionY() const { return _minPositionY; }
    void setMinPositionY(float v) { _minPositionY = v; }
    bool minPositionYActive() const { return _minPositionYActive; }
    void setMinPositionYActive(bool v) { _minPositionYActive = v; }
    bool locked() const { return _locked; }
    void setLocked(bool v) { _locked = v; }

protected:
    ~GameEngineCamera() override;

private:
    CGPoint _position;
    CGPoint _positionIntern;
    float _scale = 1;
    float _scaleX = 1;
    float _scaleY = 1;
    bool _locked = false;
    float _inertiaX = 0;
    float _inertiaY = 0;
    float _minPositionY = 0;
    bool _minPositionYActive = false;
};

// Moves the camera's layer offset (positionIntern) from a start to an end point.
class ActionMoveCamera : public QNActionInterval {
public:
    static ActionMoveCamera* actionWithDuration(float duration, CGPoint startPosition, CGPoint position);
    using QNActionInterval::initWithDuration;
    bool initWithDuration(float duration, CGPoint startPosition, CGPoint position);
    ActionMoveCamera* copy() const override;
    void startWithTarget(NSObject* target) override;
    void update(float t) override;

protected:
    CGPoint _endPosition;
    CGPoint _startPosition;
    CGPoint _delta;
};

extern GameEngineCamera* gameEngineCamera;
