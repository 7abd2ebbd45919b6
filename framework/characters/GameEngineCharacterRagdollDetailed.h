#pragma once
// A detailed ragdoll seen from the side: 17 polygon and circle parts (feet, hands and neck included)
// and 16 joints. Its position is its chest's.
#include "framework/characters/GameEngineCharacterRagdoll.h"

class GameEngineCharacterRagdollDetailed : public GameEngineCharacterRagdoll {
public:
    // nullptr (one log line) without a world, inside a world step, or with a scale that is not
    // finite and positive.
    static GameEngineCharacterRagdollDetailed* ragdollWithWorld(GameEnginePhysicWorld* world, CGPoint position, float scale);
    bool initWithWorld(GameEnginePhysicWorld* world, CGPoint position, float scale);
    virtual bool createPhysicObjects(CGPoint position);
    virtual void addSprites();
    float getPosX() const override;
    CGPoint getPos() const override;
    QNSprite* addSpriteFor(GameEnginePhysicObject* object, const std::string& spriteName, int z) override;
    using GameEngineCharacterRagdoll::addSpriteFor;

protected:
    ~GameEngineCharacterRagdollDetailed() override = default;
};
