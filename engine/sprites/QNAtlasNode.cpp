/*
 * Makes atlas nodes from an image file or a texture, and draws a run of quads from the node's own
 * texture atlas. Initialisation loads the texture through the shared texture cache and builds an
 * atlas with room for itemsToRender quads. It then sets the blend function and premultiplied-alpha
 * handling from the texture, counts how many tiles fit, and looks up the colour uniform. Drawing
 * passes the displayed colour and opacity to that uniform. When opacity modifies RGB, the colour
 * setters keep the unscaled colour and give the base a copy scaled by opacity.
 */
#include "engine/sprites/QNAtlasNode.h"

#include "engine/gl/QNGLProgram.h"
#include "engine/gl/QNGLStateCache.h"
#include "engine/gl/QNShaderCache.h"
#include "engine/textures/QNTextureCache.h"

QNAtlasNode* QNAtlasNode::atlasWithTileFile(const std::string& tile, unsigned tileWidth, unsigned tileHeight,
                                            unsigned itemsToRender) {
    auto* n = new QNAtlasNode();
    return autoreleasedIf(n, n->initWithTileFile(tile, tileWidth, tileHeight, itemsToRender));
}

bool QNAtlasNode::initWithTileFile(const std::string& tile, unsigned tileWidth, unsigned tileHeight,
                                   unsigned itemsToRender) {
    // If the cache cannot load the file, init fails here, before any node state is touched.
    QNTexture2D* texture = QNTextureCache::sharedTextureCache()->addImage(tile);
    if (!texture) return false;
    return initWithTexture(texture, tileWidth, tileHeight, itemsToRender);
}

bool QNAtlasNode::initWithTexture(QNTexture2D* texture, unsigned tileWidth, unsigned tileHeight,
                                  unsigned itemsToRender) {
    if (!QNNodeRGBA::init()) return false;
    _itemWidth = tileWidth;
    _itemHeight = tileHeight;
    _colorUnmodified = qnWHITE;
    _opacityModifyRGB = true;
    _blendFunc = {GL_ONE, GL_ONE_MINUS_SRC_ALPHA};
    _textureAtlas = Ref<QNTextureAtlas>::adopt(new QNTextureAtlas());
    // On failure the atlas is dropped again, so texture() answers null rather than a half-built
    // atlas.
    if (!_textureAtlas->initWithTexture(texture, itemsToRender)) {
        _textureAtlas = nullptr;
        return false;
    }
    // These read the texture through the atlas, so they must come after the atlas is initialised.
    // A premultiplied texture keeps the blend set above.
    updateBlendFunc();
    updateOpacityModifyRGB();
    calculateMaxItems();
    _quadsToDraw = itemsToRender;
    setShaderProgram(QNShaderCache::sharedShaderCache()->programForKey(kQNShader_PositionTexture_uColor));
    _uniformColor = _shaderProgram ? glGetUniformLocation(_shaderProgram->program(), "u_color") : -1;
    return true;
}

void QNAtlasNode::updateAtlasValues() { throw QNAtlasNodeAbstractException(); }

void QNAtlasNode::calculateMaxItems() {
    QNTexture2D* t = texture();
    if (!t) return;
    const CGSize s = t->contentSize();
    // A zero tile would divide by zero: no items then.
    _itemsPerColumn = _itemHeight ? static_cast<unsigned>(s.height / static_cast<float>(_itemHeight)) : 0;
    _itemsPerRow = _itemWidth ? static_cast<unsigned>(s.width / static_cast<float>(_itemWidth)) : 0;
}

void QNAtlasNode::draw() {
    if (!_shaderProgram || !_textureAtlas) return;
    glCacheEnableServerState(_glServerState);
    _shaderProgram->use();
    _shaderProgram->setUniformsForBuiltins();
    glCacheBlendFunc(_blendFunc.src, _blendFunc.dst);
    // Channels become floats from 0 to 1; for example 255 gives 1.0 and 128 gives about 0.502.
    const GLfloat colors[4] = {_displayedColor.r / 255.0f, _displayedColor.g / 255.0f, _displayedColor.b / 255.0f,
                               _displayedOpacity / 255.0f};
    _shaderProgram->setUniformLocationWith4fv(_uniformColor, colors, 1);
    _textureAtlas->drawNumberOfQuads(_quadsToDraw, 0);
}

_qnColor3B QNAtlasNode::color() const { return _opacityModifyRGB ? _colorUnmodified : _realColor; }

void QNAtlasNode::setColor(_qnColor3B color) {
    _colorUnmodified = color;
    if (_opacityModifyRGB) {
        // This is integer maths: red 200 at opacity 128 becomes 200*128/255 = 100.
        color.r = static_cast<uint8_t>(color.r * _displayedOpacity / 255);
        color.g = static_cast<uint8_t>(color.g * _displayedOpacity / 255);
        color.b = static_cast<uint8_t>(color.b * _displayedOpacity / 255);
    }
    QNNodeRGBA::setColor(color);
}

void QNAtlasNode::setOpacity(uint8_t opacity) {
    QNNodeRGBA::setOpacity(opacity);
    // The base is updated first, so the reapplied colour is scaled by the new opacity.
    if (_opacityModifyRGB) setColor(_colorUnmodified);
}

void QNAtlasNode::setOpacityModifyRGB(bool modify) {
    // The colour is read before the flag changes, because color() answers from a different field
    // for each setting.
    const _qnColor3B oldColor = color();
    _opacityModifyRGB = modify;
    setColor(oldColor);
}

void QNAtlasNode::updateOpacityModifyRGB() {
    QNTexture2D* t = texture();
    _opacityModifyRGB = t && t->hasPremultipliedAlpha();
}

void QNAtlasNode::updateBlendFunc() {
    QNTexture2D* t = texture();
    // This only ever switches to straight alpha. With a premultiplied texture, the current blend
    // stays, including one set by setBlendFunc.
    if (!t || !t->hasPremultipliedAlpha()) _blendFunc = {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
}

void QNAtlasNode::setTexture(QNTexture2D* texture) {
    if (!_textureAtlas) return;
    _textureAtlas->setTexture(texture);
    updateBlendFunc();
    updateOpacityModifyRGB();
}
