#include "framework/physics/GameEnginePhysicObject.h"

#include "engine/sprites/QNSprite.h"
#include "framework/physics/GameEnginePhysicWorld.h"
#include "platform/foundation/Log.h"

namespace {
int32_t gLiveObjects = 0;
}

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

bool GameEnginePhysicObject::init() {
    _body = nullptr;
    setDelegate(nullptr);
    setDefaults();
    return true;
}

bool GameEnginePhysicObject::initWithDelegate(NSObject* delegate) {
    _body = nullptr;
    setDelegate(delegate);
    setDefaults();
    return true;
}

bool GameEnginePhysicObject::initWithDelegate(NSObject* delegate, GameEnginePhysicWorld* world, b2Body* body) {
    setDelegate(delegate);
    setWorld(world);
    setBody(body);
    if (body) b2SetBodyObject(body, this);
    setDefaults();
    return true;
}

GameEnginePhysicObject::~GameEnginePhysicObject() {
    if (_sprite) {
        _sprite->removeFromParentAndCleanup(true);
        _sprite = nullptr;
    }
    destroyBody();
    if (_counted) --gLiveObjects;
}

void GameEnginePhysicObject::destroyBody() {
    if (!_body) return;
    if (_world && _world->world()) _world->world()->DestroyBody(_body);
    _body = nullptr;
}

void GameEnginePhysicObject::dumpStatistics() { QNLog("GameEnginePhysicObject: Active physic objects %d", gLiveObjects); }

int32_t GameEnginePhysicObject::liveObjects() { return gLiveObjects; }

void GameEnginePhysicObject::setDelegate(NSObject* delegate) {
    _delegate = delegate;
    _respondsCollision = dynamic_cast<GameEnginePhysicCollisionDelegate*>(delegate) != nullptr;
    _respondsEndCollision = dynamic_cast<GameEnginePhysicEndCollisionDelegate*>(delegate) != nullptr;
    _respondsExtendedCollision = dynamic_cast<GameEnginePhysicExtendedCollisionDelegate*>(delegate) != nullptr;
    _respondsExtendedEndCollision = dynamic_cast<GameEnginePhysicExtendedEndCollisionDelegate*>(delegate) != nullptr;
    _respondsChangePosition = dynamic_cast<GameEnginePhysicChangedPositionDelegate*>(delegate) != nullptr;
}

void GameEnginePhysicObject::setSprite(QNSprite* sprite) { _sprite = sprite; }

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
