/*
 * Builds and draws the vertices of a progress timer. A new percentage goes from setPercentage to
 * updateProgress, which calls updateRadial or updateBar. These map alpha-space points onto the
 * sprite's quad through setVertex, which writes positions and texture coordinates, and they copy
 * the sprite's top-left colour into every vertex. Changing the sprite, type or direction discards
 * the vertices so the next update rebuilds them. setMidpoint and setBarChangeRate only store their
 * value, so the shape follows at the next percentage change. draw issues one or two GL draws from
 * whatever vertex data exists.
 */
#include "engine/transitions/QNProgressTimer.h"

#include <cfloat>
#include <cstddef>

#include "engine/gl/QNGLProgram.h"
#include "engine/gl/QNGLStateCache.h"
#include "engine/gl/QNShaderCache.h"
#include "engine/sprites/QNSprite.h"
#include "engine/support/QNPointExtension.h"

namespace {
// One full turn in radians; the percentage is scaled onto it to get the sweep angle.
constexpr float kTwoPi = 6.2831855f;
}

QNProgressTimer* QNProgressTimer::progressWithSprite(QNSprite* sprite) {
    auto* timer = new QNProgressTimer();
    return autoreleasedIf(timer, timer->initWithSprite(sprite));
}

// A timer without a sprite builds no geometry and draws nothing until a sprite is set.
bool QNProgressTimer::init() { return initWithSprite(nullptr); }

bool QNProgressTimer::initWithSprite(QNSprite* sprite) {
    if (!QNNodeRGBA::init()) return false;
    _percentage = 0;
    discardVertexData();
    setAnchorPoint(CGPointMake(0.5f, 0.5f));
    _type = kQNProgressTimerTypeRadial;
    _reverseDirection = false;
    setMidpoint(CGPointMake(0.5f, 0.5f));
    setBarChangeRate(CGPointMake(1, 1));
    // setSprite returns at once when given the sprite already held, so with nullptr on a fresh
    // timer the content size is not set here.
    setSprite(sprite);
    setShaderProgram(QNShaderCache::sharedShaderCache()->programForKey(kQNShader_PositionTextureColor));
    return true;
}

QNProgressTimer::~QNProgressTimer() = default;

void QNProgressTimer::discardVertexData() {
    _vertexData.clear();
    _vertexDataCount = 0;
}

void QNProgressTimer::setPercentage(float percentage) {
    // The raw value is compared, so setting the current percentage again rebuilds nothing; after a
    // discard the vertices stay empty until a different percentage arrives.
    if (_percentage == percentage) return;
    // 150 becomes 100 and -5 becomes 0.
    _percentage = clampFloat(percentage, 0, 100);
    updateProgress();
}

void QNProgressTimer::setSprite(QNSprite* sprite) {
    if (_sprite.get() == sprite) return;
    _sprite = sprite;
    // The node takes the sprite's size; without a sprite it is zero.
    setContentSize(sprite ? sprite->contentSize() : CGSizeZero);
    discardVertexData();
}

void QNProgressTimer::setType(QNProgressTimerType type) {
    if (type == _type) return;
    discardVertexData();
    _type = type;
}

void QNProgressTimer::setReverseDirection(bool reverse) {
    if (reverse == _reverseDirection) return;
    _reverseDirection = reverse;
    discardVertexData();
}

void QNProgressTimer::setMidpoint(CGPoint midpoint) {
    // (1.5, -0.2) becomes (1, 0). The shape is not rebuilt here.
    _midpoint = pointClamp(midpoint, CGPointZero, CGPointMake(1, 1));
}

_qnColor3B QNProgressTimer::color() const { return _sprite ? _sprite->color() : QNNodeRGBA::color(); }

void QNProgressTimer::setColor(_qnColor3B color) {
    if (_sprite) _sprite->setColor(color);
    // Without a sprite the value is not stored, and color() then reports QNNodeRGBA's own colour.
    updateColor();
}

uint8_t QNProgressTimer::opacity() const { return _sprite ? _sprite->opacity() : QNNodeRGBA::opacity(); }

void QNProgressTimer::setOpacity(uint8_t opacity) {
    if (_sprite) _sprite->setOpacity(opacity);
    updateColor();
}

// ---- alpha space ----

_qnTex2F QNProgressTimer::textureCoordFromAlphaPoint(CGPoint alpha) const {
    // Texture coordinates are blended between the quad's bottom-left and top-right corners: with u
    // from 0.2 to 0.6, alpha.x 0.5 gives u 0.4.
    if (!_sprite) return _qnTex2F{0, 0};
    const _qnV3F_C4B_T2F_Quad quad = _sprite->quad();
    const _qnTex2F min = quad.bl.texCoords;
    const _qnTex2F max = quad.tr.texCoords;
    // A rotated frame lies on its side in the atlas.
    if (_sprite->textureRectRotated()) alpha = CGPointMake(alpha.y, alpha.x);
    return _qnTex2F{min.u * (1 - alpha.x) + max.u * alpha.x, min.v * (1 - alpha.y) + max.v * alpha.y};
}

_qnVertex2F QNProgressTimer::vertexFromAlphaPoint(CGPoint alpha) const {
    if (!_sprite) return _qnVertex2F{0, 0};
    const _qnV3F_C4B_T2F_Quad quad = _sprite->quad();
    const _qnVertex3F min = quad.bl.vertices;
    const _qnVertex3F max = quad.tr.vertices;
    // Only the bottom-left and top-right corners are used, so the quad is treated as an
    // axis-aligned rectangle; with x from 0 to 100, alpha.x 0.25 gives 25.
    return _qnVertex2F{min.x * (1 - alpha.x) + max.x * alpha.x, min.y * (1 - alpha.y) + max.y * alpha.y};
}

CGPoint QNProgressTimer::boundaryTexCoord(int8_t index) const {
    // Corners in sweep order. The normal order goes top right, bottom right, bottom left, top
    // left; the reversed order is its mirror, starting at top left. An index outside 0..3 gives
    // (0, 0).
    static const CGPoint normal[4] = {{1, 1}, {1, 0}, {0, 0}, {0, 1}};
    static const CGPoint reversed[4] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
    if (index < 0 || index >= 4) return CGPointZero;
    return _reverseDirection ? reversed[index] : normal[index];
}

void QNProgressTimer::setVertex(int index, CGPoint alpha) {
    // The index must be below the vector's size; operator[] does not check it.
    _vertexData[size_t(index)].vertices = vertexFromAlphaPoint(alpha);
    _vertexData[size_t(index)].texCoords = textureCoordFromAlphaPoint(alpha);
}

void QNProgressTimer::updateColor() {
    // All vertices take the colour of the sprite's top-left vertex. This does nothing before any
    // geometry exists.
    if (!_sprite || _vertexData.empty()) return;
    const _qnColor4B colour = _sprite->quad().tl.colors;
    for (auto& vertex : _vertexData) vertex.colors = colour;
}

// ---- geometry ----

void QNProgressTimer::updateProgress() {
    // Any type other than radial is drawn as a bar.
    if (_type == kQNProgressTimerTypeRadial)
        updateRadial();
    else
        updateBar();
}

void QNProgressTimer::updateRadial() {
    if (!_sprite) return;
    const float alpha = _percentage / 100.0f;
    // Not reversed uses 1 - alpha, so 25% gives three quarters of a turn; reversed gives a
    // quarter.
    const float angle = kTwoPi * (_reverseDirection ? alpha : 1 - alpha);
    const CGPoint topMid = CGPointMake(_midpoint.x, 1);
    const CGPoint percentagePt = pointRotateAround(topMid, _midpoint, angle);

    int index = 0;
    CGPoint hit = CGPointZero;
    // Exact 0 and 100 skip the intersection search. Index 0 gives a three-vertex fan (midpoint,
    // top middle, top middle) that covers nothing. Index 4 gives seven vertices: midpoint, top
    // middle, all four corners and top middle again.
    if (alpha == 0.0f) {
        hit = topMid;
        index = 0;
    } else if (alpha == 1.0f) {
        hit = topMid;
        index = 4;
    } else {
        // The edge the sweep line leaves the quad through; the top edge is split at the midpoint.
        float minT = FLT_MAX;
        // Edges 0 and 4 are the two halves of the top edge, split at the midpoint's x. In the
        // normal order, edges 1 to 3 are the right, bottom and left edges.
        for (int i = 0; i <= 4; ++i) {
            const int previous = (i + 3) % 4;
            CGPoint edgeA = boundaryTexCoord(int8_t(i % 4));
            CGPoint edgeB = boundaryTexCoord(int8_t(previous));
            if (i == 0) edgeB = pointLerp(edgeA, edgeB, 1 - _midpoint.x);
            else if (i == 4) edgeA = pointLerp(edgeA, edgeB, 1 - _midpoint.x);
            float s = 0, t = 0;
            // Parallel lines give no crossing and are skipped. Edges 0 and 4 lie on the same line,
            // so the s range tells the two halves apart. For the other edges, the crossing with
            // the smallest t >= 0 along the ray from the midpoint is where the ray leaves the
            // square, because the midpoint lies inside it.
            if (!lineIntersectionParams(edgeA, edgeB, _midpoint, percentagePt, &s, &t)) continue;
            if ((i == 0 || i == 4) && !(0 <= s && s <= 1)) continue;
            if (t >= 0 && t < minT) {
                minT = t;
                index = i;
            }
        }
        // The point at parameter minT on the ray from the midpoint through percentagePt.
        hit = CGPointMake(_midpoint.x + (percentagePt.x - _midpoint.x) * minT,
                          _midpoint.y + (percentagePt.y - _midpoint.y) * minT);
    }

    // Midpoint, top middle, the index corners passed, then the hit point. For example, a sweep
    // that ends on the right edge (index 1) needs 4 vertices.
    const int count = index + 3;
    bool fresh = false;
    // A rebuild happens only when the count changes; otherwise the earlier vertices are kept and
    // only the last one moves.
    if (_vertexDataCount != count) {
        fresh = true;
        _vertexData.assign(size_t(count), _qnV2F_C4B_T2F{});
        _vertexDataCount = count;
    }
    // Colours go into the fresh vertices first, because setVertex writes only positions and
    // texture coordinates.
    updateColor();
    if (fresh) {
        setVertex(0, _midpoint);
        setVertex(1, topMid);
        for (int i = 0; i < index; ++i) setVertex(i + 2, boundaryTexCoord(int8_t(i)));
    }
    setVertex(count - 1, hit);
}

void QNProgressTimer::updateBar() {
    if (!_sprite) return;
    const float alpha = _percentage / 100.0f;
    // Half the rectangle's size on each axis. A rate of 1 grows with alpha (alpha / 2), while a
    // rate of 0 stays at 0.5, the full size. With rate (1, 0) at 50% the offset is (0.25, 0.5):
    // half width, full height.
    const CGPoint offset = CGPointMake(((1 - _barChangeRate.x) + alpha * _barChangeRate.x) * 0.5f,
                                       ((1 - _barChangeRate.y) + alpha * _barChangeRate.y) * 0.5f);
    CGPoint min = CGPointMake(_midpoint.x - offset.x, _midpoint.y - offset.y);
    CGPoint max = CGPointMake(_midpoint.x + offset.x, _midpoint.y + offset.y);
    // Pushed back inside the quad, keeping the size.
    if (min.x < 0) {
        max.x -= min.x;
        min.x = 0;
    }
    if (max.x > 1) {
        min.x -= max.x - 1;
        max.x = 1;
    }
    if (min.y < 0) {
        max.y -= min.y;
        min.y = 0;
    }
    if (max.y > 1) {
        min.y -= max.y - 1;
        max.y = 1;
    }

    // One strip of four vertices covering the rectangle: top left, bottom left, top right, bottom
    // right.
    if (!_reverseDirection) {
        if (_vertexData.empty()) {
            _vertexData.assign(4, _qnV2F_C4B_T2F{});
            _vertexDataCount = 4;
        }
        setVertex(0, CGPointMake(min.x, max.y));
        setVertex(1, CGPointMake(min.x, min.y));
        setVertex(2, CGPointMake(max.x, max.y));
        setVertex(3, CGPointMake(max.x, min.y));
    } else {
        // Eight vertices drawn as two strips: vertices 0 to 3 run from the quad's left edge to the
        // rectangle's left side, and 4 to 7 from its right side to the quad's right edge. Together
        // they show the full-height areas beside the rectangle. The outer vertices are set only
        // when the vector is first built.
        if (_vertexData.empty()) {
            _vertexData.assign(8, _qnV2F_C4B_T2F{});
            _vertexDataCount = 8;
            setVertex(0, CGPointMake(0, 1));
            setVertex(1, CGPointMake(0, 0));
            setVertex(6, CGPointMake(1, 1));
            setVertex(7, CGPointMake(1, 0));
        }
        setVertex(2, CGPointMake(min.x, max.y));
        setVertex(3, CGPointMake(min.x, min.y));
        setVertex(4, CGPointMake(max.x, max.y));
        setVertex(5, CGPointMake(max.x, min.y));
    }
    updateColor();
}

// ---- drawing ----

void QNProgressTimer::draw() {
    // Nothing is drawn before the first geometry update, or without a sprite or shader.
    if (_vertexData.empty() || !_sprite || !_shaderProgram) return;
    glCacheEnableServerState(_glServerState);
    _shaderProgram->use();
    _shaderProgram->setUniformsForBuiltins();
    const _qnBlendFunc blend = _sprite->blendFunc();
    glCacheBlendFunc(blend.src, blend.dst);
    glCacheEnableVertexAttribs(kQNVertexAttribFlag_PosColorTex);
    // Texture name 0 is bound when the sprite has no texture.
    glCacheBindTexture(_sprite->texture() ? _sprite->texture()->name() : 0);

    // The attribute offsets come from the struct, and the assert holds its size at 20 bytes.
    static_assert(sizeof(_qnV2F_C4B_T2F) == 20, "the vertex layout is 20 bytes");
    constexpr GLsizei stride = sizeof(_qnV2F_C4B_T2F);
    const auto* base = reinterpret_cast<const char*>(_vertexData.data());
    glVertexAttribPointer(kQNVertexAttrib_Position, 2, GL_FLOAT, GL_FALSE, stride,
                          base + offsetof(_qnV2F_C4B_T2F, vertices));
    glVertexAttribPointer(kQNVertexAttrib_Color, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          base + offsetof(_qnV2F_C4B_T2F, colors));
    glVertexAttribPointer(kQNVertexAttrib_TexCoords, 2, GL_FLOAT, GL_FALSE, stride,
                          base + offsetof(_qnV2F_C4B_T2F, texCoords));

    if (_type == kQNProgressTimerTypeRadial) {
        // The fan uses every radial vertex.
        glDrawArrays(GL_TRIANGLE_FAN, 0, _vertexDataCount);
        drawCallsThisFrame++;
    } else if (!_reverseDirection) {
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        drawCallsThisFrame++;
    } else {
        // Two strips of four vertices each; the second starts at vertex 4.
        glDrawArrays(GL_TRIANGLE_STRIP, 0, _vertexDataCount / 2);
        glDrawArrays(GL_TRIANGLE_STRIP, 4, _vertexDataCount / 2);
        drawCallsThisFrame += 2;
    }
}
