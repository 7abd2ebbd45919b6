/*
 * Implements the interval actions. Composites (sequence, repeat, spawn, reverse time, targeted)
 * drive inner actions with a normalized time t from 0 to 1. Leaf actions animate a node's
 * rotation, position, skew, scale, visibility, opacity or colour. Most leaves capture the target's
 * state in startWithTarget and then write start plus delta times t in update. Several subclasses
 * reuse a parent's update by recomputing its fields at start: MoveTo from MoveBy, JumpTo,
 * BezierTo, SkewBy from SkewTo, and ScaleBy from ScaleTo. Composites start an inner action before
 * updating it and stop it when done. Their copy() copies each inner action through copyOf, and the
 * list factories fold pairs built by actionOne.
 */
#include "engine/actions/QNActionInterval.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "engine/base/QNNode.h"
#include "engine/base/QNNodeRGBA.h"

namespace {
// Keeps the split division finite for a zero-length sequence: with two instant members the split
// is 0 / FLT_EPSILON = 0.
constexpr float kEpsilon = FLT_EPSILON;

QNNode* asNode(NSObject* target) { return dynamic_cast<QNNode*>(target); }
QNRGBAProtocol* asRGBA(NSObject* target) { return dynamic_cast<QNRGBAProtocol*>(target); }

CGPoint add(CGPoint a, CGPoint b) { return {a.x + b.x, a.y + b.y}; }
CGPoint sub(CGPoint a, CGPoint b) { return {a.x - b.x, a.y - b.y}; }
CGPoint mul(CGPoint a, float s) { return {a.x * s, a.y * s}; }
CGPoint neg(CGPoint a) { return {-a.x, -a.y}; }

// A copy of a finite-time action is of the same class, so still finite-time. Autoreleased.
QNFiniteTimeAction* copyOf(const QNFiniteTimeAction* a) {
    // The static_cast rests on the rule stated above; no run-time check is made. Autoreleasing
    // lets the copy be passed to an init just like a factory-made action.
    return autoreleased(static_cast<QNFiniteTimeAction*>(a->copy()));
}

// Used by copy(). On failed init the new object is released and nullptr returned. On success the
// caller receives it unautoreleased, unlike the autoreleasedIf result the factories return.
template <class T>
T* owned(T* a, bool ok) {
    if (!ok) {
        a->release();
        return nullptr;
    }
    return a;
}

// The composites' factories: fold the list from the left, stopping at the first nullptr.
template <class C>
QNFiniteTimeAction* fold(QNFiniteTimeAction* const* first, QNFiniteTimeAction* const* last) {
    // An empty list or a nullptr first entry gives nullptr. A one-entry list returns that action
    // itself, unwrapped. A later nullptr ends the list: {a, b, nullptr, c} yields C(a, b), and c
    // is never reached.
    if (first == last || !*first) return nullptr;
    QNFiniteTimeAction* prev = *first;
    for (auto* it = first + 1; it != last && *it; ++it) {
        // Builds a left-leaning chain: {a, b, c} becomes C(C(a, b), c). A failed pair aborts the
        // whole fold.
        prev = C::actionOne(prev, *it);
        if (!prev) return nullptr;
    }
    return prev;
}
}  // namespace

// Clamps, then truncates toward zero: -3 gives 0, 127.9 gives 127 and 300 gives 255.
uint8_t qnColorByte(float value) {
    if (!(value > 0)) return 0;  // NaN as well
    if (value >= 255) return 255;
    return static_cast<uint8_t>(value);
}

// ---- sequence ----

QNFiniteTimeAction* QNSequence::actions(std::initializer_list<QNFiniteTimeAction*> actions) {
    return fold<QNSequence>(actions.begin(), actions.end());
}

QNFiniteTimeAction* QNSequence::actionWithArray(const std::vector<QNFiniteTimeAction*>& actions) {
    return fold<QNSequence>(actions.data(), actions.data() + actions.size());
}

QNSequence* QNSequence::actionOne(QNFiniteTimeAction* one, QNFiniteTimeAction* two) {
    auto* a = new QNSequence();
    return autoreleasedIf(a, a->initOne(one, two));
}

bool QNSequence::initOne(QNFiniteTimeAction* one, QNFiniteTimeAction* two) {
    if (!one || !two) return false;
    // Null members fail before the base init runs. The sequence lasts the sum of the two
    // durations.
    if (!QNActionInterval::initWithDuration(one->duration() + two->duration())) return false;
    _actions[0] = one;
    _actions[1] = two;
    return true;
}

QNSequence* QNSequence::copy() const {
    auto* a = new QNSequence();
    // Both members are copied through copyOf. If init fails, owned releases the new object.
    return owned(a, a->initOne(copyOf(_actions[0]), copyOf(_actions[1])));
}

void QNSequence::startWithTarget(NSObject* target) {
    QNActionInterval::startWithTarget(target);
    // _split is the share of normalized time given to the first member: durations 1 and 3 give 1/4
    // = 0.25. _last = -1 marks that no member has run yet.
    _split = _actions[0]->duration() / std::max(_duration, kEpsilon);
    _last = -1;
}

void QNSequence::stop() {
    // Only the member that ran last can still be running.
    if (_last != -1) _actions[_last]->stop();
    QNActionInterval::stop();
}

void QNSequence::update(float t) {
    int found;
    float newT;
    if (t < _split) {
        found = 0;
        // Remaps into the first member's own time: with split 0.25, t 0.1 gives 0.4. A zero split
        // hands the first member its end value, 1.
        newT = _split != 0 ? t / _split : 1;
        if (_last == 1) {
            // Time runs backwards from the second member into the first.
            _actions[1]->update(0);
            _actions[1]->stop();
        }
    } else {
        found = 1;
        // With split 0.25, t 0.625 gives (0.625 - 0.25) / 0.75 = 0.5. A split of 1 means the
        // second member has no share of time, so it gets 1.
        newT = _split == 1 ? 1 : (t - _split) / (1 - _split);
        if (_last == -1) {
            // The first member never ran (its time was jumped over): give it its whole run.
            _actions[0]->startWithTarget(_target);
            _actions[0]->update(1);
            _actions[0]->stop();
        } else if (_last == 0) {
            // Finishes the first member at its end value before the second begins, so a frame that
            // skips past the split still leaves the first member in its final state.
            _actions[0]->update(1);
            _actions[0]->stop();
        }
    }
    // While time stays in the same half, a member that reports done is not updated again.
    if (found == _last && _actions[found]->isDone()) return;
    // Every change of half restarts the member now found, so moving back from the second member
    // into the first starts the first one afresh.
    if (found != _last) _actions[found]->startWithTarget(_target);
    _actions[found]->update(newT);
    _last = found;
}

QNSequence* QNSequence::reverse() const {
    // The members are reversed and placed in swapped order, so the reverse of the second member
    // runs first. If either reverse is nullptr, so is the result.
    QNFiniteTimeAction* two = _actions[1]->reverse();
    QNFiniteTimeAction* one = _actions[0]->reverse();
    if (!one || !two) return nullptr;
    return actionOne(two, one);
}

// ---- repeat ----

QNRepeat* QNRepeat::actionWithAction(QNFiniteTimeAction* action, uint32_t times) {
    auto* a = new QNRepeat();
    return autoreleasedIf(a, a->initWithAction(action, times));
}

bool QNRepeat::initWithAction(QNFiniteTimeAction* action, uint32_t times) {
    if (!action) return false;
    // Total duration is the inner duration times the count: 0.5 s times 4 gives 2 s.
    if (!QNActionInterval::initWithDuration(action->duration() * static_cast<float>(times))) return false;
    // An instant inner action is executed once per counted cycle, so it runs `times` times too.
    _times = times;
    _innerAction = action;
    // Recorded so update can skip the in-cycle update for instant inner actions, which act on any
    // update call.
    _isActionInstant = dynamic_cast<QNActionInstant*>(action) != nullptr;
    _total = 0;
    return true;
}

QNRepeat* QNRepeat::copy() const {
    auto* a = new QNRepeat();
    return owned(a, a->initWithAction(copyOf(_innerAction), _times));
}

void QNRepeat::startWithTarget(NSObject* target) {
    _total = 0;
    // _nextDt is the normalized time at which the current cycle ends: a 0.5 s inner action in a 2
    // s repeat gives 0.25 for the first cycle.
    _nextDt = _innerAction->duration() / _duration;
    QNActionInterval::startWithTarget(target);
    _innerAction->startWithTarget(target);
}

void QNRepeat::stop() {
    _innerAction->stop();
    QNActionInterval::stop();
}

void QNRepeat::update(float t) {
    const float n = static_cast<float>(_times);
    if (t < _nextDt) {
        // Inside the current cycle the inner time is t times the count, mod 1: t 0.3 with 4
        // repeats gives 1.2 mod 1 = 0.2.
        _innerAction->update(std::fmod(t * n, 1.0f));
        return;
    }
    // Each cycle end that t has passed completes the inner action, counts it, and restarts it for
    // the next cycle. A large jump in t can cross several cycle ends in one call.
    while (_nextDt < t && _total < _times) {
        _innerAction->update(1);
        ++_total;
        _innerAction->stop();
        _innerAction->startWithTarget(_target);
        _nextDt += _innerAction->duration() / _duration;
    }
    // Float sums may leave the last cycle's end a hair above 1.
    if (t >= 1 && _total < _times) ++_total;
    // Instant inner actions already acted in the loop above; updating them again here would run
    // them once more.
    if (_isActionInstant) return;
    // With every cycle counted, the inner action is left at its end value and stopped.
    if (_total == _times) {
        _innerAction->update(1);
        _innerAction->stop();
    } else {
        const float d = _innerAction->duration();
        // The current cycle started one cycle's share before _nextDt. With a 0.5 s inner action, a
        // 2 s repeat, _nextDt 0.5 and t 0.3, the inner time is (0.3 - 0.25) × 2 / 0.5 = 0.2.
        _innerAction->update((t - (_nextDt - d / _duration)) * _duration / d);
    }
}

QNRepeat* QNRepeat::reverse() const {
    QNFiniteTimeAction* inner = _innerAction->reverse();
    // Keeps the same count and uses the reversed inner action; gives nullptr when the inner action
    // has no reverse.
    return inner ? actionWithAction(inner, _times) : nullptr;
}

// ---- spawn ----

QNFiniteTimeAction* QNSpawn::actions(std::initializer_list<QNFiniteTimeAction*> actions) {
    return fold<QNSpawn>(actions.begin(), actions.end());
}

QNFiniteTimeAction* QNSpawn::actionWithArray(const std::vector<QNFiniteTimeAction*>& actions) {
    return fold<QNSpawn>(actions.data(), actions.data() + actions.size());
}

QNSpawn* QNSpawn::actionOne(QNFiniteTimeAction* one, QNFiniteTimeAction* two) {
    auto* a = new QNSpawn();
    return autoreleasedIf(a, a->initOne(one, two));
}

bool QNSpawn::initOne(QNFiniteTimeAction* one, QNFiniteTimeAction* two) {
    if (!one || !two) return false;
    const float d1 = one->duration();
    const float d2 = two->duration();
    // The spawn lasts as long as its longer member.
    if (!QNActionInterval::initWithDuration(std::max(d1, d2))) return false;
    _one = one;
    _two = two;
    // The shorter member is padded with a trailing delay in a sequence so both share one timeline:
    // durations 3 and 2 turn the second member into Sequence(second, Delay 1). Members of equal
    // duration are used as given.
    if (d1 > d2) {
        _two = QNSequence::actionOne(two, QNDelayTime::actionWithDuration(d1 - d2));
    } else if (d1 < d2) {
        _one = QNSequence::actionOne(one, QNDelayTime::actionWithDuration(d2 - d1));
    }
    return true;
}

QNSpawn* QNSpawn::copy() const {
    auto* a = new QNSpawn();
    return owned(a, a->initOne(copyOf(_one), copyOf(_two)));
}

void QNSpawn::startWithTarget(NSObject* target) {
    QNActionInterval::startWithTarget(target);
    _one->startWithTarget(target);
    _two->startWithTarget(target);
}

void QNSpawn::stop() {
    _one->stop();
    _two->stop();
    QNActionInterval::stop();
}

void QNSpawn::update(float t) {
    // Both members receive the same normalized t, which the padding makes valid for each of them.
    _one->update(t);
    _two->update(t);
}

QNSpawn* QNSpawn::reverse() const {
    // Reverses the stored members, padding included. A padded member reverses into a sequence that
    // starts with its delay, and actionOne pads again only if the durations now differ.
    QNFiniteTimeAction* one = _one->reverse();
    QNFiniteTimeAction* two = _two->reverse();
    if (!one || !two) return nullptr;
    return actionOne(one, two);
}

// ---- delay ----

QNDelayTime* QNDelayTime::actionWithDuration(float d) {
    auto* a = new QNDelayTime();
    return autoreleasedIf(a, a->initWithDuration(d));
}

QNDelayTime* QNDelayTime::copy() const {
    auto* a = new QNDelayTime();
    a->initWithDuration(_duration);
    return a;
}

// A delay's reverse is another delay of the same length.
QNDelayTime* QNDelayTime::reverse() const { return actionWithDuration(_duration); }

// ---- reverse time ----

QNReverseTime* QNReverseTime::actionWithAction(QNFiniteTimeAction* action) {
    auto* a = new QNReverseTime();
    return autoreleasedIf(a, a->initWithAction(action));
}

bool QNReverseTime::initWithAction(QNFiniteTimeAction* action) {
    if (!action) return false;
    if (!QNActionInterval::initWithDuration(action->duration())) return false;
    _other = action;
    return true;
}

QNReverseTime* QNReverseTime::copy() const {
    auto* a = new QNReverseTime();
    return owned(a, a->initWithAction(copyOf(_other)));
}

void QNReverseTime::startWithTarget(NSObject* target) {
    QNActionInterval::startWithTarget(target);
    _other->startWithTarget(target);
}

void QNReverseTime::stop() {
    _other->stop();
    QNActionInterval::stop();
}

// Drives the wrapped action backwards: t 0.25 becomes 0.75.
void QNReverseTime::update(float t) { _other->update(1 - t); }

QNActionInterval* QNReverseTime::reverse() const {
    // Reversing a reversal gives back a copy of the wrapped action whenever that copy is an
    // interval action.
    QNFiniteTimeAction* c = copyOf(_other);
    if (auto* interval = dynamic_cast<QNActionInterval*>(c)) return interval;
    // An instant action does the same whichever way time runs.
    return actionWithAction(c);
}

// ---- targeted ----

QNTargetedAction* QNTargetedAction::actionWithTarget(NSObject* target, QNFiniteTimeAction* action) {
    auto* a = new QNTargetedAction();
    return autoreleasedIf(a, a->initWithTarget(target, action));
}

bool QNTargetedAction::initWithTarget(NSObject* target, QNFiniteTimeAction* action) {
    if (!action) return false;
    if (!QNActionInterval::initWithDuration(action->duration())) return false;
    // The forced target is kept and used instead of whatever target a composite passes to
    // startWithTarget.
    _forcedTarget = target;
    _action = action;
    return true;
}

QNTargetedAction* QNTargetedAction::copy() const {
    auto* a = new QNTargetedAction();
    return owned(a, a->initWithTarget(_forcedTarget, copyOf(_action)));
}

void QNTargetedAction::startWithTarget(NSObject* target) {
    QNActionInterval::startWithTarget(target);
    // This action's own _target is the one passed in, but the inner action runs on _forcedTarget.
    _action->startWithTarget(_forcedTarget);
}

void QNTargetedAction::stop() { _action->stop(); }

void QNTargetedAction::update(float t) { _action->update(t); }

// ---- rotate ----

namespace {
// Reduces an angle into (-360, 360) keeping its sign, as the rotate and skew actions start from.
float reduceAngle(float a, float period) { return a > 0 ? std::fmod(a, period) : std::fmod(a, -period); }

// Picks the shorter way round: 270 becomes -90 and -200 becomes 160. It shifts by at most one
// turn, so 600 comes out as 240.
float shortestTurn(float diff) {
    if (diff > 180) diff -= 360;
    if (diff < -180) diff += 360;
    return diff;
}
}  // namespace

QNRotateTo* QNRotateTo::actionWithDuration(float d, float angle) {
    auto* a = new QNRotateTo();
    return autoreleasedIf(a, a->initWithDuration(d, angle));
}

QNRotateTo* QNRotateTo::actionWithDuration(float d, float angleX, float angleY) {
    auto* a = new QNRotateTo();
    return autoreleasedIf(a, a->initWithDuration(d, angleX, angleY));
}

// The single angle is used for both axes.
bool QNRotateTo::initWithDuration(float d, float angle) { return initWithDuration(d, angle, angle); }

bool QNRotateTo::initWithDuration(float d, float angleX, float angleY) {
    if (!QNActionInterval::initWithDuration(d)) return false;
    _dstAngleX = angleX;
    _dstAngleY = angleY;
    return true;
}

QNRotateTo* QNRotateTo::copy() const {
    auto* a = new QNRotateTo();
    a->initWithDuration(_duration, _dstAngleX, _dstAngleY);
    return a;
}

void QNRotateTo::startWithTarget(NSObject* target) {
    QNActionInterval::startWithTarget(target);
    QNNode* n = asNode(target);
    // For a non-node target, start and diff keep their earlier values; update does nothing for
    // such targets.
    if (!n) return;
    // Starts from the reduced current angle: a node at 450° starts at 90°, so a target of 0 gives
    // a diff of -90 and the node turns back 90°.
    _startAngleX = reduceAngle(n->rotationX(), 360);
    _diffAngleX = shortestTurn(_dstAngleX - _startAngleX);
    _startAngleY = reduceAngle(n->rotationY(), 360);
    _diffAngleY = shortestTurn(_dstAngleY - _startAngleY);
}

void QNRotateTo::update(float t) {
    QNNode* n = asNode(_target);
    if (!n) return;
    n->setRotationX(_startAngleX + _diffAngleX * t);
    n->setRotationY(_startAngleY + _diffAngleY * t);
}

QNRotateBy* QNRotateBy::actionWithDuration(float d, float angle) {
    auto* a = new QNRotateBy();
    return autoreleasedIf(a, a->initWithDuration(d, angle));
}

QNRotateBy* QNRotateBy::actionWithDuration(float d, float angleX, float angleY) {
    auto* a = new QNRotateBy();
    return autoreleasedIf(a, a->initWithDuration(d, angleX, angleY));
}

bool QNRotateBy::initWithDuration(float d, float angle) { return initWithDuration(d, angle, angle); }

bool QNRotateBy::initWithDuration(float d, float angleX, float angleY) {
    if (!QNActionInterval::initWithDuration(d)) return false;
    _angleX = angleX;
    _angleY = angleY;
    return true;
}

QNRotateBy* QNRotateBy::copy() const {
    auto* a = new QNRotateBy();
    a->initWithDuration(_duration, _angleX, _angleY);
    return a;
}

void QNRotateBy::startWithTarget(NSObject* target) {
    QNActionInterval::startWithTarget(target);
    if (QNNode* n = asNode(target)) {
        // RotateBy starts from the raw current angle, without the reduction RotateTo applies.
        _startAngleX = n->rotationX();
        _startAngleY = n->rotationY();
    }
}

void QNRotateBy::update(float t) {
    QNNode* n = asNode(_target);
    if (!n) return;
    n->setRotationX(_startAngleX + _angleX * t);
    n->setRotationY(_startAngleY + _angleY * t);
}

// The reverse turns by the negated angles over the same duration.
QNRotateBy* QNRotateBy::reverse() const { return actionWithDuration(_duration, -_angleX, -_angleY); }

// ---- move ----

QNMoveBy* QNMoveBy::actionWithDuration(float d, CGPoint deltaPosition) {
    auto* a = new QNMoveBy();
    return autoreleasedIf(a, a->initWithDuration(d, deltaPosition));
}

bool QNMoveBy::initWithDuration(float d, CGPoint deltaPosition) {
    if (!QNActionInterval::initWithDuration(d)) return false;
    _positionDelta = deltaPosition;
    return true;
}

QNMoveBy* QNMoveBy::copy() const {
    auto* a = new QNMoveBy();
    a->initWithDuration(_duration, _positionDelta);
    return a;
}

void QNMoveBy::startWithTarget(NSObject* target) {
    QNActionInterval::startWithTarget(target);
    // _previousPos holds what this action last wrote, so update can measure how far others moved
    // the node in between.
    if (QNNode* n = asNode(target)) _previousPos = _startPos = n->position();
}

void QNMoveBy::update(float t) {
    QNNode* n = asNode(_target);
    if (!n) return;
    // Movements made by others since the last update carry the start point along.
    _startPos = add(_startPos, sub(n->position(), _previousPos));
    // Start (10,0), delta (100,50) and t 0.5 give (60,25).
    const CGPoint p = add(_startPos, mul(_positionDelta, t));
    n->setPosition(p);
    _previousPos = p;
}

QNMoveBy* QNMoveBy::reverse() const { return actionWithDuration(_duration, neg(_positionDelta)); }

QNMoveTo* QNMoveTo::actionWithDuration(float d, CGPoint position) {
    auto* a = new QNMoveTo();
    return autoreleasedIf(a, a->initWithDuration(d, position));
}

bool QNMoveTo::initWithDuration(float d, CGPoint position) {
    if (!QNActionInterval::initWithDuration(d)) return false;
    _endPosition = position;
    // The delta depends on where the node is at start, so startWithTarget fills it in.
    _positionDelta = {};
    return true;
}

QNMoveTo* QNMoveTo::copy() const {
    auto* a = new QNMoveTo();
    a->initWithDuration(_duration, _endPosition);
    return a;
}

void QNMoveTo::startWithTarget(NSObject* target) {
    QNMoveBy::startWithTarget(target);
    // Runs after the parent has captured the start. The delta becomes end minus current position,
    // so the inherited update reaches _endPosition at t 1 unless something else moves the node.
    if (QNNode* n = asNode(target)) _positionDelta = sub(_endPosition, n->position());
}

// ---- skew ----

QNSkewTo* QNSkewTo::actionWithDuration(float d, float skewX, float skewY) {
    auto* a = new QNSkewTo();
    return autoreleasedIf(a, a->initWithDuration(d, skewX, skewY));
}

bool QNSkewTo::initWithDuration(float d, float skewX, float skewY) {
    if (!QNActionInterval::initWithDuration(d)) return false;
    _endSkewX = skewX;
    _endSkewY = skewY;
    return true;
}

QNSkewTo* QNSkewTo::copy() const {
    auto* a = new QNSkewTo();
    a->initWithDuration(_duration, _endSkewX, _endSkewY);
    return a;
}

void QNSkewTo::startWithTarget(NSObject* target) {
    QNActionInterval::startWithTarget(target);
    QNNode* n = asNode(target);
    if (!n) return;
    // X reduces by 180 and Y by 360, as the skew actions always have.
    _startSkewX = reduceAngle(n->skewX(), 180);
    // The difference is taken the shorter way round, as for RotateTo.
    _deltaX = shortestTurn(_endSkewX - _startSkewX);
    _startSkewY = reduceAngle(n->skewY(), 360);
    _deltaY = shortestTurn(_endSkewY - _startSkewY);
}

void QNSkewTo::update(float t) {
    QNNode* n = asNode(_target);
    if (!n) return;
    n->setSkewX(_startSkewX + _deltaX * t);
    n->setSkewY(_startSkewY + _deltaY * t);
}

QNSkewBy* QNSkewBy::actionWithDuration(float d, float deltaSkewX, float deltaSkewY) {
    auto* a = new QNSkewBy();
    return autoreleasedIf(a, a->initWithDuration(d, deltaSkewX, deltaSkewY));
}

bool QNSkewBy::initWithDuration(float d, float deltaSkewX, float deltaSkewY) {
    // Reuses SkewTo's init, which stores the deltas as end values; startWithTarget replaces those
    // before any update.
    if (!QNSkewTo::initWithDuration(d, deltaSkewX, deltaSkewY)) return false;
    _skewX = deltaSkewX;
    _skewY = deltaSkewY;
    return true;
}

QNSkewBy* QNSkewBy::copy() const {
    auto* a = new QNSkewBy();
    a->initWithDuration(_duration, _skewX, _skewY);
    return a;
}

void QNSkewBy::startWithTarget(NSObject* target) {
    QNSkewTo::startWithTarget(target);
    // Overwrites SkewTo's computed deltas with the requested amounts and resets the ends to start
    // plus delta. An X skew of 200 reduces to 20, so a skew by 30 runs from 20 to 50.
    _deltaX = _skewX;
    _deltaY = _skewY;
    _endSkewX = _startSkewX + _deltaX;
    _endSkewY = _startSkewY + _deltaY;
}

QNSkewBy* QNSkewBy::reverse() const { return actionWithDuration(_duration, -_skewX, -_skewY); }

// ---- jump ----

QNJumpBy* QNJumpBy::actionWithDuration(float d, CGPoint position, float height, uint32_t jumps) {
    auto* a = new QNJumpBy();
    return autoreleasedIf(a, a->initWithDuration(d, position, height, jumps));
}

bool QNJumpBy::initWithDuration(float d, CGPoint position, float height, uint32_t jumps) {
    if (!QNActionInterval::initWithDuration(d)) return false;
    _delta = position;
    _height = height;
    _jumps = jumps;
    return true;
}

QNJumpBy* QNJumpBy::copy() const {
    auto* a = new QNJumpBy();
    a->initWithDuration(_duration, _delta, _height, _jumps);
    return a;
}

void QNJumpBy::startWithTarget(NSObject* target) {
    QNActionInterval::startWithTarget(target);
    if (QNNode* n = asNode(target)) _previousPos = _startPosition = n->position();
}

void QNJumpBy::update(float t) {
    QNNode* n = asNode(_target);
    if (!n) return;
    // frac runs from 0 to 1 once per jump, and 4·frac·(1−frac) is a parabola that peaks at 1 when
    // frac is 0.5, so each hop rises _height above the straight path. With 2 jumps, t 0.25 gives
    // frac 0.5, the top of the first hop.
    const float frac = std::fmod(t * static_cast<float>(_jumps), 1.0f);
    const float y = _height * 4 * frac * (1 - frac) + _delta.y * t;
    const float x = _delta.x * t;
    // Carries the start along with movements made by others since the last update, as QNMoveBy
    // does.
    _startPosition = add(_startPosition, sub(n->position(), _previousPos));
    const CGPoint p = add(_startPosition, CGPoint{x, y});
    n->setPosition(p);
    _previousPos = p;
}

// Only the displacement is negated; height and jump count are kept.
QNJumpBy* QNJumpBy::reverse() const { return actionWithDuration(_duration, neg(_delta), _height, _jumps); }

QNJumpTo* QNJumpTo::actionWithDuration(float d, CGPoint position, float height, uint32_t jumps) {
    auto* a = new QNJumpTo();
    return autoreleasedIf(a, a->initWithDuration(d, position, height, jumps));
}

bool QNJumpTo::initWithDuration(float d, CGPoint position, float height, uint32_t jumps) {
    if (!QNJumpBy::initWithDuration(d, position, height, jumps)) return false;
    // The absolute end point is kept. The delta the parent init stored from the same point is
    // replaced at start.
    _endPosition = position;
    return true;
}

QNJumpTo* QNJumpTo::copy() const {
    auto* a = new QNJumpTo();
    a->initWithDuration(_duration, _endPosition, _height, _jumps);
    return a;
}

void QNJumpTo::startWithTarget(NSObject* target) {
    QNJumpBy::startWithTarget(target);
    // The delta runs from the captured start to the end point: start (50,50) and end (150,50) give
    // (100,0).
    _delta = sub(_endPosition, _startPosition);
}

// ---- bezier ----

namespace {
// Cubic Bézier on one axis with control values a to d: the result is a at t 0 and d at t 1.
float bezierAt(float a, float b, float c, float d, float t) {
    return std::pow(1 - t, 3.0f) * a + 3 * t * std::pow(1 - t, 2.0f) * b + 3 * std::pow(t, 2.0f) * (1 - t) * c +
           std::pow(t, 3.0f) * d;
}
}  // namespace

QNBezierBy* QNBezierBy::actionWithDuration(float d, const _qnBezierConfig& config) {
    auto* a = new QNBezierBy();
    return autoreleasedIf(a, a->initWithDuration(d, config));
}

bool QNBezierBy::initWithDuration(float d, const _qnBezierConfig& config) {
    if (!QNActionInterval::initWithDuration(d)) return false;
    _config = config;
    return true;
}

QNBezierBy* QNBezierBy::copy() const {
    auto* a = new QNBezierBy();
    a->initWithDuration(_duration, _config);
    return a;
}

void QNBezierBy::startWithTarget(NSObject* target) {
    QNActionInterval::startWithTarget(target);
    if (QNNode* n = asNode(target)) _previousPosition = _startPosition = n->position();
}

void QNBezierBy::update(float t) {
    QNNode* n = asNode(_target);
    if (!n) return;
    // The curve begins at 0, so the config points act as offsets from the start position.
    const float x = bezierAt(0, _config.controlPoint_1.x, _config.controlPoint_2.x, _config.endPosition.x, t);
    const float y = bezierAt(0, _config.controlPoint_1.y, _config.controlPoint_2.y, _config.endPosition.y, t);
    _startPosition = add(_startPosition, sub(n->position(), _previousPosition));
    const CGPoint p = add(_startPosition, CGPoint{x, y});
    n->setPosition(p);
    _previousPosition = p;
}

QNBezierBy* QNBezierBy::reverse() const {
    // Runs the same curve backwards from its end. Shifting by -endPosition makes the old end the
    // new origin, and the controls swap order. End (100,0) with controls (0,50) and (100,50)
    // becomes end (-100,0) with controls (0,50) and (-100,50).
    _qnBezierConfig r;
    r.endPosition = neg(_config.endPosition);
    r.controlPoint_1 = sub(_config.controlPoint_2, _config.endPosition);
    r.controlPoint_2 = sub(_config.controlPoint_1, _config.endPosition);
    return actionWithDuration(_duration, r);
}

QNBezierTo* QNBezierTo::actionWithDuration(float d, const _qnBezierConfig& config) {
    auto* a = new QNBezierTo();
    return autoreleasedIf(a, a->initWithDuration(d, config));
}

bool QNBezierTo::initWithDuration(float d, const _qnBezierConfig& config) {
    if (!QNActionInterval::initWithDuration(d)) return false;
    _toConfig = config;
    return true;
}

QNBezierTo* QNBezierTo::copy() const {
    auto* a = new QNBezierTo();
    a->initWithDuration(_duration, _toConfig);
    return a;
}

void QNBezierTo::startWithTarget(NSObject* target) {
    QNBezierBy::startWithTarget(target);
    // Turns the absolute points into offsets from where the node is now, so the inherited update
    // passes through them.
    _config.controlPoint_1 = sub(_toConfig.controlPoint_1, _startPosition);
    _config.controlPoint_2 = sub(_toConfig.controlPoint_2, _startPosition);
    _config.endPosition = sub(_toConfig.endPosition, _startPosition);
}

// ---- scale ----

QNScaleTo* QNScaleTo::actionWithDuration(float d, float scale) {
    auto* a = new QNScaleTo();
    return autoreleasedIf(a, a->initWithDuration(d, scale));
}

QNScaleTo* QNScaleTo::actionWithDuration(float d, float scaleX, float scaleY) {
    auto* a = new QNScaleTo();
    return autoreleasedIf(a, a->initWithDuration(d, scaleX, scaleY));
}

bool QNScaleTo::initWithDuration(float d, float scale) { return initWithDuration(d, scale, scale); }

bool QNScaleTo::initWithDuration(float d, float scaleX, float scaleY) {
    if (!QNActionInterval::initWithDuration(d)) return false;
    _endScaleX = scaleX;
    _endScaleY = scaleY;
    return true;
}

QNScaleTo* QNScaleTo::copy() const {
    auto* a = new QNScaleTo();
    a->initWithDuration(_duration, _endScaleX, _endScaleY);
    return a;
}

void QNScaleTo::startWithTarget(NSObject* target) {
    QNActionInterval::startWithTarget(target);
    if (QNNode* n = asNode(target)) {
        _startScaleX = n->scaleX();
        _startScaleY = n->scaleY();
    } else if (auto* s = dynamic_cast<QNScaleProtocol*>(target)) {
        _startScaleX = s->scaleX();
        _startScaleY = s->scaleY();
    } else {
        return;
    }
    _deltaX = _endScaleX - _startScaleX;
    _deltaY = _endScaleY - _startScaleY;
}

void QNScaleTo::update(float t) {
    if (QNNode* n = asNode(_target)) {
        n->setScaleX(_startScaleX + _deltaX * t);
        n->setScaleY(_startScaleY + _deltaY * t);
    } else if (auto* s = dynamic_cast<QNScaleProtocol*>(_target)) {
        s->setScaleX(_startScaleX + _deltaX * t);
        s->setScaleY(_startScaleY + _deltaY * t);
    }
}

QNScaleBy* QNScaleBy::actionWithDuration(float d, float scale) {
    auto* a = new QNScaleBy();
    return autoreleasedIf(a, a->initWithDuration(d, scale));
}

QNScaleBy* QNScaleBy::actionWithDuration(float d, float scaleX, float scaleY) {
    auto* a = new QNScaleBy();
    return autoreleasedIf(a, a->initWithDuration(d, scaleX, scaleY));
}

// The end fields hold the factors, so copy passes those on.
QNScaleBy* QNScaleBy::copy() const {
    auto* a = new QNScaleBy();
    a->initWithDuration(_duration, _endScaleX, _endScaleY);
    return a;
}

void QNScaleBy::startWithTarget(NSObject* target) {
    QNScaleTo::startWithTarget(target);
    // The end values hold the factors.
    _deltaX = _startScaleX * _endScaleX - _startScaleX;
    _deltaY = _startScaleY * _endScaleY - _startScaleY;
}

// The reverse factor is the reciprocal: 2 reverses to 0.5.
QNScaleBy* QNScaleBy::reverse() const { return actionWithDuration(_duration, 1 / _endScaleX, 1 / _endScaleY); }

// ---- blink ----

QNBlink* QNBlink::actionWithDuration(float d, uint32_t blinks) {
    auto* a = new QNBlink();
    return autoreleasedIf(a, a->initWithDuration(d, blinks));
}

bool QNBlink::initWithDuration(float d, uint32_t blinks) {
    if (!QNActionInterval::initWithDuration(d)) return false;
    _times = blinks;
    return true;
}

QNBlink* QNBlink::copy() const {
    auto* a = new QNBlink();
    a->initWithDuration(_duration, _times);
    return a;
}

void QNBlink::startWithTarget(NSObject* target) {
    QNActionInterval::startWithTarget(target);
    // Stores the visibility at start so stop can put it back.
    if (QNNode* n = asNode(target)) _originalState = n->visible();
}

void QNBlink::update(float t) {
    QNNode* n = asNode(_target);
    // Once isDone() reports true, updates no longer change visibility.
    if (!n || isDone()) return;
    const float slice = 1.0f / static_cast<float>(_times);
    const float m = std::fmod(t, slice);
    // Each of the _times slices is hidden in its first half and shown in its second. With 4 blinks
    // the slices are 0.25 long; t 0.3 gives m 0.05, below 0.125, so the node is hidden.
    n->setVisible(m > slice / 2);
}

void QNBlink::stop() {
    // Restores the starting visibility, so the node ends as it began whatever the last t was.
    if (QNNode* n = asNode(_target)) n->setVisible(_originalState);
    QNActionInterval::stop();
}

QNBlink* QNBlink::reverse() const { return actionWithDuration(_duration, _times); }

// ---- fades ----

QNFadeIn* QNFadeIn::actionWithDuration(float d) {
    auto* a = new QNFadeIn();
    return autoreleasedIf(a, a->initWithDuration(d));
}

QNFadeIn* QNFadeIn::copy() const {
    auto* a = new QNFadeIn();
    a->initWithDuration(_duration);
    return a;
}

void QNFadeIn::update(float t) {
    // Opacity runs from 0 to 255 whatever it was at start: t 0.5 gives 127.5, truncated to 127.
    if (QNRGBAProtocol* c = asRGBA(_target)) c->setOpacity(qnColorByte(255 * t));
}

QNActionInterval* QNFadeIn::reverse() const { return QNFadeOut::actionWithDuration(_duration); }

QNFadeOut* QNFadeOut::actionWithDuration(float d) {
    auto* a = new QNFadeOut();
    return autoreleasedIf(a, a->initWithDuration(d));
}

QNFadeOut* QNFadeOut::copy() const {
    auto* a = new QNFadeOut();
    a->initWithDuration(_duration);
    return a;
}

void QNFadeOut::update(float t) {
    // 255 times (1 − t), so t 1 writes 0.
    if (QNRGBAProtocol* c = asRGBA(_target)) c->setOpacity(qnColorByte(255 * (1 - t)));
}

QNActionInterval* QNFadeOut::reverse() const { return QNFadeIn::actionWithDuration(_duration); }

QNFadeTo* QNFadeTo::actionWithDuration(float d, uint8_t opacity) {
    auto* a = new QNFadeTo();
    return autoreleasedIf(a, a->initWithDuration(d, opacity));
}

bool QNFadeTo::initWithDuration(float d, uint8_t opacity) {
    if (!QNActionInterval::initWithDuration(d)) return false;
    _toOpacity = opacity;
    return true;
}

QNFadeTo* QNFadeTo::copy() const {
    auto* a = new QNFadeTo();
    a->initWithDuration(_duration, _toOpacity);
    return a;
}

void QNFadeTo::startWithTarget(NSObject* target) {
    QNActionInterval::startWithTarget(target);
    // A non-RGBA target leaves _fromOpacity as it was; update also skips such targets.
    if (QNRGBAProtocol* c = asRGBA(target)) _fromOpacity = c->opacity();
}

void QNFadeTo::update(float t) {
    // From 200 to 50, t 0.5 gives 200 − 150 × 0.5 = 125; qnColorByte then clamps and truncates.
    if (QNRGBAProtocol* c = asRGBA(_target))
        c->setOpacity(qnColorByte(_fromOpacity + (_toOpacity - _fromOpacity) * t));
}

// ---- tints ----

QNTintTo* QNTintTo::actionWithDuration(float d, uint8_t red, uint8_t green, uint8_t blue) {
    auto* a = new QNTintTo();
    return autoreleasedIf(a, a->initWithDuration(d, red, green, blue));
}

bool QNTintTo::initWithDuration(float d, uint8_t red, uint8_t green, uint8_t blue) {
    if (!QNActionInterval::initWithDuration(d)) return false;
    _to = {red, green, blue};
    return true;
}

QNTintTo* QNTintTo::copy() const {
    auto* a = new QNTintTo();
    a->initWithDuration(_duration, _to.r, _to.g, _to.b);
    return a;
}

void QNTintTo::startWithTarget(NSObject* target) {
    QNActionInterval::startWithTarget(target);
    // The start colour is read here, so the tint runs from whatever colour the target had when it
    // started.
    if (QNRGBAProtocol* c = asRGBA(target)) _from = c->color();
}

void QNTintTo::update(float t) {
    QNRGBAProtocol* c = asRGBA(_target);
    if (!c) return;
    // Each channel is interpolated on its own and clamped: red from 0 to 255 at t 0.5 gives 127.
    c->setColor({qnColorByte(_from.r + (_to.r - _from.r) * t), qnColorByte(_from.g + (_to.g - _from.g) * t),
                 qnColorByte(_from.b + (_to.b - _from.b) * t)});
}

QNTintBy* QNTintBy::actionWithDuration(float d, int16_t deltaRed, int16_t deltaGreen, int16_t deltaBlue) {
    auto* a = new QNTintBy();
    return autoreleasedIf(a, a->initWithDuration(d, deltaRed, deltaGreen, deltaBlue));
}

bool QNTintBy::initWithDuration(float d, int16_t deltaRed, int16_t deltaGreen, int16_t deltaBlue) {
    if (!QNActionInterval::initWithDuration(d)) return false;
    // The deltas are signed 16-bit, so they can be negative or exceed 255; qnColorByte clamps the
    // result, so 200 plus 100 at t 1 gives 255.
    _deltaR = deltaRed;
    _deltaG = deltaGreen;
    _deltaB = deltaBlue;
    return true;
}

QNTintBy* QNTintBy::copy() const {
    auto* a = new QNTintBy();
    a->initWithDuration(_duration, _deltaR, _deltaG, _deltaB);
    return a;
}

void QNTintBy::startWithTarget(NSObject* target) {
    QNActionInterval::startWithTarget(target);
    if (QNRGBAProtocol* c = asRGBA(target)) {
        const _qnColor3B from = c->color();
        _fromR = from.r;
        _fromG = from.g;
        _fromB = from.b;
    }
}

void QNTintBy::update(float t) {
    QNRGBAProtocol* c = asRGBA(_target);
    if (!c) return;
    c->setColor({qnColorByte(_fromR + _deltaR * t), qnColorByte(_fromG + _deltaG * t),
                 qnColorByte(_fromB + _deltaB * t)});
}

QNTintBy* QNTintBy::reverse() const {
    // Each delta is negated and cast back to int16_t for the new action.
    return actionWithDuration(_duration, static_cast<int16_t>(-_deltaR), static_cast<int16_t>(-_deltaG),
                              static_cast<int16_t>(-_deltaB));
}
