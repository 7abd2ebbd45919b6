#pragma once
// One rectangle of a texture (a sprite sheet) with how it was packed: trimmed of transparent
// borders (offset and untrimmed size) and possibly stored turned by a quarter turn.
#include <string>

#include "engine/textures/QNTexture2D.h"
#include "platform/foundation/Geometry.h"
#include "platform/foundation/NSObject.h"

class QNSpriteFrame : public NSObject {
public:
    static QNSpriteFrame* frameWithTexture(QNTexture2D* texture, CGRect rect);
    static QNSpriteFrame* frameWithTextureFilename(const std::string& filename, CGRect rect);
    static QNSpriteFrame* frameWithTexture(QNTexture2D* texture, CGRect rectInPixels, bool rotated, CGPoint offset,
                                           CGSize originalSize);
    static QNSpriteFrame* frameWithTextureFilename(const std::string& filename, CGRect rectInPixels, bool rotated,
                                                   CGPoint offset, CGSize originalSize);

    QNSpriteFrame() = default;
    // Rectangle, offset and size in pixels; points are derived.
    bool initWithTexture(QNTexture2D* texture, CGRect rectInPixels, bool rotated, CGPoint offset,
                         CGSize originalSize);
    bool initWithTextureFilename(const std::string& filename, CGRect rectInPixels, bool rotated, CGPoint offset,
                                 CGSize originalSize);
    // Rectangle in points.
    bool initWithTexture(QNTexture2D* texture, CGRect rect);
    bool initWithTextureFilename(const std::string& filename, CGRect rect);
    // Owned by the caller.
    QNSpriteFrame* copy() const;
    std::string description() const override;

    // The texture, or the texture cache's texture of the file name (not stored), or nullptr.
    QNTexture2D* texture() const;
    void setTexture(QNTexture2D* texture);

    CGRect rect() const { return _rect; }
    void setRect(CGRect rect);
    CGRect rectInPixels() const { return _rectInPixels; }
    void setRectInPixels(CGRect rectInPixels);
    bool rotated() const { return _rotated; }
    void setRotated(bool rotated) { _rotated = rotated; }
    CGPoint offset() const { return _offset; }
    void setOffset(CGPoint offset);
    CGPoint offsetInPixels() const { return _offsetInPixels; }
    void setOffsetInPixels(CGPoint offsetInPixels);
    CGSize originalSize() const { return _originalSize; }
    void setOriginalSize(CGSize size) { _originalSize = size; }
    CGSize originalSizeInPixels() const { return _originalSizeInPixels; }
    void setOriginalSizeInPixels(CGSize size) { _originalSizeInPixels = size; }
    // "" when the frame was made from a texture.
    const std::string& textureFilename() const { return _textureFilename; }

protected:
    ~QNSpriteFrame() override = default;

private:
    bool initWith(QNTexture2D* texture, const std::string& filename, CGRect rectInPixels, bool rotated,
                  CGPoint offset, CGSize originalSize);

    CGRect _rect{};
    CGRect _rectInPixels{};
    bool _rotated = false;
    CGPoint _offset{};
    CGPoint _offsetInPixels{};
    CGSize _originalSize{};
    CGSize _originalSizeInPixels{};
    Ref<QNTexture2D> _texture;
    std::string _textureFilename;
};
