#pragma once
// One object of a level: a description's transform and physics settings, kept for the level's whole
// life. A node owns its drawable and physics only while the landscape keeps it active; inactive it
// is only its description. File units are two per point: positions and sizes are halved on reading.
#include <cstdint>
#include <string>

#include "platform/foundation/Geometry.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/PropertyList.h"

class GameEngineLandscape;
class QNTexture2D;

// The transform recorded when the node was made; deactivation puts it back.
struct GameEngineLandscapeNodePersistantData {
    CGPoint scale_ = CGPointMake(1, 1);
    CGPoint position_ = CGPointZero;
    CGSize size_ = CGSizeZero;
    float rotation_ = 0;
    CGPoint anchorPoint_ = CGPointMake(0.5f, 0.5f);
    CGRect margin_ = CGRectZero;  // never written
};

class GameEngineLandscapeNode : public NSObject {
public:
    // Node kinds (type).
    enum { kTypeShape = 0, kTypeSprite = 1, kTypeObject = 2 };

    GameEngineLandscapeNode();
    // Reads the keys every kind shares; "Keys" is left to the kind (after its own keys).
    virtual bool initWithDict(const platform::PlistValue& dict, int32_t type, GameEngineLandscape* landscape);

    // Applies the dictionary's "Keys": each name and value pair to the settable field of that name.
    void parseTags(const platform::PlistValue& dict);
    // The per-class table of fields that "Keys" may set; NO for a name that is no such field.
    virtual bool setValueForKey(const std::string& name, const platform::PlistValue& value);

    virtual void setRotation(float rotation);
    virtual void setScale(CGPoint scale);
    virtual void setPosition(CGPoint position);
    virtual void setAnchorPoint(CGPoint anchorPoint);
    virtual void setSize(CGSize size);
    // Reaches the virtual box only at the next recomputation caused by a transform change.
    virtual void setMargin(CGRect margin);

    // YES when a dictionary of dict's "Keys" has that key.
    static bool hasDict(const platform::PlistValue& dict, const std::string& tag);

    virtual void markPersistantData();
    virtual void applyPersistantData();
    virtual void makeCenterRelative() {}
    virtual CGRect boundingBox();
    virtual CGRect virtualBoundingBox();
    virtual void calculateFrameTextureCoordinatesWithTexture(QNTexture2D* texture) { (void)texture; }
    void drawBoundingBox();

    virtual bool visible() const { return true; }
    virtual void setVisible(bool visible) { _visible = visible; }

    // Activation and deactivation (the landscape calls them).
    virtual void onCreate();
    virtual void onRemove() {}
    virtual void tick(float dt) { (void)dt; }
    virtual void onLandscapeReset() {}
    virtual void onLandscapeReady() {}
    virtual void onDestroy() {}
    virtual bool allowedToRemove() { return true; }

    const std::string& name() const { return _name; }
    void setName(const std::string& v) { _name = v; }
    int32_t type() const { return _type; }
    void setType(int32_t v) { _type = v; }
    bool active() const { return _active; }
    void setActive(bool v) { _active = v; }
    GameEngineLandscape* landscape() const { return _landscape; }
    void setLandscape(GameEngineLandscape* v) { _landscape = v; }
    int32_t zOrder() const { return _zOrder; }
    void setZOrder(int32_t v) { _zOrder = v; }
    int32_t spriteSheetIndex() const { return _spriteSheetIndex; }
    void setSpriteSheetIndex(int32_t v) { _spriteSheetIndex = v; }
    bool persistant() const { return _persistant; }
    void setPersistant(bool v) { _persistant = v; }
    bool manual() const { return _manual; }
    void setManual(bool v) { _manual = v; }
    float rotation() const { return rotation_; }
    CGPoint scale() const { return scale_; }
    CGPoint position() const { return position_; }
    CGSize size() const { return size_; }
    CGPoint anchorPoint() const { return anchorPoint_; }
    CGPoint anchorPointInPixels() const { return anchorPointInPixels_; }
    CGRect margin() const { return margin_; }
    const GameEngineLandscapeNodePersistantData& persistantData() const { return persistantData_; }
    bool transformDirty() const { return _transformDirty; }
    CGPoint positionSave() const { return _positionSave; }
    float rotationSave() const { return _rotationSave; }
    CGAffineTransform boundingBoxTransform() const { return _boundingBoxTransform; }
    float deactivateLockTime() const { return _deactivateLockTime; }
    void setDeactivateLockTime(float v) { _deactivateLockTime = v; }
    bool manualCreate() const { return _manualCreate; }
    void setManualCreate(bool v) { _manualCreate = v; }
    float friction() const { return _friction; }
    void setFriction(float v) { _friction = v; }
    float density() const { return _density; }
    void setDensity(float v) { _density = v; }
    float restitution() const { return _restitution; }
    void setRestitution(float v) { _restitution = v; }
    int32_t fixtureTag() const { return _fixtureTag; }
    void setFixtureTag(int32_t v) { _fixtureTag = v; }
    bool isSensor() const { return _isSensor; }
    void setIsSensor(bool v) { _isSensor = v; }
    bool isDynamic() const { return _isDynamic; }
    void setIsDynamic(bool v) { _isDynamic = v; }
    bool enablePhysics() const { return _enablePhysics; }
    void setEnablePhysics(bool v) { _enablePhysics = v; }
    int32_t physicType() const { return _physicType; }
    void setPhysicType(int32_t v) { _physicType = v; }
    const std::string& className() const { return _className; }
    void setClassName(const std::string& v) { _className = v; }

protected:
    ~GameEngineLandscapeNode() override = default;

    // Description readers: numbers of numbers or numeric strings, a missing key 0.
    static float halvedInt(const platform::PlistValue& dict, const char* key);
    static float halvedReal(const platform::PlistValue& dict, const char* key);

    int32_t _zOrder = 0;
    int32_t _spriteSheetIndex = 0;
    CGPoint scale_ = CGPointMake(1, 1);
    CGPoint position_ = CGPointZero;
    CGSize size_ = CGSizeZero;
    float rotation_ = 0;
    CGPoint anchorPoint_ = CGPointMake(0.5f, 0.5f);
    CGRect margin_ = CGRectZero;
    GameEngineLandscapeNodePersistantData persistantData_;
    CGPoint anchorPointInPixels_ = CGPointZero;
    bool _transformDirty = true;
    CGPoint _positionSave = CGPointMake(999999, 999999);
    float _rotationSave = 999999;
    CGAffineTransform _boundingBoxTransform = CGAffineTransformIdentity;
    bool _active = false;
    std::string _name;
    bool _persistant = false;
    bool _manual = false;
    int32_t _type = 0;
    bool _visible = true;
    GameEngineLandscape* _landscape = nullptr;  // not retained
    float _deactivateLockTime = 0;
    bool _manualCreate = false;
    float _friction = 0;
    float _restitution = 0;
    float _density = 0;
    int32_t _fixtureTag = 0;
    int32_t _physicType = 0;
    bool _isSensor = false;
    bool _isDynamic = false;
    bool _enablePhysics = false;
    std::string _className;
    CGRect _boundingBox = CGRectZero;
    CGRect _virtualBoundingBox = CGRectZero;
};
