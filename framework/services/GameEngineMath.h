#pragma once
// Stateless numeric helpers shared by the screens, the camera and the physics code: range mapping,
// geometric tests, angles, and random integers drawn from the engine's random()-style generator.
#include "platform/foundation/Geometry.h"
#include "platform/foundation/NSObject.h"

class GameEngineMath : public NSObject {
public:
    static GameEngineMath* Instance();
    ~GameEngineMath() override;

    // o0 + (v - s0) * ((o1 - o0) / (s1 - s0)); equal source bounds give a non-finite result.
    float scaleValueWithSource(float v, float s0, float s1, float o0, float o1);
    float scaleValueWithSourceClamped(float v, float s0, float s1, float o0, float o1);
    // s0 maps to o1, s1 to o0.
    float scaleValueInvertedWithSource(float v, float s0, float s1, float o1, float o0);
    float scaleValueInvertedWithSourceClamped(float v, float s0, float s1, float o1, float o0);

    // 1 counter-clockwise, -1 clockwise, 0 collinear.
    int check_tri_clock_dirP1(CGPoint p1, CGPoint p2, CGPoint p3);
    bool lineIntersectsP1(CGPoint p1, CGPoint p2, CGPoint p3, CGPoint p4);
    // The crossing of segments p1-p2 and p3-p4, or (0, 0) when they do not cross.
    CGPoint findLineIntersectionP1(CGPoint p1, CGPoint p2, CGPoint p3, CGPoint p4);
    bool circleAt(CGPoint centre, float radius, CGRect rect);
    bool circleAt(CGPoint centre, float radius, CGPoint point, float tolerance);

    // a when a >= b, else a uniformly-ish drawn value in [a, b].
    int getRandomFrom(int a, int b);
    bool getRandomBool();
    bool getRandomBoolWithChance(int percent);

    // Edges included.
    bool rect(CGRect r, CGPoint p);
    // 0 inside r, 1 only inside r grown by the tolerances, 2 outside both.
    int rect(CGRect r, CGPoint p, float toleranceHorizontal, float toleranceVertical);
    // Touching counts as intersecting.
    bool rect(CGRect r1, CGRect r2);

    float getMaxFloatFromA(float a, float b, float c);
    float clamp(float v, float lo, float hi);
    float getReboundAngleFromUndergroundAngle(float undergroundAngle, float objectMoveAngle);
    float getReboundAngleFromUndergroundAngle(float undergroundAngle, float objectMoveAngle, float undergroundFactor);
    // Degrees.
    float getAngleDifferenceBetweenLineWithLine1Point1(CGPoint a1, CGPoint b1, CGPoint a2, CGPoint b2);
    // One step of +-360 towards [-180, 180].
    float normalizeAngleToQuarnelFormat(float degrees);
    float getDifferenceBetweenAngleA(float a, float b);
};

extern GameEngineMath* gameEngineMath;
