/*
 * Implements the ragdoll base: set-up that records the world, part lookup by enum, and sprite
 * creation. It also answers game code's questions about the figure: which joints may be solved,
 * which parts take force, may touch ground or may change damping, and the speed and heading read
 * from the chest. Release copies the joints and bare bodies out and asks the world to destroy them
 * once it is unlocked, checking each one is still listed there. The physic objects go through the
 * base destructor.
 */
#include "framework/characters/GameEngineCharacterRagdoll.h"

#include <cmath>
#include <vector>

#include "engine/base/QNArray.h"
#include "engine/sprites/QNSprite.h"
#include "framework/physics/GameEnginePhysicObject.h"
#include "framework/physics/GameEnginePhysicWorld.h"
#include "framework/render/GameEngineSpriteSheet.h"
#include "platform/foundation/Log.h"

namespace {

constexpr float kDegreesPerRadian = 57.29578f;

// Game code may have broken a joint, and destroying a body takes its joints along: only what the
// world still lists may be destroyed.
bool worldHasJoint(b2World* world, const b2Joint* joint) {
    // A linear walk over the world's joint list. It runs once per joint being destroyed, so the
    // cost grows with the size of the world.
    for (const b2Joint* j = world->GetJointList(); j; j = j->GetNext())
        if (j == joint) return true;
    return false;
}

bool worldHasBody(b2World* world, const b2Body* body) {
    for (const b2Body* b = world->GetBodyList(); b; b = b->GetNext())
        if (b == body) return true;
    return false;
}

}  // namespace

// Position and scale are accepted but not used here. The result is whatever the base init returns.
bool GameEngineCharacterRagdoll::initWithWorld(GameEnginePhysicWorld* world, CGPoint position, float scale) {
    (void)position, (void)scale;
    if (!GameEngineCharacter::init()) return false;
    setHasPhysics(true);
    setPhysicsWorld(world);
    return true;
}

bool GameEngineCharacterRagdoll::initFigure(GameEnginePhysicWorld* world, CGPoint position, float scale, float density,
                                            float friction, float restitution) {
    // Calls the base set-up by its qualified name, so this class's own initWithWorld runs.
    if (!GameEngineCharacterRagdoll::initWithWorld(world, position, scale)) return false;
    setInitialScale(scale);
    setInitialDensity(density);
    setInitialFriction(friction);
    setInitialRestitution(restitution);
    // Runs after the four setters and before any body exists, so a subclass's changes reach
    // buildFromDesign.
    adjustCreateProperties();
    return true;
}

GameEngineCharacterRagdoll::~GameEngineCharacterRagdoll() {
    GameEnginePhysicWorld* owner = physicsWorld();
    b2World* world = owner ? owner->world() : nullptr;
    // Copies the pointers out and clears the members before queuing. The deferred closure then has
    // its own lists, and the figure holds no joint pointer after this point.
    std::vector<b2Joint*> joints;
    for (b2Joint*& j : _joints) {
        if (j) joints.push_back(j);
        j = nullptr;
    }
    // The builder stores each named joint in _joints as well, so the named table is only cleared
    // here, never destroyed separately.
    _namedJoints.fill(nullptr);
    std::vector<b2Body*> bodies;
    for (b2Body*& b : _bareBodies) {
        if (b) bodies.push_back(b);
        b = nullptr;
    }
    // Nothing is queued when there is no world or when both lists are empty.
    if (world && (!joints.empty() || !bodies.empty())) {
        // Destruction waits until the world is unlocked, because it may be inside a step now.
        // Joints go before bodies. Each pointer is looked up first, because game code may have
        // broken a joint or a destroyed body may have taken it along.
        owner->performWhenUnlocked([world, joints, bodies] {
            for (b2Joint* j : joints)
                if (worldHasJoint(world, j)) world->DestroyJoint(j);
            for (b2Body* b : bodies)
                if (worldHasBody(world, b)) world->DestroyBody(b);
        });
    }
    // The four corner pointers are not retained, so they are only cleared. Clearing _parts lets go
    // of the physic objects.
    _LTop = _RTop = _LBottom = _RBottom = nullptr;
    for (auto& p : _parts) p = nullptr;
}

// None (-1) and Count fall outside the table: they yield nullptr here, and setPart ignores them.
GameEnginePhysicObject* GameEngineCharacterRagdoll::part(RagdollPart p) const {
    if (p == RagdollPart::None || p == RagdollPart::Count) return nullptr;
    return _parts[static_cast<size_t>(p)].get();
}

void GameEngineCharacterRagdoll::setPart(RagdollPart p, GameEnginePhysicObject* object) {
    if (p == RagdollPart::None || p == RagdollPart::Count) return;
    _parts[static_cast<size_t>(p)] = object;
}

// The stomach stands for the figure's position. Without it the result is 0 or the zero point.
float GameEngineCharacterRagdoll::getPosX() const { return Stomach() ? Stomach()->getPosX() : 0; }

CGPoint GameEngineCharacterRagdoll::getPos() const { return Stomach() ? Stomach()->getPos() : CGPointZero; }

QNSprite* GameEngineCharacterRagdoll::addSpriteFor(GameEnginePhysicObject* object, const std::string& spriteName) {
    return addSpriteFor(object, spriteName, 10);
}

// The sprite enters the character's sprites array even when object is nullptr, so release still
// detaches it.
QNSprite* GameEngineCharacterRagdoll::addSpriteFor(GameEnginePhysicObject* object, const std::string& spriteName,
                                                   int z) {
    QNSprite* sprite = gameEngineDefaultSpriteSheet
                           ? gameEngineDefaultSpriteSheet->spriteWithFrame(spriteName, CGPointZero, z)
                           : nullptr;
    if (!sprite) {
        QNLog("%s: no frame %s in the default sprite sheet", className().c_str(), spriteName.c_str());
        return nullptr;
    }
    sprites()->addObject(sprite);
    if (object) object->setSprite(sprite);
    sprite->setScale(_initialScale);
    return sprite;
}

// Only the right arm's three joints; the left arm's limits are left as they are.
void GameEngineCharacterRagdoll::enableArmLimits(bool enable) {
    for (b2RevoluteJoint* j : {RShoulder(), RElbow(), RWrist()})
        if (j) j->EnableLimit(enable);
}

// Ankles, elbows and wrists are never solved. A null joint matches any of those six that is unset,
// so it returns false then.
bool GameEngineCharacterRagdoll::canSolveJoint(const b2Joint* joint) const {
    for (const b2Joint* j : {static_cast<b2Joint*>(LAnkle()), static_cast<b2Joint*>(LElbow()),
                             static_cast<b2Joint*>(RElbow()), static_cast<b2Joint*>(LWrist()),
                             static_cast<b2Joint*>(RWrist()), static_cast<b2Joint*>(RAnkle())})
        if (j == joint) return false;
    return true;
}

// Head and neck never take applied force; every other object does.
bool GameEngineCharacterRagdoll::canApplyForceToPhysicObject(const GameEnginePhysicObject* object) const {
    return object != Head() && object != Neck();
}

// No object has reduced force in the base.
bool GameEngineCharacterRagdoll::hasPhysicObjectReducedForce(const GameEnginePhysicObject* object) const {
    (void)object;
    return false;
}

// Only the six leg parts may touch ground. A null object matches any of them that is unset.
bool GameEngineCharacterRagdoll::isPhysicObjectAllowedTouchGround(const GameEnginePhysicObject* object) const {
    for (const GameEnginePhysicObject* o : {LFoot(), RFoot(), RCalf(), LCalf(), LThigh(), RThigh()})
        if (o == object) return true;
    return false;
}

// The same six leg parts as above, with the answer reversed: legs keep their damping.
bool GameEngineCharacterRagdoll::canChangeDampingForPhysicObject(const GameEnginePhysicObject* object) const {
    for (const GameEnginePhysicObject* o : {LThigh(), LCalf(), LFoot(), RThigh(), RCalf(), RFoot()})
        if (o == object) return false;
    return true;
}

// Zero when the chest or its body is missing.
float GameEngineCharacterRagdoll::getSpeed() const {
    return Chest() && Chest()->body() ? Chest()->getSpeed() : 0;
}

float GameEngineCharacterRagdoll::getSpeedY() const {
    return Chest() && Chest()->body() ? Chest()->body()->GetLinearVelocity().y : 0;
}

// Damps only the two hands, passing factor for both arguments of dampSpeedByFactorX.
void GameEngineCharacterRagdoll::reduceSpeedYWithFactor(float factor) {
    for (GameEnginePhysicObject* hand : {LHand(), RHand()})
        if (hand && hand->body()) hand->dampSpeedByFactorX(factor, factor);
}

// atan2 takes y first. A chest moving straight up gives atan2(1, 0) = pi/2, about 90 degrees. A
// chest at rest gives atan2(0, 0) = 0.
float GameEngineCharacterRagdoll::getMovementAngleD() const {
    if (!Chest() || !Chest()->body()) return 0;
    const b2Vec2 v = Chest()->body()->GetLinearVelocity();
    return std::atan2(v.y, v.x) * kDegreesPerRadian;
}
