/*
 * Builds one image of a level landscape from a property-list description and, while the node is
 * active, shows it as a sprite with an optional physics body. initWithDict reads the transform,
 * opacity and physics keys, then fetches the sheet and the minimum friction and density from the
 * landscape. onCreate makes the sprite, either from a file under a parent node or as a frame of
 * the sheet, and then the body. While a body exists, tick copies its position back into the node.
 * onRemove, and the destructor after it, take the sprite out where it was added and detach and
 * destroy the body.
 */
#include "framework/levels/GameEngineLandscapeSprite.h"

#include <cmath>

#include "engine/sprites/QNSprite.h"
#include "engine/sprites/QNSpriteFrameCache.h"
#include "framework/levels/GameEngineLandscape.h"
#include "framework/physics/GameEnginePhysicObject.h"
#include "framework/physics/GameEnginePhysicWorld.h"
#include "framework/render/GameEngineSpriteSheet.h"
#include "platform/foundation/Log.h"

using platform::PlistValue;

GameEngineLandscapeSprite* GameEngineLandscapeSprite::nodeWithDict(const PlistValue& dict,
                                                                   GameEngineLandscape* landscape) {
    auto* node = new GameEngineLandscapeSprite();
    // The node comes back only when initWithDict succeeds; per the header, a description without
    // "image" gives nullptr.
    return autoreleasedIf(node, node->initWithDict(dict, landscape));
}

GameEngineLandscapeSprite::~GameEngineLandscapeSprite() {
    // This covers a node freed without onRemove; after onRemove the object is already null and the
    // call returns at once.
    releasePhysicObject();
}

void GameEngineLandscapeSprite::releasePhysicObject() {
    // The early return makes a second call, from the destructor after onRemove, do nothing.
    if (!_physicObject) return;
    // The sprite is the level's to remove, not the body's; and an autorelease pool may keep the
    // object a while, so nothing of it may call back into this node.
    _physicObject->setSprite(nullptr);
    _physicObject->setDelegate(nullptr);
    _physicObject->destroyBody();
    // Only this node's hold is dropped; the detached object may outlive it in an autorelease pool.
    _physicObject = nullptr;
}

bool GameEngineLandscapeSprite::initWithDict(const PlistValue& dict, GameEngineLandscape* landscape) {
    // The base init runs first; if it fails, none of this node's keys are read.
    if (!GameEngineLandscapeNode::initWithDict(dict, kTypeSprite, landscape)) return false;
    const std::string* image = dict["image"].string();
    // A missing or non-string "image" fails the whole init.
    if (!image) return false;
    // Both names come from the one image string; the sheet name is kept, while the file name
    // becomes the frame or file to load and the key for physics shapes.
    _spriteSheetName = gameEngineLandscapeSheetName(*image);
    _path = gameEngineLandscapeFileName(*image);

    setPosition(CGPointMake(halvedInt(dict, "position.x"), halvedInt(dict, "position.y")));
    setSize(CGSizeMake(halvedInt(dict, "size.width"), halvedInt(dict, "size.height")));
    // The cast keeps the low byte, so 300 becomes 44.
    _opacity = static_cast<uint8_t>(dict["opacity"].intValue());
    // The stored angle is the negated description value, e.g. 30 becomes -30; createPhysicObject
    // negates it again, so the body turns by the description's 30.
    setRotation(-dict["rotation"].floatValue());
    setScale(CGPointMake(dict["scale.x"].floatValue(), dict["scale.y"].floatValue()));
    _fixtureTag = dict["fixtureTag"].intValue();
    _isSensor = dict["isSensor"].boolValue();
    _physicType = dict["physicType"].intValue();
    setAnchorPoint(CGPointMake(dict["anchorPoint.x"].floatValue(), dict["anchorPoint.y"].floatValue()));

    // Tags are parsed before the clamps below, so the minimums apply to whatever friction and
    // density values the tags leave.
    parseTags(dict);

    if (_landscape) {
        setSpriteSheet(_landscape->spriteSheetForIndex(_spriteSheetIndex));
        // Friction is raised to the landscape floor, e.g. 0.1 against a minimum of 0.2 gives 0.2.
        // Density is raised only for dynamic bodies, so static ones keep theirs.
        if (_friction < _landscape->minimumSpritePhysicsFriction()) _friction = _landscape->minimumSpritePhysicsFriction();
        if (_isDynamic && _density < _landscape->minimumSpritePhysicsDensity())
            _density = _landscape->minimumSpritePhysicsDensity();
    }
    return true;
}

bool GameEngineLandscapeSprite::setValueForKey(const std::string& name, const PlistValue& value) {
    // "path" goes through the same file-name helper as "image" in init; unknown keys go to the
    // base, whose answer is returned.
    if (name == "path") setPath(gameEngineLandscapeFileName(value.stringValue()));
    else if (name == "opacity") setOpacity(static_cast<uint8_t>(value.intValue()));
    else if (name == "dontCreateSprites") setDontCreateSprites(value.boolValue());
    else if (name == "spriteSheetName") setSpriteSheetName(value.stringValue());
    else return GameEngineLandscapeNode::setValueForKey(name, value);
    return true;
}

void GameEngineLandscapeSprite::setSprite(QNSprite* v) { _sprite = v; }
void GameEngineLandscapeSprite::setSpriteSheet(GameEngineSpriteSheet* v) { _spriteSheet = v; }
void GameEngineLandscapeSprite::setPhysicObject(GameEnginePhysicObject* v) { _physicObject = v; }
void GameEngineLandscapeSprite::setSpriteParentNode(QNNode* v) { _spriteParentNode = v; }

void GameEngineLandscapeSprite::setVisible(bool visible) {
    // The flag is stored so visible() answers even while no sprite exists.
    _visible = visible;
    if (_sprite) _sprite->setVisible(visible);
}

QNSprite* GameEngineLandscapeSprite::createSprite() {
    // With an empty path there is no sprite, and onCreate then makes no body either.
    if (_path.empty()) return nullptr;
    QNSprite* sprite = nullptr;
    // A parent node wins over the sheet: the file is loaded directly and added at the node's z
    // order, and onCreate sets its position afterwards.
    if (_spriteParentNode) {
        sprite = QNSprite::spriteWithFile(_path);
        if (sprite) _spriteParentNode->addChild(sprite, _zOrder);
    } else if (_spriteSheet) {
        std::string frame = _path;
        // A frame that is not in the shared cache is replaced by the "missingImage.png" frame, so
        // something still shows; _path stays unchanged, so the physics shape lookup still uses the
        // real name.
        if (!QNSpriteFrameCache::sharedSpriteFrameCache()->spriteFrameByName(frame)) {
            // Once per node: a missing frame would otherwise be reported at every activation.
            if (!_reportedMissing) QNLog("GameEngineLandscapeSprite: Sprite '%s' not found", _path.c_str());
            _reportedMissing = true;
            frame = "missingImage.png";
        }
        sprite = _spriteSheet->spriteWithFrame(frame, position_, _zOrder);
    }
    // With neither a parent nor a sheet, or a load that fails, no sprite is made.
    if (!sprite) return nullptr;
    sprite->setRotation(rotation_);
    sprite->setOpacity(_opacity);
    sprite->setAnchorPoint(anchorPoint_);
    sprite->setScaleX(scale_.x);
    sprite->setScaleY(scale_.y);
    return sprite;
}

void GameEngineLandscapeSprite::onCreate() {
    GameEngineLandscapeNode::onCreate();
    if (_dontCreateSprites) return;
    // A flag set through setValueForKey or the setter skips both the sprite and the body.
    _sprite = createSprite();
    if (!_sprite) return;
    _sprite->setPosition(position_);
    // The sprite takes the landscape's visibility, not this node's _visible.
    _sprite->setVisible(_landscape ? _landscape->visible() : true);
    // The body is made last because createPhysicObject reads the sprite's position, content size
    // and anchor.
    createPhysicObject();
}

void GameEngineLandscapeSprite::createPhysicObject() {
    if (!_enablePhysics) return;
    _physicObject = GameEnginePhysicObject::objectWithDelegate(this);
    _physicObject->setPhysicType(_physicType);
    CGPoint position = _sprite ? _sprite->position() : position_;
    CGPoint offset = CGPointZero;
    if (_sprite) {
        const CGSize content = _sprite->contentSize();
        // The offset runs from the anchor to the lower-left corner: 100 x 50 content with anchor
        // (0.5, 0.5) gives (-50, -25).
        offset = CGPointMake(-content.width * _sprite->anchorPoint().x, -content.height * _sprite->anchorPoint().y);
    }
    // The path is the key into the landscape's shape storage, or null storage without a landscape;
    // a body is static exactly when _isDynamic is false.
    _physicObject->createFromDefintion(_landscape ? _landscape->physicShapeDefinitionStorage() : nullptr, _path,
                                       gameEngineDefaultPhysicWorld, position, offset, scale_, _density, _friction,
                                       _restitution, !_isDynamic, _isSensor, _fixtureTag);
    // A body refused (a position out of range) or queued by a world inside its step has nothing to
    // turn yet; the turn follows the queued creation.
    auto turn = [object = Ref<GameEnginePhysicObject>(_physicObject), degrees = -rotation_, tag = _fixtureTag] {
        if (!object->hasBody()) return;
        object->setRot(degrees);
        object->setLastAddedFixtureUserData(tag);
    };
    // A locked world is inside its step, so the turn waits until the world unlocks; otherwise it
    // runs at once.
    if (gameEngineDefaultPhysicWorld && gameEngineDefaultPhysicWorld->isLocked())
        gameEngineDefaultPhysicWorld->performWhenUnlocked(turn);
    else
        turn();
    // Only dynamic bodies drive the sprite; releasePhysicObject later clears this link.
    if (_isDynamic && _sprite) {
        _physicObject->setEnableSpriteUpdate(true);
        _physicObject->setSprite(_sprite.get());
    }
}

void GameEngineLandscapeSprite::tick(float dt) {
    (void)dt;
    // The bounding box follows a moving body.
    if (_physicObject && _physicObject->hasBody()) setPosition(_physicObject->getPosition());
}

// The sprite is removed the way it was added: a file sprite from its parent, a frame through the
// sheet. Any other sprite falls back to leaving its parent.
void GameEngineLandscapeSprite::onRemove() {
    if (_sprite) {
        if (_spriteParentNode)
            _sprite->removeFromParentAndCleanup(true);
        else if (_spriteSheet)
            _spriteSheet->removeSprite(_sprite.get());
        else
            _sprite->removeFromParentAndCleanup(true);
        // Nulling it stops setVisible and a second onRemove from reaching the removed sprite.
        _sprite = nullptr;
    }
    // The body goes after the sprite and before the base's own removal.
    releasePhysicObject();
    GameEngineLandscapeNode::onRemove();
}

void GameEngineLandscapeSprite::setTransformForAnimatedCharacter(QNNode* character, CGPoint shift) {
    if (!character) return;
    const float r = rotation_;
    // This is the factor from degrees to radians.
    const float deg = 0.017453292f;
    // a is the node's turned x axis and b its y axis, 90 degrees further on. With rotation 90 and
    // shift (10, 5) at scale 1, a = (0, -1) and b = (1, 0), so the character lands at position +
    // (5, -10).
    const float ax = std::cos(-r * deg), ay = std::sin(-r * deg);
    const float bx = std::cos((90 - r) * deg), by = std::sin((90 - r) * deg);
    const CGPoint p = CGPointMake(position_.x + ax * (shift.x * scale_.x) + bx * (shift.y * scale_.y),
                                  position_.y + ay * (shift.x * scale_.x) + by * (shift.y * scale_.y));
    character->setPosition(p);
    character->setRotation(rotation_);
    character->setScaleX(scale_.x);
    character->setScaleY(scale_.y);
}
