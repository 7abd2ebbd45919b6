/*
 * Holds a world position and a zoom, and keeps a derived layer offset, positionIntern, equal to
 * the position times scaleX. setPosition and setPositionIntern each write both values, and both
 * apply the optional lower bound on world y. Immediate moves go through setPosition and are
 * skipped while locked. Timed moves run two actions on the shared action manager with the camera
 * as target: one animates positionIntern through ActionMoveCamera, the other animates the zoom
 * through the camera's scale protocol. applyToLayer copies the offset and zoom onto a layer.
 */
#include "framework/render/GameEngineCamera.h"

#include <algorithm>

#include "engine/actions/QNActionInstant.h"
#include "engine/actions/QNActionManager.h"
#include "engine/base/QNNode.h"
#include "framework/services/GameEngineDevice.h"
#include "framework/services/GameEngineMath.h"

GameEngineCamera* gameEngineCamera = nullptr;

namespace {
CGSize screenSize() { return gameEngineDevice ? gameEngineDevice->logicalScreenSize() : CGSize{}; }

bool contains(CGRect r, CGPoint p) {
    // Without the math service, a point lying on any edge counts as inside.
    if (gameEngineMath) return gameEngineMath->rect(r, p);
    return r.origin.x <= p.x && p.x <= r.origin.x + r.size.width && r.origin.y <= p.y &&
           p.y <= r.origin.y + r.size.height;
}

QNActionManager* actionManager() { return QNActionManager::sharedManager(); }
}  // namespace

GameEngineCamera* GameEngineCamera::Instance() {
    if (!gameEngineCamera) {
        gameEngineCamera = new GameEngineCamera();
        gameEngineCamera->init();
    }
    return gameEngineCamera;
}

GameEngineCamera::~GameEngineCamera() {
    if (gameEngineCamera == this) gameEngineCamera = nullptr;
}

bool GameEngineCamera::init() {
    reset();
    _inertiaX = 0;
    _inertiaY = 0;
    return true;
}

void GameEngineCamera::setPosition(CGPoint p) {
    if (_minPositionYActive && p.y < _minPositionY) p.y = _minPositionY;
    _position = p;
    // Both offset components use scaleX, so a separate scaleY never affects the offset: position
    // (10, 20) at scale 2 gives (20, 40).
    _positionIntern = CGPointMake(p.x * _scaleX, p.y * _scaleX);
}

void GameEngineCamera::setPositionIntern(CGPoint q) {
    // The bound is a world y: compare the world value, as setPosition does.
    if (_minPositionYActive && q.y / _scaleX < _minPositionY) q.y = _minPositionY * _scaleX;
    _position = CGPointMake(q.x / _scaleX, q.y / _scaleX);
    _positionIntern = q;
}

bool GameEngineCamera::isVisibleOnScreen(CGPoint p) const {
    const CGSize s = screenSize();
    // The visible world rectangle starts at the position and spans the screen divided by each
    // zoom: a 480 x 320 screen at scale 2 covers 240 x 160 world units.
    return contains(CGRectMake(_position.x, _position.y, s.width / _scaleX, s.height / _scaleY), p);
}

bool GameEngineCamera::isVisibleOnScreen(CGPoint p, float t) const {
    const CGSize s = screenSize();
    // The margin moves the origin by t world units, but the size grows by 2t before it is divided
    // by the zoom.
    return contains(CGRectMake(_position.x - t, _position.y - t, (s.width + 2 * t) / _scaleX,
                               (s.height + 2 * t) / _scaleY),
                    p);
}

void GameEngineCamera::moveBy(CGPoint d) {
    if (!_locked) setPosition(CGPointMake(_position.x + d.x, _position.y + d.y));
}
void GameEngineCamera::moveXTo(float x) {
    if (!_locked) setPosition(CGPointMake(x, _position.y));
}
void GameEngineCamera::moveYTo(float y) {
    if (!_locked) setPosition(CGPointMake(_position.x, y));
}
void GameEngineCamera::moveXBy(float dx) {
    if (!_locked) setPosition(CGPointMake(_position.x + dx, _position.y));
}
void GameEngineCamera::moveYBy(float dy) {
    if (!_locked) setPosition(CGPointMake(_position.x, _position.y + dy));
}

void GameEngineCamera::moveTo(CGPoint p) {
    if (_locked) return;
    if (_inertiaX != 0 || _inertiaY != 0) {
        // Each axis moves only the inertia's fraction of the way: inertia 0.25 from x 100 towards
        // 200 gives 125. With both inertias at 0 the blend is skipped and the camera jumps.
        p.x = p.x * _inertiaX + (1 - _inertiaX) * _position.x;
        p.y = p.y * _inertiaY + (1 - _inertiaY) * _position.y;
    }
    setPosition(p);
}

CGPoint GameEngineCamera::getScreenPos(CGPoint p) const {
    // Screen points are measured from the lower-left corner and scaled. The one-argument
    // getWorldPos and getScreenX/Y/getWorldX/Y overloads leave the scaling out.
    return CGPointMake((p.x - _position.x) * _scaleX, (p.y - _position.y) * _scaleX);
}
CGPoint GameEngineCamera::getWorldPos(CGPoint p) const { return CGPointMake(p.x + _position.x, p.y + _position.y); }
CGPoint GameEngineCamera::getWorldPos(CGPoint p, bool includeScale) const {
    if (!includeScale) return getWorldPos(p);
    return CGPointMake(p.x / scale() + _position.x, p.y / scale() + _position.y);
}
float GameEngineCamera::getScreenX(float x) const { return x - _position.x; }
float GameEngineCamera::getScreenX(float x, bool includeScale) const {
    const float d = x - _position.x;
    return includeScale ? d * scale() : d;
}
float GameEngineCamera::getScreenY(float y) const { return y - _position.y; }
float GameEngineCamera::getScreenY(float y, bool includeScale) const {
    const float d = y - _position.y;
    return includeScale ? d * scale() : d;
}
float GameEngineCamera::getWorldX(float x) const { return x + _position.x; }
float GameEngineCamera::getWorldX(float x, bool includeScale) const {
    return includeScale ? x / scale() + _position.x : x + _position.x;
}
float GameEngineCamera::getWorldY(float y) const { return y + _position.y; }

void GameEngineCamera::stopAllActions() {
    if (QNActionManager* m = actionManager()) m->removeAllActionsFromTarget(this);
}

void GameEngineCamera::reset() {
    setScale(1);
    setPosition(CGPointZero);
    _locked = false;
    stopAllActions();
}

void GameEngineCamera::applyToLayer(QNNode* layer, float scaleFactor) {
    (void)scaleFactor;
    if (_locked || !layer) return;
    // Negating the offset puts the world point at the camera position on the layer's origin, since
    // the layer shows a world point w at (w - position) x scale.
    layer->setPosition(CGPointMake(-_positionIntern.x, -_positionIntern.y));
    layer->setScale(_scaleX);
}

QNAction* GameEngineCamera::runAction(QNAction* action) {
    if (QNActionManager* m = actionManager(); m && action) m->addAction(action, this, false);
    return action;
}

void GameEngineCamera::moveTo(CGPoint p, float s, float duration, float delay, NSObject* target,
                              void (NSObject::*selector)()) {
    const CGPoint end = CGPointMake(p.x * s, p.y * s);
    // The move starts from the offset as it is at call time, not when the delay ends. It ends at p
    // x s, so that p sits at the corner once the zoom reaches s.
    runAction(QNSequence::actions({QNDelayTime::actionWithDuration(delay),
                                   ActionMoveCamera::actionWithDuration(duration, _positionIntern, end)}));
    QNFiniteTimeAction* call =
        target && selector ? QNCallFunc::actionWithTarget(target, static_cast<SEL_CallFunc>(selector)) : nullptr;
    // This second sequence runs alongside the move with the same delay and duration. It animates
    // the zoom through the QNScaleProtocol the camera implements, and the callback, when given,
    // runs after it.
    runAction(QNSequence::actions(
        {QNDelayTime::actionWithDuration(delay), QNScaleTo::actionWithDuration(duration, s), call}));
}

void GameEngineCamera::moveTo(CGPoint p, float s, float duration, NSObject* target, void (NSObject::*selector)()) {
    moveTo(p, s, duration, 0, target, selector);
}

void GameEngineCamera::moveTo(CGPoint p, float s, float duration) { moveTo(p, s, duration, 0, nullptr, nullptr); }

// Keeps the current zoom.
void GameEngineCamera::moveTo(CGPoint p, float duration) { moveTo(p, _scale, duration, 0, nullptr, nullptr); }

void GameEngineCamera::setScale(float s) {
    _scaleY = s;
    _scaleX = s;
    _scale = s;
    // Deriving the position again from the unchanged offset keeps the layer where it is and
    // reapplies the y bound. Offset (200, 100) at new scale 2 gives position (100, 50).
    setPositionIntern(_positionIntern);
}

CGRect GameEngineCamera::rect() const {
    const CGSize s = screenSize();
    return CGRectMake(_position.x, _position.y, s.width / scale(), s.height / scale());
}

void GameEngineCamera::setInertia(float v) {
    v = std::clamp(v, 0.0f, 1.0f);
    _inertiaX = v;
    _inertiaY = v;
}

// ---- ActionMoveCamera ----

ActionMoveCamera* ActionMoveCamera::actionWithDuration(float duration, CGPoint startPosition, CGPoint position) {
    auto* a = new ActionMoveCamera();
    return autoreleasedIf(a, a->initWithDuration(duration, startPosition, position));
}

bool ActionMoveCamera::initWithDuration(float duration, CGPoint startPosition, CGPoint position) {
    if (!QNActionInterval::initWithDuration(duration)) return false;
    _startPosition = startPosition;
    _endPosition = position;
    return true;
}

ActionMoveCamera* ActionMoveCamera::copy() const {
    auto* a = new ActionMoveCamera();
    // The copy is returned without autorelease, unlike the result of actionWithDuration.
    a->initWithDuration(_duration, _startPosition, _endPosition);
    return a;
}

void ActionMoveCamera::startWithTarget(NSObject* target) {
    QNActionInterval::startWithTarget(target);
    // The delta is taken when the action starts, but the start point was fixed when the action was
    // made.
    _delta = CGPointMake(_endPosition.x - _startPosition.x, _endPosition.y - _startPosition.y);
}

// t runs from 0 to 1, so the offset moves linearly. A target other than a camera is ignored.
void ActionMoveCamera::update(float t) {
    if (auto* camera = dynamic_cast<GameEngineCamera*>(_target))
        camera->setPositionIntern(CGPointMake(_startPosition.x + _delta.x * t, _startPosition.y + _delta.y * t));
}
