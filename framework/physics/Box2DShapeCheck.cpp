/*
 * Mirrors the steps Box2D takes when it builds shapes and mass, running them on the values first
 * so that bad data is logged and refused instead of aborting the library. The polygon check
 * repeats the library's welding, hull wrapping and area sum. The fixture check also computes mass,
 * to see that a dynamic body keeps a positive inertia about its centre. Every refusal goes through
 * refuse, which logs and returns false, so callers return its result directly.
 */
#include "framework/physics/Box2DShapeCheck.h"

#include <cmath>

#include "platform/foundation/Log.h"

namespace {

// Rejects NaN and infinity, and also any magnitude above kB2MaxCoordinate; for example, 2e5 is
// refused.
bool finite(float v) { return std::isfinite(v) && std::fabs(v) <= kB2MaxCoordinate; }
bool finite(const b2Vec2& v) { return finite(v.x) && finite(v.y); }

bool refuse(const char* who, const char* what, const char* why) {
    QNLog("%s: %s refused (%s)", who, what, why);
    return false;
}

// The area the library computes for a centroid, relative to the first vertex.
float hullArea(const b2Vec2* vs, int32_t count) {
    // Sums a fan of triangles from vs[0]; counter-clockwise order gives a positive result. For the
    // unit square (0,0),(1,0),(1,1),(0,1) the terms are 0, 0.5, 0.5 and 0, for an area of 1.
    float area = 0;
    const b2Vec2 s = vs[0];
    for (int32_t i = 0; i < count; ++i) {
        const b2Vec2 p2 = vs[i] - s;
        const b2Vec2 p3 = i + 1 < count ? vs[i + 1] - s : vs[0] - s;
        area += 0.5f * b2Cross(p2, p3);
    }
    return area;
}

// Margin over b2_epsilon, so rounding in the library's own sums cannot tip a shape we passed.
constexpr float kMinArea = 4 * b2_epsilon;

// Fails when any edge, including the closing one from the last vertex back to the first, is no
// longer than 2 * b2_epsilon; area is written only on success.
bool polygonArea(const b2Vec2* vs, int32_t count, float* area) {
    for (int32_t i = 0; i < count; ++i) {
        const b2Vec2 edge = vs[i + 1 < count ? i + 1 : 0] - vs[i];
        if (edge.LengthSquared() <= 4 * b2_epsilon * b2_epsilon) return false;
    }
    *area = hullArea(vs, count);
    return true;
}

}  // namespace

bool b2CheckPolygonPoints(const b2Vec2* points, int32_t count, const char* who) {
    if (!points || count < 3 || count > b2_maxPolygonVertices)
        return refuse(who, "polygon", "needs 3 to 8 points");
    for (int32_t i = 0; i < count; ++i)
        if (!finite(points[i])) return refuse(who, "polygon", "point not a finite number in range");
    // Welding as the library does it.
    b2Vec2 ps[b2_maxPolygonVertices];
    int32_t n = 0;
    // A point is kept only if it lies at least half the linear slop from every point kept so far,
    // so input order decides which of a close pair survives.
    for (int32_t i = 0; i < count; ++i) {
        bool unique = true;
        for (int32_t j = 0; j < n && unique; ++j)
            unique = !(b2DistanceSquared(points[i], ps[j]) < (0.5f * b2_linearSlop) * (0.5f * b2_linearSlop));
        if (unique) ps[n++] = points[i];
    }
    if (n < 3) return refuse(who, "polygon", "fewer than 3 distinct points");
    // Gift wrapping as the library does it, bounded so a degenerate set cannot run away.
    int32_t i0 = 0;
    // The hull starts at the rightmost point, with the lowest y breaking ties.
    float x0 = ps[0].x;
    for (int32_t i = 1; i < n; ++i) {
        const float x = ps[i].x;
        if (x > x0 || (x == x0 && ps[i].y < ps[i0].y)) {
            i0 = i;
            x0 = x;
        }
    }
    int32_t hull[b2_maxPolygonVertices];
    int32_t m = 0;
    int32_t ih = i0;
    for (;;) {
        // Caps the hull at b2_maxPolygonVertices, so a set that never wraps back to i0 is refused
        // instead of writing past the end of hull.
        if (m >= b2_maxPolygonVertices) return refuse(who, "polygon", "degenerate hull");
        hull[m] = ih;
        int32_t ie = 0;
        // Any candidate that lies to the right of the current one (c < 0) replaces it, and among
        // collinear candidates the farther one wins, so the next point leaves every other point on
        // its left.
        for (int32_t j = 1; j < n; ++j) {
            // The current hull point cannot be its own successor, so the next index takes its
            // place.
            if (ie == ih) {
                ie = j;
                continue;
            }
            const b2Vec2 r = ps[ie] - ps[hull[m]];
            const b2Vec2 v = ps[j] - ps[hull[m]];
            const float c = b2Cross(r, v);
            if (c < 0.0f) ie = j;
            if (c == 0.0f && v.LengthSquared() > r.LengthSquared()) ie = j;
        }
        ++m;
        ih = ie;
        if (ie == i0) break;
    }
    // Fewer than three hull points means every point lies on one line.
    if (m < 3) return refuse(who, "polygon", "points on one line");
    b2Vec2 vs[b2_maxPolygonVertices];
    for (int32_t i = 0; i < m; ++i) vs[i] = ps[hull[i]];
    float area = 0;
    // Writing the test as !(area > kMinArea) also refuses a NaN area.
    if (!polygonArea(vs, m, &area) || !(area > kMinArea)) return refuse(who, "polygon", "no area");
    return true;
}

bool b2CheckCircle(float radius, const b2Vec2& centre, const char* who) {
    // A radius of 0 passes.
    if (!finite(radius) || radius < 0) return refuse(who, "circle", "radius not a finite number of 0 or more");
    if (!finite(centre)) return refuse(who, "circle", "centre not a finite number in range");
    return true;
}

bool b2CheckBox(float halfWidth, float halfHeight, const b2Vec2& centre, float angle, const char* who) {
    if (!finite(halfWidth) || !finite(halfHeight) || halfWidth < 0 || halfHeight < 0)
        return refuse(who, "box", "size not a finite number of 0 or more");
    if (!finite(centre) || !std::isfinite(angle)) return refuse(who, "box", "centre or angle not a finite number");
    return true;
}

bool b2CheckEdge(const b2Vec2& from, const b2Vec2& to, const char* who) {
    if (!finite(from) || !finite(to)) return refuse(who, "edge", "end not a finite number in range");
    return true;
}

bool b2CheckBodyPosition(const b2Vec2& position, float angle, const char* who) {
    if (!finite(position) || !std::isfinite(angle))
        return refuse(who, "body", "position or angle not a finite number in range");
    return true;
}

bool b2CheckFixture(const b2Shape& shape, float density, float friction, float restitution, const b2Body* body,
                    const char* who) {
    if (!std::isfinite(density) || density < 0) return refuse(who, "fixture", "density negative or not a number");
    if (!std::isfinite(friction) || !std::isfinite(restitution))
        return refuse(who, "fixture", "friction or restitution not a number");
    float area = 0;
    switch (shape.GetType()) {
    case b2Shape::e_circle: {
        const auto& c = static_cast<const b2CircleShape&>(shape);
        if (!b2CheckCircle(c.m_radius, c.m_p, who)) return false;
        area = b2_pi * c.m_radius * c.m_radius;
        break;
    }
    case b2Shape::e_polygon: {
        const auto& p = static_cast<const b2PolygonShape&>(shape);
        // The count is checked before the vertex and normal arrays are read.
        if (p.m_count < 3 || p.m_count > b2_maxPolygonVertices) return refuse(who, "polygon", "needs 3 to 8 points");
        for (int32_t i = 0; i < p.m_count; ++i)
            if (!finite(p.m_vertices[i]) || !p.m_normals[i].IsValid())
                return refuse(who, "polygon", "point not a finite number in range");
        if (!finite(p.m_centroid)) return refuse(who, "polygon", "point not a finite number in range");
        // A too-short edge leaves area at 0, which matters only for the density test below;
        // clockwise order gives a negative sum and is refused next.
        if (!polygonArea(p.m_vertices, p.m_count, &area)) area = 0;
        if (area < 0) return refuse(who, "polygon", "points run clockwise");
        break;
    }
    case b2Shape::e_edge: {
        const auto& e = static_cast<const b2EdgeShape&>(shape);
        if (!b2CheckEdge(e.m_vertex1, e.m_vertex2, who)) return false;
        break;
    }
    default:
        break;
    }
    // Only density on a dynamic body needs area and inertia; static bodies and zero density skip
    // this.
    if (density > 0 && body && body->GetType() == b2_dynamicBody) {
        if (!(area > kMinArea)) return refuse(who, "fixture", "density on a shape without area");
        // The body's inertia about its centre is the sum of these less rounding; a shape far from the
        // body's origin and thin for that distance would leave it at 0 or below, where the library aborts.
        b2MassData md;
        shape.ComputeMass(&md, density);
        // ComputeMass gives inertia about the body origin; by the parallel-axis rule, subtracting
        // mass * |center|^2 leaves the inertia about the shape's own centre. For example, a circle
        // of radius 1 and density 1 centred at (10,0) has I = pi * (0.5 + 100) and centred = pi *
        // 0.5, a ratio of about 0.005, so it passes.
        const float centred = md.I - md.mass * b2Dot(md.center, md.center);
        if (!std::isfinite(md.I) || !(centred > 1.0e-4f * md.I))
            return refuse(who, "fixture", "too thin for its distance from the body's origin");
    }
    return true;
}
