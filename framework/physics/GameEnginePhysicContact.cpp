/*
 * Builds a contact record from a Box2D contact: the world normal and first contact point scaled to
 * screen points, the point count, and the relative speed along the normal at that point. Edge
 * angles come from the contact's normal expressed in the fixture body's frame, in degrees,
 * normalised by the math service when it exists.
 */
#include "framework/physics/GameEnginePhysicContact.h"

#include <cmath>

#include "framework/services/GameEngineMath.h"

namespace {
// 180 / pi.
constexpr float kDegreesPerRadian = 57.29578f;

float normalizeAngle(float degrees) {
    if (gameEngineMath) return gameEngineMath->normalizeAngleToQuarnelFormat(degrees);
    // Without the math service, one turn is added or taken away; for example, -270 becomes 90.
    if (degrees < -180) return degrees + 360;
    if (degrees > 180) return degrees - 360;
    return degrees;
}

b2Vec2 pointVelocity(const b2Body* body, const b2Vec2& p) {
    // Velocity of a material point: linear velocity plus angular velocity crossed with the offset
    // from the centre of mass.
    return body->GetLinearVelocity() + b2Cross(body->GetAngularVelocity(), p - body->GetWorldCenter());
}

b2Vec2 storedNormal(b2Contact* contact) {
    b2WorldManifold wm;
    contact->GetWorldManifold(&wm);
    return wm.normal;
}

float edgeAngle(b2Fixture* fixture, b2Contact* contact) {
    const b2Vec2 local = b2MulT(fixture->GetBody()->GetTransform().q, storedNormal(contact));
    // The -90 makes a normal along the body's local +y read as 0; for example, local normal (0,1)
    // gives atan2 = 90, then 0.
    return std::atan2(local.y, local.x) * kDegreesPerRadian - 90;
}
}  // namespace

GameEnginePhysicContact* GameEnginePhysicContact::contactFromContact(b2Contact* contact, bool isSensorInvolved) {
    auto* c = new GameEnginePhysicContact();
    return autoreleasedIf(c, c->initWithContact(contact, isSensorInvolved));
}

bool GameEnginePhysicContact::initWithContact(b2Contact* contact, bool isSensorInvolved) {
    _contact = contact;
    _contactPoints = 0;
    // A null contact gives a record with zero points and no other fields set.
    if (!contact) return true;
    b2Fixture* fa = contact->GetFixtureA();
    b2Fixture* fb = contact->GetFixtureB();
    const b2Body* a = fa->GetBody();
    const b2Body* b = fb->GetBody();
    b2WorldManifold wm;
    int32_t count;
    // Box2D keeps no manifold for sensor contacts, so one is evaluated here from the current
    // transforms.
    if (isSensorInvolved) {
        b2Manifold manifold;
        contact->Evaluate(&manifold, a->GetTransform(), b->GetTransform());
        wm.Initialize(&manifold, a->GetTransform(), fa->GetShape()->m_radius, b->GetTransform(),
                      fb->GetShape()->m_radius);
        count = manifold.pointCount;
    } else {
        contact->GetWorldManifold(&wm);
        count = contact->GetManifold()->pointCount;
    }
    // The same scale on both paths (one of them used to flip y).
    _normals[0] = CGPointMake(wm.normal.x * 8, wm.normal.y * 8);
    _contactPoints = count;
    const b2Vec2 p = wm.points[0];
    // The world normal points from A to B, so a negative value means the bodies approach each
    // other at this point.
    _impactForce = b2Dot(wm.normal, pointVelocity(b, p) - pointVelocity(a, p));
    _points[0] = CGPointMake(p.x * 8, p.y * 8);
    return true;
}

float GameEnginePhysicContact::getContactEdgeAngleForFixture(b2Fixture* fixture) const {
    if (!fixture || !_contact) return 0;
    return normalizeAngle(edgeAngle(fixture, _contact));
}

// Adding the body angle turns the local edge angle into a world angle before it is normalised.
float GameEnginePhysicContact::getContactEdgeAngleForFixture(b2Fixture* fixture, b2Contact* contact) {
    if (!fixture || !contact) return 0;
    return normalizeAngle(edgeAngle(fixture, contact) + fixture->GetBody()->GetAngle() * kDegreesPerRadian);
}
