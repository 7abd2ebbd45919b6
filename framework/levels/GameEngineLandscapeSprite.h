#pragma once
// An image of a level: while active, a sprite from the landscape's sheet (or from a file under a
// given parent) and, with physics on, a body outlined by the level's shape definitions.
#include <string>

#include "framework/levels/GameEngineLandscapeNode.h"

class GameEnginePhysicObject;
class GameEngineSpriteSheet;
class QNNode;
class QNSprite;

class GameEngineLandscapeSprite : public GameEngineLandscapeNode {
public:
    // nullptr when the description has no "image".
    static GameEngineLandscapeSprite* nodeWithDict(const platform::PlistValue& dict, GameEngineLandscape* landscape);
    virtual bool initWithDict(const platform::PlistValue& dict, GameEngineLandscape* landscape);
    using GameEngineLandscapeNode::initWithDict;

    bool setValueForKey(const std::string& name, const platform::PlistValue& value) override;

    // The sprite at the node's transform, or nullptr (no path, no sheet, a file that does not load).
    QNSprite* createSprite();
    void createPhysicObject();
    // Puts a character (any node) at this node's transform, shifted by (dx, dy) in the node's turned
    // and scaled axes.
    void setTransformForAnimatedCharacter(QNNode* character, CGPoint positionShift);

    bool visible() const override { return _visible; }
    void setVisible(bool visible) override;
    void onCreate() override;
    void onRemove() override;
    void tick(float dt) override;

    const std::string& path() const { return _path; }
    void setPath(const std::string& v) { _path = v; }
    QNSprite* sprite() const { return _sprite.get(); }
    void setSprite(QNSprite* v);
    uint8_t opacity() const { return _opacity; }
    void setOpacity(uint8_t v) { _opacity = v; }
    GameEngineSpriteSheet* spriteSheet() const { return _spriteSheet.get(); }
    void setSpriteSheet(GameEngineSpriteSheet* v);
    GameEnginePhysicObject* physicObject() const { return _physicObject.get(); }
    void setPhysicObject(GameEnginePhysicObject* v);
    bool dontCreateSprites() const { return _dontCreateSprites; }
    void setDontCreateSprites(bool v) { _dontCreateSprites = v; }
    QNNode* spriteParentNode() const { return _spriteParentNode.get(); }
    void setSpriteParentNode(QNNode* v);
    // Empty when the image had no folder, or when its folder was "..".
    const std::string& spriteSheetName() const { return _spriteSheetName; }
    void setSpriteSheetName(const std::string& v) { _spriteSheetName = v; }

protected:
    ~GameEngineLandscapeSprite() override;
    void releasePhysicObject();

    std::string _path;
    Ref<QNSprite> _sprite;
    uint8_t _opacity = 0;
    // Retained, so a sheet the landscape lets go of cannot vanish under an active sprite.
    Ref<GameEngineSpriteSheet> _spriteSheet;
    Ref<GameEnginePhysicObject> _physicObject;
    bool _dontCreateSprites = false;
    Ref<QNNode> _spriteParentNode;
    std::string _spriteSheetName;
    bool _reportedMissing = false;
};
