#pragma once
// One character's sprites and physic objects in one physics world. Releasing it releases the
// physic objects (their bodies and sprites go with them) and takes every sprite from its parent.
#include "engine/base/QNArray.h"
#include "platform/foundation/NSObject.h"

class GameEnginePhysicWorld;

class GameEngineCharacter : public NSObject {
public:
    bool init();

    QNArray* sprites() const { return _sprites.get(); }
    void setSprites(QNArray* v) { _sprites = v; }
    QNArray* physicObjects() const { return _physicObjects.get(); }
    void setPhysicObjects(QNArray* v) { _physicObjects = v; }
    bool hasPhysics() const { return _hasPhysics; }
    void setHasPhysics(bool v) { _hasPhysics = v; }
    GameEnginePhysicWorld* physicsWorld() const { return _physicsWorld; }
    void setPhysicsWorld(GameEnginePhysicWorld* v) { _physicsWorld = v; }

protected:
    ~GameEngineCharacter() override;

private:
    Ref<QNArray> _sprites;
    bool _hasPhysics = false;
    GameEnginePhysicWorld* _physicsWorld = nullptr;  // not retained
    Ref<QNArray> _physicObjects;
};
