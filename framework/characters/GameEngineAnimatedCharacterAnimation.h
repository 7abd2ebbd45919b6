#pragma once
// One animation of a keyframed character, loaded from "<name>.character" in the bundle (the
// character cipher, then gzip, then an XML property list): timing, an optional file of physics
// shape definitions and the tree of components, which is attached to the character while active.
#include <cstdint>
#include <string>
#include <vector>

#include "framework/characters/GameEngineAnimatedCharacterComponent.h"
#include "platform/foundation/NSObject.h"

class GameEngineAnimatedCharacter;
class GameEnginePhysicShapeDefinitionStorage;

class GameEngineAnimatedCharacterAnimation : public NSObject {
public:
    static GameEngineAnimatedCharacterAnimation* animationWithName(const std::string& name,
                                                                   GameEngineAnimatedCharacter* character);
    bool initWithName(const std::string& name, GameEngineAnimatedCharacter* character);
    // A decoded file; false (and a log line) when it is no animation.
    bool initWithPropertyList(const platform::PlistValue& root, const std::string& name,
                              GameEngineAnimatedCharacter* character);

    // entry holds a "component" dictionary; false when it has none (the rest of the tree is skipped).
    bool parseComponent(const platform::PlistValue& entry, GameEngineAnimatedCharacterComponent* parent);
    GameEngineAnimatedCharacterComponent* findComponentByName(const std::string& name) const;
    CGPoint getScreenPositionOfComponentWithName(const std::string& name) const;
    void updateAllComponents();
    void activate();
    void deactivate();
    void toPhysic();
    void removePhysicObjects();
    void updateMapping();

    const std::vector<Ref<GameEngineAnimatedCharacterComponent>>& components() const { return _components; }
    int32_t frameTime() const { return _frameTime; }
    void setFrameTime(int32_t v) { _frameTime = v; }
    float maxAnimationTime() const { return _maxAnimationTime; }
    int32_t internalMaxAnimationTime() const { return _internalMaxAnimationTime; }
    void setInternalMaxAnimationTime(int32_t v) { _internalMaxAnimationTime = v; }
    const std::string& name() const { return _name; }
    void setName(const std::string& name) { _name = name; }
    GameEngineAnimatedCharacterComponent* root() const { return _root.get(); }
    GameEngineAnimatedCharacter* character() const { return _character; }
    void setCharacter(GameEngineAnimatedCharacter* c) { _character = c; }
    GameEnginePhysicShapeDefinitionStorage* physicShapeDefintionStorage() const { return _physicShapeDefintionStorage.get(); }
    void setPhysicShapeDefintionStorage(GameEnginePhysicShapeDefinitionStorage* s);

protected:
    ~GameEngineAnimatedCharacterAnimation() override;

private:
    std::vector<Ref<GameEngineAnimatedCharacterComponent>> _components;  // parents before children
    int32_t _frameTime = 0;
    float _maxAnimationTime = 0;
    int32_t _internalMaxAnimationTime = 0;
    std::string _name;
    Ref<GameEngineAnimatedCharacterComponent> _root;
    GameEngineAnimatedCharacter* _character = nullptr;  // not retained
    Ref<GameEnginePhysicShapeDefinitionStorage> _physicShapeDefintionStorage;
};
