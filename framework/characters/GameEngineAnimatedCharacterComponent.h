#pragma once
// One node of a keyframed character: a sprite with a table of 100 keyframe slots. Its pose at an
// animation time is the linear blend of the keyframes around it; its image changes as keyframes
// demand. After the physics switch a substitute sprite (with or without a body) takes its place.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/sprites/QNSprite.h"
#include "engine/sprites/QNSpriteFrame.h"
#include "engine/textures/QNTexture2D.h"
#include "framework/physics/GameEnginePhysicObject.h"
#include "platform/foundation/PropertyList.h"

class GameEngineAnimatedCharacter;
class GameEngineAnimatedCharacterAnimation;
class GameEngineAnimatedCharacterComponent;
class b2RevoluteJoint;

inline constexpr int kGameEngineAnimatedCharacterKeyframes = 100;

// Lengths in points (the file's units halved), rotations in clockwise degrees.
struct GameEngineAnimatedCharacterKeyframe {
    bool valid = false;
    CGPoint position = CGPointZero;
    CGPoint scale = CGPointZero;
    float rotation = 0;
    Ref<QNTexture2D> texture;
    Ref<QNSpriteFrame> frame;
    CGPoint anchorPoint = CGPointZero;
    CGPoint defaultAnchorPoint = CGPointZero;
    CGPoint anchorPointInPixels = CGPointZero;  // the parent's anchor in points at load time
    CGPoint physicSize = CGPointZero;
    CGPoint physicPosition = CGPointZero;
    int32_t physicType = 0;  // 0 none, 1 circle, 2 box, 3 shape definition
    float density = 0, restitution = 0, friction = 0;
    bool hasJoint = false;
    CGPoint jointPosition = CGPointZero;
    bool hasLimit = false;
    float lowerLimit = 0, upperLimit = 0;  // degrees; the range is -lowerLimit .. upperLimit
    int32_t categoryBits = 0, maskBits = 0, groupIndex = 0;
    std::string spriteName;
    float userVal1 = 0, userVal2 = 0;
};

struct ComputeRelativeData {
    float scaleX = 1, scaleY = 1, rotation = 0;
};

// Told after each update of a component whose target it is.
class GameEngineAnimatedCharacterComponentTarget {
public:
    virtual ~GameEngineAnimatedCharacterComponentTarget() = default;
    virtual void updatedCharacterComponent(GameEngineAnimatedCharacterComponent* component) = 0;
};
// Collisions of a switched component's body.
class GameEngineAnimatedCharacterCollisionDelegate {
public:
    virtual ~GameEngineAnimatedCharacterCollisionDelegate() = default;
    virtual void animatedCharacterCollision(GameEngineAnimatedCharacterComponent* component,
                                            GameEnginePhysicObject* other, b2Contact* contact) = 0;
};
class GameEngineAnimatedCharacterEndCollisionDelegate {
public:
    virtual ~GameEngineAnimatedCharacterEndCollisionDelegate() = default;
    virtual void endAnimatedCharacterCollision(GameEngineAnimatedCharacterComponent* component,
                                               GameEnginePhysicObject* other, b2Contact* contact) = 0;
};

class GameEngineAnimatedCharacterComponent : public QNSprite,
                                             public GameEnginePhysicCollisionDelegate,
                                             public GameEnginePhysicEndCollisionDelegate {
public:
    using Keyframe = GameEngineAnimatedCharacterKeyframe;

    static GameEngineAnimatedCharacterComponent* componentWithDict(const platform::PlistValue& dict,
                                                                   GameEngineAnimatedCharacterComponent* parent,
                                                                   GameEngineAnimatedCharacter* character);
    bool initWithDict(const platform::PlistValue& dict, GameEngineAnimatedCharacterComponent* parent,
                      GameEngineAnimatedCharacter* character);

    void setKeyframeTexture(const Keyframe* keyframe, bool force);
    // Clears target, freeze mask and user values.
    void activate();
    // The pose at time (ms) in animation: position, scale, rotation and user values of out; last is
    // the slot in force, or null before the first keyframe.
    void getInterpolationData(float time, GameEngineAnimatedCharacterAnimation* animation, Keyframe* out,
                              const Keyframe** last) const;
    void updateComponent();
    // Sent to a component of the old animation: sets up `component` of the new one to blend from
    // this one's current pose into its own pose at time in animation.
    void copyMorphKeyframe(GameEngineAnimatedCharacterComponent* component, float time,
                           GameEngineAnimatedCharacterAnimation* animation);
    void updateMapping();

    // Physics switch.
    void computeCharacterComponentRelativeData(GameEngineAnimatedCharacterComponent* component,
                                               ComputeRelativeData* data);
    void physicCreate();
    void physicJoint();
    void physicFinalize();
    void collisionWith(GameEnginePhysicObject* other, b2Contact* contact) override;
    void endCollisionWith(GameEnginePhysicObject* other, b2Contact* contact) override;
    void removePhysicObjects();

    const Keyframe& keyframe(int index) const { return (*_keyframes)[static_cast<size_t>(index)]; }

    const std::string& name() const { return _name; }
    void setName(const std::string& name) { _name = name; }
    GameEnginePhysicObject* physicObject() const { return _physicObject.get(); }
    void setPhysicObject(GameEnginePhysicObject* object) { _physicObject = object; }
    const Keyframe& morphStartKeyframe() const { return _morphStartKeyframe; }
    void setMorphStartKeyframe(const Keyframe& k) { _morphStartKeyframe = k; }
    const Keyframe& morphEndKeyframe() const { return _morphEndKeyframe; }
    void setMorphEndKeyframe(const Keyframe& k) { _morphEndKeyframe = k; }
    GameEngineAnimatedCharacter* character() const { return _character; }
    void setCharacter(GameEngineAnimatedCharacter* c) { _character = c; }
    NSObject* collisionDelegate() const { return _collisionDelegate; }
    void setCollisionDelegate(NSObject* d) { _collisionDelegate = d; }
    float userVal1() const { return _userVal1; }
    void setUserVal1(float v) { _userVal1 = v; }
    float userVal2() const { return _userVal2; }
    void setUserVal2(float v) { _userVal2 = v; }
    b2RevoluteJoint* joint() const { return _joint; }
    void setJoint(b2RevoluteJoint* j) { _joint = j; }
    NSObject* target() const { return _target; }
    void setTarget(NSObject* t) { _target = t; }
    // Bit 1 keeps the position, bit 2 the rotation.
    uint32_t freezeMask() const { return _freezeMask; }
    void setFreezeMask(uint32_t m) { _freezeMask = m; }
    int32_t uniqueId() const { return _uniqueId; }
    void setUniqueId(int32_t v) { _uniqueId = v; }
    QNSprite* sprite() const { return _sprite; }
    void setSprite(QNSprite* s) { _sprite = s; }
    bool physicFlipped() const { return _physicFlipped; }
    bool hasPhysicsDefinitions() const { return _hasPhysicsDefinitions; }
    const ComputeRelativeData& computeRelativeData() const { return _computeRelativeData; }
    CGPoint physicPosition() const { return _physicPosition; }
    const Keyframe* lastKeyFrame() const { return _lastKeyFrame; }

protected:
    ~GameEngineAnimatedCharacterComponent() override;

private:
    void readKeyframe(const platform::PlistValue& dict, GameEngineAnimatedCharacterComponent* parent);
    // The image of a slot under the character's sprite map: the name to fetch and, when the map
    // gives one, the anchor in points.
    std::string mappedName(const std::string& spriteName, CGPoint* anchor) const;
    void fetchImage(Keyframe& k, const std::string& name);

    std::string _name;
    std::unique_ptr<std::array<Keyframe, kGameEngineAnimatedCharacterKeyframes>> _keyframes;
    GameEngineAnimatedCharacter* _character = nullptr;  // not retained
    Keyframe _morphEndKeyframe;
    Keyframe _morphStartKeyframe;
    Ref<GameEnginePhysicObject> _physicObject;
    ComputeRelativeData _computeRelativeData;
    const Keyframe* _lastKeyFrame = nullptr;
    CGPoint _physicPosition = CGPointZero;
    bool _hasPhysicsDefinitions = false;
    NSObject* _collisionDelegate = nullptr;  // not retained
    float _userVal1 = 0, _userVal2 = 0;
    NSObject* _target = nullptr;  // not retained
    uint32_t _freezeMask = 0;
    QNSpriteFrame* _currentFrame = nullptr;  // not retained; compared only
    bool _physicFlipped = false;
    b2RevoluteJoint* _joint = nullptr;
    int32_t _uniqueId = 0;
    QNSprite* _sprite = nullptr;  // the substitute; its parent keeps it
};
