/*
 * Draws particles as textured quads, one four-vertex quad per live particle, sized, rotated and
 * coloured from its record. The quads live either in the system's own array, which postStep
 * uploads to a vertex buffer for draw's single indexed call, or in a batch node's texture atlas
 * starting at the system's atlasIndex. initWithTotalParticles allocates the quad and index arrays,
 * fills the indices, then creates the buffers and, when the extension exists, a vertex array
 * object. Texture coordinates are written to every quad whenever the texture or rect changes.
 * Joining or leaving a batch moves the quads between the local array and the atlas.
 */
#include "engine/particles/QNParticleSystemQuad.h"

#include <GLES2/gl2ext.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "engine/base/QNDirector.h"
#include "engine/gl/QNConfiguration.h"
#include "engine/gl/QNGLProgram.h"
#include "engine/gl/QNGLStateCache.h"
#include "engine/gl/QNShaderCache.h"
#include "engine/particles/QNParticleBatchNode.h"
#include "engine/sprites/QNSpriteFrame.h"
#include "engine/textures/QNTextureAtlas.h"
#include "platform/display/GLExtensions.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/TaskQueue.h"

namespace {

constexpr float kDegreesToRadians = 0.017453292f;
constexpr size_t kQuadBytes = sizeof(_qnV3F_C4B_T2F_Quad);
// Two triangles per quad, three 16-bit indices each.
constexpr size_t kIndexBytesPerQuad = 6 * sizeof(GLushort);

// True only when all three OES entry points are loaded; creation and deletion both check it.
bool hasVAO() {
    const auto& ext = platform::glext();
    return ext.glGenVertexArraysOES && ext.glBindVertexArrayOES && ext.glDeleteVertexArraysOES;
}

// Position (x and y only), colour and texture coordinates from the bound vertex buffer.
void setAttributePointers() {
    constexpr GLsizei stride = sizeof(_qnV3F_C4B_T2F);
    // Only x and y of each vertex are read, but the stride spans the whole vertex, so every
    // attribute steps one vertex at a time.
    glVertexAttribPointer(kQNVertexAttrib_Position, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offsetof(_qnV3F_C4B_T2F, vertices)));
    glVertexAttribPointer(kQNVertexAttrib_Color, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          reinterpret_cast<const void*>(offsetof(_qnV3F_C4B_T2F, colors)));
    glVertexAttribPointer(kQNVertexAttrib_TexCoords, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offsetof(_qnV3F_C4B_T2F, texCoords)));
}

// A channel times 255, truncated, low 8 bits. Colours drift past 0..1 only by rounding; a value no
// integer holds (from a broken list) gives 0.
inline GLubyte colourByte(float channel) {
    const float v = channel * 255;
    // The range check keeps the float-to-int conversion defined; NaN fails both comparisons and
    // also gives 0.
    if (!(v > -2147483648.0f && v < 2147483648.0f)) return 0;
    // Going through int first keeps negative values defined before the mask; for example, 0.5
    // gives 127.5, which truncates to 127.
    return GLubyte(static_cast<unsigned>(static_cast<int>(v)) & 0xFF);
}

// A null texture counts as name 0, so comparisons and binding need no separate null case.
GLuint nameOf(const QNTexture2D* texture) { return texture ? texture->name() : 0; }

}  // namespace

QNParticleSystemQuad* QNParticleSystemQuad::particleWithFile(const std::string& plistFile) {
    auto* p = new QNParticleSystemQuad();
    return autoreleasedIf(p, p->initWithFile(plistFile));
}

QNParticleSystemQuad* QNParticleSystemQuad::particleWithTotalParticles(unsigned numberOfParticles) {
    auto* p = new QNParticleSystemQuad();
    return autoreleasedIf(p, p->initWithTotalParticles(numberOfParticles));
}

// The base must run first because it sets _allocatedParticles, which allocMemory and the GL setup
// read. Deleting any earlier buffers makes a repeated init release them.
bool QNParticleSystemQuad::initWithTotalParticles(unsigned numberOfParticles) {
    if (!QNParticleSystem::initWithTotalParticles(numberOfParticles)) return false;
    deleteGLObjects();
    freeMemory();
    if (!allocMemory()) {
        // The base scheduled the update, which retains the system.
        unscheduleUpdate();
        return false;
    }
    // Indices must be filled before initVAO, because createGLObjects uploads them once into a
    // static buffer.
    initIndices();
    initVAO();
    // This shader reads exactly the three attributes that setAttributePointers describes.
    setShaderProgram(QNShaderCache::sharedShaderCache()->programForKey(kQNShader_PositionTextureColor));
    return true;
}

QNParticleSystemQuad::~QNParticleSystemQuad() {
    freeMemory();
    deleteGLObjects();
}

// ---- memory and GL objects ----

bool QNParticleSystemQuad::allocMemory() {
    // Sized for every allocated record, so a pool shrunk and grown again within them stays inside.
    const unsigned n = std::max(_allocatedParticles, 1u);
    freeMemory();
    // At least one quad is allocated even for an empty pool, so a zero-sized calloc cannot be
    // mistaken for failure. calloc zeroes the quads, leaving texture coordinates at 0 until
    // initTexCoordsWithRect runs.
    _quads = static_cast<_qnV3F_C4B_T2F_Quad*>(std::calloc(n, kQuadBytes));
    _indices = static_cast<GLushort*>(std::calloc(n, kIndexBytesPerQuad));
    // Both arrays are freed on a partial failure, so the pair is all or nothing.
    if (!_quads || !_indices) {
        QNLog("quarnel: QNParticleSystemQuad: not enough memory for %u quads", n);
        freeMemory();
        return false;
    }
    return true;
}

// Calling this twice does no harm: free ignores null, and the nulled pointers tell other methods
// that the system holds no local quads.
void QNParticleSystemQuad::freeMemory() {
    std::free(_quads);
    std::free(_indices);
    _quads = nullptr;
    _indices = nullptr;
}

void QNParticleSystemQuad::initIndices() {
    if (!_indices) return;
    // Covers every allocated quad, not only totalParticles.
    qnFillQuadIndices(_indices, _allocatedParticles);
}

void QNParticleSystemQuad::initVAO() {
    // Vertex array objects belong to one context: they are made on the director's thread unless
    // they can be shared.
    if (platform::MainThreadQueue::isMainThread() || QNConfiguration::sharedConfiguration()->supportsShareableVAO()) {
        createGLObjects();
    } else {
        // runSync waits for the main thread, so the GL names are set before init returns.
        platform::MainThreadQueue::shared().runSync([this] { createGLObjects(); });
    }
}

void QNParticleSystemQuad::createGLObjects() {
    // Once the memory has been handed to a batch, there is nothing to upload.
    if (!_quads || !_indices) return;
    const auto& ext = platform::glext();
    const bool vao = hasVAO();
    if (vao) {
        ext.glGenVertexArraysOES(1, &_VAOname);
        // Binding the new VAO first records the attribute pointers and the element buffer below
        // into it.
        glCacheBindVertexArray(_VAOname);
    } else {
        // Without a VAO, draw sets the attributes on every call instead.
        glCacheBindVertexArray(0);
    }
    glGenBuffers(2, _buffersVBO);
    glBindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
    // The whole allocated array goes up as the initial contents; postStep later sends only the
    // live quads.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(kQuadBytes * _allocatedParticles), _quads, GL_DYNAMIC_DRAW);
    if (vao) {
        glEnableVertexAttribArray(kQNVertexAttrib_Position);
        glEnableVertexAttribArray(kQNVertexAttrib_Color);
        glEnableVertexAttribArray(kQNVertexAttrib_TexCoords);
        setAttributePointers();
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _buffersVBO[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(kIndexBytesPerQuad * _allocatedParticles), _indices,
                 GL_STATIC_DRAW);
    // The VAO is unbound before the element buffer, because unbinding the element buffer while the
    // VAO is bound would clear it from the VAO.
    glCacheBindVertexArray(0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void QNParticleSystemQuad::deleteGLObjects() {
    // Zeroing the names lets a second call, and the checks in draw and postStep, see that no
    // buffers exist.
    if (_buffersVBO[0] || _buffersVBO[1]) glDeleteBuffers(2, _buffersVBO);
    _buffersVBO[0] = _buffersVBO[1] = 0;
    if (_VAOname) {
        if (hasVAO()) platform::glext().glDeleteVertexArraysOES(1, &_VAOname);
        // The cache must not think a deleted name is still bound.
        glCacheBindVertexArray(0);
        _VAOname = 0;
    }
}

// ---- quads ----

void QNParticleSystemQuad::updateQuadWithParticle(sQNParticle* p, CGPoint newPosition) {
    _qnV3F_C4B_T2F_Quad* quad;
    // In a batch, the slot is the system's base plus the particle's own atlasIndex; locally it is
    // _particleIdx. An index out of range writes nothing.
    if (_batchNode) {
        QNTextureAtlas* atlas = _batchNode->textureAtlas();
        const unsigned index = _atlasIndex + p->atlasIndex;
        if (!atlas || index >= atlas->capacity()) return;
        quad = &atlas->quads()[index];
    } else {
        if (!_quads || _particleIdx >= _allocatedParticles) return;
        quad = &_quads[_particleIdx];
    }

    const _qnColor4F& c = p->colour;
    // Premultiplied when opacityModifyRGB is set: r = 1 and a = 0.5 give r = 0.5 * 255 = 127.5,
    // which becomes byte 127.
    const _qnColor4B colour = _opacityModifyRGB
                                  ? _qnColor4B{colourByte(c.r * c.a), colourByte(c.g * c.a), colourByte(c.b * c.a),
                                               colourByte(c.a)}
                                  : _qnColor4B{colourByte(c.r), colourByte(c.g), colourByte(c.b), colourByte(c.a)};
    quad->bl.colors = colour;
    quad->br.colors = colour;
    quad->tl.colors = colour;
    quad->tr.colors = colour;

    const float x = newPosition.x, y = newPosition.y;
    // The quad is a square of side size centred on newPosition.
    const float h = p->size / 2;
    if (p->rotation != 0) {
        // Negating the angle makes positive rotation turn clockwise. At 90 degrees, u = -h and v =
        // 0, so the bottom-left corner lands at (x - h, y + h).
        const float r = -p->rotation * kDegreesToRadians;
        const float u = h * std::sin(r);
        const float v = h * std::cos(r);
        quad->bl.vertices.x = x + u - v;
        quad->bl.vertices.y = y - u - v;
        quad->br.vertices.x = x + v + u;
        quad->br.vertices.y = y + u - v;
        quad->tl.vertices.x = x - u - v;
        quad->tl.vertices.y = y + v - u;
        quad->tr.vertices.x = x + v - u;
        quad->tr.vertices.y = y + v + u;
    } else {
        // An unrotated quad skips sin and cos; its corners are just ±h from the centre.
        quad->bl.vertices.x = x - h;
        quad->bl.vertices.y = y - h;
        quad->br.vertices.x = x + h;
        quad->br.vertices.y = y - h;
        quad->tl.vertices.x = x - h;
        quad->tl.vertices.y = y + h;
        quad->tr.vertices.x = x + h;
        quad->tr.vertices.y = y + h;
    }
}

void QNParticleSystemQuad::initTexCoordsWithRect(CGRect pointRect) {
    // The rect is kept in points so setTotalParticles can reapply it to newly grown quads.
    _texCoordsRect = pointRect;
    const float s = globalContentScale;
    const CGRect rect = CGRectMake(pointRect.origin.x * s, pointRect.origin.y * s, pointRect.size.width * s,
                                   pointRect.size.height * s);
    const float wide = _texture ? float(_texture->pixelsWide()) : 0;
    const float high = _texture ? float(_texture->pixelsHigh()) : 0;
    float left = 0, bottom = 0, right = 0, top = 0;
    // Points become pixels through globalContentScale, then fractions of the texture. For example,
    // a 32 x 32 rect at scale 2 on a 64 x 64 texture spans 0 to 1. With no texture or a zero-sized
    // one, every coordinate stays 0.
    if (wide > 0 && high > 0) {
        left = rect.origin.x / wide;
        bottom = rect.origin.y / high;
        right = left + rect.size.width / wide;
        top = bottom + rect.size.height / high;
    }

    _qnV3F_C4B_T2F_Quad* quads;
    unsigned start, count;
    if (_batchNode) {
        QNTextureAtlas* atlas = _batchNode->textureAtlas();
        // Only totalParticles quads of the atlas belong to this system. The 64-bit sum cannot wrap
        // around.
        if (!atlas || uint64_t(_atlasIndex) + _totalParticles > atlas->capacity()) return;
        quads = atlas->quads();
        start = _atlasIndex;
        count = _totalParticles;
    } else {
        if (!_quads) return;
        quads = _quads;
        start = 0;
        // All allocated quads get coordinates, so a pool that grows within its allocation already
        // has them.
        count = _allocatedParticles;
    }
    // The v axis runs down the image.
    for (unsigned i = start; i < start + count; ++i) {
        quads[i].bl.texCoords = {left, top};
        quads[i].br.texCoords = {right, top};
        quads[i].tl.texCoords = {left, bottom};
        quads[i].tr.texCoords = {right, bottom};
    }
}

void QNParticleSystemQuad::setTexture(QNTexture2D* texture, CGRect rect) {
    // The base setter runs only when the GL name changes; the rect is reapplied either way.
    if (nameOf(texture) != nameOf(_texture)) QNParticleSystem::setTexture(texture);
    initTexCoordsWithRect(rect);
}

void QNParticleSystemQuad::setTexture(QNTexture2D* texture) {
    const CGSize size = texture ? texture->contentSize() : CGSizeZero;
    setTexture(texture, CGRectMake(0, 0, size.width, size.height));
}

void QNParticleSystemQuad::setDisplayFrame(QNSpriteFrame* frame) {
    if (!frame) return;
    // Only the frame's texture is used, and setTexture(texture) spans the whole texture.
    if (nameOf(frame->texture()) != nameOf(_texture)) setTexture(frame->texture());
}

// ---- upload and draw ----

void QNParticleSystemQuad::postStep() {
    // Does nothing while batched, because the local memory is freed then. Only the first
    // particleCount quads are sent.
    if (!_buffersVBO[0] || !_quads) return;
    glBindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(kQuadBytes * _particleCount), _quads, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void QNParticleSystemQuad::draw() {
    // A batched system is drawn by its batch.
    if (_batchNode || !_buffersVBO[0]) return;
    glCacheEnableServerState(_glServerState);
    if (_shaderProgram) {
        _shaderProgram->use();
        _shaderProgram->setUniformsForBuiltins();
    }
    glCacheBindTexture(nameOf(_texture));
    glCacheBlendFunc(_blendFunc.src, _blendFunc.dst);
    // A VAO carries the buffers and pointers. Without one, they are bound and set here, then
    // unbound after the draw so later draws do not read them.
    if (_VAOname) {
        glCacheBindVertexArray(_VAOname);
    } else {
        glCacheEnableVertexAttribs(kQNVertexAttribFlag_PosColorTex);
        glBindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _buffersVBO[1]);
        setAttributePointers();
    }
    // Six indices per quad for _particleIdx quads, starting at the beginning of the element
    // buffer.
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(_particleIdx * 6), GL_UNSIGNED_SHORT, nullptr);
    if (!_VAOname) {
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
    drawCallsThisFrame++;
}

// ---- pool size and batching ----

void QNParticleSystemQuad::setTotalParticles(unsigned total) {
    // The batch's atlas holds this system's range; a different size would spill into a neighbour's.
    if (_batchNode) {
        QNLog("quarnel: QNParticleSystemQuad: the pool size cannot change while the system is in a batch");
        return;
    }
    // Past the cap, the total is clamped rather than refused.
    if (total > kQNParticleMaxCount) {
        QNLog("quarnel: QNParticleSystemQuad: %u particles asked for; the pool holds at most %u", total,
              kQNParticleMaxCount);
        total = kQNParticleMaxCount;
    }
    // Within the allocation, only the live limit changes and the arrays are kept.
    if (total > _allocatedParticles) {
        const unsigned old = _allocatedParticles;
        // Each realloc result is kept as soon as it succeeds. On any failure, the early return
        // leaves _allocatedParticles and _totalParticles unchanged.
        auto* particles = static_cast<sQNParticle*>(std::realloc(_particles, total * sizeof(sQNParticle)));
        if (particles) _particles = particles;
        auto* quads = static_cast<_qnV3F_C4B_T2F_Quad*>(std::realloc(_quads, total * kQuadBytes));
        if (quads) _quads = quads;
        auto* indices = static_cast<GLushort*>(std::realloc(_indices, total * kIndexBytesPerQuad));
        if (indices) _indices = indices;
        if (!particles || !quads || !indices) {
            QNLog("quarnel: QNParticleSystemQuad: not enough memory for %u particles", total);
            return;
        }
        // Every particle record is reset; the indices are zeroed here and refilled by initIndices
        // below.
        std::fill_n(_particles, total, sQNParticle{});
        std::memset(_indices, 0, total * kIndexBytesPerQuad);
        // The old quads keep their texture coordinates; the new ones get the same.
        std::memset(_quads + old, 0, (total - old) * kQuadBytes);
        _allocatedParticles = total;
        _totalParticles = total;
        // Indices and texture coordinates must be in place before initVAO, because createGLObjects
        // uploads the arrays.
        initIndices();
        initTexCoordsWithRect(_texCoordsRect);
        deleteGLObjects();
        initVAO();
    } else {
        _totalParticles = total;
    }
    // Both paths restart emission, so old particles never outlive a size change.
    resetSystem();
}

void QNParticleSystemQuad::setBatchNode(QNParticleBatchNode* batchNode) {
    if (_batchNode == batchNode) return;
    QNParticleBatchNode* old = _batchNode;
    QNParticleSystem::setBatchNode(batchNode);
    // Joining a first batch copies the quads, coordinates and colours included, into the atlas
    // when they fit. The local arrays and GL objects are then released, since updates go to the
    // atlas and draw returns early. Moving from one batch to another changes only the base.
    if (batchNode && !old) {
        // The quads move into the batch's atlas; the batch made room for them at atlasIndex.
        QNTextureAtlas* atlas = batchNode->textureAtlas();
        if (_quads && atlas && uint64_t(_atlasIndex) + _totalParticles <= atlas->capacity()) {
            std::memcpy(atlas->quads() + _atlasIndex, _quads, _totalParticles * kQuadBytes);
        }
        freeMemory();
        deleteGLObjects();
    } else if (!batchNode) {
        // Leaving a batch rebuilds the zeroed arrays and indices. setTexture then writes
        // coordinates from the old batch's texture before the GL objects are made. If allocation
        // fails, quad updates and draw do nothing.
        if (!allocMemory()) return;
        initIndices();
        setTexture(old->texture());
        initVAO();
    }
}
