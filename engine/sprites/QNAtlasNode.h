/*
 * Declares the atlas node and the exception that the base updateAtlasValues throws. The node owns
 * its atlas through a counted reference, and texture() reads through it, so every
 * texture-dependent setting depends on the atlas being present. Grid counts, tile size, quad
 * count, unscaled colour and the uniform location are plain fields, filled by initWithTexture and
 * calculateMaxItems.
 */
#pragma once
// A grid of equal tiles cut from one texture, drawn from its own atlas and tinted through a colour
// uniform rather than vertex colours. Subclasses write the quads in updateAtlasValues().
#include <GLES2/gl2.h>
#include <stdexcept>
#include <string>

#include "engine/base/QNNodeRGBA.h"
#include "engine/textures/QNTextureAtlas.h"
#include "engine/base/QNProtocols.h"
#include "engine/base/QNTypes.h"

// Raised by the base's updateAtlasValues; `name` is "QNAtlasNode:Abstract".
struct QNAtlasNodeAbstractException : std::logic_error {
    QNAtlasNodeAbstractException() : std::logic_error("updateAtlasValue not overriden") {}
    const char* name() const { return "QNAtlasNode:Abstract"; }
};

class QNAtlasNode : public QNNodeRGBA, public QNBlendProtocol {
public:
    static QNAtlasNode* atlasWithTileFile(const std::string& tile, unsigned tileWidth, unsigned tileHeight,
                                          unsigned itemsToRender);

    QNAtlasNode() = default;
    // Atlas nodes are made only through the tile initialisers.
    bool init() override { return true; }
    bool initWithTileFile(const std::string& tile, unsigned tileWidth, unsigned tileHeight, unsigned itemsToRender);
    bool initWithTexture(QNTexture2D* texture, unsigned tileWidth, unsigned tileHeight, unsigned itemsToRender);

    virtual void updateAtlasValues();
    // Needs the tile size and the atlas to be set. A later setTexture leaves the counts as they
    // were.
    void calculateMaxItems();
    void draw() override;

    _qnColor3B color() const override;
    void setColor(_qnColor3B color) override;
    void setOpacity(uint8_t opacity) override;
    void setOpacityModifyRGB(bool modify) override;
    bool doesOpacityModifyRGB() const override { return _opacityModifyRGB; }
    void updateOpacityModifyRGB();
    void updateBlendFunc();
    // Null before a successful init, or after the atlas has been cleared.
    QNTexture2D* texture() const { return _textureAtlas ? _textureAtlas->texture() : nullptr; }
    void setTexture(QNTexture2D* texture);
    _qnBlendFunc blendFunc() const override { return _blendFunc; }
    void setBlendFunc(_qnBlendFunc blendFunc) override { _blendFunc = blendFunc; }
    unsigned quadsToDraw() const { return _quadsToDraw; }
    // draw passes this count unchanged to the atlas.
    void setQuadsToDraw(unsigned n) { _quadsToDraw = n; }
    QNTextureAtlas* textureAtlas() const { return _textureAtlas; }
    // Replaces the atlas without recomputing the blend, opacity handling or grid counts.
    void setTextureAtlas(QNTextureAtlas* atlas) { _textureAtlas = atlas; }
    unsigned itemsPerRow() const { return _itemsPerRow; }
    unsigned itemsPerColumn() const { return _itemsPerColumn; }
    int uniformColorLocation() const { return _uniformColor; }

protected:
    ~QNAtlasNode() override = default;

    Ref<QNTextureAtlas> _textureAtlas;
    unsigned _itemsPerRow = 0;
    unsigned _itemsPerColumn = 0;
    // In the same units as the texture's content size, which calculateMaxItems divides by these
    // values.
    unsigned _itemWidth = 0, _itemHeight = 0;
    unsigned _quadsToDraw = 0;
    _qnBlendFunc _blendFunc{GL_ONE, GL_ONE_MINUS_SRC_ALPHA};
    // The colour as it was set, before any scaling by opacity.
    _qnColor3B _colorUnmodified = qnWHITE;
    bool _opacityModifyRGB = true;
    // Stays -1 until initWithTexture finds the uniform in the shader.
    int _uniformColor = -1;
};
