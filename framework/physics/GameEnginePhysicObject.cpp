/*
 * Wraps one Box2D body as an engine object: it builds the body (static, dynamic, circle, box, or
 * from a named shape definition), adds and removes fixtures, moves and turns it in points and
 * degrees, changes its velocity, forces and fixture properties, makes revolute joints, answers
 * contact queries, cuts its sprite into box pieces and forwards collisions to a delegate. Every
 * call that would change the world while it is locked (inside a step) goes through deferred, which
 * queues the same call with a reference to this object and replays it once the world unlocks.
 * Points become metres in two ways: through the global gameEnginePhysic converter (toMeters,
 * toPoints), or by a fixed factor of 8 (0.125), which setDefaults also gives _ptmRatio. A
 * file-wide counter tracks how many objects are alive.
 */
#include "framework/physics/GameEnginePhysicObject.h"

#include <cmath>
#include <vector>

#include "engine/base/QNArray.h"
#include "engine/sprites/QNSprite.h"
#include "framework/physics/Box2DShapeCheck.h"
#include "framework/physics/GameEnginePhysic.h"
#include "framework/physics/GameEnginePhysicShapeDefinition.h"
#include "framework/physics/GameEnginePhysicWorld.h"
#include "framework/render/GameEngineSpriteSheet.h"
#include "framework/services/GameEngineMath.h"
#include "framework/services/GameEngineTriangulator.h"
#include "platform/foundation/Log.h"

namespace {
// Objects counted by setDefaults and not yet destroyed; dumpStatistics and liveObjects read it.
int32_t gLiveObjects = 0;

// Fixed conversion factors, used in both directions as degrees = radians * kDegreesPerRadian and
// radians = degrees * kRadiansPerDegree.
constexpr float kDegreesPerRadian = 57.29578f;
constexpr float kRadiansPerDegree = 0.017453292f;
// Prefix handed to the Box2D checks, which log under it when they refuse a value.
constexpr const char* kWho = "GameEnginePhysicObject";

// Without the global physics service every point maps to the origin and every vector to
// CGPointZero.
b2Vec2 toMeters(CGPoint p) { return gameEnginePhysic ? gameEnginePhysic->convertPointsToMeters(p) : b2Vec2(0, 0); }
CGPoint toPoints(const b2Vec2& v) { return gameEnginePhysic ? gameEnginePhysic->convertMetersToPoints(v) : CGPointZero; }

// The angle of a transform's rotation.
float angleOf(const b2Transform& xf) { return std::atan2(xf.q.s, xf.q.c); }
}  // namespace

// The result passes through autoreleasedIf with the init's answer; initWithDelegate always answers
// true.
GameEnginePhysicObject* GameEnginePhysicObject::objectWithDelegate(NSObject* delegate) {
    auto* o = new GameEnginePhysicObject();
    return autoreleasedIf(o, o->initWithDelegate(delegate));
}

GameEnginePhysicObject* GameEnginePhysicObject::objectWithDelegate(NSObject* delegate, GameEnginePhysicWorld* world,
                                                                   b2Body* body) {
    auto* o = new GameEnginePhysicObject();
    return autoreleasedIf(o, o->initWithDelegate(delegate, world, body));
}

GameEnginePhysicObject::GameEnginePhysicObject() = default;

// _counted makes the live count rise only once per object even when an init runs twice; the
// destructor lowers it only for a counted object.
void GameEnginePhysicObject::setDefaults() {
    _ptmRatio = 8;
    _lastAddedFixture = nullptr;
    _enableSpriteUpdate = true;
    _enableSpriteRotation = true;
    _reactOnPositionChange = false;
    _physicType = 0;
    if (!_counted) {
        _counted = true;
        ++gLiveObjects;
    }
}

// Starts with no body and no delegate, so every body call returns early until a body is made.
bool GameEnginePhysicObject::init() {
    _body = nullptr;
    setDelegate(nullptr);
    setDefaults();
    return true;
}

// Same as init, but the delegate's collision capabilities are read at once by setDelegate.
bool GameEnginePhysicObject::initWithDelegate(NSObject* delegate) {
    _body = nullptr;
    setDelegate(delegate);
    setDefaults();
    return true;
}

// Adopts an existing body; when one is given, the body is pointed back at this object so the
// world's callbacks can reach it.
bool GameEnginePhysicObject::initWithDelegate(NSObject* delegate, GameEnginePhysicWorld* world, b2Body* body) {
    setDelegate(delegate);
    setWorld(world);
    setBody(body);
    if (body) b2SetBodyObject(body, this);
    setDefaults();
    return true;
}

// The sprite leaves its parent first; then the body's back-pointer is cleared, but only while it
// still names this object, before the body itself goes.
GameEnginePhysicObject::~GameEnginePhysicObject() {
    if (_sprite) {
        _sprite->removeFromParentAndCleanup(true);
        _sprite = nullptr;
    }
    // No callback of the body's teardown may reach this object any more.
    if (_body && b2BodyObject(_body) == this) b2SetBodyObject(_body, nullptr);
    destroyBody();
    if (_counted) --gLiveObjects;
}

// _body and _lastAddedFixture are cleared before anything else, so this object never refers to a
// body on its way out; with no world the body is only forgotten.
void GameEnginePhysicObject::destroyBody() {
    if (!_body) return;
    b2Body* body = _body;
    _body = nullptr;
    _lastAddedFixture = nullptr;
    if (!_world || !_world->world()) return;
    if (_world->isLocked()) {
        // Inside a step: the body leaves after it. Until then it must not point at this object,
        // which may be gone by then.
        if (b2BodyObject(body) == this) b2SetBodyObject(body, nullptr);
        // The queued destroy captures the raw world and body, not this object, so it still works
        // after the object has been freed.
        b2World* b2world = _world->world();
        _world->performWhenUnlocked([b2world, body] { b2world->DestroyBody(body); });
        return;
    }
    _world->world()->DestroyBody(body);
}

// Answers false when there is no world or it is unlocked, and the caller then goes on directly;
// otherwise the change is queued holding a reference, which keeps the object alive until the
// replay.
bool GameEnginePhysicObject::deferred(std::function<void()> change) {
    if (!_world || !_world->isLocked()) return false;
    Ref<GameEnginePhysicObject> self(this);
    _world->performWhenUnlocked([self, change] { change(); });
    return true;
}

// ---- bodies ----

b2Body* GameEnginePhysicObject::makeBody(GameEnginePhysicWorld* world, CGPoint position, b2BodyType type,
                                         bool setUserData) {
    // A second body would leave the first in the world pointing at this object.
    destroyBody();
    // The world is recorded even when creation fails, so later calls can still see whether it is
    // locked.
    _world = world;
    if (!world || !world->world()) return nullptr;
    // The position goes through the global converter and is checked with angle 0; a refused
    // position leaves _body null and answers null.
    const b2Vec2 p = toMeters(position);
    if (!b2CheckBodyPosition(p, 0, kWho)) return nullptr;
    b2BodyDef def;
    def.type = type;
    def.position = p;
    _body = world->world()->CreateBody(&def);
    // createFromDefintion passes false here and links the body to this object only after its
    // shapes are added.
    if (setUserData) b2SetBodyObject(_body, this);
    return _body;
}

// A static body with no fixtures; when the world is locked, _world is set first so that deferred
// sees the lock and queues this same call.
void GameEnginePhysicObject::createRawBodyInWorld(GameEnginePhysicWorld* world, CGPoint position) {
    if (world && world->isLocked()) {
        _world = world;
        deferred([this, world, position] { createRawBodyInWorld(world, position); });
        return;
    }
    makeBody(world, position, b2_staticBody, true);
}

// A dynamic body with no fixtures, queued in the same way while the world is locked.
void GameEnginePhysicObject::createDynamicBodyInWorld(GameEnginePhysicWorld* world, CGPoint position) {
    if (world && world->isLocked()) {
        _world = world;
        deferred([this, world, position] { createDynamicBodyInWorld(world, position); });
        return;
    }
    makeBody(world, position, b2_dynamicBody, true);
}

// The radius is in points and divided by _ptmRatio: a radius of 16 gives a circle of 2 m.
void GameEnginePhysicObject::createCircleBody(GameEnginePhysicWorld* world, CGPoint position, float radius,
                                              float density, float friction, float restitution, bool isStatic,
                                              bool isSensor, int32_t filterGroupIndex) {
    if (world && world->isLocked()) {
        _world = world;
        deferred([=, this] {
            createCircleBody(world, position, radius, density, friction, restitution, isStatic, isSensor,
                             filterGroupIndex);
        });
        return;
    }
    // A refused position makes no body, so no fixture follows.
    if (!makeBody(world, position, isStatic ? b2_staticBody : b2_dynamicBody, true)) return;
    b2CircleShape circle;
    circle.m_radius = radius / _ptmRatio;
    makeFixture(circle, density, friction, restitution, isSensor, filterGroupIndex, kWho);
}

// width and height are half-extents in points, because SetAsBox takes half sizes: width 16 gives
// hx = 2 m, which is a box 4 m (32 points) wide.
void GameEnginePhysicObject::createBoxBody(GameEnginePhysicWorld* world, CGPoint position, float width, float height,
                                           float density, float friction, float restitution, bool isStatic,
                                           bool isSensor, int32_t filterGroupIndex) {
    if (world && world->isLocked()) {
        _world = world;
        deferred([=, this] {
            createBoxBody(world, position, width, height, density, friction, restitution, isStatic, isSensor,
                          filterGroupIndex);
        });
        return;
    }
    if (!makeBody(world, position, isStatic ? b2_staticBody : b2_dynamicBody, true)) return;
    const float hx = width * 0.125f, hy = height * 0.125f;
    // A refused box still leaves the body that was just made, without any fixture.
    if (!b2CheckBox(hx, hy, b2Vec2(0, 0), 0, kWho)) return;
    b2PolygonShape box;
    box.SetAsBox(hx, hy);
    makeFixture(box, density, friction, restitution, isSensor, filterGroupIndex, kWho);
}

// Builds one body from the named definition in storage and adds one fixture per circle, one per
// polygon, or one per triangle of a polygon too long for Box2D.
bool GameEnginePhysicObject::createFromDefintion(GameEnginePhysicShapeDefinitionStorage* storage,
                                                 const std::string& name, GameEnginePhysicWorld* world,
                                                 CGPoint position, CGPoint offset, CGPoint scale, float density,
                                                 float friction, float restitution, bool isStatic, bool isSensor,
                                                 int32_t fixtureTag) {
    // While the world is locked, the answer only tells whether the definition exists; the storage
    // is held by a Ref so the replay can still read it.
    if (world && world->isLocked()) {
        _world = world;
        Ref<GameEnginePhysicShapeDefinitionStorage> kept(storage);
        deferred([=, this] {
            createFromDefintion(kept.get(), name, world, position, offset, scale, density, friction, restitution,
                                isStatic, isSensor, fixtureTag);
        });
        return storage && storage->getPhysicShapeDefinitionFor(name);
    }
    // The body is made before the definition is looked up, so a missing definition answers false
    // with that body already made and holding no fixtures.
    if (!makeBody(world, position, isStatic ? b2_staticBody : b2_dynamicBody, false)) return false;
    GameEnginePhysicShapeDefinition* definition = storage ? storage->getPhysicShapeDefinitionFor(name) : nullptr;
    if (!definition) return false;
    // A shape's own nonzero tag wins over the call's fixtureTag; refused shapes give a null
    // fixture and get no tag.
    auto tag = [&](b2Fixture* fixture, const GameEnginePhysicShapeDefinitionShape* shape) {
        if (fixture) b2SetFixtureTag(fixture, shape->fixtureTag() != 0 ? shape->fixtureTag() : fixtureTag);
    };
    for (const auto& shape : definition->shapes()) {
        // Circles sit at the body origin, with offset and position not applied; the radius in
        // points is divided by _ptmRatio inside addCircleAtPosition.
        if (shape->type() == GameEnginePhysicShapeDefinitionShape::kCircle) {
            // A mirrored scale must not give a negative radius.
            tag(addCircleAtPosition(CGPointZero, std::fabs(scale.x) * shape->radius(), density, friction, restitution,
                                    isSensor),
                shape.get());
        } else if (shape->type() == GameEnginePhysicShapeDefinitionShape::kPolygon) {
            const int32_t count = shape->pointCount();
            const CGPoint* points = shape->points();
            // Points are read forwards only when an odd number of these hold: the triangulator
            // calls the winding inverted, scale.x < 0, scale.y < 0. For example, an outline that
            // is not called inverted is reversed at scale (1,1) but kept at scale (-1,1).
            const bool keep =
                (GameEngineTriangulator::isWindingInverted(points, count) != (scale.x < 0)) != (scale.y < 0);
            std::vector<b2Vec2> vertices;
            vertices.reserve(count);
            for (int32_t i = 0; i < count; ++i) {
                const CGPoint p = points[keep ? i : count - 1 - i];
                // The offset is added in points, the sum is scaled, then divided by 8 into metres:
                // p = (8,0) with offset (8,0) and scale (-1,1) gives (-2,0) m.
                vertices.emplace_back(scale.x * (offset.x + p.x) / 8, scale.y * (offset.y + p.y) / 8);
            }
            // An outline that fits one Box2D polygon becomes one fixture; addPolygon may still
            // refuse its points.
            if (count <= b2_maxPolygonVertices) {
                tag(addPolygon(vertices.data(), count, density, friction, restitution, isSensor), shape.get());
                continue;
            }
            // Longer outlines than one Box2D polygon holds: one fixture per triangle.
            std::vector<CGPoint> contour;
            // The contour handed to the triangulator is already in metres, so the triangle corners
            // come back in metres.
            contour.reserve(count);
            for (const b2Vec2& v : vertices) contour.push_back(CGPointMake(v.x, v.y));
            const std::vector<CGPoint> triangles =
                GameEngineTriangulator::triangulateToNSArrayWithVertices(contour, CGPointZero);
            // The result is a flat list with three corners per triangle; a trailing remainder of
            // fewer than three is ignored.
            for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
                b2Vec2 triangle[3];
                for (int k = 0; k < 3; ++k) triangle[k].Set(triangles[t + k].x, triangles[t + k].y);
                tag(addPolygon(triangle, 3, density, friction, restitution, isSensor), shape.get());
            }
        }
    }
    // The back-pointer is set once all fixtures exist.
    b2SetBodyObject(_body, this);
    return true;
}

// ---- fixtures ----

b2Fixture* GameEnginePhysicObject::makeFixture(const b2Shape& shape, float density, float friction, float restitution,
                                               bool isSensor, int32_t group, const char* who) {
    // Every fixture of this class is made here; the check can refuse the shape or values and log
    // under who, and then nothing is created.
    if (!_body) return nullptr;
    if (!b2CheckFixture(shape, density, friction, restitution, _body, who)) return nullptr;
    b2FixtureDef def;
    def.shape = &shape;
    def.density = density;
    def.friction = friction;
    def.restitution = restitution;
    def.isSensor = isSensor;
    // Category 1 with all 16 mask bits set lets the fixture meet every category, so only
    // groupIndex filters it; the group is cut to int16.
    def.filter.categoryBits = 1;
    def.filter.maskBits = 0xFFFF;
    def.filter.groupIndex = static_cast<int16>(group);
    // Remembered for setLastAddedFixtureUserData and for addEdgeFrom's destroyLastFixture.
    _lastAddedFixture = _body->CreateFixture(&def);
    return _lastAddedFixture;
}

b2Fixture* GameEnginePhysicObject::addCircleAtPosition(CGPoint position, float radius, float density, float friction,
                                                       float restitution, bool isSensor) {
    // A queued call answers null even though the fixture is made later.
    if (deferred([=, this] { addCircleAtPosition(position, radius, density, friction, restitution, isSensor); }))
        return nullptr;
    if (!_world || !_world->world() || !_body) return nullptr;
    b2CircleShape circle;
    circle.m_radius = radius / _ptmRatio;
    // The centre goes through the global converter while the radius uses _ptmRatio.
    circle.m_p = toMeters(position);
    b2Fixture* fixture = makeFixture(circle, density, friction, restitution, isSensor, 0, kWho);
    // Links the body to this object on every circle, which also covers bodies made with
    // setUserData false.
    b2SetBodyObject(_body, this);
    return fixture;
}

// The vertices are already in metres.
b2Fixture* GameEnginePhysicObject::addPolygon(const b2Vec2* vertices, int32_t count, float density, float friction,
                                              float restitution, bool isSensor) {
    if (_world && _world->isLocked()) {
        // The caller's buffer may be gone by the replay, so it is copied; a null buffer or a count
        // of zero or less gives an empty copy.
        std::vector<b2Vec2> copy(vertices, vertices + (vertices && count > 0 ? count : 0));
        deferred([=, this] {
            addPolygon(copy.data(), static_cast<int32_t>(copy.size()), density, friction, restitution, isSensor);
        });
        return nullptr;
    }
    if (!_world || !_world->world() || !_body) return nullptr;
    if (!b2CheckPolygonPoints(vertices, count, kWho)) return nullptr;
    b2PolygonShape polygon;
    // The points are checked first because Set on bad points would make the library abort.
    polygon.Set(vertices, count);
    return makeFixture(polygon, density, friction, restitution, isSensor, 0, kWho);
}

// Adds a ready-made shape with its own filter group; the shape is taken by value for a queued
// replay.
b2Fixture* GameEnginePhysicObject::addPolygon(const b2PolygonShape* shape, float density, float friction,
                                              float restitution, bool isSensor, int32_t filterGroupIndex) {
    if (!shape) return nullptr;
    if (_world && _world->isLocked()) {
        b2PolygonShape copy = *shape;
        deferred([=, this] { addPolygon(&copy, density, friction, restitution, isSensor, filterGroupIndex); });
        return nullptr;
    }
    return makeFixture(*shape, density, friction, restitution, isSensor, filterGroupIndex, kWho);
}

// width and height are half-extents divided by _ptmRatio: width 8 gives hx = 1 m, which is a box 2
// m wide.
b2Fixture* GameEnginePhysicObject::addBoxWithWidth(float width, float height, float density, float friction,
                                                   float restitution, bool isSensor) {
    if (deferred([=, this] { addBoxWithWidth(width, height, density, friction, restitution, isSensor); }))
        return nullptr;
    if (!_body) return nullptr;
    const float hx = width / _ptmRatio, hy = height / _ptmRatio;
    if (!b2CheckBox(hx, hy, b2Vec2(0, 0), 0, kWho)) return nullptr;
    b2PolygonShape box;
    box.SetAsBox(hx, hy);
    return makeFixture(box, density, friction, restitution, isSensor, 0, kWho);
}

b2Fixture* GameEnginePhysicObject::addEdgeFrom(CGPoint from, CGPoint to, bool destroyLastFixture, float density,
                                               float friction, float restitution, bool isSensor,
                                               int32_t filterGroupIndex) {
    if (deferred([=, this] {
            addEdgeFrom(from, to, destroyLastFixture, density, friction, restitution, isSensor, filterGroupIndex);
        }))
        return nullptr;
    // With destroyLastFixture, the previous fixture made by this object is removed before the new
    // edge, so repeated calls keep only the latest edge.
    if (destroyLastFixture && _lastAddedFixture) {
        destroyFixture(_lastAddedFixture);
        _lastAddedFixture = nullptr;
    }
    // Recorded before the body check, so it changes even when no fixture is made.
    _lastAddedEdgeEndPoint = to;
    if (!_body) return nullptr;
    b2EdgeShape edge;
    // Both ends go through the global converter into metres.
    b2SetEdge(edge, toMeters(from), toMeters(to));
    return makeFixture(edge, density, friction, restitution, isSensor, filterGroupIndex, kWho);
}

// When the world is locked the destroy is queued; the replay then searches the fixture list, so a
// fixture already gone is skipped instead of being destroyed twice.
void GameEnginePhysicObject::destroyFixture(b2Fixture* fixture) {
    if (!fixture) return;
    if (deferred([this, fixture] { destroyFixture(fixture); })) return;
    if (!_body) return;
    // Only a fixture of this body; a queued destroy may find it gone already.
    bool found = false;
    for (b2Fixture* f = _body->GetFixtureList(); f && !found; f = f->GetNext()) found = f == fixture;
    if (!found) return;
    if (_lastAddedFixture == fixture) _lastAddedFixture = nullptr;
    _body->DestroyFixture(fixture);
}

// Tags only the most recent fixture; when that one was refused or destroyed, nothing is tagged.
void GameEnginePhysicObject::setLastAddedFixtureUserData(int32_t tag) {
    if (_lastAddedFixture) b2SetFixtureTag(_lastAddedFixture, tag);
}

// ---- position and angle ----

float GameEnginePhysicObject::getPosX() const {
    // Reads the body origin times 8, not the centre of mass.
    if (!_body) return 0;
    return _body->GetTransform().p.x * 8;
}
float GameEnginePhysicObject::getPosY() const {
    if (!_body) return 0;
    return _body->GetTransform().p.y * 8;
}
CGPoint GameEnginePhysicObject::getPos() const {
    if (!_body) return CGPointZero;
    const b2Vec2& p = _body->GetTransform().p;
    return CGPointMake(p.x * 8, p.y * 8);
}
// Unlike getPos, returns the centre of mass through the global converter, so the two differ for a
// body whose mass sits off its origin.
CGPoint GameEnginePhysicObject::getPosition() const {
    if (!_body) return CGPointZero;
    return toPoints(_body->GetWorldCenter());
}

// Every setter below goes through here, so all of them are queued while the world is locked and
// checked against values the library would abort on.
void GameEnginePhysicObject::setTransform(const b2Vec2& position, float angle) {
    if (!_body) return;
    if (deferred([this, position, angle] { setTransform(position, angle); })) return;
    if (!b2CheckBodyPosition(position, angle, kWho)) return;
    _body->SetTransform(position, angle);
}

// Keeps the current angle; (16,24) points become (2,3) m.
void GameEnginePhysicObject::setPos(CGPoint p) {
    if (!_body) return;
    setTransform(b2Vec2(p.x * 0.125f, p.y * 0.125f), _body->GetAngle());
}
void GameEnginePhysicObject::setPos(CGPoint p, float degrees) {
    setTransform(b2Vec2(p.x * 0.125f, p.y * 0.125f), degrees * kRadiansPerDegree);
}
void GameEnginePhysicObject::setPosAngleR(CGPoint p, float radians) {
    setTransform(b2Vec2(p.x * 0.125f, p.y * 0.125f), radians);
}
// The angle is read back from the rotation through atan2, which lies in (-π, π], so a body turned
// past a half turn gets its angle wrapped.
void GameEnginePhysicObject::setXPos(float x) {
    if (!_body) return;
    const b2Transform& xf = _body->GetTransform();
    setTransform(b2Vec2(x * 0.125f, xf.p.y), angleOf(xf));
}
void GameEnginePhysicObject::setYPos(float y) {
    if (!_body) return;
    const b2Transform& xf = _body->GetTransform();
    setTransform(b2Vec2(xf.p.x, y * 0.125f), angleOf(xf));
}
// Adds the offset in metres to the current origin and keeps the wrapped angle.
void GameEnginePhysicObject::moveBy(CGPoint offset) {
    if (!_body) return;
    const b2Transform& xf = _body->GetTransform();
    setTransform(xf.p + b2Vec2(offset.x * 0.125f, offset.y * 0.125f), angleOf(xf));
}
void GameEnginePhysicObject::setRot(float degrees) {
    if (!_body) return;
    setTransform(_body->GetTransform().p, degrees * kRadiansPerDegree);
}
void GameEnginePhysicObject::setAngleR(float radians) {
    if (!_body) return;
    setTransform(_body->GetTransform().p, radians);
}
// Adds to the wrapped current angle: 170° plus 20° sets 190° (3.316 rad), which is not wrapped
// again here.
void GameEnginePhysicObject::rotateByDegress(float degrees) {
    if (!_body) return;
    const b2Transform& xf = _body->GetTransform();
    setTransform(xf.p, (degrees + angleOf(xf) * kDegreesPerRadian) * kRadiansPerDegree);
}
float GameEnginePhysicObject::getAngleInDegress() const {
    if (!_body) return 0;
    return _body->GetAngle() * kDegreesPerRadian;
}
float GameEnginePhysicObject::getAngleInRadians() const {
    if (!_body) return 0;
    return _body->GetAngle();
}

// Copies the transform, the sprite-rotation flag, damping and both velocities, but neither
// fixtures nor body type; the transform may be queued while the velocities apply at once.
void GameEnginePhysicObject::makeLike(GameEnginePhysicObject* other) {
    if (!other || !other->_body || !_body) return;
    b2Body* o = other->_body;
    setTransform(o->GetTransform().p, o->GetAngle());
    _enableSpriteRotation = other->_enableSpriteRotation;
    _body->SetAngularDamping(o->GetAngularDamping());
    _body->SetAngularVelocity(o->GetAngularVelocity());
    _body->SetLinearDamping(o->GetLinearDamping());
    _body->SetLinearVelocity(o->GetLinearVelocity());
}

// ---- velocity and force ----

b2Vec2 GameEnginePhysicObject::getVelocity() const {
    if (!_body) return b2Vec2_zero;
    return _body->GetLinearVelocity();
}
float GameEnginePhysicObject::getSpeed() const { return getVelocity().Length(); }
// The direction of travel in degrees from atan2; a body at rest gives 0.
float GameEnginePhysicObject::getMovingAngleInDegrees() const {
    const b2Vec2 v = getVelocity();
    return std::atan2(v.y, v.x) * kDegreesPerRadian;
}
// The point's values are taken as metres per second, unconverted.
void GameEnginePhysicObject::setLinearVelocity(CGPoint v) {
    if (!_body) return;
    _body->SetLinearVelocity(b2Vec2(v.x, v.y));
}
void GameEnginePhysicObject::setVelocity(const b2Vec2& v) {
    if (!_body) return;
    _body->SetLinearVelocity(v);
}
void GameEnginePhysicObject::adjustVelocityBy(const b2Vec2& v) {
    if (!_body) return;
    _body->SetLinearVelocity(getVelocity() + v);
}
void GameEnginePhysicObject::accelerateYBy(float v) {
    if (!_body) return;
    _body->SetLinearVelocity(getVelocity() + b2Vec2(0, v));
}
// Subtracts from x whatever the direction of travel, so it can reverse a slow body.
void GameEnginePhysicObject::reduceSpeedXBy(float v) {
    if (!_body) return;
    _body->SetLinearVelocity(getVelocity() - b2Vec2(v, 0));
}
// Scales both velocity components; multiplySpeedBy does the same.
void GameEnginePhysicObject::adjustVelocityByRatio(float ratio) {
    if (!_body) return;
    _body->SetLinearVelocity(ratio * getVelocity());
}
void GameEnginePhysicObject::multiplySpeedBy(float factor) {
    if (!_body) return;
    _body->SetLinearVelocity(factor * getVelocity());
}
void GameEnginePhysicObject::dampSpeedYByFactor(float factor) {
    if (!_body) return;
    const b2Vec2 v = getVelocity();
    _body->SetLinearVelocity(b2Vec2(v.x, v.y * factor));
}
void GameEnginePhysicObject::dampSpeedByFactorX(float factorX, float factorY) {
    if (!_body) return;
    const b2Vec2 v = getVelocity();
    _body->SetLinearVelocity(b2Vec2(v.x * factorX, v.y * factorY));
}
void GameEnginePhysicObject::setAngularVelocity(float v) {
    if (!_body) return;
    _body->SetAngularVelocity(v);
}
float GameEnginePhysicObject::getAngularVelocity() const {
    if (!_body) return 0;
    return _body->GetAngularVelocity();
}
void GameEnginePhysicObject::applyForceX(float x, float y) { applyForce(CGPointMake(x, y)); }
// Acts only on dynamic bodies; the force is unconverted, goes to the centre of mass and wakes the
// body.
void GameEnginePhysicObject::applyForce(CGPoint force) {
    if (!_body || _body->GetType() != b2_dynamicBody) return;
    _body->ApplyForceToCenter(b2Vec2(force.x, force.y), true);
}
// The factors become hundredths for the random source: 0.5 to 1.5 draws from 50 to 150, and a draw
// of 80 turns a force of (10,0) into (8,0); casting truncates, so 0.999 gives 99. Without the math
// service the lower factor is used.
void GameEnginePhysicObject::applyVariableForce(CGPoint force, float minFactor, float maxFactor) {
    const int from = static_cast<int>(minFactor * 100), to = static_cast<int>(maxFactor * 100);
    const float k = (gameEngineMath ? gameEngineMath->getRandomFrom(from, to) : from) * 0.01f;
    applyForce(CGPointMake(force.x * k, force.y * k));
}
void GameEnginePhysicObject::setBullet(bool bullet) {
    if (!_body) return;
    _body->SetBullet(bullet);
}

// ---- fixture properties ----

void GameEnginePhysicObject::setRestitution(float v) {
    if (!_body) return;
    for (b2Fixture* f = _body->GetFixtureList(); f; f = f->GetNext()) f->SetRestitution(v);
}
void GameEnginePhysicObject::setFriction(float v) {
    if (!_body) return;
    for (b2Fixture* f = _body->GetFixtureList(); f; f = f->GetNext()) f->SetFriction(v);
}
// A fixture whose new restitution would be at or below floor keeps its old value rather than being
// clamped: 0.3 minus 0.2 with floor 0.2 leaves 0.3.
void GameEnginePhysicObject::decreaseRestitutionBy(float amount, float floor) {
    if (!_body) return;
    for (b2Fixture* f = _body->GetFixtureList(); f; f = f->GetNext()) {
        const float r = f->GetRestitution() - amount;
        if (r > floor) f->SetRestitution(r);
    }
}
void GameEnginePhysicObject::setSensor(bool v) {
    if (!_body) return;
    for (b2Fixture* f = _body->GetFixtureList(); f; f = f->GetNext()) f->SetSensor(v);
}
void GameEnginePhysicObject::setGroupIndex(int32_t group) {
    if (!_body) return;
    for (b2Fixture* f = _body->GetFixtureList(); f; f = f->GetNext()) {
        b2Filter filter = f->GetFilterData();
        // The group is cut to int16, as in makeFixture.
        filter.groupIndex = static_cast<int16>(group);
        f->SetFilterData(filter);
    }
}
void GameEnginePhysicObject::setFilter(const b2Filter& filter) {
    if (!_body) return;
    for (b2Fixture* f = _body->GetFixtureList(); f; f = f->GetNext()) f->SetFilterData(filter);
}
void GameEnginePhysicObject::setFixturesUserData(void* data) {
    if (!_body) return;
    for (b2Fixture* f = _body->GetFixtureList(); f; f = f->GetNext())
        f->GetUserData().pointer = reinterpret_cast<uintptr_t>(data);
}
void GameEnginePhysicObject::setDensityToFixtures(float density) {
    if (!_body) return;
    // The library aborts on a negative or non-number density.
    if (!std::isfinite(density) || density < 0) {
        QNLog("%s: density %f refused", kWho, static_cast<double>(density));
        return;
    }
    for (b2Fixture* f = _body->GetFixtureList(); f; f = f->GetNext()) f->SetDensity(density);
    // SetDensity does not change the mass, so the mass is recomputed from the new densities.
    _body->ResetMassData();
}
void GameEnginePhysicObject::multiplyFixturesDensityBy(float factor) {
    if (!_body) return;
    // Every product is checked before any is set, so either all fixtures change or none do.
    for (b2Fixture* f = _body->GetFixtureList(); f; f = f->GetNext()) {
        const float d = f->GetDensity() * factor;
        if (!std::isfinite(d) || d < 0) {
            QNLog("%s: density factor %f refused", kWho, static_cast<double>(factor));
            return;
        }
    }
    for (b2Fixture* f = _body->GetFixtureList(); f; f = f->GetNext()) f->SetDensity(f->GetDensity() * factor);
    _body->ResetMassData();
}
bool GameEnginePhysicObject::containsWorldPoint(CGPoint p) const {
    if (!_body) return false;
    // Converts with _ptmRatio, not the global converter.
    const b2Vec2 point(p.x / _ptmRatio, p.y / _ptmRatio);
    for (b2Fixture* f = _body->GetFixtureList(); f; f = f->GetNext())
        if (f->TestPoint(point)) return true;
    return false;
}

// ---- joints ----

b2RevoluteJoint* GameEnginePhysicObject::createRevoluteJointTo(GameEnginePhysicObject* other, bool enableMotor) {
    // No angle limit.
    return createRevoluteJointTo(other, enableMotor, 0, 0);
}

b2RevoluteJoint* GameEnginePhysicObject::createRevoluteJointTo(GameEnginePhysicObject* other, bool enableMotor,
                                                               float leftAngleRangeD, float rightAngleRangeD) {
    if (!other || !other->_body) return nullptr;
    // The anchor is the other body's centre of mass.
    return createRevoluteJointTo(other, other->_body->GetWorldCenter(), enableMotor, leftAngleRangeD, rightAngleRangeD);
}

b2RevoluteJoint* GameEnginePhysicObject::createRevoluteJointTo(GameEnginePhysicObject* other, const b2Vec2& anchor,
                                                               bool enableMotor, float leftAngleRangeD,
                                                               float rightAngleRangeD) {
    if (!other) return nullptr;
    // Keeps the other object alive until a queued replay.
    Ref<GameEnginePhysicObject> kept(other);
    if (deferred([=, this] { createRevoluteJointTo(kept.get(), anchor, enableMotor, leftAngleRangeD, rightAngleRangeD); }))
        return nullptr;
    if (!_body || !other->_body || !_world || !_world->world()) return nullptr;
    // The library aborts on a joint of a body with itself.
    if (_body == other->_body || !anchor.IsValid() || !std::isfinite(leftAngleRangeD) ||
        !std::isfinite(rightAngleRangeD)) {
        QNLog("%s: revolute joint refused (same body or not a number)", kWho);
        return nullptr;
    }
    b2RevoluteJointDef def;
    def.Initialize(_body, other->_body, anchor);
    def.enableMotor = enableMotor;
    // With zero maximum torque an enabled motor exerts nothing until these are changed on the
    // returned joint.
    def.motorSpeed = 0;
    def.maxMotorTorque = 0;
    def.collideConnected = false;
    // The left range counts as a magnitude below zero: left 30, right 45 give limits of -30° and
    // 45° (-0.5236 and 0.7854 rad); both zero leave the joint unlimited.
    float lower = leftAngleRangeD;
    if (lower > 0) lower = -lower;
    if (lower != 0 || rightAngleRangeD != 0) {
        def.enableLimit = true;
        def.lowerAngle = lower * kRadiansPerDegree;
        def.upperAngle = rightAngleRangeD * kRadiansPerDegree;
        // The library asserts on an inverted range.
        if (def.upperAngle < def.lowerAngle) def.upperAngle = def.lowerAngle;
    }
    return static_cast<b2RevoluteJoint*>(_world->world()->CreateJoint(&def));
}

// Destroying a joint unlinks it from the body's list, so the head is read again on each pass until
// the list is empty.
void GameEnginePhysicObject::removeAllJoints() {
    if (deferred([this] { removeAllJoints(); })) return;
    if (!_body || !_world || !_world->world()) return;
    while (b2JointEdge* edge = _body->GetJointList()) _world->world()->DestroyJoint(edge->joint);
}

// ---- contacts ----

bool GameEnginePhysicObject::isRealContact(b2Contact* contact, bool sensorInvolved) {
    // Box2D does not compute manifolds for sensor contacts, so with a sensor involved a fresh
    // manifold is evaluated from the current transforms; otherwise the stored manifold is used.
    if (!contact) return false;
    if (sensorInvolved) {
        b2Manifold manifold;
        contact->Evaluate(&manifold, contact->GetFixtureA()->GetBody()->GetTransform(),
                          contact->GetFixtureB()->GetBody()->GetTransform());
        return manifold.pointCount > 0;
    }
    return contact->GetManifold()->pointCount > 0;
}

// The contact list also holds pairs whose bounding boxes only overlap; the manifold point count
// keeps just the touching ones.
bool GameEnginePhysicObject::hasContact(bool sensorInvolved) const {
    if (!_body) return false;
    for (b2ContactEdge* e = _body->GetContactList(); e; e = e->next)
        if (isRealContact(e->contact, sensorInvolved)) return true;
    return false;
}

bool GameEnginePhysicObject::hasContactWithFixtureWithUserData(int32_t tag, bool sensorInvolved) const {
    if (!_body) return false;
    for (b2ContactEdge* e = _body->GetContactList(); e; e = e->next) {
        b2Contact* c = e->contact;
        // Either side may carry the tag, including a fixture of this body itself.
        if ((b2FixtureTag(c->GetFixtureA()) == tag || b2FixtureTag(c->GetFixtureB()) == tag) &&
            isRealContact(c, sensorInvolved))
            return true;
    }
    return false;
}

// No touching test here: the first listed contact with a fixture tagged as asked answers that
// fixture, whichever side it is on.
b2Fixture* GameEnginePhysicObject::getContactFixtureWithUserData(int32_t tag) const {
    if (!_body) return nullptr;
    for (b2ContactEdge* e = _body->GetContactList(); e; e = e->next) {
        if (b2FixtureTag(e->contact->GetFixtureA()) == tag) return e->contact->GetFixtureA();
        if (b2FixtureTag(e->contact->GetFixtureB()) == tag) return e->contact->GetFixtureB();
    }
    return nullptr;
}

// ---- pieces of the sprite ----

QNArray* GameEnginePhysicObject::objectsFromSprite(NSObject* object, QNNode* parent, int32_t xElements,
                                                   int32_t yElements, CGRect boundingBox, float density,
                                                   float friction, float restitution, bool isSensor,
                                                   const char* withSprites) {
    // object is only checked for being non-null; the sizes and texture come from this object's own
    // sprite.
    if (!object) {
        QNLog("objectsFromSpriteWithXElements: object has no sprite!");
        return nullptr;
    }
    QNArray* result = QNArray::array();
    // A zero or negative grid gives an empty array, while a null object gives null.
    if (xElements <= 0 || yElements <= 0) return result;
    QNSprite* own = _sprite.get();
    const CGRect B = own ? own->boundingBox() : CGRectZero;
    const CGRect T = own ? own->textureRect() : CGRectZero;
    // Cells split the sprite's box and texture rect evenly: a 100 × 50 box cut 2 × 2 gives cells
    // 50 × 25, and the piece at i = 0, j = 0 is centred at (25, 37.5) from the origin, since rows
    // count down from the top.
    const float w = B.size.width / xElements, h = B.size.height / yElements;
    const float tw = T.size.width / xElements, th = T.size.height / yElements;
    const bool flipped = own && own->scaleY() == -1;
    for (int32_t i = 0; i < xElements; ++i) {
        for (int32_t j = 0; j < yElements; ++j) {
            const float x = B.origin.x + w / 2 + w * i;
            const float y = B.origin.y + B.size.height - h / 2 - h * j;
            // Pieces whose centre falls outside boundingBox are skipped; points on its edge count
            // as inside.
            if (x < boundingBox.origin.x || x > boundingBox.origin.x + boundingBox.size.width ||
                y < boundingBox.origin.y || y > boundingBox.origin.y + boundingBox.size.height)
                continue;
            GameEnginePhysicObject* piece = objectWithDelegate(nullptr, _world, nullptr);
            // Half sizes are passed because createBoxBody takes half-extents, so each box covers
            // its whole cell.
            piece->createBoxBody(_world, CGPointMake(x, y), w / 2, h / 2, density, friction, restitution, false,
                                 isSensor);
            if (!withSprites) {
                if (own && own->texture()) {
                    QNSprite* s = QNSprite::spriteWithTexture(own->texture());
                    if (s) {
                        // A sprite flipped vertically takes its texture rows from the other end.
                        const float ty = flipped ? T.origin.y + T.size.height - th * (j + 1) : T.origin.y + th * j;
                        piece->setSprite(s);
                        s->setTextureRect(CGRectMake(T.origin.x + tw * i, ty, tw, th));
                        // Only this texture branch adds the piece's sprite to parent.
                        if (parent) parent->addChild(s);
                    }
                }
            } else if (gameEngineDefaultSpriteSheet) {
                // Frames are numbered row by row from the top; when flipped the order is reversed:
                // with a 2 × 2 grid the cell i = 0, j = 0 takes frame 3.
                const int32_t index = flipped ? xElements * yElements - 1 - i - xElements * j : j * xElements + i;
                char frame[512];
                snprintf(frame, sizeof frame, "%s%d.png", withSprites, index);
                piece->setSprite(gameEngineDefaultSpriteSheet->spriteWithFrame(frame, CGPointZero));
            }
            if (piece->sprite()) {
                // Each piece's sprite gets the negated vertical scale and the same horizontal
                // scale as this object's sprite, or -1 and 1 without one.
                piece->sprite()->setScaleY(-(own ? own->scaleY() : 1));
                piece->sprite()->setScaleX(own ? own->scaleX() : 1);
            }
            result->addObject(piece);
        }
    }
    return result;
}

void GameEnginePhysicObject::dumpStatistics() { QNLog("GameEnginePhysicObject: Active physic objects %d", gLiveObjects); }

int32_t GameEnginePhysicObject::liveObjects() { return gLiveObjects; }

// Capabilities are read once here by casting to each delegate interface; the collision calls then
// check the cached flag instead of testing the cast each time.
void GameEnginePhysicObject::setDelegate(NSObject* delegate) {
    _delegate = delegate;
    _respondsCollision = dynamic_cast<GameEnginePhysicCollisionDelegate*>(delegate) != nullptr;
    _respondsEndCollision = dynamic_cast<GameEnginePhysicEndCollisionDelegate*>(delegate) != nullptr;
    _respondsExtendedCollision = dynamic_cast<GameEnginePhysicExtendedCollisionDelegate*>(delegate) != nullptr;
    _respondsExtendedEndCollision = dynamic_cast<GameEnginePhysicExtendedEndCollisionDelegate*>(delegate) != nullptr;
    _respondsChangePosition = dynamic_cast<GameEnginePhysicChangedPositionDelegate*>(delegate) != nullptr;
}

// The destructor removes only the sprite held at that time from its parent.
void GameEnginePhysicObject::setSprite(QNSprite* sprite) { _sprite = sprite; }

// Forwards only when the delegate implements the interface, as cached by setDelegate.
void GameEnginePhysicObject::collidesWith(GameEnginePhysicObject* other, b2Contact* contact) {
    if (_respondsCollision)
        dynamic_cast<GameEnginePhysicCollisionDelegate*>(_delegate)->collisionWith(other, contact);
}

void GameEnginePhysicObject::endCollidesWith(GameEnginePhysicObject* other, b2Contact* contact) {
    if (_respondsEndCollision)
        dynamic_cast<GameEnginePhysicEndCollisionDelegate*>(_delegate)->endCollisionWith(other, contact);
}

void GameEnginePhysicObject::changedPosition() {
    if (_respondsChangePosition)
        dynamic_cast<GameEnginePhysicChangedPositionDelegate*>(_delegate)->physicObjectChangedPosition(this);
}
