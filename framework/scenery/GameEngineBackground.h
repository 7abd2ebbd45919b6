#pragma once
// A stack of horizontally repeating picture strips behind a scrolling scene, each moving at its own
// fraction of the camera's movement and optionally drifting on its own. All strips are frames of
// one sprite sheet whose texture repeats, and all are drawn in one call. A property list chooses,
// per device, the sheet, the strips, a scale and the screen's clear colour.
#include <GLES2/gl2.h>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/QNNode.h"
#include "engine/base/QNTypes.h"
#include "platform/foundation/PropertyList.h"

class GameEngineSpriteSheet;
class QNTexture2D;

struct GLFloatPoint {
    GLfloat x, y;
};

// One strip: where its frame sits in the texture, how far it moves with the camera, and the six
// vertices it writes every frame.
class GameEngineBackgroundLayerInfo : public NSObject {
public:
    static GameEngineBackgroundLayerInfo* infoWithName(const std::string& frameName, GameEngineSpriteSheet* sheet,
                                                       int index);
    bool initWithName(const std::string& frameName, GameEngineSpriteSheet* sheet, int index);

    // The strip's width in texture pixels follows the screen width / scale.
    void setScale(float scale);
    // Stored as (x r, -y r).
    void setOffset(CGPoint offset);
    // Stored times r.
    void setCameraScaleFactor(CGPoint factor);
    // Advances the drift and writes the strip's six vertices and texture coordinates.
    void drawToColorArray(_qnColor4B* colors, GLFloatPoint* texCoords, GLFloatPoint* vertices);

    QNTexture2D* texture() const { return _texture; }
    void setTexture(QNTexture2D* texture);
    float scale() const { return _scale; }
    CGPoint cameraScaleFactor() const { return _cameraScaleFactor; }
    CGPoint position() const { return _position; }
    void setPosition(CGPoint position) { _position = position; }
    CGPoint positionShift() const { return _positionShift; }
    void setPositionShift(CGPoint shift) { _positionShift = shift; }
    CGPoint offset() const { return _offset; }
    CGPoint autoScrollSpeed() const { return _autoScrollSpeed; }
    void setAutoScrollSpeed(CGPoint speed) { _autoScrollSpeed = speed; }
    CGPoint autoScrollOffset() const { return _autoScrollOffset; }
    void setAutoScrollOffset(CGPoint offset) { _autoScrollOffset = offset; }
    float retinaFactor() const { return _retinaFactor; }
    CGPoint originInTexturePX() const { return _originInTexturePX; }
    CGSize sizeInSheetPX() const { return _sizeInSheetPX; }
    float spriteWidthPX() const { return _spriteWidthPX; }

protected:
    ~GameEngineBackgroundLayerInfo() override = default;

private:
    CGPoint _originInTexturePX{};
    Ref<QNTexture2D> _texture;
    float _retinaFactor = 1;
    CGSize _textureSizePX{};
    CGSize _sizeInSheetPX{};
    float _spriteWidthPX = 0;
    float _scale = 0;
    CGPoint _cameraScaleFactor{};
    int _arrayStartIndex = 0;
    CGSize _textureUnitGL{};
    CGPoint _position{};
    CGPoint _positionShift{};
    CGPoint _offset{};
    CGPoint _autoScrollSpeed{};
    CGPoint _autoScrollOffset{};
};

class GameEngineBackground : public QNNode {
public:
    // Autoreleased; nullptr (logged) when the file is missing or not a property list.
    static GameEngineBackground* backgroundFromFile(const std::string& file);
    bool initFromFile(const std::string& file);

    // Four integers 0-255 separated by commas; anything else gives opaque white, not defined.
    void setBackgroundColorByString(const std::string& colour);
    void setupTexture(const std::string& sheetName);
    void setupOpenGL();
    void setupLayout(const platform::PlistValue& root);
    void addLayerFromDict(const platform::PlistValue& dict);

    // Tints every strip white at that alpha (premultiplied).
    void setOpacity(uint8_t opacity);
    uint8_t opacity() const { return _opacity; }
    void setScale(float scale) override;
    void setCameraScaleFactor(CGPoint factor, int layer);
    // Attached with a colour of its own, the background sets the screen's clear colour; detached
    // (or without one) it clears it to transparent black.
    void setParent(QNNode* parent) override;
    void draw() override;
    void setPositionShift(CGPoint shift);
    CGPoint positionShift() const { return _positionShift; }

    QNTexture2D* texture() const { return _texture; }
    void setTexture(QNTexture2D* texture);
    GameEngineSpriteSheet* spriteSheet() const { return _spriteSheet; }
    void setSpriteSheet(GameEngineSpriteSheet* sheet);
    const std::vector<Ref<GameEngineBackgroundLayerInfo>>& layers() const { return _layers; }
    _qnColor4B backgroundColor() const { return _backgroundColor; }
    void setBackgroundColor(_qnColor4B colour) { _backgroundColor = colour; }
    bool backgroundColorDefined() const { return _backgroundColorDefined; }
    _qnBlendFunc blendFunc() const { return _blendFunc; }
    const std::vector<_qnColor4B>& colors() const { return _colors; }
    const std::vector<GLFloatPoint>& spriteCoords() const { return _spriteCoords; }
    const std::vector<GLFloatPoint>& textureCoords() const { return _textureCoords; }

protected:
    ~GameEngineBackground() override;

private:
    Ref<GameEngineSpriteSheet> _spriteSheet;
    Ref<QNTexture2D> _texture;
    std::vector<Ref<GameEngineBackgroundLayerInfo>> _layers;
    uint8_t _opacity = 255;
    std::vector<_qnColor4B> _colors;
    std::vector<GLFloatPoint> _spriteCoords;
    std::vector<GLFloatPoint> _textureCoords;
    _qnBlendFunc _blendFunc{GL_ONE, GL_ONE_MINUS_SRC_ALPHA};
    CGPoint _positionShift{};
    _qnColor4B _backgroundColor{0, 0, 0, 0};
    bool _backgroundColorDefined = false;
    std::string _file;
};
