/*
 * Describes one image inside a texture: which texture, or the file name it is loaded from on
 * demand, plus a rectangle, a quarter-turn flag, a trim offset and the untrimmed size. The rect
 * and the offset are kept in both points and pixels, and each setter rewrites both forms through
 * globalContentScale. Every initializer ends in initWith; the point-based ones convert to pixels
 * first and describe an untrimmed, unrotated frame.
 */
#include "engine/sprites/QNSpriteFrame.h"

#include <cstdio>

#include "engine/textures/QNTextureCache.h"

// Read at each conversion, so values converted under different scales do not match.
extern float globalContentScale;

namespace {
// Example: at scale 2, the pixel rect (10, 20, 64, 32) becomes (5, 10, 32, 16) in points.
CGRect toPoints(CGRect r) {
    const float s = globalContentScale;
    return {{r.origin.x / s, r.origin.y / s}, {r.size.width / s, r.size.height / s}};
}
CGRect toPixels(CGRect r) {
    const float s = globalContentScale;
    return {{r.origin.x * s, r.origin.y * s}, {r.size.width * s, r.size.height * s}};
}
}  // namespace

QNSpriteFrame* QNSpriteFrame::frameWithTexture(QNTexture2D* texture, CGRect rect) {
    auto* f = new QNSpriteFrame();
    return autoreleasedIf(f, f->initWithTexture(texture, rect));
}

QNSpriteFrame* QNSpriteFrame::frameWithTextureFilename(const std::string& filename, CGRect rect) {
    auto* f = new QNSpriteFrame();
    return autoreleasedIf(f, f->initWithTextureFilename(filename, rect));
}

QNSpriteFrame* QNSpriteFrame::frameWithTexture(QNTexture2D* texture, CGRect rectInPixels, bool rotated,
                                               CGPoint offset, CGSize originalSize) {
    auto* f = new QNSpriteFrame();
    return autoreleasedIf(f, f->initWithTexture(texture, rectInPixels, rotated, offset, originalSize));
}

QNSpriteFrame* QNSpriteFrame::frameWithTextureFilename(const std::string& filename, CGRect rectInPixels,
                                                       bool rotated, CGPoint offset, CGSize originalSize) {
    auto* f = new QNSpriteFrame();
    return autoreleasedIf(f, f->initWithTextureFilename(filename, rectInPixels, rotated, offset, originalSize));
}

bool QNSpriteFrame::initWith(QNTexture2D* texture, const std::string& filename, CGRect rectInPixels, bool rotated,
                             CGPoint offset, CGSize originalSize) {
    // A frame made from a file name keeps a null texture here; texture() resolves it through the
    // cache.
    _texture = texture;
    _textureFilename = filename;
    setRectInPixels(rectInPixels);
    _rotated = rotated;
    setOffsetInPixels(offset);
    _originalSizeInPixels = originalSize;
    // The untrimmed size is given in pixels, and its point form is derived here.
    _originalSize = {originalSize.width / globalContentScale, originalSize.height / globalContentScale};
    return true;
}

bool QNSpriteFrame::initWithTexture(QNTexture2D* texture, CGRect rectInPixels, bool rotated, CGPoint offset,
                                    CGSize originalSize) {
    return initWith(texture, "", rectInPixels, rotated, offset, originalSize);
}

bool QNSpriteFrame::initWithTextureFilename(const std::string& filename, CGRect rectInPixels, bool rotated,
                                            CGPoint offset, CGSize originalSize) {
    return initWith(nullptr, filename, rectInPixels, rotated, offset, originalSize);
}

bool QNSpriteFrame::initWithTexture(QNTexture2D* texture, CGRect rect) {
    // The untrimmed size equals the rect and the offset is zero, so the frame shows the whole
    // rect.
    const CGRect px = toPixels(rect);
    return initWithTexture(texture, px, false, CGPointZero, px.size);
}

bool QNSpriteFrame::initWithTextureFilename(const std::string& filename, CGRect rect) {
    const CGRect px = toPixels(rect);
    return initWithTextureFilename(filename, px, false, CGPointZero, px.size);
}

QNSpriteFrame* QNSpriteFrame::copy() const {
    auto* f = new QNSpriteFrame();
    // Unlike the factories, the copy is not passed through autoreleasedIf. The texture is set
    // after the filename, so both carry over.
    f->initWithTextureFilename(_textureFilename, _rectInPixels, _rotated, _offsetInPixels, _originalSizeInPixels);
    f->setTexture(_texture);
    return f;
}

std::string QNSpriteFrame::description() const {
    char buf[256];
    // The rect is printed in points and the offset in pixels. An empty file name prints as
    // "(null)", and longer output is cut at the buffer size.
    std::snprintf(buf, sizeof buf, "<%s = %p | Texture=%s, Rect = (%.2f,%.2f,%.2f,%.2f)> rotated:%d offset=(%.2f,%.2f)",
                  className().c_str(), static_cast<const void*>(this),
                  _textureFilename.empty() ? "(null)" : _textureFilename.c_str(), _rect.origin.x, _rect.origin.y,
                  _rect.size.width, _rect.size.height, _rotated ? 1 : 0, _offsetInPixels.x, _offsetInPixels.y);
    return buf;
}

QNTexture2D* QNSpriteFrame::texture() const {
    if (_texture) return _texture;
    // The looked-up texture is not stored, so each call goes through the cache again.
    if (!_textureFilename.empty()) return QNTextureCache::sharedTextureCache()->addImage(_textureFilename);
    return nullptr;
}

void QNSpriteFrame::setTexture(QNTexture2D* texture) {
    // Assigns only when the texture changes.
    if (_texture.get() != texture) _texture = texture;
}

// Each setter writes one form and derives the other, so points and pixels stay in step.
void QNSpriteFrame::setRect(CGRect rect) {
    _rect = rect;
    _rectInPixels = toPixels(rect);
}

void QNSpriteFrame::setRectInPixels(CGRect rectInPixels) {
    _rectInPixels = rectInPixels;
    _rect = toPoints(rectInPixels);
}

void QNSpriteFrame::setOffset(CGPoint offset) {
    _offset = offset;
    _offsetInPixels = {offset.x * globalContentScale, offset.y * globalContentScale};
}

void QNSpriteFrame::setOffsetInPixels(CGPoint offsetInPixels) {
    _offsetInPixels = offsetInPixels;
    _offset = {offsetInPixels.x / globalContentScale, offsetInPixels.y / globalContentScale};
}
