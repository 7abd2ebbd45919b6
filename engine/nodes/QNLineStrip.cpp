/*
 * Turns a polyline into triangle-strip vertices: each point gets two vertices, half a stroke away
 * on either side along a side direction chosen from its neighbours. A second pass checks each pair
 * of consecutive points and swaps the later point's two vertices when their quad would cross
 * itself. The offset lets a caller extend an existing strip with new points only. intersectLines
 * supplies the crossing test for that pass.
 */
#include "engine/nodes/QNLineStrip.h"

#include <cmath>
#include <utility>

namespace {

CGPoint add(CGPoint a, CGPoint b) { return {a.x + b.x, a.y + b.y}; }
CGPoint sub(CGPoint a, CGPoint b) { return {a.x - b.x, a.y - b.y}; }
CGPoint mul(CGPoint a, float k) { return {a.x * k, a.y * k}; }
CGPoint perp(CGPoint a) { return {-a.y, a.x}; }

// Repeated samples make zero vectors: they keep length 0 instead of turning into NaN.
CGPoint normalise(CGPoint v) {
    const float l = std::sqrt(v.x * v.x + v.y * v.y);
    return l > 0 ? CGPoint{v.x / l, v.y / l} : CGPoint{0, 0};
}

// 70° and 170° in radians, the limits for choosing a join.
constexpr float k70Degrees = 1.2217305f;
constexpr float k170Degrees = 2.9670596f;

}  // namespace

void lineToTriangleStrip(const CGPoint* P, float stroke, _qnVertex2F* V, unsigned offset, unsigned count) {
    const unsigned total = offset + count;
    // With fewer than two points there is no direction.
    if (total <= 1) return;
    const float h = stroke * 0.5f;

    for (unsigned i = offset; i < total; ++i) {
        CGPoint s;
        if (i == 0) {
            // The ends use the direction toward their only neighbour, turned sideways.
            s = perp(normalise(sub(P[0], P[1])));
        } else if (i == total - 1) {
            s = perp(normalise(sub(P[i - 1], P[i])));
        } else {
            const CGPoint a = normalise(sub(P[i + 1], P[i]));
            const CGPoint b = normalise(sub(P[i - 1], P[i]));
            // Clamped so that rounding just past ±1 cannot make acos return NaN.
            const float cosine = std::fmax(-1.0f, std::fmin(1.0f, a.x * b.x + a.y * b.y));
            const float angle = std::acos(cosine);
            // a and b point from P[i] to its neighbours. Under 70°, the side direction is
            // perpendicular to their bisector; up to 170°, it is the bisector itself; above that,
            // a + b is near zero, so the perpendicular of the chord from P[i−1] to P[i+1] is used.
            if (angle < k70Degrees)
                s = perp(normalise(mul(add(a, b), 0.5f)));
            else if (angle < k170Degrees)
                s = normalise(mul(add(a, b), 0.5f));
            else
                s = perp(normalise(sub(P[i + 1], P[i - 1])));
        }
        // Vertex 2i lies on the +s side and vertex 2i+1 on the −s side.
        V[2 * i] = {P[i].x + s.x * h, P[i].y + s.y * h};
        V[2 * i + 1] = {P[i].x - s.x * h, P[i].y - s.y * h};
    }

    // The pass starts one point before offset, so the quad joining the old strip to the first new
    // point is checked; swaps feed the next iteration.
    for (unsigned k = offset == 0 ? 0 : offset - 1; k < total - 1; ++k) {
        const CGPoint p1{V[2 * k].x, V[2 * k].y};
        const CGPoint p2{V[2 * k + 1].x, V[2 * k + 1].y};
        const CGPoint p3{V[2 * k + 2].x, V[2 * k + 2].y};
        const CGPoint p4{V[2 * k + 3].x, V[2 * k + 3].y};
        float s = 0;
        // In an untwisted quad the diagonals p1–p4 and p2–p3 cross between p1 and p4; otherwise p3
        // and p4 are on the wrong sides and are exchanged.
        if (!intersectLines(p1, p4, p2, p3, &s) || s < 0 || s > 1) std::swap(V[2 * k + 2], V[2 * k + 3]);
    }
}

bool intersectLines(CGPoint A, CGPoint B, CGPoint E, CGPoint F, float* s) {
    // Excludes the zero lengths that would make d zero below.
    if (A == B || E == F) return false;
    const float bx = B.x - A.x, by = B.y - A.y;
    const float d = std::sqrt(bx * bx + by * by);
    const float cosine = bx / d, sine = by / d;
    const CGPoint e = sub(E, A), f = sub(F, A);
    // Rotated into a frame where A–B lies on the x axis, y is the signed distance from that line.
    const CGPoint er{e.x * cosine + e.y * sine, e.y * cosine - e.x * sine};
    const CGPoint fr{f.x * cosine + f.y * sine, f.y * cosine - f.x * sine};
    if (er.y == fr.y) return false;
    // The x where E–F reaches y = 0. Example: A (0,0), B (2,0), E (1,−1) and F (1,1) give along =
    // 1 and s = 0.5.
    const float along = fr.x + fr.y * (er.x - fr.x) / (fr.y - er.y);
    if (s) *s = along / d;
    return true;
}
