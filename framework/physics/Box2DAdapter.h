#pragma once
// The one place that carries the differences between the Box2D series the framework was written
// for and the 2.4 series the system ships. Code above uses these helpers instead of the raw calls
// wherever the two series differ.
//
// - User data is a struct with a `pointer` field (there is no SetUserData): objects go in as their
//   address, integer tags as (uintptr_t)(intptr_t)tag.
// - `float32` is `float`; a body definition's `active` is `enabled`; an edge is set with SetTwoSided.
// - Chains are one-sided: where two-sided contact is wanted, build two-sided edges instead.
// - The rope joint is gone: a distance joint with minLength 0, maxLength L and no stiffness.
// - Distance, weld and wheel joints take stiffness and damping (b2LinearStiffness,
//   b2AngularStiffness) instead of frequency and damping ratio.
// - The installed library asserts (and aborts) on: polygons of fewer than 3 or more than 8 points or
//   a degenerate hull, chain points closer than the linear slop, a pulley ratio of 0, a joint of a
//   body with itself, a ray cast of zero length, and world changes from inside a world callback.
//   Values from data are checked with the predicates below before they reach Box2D.
#include <box2d/box2d.h>

#include <cstdint>

using float32 = float;

// ---- user data ----

inline void b2SetBodyObject(b2Body* body, const void* object) {
    if (body) body->GetUserData().pointer = reinterpret_cast<uintptr_t>(object);
}
inline void* b2BodyObject(b2Body* body) {
    return body ? reinterpret_cast<void*>(body->GetUserData().pointer) : nullptr;
}
inline void b2SetFixtureTag(b2Fixture* fixture, int32_t tag) {
    if (fixture) fixture->GetUserData().pointer = static_cast<uintptr_t>(static_cast<intptr_t>(tag));
}
inline int32_t b2FixtureTag(b2Fixture* fixture) {
    return fixture ? static_cast<int32_t>(static_cast<intptr_t>(fixture->GetUserData().pointer)) : 0;
}

// ---- renamed or replaced calls ----

inline void b2SetBodyDefActive(b2BodyDef& def, bool active) { def.enabled = active; }
inline void b2SetEdge(b2EdgeShape& edge, const b2Vec2& v1, const b2Vec2& v2) { edge.SetTwoSided(v1, v2); }

// A distance joint that only keeps the bodies from drifting further apart than maxLength.
inline b2DistanceJointDef b2RopeJointDefinition(b2Body* a, b2Body* b, const b2Vec2& localAnchorA,
                                                const b2Vec2& localAnchorB, float maxLength) {
    b2DistanceJointDef def;
    def.bodyA = a;
    def.bodyB = b;
    def.localAnchorA = localAnchorA;
    def.localAnchorB = localAnchorB;
    def.minLength = 0;
    def.maxLength = maxLength;
    def.length = maxLength;
    def.stiffness = 0;
    def.damping = 0;
    return def;
}

// ---- what the library would abort on ----

// 3 to 8 points that span a proper area once points closer than the weld distance are merged.
inline bool b2PolygonPointsUsable(const b2Vec2* points, int32_t count) {
    if (!points || count < 3 || count > b2_maxPolygonVertices) return false;
    b2Vec2 unique[b2_maxPolygonVertices];
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (!points[i].IsValid()) return false;
        bool close = false;
        for (int32_t j = 0; j < n && !close; ++j)
            close = b2DistanceSquared(points[i], unique[j]) < (0.5f * b2_linearSlop) * (0.5f * b2_linearSlop);
        if (!close) unique[n++] = points[i];
    }
    if (n < 3) return false;
    // Some point must lie off the line through the first two.
    const b2Vec2 e = unique[1] - unique[0];
    for (int32_t i = 2; i < n; ++i)
        if (b2Abs(b2Cross(e, unique[i] - unique[0])) > b2_linearSlop * b2_linearSlop) return true;
    return false;
}

inline bool b2RayCastUsable(const b2Vec2& p1, const b2Vec2& p2) {
    return p1.IsValid() && p2.IsValid() && (p2 - p1).LengthSquared() > 0.0f;
}
