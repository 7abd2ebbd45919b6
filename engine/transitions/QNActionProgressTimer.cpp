/*
 * Two interval actions that move a progress timer's percentage in a straight line over their
 * duration. QNProgressTo reads its start from the target when it starts, while QNProgressFromTo
 * has both ends fixed and can be reversed. Both set the percentage on each update only when the
 * target is a QNProgressTimer; any other target is left untouched.
 */
#include "engine/transitions/QNActionProgressTimer.h"

#include "engine/transitions/QNProgressTimer.h"

QNProgressTo* QNProgressTo::actionWithDuration(float duration, float percent) {
    auto* a = new QNProgressTo();
    return autoreleasedIf(a, a->initWithDuration(duration, percent));
}

bool QNProgressTo::initWithDuration(float duration, float percent) {
    if (!QNActionInterval::initWithDuration(duration)) return false;
    _to = percent;
    return true;
}

// Built directly rather than through actionWithDuration, so the copy does not go through
// autoreleasedIf.
QNProgressTo* QNProgressTo::copy() const {
    auto* a = new QNProgressTo();
    a->initWithDuration(_duration, _to);
    return a;
}

void QNProgressTo::startWithTarget(NSObject* target) {
    QNActionInterval::startWithTarget(target);
    auto* timer = dynamic_cast<QNProgressTimer*>(target);
    // The start is read here, so one action started on different timers starts from each timer's
    // own value; a target that is not a progress timer starts from 0.
    _from = timer ? timer->percentage() : 0;
    // A full timer starts over.
    if (_from == 100) _from = 0;
}

void QNProgressTo::update(float t) {
    // With _from 20, _to 80 and t 0.5 the timer is set to 50.
    if (auto* timer = dynamic_cast<QNProgressTimer*>(_target)) timer->setPercentage(_from + (_to - _from) * t);
}

QNProgressFromTo* QNProgressFromTo::actionWithDuration(float duration, float fromPercentage, float toPercentage) {
    auto* a = new QNProgressFromTo();
    return autoreleasedIf(a, a->initWithDuration(duration, fromPercentage, toPercentage));
}

bool QNProgressFromTo::initWithDuration(float duration, float fromPercentage, float toPercentage) {
    if (!QNActionInterval::initWithDuration(duration)) return false;
    _from = fromPercentage;
    _to = toPercentage;
    return true;
}

QNProgressFromTo* QNProgressFromTo::copy() const {
    auto* a = new QNProgressFromTo();
    a->initWithDuration(_duration, _from, _to);
    return a;
}

// Swaps the two ends and keeps the duration.
QNProgressFromTo* QNProgressFromTo::reverse() const { return actionWithDuration(_duration, _to, _from); }

void QNProgressFromTo::update(float t) {
    if (auto* timer = dynamic_cast<QNProgressTimer*>(_target)) timer->setPercentage(_from + (_to - _from) * t);
}
