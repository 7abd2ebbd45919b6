/*
 * Keeps control points in QNPointArray and moves a node along a cardinal spline through them.
 * startWithTarget splits time into n-1 equal segments. Each update picks the segment for t,
 * evaluates qnCardinalSplineAt on four neighbouring points read with clamped indices and adds the
 * drift other actions caused. It then hands the point to the virtual updatePosition, which the By
 * classes offset by the start position. The virtual make() lets copy and reverse rebuild the
 * concrete class.
 */
#include "engine/actions/QNActionCatmullRom.h"

#include <algorithm>
#include <cfloat>

#include "engine/base/QNNode.h"
#include "platform/foundation/Log.h"

namespace {
CGPoint add(CGPoint a, CGPoint b) { return {a.x + b.x, a.y + b.y}; }
CGPoint sub(CGPoint a, CGPoint b) { return {a.x - b.x, a.y - b.y}; }
CGPoint neg(CGPoint a) { return {-a.x, -a.y}; }
}  // namespace

// ---- point array ----

QNPointArray* QNPointArray::arrayWithCapacity(uint32_t capacity) {
    auto* a = new QNPointArray();
    return autoreleasedIf(a, a->initWithCapacity(capacity));
}

bool QNPointArray::initWithCapacity(uint32_t capacity) {
    _controlPoints.clear();
    _controlPoints.reserve(capacity);
    return true;
}

QNPointArray* QNPointArray::copy() const {
    auto* a = new QNPointArray();
    a->initWithCapacity(10);
    a->_controlPoints = _controlPoints;
    return a;
}

void QNPointArray::addControlPoint(CGPoint point) { _controlPoints.push_back(point); }

void QNPointArray::insertControlPoint(CGPoint point, uint32_t index) {
    // An index past the end appends: index 9 into 3 points lands at 3.
    const size_t at = std::min<size_t>(index, _controlPoints.size());
    _controlPoints.insert(_controlPoints.begin() + static_cast<std::ptrdiff_t>(at), point);
}

CGPoint QNPointArray::getControlPointAtIndex(int64_t index) const {
    if (_controlPoints.empty()) return CGPoint{};
    const int64_t last = static_cast<int64_t>(_controlPoints.size()) - 1;
    // Clamping lets the spline read one point before the current one and two after it. In a
    // 4-point array, index -1 answers point 0 and index 5 answers point 3, so the end segments
    // repeat their end point.
    return _controlPoints[static_cast<size_t>(std::clamp<int64_t>(index, 0, last))];
}

void QNPointArray::replaceControlPoint(CGPoint point, uint32_t index) {
    if (index < _controlPoints.size()) _controlPoints[index] = point;
}

void QNPointArray::removeControlPointAtIndex(uint32_t index) {
    if (index < _controlPoints.size()) _controlPoints.erase(_controlPoints.begin() + index);
}

QNPointArray* QNPointArray::reverse() const {
    QNPointArray* a = arrayWithCapacity(0);
    a->_controlPoints.assign(_controlPoints.rbegin(), _controlPoints.rend());
    return a;
}

void QNPointArray::reverseInline() {
    const size_t n = _controlPoints.size();
    for (size_t i = 0; i < n / 2; ++i) std::swap(_controlPoints[i], _controlPoints[n - 1 - i]);
}

// ---- the curve ----

CGPoint qnCardinalSplineAt(CGPoint p0, CGPoint p1, CGPoint p2, CGPoint p3, float tension, float t) {
    // At t 0 the weights are (0, 1, 0, 0) and at t 1 they are (0, 0, 1, 0), so each segment starts
    // at p1 and ends at p2. Tension 1 makes s 0, which drops p0 and p3 and leaves a smoothstep
    // from p1 to p2.
    const float t2 = t * t;
    const float t3 = t2 * t;
    const float s = (1 - tension) / 2;
    const float b1 = s * ((-t3 + (2 * t2)) - t);
    const float b2 = s * (-t3 + t2) + (2 * t3 - 3 * t2 + 1);
    const float b3 = s * (t3 - 2 * t2 + t) + (-2 * t3 + 3 * t2);
    const float b4 = s * (t3 - t2);
    return {p0.x * b1 + p1.x * b2 + p2.x * b3 + p3.x * b4, p0.y * b1 + p1.y * b2 + p2.y * b3 + p3.y * b4};
}

// ---- cardinal spline to ----

QNCardinalSplineTo* QNCardinalSplineTo::actionWithDuration(float d, QNPointArray* points, float tension) {
    auto* a = new QNCardinalSplineTo();
    return autoreleasedIf(a, a->initWithDuration(d, points, tension));
}

bool QNCardinalSplineTo::initWithDuration(float d, QNPointArray* points, float tension) {
    if (!points || points->count() < 2) {
        QNLog("quarnel: %s: a spline needs at least 2 control points", className().c_str());
        return false;
    }
    if (!QNActionInterval::initWithDuration(d)) return false;
    _points = points;
    _tension = tension;
    return true;
}

QNCardinalSplineTo* QNCardinalSplineTo::sameWith(QNPointArray* points) const {
    // make() is virtual, so a reverse keeps the subclass: a QNCatmullRomBy stays a By that adds
    // its start position.
    QNCardinalSplineTo* a = make();
    return autoreleasedIf(a, a->initWithDuration(_duration, points, _tension));
}

QNCardinalSplineTo* QNCardinalSplineTo::copy() const {
    QNCardinalSplineTo* a = make();
    a->initWithDuration(_duration, _points, _tension);
    return a;
}

void QNCardinalSplineTo::startWithTarget(NSObject* target) {
    QNActionInterval::startWithTarget(target);
    // The points may have been changed since init; fewer than two leave the node alone.
    const uint32_t n = _points ? _points->count() : 0;
    // One segment per pair of neighbours: 5 points give _deltaT 0.25.
    _deltaT = n >= 2 ? 1.0f / static_cast<float>(n - 1) : 0;
    if (auto* node = dynamic_cast<QNNode*>(target)) _previousPosition = node->position();
    _accumulatedDiff = {};
}

void QNCardinalSplineTo::update(float t) {
    auto* node = dynamic_cast<QNNode*>(_target);
    if (!node || _deltaT == 0 || !_points || _points->count() < 2) return;
    int64_t p;
    float lt;
    // t 1 lands exactly on the last point: p = n-1 makes pp1 and pp2 both the last point, free of
    // rounding in t / _deltaT.
    if (t == 1) {
        p = _points->count() - 1;
        lt = 1;
    } else {
        // Toward zero; eased times below 0 stay on the first segment.
        const float q = t / _deltaT;
        // The cap keeps the cast in int64 range for eased times far past 1. Example with 5 points
        // at t 0.6: q 2.4, p 2, lt (0.6 - 0.5) / 0.25 = 0.4, on the segment from point 2 to point
        // 3.
        p = q > 0 ? static_cast<int64_t>(std::min(q, 1e9f)) : 0;
        lt = (t - _deltaT * static_cast<float>(p)) / _deltaT;
    }
    const CGPoint pp0 = _points->getControlPointAtIndex(p - 1);
    const CGPoint pp1 = _points->getControlPointAtIndex(p + 0);
    const CGPoint pp2 = _points->getControlPointAtIndex(p + 1);
    const CGPoint pp3 = _points->getControlPointAtIndex(p + 2);
    CGPoint newPos = qnCardinalSplineAt(pp0, pp1, pp2, pp3, _tension, lt);

    // Keep what other actions did to the node since the last update.
    const CGPoint diff = sub(node->position(), _previousPosition);
    // Example: if another action moved the node by (3, 0) since the last update, every later
    // position is shifted by (3, 0) too.
    if (diff.x != 0 || diff.y != 0) _accumulatedDiff = add(_accumulatedDiff, diff);
    newPos = add(newPos, _accumulatedDiff);
    updatePosition(newPos);
}

void QNCardinalSplineTo::updatePosition(CGPoint position) {
    if (auto* node = dynamic_cast<QNNode*>(_target)) node->setPosition(position);
    // Recorded after the set, so the next update's diff sees only moves made by others.
    _previousPosition = position;
}

QNCardinalSplineTo* QNCardinalSplineTo::reverse() const { return _points ? sameWith(_points->reverse()) : nullptr; }

// ---- cardinal spline by ----

QNCardinalSplineBy* QNCardinalSplineBy::actionWithDuration(float d, QNPointArray* points, float tension) {
    auto* a = new QNCardinalSplineBy();
    return autoreleasedIf(a, a->initWithDuration(d, points, tension));
}

void QNCardinalSplineBy::startWithTarget(NSObject* target) {
    QNCardinalSplineTo::startWithTarget(target);
    if (auto* node = dynamic_cast<QNNode*>(target)) _startPosition = node->position();
}

void QNCardinalSplineBy::updatePosition(CGPoint position) {
    // The base gets the absolute point, so _previousPosition and the drift check in update stay in
    // absolute coordinates.
    QNCardinalSplineTo::updatePosition(add(position, _startPosition));
}

QNCardinalSplineTo* QNCardinalSplineBy::reverse() const {
    if (!_points) return nullptr;
    // The owned copy is adopted, so rewriting it leaves the shared point array untouched.
    Ref<QNPointArray> k = Ref<QNPointArray>::adopt(_points->copy());
    const uint32_t count = k->count();
    // Absolute points become steps between points; the first stays.
    CGPoint p = k->getControlPointAtIndex(0);
    for (uint32_t i = 1; i < count; ++i) {
        const CGPoint current = k->getControlPointAtIndex(i);
        k->replaceControlPoint(sub(current, p), i);
        p = current;
    }
    // Example: (0,0), (10,0), (10,10) become steps (0,0), (10,0), (0,10), reversed to (0,10),
    // (10,0), (0,0). The loop below then gives (0,0), (0,-10), (-10,-10), leading from the end
    // back through (10,0) to the start.
    QNPointArray* r = k->reverse();
    // The last step leads back first; the steps, negated, are summed up again from there.
    p = r->getControlPointAtIndex(count - 1);
    r->removeControlPointAtIndex(count - 1);
    p = neg(p);
    r->insertControlPoint(p, 0);
    for (uint32_t i = 1; i < count; ++i) {
        const CGPoint current = neg(r->getControlPointAtIndex(i));
        const CGPoint abs = add(current, p);
        r->replaceControlPoint(abs, i);
        p = abs;
    }
    return sameWith(r);
}

// ---- Catmull-Rom ----

QNCatmullRomTo* QNCatmullRomTo::actionWithDuration(float d, QNPointArray* points) {
    auto* a = new QNCatmullRomTo();
    return autoreleasedIf(a, a->initWithDuration(d, points));
}

bool QNCatmullRomTo::initWithDuration(float d, QNPointArray* points) {
    // Fixed tension 0.5, which gives s 0.25 in qnCardinalSplineAt.
    return QNCardinalSplineTo::initWithDuration(d, points, 0.5f);
}

QNCatmullRomBy* QNCatmullRomBy::actionWithDuration(float d, QNPointArray* points) {
    auto* a = new QNCatmullRomBy();
    return autoreleasedIf(a, a->initWithDuration(d, points));
}

bool QNCatmullRomBy::initWithDuration(float d, QNPointArray* points) {
    // The By behaviour comes from the inherited startWithTarget and updatePosition, not from init.
    return QNCardinalSplineTo::initWithDuration(d, points, 0.5f);
}
