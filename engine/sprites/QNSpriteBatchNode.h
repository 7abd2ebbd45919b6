#pragma once
// Draws every sprite below it, all of one texture, with one draw call. The sprites keep their
// quads in the batch's atlas; the atlas order is kept equal to the drawing order of the sprite
// tree (sorted lazily, at the next visit, by swaps).
#include <GLES2/gl2.h>
#include <string>

#include "engine/base/QNArray.h"
#include "engine/base/QNNode.h"
#include "engine/textures/QNTextureAtlas.h"
#include "engine/base/QNProtocols.h"
#include "engine/base/QNTypes.h"

class QNSprite;

inline constexpr unsigned kQNDefaultSpriteBatchCapacity = 29;

class QNSpriteBatchNode : public QNNode, public QNBlendProtocol {
public:
    using QNNode::addChild;
    using QNNode::removeChild;

    static QNSpriteBatchNode* batchNodeWithTexture(QNTexture2D* texture);
    static QNSpriteBatchNode* batchNodeWithTexture(QNTexture2D* texture, unsigned capacity);
    static QNSpriteBatchNode* batchNodeWithFile(const std::string& file);
    static QNSpriteBatchNode* batchNodeWithFile(const std::string& file, unsigned capacity);

    QNSpriteBatchNode() = default;
    // An empty texture object and capacity 0.
    bool init() override;
    bool initWithTexture(QNTexture2D* texture, unsigned capacity);
    bool initWithFile(const std::string& file, unsigned capacity);

    QNTexture2D* texture() const { return _textureAtlas ? _textureAtlas->texture() : nullptr; }
    void setTexture(QNTexture2D* texture);
    QNTextureAtlas* textureAtlas() const { return _textureAtlas; }
    void setTextureAtlas(QNTextureAtlas* atlas) { _textureAtlas = atlas; }
    _qnBlendFunc blendFunc() const override { return _blendFunc; }
    void setBlendFunc(_qnBlendFunc blendFunc) override { _blendFunc = blendFunc; }
    QNArray* descendants() const { return _descendants; }

    void visit() override;
    void draw() override;
    // Only sprites (whose whole subtree is sprites) are taken.
    void addChild(QNNode* child, int z, int tag) override;
    void reorderChild(QNNode* child, int z) override;
    void removeChild(QNNode* child, bool cleanup) override;
    void removeChildAtIndex(unsigned index, bool cleanup);
    void removeAllChildrenWithCleanup(bool cleanup) override;
    void sortAllChildren() override;

    // ---- used by sprites ----
    // Appends the sprite's subtree to the end of the atlas; false (logged) when the atlas is full.
    bool appendChild(QNSprite* sprite);
    void removeSpriteFromAtlas(QNSprite* sprite);
    void reorderBatch(bool reorder) { _isReorderChildDirty = reorder; }

    // ---- index upkeep ----
    void updateAtlasIndex(QNSprite* sprite, unsigned* currentIndex);
    void swap(unsigned oldIndex, unsigned newIndex);
    // Grows by a third; false (logged) when the atlas cannot grow.
    bool increaseAtlasCapacity();
    void insertChild(QNSprite* sprite, unsigned index);
    unsigned atlasIndexForChild(QNSprite* sprite, int z);
    unsigned highestAtlasIndexInChild(QNSprite* sprite);
    unsigned lowestAtlasIndexInChild(QNSprite* sprite);
    // The batch itself takes no index.
    unsigned rebuildIndexInOrder(QNNode* parent, unsigned index);
    void updateBlendFunc();

    // ---- tile layers ----
    void insertQuadFromSprite(QNSprite* sprite, unsigned index);
    void updateQuadFromSprite(QNSprite* sprite, unsigned index);
    QNSpriteBatchNode* addSpriteWithoutQuad(QNSprite* child, unsigned z, int tag);

protected:
    ~QNSpriteBatchNode() override;
    // Room for one more quad, growing when full.
    bool makeRoom();
    // Room for the quad at this index.
    bool growToHold(unsigned index);
    // Sprites in the subtree; 0 when any node in it is not a sprite.
    static unsigned spritesInSubtree(QNNode* node);
    void appendSubtree(QNSprite* sprite);

    Ref<QNTextureAtlas> _textureAtlas;
    _qnBlendFunc _blendFunc{GL_ONE, GL_ONE_MINUS_SRC_ALPHA};
    Ref<QNArray> _descendants;
};
