/*
 * Loads a character node's keyframe table from a property-list dictionary, then poses the node on
 * each update by blending the two valid keyframes on either side of the character's animation
 * time. Later it can swap the node for a separate sprite, with or without a physics body.
 * initWithDict fills the table through readKeyframe, which resolves each image through mappedName
 * and fetchImage. getInterpolationData is the pose source for updateComponent, copyMorphKeyframe,
 * updateMapping and physicCreate. During a morph transition, updateComponent instead blends the
 * two keyframes that copyMorphKeyframe stored. For the physics switch, physicCreate must run
 * before physicJoint, because a joint needs both its own body and its parent component's body;
 * physicFinalize comes last, and removePhysicObjects undoes the switch.
 */
#include "framework/characters/GameEngineAnimatedCharacterComponent.h"

#include <algorithm>
#include <cmath>

#include "engine/sprites/QNSpriteFrame.h"
#include "engine/sprites/QNSpriteFrameCache.h"
#include "engine/textures/QNTexture2D.h"
#include "engine/textures/QNTextureCache.h"
#include "framework/characters/GameEngineAnimatedCharacter.h"
#include "framework/characters/GameEngineAnimatedCharacterAnimation.h"
#include "framework/physics/GameEnginePhysicWorld.h"
#include "framework/render/GameEngineCamera.h"
#include "framework/render/GameEngineSpriteSheet.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"

namespace {

// Degrees in one radian; joint limits, which are stored in degrees, are divided by it.
constexpr float kDegreesPerRadian = 57.29578f;

// The image name a keyframe's path asks for: the last path component, every "-hd" taken out.
std::string imageNameFromPath(const std::string& path) {
    // For example, "chars/arm-hd.png" gives "arm.png". A path without a slash is used whole.
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Each search starts again from the front, so a "-hd" formed by an earlier erase is also taken
    // out.
    for (size_t at = name.find("-hd"); at != std::string::npos; at = name.find("-hd")) name.erase(at, 3);
    return name;
}

// Linear blend in double precision. With from 0, to 10, elapsed 25 and length 100, the result is
// 2.5. The caller must keep length non-zero.
float lerp(float from, float to, double elapsed, double length) {
    return static_cast<float>(from + elapsed * (static_cast<double>(to) - from) / length);
}

// The fields a pose is made of, blended from a towards b.
void blendPose(GameEngineAnimatedCharacterKeyframe* out, const GameEngineAnimatedCharacterKeyframe& a,
               const GameEngineAnimatedCharacterKeyframe& b, double elapsed, double length) {
    // Only the pose fields are written; the image, anchor and physics fields of out keep whatever
    // they held.
    out->rotation = lerp(a.rotation, b.rotation, elapsed, length);
    out->userVal1 = lerp(a.userVal1, b.userVal1, elapsed, length);
    out->userVal2 = lerp(a.userVal2, b.userVal2, elapsed, length);
    out->scale.x = lerp(a.scale.x, b.scale.x, elapsed, length);
    out->scale.y = lerp(a.scale.y, b.scale.y, elapsed, length);
    out->position.x = lerp(a.position.x, b.position.x, elapsed, length);
    out->position.y = lerp(a.position.y, b.position.y, elapsed, length);
}

CGPoint add(CGPoint a, CGPoint b) { return CGPointMake(a.x + b.x, a.y + b.y); }
CGPoint sub(CGPoint a, CGPoint b) { return CGPointMake(a.x - b.x, a.y - b.y); }

// Without a camera, world points are used unshifted.
CGPoint cameraPosition() { return gameEngineCamera ? gameEngineCamera->position() : CGPointZero; }

}  // namespace

GameEngineAnimatedCharacterComponent* GameEngineAnimatedCharacterComponent::componentWithDict(
    const platform::PlistValue& dict, GameEngineAnimatedCharacterComponent* parent,
    GameEngineAnimatedCharacter* character) {
    // Whether initWithDict succeeded is passed to autoreleasedIf, which decides what the caller
    // gets back.
    auto* c = new GameEngineAnimatedCharacterComponent();
    return autoreleasedIf(c, c->initWithDict(dict, parent, character));
}

GameEngineAnimatedCharacterComponent::~GameEngineAnimatedCharacterComponent() = default;

bool GameEngineAnimatedCharacterComponent::initWithDict(const platform::PlistValue& dict,
                                                        GameEngineAnimatedCharacterComponent* parent,
                                                        GameEngineAnimatedCharacter* character) {
    // With a sprite sheet, the node joins the sheet's batch node, and its keyframe images are
    // later looked up as sprite frames rather than as textures.
    GameEngineSpriteSheet* sheet = character ? character->spriteSheet() : nullptr;
    const bool ok = sheet ? initWithBatchNode(sheet->spriteBatchNode(), CGRectZero) : init();
    if (!ok) return false;
    _character = character;
    // All slots start invalid; only the indices named in the dictionary become valid.
    _keyframes = std::make_unique<std::array<Keyframe, kGameEngineAnimatedCharacterKeyframes>>();
    _name = dict["name"].stringValue();
    _uniqueId = dict["uniqueId"].intValue();
    if (const platform::PlistValue::Array* keyframes = dict["keyframes"].array())
        for (const platform::PlistValue& k : *keyframes) readKeyframe(k, parent);
    // Only slot 0 sets the starting pose. If the file has no keyframe 0, the node keeps the
    // defaults from init.
    const Keyframe& first = (*_keyframes)[0];
    if (first.valid) {
        setKeyframeTexture(&first, true);
        setPosition(first.position);
        setRotation(first.rotation);
        setScaleX(first.scale.x);
        setScaleY(first.scale.y);
        _userVal1 = first.userVal1;
        _userVal2 = first.userVal2;
    }
    return true;
}

void GameEngineAnimatedCharacterComponent::readKeyframe(const platform::PlistValue& d,
                                                        GameEngineAnimatedCharacterComponent* parent) {
    if (!d.isDict()) return;
    // A later entry with the same index replaces an earlier one, because the slot is reset first.
    const int64_t index = d["index"].integerValue();
    if (index < 0 || index >= kGameEngineAnimatedCharacterKeyframes) {
        QNLog("GameEngineAnimatedCharacterComponent: keyframe index %lld of '%s' outside 0..99, ignored",
              static_cast<long long>(index), _name.c_str());
        return;
    }
    Keyframe& k = (*_keyframes)[static_cast<size_t>(index)];
    // The reset means a reused slot never keeps the image or physics fields of the entry it
    // replaces.
    k = Keyframe();
    auto f = [&d](const char* key) { return d[key].floatValue(); };
    // File lengths are halved into points. For example, a position.x of 40 becomes 20.
    auto half = [&f](const char* x, const char* y) { return CGPointMake(f(x) * 0.5f, f(y) * 0.5f); };
    k.position = half("position.x", "position.y");
    // Negated so that the file's angle becomes the node's clockwise rotation.
    k.rotation = -f("rotation");
    k.scale = CGPointMake(f("scale.x"), f("scale.y"));
    k.anchorPoint = half("anchorPoint.x", "anchorPoint.y");
    k.userVal1 = f("userVal1");
    k.userVal2 = f("userVal2");
    k.physicSize = half("physicSize.x", "physicSize.y");
    k.physicPosition = half("physicPosition.x", "physicPosition.y");
    k.physicType = d["physicType"].intValue();
    k.restitution = f("restitution");
    k.density = f("density");
    k.friction = f("friction");
    k.hasJoint = d["hasJoint"].boolValue();
    k.jointPosition = half("jointPosition.x", "jointPosition.y");
    k.hasLimit = d["hasLimit"].boolValue();
    k.lowerLimit = f("lowerLimit");
    k.upperLimit = f("upperLimit");
    k.categoryBits = d["categoryBits"].intValue();
    k.maskBits = d["maskBits"].intValue();
    k.groupIndex = d["groupIndex"].intValue();
    // A child's position is stored relative to its parent's anchor, taken in points at load time.
    if (parent) {
        k.anchorPointInPixels = parent->anchorPointInPoints();
        k.position = add(k.position, k.anchorPointInPixels);
    }
    // Saved before any sprite-map anchor overrides anchorPoint, so that updateMapping can restore
    // the file's value.
    k.defaultAnchorPoint = k.anchorPoint;
    k.valid = true;

    const std::string name = imageNameFromPath(d["relativeImagePath"].stringValue());
    // An empty or one-character name leaves the slot without an image; it still counts as valid
    // for posing.
    if (name.size() <= 1) return;
    k.spriteName = name;
    fetchImage(k, mappedName(name, &k.anchorPoint));
}

std::string GameEngineAnimatedCharacterComponent::mappedName(const std::string& spriteName, CGPoint* anchor) const {
    // The name is returned unchanged when there is no character, no map entry, or a "Sprite" entry
    // shorter than two characters. In those cases anchor is left untouched.
    if (!_character) return spriteName;
    auto it = _character->map().find(spriteName);
    if (it == _character->map().end()) return spriteName;
    const std::string sprite = it->second["Sprite"].stringValue();
    if (sprite.size() <= 1) return spriteName;
    // The map's anchor is halved into points, like the file's values. It replaces the anchor only
    // when the entry has one, so callers reset the anchor beforehand.
    if (it->second.contains("AnchorPoint")) {
        const CGPoint p = CGPointFromString(it->second["AnchorPoint"].stringValue());
        *anchor = CGPointMake(p.x * 0.5f, p.y * 0.5f);
    }
    return sprite;
}

void GameEngineAnimatedCharacterComponent::fetchImage(Keyframe& k, const std::string& name) {
    // Cleared first, so a refused or missing image leaves the slot with neither a frame nor a
    // texture, instead of the previous one.
    k.frame = nullptr;
    k.texture = nullptr;
    // Names come from data files: a plain name only, never a path.
    if (!platform::isPlainFileName(name)) {
        QNLog("GameEngineAnimatedCharacterComponent: image name '%s' of '%s' is not a plain name, not loaded",
              name.c_str(), _name.c_str());
        return;
    }
    // With a sprite sheet, only the frame cache is consulted and the texture comes from the frame;
    // without one, the texture cache loads the image by name.
    if (_character && _character->spriteSheet()) {
        k.frame = QNSpriteFrameCache::sharedSpriteFrameCache()->spriteFrameByName(name);
        k.texture = k.frame ? k.frame->texture() : nullptr;
    } else {
        k.texture = QNTextureCache::sharedTextureCache()->addImage(name);
    }
}

void GameEngineAnimatedCharacterComponent::setKeyframeTexture(const Keyframe* k, bool force) {
    // A null slot, such as one before the first keyframe, leaves the current image in place.
    if (!k) return;
    // A zero-size image would give an anchor of infinities; the anchor stays then.
    auto anchorIn = [this, k](CGSize size) {
        // Keyframe anchors are in points and the node anchor is a fraction of the image. For
        // example, an anchor of (16, 32) on a 32×64 image gives (0.5, 0.5).
        if (size.width != 0 && size.height != 0)
            setAnchorPoint(CGPointMake(static_cast<float>(static_cast<double>(k->anchorPoint.x) / size.width),
                                       static_cast<float>(static_cast<double>(k->anchorPoint.y) / size.height)));
    };
    // A frame is preferred. It is reapplied only when it differs from the last one shown or when
    // force is set; otherwise the code falls through to the texture check.
    if (k->frame && (k->frame.get() != _currentFrame || force)) {
        setTextureRect(k->frame->rect());
        setDisplayFrame(k->frame.get());
        anchorIn(k->frame->rect().size);
        // Remembered only for comparison on the next call.
        _currentFrame = k->frame.get();
        return;
    }
    // The whole texture is shown; this path is used when no sprite frame was found.
    if (k->texture && (force || texture() != k->texture.get())) {
        setTexture(k->texture.get());
        const CGSize size = k->texture->contentSize();
        setTextureRect(CGRectMake(0, 0, size.width, size.height));
        anchorIn(size);
    }
}

void GameEngineAnimatedCharacterComponent::activate() {
    _target = nullptr;
    _freezeMask = 0;
    _userVal1 = 0;
    _userVal2 = 0;
}

void GameEngineAnimatedCharacterComponent::getInterpolationData(float time,
                                                                GameEngineAnimatedCharacterAnimation* animation,
                                                                Keyframe* out, const Keyframe** last) const {
    const auto& table = *_keyframes;
    // With no animation, frameTime is 0, so n stays -1 and the neutral pose below is returned.
    const int32_t frameTime = animation ? animation->frameTime() : 0;
    // Time is capped at the animation's internal maximum; NaN is then treated as 0.
    float t = animation ? std::min(time, static_cast<float>(animation->internalMaxAnimationTime())) : time;
    if (std::isnan(t)) t = 0;
    // Loading refuses a frame time of 0 or less; a time past the table holds the last slot.
    int n = -1;
    // n is the slot at or before t. For example, with frameTime 40 and t 100, n is 2. The cap at
    // the last slot keeps large times inside the table.
    if (frameTime > 0 && t >= 0)
        n = static_cast<int>(std::min(t / static_cast<float>(frameTime), float(kGameEngineAnimatedCharacterKeyframes - 1)));
    // p is the nearest valid slot at or before n; it supplies the image in force.
    int p = -1;
    for (int i = n; i >= 0; --i)
        if (table[static_cast<size_t>(i)].valid) {
            p = i;
            break;
        }
    int q = -1;
    // The next keyframe is searched for only while n is at most 97. From slot 98 on, the pose
    // holds p.
    if (n + 1 <= kGameEngineAnimatedCharacterKeyframes - 2)
        for (int i = std::max(n + 1, 0); i < kGameEngineAnimatedCharacterKeyframes; ++i)
            if (table[static_cast<size_t>(i)].valid) {
                q = i;
                break;
            }
    // Before any valid keyframe, the result is scale 1 with zero position, rotation and user
    // values, and there is no slot in force.
    if (p < 0) {
        out->rotation = 0;
        out->scale = CGPointMake(1, 1);
        out->position = CGPointZero;
        out->userVal1 = out->userVal2 = 0;
        if (last) *last = nullptr;
        return;
    }
    const Keyframe& kp = table[static_cast<size_t>(p)];
    if (last) *last = &kp;
    // With no later keyframe, p's pose is held unchanged.
    if (q < 0) {
        out->position = kp.position;
        out->scale = kp.scale;
        out->rotation = kp.rotation;
        out->userVal1 = kp.userVal1;
        out->userVal2 = kp.userVal2;
        return;
    }
    // Continuing the example with valid slots 0 and 5: elapsed is 100 - 40×0 = 100 and length is
    // 5×40 = 200, so the pose lies halfway from slot 0 to slot 5.
    const double elapsed = static_cast<double>(t) - static_cast<double>(frameTime) * p;
    const double length = static_cast<double>(q - p) * frameTime;
    blendPose(out, kp, table[static_cast<size_t>(q)], elapsed, length);
}

void GameEngineAnimatedCharacterComponent::updateComponent() {
    if (!_character) return;
    const GameEngineAnimatedCharacterTransition& tr = _character->transition();
    // Morph branch: it ignores the animation time, the freeze mask and the target.
    if (tr.transitionType == 2 && tr.morphTime > 0) {
        Keyframe pose;
        // The fraction is (initial - remaining) / initial. For example, with 200 initial and 50
        // remaining, it is 0.75. An initial of 0 is replaced by 1 only as the divisor.
        const double initial = tr.morphTimeInitial != 0 ? tr.morphTimeInitial : 1;
        blendPose(&pose, _morphStartKeyframe, _morphEndKeyframe, static_cast<double>(tr.morphTimeInitial) - tr.morphTime,
                  initial);
        setRotation(pose.rotation);
        setScaleX(pose.scale.x);
        setScaleY(pose.scale.y);
        setPosition(pose.position);
        _userVal1 = pose.userVal1;
        _userVal2 = pose.userVal2;
        // The image stays that of the morph's start until the morph ends.
        setKeyframeTexture(&_morphStartKeyframe, false);
        return;
    }
    Keyframe pose;
    const Keyframe* last = nullptr;
    getInterpolationData(static_cast<float>(_character->internalAnimationTime()), _character->activeAnimation(), &pose,
                         &last);
    // Applied before the pose, so that a change of image resets the anchor before position and
    // rotation use it.
    setKeyframeTexture(last, false);
    // Freeze bits keep rotation or position where outside code put them. Scale and user values are
    // always updated.
    if (!(_freezeMask & 2)) setRotation(pose.rotation);
    if (!(_freezeMask & 1)) setPosition(pose.position);
    setScaleX(pose.scale.x);
    setScaleY(pose.scale.y);
    _userVal1 = pose.userVal1;
    _userVal2 = pose.userVal2;
    // Only a target that implements the target interface is told; any other object is ignored.
    if (auto* t = dynamic_cast<GameEngineAnimatedCharacterComponentTarget*>(_target)) t->updatedCharacterComponent(this);
}

void GameEngineAnimatedCharacterComponent::copyMorphKeyframe(GameEngineAnimatedCharacterComponent* component,
                                                             float time,
                                                             GameEngineAnimatedCharacterAnimation* animation) {
    if (!component) return;
    Keyframe k;
    const Keyframe* last = nullptr;
    // The end pose comes from the other component's own keyframes at the given time in the new
    // animation.
    component->getInterpolationData(time, animation, &k, &last);
    component->_morphEndKeyframe = k;
    // The start pose is this node's current, possibly frozen, state, so the morph begins exactly
    // where the picture is.
    k.rotation = rotation();
    k.scale = CGPointMake(scaleX(), scaleY());
    k.position = position();
    k.texture = texture();
    // Keyframe anchors are in points: the node's own anchor turned into points.
    k.anchorPoint = anchorPointInPoints();
    // The start image is the frame of the slot in force in the new animation; the start texture is
    // this node's texture.
    k.frame = last ? last->frame : nullptr;
    k.userVal1 = _userVal1;
    k.userVal2 = _userVal2;
    component->_morphStartKeyframe = k;
}

void GameEngineAnimatedCharacterComponent::updateMapping() {
    for (Keyframe& k : *_keyframes) {
        if (!k.valid) continue;
        // Restored first, because mappedName only overwrites the anchor when the map supplies one.
        k.anchorPoint = k.defaultAnchorPoint;
        if (k.spriteName.empty()) continue;
        fetchImage(k, mappedName(k.spriteName, &k.anchorPoint));
        // Forcing the image makes a changed map take effect even when the displayed frame pointer
        // is unchanged.
        if (_character && _character->activeAnimation()) {
            Keyframe pose;
            const Keyframe* last = nullptr;
            getInterpolationData(static_cast<float>(_character->internalAnimationTime()), _character->activeAnimation(),
                                 &pose, &last);
            setKeyframeTexture(last, true);
        }
    }
}

// ---- physics switch ----

void GameEngineAnimatedCharacterComponent::computeCharacterComponentRelativeData(
    GameEngineAnimatedCharacterComponent* component, ComputeRelativeData* data) {
    // Up the component tree to the character; a component outside any tree stops the walk.
    for (QNNode* node = component; node;) {
        // Scales multiply and rotations add. For example, a node with scaleX 2 under a parent with
        // -1 gives -2.
        data->scaleX *= node->scaleX();
        data->scaleY *= node->scaleY();
        data->rotation += node->rotation();
        QNNode* parent = node->parent();
        // The character itself is not counted here; it is added once below, even if the walk
        // stopped at a detached node.
        if (!parent || parent == _character) break;
        node = parent;
    }
    if (_character) {
        data->scaleX *= _character->scaleX();
        data->scaleY *= _character->scaleY();
        data->rotation += _character->rotation();
    }
}

void GameEngineAnimatedCharacterComponent::physicCreate() {
    // Reset so that a component without a body gets no joint and is not registered by
    // physicFinalize.
    _hasPhysicsDefinitions = false;
    _lastKeyFrame = nullptr;
    if (!_character) return;
    GameEngineAnimatedCharacterAnimation* animation = _character->activeAnimation();
    Keyframe pose;
    // _lastKeyFrame points into the keyframe table and is later used by physicJoint.
    getInterpolationData(static_cast<float>(_character->internalAnimationTime()), animation, &pose, &_lastKeyFrame);
    const Keyframe* L = _lastKeyFrame;
    // No body or sprite is created without a slot in force, a texture, or a physics type.
    if (!L || !L->texture || L->physicType == 0) return;
    _hasPhysicsDefinitions = true;

    QNSprite* S = nullptr;
    if (GameEngineSpriteSheet* sheet = _character->spriteSheet()) {
        CGPoint ignored;
        // The sheet sprite is looked up under the mapped name. The mapped anchor is discarded,
        // because the component's current anchor is used instead.
        S = sheet->spriteWithFrame(mappedName(L->spriteName, &ignored), false);
    } else {
        S = QNSprite::spriteWithTexture(L->texture.get());
    }
    if (!S) {
        QNLog("GameEngineAnimatedCharacterComponent: no sprite for '%s', no body", _name.c_str());
        _hasPhysicsDefinitions = false;
        return;
    }
    _sprite = S;
    // The sprite goes to the character's physics sprite parent if it has one, else to the
    // character's parent.
    QNNode* spriteParent = _character->physicSpriteParent() ? _character->physicSpriteParent() : _character->parent();
    if (spriteParent) spriteParent->addChild(S);

    _computeRelativeData = ComputeRelativeData();
    computeCharacterComponentRelativeData(this, &_computeRelativeData);
    QNNode* top = _character->physicSpriteParent();
    // Transforms of ancestors between the character's parent and the sprite parent are added, so
    // the sprite matches the component on screen.
    if (top && top != _character->parent()) {
        // Up to the sprite parent; one that is no ancestor ends the walk at the root.
        for (QNNode* node = _character->parent(); node && node != top; node = node->parent()) {
            _computeRelativeData.scaleX *= node->scaleX();
            _computeRelativeData.scaleY *= node->scaleY();
            _computeRelativeData.rotation += node->rotation();
        }
    }
    ComputeRelativeData& r = _computeRelativeData;

    // The body position is the keyframe's anchor, taken in world space and shifted by the camera
    // position.
    CGPoint P = add(convertToWorldSpace(L->anchorPoint), cameraPosition());
    // A single negative scale mirrors the picture. The rotation is then negated so that it turns
    // the same way on screen.
    _physicFlipped = (r.scaleX < 0 && r.scaleY > 0) || (r.scaleX > 0 && r.scaleY < 0);
    const float finalRotation = _physicFlipped ? -r.rotation : r.rotation;

    S->setScaleX(r.scaleX);
    S->setScaleY(r.scaleY);
    S->setRotation(r.rotation);
    S->setPosition(P);
    // First the picture is placed with the component's anchor. Switching to a centred anchor would
    // move the picture by B - A, so P is corrected by A - B.
    S->setAnchorPoint(anchorPoint());
    // Turn about the centre without moving the picture.
    const CGPoint A = S->convertToWorldSpace(CGPointZero);
    S->setAnchorPoint(CGPointMake(0.5f, 0.5f));
    const CGPoint B = S->convertToWorldSpace(CGPointZero);
    P = add(P, sub(A, B));
    // Changing the rotation about the new centre moves the anchor point from G to H, so P is
    // shifted back by G - H.
    const CGPoint G = S->convertToWorldSpace(anchorPointInPoints());
    S->setRotation(finalRotation);
    const CGPoint H = S->convertToWorldSpace(anchorPointInPoints());
    P = add(P, sub(G, H));
    S->setPosition(P);
    r.rotation = finalRotation;
    S->setRotation(finalRotation);

    // A sprites-only switch keeps the placed sprite in _sprite and creates no body.
    if (_character->switchToSpritesOnly()) return;

    GameEnginePhysicObject* object = GameEnginePhysicObject::objectWithDelegate(this);
    _physicObject = object;
    object->setUserData3(this);
    object->setSprite(S);
    // From here on, removePhysicObjects reaches the sprite through the physics object.
    _sprite = nullptr;  // the physic object holds it now
    GameEnginePhysicWorld* world = gameEngineDefaultPhysicWorld;
    // Mirrored components keep their body's size.
    const float sx = std::fabs(r.scaleX), sy = std::fabs(r.scaleY);
    auto usable = [L, this](float size) {
        // A size must be finite, and it must be positive unless the density is 0.
        if (std::isfinite(size) && (size > 0 || L->density == 0)) return true;
        QNLog("GameEngineAnimatedCharacterComponent: physics size %f of '%s' refused, no body",
              static_cast<double>(size), _name.c_str());
        return false;
    };
    if (world) {
        switch (L->physicType) {
        case 1: {
            // physicSize is already halved from the file, so a file size of 40 at scale 1 gives
            // 20, and a radius of 10.
            const float radius = L->physicSize.x * sx * 0.5f;
            if (usable(radius))
                object->createCircleBody(world, P, radius, L->density, L->friction, L->restitution, false, false);
            break;
        }
        case 2: {
            // Half extents of the box, computed the same way as the circle's radius.
            const float w = L->physicSize.x * sx * 0.5f, h = L->physicSize.y * sy * 0.5f;
            if (usable(w) && usable(h))
                object->createBoxBody(world, P, w, h, L->density, L->friction, L->restitution, false, false);
            break;
        }
        case 3:
            // The offset moves the shape definition from the sprite's anchor to the sprite's
            // bottom-left corner; the signed scales let a definition mirror.
            object->createFromDefintion(animation ? animation->physicShapeDefintionStorage() : nullptr, L->spriteName,
                                        world, P,
                                        CGPointMake(-S->contentSize().width * S->anchorPoint().x,
                                                    -S->contentSize().height * S->anchorPoint().y),
                                        CGPointMake(r.scaleX, r.scaleY), L->density, L->friction, L->restitution,
                                        false, false);
            break;
        default:
            break;
        }
    }
    if (object->hasBody()) {
        // The body's angle has the opposite sign to the sprite's clockwise rotation.
        object->setRot(-finalRotation);
        b2Filter filter;
        // Narrowed to 16 bits; any higher bits of the file values are dropped.
        filter.categoryBits = static_cast<uint16_t>(L->categoryBits);
        filter.maskBits = static_cast<uint16_t>(L->maskBits);
        filter.groupIndex = static_cast<int16_t>(L->groupIndex);
        object->setFilter(filter);
    } else {
        // The sprite stays (held by the object) but takes no part in joints or forces.
        _hasPhysicsDefinitions = false;
    }
    _physicPosition = P;
    S->setRotation(finalRotation);
}

void GameEngineAnimatedCharacterComponent::physicJoint() {
    const Keyframe* L = _lastKeyFrame;
    // Requires a joint flag, this component's body, and, below, the body of a parent component.
    if (!_hasPhysicsDefinitions || !L || !L->hasJoint || !_physicObject || !_physicObject->hasBody()) return;
    auto* parentComponent = dynamic_cast<GameEngineAnimatedCharacterComponent*>(parent());
    if (!parentComponent || !parentComponent->_physicObject || !parentComponent->_physicObject->hasBody()) return;
    GameEnginePhysicWorld* world = gameEngineDefaultPhysicWorld;
    QNSprite* S = _physicObject->sprite();
    if (!world || !world->world() || !S) return;
    const CGPoint a = add(S->convertToWorldSpace(L->anchorPoint), cameraPosition());
    // Scaled by the same factor of 0.125 for both bodies, so the anchor is shared and each body
    // stores it locally.
    const b2Vec2 anchor(a.x * 0.125f, a.y * 0.125f);
    b2Body* bodyA = _physicObject->body();
    b2Body* bodyB = parentComponent->_physicObject->body();
    b2RevoluteJointDef def;
    def.bodyA = bodyA;
    def.bodyB = bodyB;
    def.localAnchorA = bodyA->GetLocalPoint(anchor);
    def.localAnchorB = bodyB->GetLocalPoint(anchor);
    // The joint's zero angle is the bodies' relative angle at creation time.
    def.referenceAngle = bodyB->GetAngle() - bodyA->GetAngle();
    def.collideConnected = false;
    def.enableMotor = false;
    def.enableLimit = L->hasLimit;
    if (L->hasLimit) {
        // The stored range is -lowerLimit .. upperLimit in degrees. For example, 30 and 45 give
        // about -0.52 .. 0.79 rad; when mirrored, the range is about -0.79 .. 0.52.
        float lower = -L->lowerLimit / kDegreesPerRadian, upper = L->upperLimit / kDegreesPerRadian;
        if (_physicFlipped) {
            lower = -L->upperLimit / kDegreesPerRadian;
            upper = L->lowerLimit / kDegreesPerRadian;
        }
        if (!std::isfinite(lower) || !std::isfinite(upper)) {
            QNLog("GameEngineAnimatedCharacterComponent: joint limits of '%s' refused, no limit", _name.c_str());
            def.enableLimit = false;
        } else {
            // A range given the wrong way round still means the angles between its ends.
            def.lowerAngle = std::min(lower, upper);
            def.upperAngle = std::max(lower, upper);
        }
    }
    // Checked only after the definition is built; a non-finite anchor creates no joint.
    if (!std::isfinite(anchor.x) || !std::isfinite(anchor.y)) return;
    _joint = static_cast<b2RevoluteJoint*>(world->world()->CreateJoint(&def));
}

void GameEngineAnimatedCharacterComponent::physicFinalize() {
    // Only components that ended physicCreate with a body are added to the character's list.
    if (_hasPhysicsDefinitions && _physicObject && _character) _character->physicObjects().emplace_back(_physicObject);
}

void GameEngineAnimatedCharacterComponent::collisionWith(GameEnginePhysicObject* other, b2Contact* contact) {
    // Forwarded only when the delegate implements the collision interface; any other delegate gets
    // nothing.
    if (auto* d = dynamic_cast<GameEngineAnimatedCharacterCollisionDelegate*>(_collisionDelegate))
        d->animatedCharacterCollision(this, other, contact);
}

void GameEngineAnimatedCharacterComponent::endCollisionWith(GameEnginePhysicObject* other, b2Contact* contact) {
    if (auto* d = dynamic_cast<GameEngineAnimatedCharacterEndCollisionDelegate*>(_collisionDelegate))
        d->endAnimatedCharacterCollision(this, other, contact);
}

void GameEngineAnimatedCharacterComponent::removePhysicObjects() {
    if (_physicObject) {
        if (_character) {
            auto& objects = _character->physicObjects();
            // Every entry referring to this object is removed from the character's list.
            objects.erase(std::remove_if(objects.begin(), objects.end(),
                                         [this](const Ref<GameEnginePhysicObject>& o) { return o.get() == _physicObject.get(); }),
                          objects.end());
        }
        // Now, not when the last reference goes: an autorelease pool may still hold the object.
        if (QNSprite* s = _physicObject->sprite()) s->removeFromParentAndCleanup(true);
        _physicObject->destroyBody();  // and the body's joints with it
        _physicObject = nullptr;
    } else if (_sprite) {
        _sprite->removeFromParentAndCleanup(true);
        _sprite = nullptr;
    }
    // Cleared without being destroyed here; the joint goes with the body.
    _joint = nullptr;
    _hasPhysicsDefinitions = false;
}
