/*
 * Builds sprites from textures, files, frames, images or a batch node, and keeps one textured quad
 * per sprite current. Every initialiser funnels into the three-argument initWithTexture, which
 * resets state and then sets the texture and then the texture rectangle. A standalone sprite
 * writes its corners in local space at once and draws itself. A batch member instead marks itself
 * dirty, and updateTransform later writes batch-space corners into both its own quad and the atlas
 * slot at _atlasIndex. Colour changes go through updateColor, and transform setters go through
 * setDirtyAfterTransform.
 */
#include "engine/sprites/QNSprite.h"

#include "engine/sprites/QNAnimation.h"
#include "engine/sprites/QNAnimationCache.h"

#include <cstdio>
#include <utility>

#include "engine/gl/QNGLProgram.h"
#include "engine/gl/QNGLStateCache.h"
#include "engine/gl/QNShaderCache.h"
#include "engine/sprites/QNSpriteBatchNode.h"
#include "engine/sprites/QNSpriteFrame.h"
#include "engine/sprites/QNSpriteFrameCache.h"
#include "engine/textures/QNTextureAtlas.h"
#include "engine/textures/QNTextureCache.h"
#include "platform/foundation/Log.h"

extern float globalContentScale;

namespace {
// Reads the child straight from the array's storage and treats it as a sprite. Callers loop i
// below count().
QNSprite* spriteAt(QNArray* children, uint32_t i) { return static_cast<QNSprite*>(children->data->arr[i]); }

// Gives 0 for a missing texture, so name comparisons treat two missing textures as the same.
GLuint nameOf(const QNTexture2D* texture) { return texture ? texture->name() : 0; }
}  // namespace

// ---- construction ----

QNSprite* QNSprite::node() {
    auto* s = new QNSprite();
    return autoreleasedIf(s, s->init());
}

QNSprite* QNSprite::spriteWithTexture(QNTexture2D* texture) {
    auto* s = new QNSprite();
    return autoreleasedIf(s, s->initWithTexture(texture));
}

QNSprite* QNSprite::spriteWithTexture(QNTexture2D* texture, CGRect rect) {
    auto* s = new QNSprite();
    return autoreleasedIf(s, s->initWithTexture(texture, rect));
}

QNSprite* QNSprite::spriteWithFile(const std::string& filename) {
    auto* s = new QNSprite();
    return autoreleasedIf(s, s->initWithFile(filename));
}

QNSprite* QNSprite::spriteWithFile(const std::string& filename, CGRect rect) {
    auto* s = new QNSprite();
    return autoreleasedIf(s, s->initWithFile(filename, rect));
}

QNSprite* QNSprite::spriteWithSpriteFrame(QNSpriteFrame* frame) {
    auto* s = new QNSprite();
    return autoreleasedIf(s, s->initWithSpriteFrame(frame));
}

QNSprite* QNSprite::spriteWithSpriteFrameName(const std::string& frameName) {
    auto* s = new QNSprite();
    return autoreleasedIf(s, s->initWithSpriteFrameName(frameName));
}

QNSprite* QNSprite::spriteWithCGImage(const CGImage* image, const std::string& key) {
    auto* s = new QNSprite();
    return autoreleasedIf(s, s->initWithCGImage(image, key));
}

QNSprite* QNSprite::spriteWithBatchNode(QNSpriteBatchNode* batchNode, CGRect rect) {
    auto* s = new QNSprite();
    return autoreleasedIf(s, s->initWithBatchNode(batchNode, rect));
}

// Makes a blank sprite: with no texture, setTextureCoords returns early and the corners span a
// zero rect.
bool QNSprite::init() { return initWithTexture(nullptr, CGRectZero); }

bool QNSprite::initWithTexture(QNTexture2D* texture) {
    // Uses the whole texture. A null texture gives a zero rect.
    const CGRect rect = texture ? CGRect{CGPointZero, texture->contentSize()} : CGRectZero;
    return initWithTexture(texture, rect);
}

bool QNSprite::initWithTexture(QNTexture2D* texture, CGRect rect) { return initWithTexture(texture, rect, false); }

bool QNSprite::initWithTexture(QNTexture2D* texture, CGRect rect, bool rotated) {
    if (!QNNodeRGBA::init()) return false;
    setShaderProgram(QNShaderCache::sharedShaderCache()->programForKey(kQNShader_PositionTextureColor));
    // _batchNode is cleared before setTexture, because setTexture ignores batch members.
    _dirty = _recursiveDirty = false;
    _opacityModifyRGB = true;
    _blendFunc = {GL_ONE, GL_ONE_MINUS_SRC_ALPHA};
    _flipX = _flipY = false;
    setAnchorPoint(CGPointMake(0.5f, 0.5f));
    _offsetPosition = CGPointZero;
    _hasChildren = false;
    _batchNode = nullptr;
    _quad = {};
    const _qnColor4B white{255, 255, 255, 255};
    _quad.bl.colors = _quad.br.colors = _quad.tl.colors = _quad.tr.colors = white;
    // The texture must be set first, because setTextureRect reads it to compute texture
    // coordinates.
    setTexture(texture);
    setTextureRect(rect, rotated, rect.size);
    // Resets the atlas index and writes local corners. Batch initialisers therefore call
    // setBatchNode after this.
    setBatchNode(nullptr);
    return true;
}

bool QNSprite::initWithFile(const std::string& filename) {
    QNTexture2D* texture = QNTextureCache::sharedTextureCache()->addImage(filename);
    if (!texture) return false;
    return initWithTexture(texture, CGRect{CGPointZero, texture->contentSize()});
}

bool QNSprite::initWithFile(const std::string& filename, CGRect rect) {
    QNTexture2D* texture = QNTextureCache::sharedTextureCache()->addImage(filename);
    if (!texture) return false;
    return initWithTexture(texture, rect);
}

bool QNSprite::initWithSpriteFrame(QNSpriteFrame* frame) {
    if (!frame) return false;
    // The frame's rect is applied here, and setDisplayFrame then adds its offset, rotation and
    // original size.
    if (!initWithTexture(frame->texture(), frame->rect())) return false;
    setDisplayFrame(frame);
    return true;
}

bool QNSprite::initWithSpriteFrameName(const std::string& frameName) {
    QNSpriteFrame* frame = QNSpriteFrameCache::sharedSpriteFrameCache()->spriteFrameByName(frameName);
    if (!frame) {
        QNLog("quarnel: QNSprite: no sprite frame named %s", frameName.c_str());
        return false;
    }
    return initWithSpriteFrame(frame);
}

bool QNSprite::initWithCGImage(const CGImage* image, const std::string& key) {
    QNTexture2D* texture = QNTextureCache::sharedTextureCache()->addCGImage(image, key);
    if (!texture) return false;
    return initWithTexture(texture, CGRect{CGPointZero, texture->contentSize()});
}

bool QNSprite::initWithBatchNode(QNSpriteBatchNode* batchNode, CGRect rect) {
    // Uses the batch's texture; membership is set only after init, which ends by leaving any
    // batch.
    if (!batchNode || !initWithTexture(batchNode->texture(), rect)) return false;
    setBatchNode(batchNode);
    return true;
}

QNSprite::~QNSprite() = default;

std::string QNSprite::description() const {
    char buf[192];
    // snprintf truncates to fit the buffer and always terminates it.
    std::snprintf(buf, sizeof buf, "<%s = %p | Rect = (%.2f,%.2f,%.2f,%.2f) | tag = %ld | atlasIndex = %ld>",
                  className().c_str(), static_cast<const void*>(this), _rect.origin.x, _rect.origin.y,
                  _rect.size.width, _rect.size.height, static_cast<long>(_tag), static_cast<long>(_atlasIndex));
    return buf;
}

// ---- texture rectangle ----

void QNSprite::setTextureRect(CGRect rect) { setTextureRect(rect, false, rect.size); }

void QNSprite::setTextureRect(CGRect rect, bool rotated, CGSize untrimmedSize) {
    _rectRotated = rotated;
    // The content size is the untrimmed size, while _rect covers only the trimmed pixels inside
    // it.
    setContentSize(untrimmedSize);
    _rect = rect;
    setTextureCoords(rect);

    CGPoint relative = _unflippedOffsetPositionFromCenter;
    if (_flipX) relative.x = -relative.x;
    if (_flipY) relative.y = -relative.y;
    // Centres the trimmed rect in the untrimmed size, then adds the offset, which is negated on
    // flipped axes. Example: untrimmed 100x80, rect 60x40, offset (5, -3), no flip: the result is
    // (25, 17); with flipX, x becomes 15.
    _offsetPosition.x = relative.x + (_contentSize.width - _rect.size.width) / 2;
    _offsetPosition.y = relative.y + (_contentSize.height - _rect.size.height) / 2;

    // A batch member leaves its corners to updateTransform, because they depend on its transform
    // to the batch.
    if (_batchNode) {
        setDirty(true);
    } else {
        writeStandalonePositions();
    }
}

// Corners in the sprite's own space, with z 0, used for standalone drawing.
void QNSprite::writeStandalonePositions() {
    const float x1 = _offsetPosition.x, y1 = _offsetPosition.y;
    const float x2 = x1 + _rect.size.width, y2 = y1 + _rect.size.height;
    _quad.bl.vertices = {x1, y1, 0};
    _quad.br.vertices = {x2, y1, 0};
    _quad.tl.vertices = {x1, y2, 0};
    _quad.tr.vertices = {x2, y2, 0};
}

void QNSprite::setTextureCoords(CGRect rect) {
    // A batch member samples the batch atlas's texture, and a standalone sprite samples its own.
    QNTexture2D* texture = _batchNode ? (_textureAtlas ? _textureAtlas->texture() : nullptr) : _texture.get();
    if (!texture) return;
    const float s = globalContentScale;
    // Points times content scale give pixels, then division by the texture's pixel size gives
    // 0..1. Example: scale 2, x 16, width 32, texture 256 pixels wide gives left 0.125 and right
    // 0.375.
    const float x = rect.origin.x * s, y = rect.origin.y * s, w = rect.size.width * s, h = rect.size.height * s;
    const auto W = static_cast<float>(texture->pixelsWide());
    const auto H = static_cast<float>(texture->pixelsHigh());
    // A rotated rect lies turned in the texture, so width and height swap in texture space, and
    // each flip swaps the other pair of coordinates.
    if (_rectRotated) {
        float left = x / W, right = (x + h) / W, top = y / H, bottom = (y + w) / H;
        if (_flipX) std::swap(top, bottom);
        if (_flipY) std::swap(left, right);
        _quad.bl.texCoords = {left, top};
        _quad.br.texCoords = {left, bottom};
        _quad.tl.texCoords = {right, top};
        _quad.tr.texCoords = {right, bottom};
    } else {
        float left = x / W, right = (x + w) / W, top = y / H, bottom = (y + h) / H;
        if (_flipX) std::swap(left, right);
        if (_flipY) std::swap(top, bottom);
        // In texture space v grows downward, so the bottom corners take the larger v.
        _quad.bl.texCoords = {left, bottom};
        _quad.br.texCoords = {right, bottom};
        _quad.tl.texCoords = {left, top};
        _quad.tr.texCoords = {right, top};
    }
}

// ---- frames ----

void QNSprite::setDisplayFrame(QNSpriteFrame* frame) {
    if (!frame) return;
    _unflippedOffsetPositionFromCenter = frame->offset();
    QNTexture2D* texture = frame->texture();
    // Compares GL names rather than pointers, so a different object for the same texture is not
    // set again.
    if (nameOf(texture) != nameOf(_texture)) setTexture(texture);
    _rectRotated = frame->rotated();
    // The offset is stored first because setTextureRect reads it.
    setTextureRect(frame->rect(), _rectRotated, frame->originalSize());
}

QNSpriteFrame* QNSprite::displayFrame() {
    const float s = globalContentScale;
    const CGRect px{{_rect.origin.x * s, _rect.origin.y * s}, {_rect.size.width * s, _rect.size.height * s}};
    // Builds a new frame on each call from the current rect, offset and untrimmed size, each
    // multiplied by the content scale. For example, scale 2 turns a 30x40 rect into 60x80.
    return QNSpriteFrame::frameWithTexture(
        _texture, px, _rectRotated,
        CGPointMake(_unflippedOffsetPositionFromCenter.x * s, _unflippedOffsetPositionFromCenter.y * s),
        CGSizeMake(_contentSize.width * s, _contentSize.height * s));
}

bool QNSprite::isFrameDisplayed(QNSpriteFrame* frame) const {
    if (!frame) return false;
    // Exact comparison of rect, texture name and offset. Rotation and original size are not
    // compared.
    return frame->rect() == _rect && nameOf(frame->texture()) == nameOf(_texture) &&
           frame->offset() == _unflippedOffsetPositionFromCenter;
}

// ---- texture and blending ----

void QNSprite::setTexture(QNTexture2D* texture) {
    // A batch member draws with the batch's texture.
    if (_batchNode) return;
    // Assigns only on a change, but recomputes the blend either way.
    if (_texture.get() != texture) _texture = texture;
    updateBlendFunc();
}

void QNSprite::updateBlendFunc() {
    // A premultiplied texture blends with ONE, and colour is scaled by opacity. Any other texture
    // uses straight alpha with colour left unscaled.
    if (_texture && _texture->hasPremultipliedAlpha()) {
        _blendFunc = {GL_ONE, GL_ONE_MINUS_SRC_ALPHA};
        setOpacityModifyRGB(true);
    } else {
        _blendFunc = {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
        setOpacityModifyRGB(false);
    }
}

void QNSprite::setFlipX(bool flipX) {
    if (_flipX == flipX) return;
    _flipX = flipX;
    // Rebuilding with the current values swaps the texture coordinates and negates the offset for
    // the new flip.
    setTextureRect(_rect, _rectRotated, _contentSize);
}

void QNSprite::setFlipY(bool flipY) {
    if (_flipY == flipY) return;
    _flipY = flipY;
    setTextureRect(_rect, _rectRotated, _contentSize);
}

// ---- batch membership ----

void QNSprite::setBatchNode(QNSpriteBatchNode* batchNode) {
    _batchNode = batchNode;
    if (batchNode) {
        // The sprite shares the batch atlas. Its transform to the batch is identity until the
        // first updateTransform.
        _transformToBatch = CGAffineTransformIdentity;
        _textureAtlas = batchNode->textureAtlas();
    } else {
        _atlasIndex = QNSpriteIndexNotInitialized;
        _textureAtlas = nullptr;
        _recursiveDirty = _dirty = false;
        // Leaving a batch: the corners held batch-space values, so they are rewritten in local
        // space.
        writeStandalonePositions();
    }
}

void QNSprite::updateTransform() {
    if (dirty()) {
        _qnVertex3F bl{0, 0, 0}, br{0, 0, 0}, tl{0, 0, 0}, tr{0, 0, 0};
        // Parents run before their children, because of the loop at 628, so a parent's
        // _shouldBeHidden and _transformToBatch are already current here.
        const bool parentHidden = _parent && _parent != _batchNode && static_cast<QNSprite*>(_parent)->_shouldBeHidden;
        // A hidden sprite keeps all-zero corners, which give a quad of zero area that draws
        // nothing.
        if (!_visible || parentHidden) {
            _shouldBeHidden = true;
        } else {
            _shouldBeHidden = false;
            // A direct child of the batch uses its own transform. A deeper sprite chains it with
            // its parent's transform to the batch.
            const CGAffineTransform t =
                !_parent || _parent == _batchNode
                    ? nodeToParentTransform()
                    : CGAffineTransformConcat(nodeToParentTransform(), static_cast<QNSprite*>(_parent)->_transformToBatch);
            _transformToBatch = t;
            const float x1 = _offsetPosition.x, y1 = _offsetPosition.y;
            const float x2 = x1 + _rect.size.width, y2 = y1 + _rect.size.height;
            const float z = _vertexZ;
            // Applies the affine transform as x' = a*x + c*y + tx. With only a translation of
            // (100, 50), offset (0, 0) and a 20x10 rect, bl is (100, 50) and tr is (120, 60).
            bl = {t.a * x1 + t.c * y1 + t.tx, t.b * x1 + t.d * y1 + t.ty, z};
            br = {t.a * x2 + t.c * y1 + t.tx, t.b * x2 + t.d * y1 + t.ty, z};
            tl = {t.a * x1 + t.c * y2 + t.tx, t.b * x1 + t.d * y2 + t.ty, z};
            tr = {t.a * x2 + t.c * y2 + t.tx, t.b * x2 + t.d * y2 + t.ty, z};
        }
        // The atlas copy is taken before the corners change, and both get them from registers:
        // copying the quad right after writing its corners would wait on those stores.
        _qnV3F_C4B_T2F_Quad* inAtlas = nullptr;
        // Only a sprite with an atlas slot writes there. The whole quad is copied so that colours
        // and texture coordinates match, then the vertices are overwritten.
        if (_textureAtlas && _atlasIndex != QNSpriteIndexNotInitialized) {
            inAtlas = _textureAtlas->quadForUpdate(_atlasIndex);
            if (inAtlas) *inAtlas = _quad;
        }
        _quad.bl.vertices = bl;
        _quad.br.vertices = br;
        _quad.tl.vertices = tl;
        _quad.tr.vertices = tr;
        if (inAtlas) {
            inAtlas->bl.vertices = bl;
            inAtlas->br.vertices = br;
            inAtlas->tl.vertices = tl;
            inAtlas->tr.vertices = tr;
        }
        _recursiveDirty = false;
        setDirty(false);
    }
    // Children are visited even when this sprite was clean, because they can be dirty on their
    // own.
    if (_hasChildren && _children) {
        for (uint32_t i = 0; i < _children->count(); ++i) spriteAt(_children, i)->updateTransform();
    }
}

void QNSprite::setDirtyRecursively(bool dirty) {
    _recursiveDirty = dirty;
    setDirty(dirty);
    if (_hasChildren && _children) {
        // Children are always marked true, whatever value this call got.
        for (uint32_t i = 0; i < _children->count(); ++i) spriteAt(_children, i)->setDirtyRecursively(true);
    }
}

void QNSprite::setDirtyAfterTransform() {
    // Outside a batch this does nothing. A set _recursiveDirty means the subtree is already
    // marked, so several setters in one frame walk it only once.
    if (!_batchNode || _recursiveDirty) return;
    _recursiveDirty = true;
    setDirty(true);
    if (_hasChildren && _children) {
        for (uint32_t i = 0; i < _children->count(); ++i) spriteAt(_children, i)->setDirtyRecursively(true);
    }
}

void QNSprite::setReorderChildDirtyRecursively() {
    if (_isReorderChildDirty) return;
    _isReorderChildDirty = true;
    // Flags ancestors up to the batch. The walk stops at one already flagged, because its own
    // ancestors were flagged when it was.
    for (QNNode* node = _parent; node && node != _batchNode; node = node->parent()) {
        auto* sprite = static_cast<QNSprite*>(node);
        if (sprite->_isReorderChildDirty) break;
        sprite->_isReorderChildDirty = true;
    }
}

// ---- colour ----

void QNSprite::updateColor() {
    // Example with premultiplying: colour (200, 100, 50) at opacity 128 becomes (100, 50, 25, 128)
    // in integer maths.
    _qnColor4B c{_displayedColor.r, _displayedColor.g, _displayedColor.b, _displayedOpacity};
    if (_opacityModifyRGB) {
        c.r = static_cast<uint8_t>(c.r * c.a / 255);
        c.g = static_cast<uint8_t>(c.g * c.a / 255);
        c.b = static_cast<uint8_t>(c.b * c.a / 255);
    }
    _quad.bl.colors = _quad.br.colors = _quad.tl.colors = _quad.tr.colors = c;
    // A sprite in an atlas slot writes it now. A batch member without a slot is marked dirty
    // instead. A standalone sprite's quad is read directly by draw.
    if (_batchNode) {
        if (_atlasIndex != QNSpriteIndexNotInitialized && _textureAtlas) {
            _textureAtlas->updateQuad(&_quad, _atlasIndex);
        } else {
            setDirty(true);
        }
    }
}

void QNSprite::setColor(_qnColor3B color) {
    QNNodeRGBA::setColor(color);
    updateColor();
}

void QNSprite::updateDisplayedColor(_qnColor3B parentColor) {
    // The base first updates the displayed values that updateColor reads.
    QNNodeRGBA::updateDisplayedColor(parentColor);
    updateColor();
}

void QNSprite::setOpacity(uint8_t opacity) {
    QNNodeRGBA::setOpacity(opacity);
    updateColor();
}

void QNSprite::updateDisplayedOpacity(uint8_t parentOpacity) {
    QNNodeRGBA::updateDisplayedOpacity(parentOpacity);
    updateColor();
}

void QNSprite::setOpacityModifyRGB(bool modify) {
    // Also reached from updateBlendFunc during init. An unchanged value skips the colour rewrite.
    if (_opacityModifyRGB == modify) return;
    _opacityModifyRGB = modify;
    updateColor();
}

// ---- node operations ----

void QNSprite::setPosition(CGPoint position) {
    QNNodeRGBA::setPosition(position);
    // Each transform setter follows this pattern: base setter first, then marking dirty, which
    // matters only inside a batch.
    setDirtyAfterTransform();
}

void QNSprite::setRotation(float degrees) {
    QNNodeRGBA::setRotation(degrees);
    setDirtyAfterTransform();
}

void QNSprite::setRotationX(float degrees) {
    QNNodeRGBA::setRotationX(degrees);
    setDirtyAfterTransform();
}

void QNSprite::setRotationY(float degrees) {
    QNNodeRGBA::setRotationY(degrees);
    setDirtyAfterTransform();
}

void QNSprite::setSkewX(float degrees) {
    QNNodeRGBA::setSkewX(degrees);
    setDirtyAfterTransform();
}

void QNSprite::setSkewY(float degrees) {
    QNNodeRGBA::setSkewY(degrees);
    setDirtyAfterTransform();
}

void QNSprite::setScaleX(float scale) {
    QNNodeRGBA::setScaleX(scale);
    setDirtyAfterTransform();
}

void QNSprite::setScaleY(float scale) {
    QNNodeRGBA::setScaleY(scale);
    setDirtyAfterTransform();
}

void QNSprite::setScale(float scale) {
    QNNodeRGBA::setScale(scale);
    setDirtyAfterTransform();
}

void QNSprite::setVertexZ(float z) {
    QNNodeRGBA::setVertexZ(z);
    setDirtyAfterTransform();
}

void QNSprite::setAnchorPoint(CGPoint anchorPoint) {
    QNNodeRGBA::setAnchorPoint(anchorPoint);
    setDirtyAfterTransform();
}

void QNSprite::setVisible(bool visible) {
    QNNodeRGBA::setVisible(visible);
    // Visibility is treated as a transform change, because updateTransform zeroes the corners of
    // hidden sprites.
    setDirtyAfterTransform();
}

void QNSprite::addChild(QNNode* child, int z, int tag) {
    // Refusals (no child, a second parent) are the node's to log.
    if (!child || child->parent()) {
        QNNodeRGBA::addChild(child, z, tag);
        return;
    }
    if (_batchNode) {
        auto* sprite = dynamic_cast<QNSprite*>(child);
        // Everything below a batch shares its atlas: only sprites fit there.
        if (!sprite) {
            QNLog("quarnel: QNSprite: only sprites can be children of a sprite in a batch");
            return;
        }
        // Holds a reference to the child while appendChild works on it.
        Ref<QNSprite> keep(sprite);
        // Only a sprite that already has an atlas slot puts the child into the batch now. If
        // appendChild fails, the child is not added.
        if (_atlasIndex != QNSpriteIndexNotInitialized && !_batchNode->appendChild(sprite)) return;
        if (!_isReorderChildDirty) setReorderChildDirtyRecursively();
    }
    QNNodeRGBA::addChild(child, z, tag);
    // Lets the child loops elsewhere be skipped while the sprite has no children.
    _hasChildren = true;
}

void QNSprite::reorderChild(QNNode* child, int z) {
    // A null child or an unchanged z does nothing. The batch is asked to reorder once for each
    // dirty cycle.
    if (!child || z == child->zOrder()) return;
    if (_batchNode && !_isReorderChildDirty) {
        setReorderChildDirtyRecursively();
        _batchNode->reorderBatch(true);
    }
    QNNodeRGBA::reorderChild(child, z);
}

void QNSprite::removeChild(QNNode* child, bool cleanup) {
    if (!child || !_children || !_children->containsObject(child)) return;
    if (_batchNode && _atlasIndex != QNSpriteIndexNotInitialized) {
        // Removed from the atlas before the base drops the child.
        _batchNode->removeSpriteFromAtlas(static_cast<QNSprite*>(child));
    }
    QNNodeRGBA::removeChild(child, cleanup);
    _hasChildren = _children->count() > 0;
}

void QNSprite::removeAllChildrenWithCleanup(bool cleanup) {
    if (_batchNode && _children) {
        // Each child leaves the batch atlas before the base removes them all.
        for (uint32_t i = 0; i < _children->count(); ++i) _batchNode->removeSpriteFromAtlas(spriteAt(_children, i));
    }
    QNNodeRGBA::removeAllChildrenWithCleanup(cleanup);
    _hasChildren = false;
}

void QNSprite::sortAllChildren() {
    if (!_isReorderChildDirty) return;
    QNNodeRGBA::sortAllChildren();
    // In a batch, children are sorted too. The flag is cleared only after they are sorted.
    if (_batchNode && _children) {
        for (uint32_t i = 0; i < _children->count(); ++i) spriteAt(_children, i)->sortAllChildren();
    }
    _isReorderChildDirty = false;
}

namespace {
// With full alpha the usual blends give the source back unchanged: blending would only cost.
bool coversWhatIsBelow(const _qnBlendFunc& blend, const QNTexture2D* texture, uint8_t opacity) {
    const bool usualBlend = blend.dst == GL_ONE_MINUS_SRC_ALPHA && (blend.src == GL_ONE || blend.src == GL_SRC_ALPHA);
    return usualBlend && texture && texture->isOpaque() && opacity == 255;
}
}  // namespace

void QNSprite::draw() {
    if (!_shaderProgram) return;
    glCacheEnableServerState(_glServerState);
    QNGLProgram* program = _shaderProgram;
    bool opaque = false;
    // The shader cache is asked only for sprites that could skip blending: most sprites are not.
    if (coversWhatIsBelow(_blendFunc, _texture, _displayedOpacity)) {
        QNShaderCache* shaders = QNShaderCache::sharedShaderCache();
        // Blending is skipped only with the default textured-colour shader; a custom shader keeps
        // its blend.
        opaque = _shaderProgram == shaders->programForKey(kQNShader_PositionTextureColor);
        // Untinted and opaque, the colour multiplies by one: the texture alone gives the same pixels.
        const bool untinted = _displayedColor.r == 255 && _displayedColor.g == 255 && _displayedColor.b == 255;
        QNGLProgram* plain = opaque && untinted ? shaders->programForKey(kQNShader_PositionTexture) : nullptr;
        if (plain) program = plain;
    }
    program->use();
    program->setUniformsForBuiltins();
    // Opaque quads are written with (ONE, ZERO), which replaces the pixels below.
    glCacheBlendFunc(opaque ? GLenum(GL_ONE) : _blendFunc.src, opaque ? GLenum(GL_ZERO) : _blendFunc.dst);
    glCacheBindTexture(nameOf(_texture));
    glCacheEnableVertexAttribs(kQNVertexAttribFlag_PosColorTex);
    constexpr GLsizei stride = sizeof(_qnV3F_C4B_T2F);
    // The attribute pointers start at the tl corner's fields and step by whole vertices; four
    // vertices make a strip of two triangles.
    const auto* base = reinterpret_cast<const char*>(&_quad.tl);
    glVertexAttribPointer(kQNVertexAttrib_Position, 3, GL_FLOAT, GL_FALSE, stride,
                          base + offsetof(_qnV3F_C4B_T2F, vertices));
    glVertexAttribPointer(kQNVertexAttrib_TexCoords, 2, GL_FLOAT, GL_FALSE, stride,
                          base + offsetof(_qnV3F_C4B_T2F, texCoords));
    glVertexAttribPointer(kQNVertexAttrib_Color, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          base + offsetof(_qnV3F_C4B_T2F, colors));
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    drawCallsThisFrame++;
    // Draws that take the blend state as they find it find the sprite's own.
    if (opaque) glCacheBlendFunc(_blendFunc.src, _blendFunc.dst);
}

void QNSprite::setDisplayFrameWithAnimationName(const std::string& animationName, int index) {
    QNAnimation* animation = QNAnimationCache::sharedAnimationCache()->animationByName(animationName);
    if (!animation) {
        QNLog("quarnel: QNSprite: no animation named '%s'", animationName.c_str());
        return;
    }
    const auto& frames = animation->frames();
    // An index from data must not reach past the animation's frames.
    if (index < 0 || size_t(index) >= frames.size()) {
        QNLog("quarnel: QNSprite: animation '%s' has no frame %d", animationName.c_str(), index);
        return;
    }
    // A frame with no sprite frame is ignored by setDisplayFrame.
    setDisplayFrame(frames[size_t(index)]->spriteFrame());
}
