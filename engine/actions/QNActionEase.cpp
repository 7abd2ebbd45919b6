/*
 * Easing wrappers: each ease holds one inner interval action of the same duration, starts and
 * stops it alongside itself, and on every update passes ease(t) in place of t. Subclasses supply
 * ease, a make() that builds their own class, and, for rate and period, copyParametersTo; these
 * let copy and reverse keep the concrete class and its settings. In and Out classes reverse into
 * each other, except QNEaseIn and QNEaseOut, which invert their rate. InOut classes reverse into
 * themselves, and a missing inner reverse gives nullptr.
 */
#include "engine/actions/QNActionEase.h"

#include <cmath>

namespace {
constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kBackOvershoot = 1.70158f;
constexpr float kBackOvershootInOut = 2.5949094f;  // 1.70158 x 1.525

// For elastic eases the one-argument init resolves to QNEaseElastic's, which sets period 0.3.
template <class T>
T* made(T* e, QNActionInterval* action) {
    return autoreleasedIf(e, e->initWithAction(action));
}

template <class T>
T* madeWithPeriod(T* e, QNActionInterval* action, float period) {
    return autoreleasedIf(e, e->initWithAction(action, period));
}
}  // namespace

// ---- base ----

QNActionEase* QNActionEase::actionWithAction(QNActionInterval* action) { return made(new QNActionEase(), action); }

bool QNActionEase::initWithAction(QNActionInterval* action) {
    if (!action) return false;
    // The ease takes the inner duration, so its own interval step covers the same time.
    if (!QNActionInterval::initWithDuration(action->duration())) return false;
    _inner = action;
    return true;
}

QNActionEase* QNActionEase::copy() const {
    QNActionEase* e = make();
    // The copy gets its own copy of the inner action. The new ease is first initialised with
    // defaults, and copyParametersTo then overwrites rate or period.
    e->initWithAction(autoreleased(_inner->copy()));
    copyParametersTo(e);
    return e;
}

QNActionEase* QNActionEase::sameAround(QNActionInterval* action) const {
    if (!action) return nullptr;
    return made(make(), action);
}

void QNActionEase::startWithTarget(NSObject* target) {
    QNActionInterval::startWithTarget(target);
    // The inner action must be started on the same target, because update only forwards eased
    // times to it.
    _inner->startWithTarget(target);
}

void QNActionEase::stop() {
    _inner->stop();
    QNActionInterval::stop();
}

void QNActionEase::update(float t) { _inner->update(ease(t)); }

QNActionInterval* QNActionEase::reverse() const { return sameAround(_inner->reverse()); }

// ---- rate ----

QNEaseRateAction* QNEaseRateAction::actionWithAction(QNActionInterval* action, float rate) {
    auto* e = new QNEaseRateAction();
    return autoreleasedIf(e, e->initWithAction(action, rate));
}

bool QNEaseRateAction::initWithAction(QNActionInterval* action, float rate) {
    if (!QNActionEase::initWithAction(action)) return false;
    setRate(rate);
    return true;
}

void QNEaseRateAction::copyParametersTo(QNActionEase* e) const { static_cast<QNEaseRateAction*>(e)->setRate(_rate); }

QNActionInterval* QNEaseRateAction::reverse() const {
    auto* e = static_cast<QNEaseRateAction*>(sameAround(_inner->reverse()));
    // Example: QNEaseIn of rate 2 maps t to t squared; its reverse is QNEaseIn of rate 0.5, the
    // square root, the same curve as QNEaseOut of rate 2.
    if (e) e->setRate(1 / _rate);
    return e;
}

QNEaseIn* QNEaseIn::actionWithAction(QNActionInterval* action, float rate) {
    auto* e = new QNEaseIn();
    return autoreleasedIf(e, e->initWithAction(action, rate));
}
float QNEaseIn::ease(float t) { return std::pow(t, _rate); }

QNEaseOut* QNEaseOut::actionWithAction(QNActionInterval* action, float rate) {
    auto* e = new QNEaseOut();
    return autoreleasedIf(e, e->initWithAction(action, rate));
}
float QNEaseOut::ease(float t) { return std::pow(t, 1 / _rate); }

QNEaseInOut* QNEaseInOut::actionWithAction(QNActionInterval* action, float rate) {
    auto* e = new QNEaseInOut();
    return autoreleasedIf(e, e->initWithAction(action, rate));
}
float QNEaseInOut::ease(float t) {
    const float u = t * 2;
    // Example, rate 2: t 0.25 gives 0.125 and t 0.75 gives 0.875, the halves mirrored about (0.5,
    // 0.5).
    if (u < 1) return 0.5f * std::pow(u, _rate);
    return 1.0f - 0.5f * std::pow(2 - u, _rate);
}
QNActionInterval* QNEaseInOut::reverse() const {
    auto* e = static_cast<QNEaseInOut*>(sameAround(_inner->reverse()));
    if (e) e->setRate(_rate);
    return e;
}

// ---- exponential ----

QNEaseExponentialIn* QNEaseExponentialIn::actionWithAction(QNActionInterval* action) {
    return made(new QNEaseExponentialIn(), action);
}
// Without the t 0 case the formula would give 2^-10, about 0.001, instead of 0.
float QNEaseExponentialIn::ease(float t) { return t == 0 ? 0 : std::pow(2.0f, 10 * (t - 1)); }
QNActionInterval* QNEaseExponentialIn::reverse() const {
    QNActionInterval* r = _inner->reverse();
    return r ? QNEaseExponentialOut::actionWithAction(r) : nullptr;
}

QNEaseExponentialOut* QNEaseExponentialOut::actionWithAction(QNActionInterval* action) {
    return made(new QNEaseExponentialOut(), action);
}
// Likewise t 1 gives exactly 1 instead of 1 - 2^-10.
float QNEaseExponentialOut::ease(float t) { return t == 1 ? 1 : 1 - std::pow(2.0f, -10 * t); }
QNActionInterval* QNEaseExponentialOut::reverse() const {
    QNActionInterval* r = _inner->reverse();
    return r ? QNEaseExponentialIn::actionWithAction(r) : nullptr;
}

QNEaseExponentialInOut* QNEaseExponentialInOut::actionWithAction(QNActionInterval* action) {
    return made(new QNEaseExponentialInOut(), action);
}
float QNEaseExponentialInOut::ease(float t) {
    // Ends pinned; in between each half is a scaled exponential, e.g. t 0.25 gives u 0.5 and 0.5 ×
    // 2^-5 = 0.015625.
    if (t == 0 || t == 1) return t;
    const float u = t * 2;
    if (u < 1) return 0.5f * std::pow(2.0f, 10 * (u - 1));
    return 0.5f * (2 - std::pow(2.0f, -10 * (u - 1)));
}
// Goes through make(), so the reverse is again an exponential InOut.
QNActionInterval* QNEaseExponentialInOut::reverse() const { return QNActionEase::reverse(); }

// ---- sine ----

QNEaseSineIn* QNEaseSineIn::actionWithAction(QNActionInterval* action) { return made(new QNEaseSineIn(), action); }
// Example: t 0.5 gives 1 - cos(pi/4), about 0.293.
float QNEaseSineIn::ease(float t) { return 1 - std::cos(t * kHalfPi); }
QNActionInterval* QNEaseSineIn::reverse() const {
    QNActionInterval* r = _inner->reverse();
    return r ? QNEaseSineOut::actionWithAction(r) : nullptr;
}

QNEaseSineOut* QNEaseSineOut::actionWithAction(QNActionInterval* action) {
    return made(new QNEaseSineOut(), action);
}
float QNEaseSineOut::ease(float t) { return std::sin(t * kHalfPi); }
QNActionInterval* QNEaseSineOut::reverse() const {
    QNActionInterval* r = _inner->reverse();
    return r ? QNEaseSineIn::actionWithAction(r) : nullptr;
}

QNEaseSineInOut* QNEaseSineInOut::actionWithAction(QNActionInterval* action) {
    return made(new QNEaseSineInOut(), action);
}
float QNEaseSineInOut::ease(float t) { return -0.5f * (std::cos(kPi * t) - 1); }
QNActionInterval* QNEaseSineInOut::reverse() const { return QNActionEase::reverse(); }

// ---- elastic ----

QNEaseElastic* QNEaseElastic::actionWithAction(QNActionInterval* action) { return made(new QNEaseElastic(), action); }
QNEaseElastic* QNEaseElastic::actionWithAction(QNActionInterval* action, float period) {
    return madeWithPeriod(new QNEaseElastic(), action, period);
}

// QNActionEase::copy also uses this init, then restores the real period through copyParametersTo.
bool QNEaseElastic::initWithAction(QNActionInterval* action) { return initWithAction(action, 0.3f); }

bool QNEaseElastic::initWithAction(QNActionInterval* action, float period) {
    if (!QNActionEase::initWithAction(action)) return false;
    _period = period;
    return true;
}

void QNEaseElastic::copyParametersTo(QNActionEase* e) const { static_cast<QNEaseElastic*>(e)->setPeriod(_period); }

QNActionInterval* QNEaseElastic::reverseAs(QNEaseElastic* fresh) const {
    QNActionInterval* r = _inner->reverse();
    // `fresh` came from new and was never initialised, so it is released here when the inner
    // action has no reverse.
    if (!r) {
        fresh->release();
        return nullptr;
    }
    return madeWithPeriod(fresh, r, _period);
}

#define QN_ELASTIC_FACTORIES(Name)                                                        \
    Name* Name::actionWithAction(QNActionInterval* action) { return made(new Name(), action); } \
    Name* Name::actionWithAction(QNActionInterval* action, float period) {                \
        return madeWithPeriod(new Name(), action, period);                                \
    }
QN_ELASTIC_FACTORIES(QNEaseElasticIn)
QN_ELASTIC_FACTORIES(QNEaseElasticOut)
QN_ELASTIC_FACTORIES(QNEaseElasticInOut)
#undef QN_ELASTIC_FACTORIES

float QNEaseElasticIn::ease(float t) {
    if (t == 0 || t == 1) return t;
    const float s = _period / 4;
    const float u = t - 1;
    return -std::pow(2.0f, 10 * u) * std::sin((u - s) * kPi * 2 / _period);
}
QNActionInterval* QNEaseElasticIn::reverse() const { return reverseAs(new QNEaseElasticOut()); }

float QNEaseElasticOut::ease(float t) {
    if (t == 0 || t == 1) return t;
    const float s = _period / 4;
    // Example, period 0.3 at t 0.5: s 0.075 and 2^-5 × sin(0.425 × 2 pi / 0.3) = 0.03125 × 0.5,
    // giving 1.015625, just above 1.
    return std::pow(2.0f, -10 * t) * std::sin((t - s) * kPi * 2 / _period) + 1;
}
QNActionInterval* QNEaseElasticOut::reverse() const { return reverseAs(new QNEaseElasticIn()); }

float QNEaseElasticInOut::ease(float t) {
    if (t == 0 || t == 1) return t;
    // A zero period would divide by zero; it is replaced for good.
    if (_period == 0) _period = 0.3f * 1.5f;
    const float s = _period / 4;
    const float u = t * 2 - 1;
    // u runs from -1 to 1; at u 0 both halves give 0.5, since sin(-s × 2 pi / period) is
    // sin(-pi/2) = -1.
    if (u < 0) return -0.5f * std::pow(2.0f, 10 * u) * std::sin((u - s) * kPi * 2 / _period);
    return std::pow(2.0f, -10 * u) * std::sin((u - s) * kPi * 2 / _period) * 0.5f + 1;
}
QNActionInterval* QNEaseElasticInOut::reverse() const { return reverseAs(new QNEaseElasticInOut()); }

// ---- bounce ----

QNEaseBounce* QNEaseBounce::actionWithAction(QNActionInterval* action) { return made(new QNEaseBounce(), action); }

// Four parabolas of the same width. The first rises from 0 to 1 at t 1/2.75, since 7.5625 ×
// (1/2.75)² is 1. The later pieces dip only to 0.75, 0.9375 and 0.984375, giving smaller bounces
// each time. Example: t 0.2 gives 7.5625 × 0.04 = 0.3025.
float QNEaseBounce::bounceTime(float t) const {
    // The thresholds compare in double, the arithmetic stays in float.
    if (t < 1 / 2.75) return 7.5625f * t * t;
    if (t < 2 / 2.75) {
        t -= 0.54545456f;
        return 7.5625f * t * t + 0.75f;
    }
    if (t < 2.5 / 2.75) {
        t -= 0.8181818f;
        return 7.5625f * t * t + 0.9375f;
    }
    t -= 0.95454544f;
    return 7.5625f * t * t + 0.984375f;
}

QNEaseBounceIn* QNEaseBounceIn::actionWithAction(QNActionInterval* action) {
    return made(new QNEaseBounceIn(), action);
}
float QNEaseBounceIn::ease(float t) {
    if (t == 0 || t == 1) return t;
    // Mirrors the bounce in time and value so the bounces come first: t 0.8 gives 1 -
    // bounceTime(0.2) = 0.6975.
    return 1 - bounceTime(1 - t);
}
QNActionInterval* QNEaseBounceIn::reverse() const {
    QNActionInterval* r = _inner->reverse();
    return r ? QNEaseBounceOut::actionWithAction(r) : nullptr;
}

QNEaseBounceOut* QNEaseBounceOut::actionWithAction(QNActionInterval* action) {
    return made(new QNEaseBounceOut(), action);
}
float QNEaseBounceOut::ease(float t) {
    if (t == 0 || t == 1) return t;
    return bounceTime(t);
}
QNActionInterval* QNEaseBounceOut::reverse() const {
    QNActionInterval* r = _inner->reverse();
    return r ? QNEaseBounceIn::actionWithAction(r) : nullptr;
}

QNEaseBounceInOut* QNEaseBounceInOut::actionWithAction(QNActionInterval* action) {
    return made(new QNEaseBounceInOut(), action);
}
float QNEaseBounceInOut::ease(float t) {
    if (t == 0 || t == 1) return t;
    // Each half runs a full bounce at double speed: t 0.25 gives (1 - bounceTime(0.5)) × 0.5 = (1
    // - 0.765625) × 0.5, about 0.117.
    if (t < 0.5f) return (1 - bounceTime(1 - t * 2)) * 0.5f;
    return bounceTime(t * 2 - 1) * 0.5f + 0.5f;
}
QNActionInterval* QNEaseBounceInOut::reverse() const { return QNActionEase::reverse(); }

// ---- back ----

QNEaseBackIn* QNEaseBackIn::actionWithAction(QNActionInterval* action) { return made(new QNEaseBackIn(), action); }
// Dips below 0 before rising: t 0.5 gives 0.25 × (2.70158 × 0.5 - 1.70158), about -0.088.
float QNEaseBackIn::ease(float t) { return t * t * ((kBackOvershoot + 1) * t - kBackOvershoot); }
QNActionInterval* QNEaseBackIn::reverse() const {
    QNActionInterval* r = _inner->reverse();
    return r ? QNEaseBackOut::actionWithAction(r) : nullptr;
}

QNEaseBackOut* QNEaseBackOut::actionWithAction(QNActionInterval* action) {
    return made(new QNEaseBackOut(), action);
}
float QNEaseBackOut::ease(float t) {
    const float u = t - 1;
    // The mirror of back in, overshooting above 1 near the end; t 0 still gives 0 and t 1 gives 1.
    return u * u * ((kBackOvershoot + 1) * u + kBackOvershoot) + 1;
}
QNActionInterval* QNEaseBackOut::reverse() const {
    QNActionInterval* r = _inner->reverse();
    return r ? QNEaseBackIn::actionWithAction(r) : nullptr;
}

QNEaseBackInOut* QNEaseBackInOut::actionWithAction(QNActionInterval* action) {
    return made(new QNEaseBackInOut(), action);
}
float QNEaseBackInOut::ease(float t) {
    const float u = t * 2;
    // Each half is a back curve at double speed and half height; at t 0.5 the second branch gives
    // exactly 0.5.
    if (u < 1) return (u * u * ((kBackOvershootInOut + 1) * u - kBackOvershootInOut)) / 2;
    const float v = u - 2;
    return (v * v * ((kBackOvershootInOut + 1) * v + kBackOvershootInOut)) / 2 + 1;
}
QNActionInterval* QNEaseBackInOut::reverse() const { return QNActionEase::reverse(); }
