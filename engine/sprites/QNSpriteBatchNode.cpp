/*
 * Keeps every sprite below the batch in one texture atlas and draws all of them with a single draw
 * call. A sprite and its whole subtree are appended to `_descendants` and to the atlas together,
 * and each sprite's atlasIndex equals its position in `_descendants`. Inserts and removals shift
 * the indices of the later sprites by one. At each visit, sortAllChildren walks the tree in
 * drawing order and swaps entries in both arrays until the atlas matches that order. draw then
 * lets each child rewrite its dirty quads before all quads are drawn, and the tile-layer helpers
 * write quads at indices the caller chooses.
 */
#include "engine/sprites/QNSpriteBatchNode.h"

#include <algorithm>
#include <utility>

#include "engine/gl/QNGLProgram.h"
#include "engine/gl/QNGLStateCache.h"
#include "engine/gl/QNShaderCache.h"
#include "engine/grids/QNGrid.h"
#include "engine/sprites/QNSprite.h"
#include "engine/textures/QNTextureCache.h"
#include "engine/support/matrixStack.h"
#include "platform/foundation/Log.h"

namespace {
// Indexes the array's storage directly and casts to a sprite, so callers keep i below count and
// the array must hold only sprites.
QNSprite* spriteAt(QNArray* array, uint32_t i) { return static_cast<QNSprite*>(array->data->arr[i]); }
// A null array, such as the children of a node that never had any, counts as empty, so the loops
// need no null check.
uint32_t countOf(QNArray* array) { return array ? array->count() : 0; }
// Sprites lie apart in memory and the GL work between frames leaves their fields out of the cache:
// the per-sprite passes ask for the sprite this far ahead while working on the current one.
constexpr uint32_t kPrefetchAhead = 12;
}  // namespace

QNSpriteBatchNode* QNSpriteBatchNode::batchNodeWithTexture(QNTexture2D* texture) {
    return batchNodeWithTexture(texture, kQNDefaultSpriteBatchCapacity);
}

QNSpriteBatchNode* QNSpriteBatchNode::batchNodeWithTexture(QNTexture2D* texture, unsigned capacity) {
    auto* b = new QNSpriteBatchNode();
    return autoreleasedIf(b, b->initWithTexture(texture, capacity));
}

QNSpriteBatchNode* QNSpriteBatchNode::batchNodeWithFile(const std::string& file) {
    return batchNodeWithFile(file, kQNDefaultSpriteBatchCapacity);
}

QNSpriteBatchNode* QNSpriteBatchNode::batchNodeWithFile(const std::string& file, unsigned capacity) {
    auto* b = new QNSpriteBatchNode();
    return autoreleasedIf(b, b->initWithFile(file, capacity));
}

bool QNSpriteBatchNode::init() {
    // The batch starts with a new empty texture object and room for no quads; the first append
    // grows the atlas.
    Ref<QNTexture2D> texture = Ref<QNTexture2D>::adopt(new QNTexture2D());
    return initWithTexture(texture, 0);
}

bool QNSpriteBatchNode::initWithFile(const std::string& file, unsigned capacity) {
    // Loads the image through the shared texture cache; a null result means the image could not be
    // loaded, and init fails.
    QNTexture2D* texture = QNTextureCache::sharedTextureCache()->addImage(file);
    if (!texture) return false;
    return initWithTexture(texture, capacity);
}

// The atlas is created before updateBlendFunc because texture() reads through the atlas. The
// children and descendants arrays are sized to the same capacity as the atlas.
bool QNSpriteBatchNode::initWithTexture(QNTexture2D* texture, unsigned capacity) {
    if (!QNNode::init()) return false;
    _blendFunc = {GL_ONE, GL_ONE_MINUS_SRC_ALPHA};
    _textureAtlas = Ref<QNTextureAtlas>::adopt(new QNTextureAtlas());
    if (!_textureAtlas->initWithTexture(texture, capacity)) return false;
    updateBlendFunc();
    _children = Ref<QNArray>::adopt(new QNArray());
    _children->initWithCapacity(capacity);
    _descendants = Ref<QNArray>::adopt(new QNArray());
    _descendants->initWithCapacity(capacity);
    setShaderProgram(QNShaderCache::sharedShaderCache()->programForKey(kQNShader_PositionTextureColor));
    return true;
}

QNSpriteBatchNode::~QNSpriteBatchNode() {
    // Sprites that outlive the batch must not point at it.
    for (uint32_t i = 0; i < countOf(_descendants); ++i) spriteAt(_descendants, i)->setBatchNode(nullptr);
}

void QNSpriteBatchNode::setTexture(QNTexture2D* texture) {
    _textureAtlas->setTexture(texture);
    updateBlendFunc();
}

void QNSpriteBatchNode::updateBlendFunc() {
    QNTexture2D* t = texture();
    // A missing texture, or one without premultiplied alpha, gets straight source-alpha blending.
    // Otherwise `_blendFunc` keeps its value, which is the premultiplied default set in init.
    if (!t || !t->hasPremultipliedAlpha()) _blendFunc = {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
}

// ---- drawing ----

void QNSpriteBatchNode::visit() {
    // An invisible batch skips its whole subtree, because the children are drawn only through the
    // atlas.
    if (!_visible) return;
    pushCurrentMatrix();
    // The grid hooks and transformAncestors run only while the grid is active.
    Ref<QNGridBase> grid = _grid && _grid->active() ? _grid : nullptr;
    if (grid) {
        grid->beforeDraw();
        transformAncestors();
    }
    // Sorting comes before draw so that the atlas order is the drawing order. The children are
    // never visited one by one: draw renders their quads.
    sortAllChildren();
    transform();
    draw();
    if (grid) grid->afterDraw(this);
    popCurrentMatrix();
    _orderOfArrival = 0;
}

void QNSpriteBatchNode::draw() {
    // With an empty atlas, no GL state is changed and no sprite is updated.
    if (_textureAtlas->totalQuads() == 0) return;
    glCacheEnableServerState(_glServerState);
    if (_shaderProgram) {
        _shaderProgram->use();
        _shaderProgram->setUniformsForBuiltins();
    }
    // Only direct children are called here; each sprite's updateTransform passes the call down to
    // its own children. The sprite kPrefetchAhead places ahead is prefetched while the current one
    // is updated.
    for (uint32_t i = 0; i < countOf(_children); ++i) {
        if (i + kPrefetchAhead < countOf(_children)) spriteAt(_children, i + kPrefetchAhead)->prefetchForBatch();
        spriteAt(_children, i)->updateTransform();
    }
    // The blend function is set once for the single drawQuads call that draws every quad.
    glCacheBlendFunc(_blendFunc.src, _blendFunc.dst);
    _textureAtlas->drawQuads();
}

// ---- children ----

unsigned QNSpriteBatchNode::spritesInSubtree(QNNode* node) {
    // Worked example: a sprite with two childless sprite children gives 3. If either child holds a
    // plain node, that child gives 0, and the 0 is passed up through every level.
    if (!dynamic_cast<QNSprite*>(node)) return 0;
    unsigned n = 1;
    QNArray* children = node->children();
    for (uint32_t i = 0; i < countOf(children); ++i) {
        const unsigned below = spritesInSubtree(static_cast<QNNode*>(children->objectAtIndex(i)));
        if (below == 0) return 0;
        n += below;
    }
    return n;
}

bool QNSpriteBatchNode::makeRoom() {
    if (_textureAtlas->totalQuads() < _textureAtlas->capacity()) return true;
    return increaseAtlasCapacity();
}

bool QNSpriteBatchNode::growToHold(unsigned index) {
    // The loop ends only when index is below capacity and at least one slot is free. Example:
    // capacity 29 and index 40 grows to 40, then to 54.
    while (index >= _textureAtlas->capacity() || _textureAtlas->capacity() == _textureAtlas->totalQuads()) {
        if (!increaseAtlasCapacity()) return false;
    }
    return true;
}

bool QNSpriteBatchNode::increaseAtlasCapacity() {
    const unsigned capacity = _textureAtlas->capacity();
    // Integer growth by about a third, capped at kQNTextureAtlasMaxQuads. The +1 lets a capacity
    // of 0 grow to 1 and 2 grow to 4. Once the cap is reached, grown is not larger than capacity
    // and the call fails.
    const unsigned grown = std::min((capacity + 1) * 4 / 3, kQNTextureAtlasMaxQuads);
    if (grown <= capacity || !_textureAtlas->resizeCapacity(grown)) {
        QNLog("quarnel: QNSpriteBatchNode: could not grow the atlas beyond %u quads", capacity);
        return false;
    }
    return true;
}

void QNSpriteBatchNode::addChild(QNNode* child, int z, int tag) {
    // A null child, or one that already has a parent, goes to QNNode::addChild without touching
    // the atlas.
    if (!child || child->parent()) {
        QNNode::addChild(child, z, tag);
        return;
    }
    auto* sprite = dynamic_cast<QNSprite*>(child);
    // Every node in the subtree must be a sprite, because the batch casts all of its descendants
    // to QNSprite.
    if (!sprite || spritesInSubtree(sprite) == 0) {
        QNLog("quarnel: QNSpriteBatchNode: only sprites can be added to a batch");
        return;
    }
    // Room first: a refused sprite must not stay in the tree without quads.
    Ref<QNSprite> keep(sprite);
    // If the atlas cannot hold the whole subtree, nothing was inserted, and the sprite is not
    // added to the tree either.
    if (!appendChild(sprite)) return;
    QNNode::addChild(child, z, tag);
}

bool QNSpriteBatchNode::appendChild(QNSprite* sprite) {
    // The atlas grows until the whole subtree fits, before any quad is inserted, so a subtree goes
    // in completely or not at all.
    const unsigned needed = spritesInSubtree(sprite);
    if (needed == 0) {
        QNLog("quarnel: QNSpriteBatchNode: only sprites can be added to a batch");
        return false;
    }
    while (_textureAtlas->totalQuads() + needed > _textureAtlas->capacity()) {
        if (!increaseAtlasCapacity()) return false;
    }
    // The quads go in parent first, whatever their z. The next sort puts them into drawing order.
    appendSubtree(sprite);
    return true;
}

void QNSpriteBatchNode::appendSubtree(QNSprite* sprite) {
    // Raising this flag makes the next visit sort the new quads into place.
    _isReorderChildDirty = true;
    sprite->setBatchNode(this);
    sprite->setDirty(true);
    _descendants->addObject(sprite);
    // The new index is the last position in `_descendants`. Because the two arrays hold the same
    // count, this is also the end of the atlas.
    const unsigned index = _descendants->count() - 1;
    sprite->setAtlasIndex(index);
    const _qnV3F_C4B_T2F_Quad quad = sprite->quad();
    // The quad is copied into the atlas as it is. Marking the sprite dirty makes its next
    // updateTransform rewrite it in batch space.
    _textureAtlas->insertQuad(&quad, index);
    QNArray* children = sprite->children();
    for (uint32_t i = 0; i < countOf(children); ++i) appendSubtree(spriteAt(children, i));
}

void QNSpriteBatchNode::reorderChild(QNNode* child, int z) {
    // A move to the same z changes nothing. Atlas indices are not touched here; they are only
    // settled when the children are sorted.
    if (!child || z == child->zOrder()) return;
    QNNode::reorderChild(child, z);
}

void QNSpriteBatchNode::removeChild(QNNode* child, bool cleanup) {
    // Only direct children of the batch are accepted; sprites deeper down are removed through
    // their own parents.
    if (!child || !_children || !_children->containsObject(child)) return;
    // Holds the child while its quads are removed, because QNNode::removeChild may release it.
    Ref<QNNode> keep(child);
    // The quads are removed while the sprite is still in the tree, so its children can still be
    // walked.
    removeSpriteFromAtlas(static_cast<QNSprite*>(child));
    QNNode::removeChild(child, cleanup);
}

void QNSpriteBatchNode::removeChildAtIndex(unsigned index, bool cleanup) {
    if (index >= countOf(_children)) return;
    removeChild(static_cast<QNNode*>(_children->objectAtIndex(index)), cleanup);
}

void QNSpriteBatchNode::removeSpriteFromAtlas(QNSprite* sprite) {
    // Example: with descendants A, B, C at 0, 1, 2, removing B drops quad 1 and B's entry, and C's
    // index drops from 2 to 1.
    if (sprite->atlasIndex() != QNSpriteIndexNotInitialized) _textureAtlas->removeQuadAtIndex(sprite->atlasIndex());
    sprite->setBatchNode(nullptr);
    const uint32_t at = _descendants->indexOfObject(sprite);
    if (at != QNNotFound) {
        // The sprite stays alive as a child of its parent while this runs.
        _descendants->removeObjectAtIndex(at);
        for (uint32_t i = at; i < _descendants->count(); ++i) {
            QNSprite* s = spriteAt(_descendants, i);
            s->setAtlasIndex(s->atlasIndex() - 1);
        }
    }
    QNArray* children = sprite->children();
    // Children are removed after their parent, one at a time, and each removal shifts the later
    // indices again.
    for (uint32_t i = 0; i < countOf(children); ++i) removeSpriteFromAtlas(spriteAt(children, i));
}

void QNSpriteBatchNode::removeAllChildrenWithCleanup(bool cleanup) {
    // Every sprite is detached first so none keeps pointing at the batch. Both arrays are then
    // emptied, keeping their counts equal.
    for (uint32_t i = 0; i < countOf(_descendants); ++i) spriteAt(_descendants, i)->setBatchNode(nullptr);
    QNNode::removeAllChildrenWithCleanup(cleanup);
    _descendants->removeAllObjects();
    _textureAtlas->removeAllQuads();
}

// ---- order ----

namespace {
// Gives the sprite the next atlas index, its quad moving along; writes only what changes.
void place(QNSpriteBatchNode* batch, QNSprite* sprite, unsigned* currentIndex) {
    const unsigned old = sprite->atlasIndex();
    // orderOfArrival is written only when it is not already 0.
    if (sprite->orderOfArrival() != 0) sprite->setOrderOfArrival(0);
    // Example: a sprite at 5 whose turn is 2 takes index 2, the sprite that held 2 takes 5, and
    // both the entries and the quads at 2 and 5 are exchanged.
    if (old != *currentIndex) {
        sprite->setAtlasIndex(*currentIndex);
        batch->swap(old, *currentIndex);
    }
    ++*currentIndex;
}
}  // namespace

void QNSpriteBatchNode::sortAllChildren() {
    // Runs only after something has flagged a change, so unchanged frames cost nothing here.
    if (!_isReorderChildDirty) return;
    QNNode::sortAllChildren();
    const uint32_t n = countOf(_children);
    // A child's subtree is sorted before its quads are placed; placing touches only its own.
    unsigned index = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (i + kPrefetchAhead < n) spriteAt(_children, i + kPrefetchAhead)->prefetchForBatch();
        QNSprite* child = spriteAt(_children, i);
        child->sortAllChildren();
        // Indices are handed out from 0 in drawing order. Each slot is settled before later swaps,
        // so a swap only ever disturbs slots that come later.
        updateAtlasIndex(child, &index);
    }
    _isReorderChildDirty = false;
}

// Places negative-z children first, then the sprite, then the rest. This relies on the children
// being sorted by z. Example: for children at z -1, 0 and 2, the order is the z -1 subtree, the
// sprite, then the z 0 and z 2 subtrees.
void QNSpriteBatchNode::updateAtlasIndex(QNSprite* sprite, unsigned* currentIndex) {
    QNArray* children = sprite->children();
    const uint32_t n = countOf(children);
    if (n == 0) {
        place(this, sprite, currentIndex);
        return;
    }
    bool needsIndex = true;
    // The children are sorted, so if the first one is non-negative they all are, and the sprite
    // comes before all of them.
    if (spriteAt(children, 0)->zOrder() >= 0) {
        place(this, sprite, currentIndex);
        needsIndex = false;
    }
    for (uint32_t i = 0; i < children->count(); ++i) {
        QNSprite* child = spriteAt(children, i);
        if (needsIndex && child->zOrder() >= 0) {
            place(this, sprite, currentIndex);
            needsIndex = false;
        }
        updateAtlasIndex(child, currentIndex);
    }
    // All children had negative z, so the sprite is placed after all of them.
    if (needsIndex) place(this, sprite, currentIndex);
}

void QNSpriteBatchNode::swap(unsigned oldIndex, unsigned newIndex) {
    const unsigned n = _descendants->count();
    // Indices outside the sprite count are logged and ignored.
    if (oldIndex >= n || newIndex >= n) {
        QNLog("quarnel: QNSpriteBatchNode: swap of %u and %u outside %u sprites", oldIndex, newIndex, n);
        return;
    }
    _qnV3F_C4B_T2F_Quad* quads = _textureAtlas->quads();
    // The sprite that held newIndex takes oldIndex before the exchange, since after it that entry
    // would be the other sprite. The caller has already given the moving sprite newIndex.
    spriteAt(_descendants, newIndex)->setAtlasIndex(oldIndex);
    _descendants->exchangeObjectAtIndex(oldIndex, newIndex);
    std::swap(quads[oldIndex], quads[newIndex]);
}

void QNSpriteBatchNode::insertChild(QNSprite* sprite, unsigned index) {
    // An index equal to the count appends to the end.
    if (index > _descendants->count()) {
        QNLog("quarnel: QNSpriteBatchNode: insert at %u beyond %u sprites refused", index, _descendants->count());
        return;
    }
    // Only one slot is needed per call, because each child is inserted by its own recursive call.
    if (!makeRoom()) return;
    sprite->setBatchNode(this);
    sprite->setAtlasIndex(index);
    sprite->setDirty(true);
    const _qnV3F_C4B_T2F_Quad quad = sprite->quad();
    _textureAtlas->insertQuad(&quad, index);
    _descendants->insertObject(sprite, index);
    // Every sprite after the insertion point moves up by one to stay equal to its position.
    for (uint32_t i = index + 1; i < _descendants->count(); ++i) {
        QNSprite* s = spriteAt(_descendants, i);
        s->setAtlasIndex(s->atlasIndex() + 1);
    }
    QNArray* children = sprite->children();
    for (uint32_t i = 0; i < countOf(children); ++i) {
        QNSprite* child = spriteAt(children, i);
        // Children are inserted after their parent, each at the slot that atlasIndexForChild finds
        // for it.
        insertChild(child, atlasIndexForChild(child, child->zOrder()));
    }
}

unsigned QNSpriteBatchNode::highestAtlasIndexInChild(QNSprite* sprite) {
    QNArray* children = sprite->children();
    // Follows the last child down to a sprite with no children and returns that sprite's index.
    if (countOf(children) == 0) return sprite->atlasIndex();
    return highestAtlasIndexInChild(static_cast<QNSprite*>(children->lastObject()));
}

unsigned QNSpriteBatchNode::lowestAtlasIndexInChild(QNSprite* sprite) {
    QNArray* children = sprite->children();
    // Follows the first child down to a sprite with no children and returns that sprite's index.
    if (countOf(children) == 0) return sprite->atlasIndex();
    return lowestAtlasIndexInChild(spriteAt(children, 0));
}

// A sprite with no parent gets 0. Under the batch, it goes right after the previous sibling's
// subtree, or at 0.
unsigned QNSpriteBatchNode::atlasIndexForChild(QNSprite* sprite, int z) {
    QNNode* parent = sprite->parent();
    if (!parent) return 0;
    QNArray* siblings = parent->children();
    const uint32_t i = siblings->indexOfObject(sprite);
    QNSprite* previous = (i != QNNotFound && i > 0) ? spriteAt(siblings, i - 1) : nullptr;
    if (parent == this) return previous ? highestAtlasIndexInChild(previous) + 1 : 0;
    auto* p = static_cast<QNSprite*>(parent);
    // For the first child, z < 0 takes the parent's own slot, pushing the parent later. Otherwise
    // the child goes right after the parent.
    if (!previous) return p->atlasIndex() + (z >= 0 ? 1 : 0);
    // When the sibling and this sprite lie on the same side of zero, the sprite follows the
    // sibling's subtree. Otherwise the sibling is negative and this sprite is not, so it goes
    // right after the parent.
    if ((previous->zOrder() < 0) == (z < 0)) return highestAtlasIndexInChild(previous) + 1;
    return p->atlasIndex() + 1;
}

// Uses the same order as updateAtlasIndex, but only sets indices and never moves quads; it returns
// the next free index. Example: from 0, a child A with children z -1 (B) and z 1 (C) gives B 0, A
// 1, C 2, and returns 3.
unsigned QNSpriteBatchNode::rebuildIndexInOrder(QNNode* parent, unsigned index) {
    QNArray* children = parent->children();
    for (uint32_t i = 0; i < countOf(children); ++i) {
        QNSprite* child = spriteAt(children, i);
        if (child->zOrder() < 0) index = rebuildIndexInOrder(child, index);
    }
    if (parent != this) {
        static_cast<QNSprite*>(parent)->setAtlasIndex(index);
        ++index;
    }
    for (uint32_t i = 0; i < countOf(children); ++i) {
        QNSprite* child = spriteAt(children, i);
        if (child->zOrder() >= 0) index = rebuildIndexInOrder(child, index);
    }
    return index;
}

// ---- tile layers ----

void QNSpriteBatchNode::insertQuadFromSprite(QNSprite* sprite, unsigned index) {
    // The quad is written at the caller's index without being added to `_descendants` or to the
    // tree. updateTransform right away puts it in batch space without waiting for a draw.
    if (!sprite || !growToHold(index)) return;
    sprite->setBatchNode(this);
    sprite->setAtlasIndex(index);
    const _qnV3F_C4B_T2F_Quad quad = sprite->quad();
    _textureAtlas->insertQuad(&quad, index);
    sprite->setDirty(true);
    sprite->updateTransform();
}

void QNSpriteBatchNode::updateQuadFromSprite(QNSprite* sprite, unsigned index) {
    // Inserts nothing: the quad already at index is overwritten through updateTransform.
    // growToHold still requires one free slot.
    if (!sprite || !growToHold(index)) return;
    sprite->setBatchNode(this);
    sprite->setAtlasIndex(index);
    sprite->setDirty(true);
    sprite->updateTransform();
}

// Returns the batch even on a null child, so calls can be chained.
QNSpriteBatchNode* QNSpriteBatchNode::addSpriteWithoutQuad(QNSprite* child, unsigned z, int tag) {
    if (!child) return this;
    child->setAtlasIndex(z);
    // The sprite is inserted before the first entry whose index is not below z, keeping
    // `_descendants` sorted by atlasIndex. Example: indices 0, 3, 7 and z 5 insert at position 2.
    uint32_t i = 0;
    while (i < _descendants->count() && spriteAt(_descendants, i)->atlasIndex() < z) ++i;
    _descendants->insertObject(child, i);
    QNNode::addChild(child, static_cast<int>(z), tag);
    // Clearing the flag keeps the next visit from sorting and swapping these caller-placed quads.
    reorderBatch(false);
    return this;
}
