#pragma once
// The framework's handle on one Box2D body: the body's user data points back at it, the world's
// tick moves and turns its sprite, and the world hands it the beginning and end of the body's
// contacts, which it passes on to its delegate. The body, fixture, motion and joint library of
// the physic objects comes with the characters and levels that use it.
#include <cstdint>

#include "framework/physics/Box2DAdapter.h"
#include "platform/foundation/Geometry.h"
#include "platform/foundation/NSObject.h"

class GameEnginePhysicObject;
class GameEnginePhysicWorld;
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

protected:
    ~GameEnginePhysicObject() override;

private:
    void setDefaults();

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
    bool _counted = false;
};
