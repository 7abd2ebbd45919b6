#pragma once
// A humanoid ragdoll: up to 17 named body parts (physic objects), up to 16 named revolute joints
// owned by the Box2D world, the properties its builder gives every fixture, queries for game code
// that drives the figure, and sprites of the default sheet that follow the bodies. The base builds
// nothing; the side, simple and detailed figures do. Release destroys the joints still in the
// world, then the physic objects with their bodies and sprites.
#include <array>
#include <cstdint>
#include <string>

#include "framework/characters/GameEngineCharacter.h"
#include "framework/physics/Box2DAdapter.h"
#include "framework/physics/GameEnginePhysicObject.h"
#include "platform/foundation/Geometry.h"

class QNSprite;
struct RagdollDesign;
struct RagdollSpriteRow;

#define GAME_ENGINE_RAGDOLL_PARTS(X)                                                                            \
    X(LFoot) X(RFoot) X(LCalf) X(RCalf) X(LThigh) X(RThigh) X(Pelvis) X(Stomach) X(Chest) X(Neck) X(Head)      \
        X(LUpperArm) X(RUpperArm) X(LForearm) X(RForearm) X(LHand) X(RHand)
#define GAME_ENGINE_RAGDOLL_JOINTS(X)                                                                         \
    X(LAnkle) X(RAnkle) X(LKnee) X(RKnee) X(LHip) X(RHip) X(LowerAbs) X(UpperAbs) X(LowerNeck) X(UpperNeck) \
        X(LShoulder) X(RShoulder) X(LElbow) X(RElbow) X(LWrist) X(RWrist)

enum class RagdollPart : int8_t {
#define X(name) name,
    GAME_ENGINE_RAGDOLL_PARTS(X)
#undef X
    Count,
    None = -1,
};
enum class RagdollJoint : int8_t {
#define X(name) name,
    GAME_ENGINE_RAGDOLL_JOINTS(X)
#undef X
    Count,
};

class GameEngineCharacterRagdoll : public GameEngineCharacter {
public:
    static constexpr int kJointTableSize = 32;

    // Position and scale are for the builders; the base only notes the world.
    bool initWithWorld(GameEnginePhysicWorld* world, CGPoint position, float scale);
    // The last chance for a subclass to change the initial properties before bodies exist.
    virtual void adjustCreateProperties() {}

    virtual float getPosX() const;
    virtual CGPoint getPos() const;
    QNSprite* addSpriteFor(GameEnginePhysicObject* object, const std::string& spriteName);
    // A sprite of the default sheet that the object moves and turns, at the figure's scale; nullptr
    // (one log line) when the sheet has no such frame.
    virtual QNSprite* addSpriteFor(GameEnginePhysicObject* object, const std::string& spriteName, int z);

    b2Joint** joints() { return _joints.data(); }
    void enableArmLimits(bool enable);
    bool canSolveJoint(const b2Joint* joint) const;
    bool canApplyForceToPhysicObject(const GameEnginePhysicObject* object) const;
    bool hasPhysicObjectReducedForce(const GameEnginePhysicObject* object) const;
    bool isPhysicObjectAllowedTouchGround(const GameEnginePhysicObject* object) const;
    bool canChangeDampingForPhysicObject(const GameEnginePhysicObject* object) const;
    float getSpeed() const;
    // Metres per second.
    float getSpeedY() const;
    void reduceSpeedYWithFactor(float factor);
    // Degrees, -180..180.
    float getMovementAngleD() const;

    GameEnginePhysicObject* part(RagdollPart p) const;
    void setPart(RagdollPart p, GameEnginePhysicObject* object);
    b2RevoluteJoint* joint(RagdollJoint j) const { return _namedJoints[static_cast<size_t>(j)]; }
    void setJoint(RagdollJoint j, b2RevoluteJoint* joint) { _namedJoints[static_cast<size_t>(j)] = joint; }

#define X(name)                                                                          \
    GameEnginePhysicObject* name() const { return part(RagdollPart::name); }             \
    void set##name(GameEnginePhysicObject* object) { setPart(RagdollPart::name, object); }
    GAME_ENGINE_RAGDOLL_PARTS(X)
#undef X
#define X(name)                                                              \
    b2RevoluteJoint* name() const { return joint(RagdollJoint::name); }     \
    void set##name(b2RevoluteJoint* joint) { setJoint(RagdollJoint::name, joint); }
    GAME_ENGINE_RAGDOLL_JOINTS(X)
#undef X

    GameEnginePhysicObject* LTop() const { return _LTop; }
    GameEnginePhysicObject* RTop() const { return _RTop; }
    GameEnginePhysicObject* LBottom() const { return _LBottom; }
    GameEnginePhysicObject* RBottom() const { return _RBottom; }

    float initialScale() const { return _initialScale; }
    void setInitialScale(float v) { _initialScale = v; }
    float initialDensity() const { return _initialDensity; }
    void setInitialDensity(float v) { _initialDensity = v; }
    float initialFriction() const { return _initialFriction; }
    void setInitialFriction(float v) { _initialFriction = v; }
    float initialRestitution() const { return _initialRestitution; }
    void setInitialRestitution(float v) { _initialRestitution = v; }

protected:
    ~GameEngineCharacterRagdoll() override;
    // Builds the design's bodies, fixtures, physic objects and joints in the figure's world at the
    // position (points). Checks first, so that nothing is built when anything would be refused: no
    // world, a world inside its step, a scale that is not finite and positive, or a shape Box2D
    // would abort on. NO with one log line then.
    bool buildFromDesign(const RagdollDesign& design, CGPoint position);
    // The figures' shared start: the base set-up, then the scale and material, which a subclass may
    // still change in adjustCreateProperties before any body exists.
    bool initFigure(GameEnginePhysicWorld* world, CGPoint position, float scale, float density, float friction,
                    float restitution);
    void addSpritesFromTable(const RagdollSpriteRow* rows, int32_t count);

private:
    std::array<Ref<GameEnginePhysicObject>, static_cast<size_t>(RagdollPart::Count)> _parts;
    std::array<b2RevoluteJoint*, static_cast<size_t>(RagdollJoint::Count)> _namedJoints{};
    GameEnginePhysicObject* _LTop = nullptr;
    GameEnginePhysicObject* _RTop = nullptr;
    GameEnginePhysicObject* _LBottom = nullptr;
    GameEnginePhysicObject* _RBottom = nullptr;
    float _initialScale = 0;
    float _initialDensity = 0;
    float _initialFriction = 0;
    float _initialRestitution = 0;
    std::array<b2Joint*, kJointTableSize> _joints{};
    // Bodies made without a physic object (the side figure's feet); destroyed with the figure.
    std::array<b2Body*, 2> _bareBodies{};
};
