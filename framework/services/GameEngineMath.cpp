/*
 * Implements the shared numeric helpers on a lazily created singleton; no method reads or writes
 * member state, so calls may come in any order. Two file-local helpers, a clamp and a vector
 * length, back the clamped mappings, the segment crossing and the point-in-circle test. Random
 * draws come from platform::qnRandom, reduced by modulo.
 */
#include "framework/services/GameEngineMath.h"

#include <cmath>
#include <cstdint>

#include "platform/foundation/Random.h"

// Set by Instance and cleared only by the destructor of the object it points at.
GameEngineMath* gameEngineMath = nullptr;

namespace {
// Used by the clamped mappings so the source value cannot leave [s0, s1] and the result stays
// inside the output range.
float clampFloatValue(float v, float lo, float hi) { return v < lo ? lo : (v < hi ? v : hi); }
float length(float x, float y) { return std::sqrt(x * x + y * y); }
}  // namespace

GameEngineMath* GameEngineMath::Instance() {
    if (!gameEngineMath) gameEngineMath = new GameEngineMath();
    return gameEngineMath;
}

GameEngineMath::~GameEngineMath() {
    if (gameEngineMath == this) gameEngineMath = nullptr;
}

// Example: v 5 on source 0..10 to output 100..200 gives 100 + 5 * 10 = 150; values outside the
// source extrapolate past the output bounds.
float GameEngineMath::scaleValueWithSource(float v, float s0, float s1, float o0, float o1) {
    return o0 + (v - s0) * ((o1 - o0) / (s1 - s0));
}

float GameEngineMath::scaleValueWithSourceClamped(float v, float s0, float s1, float o0, float o1) {
    return scaleValueWithSource(clampFloatValue(v, s0, s1), s0, s1, o0, o1);
}

// Example: v 2.5 on 0..10 with o1 100 and o0 0 gives 100 - 2.5 * 10 = 75.
float GameEngineMath::scaleValueInvertedWithSource(float v, float s0, float s1, float o1, float o0) {
    return o1 - (v - s0) * ((o1 - o0) / (s1 - s0));
}

float GameEngineMath::scaleValueInvertedWithSourceClamped(float v, float s0, float s1, float o1, float o0) {
    return scaleValueInvertedWithSource(clampFloatValue(v, s0, s1), s0, s1, o1, o0);
}

int GameEngineMath::check_tri_clock_dirP1(CGPoint p1, CGPoint p2, CGPoint p3) {
    // The z component of the cross product of p1->p2 and p1->p3; its sign tells on which side of
    // the line p1-p2 the point p3 lies.
    float k = (p2.x - p1.x) * (p3.y - p1.y) - (p2.y - p1.y) * (p3.x - p1.x);
    if (k > 0) return 1;
    if (k < 0) return -1;
    return 0;
}

bool GameEngineMath::lineIntersectsP1(CGPoint p1, CGPoint p2, CGPoint p3, CGPoint p4) {
    // Each segment's ends must fall on different sides of the other's line. An end lying on the
    // line gives 0, which differs from 1 or -1, so touching can count; fully collinear segments
    // give two zeros and never count.
    return check_tri_clock_dirP1(p1, p2, p3) != check_tri_clock_dirP1(p1, p2, p4) &&
           check_tri_clock_dirP1(p3, p4, p1) != check_tri_clock_dirP1(p3, p4, p2);
}

CGPoint GameEngineMath::findLineIntersectionP1(CGPoint p1, CGPoint p2, CGPoint p3, CGPoint p4) {
    const float d1x = p2.x - p1.x, d1y = p2.y - p1.y;
    const float d2x = p4.x - p3.x, d2y = p4.y - p3.y;
    const float len1 = length(d1x, d1y), len2 = length(d2x, d2y);
    // A zero-length segment has no direction; parallel lines have no single crossing.
    if (len1 == 0 || len2 == 0) return CGPointZero;
    // k is the cosine of the angle between the segments; after truncation it reaches 1 in
    // magnitude only when rounding makes them exactly parallel or antiparallel.
    const float k = (d1x * d2x + d1y * d2y) / (len1 * len2);
    if (std::fabs(std::trunc(k)) == 1) return CGPointZero;
    const float denom = d1x * d2y - d1y * d2x;
    if (denom == 0) return CGPointZero;
    // u is the position of the crossing along p1-p2 as a fraction of that segment, from the
    // two-line cross-product formula.
    const float u = ((p1.y - p3.y) * d2x - (p1.x - p3.x) * d2y) / denom;
    const CGPoint x = CGPointMake(p1.x + u * d1x, p1.y + u * d1y);
    if (!std::isfinite(x.x) || !std::isfinite(x.y)) return CGPointZero;
    // A point on a segment has distances to its ends that sum to the segment's length; truncation
    // lets the sum exceed it by under one unit before the crossing is rejected as lying off a
    // segment.
    const float off1 = len1 - (length(x.x - p1.x, x.y - p1.y) + length(x.x - p2.x, x.y - p2.y));
    const float off2 = len2 - (length(x.x - p3.x, x.y - p3.y) + length(x.x - p4.x, x.y - p4.y));
    if (std::trunc(off1) != 0 || std::trunc(off2) != 0) return CGPointZero;
    return x;
}

bool GameEngineMath::circleAt(CGPoint c, float r, CGRect rect) {
    const double hw = rect.size.width / 2.0, hh = rect.size.height / 2.0;
    // Rejects a centre farther than radius plus half the size from the rectangle's centre on
    // either axis.
    if (std::fabs(c.x - (rect.origin.x + hw)) > r + hw) return false;
    if (std::fabs(c.y - (rect.origin.y + hh)) > r + hh) return false;
    const double dx = std::fabs(c.x - rect.origin.x - hw);
    // Within the half-width horizontally, the first tests already bound the vertical gap, so the
    // circle reaches a side; the half-height check below works the same way.
    if (dx <= hw) return true;
    const double dy = std::fabs(c.y - rect.origin.y - hh);
    if (dy <= hh) return true;
    // Otherwise only a corner can be near: rect 0,0,10,10 and a circle at 13,13 with radius 5 give
    // 3*3 + 3*3 = 18 <= 25, so true.
    return (dx - hw) * (dx - hw) + (dy - hh) * (dy - hh) <= static_cast<double>(r) * r;
}

bool GameEngineMath::circleAt(CGPoint c, float r, CGPoint p, float tolerance) {
    return length(p.x - c.x, p.y - c.y) <= r + tolerance;
}

int GameEngineMath::getRandomFrom(int a, int b) {
    // Example a 1, b 6: span 6, so the result is 1 plus the draw modulo 6.
    if (a >= b) return a;
    // The span of the full int range does not fit an int.
    const std::int64_t span = static_cast<std::int64_t>(b) - a + 1;
    return static_cast<int>(a + static_cast<std::int64_t>(platform::qnRandom()) % span);
}

bool GameEngineMath::getRandomBool() { return platform::qnRandom() % 100 < 50; }

bool GameEngineMath::getRandomBoolWithChance(int percent) { return platform::qnRandom() % 100 < percent; }

bool GameEngineMath::rect(CGRect r, CGPoint p) {
    return r.origin.x <= p.x && p.x <= r.origin.x + r.size.width && r.origin.y <= p.y &&
           p.y <= r.origin.y + r.size.height;
}

// Example r 0,0,10,10 with both tolerances 2: the point 11,5 lies in the grown rect -2,-2,14,14
// but not in r, so the answer is 1.
int GameEngineMath::rect(CGRect r, CGPoint p, float th, float tv) {
    CGRect grown = CGRectMake(r.origin.x - th, r.origin.y - tv, r.size.width + 2 * th, r.size.height + 2 * tv);
    if (!rect(grown, p)) return 2;
    return rect(r, p) ? 0 : 1;
}

bool GameEngineMath::rect(CGRect r1, CGRect r2) {
    // The rectangles are apart only when one lies wholly past an edge of the other; strict
    // comparisons let shared edges count as overlap.
    if (r2.origin.x > r1.origin.x + r1.size.width) return false;
    if (r2.origin.x + r2.size.width < r1.origin.x) return false;
    if (r2.origin.y + r2.size.height < r1.origin.y) return false;
    if (r2.origin.y > r1.origin.y + r1.size.height) return false;
    return true;
}

float GameEngineMath::getMaxFloatFromA(float a, float b, float c) { return std::fmax(std::fmax(a, b), c); }

float GameEngineMath::clamp(float v, float lo, float hi) {
    if (v > hi) return hi;
    if (v < lo) return lo;
    return v;
}

float GameEngineMath::getReboundAngleFromUndergroundAngle(float g, float m) { return g - m; }

float GameEngineMath::getReboundAngleFromUndergroundAngle(float g, float m, float k) { return g - m * k; }

float GameEngineMath::getAngleDifferenceBetweenLineWithLine1Point1(CGPoint a1, CGPoint b1, CGPoint a2, CGPoint b2) {
    // atan2 gives radians in [-pi, pi]; 57.29578 converts them to degrees.
    const float angle1 = std::atan2(b1.y - a1.y, b1.x - a1.x) * 57.29578f;
    const float angle2 = std::atan2(b2.y - a2.y, b2.x - a2.x) * 57.29578f;
    // Not folded: lines at 170 and -170 degrees give 340, not 20.
    return std::fabs(angle1 - angle2);
}

float GameEngineMath::normalizeAngleToQuarnelFormat(float d) {
    // One correction only: 370 becomes 10, but 560 becomes 200.
    if (d < -180) return d + 360;
    if (d > 180) return d - 360;
    return d;
}

float GameEngineMath::getDifferenceBetweenAngleA(float a, float b) {
    // With opposite signs the shorter of the direct gap and the gap the other way round is taken:
    // a -170, b 170 gives min(340, 20) = 20. With equal signs the plain difference is used.
    if (a < 0 && b >= 0) return std::fmin(std::fabs(a - b), std::fabs(a + (360 - b)));
    if (b < 0 && a >= 0) return std::fmin(std::fabs(b - a), std::fabs(b + (360 - a)));
    return std::fabs(a - b);
}
