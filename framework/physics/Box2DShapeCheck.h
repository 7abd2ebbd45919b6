#pragma once
// Checks a shape, fixture or body position before Box2D sees it. The installed library aborts on
// shapes it cannot use, so every shape whose numbers may come from data goes through these first.
// A refusal logs one line, "<who>: <what> refused (<why>)", and answers false.
#include <cstdint>

#include "framework/physics/Box2DAdapter.h"

// Anything beyond this many metres from the origin is taken as damaged data.
constexpr float kB2MaxCoordinate = 1.0e5f;

// 3 to 8 finite points whose hull, as b2PolygonShape::Set builds it, has at least 3 points after
// welding, edges of non-zero length and an area above b2_epsilon.
bool b2CheckPolygonPoints(const b2Vec2* points, int32_t count, const char* who);
bool b2CheckCircle(float radius, const b2Vec2& centre, const char* who);
// Half extents, not negative.
bool b2CheckBox(float halfWidth, float halfHeight, const b2Vec2& centre, float angle, const char* who);
bool b2CheckEdge(const b2Vec2& from, const b2Vec2& to, const char* who);
bool b2CheckBodyPosition(const b2Vec2& position, float angle, const char* who);
// The shape itself (a ready polygon must run counter-clockwise with finite points), the material,
// and no density on a shape without area on a dynamic body (Box2D's mass code asserts on it).
bool b2CheckFixture(const b2Shape& shape, float density, float friction, float restitution, const b2Body* body,
                    const char* who);
