/*
 * Implements the action base classes. QNAction holds a target and tag. QNActionInterval turns
 * accumulated time into t in [0, 1] for update. QNActionInstant calls update(1) on every step.
 * QNRepeatForever restarts its inner interval each time it finishes. QNSpeed scales the time step
 * it passes to its inner action. startWithTarget must come before stepping, since it resets
 * elapsed time and the first-tick flag.
 */
#include "engine/actions/QNAction.h"

#include <cfloat>
#include <cstdio>

QNAction* QNAction::action() {
    auto* a = new QNAction();
    return autoreleasedIf(a, a->init());
}

bool QNAction::init() {
    _originalTarget = _target = nullptr;
    _tag = -1;
    return true;
}

std::string QNAction::description() const {
    char buf[128];
    // Text past 127 characters is cut off by snprintf.
    std::snprintf(buf, sizeof buf, "<%s = %p | Tag = %ld>", className().c_str(), static_cast<const void*>(this),
                  static_cast<long>(_tag));
    return buf;
}

QNAction* QNAction::copy() const {
    auto* a = new QNAction();
    a->init();
    a->setTag(_tag);
    return a;
}

void QNAction::startWithTarget(NSObject* target) { _originalTarget = _target = target; }

void QNAction::stop() { _target = nullptr; }

bool QNAction::isDone() const { return true; }

void QNAction::step(float) {}

void QNAction::update(float) {}

// ---- interval ----

QNActionInterval* QNActionInterval::actionWithDuration(float d) {
    auto* a = new QNActionInterval();
    return autoreleasedIf(a, a->initWithDuration(d));
}

// A plain init() of an interval fails, so it must be built through initWithDuration.
bool QNActionInterval::init() { return false; }

bool QNActionInterval::initWithDuration(float d) {
    if (!QNAction::init()) return false;
    // A zero duration would divide by zero in step().
    _duration = d == 0 ? FLT_EPSILON : d;
    _elapsed = 0;
    _firstTick = true;
    return true;
}

QNActionInterval* QNActionInterval::copy() const {
    auto* a = new QNActionInterval();
    a->initWithDuration(_duration);
    return a;
}

bool QNActionInterval::isDone() const { return _elapsed >= _duration; }

void QNActionInterval::step(float dt) {
    // With duration 2 and steps of 0.5, t goes 0, 0.25, 0.5, 0.75, 1, so the first frame's dt is
    // dropped.
    if (_firstTick) {
        // The first frame shows the start state whatever its time step.
        _firstTick = false;
        _elapsed = 0;
    } else {
        _elapsed += dt;
    }
    // A duration set to 0 or below through setDuration is treated as epsilon, keeping the division
    // finite. Such an action reaches t = 1 on its second step.
    float t = _elapsed / (_duration > FLT_EPSILON ? _duration : FLT_EPSILON);
    // Clamps overshoot: elapsed 3 of duration 2 gives 1.5, reported as 1.
    t = 1.0f < t ? 1.0f : t;
    t = t > 0 ? t : 0;  // also turns NaN into 0
    update(t);
}

void QNActionInterval::startWithTarget(NSObject* target) {
    QNFiniteTimeAction::startWithTarget(target);
    _elapsed = 0;
    _firstTick = true;
}

// ---- instant ----

bool QNActionInstant::init() {
    if (!QNAction::init()) return false;
    _duration = 0;
    return true;
}

QNActionInstant* QNActionInstant::copy() const {
    auto* a = new QNActionInstant();
    a->init();
    return a;
}

void QNActionInstant::step(float) { update(1); }

void QNActionInstant::update(float) {}

// The copy is new and autoreleased, not this object.
QNActionInstant* QNActionInstant::reverse() const { return autoreleased(copy()); }

// ---- repeat forever ----

QNRepeatForever* QNRepeatForever::actionWithAction(QNActionInterval* action) {
    auto* a = new QNRepeatForever();
    return autoreleasedIf(a, a->initWithAction(action));
}

bool QNRepeatForever::initWithAction(QNActionInterval* action) {
    if (!QNAction::init()) return false;
    _innerAction = action;
    return true;
}

QNRepeatForever* QNRepeatForever::copy() const {
    auto* a = new QNRepeatForever();
    // The inner action is copied too, so the copy never shares running state with the original.
    a->initWithAction(_innerAction ? autoreleased(_innerAction->copy()) : nullptr);
    return a;
}

void QNRepeatForever::startWithTarget(NSObject* target) {
    QNAction::startWithTarget(target);
    if (_innerAction) _innerAction->startWithTarget(target);
}

void QNRepeatForever::step(float dt) {
    if (!_innerAction) return;
    _innerAction->step(dt);
    if (_innerAction->isDone()) {
        // Carry the overshoot into the next round so no time is lost.
        const float diff = _innerAction->elapsed() - _innerAction->duration();
        _innerAction->startWithTarget(_target);
        _innerAction->step(0.0f);
        _innerAction->step(diff);
    }
}

QNRepeatForever* QNRepeatForever::reverse() const {
    QNActionInterval* inner = _innerAction ? _innerAction->reverse() : nullptr;
    // Null both with no inner action and when the inner action has no reverse.
    if (!inner) return nullptr;
    return actionWithAction(inner);
}

// ---- speed ----

QNSpeed* QNSpeed::actionWithAction(QNActionInterval* action, float speed) {
    auto* a = new QNSpeed();
    return autoreleasedIf(a, a->initWithAction(action, speed));
}

bool QNSpeed::initWithAction(QNActionInterval* action, float speed) {
    if (!QNAction::init()) return false;
    _innerAction = action;
    _speed = speed;
    return true;
}

QNSpeed* QNSpeed::copy() const {
    auto* a = new QNSpeed();
    a->initWithAction(_innerAction ? autoreleased(_innerAction->copy()) : nullptr, _speed);
    return a;
}

void QNSpeed::startWithTarget(NSObject* target) {
    QNAction::startWithTarget(target);
    if (_innerAction) _innerAction->startWithTarget(target);
}

void QNSpeed::stop() {
    // The inner action is stopped before this action forgets its own target.
    if (_innerAction) _innerAction->stop();
    QNAction::stop();
}

void QNSpeed::step(float dt) {
    // Speed 2 with dt 0.016 advances the inner action by 0.032. The default speed 0 freezes it.
    if (_innerAction) _innerAction->step(dt * _speed);
}

// With no inner action it counts as done at once.
bool QNSpeed::isDone() const { return !_innerAction || _innerAction->isDone(); }

QNSpeed* QNSpeed::reverse() const {
    QNActionInterval* inner = _innerAction ? _innerAction->reverse() : nullptr;
    if (!inner) return nullptr;
    return actionWithAction(inner, _speed);
}
