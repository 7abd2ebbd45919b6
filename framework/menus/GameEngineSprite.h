#pragma once
// An image of a menu data layer, from a "Sprite" node entry.
#include "engine/sprites/QNSprite.h"
#include "framework/menus/GameEngineNodeProtocol.h"
#include "platform/foundation/PropertyList.h"

class GameEngineMenuLayer;

class GameEngineSprite : public QNSprite, public GameEngineNodeProtocol {
public:
    // Autoreleased; nullptr when the device has no image or it does not load.
    static GameEngineSprite* spriteFromDict(const platform::PlistValue& entry, GameEngineMenuLayer* target);
    // Adds the sprite to the target at its "zOrder", hidden.
    bool initFromDict(const platform::PlistValue& entry, GameEngineMenuLayer* target);

    void show() override { setVisible(true); }
    void hide() override { setVisible(false); }
    void setOpacity(uint8_t opacity) override { QNSprite::setOpacity(opacity); }

    GameEngineMenuLayer* targetLayer() const { return _targetLayer; }
    void setTargetLayer(GameEngineMenuLayer* layer) { _targetLayer = layer; }

protected:
    ~GameEngineSprite() override = default;

    GameEngineMenuLayer* _targetLayer = nullptr;
};
