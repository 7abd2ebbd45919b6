/*
 * Draws a texture region as a nine-slice sprite: corners of cap size stay fixed while the edges
 * and centre stretch to any size. Caps and rectangles are given in points and kept in pixels as
 * well, scaled by `globalContentScale`. `scale9` sets the size and fills position, texture and
 * colour data for three triangle strips of eight vertices each, one strip per row of slices.
 * `draw` issues one call per strip. The right and bottom caps reuse the left width and top height.
 * When the texture has premultiplied alpha, the vertex colours are scaled by opacity.
 */
#include "framework/widgets/GameEngineSprite9.h"

#include "engine/base/QNDirector.h"
#include "engine/gl/QNGLProgram.h"
#include "engine/gl/QNGLStateCache.h"
#include "engine/gl/QNShaderCache.h"
#include "engine/textures/QNTextureCache.h"

GameEngineSprite9* GameEngineSprite9::spriteWithFile(const std::string& file, float leftCapWidth, float topCapHeight) {
    auto* s = new GameEngineSprite9();
    return autoreleasedIf(s, s->initWithFile(file, leftCapWidth, topCapHeight));
}

bool GameEngineSprite9::init() {
    if (!QNNode::init()) return false;
    _opacity = 255;
    _color = _colorUnmodified = _qnColor3B{255, 255, 255};
    // With no texture the blend is straight alpha and colours are not scaled by opacity. Nothing
    // draws until `scale9` sets a positive size.
    setTexture(nullptr);
    setAnchorPoint(CGPointMake(0.5f, 0.5f));
    _rect = _rectInPixels = CGRectZero;
    return true;
}

bool GameEngineSprite9::initWithTexture(QNTexture2D* texture, CGRect rect) {
    if (!init()) return false;
    setShaderProgram(QNShaderCache::sharedShaderCache()->programForKey(kQNShader_PositionTextureColor));
    setTexture(texture);
    setTextureRect(rect);
    return true;
}

bool GameEngineSprite9::initWithTexture(QNTexture2D* texture) {
    // A null texture gives an empty rectangle.
    const CGSize size = texture ? texture->contentSize() : CGSizeZero;
    return initWithTexture(texture, CGRectMake(0, 0, size.width, size.height));
}

bool GameEngineSprite9::initWithFile(const std::string& file, float leftCapWidth, float topCapHeight) {
    // Caps are stored before `initWithTexture` because it computes texture coordinates from them,
    // and `init` does not clear them.
    _capSize = CGSizeMake(leftCapWidth, topCapHeight);
    _capSizeInPixels = CGSizeMake(leftCapWidth * globalContentScale, topCapHeight * globalContentScale);
    QNTexture2D* texture = QNTextureCache::sharedTextureCache()->addImage(file);
    if (!texture) return false;
    return initWithTexture(texture);
}

void GameEngineSprite9::scale9(CGSize size) {
    _spriteSize = size;
    _spriteSizeInPixels = CGSizeMake(size.width * globalContentScale, size.height * globalContentScale);
    setContentSize(size);
    updateTextureCoords();
    updateVertices();
    updateColor();
}

void GameEngineSprite9::adaptiveScale9(CGSize size) {
    if (size.width <= 0 || size.height <= 0) {
        // Nothing to stretch the caps over.
        scale9(CGSizeZero);
        return;
    }
    float f = 1;
    // Example: caps of 20 by 20 and a size of 30 by 100 give f = 30/40 = 0.75. The sprite is laid
    // out at 40 by 133.3 and scaled by 0.75, so it shows at 30 by 100.
    if (size.width < 2 * _capSize.width) f = size.width / (2 * _capSize.width);
    if (size.height < 2 * _capSize.height && size.height / (2 * _capSize.height) < f) f = size.height / (2 * _capSize.height);
    scale9(CGSizeMake(size.width / f, size.height / f));
    // When the caps fit, f is 1, which also clears any earlier shrink.
    setScale(f);
}

void GameEngineSprite9::setTextureRect(CGRect rect) {
    const CGRect pixels = CGRectMake(rect.origin.x * globalContentScale, rect.origin.y * globalContentScale,
                                     rect.size.width * globalContentScale, rect.size.height * globalContentScale);
    setTextureRectInPixels(pixels, pixels.size);
}

void GameEngineSprite9::setTextureRectInPixels(CGRect rect, CGSize untrimmedSize) {
    (void)untrimmedSize;
    _rectInPixels = rect;
    const float s = globalContentScale;
    _rect = CGRectMake(rect.origin.x / s, rect.origin.y / s, rect.size.width / s, rect.size.height / s);
    updateTextureCoords();
}

void GameEngineSprite9::setTexture(QNTexture2D* texture) {
    _texture = texture;
    updateBlendFunc();
}

void GameEngineSprite9::updateBlendFunc() {
    if (_texture && _texture->hasPremultipliedAlpha()) {
        // Premultiplied textures use the ONE, ONE_MINUS_SRC_ALPHA blend, and the colour is scaled
        // by opacity.
        _blendFunc = _qnBlendFunc{GL_ONE, GL_ONE_MINUS_SRC_ALPHA};
        setOpacityModifyRGB(true);
    } else {
        _blendFunc = _qnBlendFunc{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
        setOpacityModifyRGB(false);
    }
}

void GameEngineSprite9::setColor(_qnColor3B color) {
    _colorUnmodified = _color = color;
    if (_opacityModifyRGB) {
        // Example: a red of 200 at opacity 128 gives 25600/255 = 100 after integer division. The
        // unscaled colour is kept for later opacity changes.
        _color.r = uint8_t(color.r * _opacity / 255);
        _color.g = uint8_t(color.g * _opacity / 255);
        _color.b = uint8_t(color.b * _opacity / 255);
    }
    updateColor();
}

void GameEngineSprite9::setOpacity(uint8_t opacity) {
    _opacity = opacity;
    // The colour is re-applied from the unscaled copy, so the opacity scale is never applied
    // twice.
    if (_opacityModifyRGB) setColor(_colorUnmodified);
    updateColor();
}

void GameEngineSprite9::setOpacityModifyRGB(bool modify) {
    // The current colour is read before the flag changes, then applied again under the new rule.
    const _qnColor3B current = color();
    _opacityModifyRGB = modify;
    setColor(current);
}

void GameEngineSprite9::updateTextureCoords() {
    if (!_texture) return;
    const float tw = float(_texture->pixelsWide()), th = float(_texture->pixelsHigh());
    if (tw <= 0 || th <= 0) return;
    const float cw = _capSizeInPixels.width, ch = _capSizeInPixels.height;
    // The four u columns are the left edge, the end of the left cap, the start of the right cap
    // and the right edge. Both caps have the same width.
    const float u0 = _rectInPixels.origin.x / tw, u1 = u0 + cw / tw, u3 = u0 + _rectInPixels.size.width / tw,
                u2 = u3 - cw / tw;
    const float v0 = _rectInPixels.origin.y / th, v1 = v0 + ch / th, v3 = v0 + _rectInPixels.size.height / th,
                v2 = v3 - ch / th;
    const float u[4] = {u0, u1, u2, u3};
    // Texture v grows downward while y grows upward. Each strip pairs a lower-row vertex with an
    // upper-row vertex at each of its four columns.
    const float rowV[3][2] = {{v0, v1}, {v2, v1}, {v3, v2}};
    for (int strip = 0; strip < 3; ++strip)
        for (int k = 0; k < 4; ++k) {
            Vertex* pair = &_vertexData[strip * 8 + k * 2];
            pair[0].u = pair[1].u = u[k];
            pair[0].v = rowV[strip][0];
            pair[1].v = rowV[strip][1];
        }
}

void GameEngineSprite9::updateVertices() {
    const float w = _spriteSize.width, h = _spriteSize.height;
    const float cw = _capSize.width, ch = _capSize.height;
    const float x[4] = {0, cw, w - cw, w};
    // The top strip spans from h down to h - ch, the middle from ch to h - ch, and the bottom from
    // 0 to ch, to match the texture rows.
    const float rowY[3][2] = {{h, h - ch}, {ch, h - ch}, {0, ch}};
    for (int strip = 0; strip < 3; ++strip)
        for (int k = 0; k < 4; ++k) {
            Vertex* pair = &_vertexData[strip * 8 + k * 2];
            pair[0].x = pair[1].x = x[k];
            pair[0].y = rowY[strip][0];
            pair[1].y = rowY[strip][1];
        }
}

void GameEngineSprite9::updateColor() {
    for (Vertex& v : _vertexData) {
        v.r = _color.r / 255.0f;
        v.g = _color.g / 255.0f;
        v.b = _color.b / 255.0f;
        // RGB may already be scaled by opacity, while alpha is always the opacity itself.
        v.a = _opacity / 255.0f;
    }
}

void GameEngineSprite9::draw() {
    if (!_shaderProgram || _spriteSize.width <= 0 || _spriteSize.height <= 0) return;
    glCacheEnableServerState(_glServerState);
    _shaderProgram->use();
    _shaderProgram->setUniformsForBuiltins();
    // A blend other than the default is set back to ONE, ONE_MINUS_SRC_ALPHA after drawing.
    const bool ownBlend = _blendFunc.src != GL_ONE || _blendFunc.dst != GL_ONE_MINUS_SRC_ALPHA;
    glCacheBlendFunc(_blendFunc.src, _blendFunc.dst);
    glCacheBindTexture(_texture ? _texture->name() : 0);
    glCacheEnableVertexAttribs(kQNVertexAttribFlag_PosColorTex);
    constexpr GLsizei stride = sizeof(Vertex);
    for (int strip = 0; strip < 3; ++strip) {
        const Vertex* first = &_vertexData[strip * 8];
        // The attributes point into the interleaved vertex data with a stride of one vertex,
        // starting at this strip's first vertex.
        glVertexAttribPointer(kQNVertexAttrib_Position, 2, GL_FLOAT, GL_FALSE, stride, &first->x);
        glVertexAttribPointer(kQNVertexAttrib_TexCoords, 2, GL_FLOAT, GL_FALSE, stride, &first->u);
        glVertexAttribPointer(kQNVertexAttrib_Color, 4, GL_FLOAT, GL_FALSE, stride, &first->r);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 8);
        drawCallsThisFrame++;
    }
    if (ownBlend) glCacheBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}
