#pragma once
// A ragdoll seen from the side: 12 parts with physic objects and two bare foot bodies, 13 joints;
// left and right limbs lie on top of each other and do not collide with the rest of the figure.
#include "framework/characters/GameEngineCharacterRagdoll.h"

class GameEngineCharacterRagdollSide : public GameEngineCharacterRagdoll {
public:
    // nullptr (one log line) without a world, inside a world step, or with a scale that is not
    // finite and positive.
    static GameEngineCharacterRagdollSide* ragdollWithWorld(GameEnginePhysicWorld* world, CGPoint position, float scale);
    bool initWithWorld(GameEnginePhysicWorld* world, CGPoint position, float scale);
    virtual bool createPhysicObjects(CGPoint position);
    virtual void addSprites();

protected:
    ~GameEngineCharacterRagdollSide() override = default;
};
