#pragma once
// Cardinal-spline moves through a list of control points: "To" with absolute points, "By" with
// points relative to where the node stands at start. Tension 0.5 gives Catmull-Rom. Like the
// "By" moves, the curve carries along whatever other actions move the node meanwhile.
#include <cstdint>
#include <vector>

#include "engine/actions/QNAction.h"
#include "platform/foundation/Geometry.h"

class QNPointArray : public NSObject {
public:
    static QNPointArray* arrayWithCapacity(uint32_t capacity);
    bool initWithCapacity(uint32_t capacity);
    bool init() { return initWithCapacity(50); }
    // Owned.
    QNPointArray* copy() const;

    void addControlPoint(CGPoint point);
    // Inserts before the index (clamped to the end).
    void insertControlPoint(CGPoint point, uint32_t index);
    // Clamped into the array; an empty array answers (0, 0).
    CGPoint getControlPointAtIndex(int64_t index) const;
    // An index past the end does nothing.
    void replaceControlPoint(CGPoint point, uint32_t index);
    void removeControlPointAtIndex(uint32_t index);
    uint32_t count() const { return static_cast<uint32_t>(_controlPoints.size()); }
    // Autoreleased, in reverse order.
    QNPointArray* reverse() const;
    void reverseInline();

    const std::vector<CGPoint>& controlPoints() const { return _controlPoints; }
    void setControlPoints(std::vector<CGPoint> points) { _controlPoints = std::move(points); }

protected:
    std::vector<CGPoint> _controlPoints;
};

// The point of the cardinal spline through p1..p2 (p0, p3 the outer points) at time t.
CGPoint qnCardinalSplineAt(CGPoint p0, CGPoint p1, CGPoint p2, CGPoint p3, float tension, float t);

class QNCardinalSplineTo : public QNActionInterval {
public:
    static QNCardinalSplineTo* actionWithDuration(float d, QNPointArray* points, float tension);
    using QNActionInterval::initWithDuration;
    // Refuses fewer than two points: there would be no segment to move along.
    bool initWithDuration(float d, QNPointArray* points, float tension);
    // Shares the point array.
    QNCardinalSplineTo* copy() const override;
    void startWithTarget(NSObject* target) override;
    void update(float t) override;
    virtual void updatePosition(CGPoint position);
    QNCardinalSplineTo* reverse() const override;
    QNPointArray* points() const { return _points; }
    void setPoints(QNPointArray* points) { _points = points; }

protected:
    virtual QNCardinalSplineTo* make() const { return new QNCardinalSplineTo(); }
    // A new autoreleased action of this class.
    QNCardinalSplineTo* sameWith(QNPointArray* points) const;

    Ref<QNPointArray> _points;
    float _deltaT = 0;
    float _tension = 0;
    CGPoint _previousPosition{};
    CGPoint _accumulatedDiff{};
};

class QNCardinalSplineBy : public QNCardinalSplineTo {
public:
    static QNCardinalSplineBy* actionWithDuration(float d, QNPointArray* points, float tension);
    QNCardinalSplineBy* copy() const override { return static_cast<QNCardinalSplineBy*>(QNCardinalSplineTo::copy()); }
    void startWithTarget(NSObject* target) override;
    void updatePosition(CGPoint position) override;
    // Retraces the path back to its first point when started where this one ends.
    QNCardinalSplineTo* reverse() const override;

protected:
    QNCardinalSplineTo* make() const override { return new QNCardinalSplineBy(); }

    CGPoint _startPosition{};
};

class QNCatmullRomTo : public QNCardinalSplineTo {
public:
    static QNCatmullRomTo* actionWithDuration(float d, QNPointArray* points);
    using QNCardinalSplineTo::initWithDuration;
    bool initWithDuration(float d, QNPointArray* points);
    QNCatmullRomTo* copy() const override { return static_cast<QNCatmullRomTo*>(QNCardinalSplineTo::copy()); }

protected:
    QNCardinalSplineTo* make() const override { return new QNCatmullRomTo(); }
};

class QNCatmullRomBy : public QNCardinalSplineBy {
public:
    static QNCatmullRomBy* actionWithDuration(float d, QNPointArray* points);
    using QNCardinalSplineBy::initWithDuration;
    bool initWithDuration(float d, QNPointArray* points);
    QNCatmullRomBy* copy() const override { return static_cast<QNCatmullRomBy*>(QNCardinalSplineTo::copy()); }

protected:
    QNCardinalSplineTo* make() const override { return new QNCatmullRomBy(); }
};
