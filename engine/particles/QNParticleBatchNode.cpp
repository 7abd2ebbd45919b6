/*
 * Batches particle systems that share one texture into a single atlas and one draw call. addChild
 * inserts a system into the z-sorted children array and reserves a contiguous quad range after the
 * previous child's range. It then hands the system this node so its particles write into that
 * range. reorderChild and removeChild move or cut ranges, and updateAllAtlasIndexes then reassigns
 * every child's start index by summing particle counts in child order. visit transforms and draws
 * only the atlas, never the children, and the blend function comes from the first child added.
 */
#include "engine/particles/QNParticleBatchNode.h"

#include "engine/gl/QNGLProgram.h"
#include "engine/gl/QNGLStateCache.h"
#include "engine/gl/QNShaderCache.h"
#include "engine/grids/QNGrid.h"
#include "engine/particles/QNParticleSystem.h"
#include "engine/support/matrixStack.h"
#include "engine/textures/QNTextureCache.h"
#include "platform/foundation/Log.h"

namespace {
// Casts without a check; the array holds only particle systems because addChild refuses other
// nodes.
QNParticleSystem* systemAt(QNArray* array, uint32_t i) { return static_cast<QNParticleSystem*>(array->objectAtIndex(i)); }
// A missing array counts as empty, so the loops and the destructor also work on a node whose init
// failed.
uint32_t countOf(QNArray* array) { return array ? array->count() : 0; }
}  // namespace

QNParticleBatchNode* QNParticleBatchNode::batchNodeWithTexture(QNTexture2D* texture) {
    return batchNodeWithTexture(texture, kQNParticleDefaultCapacity);
}

QNParticleBatchNode* QNParticleBatchNode::batchNodeWithTexture(QNTexture2D* texture, unsigned capacity) {
    auto* b = new QNParticleBatchNode();
    return autoreleasedIf(b, b->initWithTexture(texture, capacity));
}

QNParticleBatchNode* QNParticleBatchNode::batchNodeWithFile(const std::string& fileImage) {
    return batchNodeWithFile(fileImage, kQNParticleDefaultCapacity);
}

QNParticleBatchNode* QNParticleBatchNode::batchNodeWithFile(const std::string& fileImage, unsigned capacity) {
    auto* b = new QNParticleBatchNode();
    return autoreleasedIf(b, b->initWithFile(fileImage, capacity));
}

bool QNParticleBatchNode::initWithFile(const std::string& fileImage, unsigned capacity) {
    QNTexture2D* texture = QNTextureCache::sharedTextureCache()->addImage(fileImage);
    if (!texture) {
        QNLog("quarnel: QNParticleBatchNode: could not load the texture %s", fileImage.c_str());
        return false;
    }
    return initWithTexture(texture, capacity);
}

bool QNParticleBatchNode::initWithTexture(QNTexture2D* texture, unsigned capacity) {
    if (!QNNode::init()) return false;
    _textureAtlas = Ref<QNTextureAtlas>::adopt(new QNTextureAtlas());
    if (!_textureAtlas->initWithTexture(texture, capacity)) return false;
    _children = Ref<QNArray>::adopt(new QNArray());
    _children->initWithCapacity(capacity);
    // Premultiplied-alpha blending until the first child or setTexture changes it.
    _blendFunc = {GL_ONE, GL_ONE_MINUS_SRC_ALPHA};
    setShaderProgram(QNShaderCache::sharedShaderCache()->programForKey(kQNShader_PositionTextureColor));
    return true;
}

QNParticleBatchNode::~QNParticleBatchNode() {
    // Children that outlive the batch must not write into its atlas.
    for (uint32_t i = 0; i < countOf(_children); ++i) systemAt(_children, i)->setBatchNode(nullptr);
}

// ---- children ----

void QNParticleBatchNode::addChild(QNNode* child, int z, int tag) {
    if (!child) return;
    auto* system = dynamic_cast<QNParticleSystem*>(child);
    if (!system) {
        QNLog("quarnel: QNParticleBatchNode: only particle systems can be added");
        return;
    }
    if (child->parent()) {
        QNLog("quarnel: addChild: %s already has a parent", child->description().c_str());
        return;
    }
    // Quads are indexed with 16 bits: all children together stay within the atlas's limit.
    const unsigned used = _textureAtlas->totalQuads();
    // Written as a subtraction so the sum cannot overflow; used never exceeds the limit because
    // every earlier add passed this test. Example: with a limit L and L - 10 quads used, a system
    // of 11 particles is refused.
    if (system->totalParticles() > kQNTextureAtlasMaxQuads - used) {
        QNLog("quarnel: QNParticleBatchNode: a system of %u particles does not fit beside %u quads (at most %u)",
              system->totalParticles(), used, kQNTextureAtlasMaxQuads);
        return;
    }
    // Holds the system through the insert, which changes its parent and its array membership.
    Ref<QNParticleSystem> keep(system);
    // The first system decides the batch's blend function; later ones are not compared with it.
    if (countOf(_children) == 0) _blendFunc = system->blendFunc();

    const unsigned pos = addChildHelper(system, z, tag);
    unsigned atlasIndex = 0;
    // The new range begins where the previous child in z order ends. Example: A at 0 with 100
    // particles and B at 100 with 50; a system whose z falls between them lands at position 1 and
    // gets index 0 + 100 = 100, and B's quads move up to start at 100 + n.
    if (pos != 0) {
        QNParticleSystem* previous = systemAt(_children, pos - 1);
        atlasIndex = previous->atlasIndex() + previous->totalParticles();
    }
    insertChild(system, atlasIndex);
    // Copies the child's quads into the atlas.
    system->setBatchNode(this);
}

unsigned QNParticleBatchNode::addChildHelper(QNParticleSystem* child, int z, int tag) {
    if (!_children) {
        _children = Ref<QNArray>::adopt(new QNArray());
        _children->initWithCapacity(4);
    }
    // The new child goes after every child of equal z, so equal z values keep the order in which
    // they were added.
    const unsigned pos = searchNewPositionInChildrenForZ(z);
    _children->insertObject(child, pos);
    child->setTag(tag);
    child->_setZOrder(z);
    child->setParent(this);
    // A child that joins a running batch is entered at once.
    if (_isRunning) {
        child->onEnter();
        child->onEnterTransitionDidFinish();
    }
    return pos;
}

unsigned QNParticleBatchNode::searchNewPositionInChildrenForZ(int z) {
    const uint32_t count = countOf(_children);
    for (uint32_t i = 0; i < count; ++i) {
        // Strictly greater, which places the new child after all children of the same z.
        if (systemAt(_children, i)->zOrder() > z) return i;
    }
    return count;
}

void QNParticleBatchNode::insertChild(QNParticleSystem* child, unsigned index) {
    child->setAtlasIndex(index);
    const unsigned n = child->totalParticles();
    // Grows the atlas to exactly the new total, and the newly added tail slots are filled with
    // empty quads.
    if (_textureAtlas->totalQuads() + n > _textureAtlas->capacity()) {
        if (!increaseAtlasCapacityTo(_textureAtlas->totalQuads() + n)) return;
        _textureAtlas->fillWithEmptyQuadsFromIndex(_textureAtlas->capacity() - n, n);
    }
    // The children behind the new range move up to make room.
    if (index != _textureAtlas->totalQuads()) _textureAtlas->moveQuadsFromIndex(index, index + n);
    _textureAtlas->increaseTotalQuadsWith(n);
    // Recomputes every start index from child order, so the children that moved up get their new
    // ranges.
    updateAllAtlasIndexes();
}

bool QNParticleBatchNode::increaseAtlasCapacityTo(unsigned quantity) {
    return _textureAtlas->resizeCapacity(quantity);
}

void QNParticleBatchNode::updateAllAtlasIndexes() {
    unsigned index = 0;
    for (uint32_t i = 0; i < countOf(_children); ++i) {
        QNParticleSystem* child = systemAt(_children, i);
        child->setAtlasIndex(index);
        index += child->totalParticles();
    }
}

// Finds the child's current slot and the slot it should take once it is taken out. A slot found
// after the child is one too high after removal, hence minusOne. Example: z orders 1, 2, 3 with
// the child at slot 0 going to z 2.5: old is 0, the first greater z is at slot 2, and the result
// is 2 - 1 = 1, between 2 and 3.
void QNParticleBatchNode::getCurrentIndex(unsigned* oldIndex, unsigned* newIndex, QNNode* child, int z) {
    bool foundCurrent = false, foundNew = false;
    int minusOne = 0;
    const uint32_t count = countOf(_children);
    for (uint32_t i = 0; i < count; ++i) {
        QNNode* node = systemAt(_children, i);
        if (node->zOrder() > z && !foundNew) {
            *newIndex = i;
            foundNew = true;
            if (foundCurrent) break;
        }
        if (node == child) {
            *oldIndex = i;
            foundCurrent = true;
            if (!foundNew) minusOne = -1;
            if (foundNew) break;
        }
    }
    // No child has a greater z, so the target is the end of the array.
    if (!foundNew) *newIndex = count;
    *newIndex = unsigned(int(*newIndex) + minusOne);
}

void QNParticleBatchNode::reorderChild(QNNode* child, int z) {
    // Nodes that are not children of this batch are ignored, and their z is left unchanged.
    if (!child || !_children || !_children->containsObject(child)) return;
    if (z == child->zOrder()) return;
    auto* system = static_cast<QNParticleSystem*>(child);
    if (_children->count() > 1) {
        unsigned oldIndex = 0, newIndex = 0;
        getCurrentIndex(&oldIndex, &newIndex, child, z);
        // With the same slot only the z value changes, and no quads move.
        if (oldIndex != newIndex) {
            Ref<QNParticleSystem> keep(system);
            _children->removeObjectAtIndex(oldIndex);
            _children->insertObject(system, newIndex);
            // Read before updateAllAtlasIndexes overwrites it with the new start.
            const unsigned oldAtlasIndex = system->atlasIndex();
            updateAllAtlasIndexes();
            // The child's range moves as one block; the others shift by its size.
            _textureAtlas->moveQuadsFromIndex(oldAtlasIndex, system->totalParticles(), system->atlasIndex());
            system->updateWithNoTime();
        }
    }
    // Set in every case, including a batch with one child.
    child->_setZOrder(z);
}

void QNParticleBatchNode::removeChild(QNNode* child, bool cleanup) {
    if (!child || !_children || !_children->containsObject(child)) return;
    // The node removal may release the last other reference.
    Ref<QNParticleSystem> keep(static_cast<QNParticleSystem*>(child));
    QNNode::removeChild(child, cleanup);
    const unsigned n = keep->totalParticles();
    // Cuts the child's range out, moving later quads down, then blanks the same number of slots
    // past the new end that the tail left behind.
    _textureAtlas->removeQuadsAtIndex(keep->atlasIndex(), n);
    _textureAtlas->fillWithEmptyQuadsFromIndex(_textureAtlas->totalQuads(), n);
    // Detached so the removed system no longer writes into this atlas.
    keep->setBatchNode(nullptr);
    updateAllAtlasIndexes();
}

void QNParticleBatchNode::removeChildAtIndex(unsigned index, bool cleanup) {
    // Out-of-range indices are ignored.
    if (index >= countOf(_children)) return;
    removeChild(systemAt(_children, index), cleanup);
}

void QNParticleBatchNode::removeAllChildrenWithCleanup(bool cleanup) {
    // Detached before removal so no child writes into quads that are about to be cleared.
    for (uint32_t i = 0; i < countOf(_children); ++i) systemAt(_children, i)->setBatchNode(nullptr);
    QNNode::removeAllChildrenWithCleanup(cleanup);
    _textureAtlas->removeAllQuads();
}

void QNParticleBatchNode::disableParticle(unsigned particleIndex) {
    // The bound is the atlas capacity, not the count of quads in use.
    if (particleIndex >= _textureAtlas->capacity()) return;
    _qnV3F_C4B_T2F_Quad& quad = _textureAtlas->quads()[particleIndex];
    quad.br.vertices.x = quad.br.vertices.y = 0;
    quad.tr.vertices.x = quad.tr.vertices.y = 0;
    quad.tl.vertices.x = quad.tl.vertices.y = 0;
    quad.bl.vertices.x = quad.bl.vertices.y = 0;
}

// ---- drawing ----

void QNParticleBatchNode::visit() {
    if (!_visible) return;
    pushCurrentMatrix();
    // An inactive grid is treated as no grid.
    Ref<QNGridBase> grid = _grid && _grid->active() ? _grid : nullptr;
    if (grid) {
        grid->beforeDraw();
        transformAncestors();
    }
    transform();
    // Children are not visited; their particles are already in the atlas.
    draw();
    if (grid) grid->afterDraw(this);
    popCurrentMatrix();
}

void QNParticleBatchNode::draw() {
    // Nothing is drawn and no GL state is touched while the atlas is empty.
    if (_textureAtlas->totalQuads() == 0) return;
    glCacheEnableServerState(_glServerState);
    if (_shaderProgram) {
        _shaderProgram->use();
        _shaderProgram->setUniformsForBuiltins();
    }
    glCacheBlendFunc(_blendFunc.src, _blendFunc.dst);
    _textureAtlas->drawQuads();
}

// ---- texture and blending ----

void QNParticleBatchNode::setTexture(QNTexture2D* texture) {
    _textureAtlas->setTexture(texture);
    // Only the default premultiplied pair is swapped, so a blend the caller chose is kept.
    if (texture && !texture->hasPremultipliedAlpha() && _blendFunc.src == GL_ONE &&
        _blendFunc.dst == GL_ONE_MINUS_SRC_ALPHA) {
        _blendFunc = {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
    }
}

void QNParticleBatchNode::updateBlendFunc() {
    QNTexture2D* t = texture();
    // Unlike setTexture, this replaces any blend function, not only the default pair.
    if (!t || !t->hasPremultipliedAlpha()) _blendFunc = {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
}
