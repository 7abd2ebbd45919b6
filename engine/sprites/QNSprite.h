#pragma once
// A node showing one textured quad: a texture rectangle or a sprite frame (trim offset, quarter
// turn), mirrored, tinted and faded. Standalone it draws itself with one call; in a sprite batch
// node it only keeps its quad in the batch's atlas, in the batch's space.
#include <GLES2/gl2.h>
#include <cstdint>
#include <string>

#include "engine/base/QNNodeRGBA.h"
#include "engine/textures/QNTexture2D.h"
#include "engine/base/QNProtocols.h"
#include "engine/base/QNTypes.h"

class CGImage;
class QNSpriteBatchNode;
class QNSpriteFrame;
class QNTextureAtlas;

inline constexpr unsigned QNSpriteIndexNotInitialized = 0xFFFFFFFF;

class QNSprite : public QNNodeRGBA, public QNBlendProtocol {
public:
    using QNNode::addChild;
    using QNNode::removeChild;

    static QNSprite* node();
    static QNSprite* spriteWithTexture(QNTexture2D* texture);
    static QNSprite* spriteWithTexture(QNTexture2D* texture, CGRect rect);
    static QNSprite* spriteWithFile(const std::string& filename);
    static QNSprite* spriteWithFile(const std::string& filename, CGRect rect);
    static QNSprite* spriteWithSpriteFrame(QNSpriteFrame* frame);
    static QNSprite* spriteWithSpriteFrameName(const std::string& frameName);
    static QNSprite* spriteWithCGImage(const CGImage* image, const std::string& key);
    static QNSprite* spriteWithBatchNode(QNSpriteBatchNode* batchNode, CGRect rect);

    QNSprite() = default;
    bool init() override;
    bool initWithTexture(QNTexture2D* texture);
    bool initWithTexture(QNTexture2D* texture, CGRect rect);
    bool initWithTexture(QNTexture2D* texture, CGRect rect, bool rotated);
    bool initWithFile(const std::string& filename);
    bool initWithFile(const std::string& filename, CGRect rect);
    bool initWithSpriteFrame(QNSpriteFrame* frame);
    bool initWithSpriteFrameName(const std::string& frameName);
    bool initWithCGImage(const CGImage* image, const std::string& key);
    bool initWithBatchNode(QNSpriteBatchNode* batchNode, CGRect rect);
    std::string description() const override;

    // ---- texture and frame ----
    void setTextureRect(CGRect rect);
    void setTextureRect(CGRect rect, bool rotated, CGSize untrimmedSize);
    void setDisplayFrame(QNSpriteFrame* frame);
    // A new autoreleased frame of what is shown.
    QNSpriteFrame* displayFrame();
    QNSpriteFrame* displayedFrame() { return displayFrame(); }
    bool isFrameDisplayed(QNSpriteFrame* frame) const;
    // Shows frame `index` of the animation cached under `animationName`.
    void setDisplayFrameWithAnimationName(const std::string& animationName, int index);
    virtual void setTexture(QNTexture2D* texture);
    QNTexture2D* texture() const { return _texture; }
    void updateBlendFunc();
    _qnBlendFunc blendFunc() const override { return _blendFunc; }
    void setBlendFunc(_qnBlendFunc blendFunc) override { _blendFunc = blendFunc; }
    void setFlipX(bool flipX);
    bool flipX() const { return _flipX; }
    void setFlipY(bool flipY);
    bool flipY() const { return _flipY; }
    CGRect textureRect() const { return _rect; }
    bool textureRectRotated() const { return _rectRotated; }
    CGPoint offsetPosition() const { return _offsetPosition; }
    _qnV3F_C4B_T2F_Quad quad() const { return _quad; }

    // ---- batch membership ----
    QNSpriteBatchNode* batchNode() const { return _batchNode; }
    void setBatchNode(QNSpriteBatchNode* batchNode);
    QNTextureAtlas* textureAtlas() const { return _textureAtlas; }
    void setTextureAtlas(QNTextureAtlas* atlas) { _textureAtlas = atlas; }
    unsigned atlasIndex() const { return _atlasIndex; }
    void setAtlasIndex(unsigned index) { _atlasIndex = index; }
    virtual bool dirty() const { return _dirty; }
    void setDirty(bool dirty) { _dirty = dirty; }
    // Rewrites the quad into the atlas when dirty, then passes the call to the children. Not
    // overridable, nor is sortAllChildren: a batch calls both for every sprite each frame and relies
    // on what they do.
    void updateTransform();
    void setDirtyRecursively(bool dirty);
    void setReorderChildDirtyRecursively();
    bool isReorderChildDirty() const { return _isReorderChildDirty; }
    bool hasChildren() const { return _hasChildren; }
    // Starts loading what a batch reads and writes of this sprite each frame (the fields at the
    // front of the node and of the sprite), for a pass to ask a few sprites ahead.
    void prefetchForBatch() const {
        const char* node = reinterpret_cast<const char*>(static_cast<const QNNode*>(this));
        const char* nodeEnd = reinterpret_cast<const char*>(&_transform + 1);
        for (const char* p = node; p < nodeEnd; p += 64) __builtin_prefetch(p, 1);
        __builtin_prefetch(nodeEnd - 1, 1);
        const char* sprite = reinterpret_cast<const char*>(&_batchNode);
        const char* spriteEnd = reinterpret_cast<const char*>(&_quad + 1);
        for (const char* p = sprite; p < spriteEnd; p += 64) __builtin_prefetch(p, 1);
        __builtin_prefetch(spriteEnd - 1, 1);
    }
    bool shouldBeHidden() const { return _shouldBeHidden; }

    // ---- colour ----
    void updateColor();
    void setColor(_qnColor3B color) override;
    void updateDisplayedColor(_qnColor3B parentColor) override;
    void setOpacity(uint8_t opacity) override;
    void updateDisplayedOpacity(uint8_t parentOpacity) override;
    void setOpacityModifyRGB(bool modify) override;
    bool doesOpacityModifyRGB() const override { return _opacityModifyRGB; }

    // ---- node operations ----
    void setPosition(CGPoint position) override;
    void setRotation(float degrees) override;
    void setRotationX(float degrees) override;
    void setRotationY(float degrees) override;
    void setSkewX(float degrees) override;
    void setSkewY(float degrees) override;
    void setScaleX(float scale) override;
    void setScaleY(float scale) override;
    void setScale(float scale) override;
    void setVertexZ(float z) override;
    void setAnchorPoint(CGPoint anchorPoint) override;
    void setVisible(bool visible) override;
    void addChild(QNNode* child, int z, int tag) override;
    void reorderChild(QNNode* child, int z) override;
    void removeChild(QNNode* child, bool cleanup) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    void sortAllChildren() final;
    void draw() override;

protected:
    ~QNSprite() override;
    // The dirty rule after a transform setter.
    void setDirtyAfterTransform();
    void setTextureCoords(CGRect rect);
    void writeStandalonePositions();

    // What a batch reads and writes for every sprite each frame, together (as in QNNode).
    QNSpriteBatchNode* _batchNode = nullptr;
    QNTextureAtlas* _textureAtlas = nullptr;
    unsigned _atlasIndex = QNSpriteIndexNotInitialized;
    bool _dirty = false;
    bool _recursiveDirty = false;
    bool _hasChildren = false;
    bool _shouldBeHidden = false;
    CGPoint _offsetPosition{};
    CGRect _rect{};
    CGAffineTransform _transformToBatch{};
    _qnV3F_C4B_T2F_Quad _quad{};

    _qnBlendFunc _blendFunc{GL_ONE, GL_ONE_MINUS_SRC_ALPHA};
    Ref<QNTexture2D> _texture;
    bool _rectRotated = false;
    CGPoint _unflippedOffsetPositionFromCenter{};
    bool _opacityModifyRGB = true;
    bool _flipX = false, _flipY = false;
};
