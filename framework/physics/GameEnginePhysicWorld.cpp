/*
 * Wraps one Box2D world and routes its callbacks back into this object. build creates the world
 * together with a contact listener and a ray-cast callback that both forward here, and tearDown
 * deletes all of them, so init and renew each start from a fresh world. tick splits dt into equal
 * sub-steps and then copies each body's transform onto the sprite of its physic object. Contacts
 * reach both physic objects of a pair. Ray-cast hits go back to the delegate converted from metres
 * to screen points.
 */
#include "framework/physics/GameEnginePhysicWorld.h"

#include <cmath>

#include "engine/sprites/QNSprite.h"
#include "framework/physics/GameEnginePhysic.h"
#include "framework/physics/GameEnginePhysicObject.h"
#include "framework/services/GameEngineMath.h"

GameEnginePhysicWorld* gameEngineDefaultPhysicWorld = nullptr;

namespace {
// 180/π, for turning Box2D radians into degrees.
constexpr float kDegreesPerRadian = 57.29578f;

GameEnginePhysicObject* objectOf(b2Body* body) {
    return static_cast<GameEnginePhysicObject*>(b2BodyObject(body));
}

// Without the shared math service, at most one full turn is added or removed: -200 becomes 160 and
// 190 becomes -170.
float normalizeAngle(float degrees) {
    if (gameEngineMath) return gameEngineMath->normalizeAngleToQuarnelFormat(degrees);
    if (degrees < -180) return degrees + 360;
    if (degrees > 180) return degrees - 360;
    return degrees;
}
}  // namespace

void GameEnginePhysicContactListener::BeginContact(b2Contact* contact) { _world->BeginContact(contact); }
void GameEnginePhysicContactListener::EndContact(b2Contact* contact) { _world->EndContact(contact); }
void GameEnginePhysicContactListener::PostSolve(b2Contact* contact, const b2ContactImpulse* impulse) {
    _world->PostSolve(contact, impulse);
}

float GameEnginePhysicRaycastCallback::ReportFixture(b2Fixture* fixture, const b2Vec2& point, const b2Vec2& normal,
                                                     float fraction) {
    return _world->raycastCallbackInternal(fixture, point, normal, fraction);
}

GameEnginePhysicWorld* GameEnginePhysicWorld::worldWithGravity(CGPoint gravity) {
    auto* w = new GameEnginePhysicWorld();
    return autoreleasedIf(w, w->initWithGravity(gravity));
}

bool GameEnginePhysicWorld::initWithGravity(CGPoint gravity) {
    // Tearing down first means a second init deletes the world of the first instead of keeping it.
    tearDown();
    build(b2Vec2(gravity.x, gravity.y));
    return true;
}

// Stepping also goes back to two sub-steps with 8 velocity and 10 position iterations, so renew
// drops values set through the setters.
void GameEnginePhysicWorld::build(const b2Vec2& gravity) {
    _world = new b2World(gravity);
    _contactListener = new GameEnginePhysicContactListener(this);
    _world->SetContactListener(_contactListener);
    _raycastCallback = new GameEnginePhysicRaycastCallback(this);
    _debugDraw = nullptr;
    setDebugDrawLineWidth(3, false);
    _stepsPerTick = 2;
    _velocityIterations = 8;
    _positionIterations = 10;
}

void GameEnginePhysicWorld::tearDown() {
    // Deleting the world destroys every body and fixture in it, before the listener and callback
    // it points to are deleted.
    delete _world;
    _world = nullptr;
    delete _contactListener;
    _contactListener = nullptr;
    delete _raycastCallback;
    _raycastCallback = nullptr;
    delete _debugDraw;
    _debugDraw = nullptr;
}

GameEnginePhysicWorld::~GameEnginePhysicWorld() {
    // Clears the shared pointer so the debug layer no longer reaches a deleted world.
    if (gameEngineDefaultPhysicWorld == this) gameEngineDefaultPhysicWorld = nullptr;
    tearDown();
}

void GameEnginePhysicWorld::renew() {
    tearDown();
    build(b2Vec2(0, -60));
}

void GameEnginePhysicWorld::stepWorld(float dt, int32_t velocityIterations, int32_t positionIterations) {
    _world->Step(dt, velocityIterations, positionIterations);
}

void GameEnginePhysicWorld::tick(float dt) {
    if (!_world) return;
    // The count is read again before every step: a contact callback may change it.
    for (int32_t i = 0; i < _stepsPerTick; ++i)
        stepWorld(dt / static_cast<float>(_stepsPerTick), _velocityIterations, _positionIterations);
    synchroniseSprites();
}

void GameEnginePhysicWorld::synchroniseSprites() {
    for (b2Body* body = _world->GetBodyList(); body; body = body->GetNext()) {
        GameEnginePhysicObject* object = objectOf(body);
        // Skips a body without a physic object, one whose object has no sprite, and one with
        // sprite updates turned off.
        if (!object || !object->sprite() || !object->enableSpriteUpdate()) continue;
        QNSprite* sprite = object->sprite();
        // Metres become points through the shared physic service; without that service the sprite
        // goes to the origin.
        sprite->setPosition(gameEnginePhysic ? gameEnginePhysic->convertMetersToPoints(body->GetTransform().p)
                                             : CGPointZero);
        if (object->reactOnPositionChange()) object->changedPosition();
        // Radians become degrees with the sign flipped, then the offset is added: 0.5 rad with an
        // offset of 90 gives about -28.6 + 90 = 61.4.
        if (object->enableSpriteRotation())
            sprite->setRotation(body->GetAngle() * -kDegreesPerRadian + object->spriteRotationOffset());
    }
}

void GameEnginePhysicWorld::BeginContact(b2Contact* contact) {
    GameEnginePhysicObject* a = objectOf(contact->GetFixtureA()->GetBody());
    GameEnginePhysicObject* b = objectOf(contact->GetFixtureB()->GetBody());
    // Runs once for each side with its partner as other, so both objects hear of the contact. A
    // side without a physic object is skipped but still reaches its partner as a null other. With
    // the extended selector on, only a delegate that responds is called.
    auto dispatch = [contact](GameEnginePhysicObject* self, GameEnginePhysicObject* other) {
        if (!self) return;
        if (!self->callExtendedCollisionSelector())
            self->collidesWith(other, contact);
        else if (self->respondsExtendedCollision())
            dynamic_cast<GameEnginePhysicExtendedCollisionDelegate*>(self->delegate())
                ->physicObjectCollidesWith(self, other, contact);
    };
    dispatch(a, b);
    dispatch(b, a);
}

void GameEnginePhysicWorld::EndContact(b2Contact* contact) {
    GameEnginePhysicObject* a = objectOf(contact->GetFixtureA()->GetBody());
    GameEnginePhysicObject* b = objectOf(contact->GetFixtureB()->GetBody());
    auto dispatch = [contact](GameEnginePhysicObject* self, GameEnginePhysicObject* other) {
        if (!self) return;
        if (!self->callExtendedCollisionSelector())
            self->endCollidesWith(other, contact);
        else if (self->respondsExtendedEndCollision())
            dynamic_cast<GameEnginePhysicExtendedEndCollisionDelegate*>(self->delegate())
                ->physicObjectEndCollidesWith(self, other, contact);
    };
    dispatch(a, b);
    dispatch(b, a);
}

void GameEnginePhysicWorld::raycastFrom(CGPoint from, CGPoint to, NSObject* delegate) {
    // The delegate is stored before the checks, so it is replaced even when no cast runs.
    _raycastDelegate = delegate;
    // Screen points become metres at 8 points per metre; raycastCallbackInternal multiplies by 8
    // on the way back.
    const b2Vec2 p1(from.x * 0.125f, from.y * 0.125f);
    const b2Vec2 p2(to.x * 0.125f, to.y * 0.125f);
    // Box2D refuses a ray of zero length outright.
    if (!_world || !b2RayCastUsable(p1, p2)) return;
    _world->RayCast(_raycastCallback, p1, p2);
}

float GameEnginePhysicWorld::raycastCallbackInternal(b2Fixture* fixture, const b2Vec2& point, const b2Vec2& normal,
                                                     float fraction) {
    // Without a delegate the cast ends at the first fixture.
    auto* delegate = dynamic_cast<GameEnginePhysicRaycastCallbackDelegate*>(_raycastDelegate);
    if (!delegate) return 0;
    // The delegate's answer goes straight back to Box2D and steers the rest of the cast.
    return delegate->raycastCallback(fixture, CGPointMake(point.x * 8, point.y * 8), normal, fraction);
}

float GameEnginePhysicWorld::getEdgeAngleForRaycastedFixture(b2Fixture* fixture, const b2Vec2& normal) {
    // The body angle is in degrees without the sign flip used for sprites.
    const float bodyAngle = fixture->GetBody()->GetAngle() * kDegreesPerRadian;
    float edge;
    const b2Shape* shape = fixture->GetShape();
    // Line shapes give their own direction: an edge from (0,0) to (2,2) gives 45 before the body
    // angle is added.
    if (shape->GetType() == b2Shape::e_edge) {
        const auto* e = static_cast<const b2EdgeShape*>(shape);
        edge = std::atan2(e->m_vertex2.y - e->m_vertex1.y, e->m_vertex2.x - e->m_vertex1.x) * kDegreesPerRadian;
    } else if (shape->GetType() == b2Shape::e_polygon && static_cast<const b2PolygonShape*>(shape)->m_count == 2) {
        const auto* p = static_cast<const b2PolygonShape*>(shape);
        edge = std::atan2(p->m_vertices[1].y - p->m_vertices[0].y, p->m_vertices[1].x - p->m_vertices[0].x) *
               kDegreesPerRadian;
    } else {
        // Other shapes turn the hit normal back a quarter turn to get the surface direction: a
        // normal of (0,1) gives 90 - 90 = 0, a flat floor.
        edge = std::atan2(normal.y, normal.x) * kDegreesPerRadian - 90;
    }
    // The sum can pass 180, for instance 170 + 45 = 215, which normalizeAngle brings to -145.
    return normalizeAngle(bodyAngle + edge);
}

GameEngineDebugDrawLayer* GameEngineDebugDrawLayer::node() {
    auto* l = new GameEngineDebugDrawLayer();
    return autoreleasedIf(l, l->init());
}

void GameEngineDebugDrawLayer::draw() {
    QNLayer::draw();
    // The world's draw is empty, so only QNLayer's own drawing appears.
    if (gameEngineDefaultPhysicWorld) gameEngineDefaultPhysicWorld->draw();
}
