/*
 * Free functions for vector length, normalising, angles, interpolation, clamping, rotation about a
 * pivot, and line and segment intersection on CGPoint values.
 */
#include "engine/support/QNPointExtension.h"

#include <cmath>

float pointLength(CGPoint v) { return std::sqrt(v.y * v.y + v.x * v.x); }

float pointDistance(CGPoint a, CGPoint b) { return pointLength(CGPoint{a.x - b.x, a.y - b.y}); }

CGPoint pointNormalize(CGPoint v) {
    float k = 1.0f / std::sqrt(v.x * v.x + v.y * v.y);
    return {v.x * k, v.y * k};
}

CGPoint pointFromAngle(float angle) { return {std::cos(angle), std::sin(angle)}; }

float pointToAngle(CGPoint v) { return std::atan2(v.y, v.x); }

// t is not clamped: 0 gives a, 1 gives b, and 2 extrapolates past b.
CGPoint pointLerp(CGPoint a, CGPoint b, float t) {
    return {a.x * (1.0f - t) + b.x * t, a.y * (1.0f - t) + b.y * t};
}

// Example: clampFloat(5, 3, 1) orders the bounds to 1 and 3 and answers 3.
float clampFloat(float value, float bound1, float bound2) {
    float lo = bound1 < bound2 ? bound1 : bound2;
    float hi = bound1 < bound2 ? bound2 : bound1;
    if (value < lo) return lo;
    if (value < hi) return value;
    return hi;
}

CGPoint pointClamp(CGPoint p, CGPoint corner1, CGPoint corner2) {
    return {clampFloat(p.x, corner1.x, corner2.x), clampFloat(p.y, corner1.y, corner2.y)};
}

// Rotating (1, 0) about the origin by pi/2 gives about (0, 1).
CGPoint pointRotateAround(CGPoint p, CGPoint pivot, float angle) {
    float rx = p.x - pivot.x, ry = p.y - pivot.y;
    float c = std::cos(angle), s = std::sin(angle);
    return {pivot.x + (rx * c - ry * s), pivot.y + (rx * s + ry * c)};
}

bool lineIntersectionParams(CGPoint A, CGPoint B, CGPoint M, CGPoint N, float* s, float* t) {
    if ((A.x == B.x && A.y == B.y) || (M.x == N.x && M.y == N.y)) return false;
    const float BAx = B.x - A.x, BAy = B.y - A.y;
    const float DCx = N.x - M.x, DCy = N.y - M.y;
    const float ACx = A.x - M.x, ACy = A.y - M.y;
    // Cramer's rule: a zero denominator means parallel lines, and a zero numerator as well means
    // the same line.
    const float denom = DCy * BAx - DCx * BAy;
    *s = DCx * ACy - DCy * ACx;
    *t = BAx * ACy - BAy * ACx;
    if (denom == 0) return *s == 0 || *t == 0;
    *s = *s / denom;
    *t = *t / denom;
    return true;
}

bool segmentsIntersect(CGPoint A, CGPoint B, CGPoint M, CGPoint N) {
    float s = 0, t = 0;
    if (!lineIntersectionParams(A, B, M, N, &s, &t)) return false;
    const float BAx = B.x - A.x, BAy = B.y - A.y;
    const float denom = (N.y - M.y) * BAx - (N.x - M.x) * BAy;
    if (denom != 0) return s >= 0 && s <= 1 && t >= 0 && t <= 1;
    // Same line: the undivided s and t say nothing about the segments, so compare their extents
    // along A-B instead.
    const float len2 = BAx * BAx + BAy * BAy;
    // len2 is nonzero because A equal to B was already rejected. Projecting onto A-B puts A at 0
    // and B at 1: A(0,0), B(2,0), M(3,0), N(1,0) give 1.5 and 0.5, which overlap [0, 1].
    const float pm = ((M.x - A.x) * BAx + (M.y - A.y) * BAy) / len2;
    const float pn = ((N.x - A.x) * BAx + (N.y - A.y) * BAy) / len2;
    return maxFloat(pm, pn) >= 0 && minFloat(pm, pn) <= 1;
}
