#pragma once
// A ragdoll seen from the front, arms stretched out sideways and legs apart: 12 parts, 11 joints,
// left and right limbs mirrored; its parts collide with each other except across a joint.
#include "framework/characters/GameEngineCharacterRagdoll.h"

class GameEngineCharacterRagdollSimple : public GameEngineCharacterRagdoll {
public:
    // nullptr (one log line) without a world, inside a world step, or with a scale that is not
    // finite and positive.
    static GameEngineCharacterRagdollSimple* ragdollWithWorld(GameEnginePhysicWorld* world, CGPoint position, float scale);
    bool initWithWorld(GameEnginePhysicWorld* world, CGPoint position, float scale);
    virtual bool createPhysicObjects(CGPoint position);
    virtual void addSprites();

protected:
    ~GameEngineCharacterRagdollSimple() override = default;
};
