#pragma once
// The node that shows one keyframed character: keeps its animations by name, plays one at a time on
// a millisecond clock (looping, pausing, speed), switches at once or by morphing every component
// from its pose into the new animation, remaps images, records animation changes into a ghost, and
// can fall apart into Box2D bodies in the shared world (or into free sprites) until reset.
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "engine/sprites/QNSprite.h"
#include "framework/characters/GameEngineAnimatedCharacterAnimation.h"
#include "framework/characters/GameEngineAnimatedCharacterTransition.h"
#include "platform/foundation/PropertyList.h"

class GameEngineGhost;
class GameEnginePhysicObject;
class GameEngineSpriteSheet;
class QNNode;

// Both optional; the default does nothing.
class GameEngineAnimatedCharacterDelegate {
public:
    virtual ~GameEngineAnimatedCharacterDelegate() = default;
    virtual void animationRestarted(GameEngineAnimatedCharacter*) {}
    virtual void animationEnded(GameEngineAnimatedCharacter*) {}
};

class GameEngineAnimatedCharacter : public QNSprite {
public:
    static GameEngineAnimatedCharacter* characterWithSpriteSheet(GameEngineSpriteSheet* sheet);
    static GameEngineAnimatedCharacter* character();
    bool initCharacterWithSpriteSheet(GameEngineSpriteSheet* sheet);
    bool initCharacter();

    void resetAnimation();
    // Back from the physics switch: substitutes and bodies gone, rotation 0, position (0, 0), visible.
    void reset();
    void resetWithAnimation(const std::string& name);
    void preloadAnimation(const std::string& name);
    void preloadAnimations(std::initializer_list<std::string> names);

    void playAnimation(const std::string& name, const GameEngineAnimatedCharacterTransition& transition);
    // Morph over m seconds into the new animation's time t.
    void blendAnimationTo(const std::string& name, float morphTime, float morphTarget);
    // Morph over m seconds into where the new animation would be m seconds from the current time.
    void blendAnimationBy(const std::string& name, float morphTime);
    void playAnimation(const std::string& name);
    // Starts at 0; the time travels in the transition and the ghost record only.
    void playAnimationFrom(const std::string& name, float seconds);

    void forwardAnimationTimeBy(float seconds);
    void updateAllComponents();
    void setAnimationTime(float seconds);
    float animationTime() const;
    void tick(float dt);
    void pauseAnimation() { _animationPaused = true; }
    void resumeAnimation() { _animationPaused = false; }

    // Physics switch.
    void doToPhysics();
    void toSprites();
    void toPhysic();

    void updateMappingForAllAnimations();
    void clearSpriteMapping();
    // A mapping dictionary: "Sprite" (the image to show instead) and optionally "AnchorPoint" (a
    // point string in file units). None removes the entry. Nothing is updated.
    void applySpriteMapping(const std::string& imageName, const platform::PlistValue& mapping);
    void applySpriteMappingByDict(const platform::PlistValue* mappings);

    bool isMorphing() const { return _transition.transitionType != 0; }
    bool hitsScreenRect(CGRect rect) const;
    CGPoint getComponentScreenPosition(const std::string& name) const;
    void setColorR(int r, int g, int b);
    CGPoint getComponentWorldPosition(const std::string& name) const;

    void applyForce(CGPoint force, int minPercent, int maxPercent, bool wildMode);
    void setLinearVelocity(CGPoint velocity);
    void setAngularVelocity(float velocity, int minPercent, int maxPercent);
    void setLinearVelocity(CGPoint velocity, int minPercent, int maxPercent, bool wildMode);
    void setLinearVelocity(CGPoint velocity, int minPercentX, int maxPercentX, int minPercentY, int maxPercentY);
    bool solveJointsWithChance(int percent);

    // On the components of the active animation only.
    void setOpacity(uint8_t opacity) override;

    int32_t internalAnimationTime() const { return _internalAnimationTime; }
    void setInternalAnimationTime(int32_t v) { _internalAnimationTime = v; }
    const std::map<std::string, Ref<GameEngineAnimatedCharacterAnimation>>& dictAnimations() const { return _dictAnimations; }
    GameEngineAnimatedCharacterAnimation* activeAnimation() const { return _activeAnimation.get(); }
    int32_t animationFinishCount() const { return _animationFinishCount; }
    std::vector<Ref<GameEnginePhysicObject>>& physicObjects() { return _physicObjects; }
    bool isPhysics() const { return _isPhysics; }
    NSObject* delegate() const { return _delegate.get(); }
    void setDelegate(NSObject* d) { _delegate = d; }
    bool animationEnded() const { return _animationEnded; }
    void setAnimationEnded(bool v) { _animationEnded = v; }
    bool loopAnimation() const { return _loopAnimation; }
    void setLoopAnimation(bool v) { _loopAnimation = v; }
    bool animationPaused() const { return _animationPaused; }
    GameEngineSpriteSheet* spriteSheet() const { return _spriteSheet; }
    const platform::PlistValue::Dict& map() const { return _map; }
    float playbackSpeed() const { return _playbackSpeed; }
    void setPlaybackSpeed(float v) { _playbackSpeed = v; }
    const GameEngineAnimatedCharacterTransition& transition() const { return _transition; }
    void setTransition(const GameEngineAnimatedCharacterTransition& t) { _transition = t; }
    GameEngineGhost* ghostRecord() const { return _ghostRecord.get(); }
    void setGhostRecord(GameEngineGhost* ghost);
    uint32_t ghostRecordIdentifier() const { return _ghostRecordIdentifier; }
    void setGhostRecordIdentifier(uint32_t v) { _ghostRecordIdentifier = v; }
    bool switchToSpritesOnly() const { return _switchToSpritesOnly; }
    void setSwitchToSpritesOnly(bool v) { _switchToSpritesOnly = v; }
    QNNode* physicSpriteParent() const { return _physicSpriteParent.get(); }
    void setPhysicSpriteParent(QNNode* node) { _physicSpriteParent = node; }

protected:
    ~GameEngineAnimatedCharacter() override;

private:
    void setUpDefaults();
    float randomFactor(int minPercent, int maxPercent) const;

    std::map<std::string, Ref<GameEngineAnimatedCharacterAnimation>> _dictAnimations;
    int32_t _internalAnimationTime = 0;
    Ref<GameEngineAnimatedCharacterAnimation> _activeAnimation;
    int32_t _animationFinishCount = 0;
    bool _isPhysics = false;
    std::vector<Ref<GameEnginePhysicObject>> _physicObjects;
    Ref<NSObject> _delegate;
    bool _animationEnded = true;
    bool _loopAnimation = false;
    bool _animationPaused = false;
    GameEngineSpriteSheet* _spriteSheet = nullptr;  // not retained
    platform::PlistValue::Dict _map;
    GameEngineAnimatedCharacterTransition _transition{};
    float _playbackSpeed = 1;
    Ref<GameEngineGhost> _ghostRecord;
    uint32_t _ghostRecordIdentifier = 0;
    bool _switchToSpritesOnly = false;
    Ref<QNNode> _physicSpriteParent;
};
