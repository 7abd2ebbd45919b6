/*
 * Turns a level object's description into transform, physics and bookkeeping fields, then lets the
 * dictionaries under "Keys" override named fields through setValueForKey. The transform setters
 * mark the cached boxes dirty only when a value really changes. boundingBox rebuilds the transform
 * and both boxes only while that flag is set, and virtualBoundingBox and drawBoundingBox both go
 * through it. markPersistantData snapshots the transform, and applyPersistantData restores it
 * through the same setters, so the dirty flag follows what actually changes. The two save fields
 * get the same starting values at init and again at each activation.
 */
#include "framework/levels/GameEngineLandscapeNode.h"

#include "engine/gl/QNDrawingPrimitives.h"

using platform::PlistValue;

GameEngineLandscapeNode::GameEngineLandscapeNode() = default;

// For example, a file value of 7 gives 3.0 and -7 gives -3.0.
float GameEngineLandscapeNode::halvedInt(const PlistValue& dict, const char* key) {
    // Integer division first: odd file values lose their half point, toward zero.
    return static_cast<float>(dict[key].intValue() / 2);
}

// No truncation here: a file value of 7 gives 3.5. Margins are read this way.
float GameEngineLandscapeNode::halvedReal(const PlistValue& dict, const char* key) {
    return dict[key].floatValue() * 0.5f;
}

// Always returns true; subclasses still test the result before reading their own keys. The anchor
// goes through its setter, which does nothing when the anchor is already (0.5, 0.5).
bool GameEngineLandscapeNode::initWithDict(const PlistValue& dict, int32_t type, GameEngineLandscape* landscape) {
    _landscape = landscape;
    _type = type;
    scale_ = CGPointMake(1, 1);
    setAnchorPoint(CGPointMake(0.5f, 0.5f));
    _rotationSave = 999999;
    _positionSave = CGPointMake(999999, 999999);
    // Forces the first boundingBox call to compute, whatever the setters did above.
    _transformDirty = true;

    // A name that is missing or not a string leaves the current name unchanged.
    if (const std::string* name = dict["Name"].string()) _name = *name;
    _persistant = dict["persistant"].boolValue();
    _manual = dict["manual"].boolValue();
    // The rect packs left and bottom into the origin, and right and top into the size. boundingBox
    // relies on this: the virtual box moves left and down by the origin and grows by both sides.
    // For example, "margin.left" 20 widens the box by 10 points on the left.
    setMargin(CGRectMake(halvedReal(dict, "margin.left"), halvedReal(dict, "margin.bottom"),
                         halvedReal(dict, "margin.right"), halvedReal(dict, "margin.top")));
    _zOrder = dict["zOrder"].intValue();
    _spriteSheetIndex = dict["spriteSheetIndex"].intValue();
    _friction = dict["friction"].floatValue();
    _restitution = dict["restitution"].floatValue();
    _density = dict["density"].floatValue();
    _fixtureTag = dict["fixtureTag"].intValue();
    _isSensor = dict["isSensor"].boolValue();
    _isDynamic = dict["isDynamic"].boolValue();
    _physicType = dict["physicType"].intValue();
    _enablePhysics = dict["enablePhysics"].boolValue();
    return true;
}

// Entries are applied in order, so a later dictionary overrides an earlier one for the same name.
// Entries that are not dictionaries, and a missing "Keys", change nothing. The table comes from
// the virtual setValueForKey, so a subclass's own keys are found here.
void GameEngineLandscapeNode::parseTags(const PlistValue& dict) {
    const PlistValue::Array* keys = dict["Keys"].array();
    if (!keys) return;
    for (const PlistValue& entry : *keys) {
        const PlistValue::Dict* pairs = entry.dict();
        if (!pairs) continue;
        // Names that are no field are skipped; the other pairs still apply.
        for (const auto& [name, value] : *pairs) setValueForKey(name, value);
    }
}

// Returns true only for a recognised name; subclasses test their own names and then fall back
// here. The setters are virtual, so "position" and the other transform keys reach any override.
// "name" is lower-case here, while initWithDict reads "Name".
bool GameEngineLandscapeNode::setValueForKey(const std::string& name, const PlistValue& value) {
    // Transform values come as "{x, y}" strings, the only form a property list has for them.
    if (name == "name") setName(value.stringValue());
    else if (name == "type") setType(value.intValue());
    else if (name == "zOrder") setZOrder(value.intValue());
    else if (name == "spriteSheetIndex") setSpriteSheetIndex(value.intValue());
    else if (name == "persistant") setPersistant(value.boolValue());
    else if (name == "manual") setManual(value.boolValue());
    else if (name == "rotation") setRotation(value.floatValue());
    else if (name == "scale") setScale(CGPointFromString(value.stringValue()));
    else if (name == "position") setPosition(CGPointFromString(value.stringValue()));
    else if (name == "size") setSize(CGSizeFromString(value.stringValue()));
    else if (name == "anchorPoint") setAnchorPoint(CGPointFromString(value.stringValue()));
    else if (name == "margin") setMargin(CGRectFromString(value.stringValue()));
    else if (name == "deactivateLockTime") setDeactivateLockTime(value.floatValue());
    else if (name == "manualCreate") setManualCreate(value.boolValue());
    else if (name == "friction") setFriction(value.floatValue());
    else if (name == "density") setDensity(value.floatValue());
    else if (name == "restitution") setRestitution(value.floatValue());
    else if (name == "fixtureTag") setFixtureTag(value.intValue());
    else if (name == "isSensor") setIsSensor(value.boolValue());
    else if (name == "isDynamic") setIsDynamic(value.boolValue());
    else if (name == "enablePhysics") setEnablePhysics(value.boolValue());
    else if (name == "physicType") setPhysicType(value.intValue());
    else if (name == "visible") setVisible(value.boolValue());
    // `active`, `landscape` and `className` belong to the landscape: a level cannot set them.
    else return false;
    return true;
}

void GameEngineLandscapeNode::setRotation(float rotation) {
    // The flag is set only on a real change, so re-applying the same value keeps the cached boxes
    // valid.
    if (rotation_ != rotation) _transformDirty = true;
    rotation_ = rotation;
}

void GameEngineLandscapeNode::setScale(CGPoint scale) {
    if (scale_ != scale) _transformDirty = true;
    scale_ = scale;
}

void GameEngineLandscapeNode::setPosition(CGPoint position) {
    if (position_ != position) _transformDirty = true;
    position_ = position;
}

void GameEngineLandscapeNode::setAnchorPoint(CGPoint anchorPoint) {
    // For example, with size 100×40 and anchor (0.5, 0.5), the anchor in pixels is (50, 20).
    if (anchorPoint_ == anchorPoint) return;
    anchorPoint_ = anchorPoint;
    anchorPointInPixels_ = CGPointMake(size_.width * anchorPoint_.x, size_.height * anchorPoint_.y);
    _transformDirty = true;
}

// The anchor's pixel offset is derived from the size, so it is recomputed here with the current
// anchor.
void GameEngineLandscapeNode::setSize(CGSize size) {
    if (size_ == size) return;
    size_ = size;
    anchorPointInPixels_ = CGPointMake(size_.width * anchorPoint_.x, size_.height * anchorPoint_.y);
    _transformDirty = true;
}

void GameEngineLandscapeNode::setMargin(CGRect margin) { margin_ = margin; }

// Stops at the first entry that has the key. Returns false when "Keys" is missing or is not an
// array.
bool GameEngineLandscapeNode::hasDict(const PlistValue& dict, const std::string& tag) {
    const PlistValue::Array* keys = dict["Keys"].array();
    if (!keys) return false;
    for (const PlistValue& entry : *keys)
        if (entry.contains(tag)) return true;
    return false;
}

// The margin is not copied into the snapshot.
void GameEngineLandscapeNode::markPersistantData() {
    persistantData_.scale_ = scale_;
    persistantData_.position_ = position_;
    persistantData_.size_ = size_;
    persistantData_.rotation_ = rotation_;
    persistantData_.anchorPoint_ = anchorPoint_;
}

// Each setter marks the node dirty only if its value differs, so restoring an unchanged transform
// keeps the cache. The anchor's pixel offset comes out from the final size and anchor whichever of
// the two changes.
void GameEngineLandscapeNode::applyPersistantData() {
    setPosition(persistantData_.position_);
    setScale(persistantData_.scale_);
    setSize(persistantData_.size_);
    setAnchorPoint(persistantData_.anchorPoint_);
    setRotation(persistantData_.rotation_);
}

// The transform moves a local point by minus the anchor in pixels, then scales, rotates and
// translates it to the position. The box is the axis-aligned rect enclosing the transformed (0, 0,
// w, h). For example, size 100×40, anchor centred, position (200, 300), no rotation or scale gives
// (150, 280, 100, 40). A margin of left 10, bottom 5, right 10, top 5 then makes the virtual box
// (140, 275, 120, 50).
CGRect GameEngineLandscapeNode::boundingBox() {
    if (_transformDirty) {
        CGAffineTransform t = CGAffineTransformIdentity;
        if (position_ != CGPointZero) t = CGAffineTransformTranslate(t, position_.x, position_.y);
        // Degrees become radians with the sign flipped, so a positive rotation turns against the
        // mathematically positive direction.
        if (rotation_ != 0) t = CGAffineTransformRotate(t, rotation_ * -0.017453292f);
        if (scale_ != CGPointMake(1, 1)) t = CGAffineTransformScale(t, scale_.x, scale_.y);
        if (anchorPointInPixels_ != CGPointZero)
            t = CGAffineTransformTranslate(t, -anchorPointInPixels_.x, -anchorPointInPixels_.y);
        _boundingBoxTransform = t;
        _boundingBox = CGRectApplyAffineTransform(CGRectMake(0, 0, size_.width, size_.height), t);
        _virtualBoundingBox = CGRectMake(_boundingBox.origin.x - margin_.origin.x,
                                         _boundingBox.origin.y - margin_.origin.y,
                                         _boundingBox.size.width + margin_.origin.x + margin_.size.width,
                                         _boundingBox.size.height + margin_.origin.y + margin_.size.height);
        _transformDirty = false;
    }
    return _boundingBox;
}

// The call refreshes both boxes when the node is dirty; only its side effect is needed.
CGRect GameEngineLandscapeNode::virtualBoundingBox() {
    boundingBox();
    return _virtualBoundingBox;
}

// The outline is the virtual box, margins included, drawn as four separate lines.
void GameEngineLandscapeNode::drawBoundingBox() {
    const CGRect r = virtualBoundingBox();
    const float x0 = r.origin.x, y0 = r.origin.y, x1 = x0 + r.size.width, y1 = y0 + r.size.height;
    primitiveDrawLine(CGPointMake(x0, y0), CGPointMake(x1, y0));
    primitiveDrawLine(CGPointMake(x0, y0), CGPointMake(x0, y1));
    primitiveDrawLine(CGPointMake(x1, y0), CGPointMake(x1, y1));
    primitiveDrawLine(CGPointMake(x0, y1), CGPointMake(x1, y1));
}

// The same values initWithDict gives; subclass activations call this first.
void GameEngineLandscapeNode::onCreate() {
    _rotationSave = 999999;
    _positionSave = CGPointMake(999999, 999999);
}
