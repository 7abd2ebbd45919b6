#pragma once
// One image stretched to any size with undistorted corners: the image is cut into a 3 x 3 grid by
// a cap width on the left and right and a cap height on the top and bottom; corners keep their
// size, edges stretch one way and the centre both. Drawn as three strips of eight vertices.
#include <GLES2/gl2.h>

#include <string>

#include "engine/base/QNNode.h"
#include "engine/base/QNNodeRGBA.h"
#include "engine/base/QNProtocols.h"
#include "engine/textures/QNTexture2D.h"

class GameEngineSprite9 : public QNNode, public QNRGBAProtocol, public QNBlendProtocol {
public:
    struct Vertex {
        GLfloat x, y;
        GLfloat r, g, b, a;
        GLfloat u, v;
    };
    static constexpr int kVertexCount = 24;

    // Autoreleased; nullptr when the file does not load.
    static GameEngineSprite9* spriteWithFile(const std::string& file, float leftCapWidth, float topCapHeight);
    bool init() override;
    bool initWithTexture(QNTexture2D* texture, CGRect rect);
    bool initWithTexture(QNTexture2D* texture);
    bool initWithFile(const std::string& file, float leftCapWidth, float topCapHeight);

    // Draws the image at that size (points).
    void scale9(CGSize size);
    // As scale9, but a size smaller than the two caps is drawn at a size that fits them and the
    // node is scaled down as a whole; a size without width or height draws nothing.
    void adaptiveScale9(CGSize size);
    void setTextureRect(CGRect rect);
    void setTextureRectInPixels(CGRect rect, CGSize untrimmedSize);
    void setTexture(QNTexture2D* texture);
    QNTexture2D* texture() const { return _texture; }
    void updateBlendFunc();

    // ---- colour and opacity (no cascade) ----
    _qnColor3B color() const override { return _opacityModifyRGB ? _colorUnmodified : _color; }
    void setColor(_qnColor3B color) override;
    _qnColor3B displayedColor() const override { return _color; }
    bool isCascadeColorEnabled() const override { return false; }
    void setCascadeColorEnabled(bool) override {}
    void updateDisplayedColor(_qnColor3B) override {}
    uint8_t opacity() const override { return _opacity; }
    void setOpacity(uint8_t opacity) override;
    uint8_t displayedOpacity() const override { return _opacity; }
    bool isCascadeOpacityEnabled() const override { return false; }
    void setCascadeOpacityEnabled(bool) override {}
    void updateDisplayedOpacity(uint8_t) override {}
    void setOpacityModifyRGB(bool modify) override;
    bool doesOpacityModifyRGB() const override { return _opacityModifyRGB; }
    _qnBlendFunc blendFunc() const override { return _blendFunc; }
    void setBlendFunc(_qnBlendFunc blendFunc) override { _blendFunc = blendFunc; }

    void draw() override;

    CGSize capSize() const { return _capSize; }
    CGSize spriteSize() const { return _spriteSize; }
    CGRect textureRect() const { return _rect; }
    const Vertex* vertexData() const { return _vertexData; }

protected:
    ~GameEngineSprite9() override = default;

private:
    void updateTextureCoords();
    void updateVertices();
    void updateColor();

    CGSize _capSize{0, 0}, _spriteSize{0, 0};
    CGSize _capSizeInPixels{0, 0}, _spriteSizeInPixels{0, 0};
    Vertex _vertexData[kVertexCount] = {};
    _qnBlendFunc _blendFunc{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
    Ref<QNTexture2D> _texture;
    CGRect _rect{}, _rectInPixels{};
    uint8_t _opacity = 255;
    _qnColor3B _color{255, 255, 255};
    _qnColor3B _colorUnmodified{255, 255, 255};
    bool _opacityModifyRGB = false;
};
