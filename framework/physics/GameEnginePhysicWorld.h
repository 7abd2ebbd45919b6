#pragma once
// The owner of one Box2D world: steps it a fixed number of equal sub-steps per tick, then moves and
// turns the sprites of the physic objects on its bodies, hands every contact's beginning and end to
// the two physic objects involved, and forwards ray-cast hits to a delegate in screen points.
// Body user data in this world is a GameEnginePhysicObject or null.
#include <cstdint>

#include "engine/layers/QNLayer.h"
#include "framework/physics/Box2DAdapter.h"
#include "platform/foundation/Geometry.h"
#include "platform/foundation/NSObject.h"

class GameEnginePhysicWorld;

// Receives the fixtures a ray cast reports; the answer steers the cast as Box2D's does (-1 ignores
// the fixture, 0 ends the cast, the fraction clips the ray, 1 continues).
class GameEnginePhysicRaycastCallbackDelegate {
public:
    virtual ~GameEnginePhysicRaycastCallbackDelegate() = default;
    virtual float raycastCallback(b2Fixture* fixture, CGPoint point, const b2Vec2& normal, float fraction) = 0;
};

class GameEnginePhysicContactListener : public b2ContactListener {
public:
    explicit GameEnginePhysicContactListener(GameEnginePhysicWorld* world) : _world(world) {}
    void BeginContact(b2Contact* contact) override;
    void EndContact(b2Contact* contact) override;
    void PostSolve(b2Contact* contact, const b2ContactImpulse* impulse) override;

private:
    GameEnginePhysicWorld* _world;  // not owned
};

class GameEnginePhysicRaycastCallback : public b2RayCastCallback {
public:
    explicit GameEnginePhysicRaycastCallback(GameEnginePhysicWorld* world) : _world(world) {}
    float ReportFixture(b2Fixture* fixture, const b2Vec2& point, const b2Vec2& normal, float fraction) override;

private:
    GameEnginePhysicWorld* _world;  // not owned
};

class GameEnginePhysicWorld : public NSObject {
public:
    // Gravity in metres per second squared, y up.
    static GameEnginePhysicWorld* worldWithGravity(CGPoint gravity);
    bool initWithGravity(CGPoint gravity);

    void setDebugDrawLineWidth(int32_t width, bool doubleForRetina) { (void)width, (void)doubleForRetina; }
    // Advances the world by exactly dt in stepsPerTick equal steps, then moves the sprites.
    void tick(float dt);
    void BeginContact(b2Contact* contact);
    void EndContact(b2Contact* contact);
    void PostSolve(b2Contact* contact, const b2ContactImpulse* impulse) { (void)contact, (void)impulse; }
    // Nothing draws Box2D's debug output.
    void draw() {}
    // Points in screen points. A ray of zero length reports nothing.
    void raycastFrom(CGPoint from, CGPoint to, NSObject* delegate);
    float raycastCallbackInternal(b2Fixture* fixture, const b2Vec2& point, const b2Vec2& normal, float fraction);
    // Degrees, -180..180: the angle of the surface a ray hit.
    float getEdgeAngleForRaycastedFixture(b2Fixture* fixture, const b2Vec2& normal);
    // A fresh Box2D world with gravity (0, -60) and the default stepping; bodies of the old world
    // are gone, so physic objects that held them must drop them first.
    void renew();

    b2World* world() const { return _world; }
    void setWorld(b2World* world) { _world = world; }
    int32_t stepsPerTick() const { return _stepsPerTick; }
    void setStepsPerTick(int32_t v) { _stepsPerTick = v; }
    int32_t velocityIterations() const { return _velocityIterations; }
    void setVelocityIterations(int32_t v) { _velocityIterations = v; }
    int32_t positionIterations() const { return _positionIterations; }
    void setPositionIterations(int32_t v) { _positionIterations = v; }

protected:
    ~GameEnginePhysicWorld() override;
    // One Box2D step (tests watch it).
    virtual void stepWorld(float dt, int32_t velocityIterations, int32_t positionIterations);

private:
    void build(const b2Vec2& gravity);
    void tearDown();
    void synchroniseSprites();

    b2World* _world = nullptr;
    GameEnginePhysicContactListener* _contactListener = nullptr;
    b2Draw* _debugDraw = nullptr;
    int32_t _stepsPerTick = 2;
    GameEnginePhysicRaycastCallback* _raycastCallback = nullptr;
    NSObject* _raycastDelegate = nullptr;  // not retained
    int32_t _velocityIterations = 8;
    int32_t _positionIterations = 10;
};

// A layer whose drawing asks the shared world to draw itself.
class GameEngineDebugDrawLayer : public QNLayer {
public:
    static GameEngineDebugDrawLayer* node();
    void draw() override;
};

extern GameEnginePhysicWorld* gameEngineDefaultPhysicWorld;
