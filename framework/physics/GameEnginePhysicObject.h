#pragma once
// The framework's handle on one Box2D body: the body's user data points back at it, the world's
// tick moves and turns its sprite, and the world hands it the beginning and end of the body's
// contacts, which it passes on to its delegate. Bodies and fixtures are sized in screen points.
// Inside a world step (contact callbacks) body, fixture, joint and transform changes are queued by
// the world and done after the step; creations asked for there answer null.
#include <cstdint>
#include <functional>
#include <string>

#include "framework/physics/Box2DAdapter.h"
#include "platform/foundation/Geometry.h"
#include "platform/foundation/NSObject.h"

class GameEnginePhysicObject;
class GameEnginePhysicShapeDefinitionStorage;
class GameEnginePhysicWorld;
class QNArray;
class QNNode;
class QNSprite;

// The delegate callbacks, each optional: a delegate answers the ones whose interface it has.
class GameEnginePhysicCollisionDelegate {
public:
    virtual ~GameEnginePhysicCollisionDelegate() = default;
    virtual void collisionWith(GameEnginePhysicObject* other, b2Contact* contact) = 0;
};
class GameEnginePhysicEndCollisionDelegate {
public:
    virtual ~GameEnginePhysicEndCollisionDelegate() = default;
    virtual void endCollisionWith(GameEnginePhysicObject* other, b2Contact* contact) = 0;
};
class GameEnginePhysicExtendedCollisionDelegate {
public:
    virtual ~GameEnginePhysicExtendedCollisionDelegate() = default;
    virtual void physicObjectCollidesWith(GameEnginePhysicObject* object, GameEnginePhysicObject* other,
                                          b2Contact* contact) = 0;
};
class GameEnginePhysicExtendedEndCollisionDelegate {
public:
    virtual ~GameEnginePhysicExtendedEndCollisionDelegate() = default;
    virtual void physicObjectEndCollidesWith(GameEnginePhysicObject* object, GameEnginePhysicObject* other,
                                             b2Contact* contact) = 0;
};
class GameEnginePhysicChangedPositionDelegate {
public:
    virtual ~GameEnginePhysicChangedPositionDelegate() = default;
    virtual void physicObjectChangedPosition(GameEnginePhysicObject* object) = 0;
};

class GameEnginePhysicObject : public NSObject {
public:
    static GameEnginePhysicObject* objectWithDelegate(NSObject* delegate);
    static GameEnginePhysicObject* objectWithDelegate(NSObject* delegate, GameEnginePhysicWorld* world, b2Body* body);

    GameEnginePhysicObject();
    bool init();
    bool initWithDelegate(NSObject* delegate);
    // Binds an existing body: its user data becomes this object.
    bool initWithDelegate(NSObject* delegate, GameEnginePhysicWorld* world, b2Body* body);

    // Destroys the body in its world.
    void destroyBody();
    bool hasBody() const { return _body != nullptr; }
    // Logs the number of live physic objects.
    static void dumpStatistics();
    static int32_t liveObjects();

    // ---- bodies (positions in points; the body's user data becomes this object) ----
    // A body already made by this object is destroyed first.
    void createRawBodyInWorld(GameEnginePhysicWorld* world, CGPoint position);
    void createDynamicBodyInWorld(GameEnginePhysicWorld* world, CGPoint position);
    // One circle of radius / ptmRatio metres.
    void createCircleBody(GameEnginePhysicWorld* world, CGPoint position, float radius, float density, float friction,
                          float restitution, bool isStatic, bool isSensor, int32_t filterGroupIndex = 0);
    // width and height are half sizes in points, at the fixed 8 points per metre.
    void createBoxBody(GameEnginePhysicWorld* world, CGPoint position, float width, float height, float density,
                       float friction, float restitution, bool isStatic, bool isSensor, int32_t filterGroupIndex = 0);
    // Fixtures from the named definition (circles and polygons); NO when there is none.
    bool createFromDefintion(GameEnginePhysicShapeDefinitionStorage* storage, const std::string& name,
                             GameEnginePhysicWorld* world, CGPoint position, CGPoint offset, CGPoint scale,
                             float density, float friction, float restitution, bool isStatic, bool isSensor,
                             int32_t fixtureTag = 0);

    // ---- fixtures (null when refused, without body, or queued during a step) ----
    b2Fixture* addCircleAtPosition(CGPoint position, float radius, float density, float friction, float restitution,
                                   bool isSensor);
    // Vertices in metres, body-local, 3 to 8 of them.
    virtual b2Fixture* addPolygon(const b2Vec2* vertices, int32_t count, float density, float friction,
                                  float restitution, bool isSensor);
    b2Fixture* addPolygon(const b2PolygonShape* shape, float density, float friction, float restitution, bool isSensor,
                          int32_t filterGroupIndex = 0);
    // Half sizes in points over ptmRatio.
    b2Fixture* addBoxWithWidth(float width, float height, float density, float friction, float restitution,
                               bool isSensor);
    b2Fixture* addEdgeFrom(CGPoint from, CGPoint to, bool destroyLastFixture, float density, float friction,
                           float restitution, bool isSensor, int32_t filterGroupIndex = 0);
    void destroyFixture(b2Fixture* fixture);
    void setLastAddedFixtureUserData(int32_t tag);
    b2Fixture* getLastAddedFixture() const { return _lastAddedFixture; }

    // ---- position and angle (points at 8 per metre; degrees unless the name says R) ----
    float getPosX() const;
    float getPosY() const;
    CGPoint getPos() const;
    // The centre of mass, in points.
    CGPoint getPosition() const;
    void setPos(CGPoint p);
    void setPos(CGPoint p, float degrees);
    void setPosAngleR(CGPoint p, float radians);
    void setXPos(float x);
    void setYPos(float y);
    void moveBy(CGPoint offset);
    void setRot(float degrees);
    void setAngleR(float radians);
    void rotateByDegress(float degrees);
    float getAngleInDegress() const;
    float getAngleD() const { return getAngleInDegress(); }
    float getAngleInRadians() const;
    void makeLike(GameEnginePhysicObject* other);

    // ---- velocity and force (Box2D's units) ----
    b2Vec2 getVelocity() const;
    float getSpeed() const;
    float getMovingAngleInDegrees() const;
    bool isMovingUp() const { return getVelocity().y > 0; }
    bool isMovingDown() const { return getVelocity().y < 0; }
    bool isMovingLeft() const { return getVelocity().x < 0; }
    bool isMovingRight() const { return getVelocity().x > 0; }
    void setLinearVelocity(CGPoint v);
    void setVelocity(const b2Vec2& v);
    void adjustVelocityBy(const b2Vec2& v);
    void accelerateYBy(float v);
    void reduceSpeedXBy(float v);
    void adjustVelocityByRatio(float ratio);
    void multiplySpeedBy(float factor);
    void dampSpeedYByFactor(float factor);
    void dampSpeedByFactorX(float factorX, float factorY);
    void setAngularVelocity(float v);
    float getAngularVelocity() const;
    void applyForceX(float x, float y);
    void applyForce(CGPoint force);
    void applyVariableForce(CGPoint force, float minFactor, float maxFactor);
    void setBullet(bool bullet);

    // ---- properties of every fixture ----
    void setRestitution(float v);
    void setFriction(float v);
    // Each fixture loses amount only while it stays above floor.
    void decreaseRestitutionBy(float amount, float floor);
    void setSensor(bool v);
    void setGroupIndex(int32_t group);
    void setFilter(const b2Filter& filter);
    void setFixturesUserData(void* data);
    void setDensityToFixtures(float density);
    void multiplyFixturesDensityBy(float factor);
    bool containsWorldPoint(CGPoint p) const;

    // ---- joints ----
    b2RevoluteJoint* createRevoluteJointTo(GameEnginePhysicObject* other, bool enableMotor);
    // Limits in degrees: -|left| .. right; none when both are 0.
    b2RevoluteJoint* createRevoluteJointTo(GameEnginePhysicObject* other, bool enableMotor, float leftAngleRangeD,
                                           float rightAngleRangeD);
    b2RevoluteJoint* createRevoluteJointTo(GameEnginePhysicObject* other, const b2Vec2& anchor, bool enableMotor,
                                           float leftAngleRangeD, float rightAngleRangeD);
    void removeAllJoints();

    // ---- contacts ----
    // With sensorInvolved the manifold is evaluated afresh (sensor contacts keep none).
    static bool isRealContact(b2Contact* contact, bool sensorInvolved);
    bool hasContact(bool sensorInvolved) const;
    bool hasContactWithFixtureWithUserData(int32_t tag, bool sensorInvolved) const;
    // The first fixture of the body's contacts with that tag, touching or not.
    b2Fixture* getContactFixtureWithUserData(int32_t tag) const;

    // ---- pieces of this object's sprite ----
    // nx by ny dynamic boxes over the sprite, each with its piece of the picture; nullptr when object is.
    QNArray* objectsFromSprite(NSObject* object, QNNode* parent, int32_t xElements, int32_t yElements,
                               CGRect boundingBox, float density, float friction, float restitution, bool isSensor,
                               const char* withSprites);

    // What the world calls; a subclass may replace them.
    virtual void collidesWith(GameEnginePhysicObject* other, b2Contact* contact);
    virtual void endCollidesWith(GameEnginePhysicObject* other, b2Contact* contact);
    virtual void changedPosition();

    NSObject* delegate() const { return _delegate; }
    // Notes which callbacks the delegate answers.
    void setDelegate(NSObject* delegate);
    b2Body* body() const { return _body; }
    b2Body* getBody() const { return _body; }
    void setBody(b2Body* body) { _body = body; }
    GameEnginePhysicWorld* world() const { return _world; }
    void setWorld(GameEnginePhysicWorld* world) { _world = world; }
    QNSprite* sprite() const { return _sprite.get(); }
    void setSprite(QNSprite* sprite);
    int32_t physicType() const { return _physicType; }
    void setPhysicType(int32_t v) { _physicType = v; }
    float ptmRatio() const { return _ptmRatio; }
    void setPtmRatio(float v) { _ptmRatio = v; }
    bool enableSpriteUpdate() const { return _enableSpriteUpdate; }
    void setEnableSpriteUpdate(bool v) { _enableSpriteUpdate = v; }
    bool enableSpriteRotation() const { return _enableSpriteRotation; }
    void setEnableSpriteRotation(bool v) { _enableSpriteRotation = v; }
    bool reactOnPositionChange() const { return _reactOnPositionChange; }
    void setReactOnPositionChange(bool v) { _reactOnPositionChange = v; }
    bool callExtendedCollisionSelector() const { return _callExtendedCollisionSelector; }
    void setCallExtendedCollisionSelector(bool v) { _callExtendedCollisionSelector = v; }
    bool respondsCollision() const { return _respondsCollision; }
    bool respondsEndCollision() const { return _respondsEndCollision; }
    bool respondsExtendedCollision() const { return _respondsExtendedCollision; }
    bool respondsExtendedEndCollision() const { return _respondsExtendedEndCollision; }
    float spriteRotationOffset() const { return _spriteRotationOffset; }
    void setSpriteRotationOffset(float v) { _spriteRotationOffset = v; }
    CGPoint ptStartLastFixture() const { return _ptStartLastFixture; }
    void setPtStartLastFixture(CGPoint v) { _ptStartLastFixture = v; }
    CGPoint ptEndLastFixture() const { return _ptEndLastFixture; }
    void setPtEndLastFixture(CGPoint v) { _ptEndLastFixture = v; }
    int32_t userData() const { return _userData; }
    void setUserData(int32_t v) { _userData = v; }
    float userData2() const { return _userData2; }
    void setUserData2(float v) { _userData2 = v; }
    void* userData3() const { return _userData3; }
    void setUserData3(void* v) { _userData3 = v; }
    bool userData4() const { return _userData4; }
    void setUserData4(bool v) { _userData4 = v; }
    CGPoint userData5() const { return _userData5; }
    void setUserData5(CGPoint v) { _userData5 = v; }
    bool isWindingInverted() const { return _isWindingInverted; }
    void setIsWindingInverted(bool v) { _isWindingInverted = v; }
    CGPoint lastAddedEdgeEndPoint() const { return _lastAddedEdgeEndPoint; }
    void setLastAddedEdgeEndPoint(CGPoint v) { _lastAddedEdgeEndPoint = v; }

protected:
    ~GameEnginePhysicObject() override;

private:
    void setDefaults();
    // Queues change on the world when it is inside a step (keeping this object alive); NO otherwise.
    bool deferred(std::function<void()> change);
    b2Body* makeBody(GameEnginePhysicWorld* world, CGPoint position, b2BodyType type, bool setUserData);
    b2Fixture* makeFixture(const b2Shape& shape, float density, float friction, float restitution, bool isSensor,
                           int32_t group, const char* who);
    void setTransform(const b2Vec2& position, float angle);

    NSObject* _delegate = nullptr;  // not retained
    b2Fixture* _lastAddedFixture = nullptr;
    GameEnginePhysicWorld* _world = nullptr;  // not retained
    Ref<QNSprite> _sprite;
    b2Body* _body = nullptr;
    int32_t _physicType = 0;
    float _ptmRatio = 8;
    bool _enableSpriteUpdate = true;
    bool _enableSpriteRotation = true;
    bool _reactOnPositionChange = false;
    bool _callExtendedCollisionSelector = false;
    bool _respondsCollision = false;
    bool _respondsEndCollision = false;
    bool _respondsExtendedCollision = false;
    bool _respondsExtendedEndCollision = false;
    bool _respondsChangePosition = false;
    float _spriteRotationOffset = 0;
    CGPoint _ptStartLastFixture = CGPointZero, _ptEndLastFixture = CGPointZero;
    int32_t _userData = 0;
    float _userData2 = 0;
    void* _userData3 = nullptr;
    bool _userData4 = false;
    CGPoint _userData5 = CGPointZero;
    bool _isWindingInverted = false;
    CGPoint _lastAddedEdgeEndPoint = CGPointZero;
    bool _counted = false;
};
