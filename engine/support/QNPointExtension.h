#pragma once
// 2D point arithmetic and small float helpers shared by nodes, actions and the framework.
// Angles are radians.
#include "platform/foundation/Geometry.h"

float pointLength(CGPoint v);
float pointDistance(CGPoint a, CGPoint b);
// A zero vector gives non-finite components.
CGPoint pointNormalize(CGPoint v);
CGPoint pointFromAngle(float angle);
float pointToAngle(CGPoint v);
CGPoint pointLerp(CGPoint a, CGPoint b, float t);
// Bounds may come in either order.
float clampFloat(float value, float bound1, float bound2);
CGPoint pointClamp(CGPoint p, CGPoint corner1, CGPoint corner2);
// Counter-clockwise for positive angles.
CGPoint pointRotateAround(CGPoint p, CGPoint pivot, float angle);

// Lines A-B and M-N. True when they meet; the meeting point is A + s(B - A) = M + t(N - M).
// Parallel lines that coincide answer true with s and t left undivided.
bool lineIntersectionParams(CGPoint A, CGPoint B, CGPoint M, CGPoint N, float* s, float* t);
// True when the closed segments A-B and M-N share a point; collinear segments must overlap.
bool segmentsIntersect(CGPoint A, CGPoint B, CGPoint M, CGPoint N);

inline float minFloat(float a, float b) { return a < b ? a : b; }
inline float maxFloat(float a, float b) { return a > b ? a : b; }
