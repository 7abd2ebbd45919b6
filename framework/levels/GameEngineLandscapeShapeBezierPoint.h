#pragma once
// One point of a bezier ground shape: the point, the two control points of the curve that ends
// here, and the per-point switches of the three edge strips.
#include <cstdint>

#include "platform/foundation/Geometry.h"
#include "platform/foundation/NSObject.h"

class GameEngineLandscapeShapeBezierPoint : public NSObject {
public:
    static GameEngineLandscapeShapeBezierPoint* point() {
        auto* p = new GameEngineLandscapeShapeBezierPoint();
        return autoreleasedIf(p, true);
    }

    CGPoint mainPoint() const { return _mainPoint; }
    void setMainPoint(CGPoint v) { _mainPoint = v; }
    CGPoint controlPoint1() const { return _controlPoint1; }
    void setControlPoint1(CGPoint v) { _controlPoint1 = v; }
    CGPoint controlPoint2() const { return _controlPoint2; }
    void setControlPoint2(CGPoint v) { _controlPoint2 = v; }
    int8_t hasFrame0() const { return _hasFrame0; }
    void setHasFrame0(int8_t v) { _hasFrame0 = v; }
    int8_t hasFrame1() const { return _hasFrame1; }
    void setHasFrame1(int8_t v) { _hasFrame1 = v; }
    int8_t hasFrame2() const { return _hasFrame2; }
    void setHasFrame2(int8_t v) { _hasFrame2 = v; }
    // Strip f's switch (0..2).
    bool hasFrame(int f) const { return (f == 0 ? _hasFrame0 : f == 1 ? _hasFrame1 : _hasFrame2) != 0; }

private:
    CGPoint _mainPoint = CGPointZero;
    CGPoint _controlPoint1 = CGPointZero;
    CGPoint _controlPoint2 = CGPointZero;
    int8_t _hasFrame0 = 0;
    int8_t _hasFrame1 = 0;
    int8_t _hasFrame2 = 0;
};
