#pragma once
// A snapshot of one Box2D contact in screen units: the first contact point, the world normal times 8
// and the approach speed at that point, with two angle queries.
#include <cstdint>

#include "framework/physics/Box2DAdapter.h"
#include "platform/foundation/Geometry.h"
#include "platform/foundation/NSObject.h"

class GameEnginePhysicContact : public NSObject {
public:
    static GameEnginePhysicContact* contactFromContact(b2Contact* contact, bool isSensorInvolved);
    // With isSensorInvolved the manifold is evaluated afresh (a sensor contact keeps none).
    bool initWithContact(b2Contact* contact, bool isSensorInvolved);

    // Degrees, -180..180: the contact normal in the frame of the fixture's body, turned to its edge.
    float getContactEdgeAngleForFixture(b2Fixture* fixture) const;
    // The same for any contact, plus the fixture body's angle.
    static float getContactEdgeAngleForFixture(b2Fixture* fixture, b2Contact* contact);

    int32_t contactPoints() const { return _contactPoints; }
    const CGPoint* points() const { return _points; }
    const CGPoint* normals() const { return _normals; }
    float impactForce() const { return _impactForce; }
    b2Contact* contact() const { return _contact; }

protected:
    ~GameEnginePhysicContact() override = default;

private:
    int32_t _contactPoints = 0;
    CGPoint _points[2] = {CGPointZero, CGPointZero};
    CGPoint _normals[2] = {CGPointZero, CGPointZero};
    float _impactForce = 0;
    b2Contact* _contact = nullptr;  // not owned
};
