/*
 * Builds a hidden menu sprite from a plist entry. It picks the image key for this device class,
 * falling back to "imageIPhone", and loads the reduced file name. It then joins the target layer
 * at "zOrder" and applies position, opacity, rotation and scale, recording the resulting position
 * and scale as its starting values.
 */
#include "framework/menus/GameEngineSprite.h"

#include "framework/menus/GameEngineMenuData.h"
#include "framework/menus/GameEngineMenuLayer.h"

GameEngineSprite* GameEngineSprite::spriteFromDict(const platform::PlistValue& entry, GameEngineMenuLayer* target) {
    auto* sprite = new GameEngineSprite();
    return autoreleasedIf(sprite, sprite->initFromDict(entry, target));
}

bool GameEngineSprite::initFromDict(const platform::PlistValue& entry, GameEngineMenuLayer* target) {
    _initialScale = 1.0f;
    const GameEngineMenuDeviceClass device = gameEngineMenuDeviceClass();
    const std::string* image = gameEngineMenuString(entry[std::string("image") + gameEngineMenuDeviceSuffix(device)]);
    if (!image) image = gameEngineMenuString(entry["imageIPhone"]);
    if (!image) return false;
    if (!initWithFile(gameEngineMenuReducedName(*image))) return false;

    _targetLayer = target;
    _initialZOrder = gameEngineMenuInt(entry["zOrder"]);
    if (target) target->addChild(this, _initialZOrder);

    setPosition(gameEngineMenuPosition(entry));
    // Only the low eight bits of "opacity" are kept, so 300 becomes 44.
    setOpacity(uint8_t(gameEngineMenuInt(entry["opacity"]) & 0xFF));
    setRotation(float(gameEngineMenuInt(entry["rotation"])));
    setScale(entry.contains("scale") ? gameEngineMenuFloat(entry["scale"]) : 1.0f);
    _initialPosition = position();
    _initialScale = scale();
    hide();
    return true;
}
