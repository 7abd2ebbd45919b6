/*
 * Keeps an atlas's quads in a malloc'd CPU array and mirrors them into two GL buffers: a vertex
 * buffer that is refilled on demand, and an index buffer that changes only with the capacity.
 * Initialization allocates both arrays and fills the indices, then creates the GL objects on the
 * main thread unless vertex array objects can be shared. Most edits shift quads with memmove and
 * set _dirty. drawNumberOfQuads is the one place that uploads vertex data; it then binds the
 * vertex array object or, lacking one, the buffers and attribute pointers.
 */
#include "engine/textures/QNTextureAtlas.h"

#include <GLES2/gl2ext.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/gl/QNConfiguration.h"
#include "engine/gl/QNGLStateCache.h"
#include "engine/textures/QNTextureCache.h"
#include "platform/display/GLExtensions.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/TaskQueue.h"

namespace {
constexpr size_t kQuadBytes = sizeof(_qnV3F_C4B_T2F_Quad);
constexpr size_t kIndexBytesPerQuad = 6 * sizeof(GLushort);

// All three OES entry points must be present; with any one missing, the atlas acts as if there
// were no vertex array objects and sets its attribute pointers at every draw.
bool hasVAO() {
    const auto& ext = platform::glext();
    return ext.glGenVertexArraysOES && ext.glBindVertexArrayOES && ext.glDeleteVertexArraysOES;
}

// Pointers into the bound vertex buffer.
void setAttributePointers() {
    constexpr GLsizei stride = sizeof(_qnV3F_C4B_T2F);
    glVertexAttribPointer(kQNVertexAttrib_Position, 3, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offsetof(_qnV3F_C4B_T2F, vertices)));
    glVertexAttribPointer(kQNVertexAttrib_Color, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          reinterpret_cast<const void*>(offsetof(_qnV3F_C4B_T2F, colors)));
    glVertexAttribPointer(kQNVertexAttrib_TexCoords, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offsetof(_qnV3F_C4B_T2F, texCoords)));
}
}  // namespace

QNTextureAtlas* QNTextureAtlas::textureAtlasWithTexture(QNTexture2D* texture, unsigned capacity) {
    auto* atlas = new QNTextureAtlas();
    return autoreleasedIf(atlas, atlas->initWithTexture(texture, capacity));
}

QNTextureAtlas* QNTextureAtlas::textureAtlasWithFile(const std::string& file, unsigned capacity) {
    auto* atlas = new QNTextureAtlas();
    return autoreleasedIf(atlas, atlas->initWithFile(file, capacity));
}

bool QNTextureAtlas::initWithFile(const std::string& file, unsigned capacity) {
    QNTexture2D* texture = QNTextureCache::sharedTextureCache()->addImage(file);
    if (!texture) {
        QNLog("quarnel: Could not open file: %s", file.c_str());
        return false;
    }
    return initWithTexture(texture, capacity);
}

bool QNTextureAtlas::initWithTexture(QNTexture2D* texture, unsigned capacity) {
    // The limit keeps every index within GLushort: 16384 quads use 65536 vertices, numbered 0 to
    // 65535.
    if (capacity > kQNTextureAtlasMaxQuads) {
        QNLog("quarnel: QNTextureAtlas: capacity %u is above %u quads", capacity, kQNTextureAtlasMaxQuads);
        return false;
    }
    _capacity = capacity;
    _totalQuads = 0;
    _texture = texture;
    // One zeroed element even for capacity 0, so the pointers are never null.
    _quads = static_cast<_qnV3F_C4B_T2F_Quad*>(std::calloc(std::max(capacity, 1u), kQuadBytes));
    _indices = static_cast<GLushort*>(std::calloc(std::max(capacity, 1u), kIndexBytesPerQuad));
    if (!_quads || !_indices) {
        QNLog("quarnel: QNTextureAtlas: not enough memory");
        std::free(_quads);
        std::free(_indices);
        _quads = nullptr;
        _indices = nullptr;
        _capacity = 0;
        return false;
    }
    // The indices are filled before the GL objects exist because createGLObjects uploads _indices,
    // along with the zeroed quads as the first vertex data.
    setupIndices();
    setupVBOandVAO();
    _dirty = true;
    return true;
}

QNTextureAtlas::~QNTextureAtlas() {
    std::free(_quads);
    std::free(_indices);
    if (_buffersVBO[0] || _buffersVBO[1]) glDeleteBuffers(2, _buffersVBO);
    if (_VAOname && hasVAO()) {
        if (platform::glext().glDeleteVertexArraysOES) platform::glext().glDeleteVertexArraysOES(1, &_VAOname);
        // The cache must not think a deleted name is still bound.
        glCacheBindVertexArray(0);
    }
}

std::string QNTextureAtlas::description() const {
    char buf[96];
    std::snprintf(buf, sizeof buf, "<%s = %p | totalQuads =  %lu>", className().c_str(),
                  static_cast<const void*>(this), static_cast<unsigned long>(_totalQuads));
    return buf;
}

// Quad i uses vertices 4i to 4i+3 and indices 6i to 6i+5. For i = 2 the base is 8 and the indices
// are 8, 9, 10, 11, 10, 9: triangles (8, 9, 10) and (11, 10, 9), which share the 9–10 edge.
void qnFillQuadIndices(GLushort* indices, unsigned quads) {
    for (unsigned i = 0; i < quads; ++i) {
        const auto base = static_cast<GLushort>(i * 4);
        GLushort* idx = indices + i * 6;
        idx[0] = base;
        idx[1] = base + 1;
        idx[2] = base + 2;
        idx[3] = base + 3;
        idx[4] = base + 2;
        idx[5] = base + 1;
    }
}

void QNTextureAtlas::setupIndices() {
    qnFillQuadIndices(_indices, _capacity);
}

void QNTextureAtlas::setupVBOandVAO() {
    // Vertex array objects belong to one context: make them on the main one unless they can be shared.
    if (platform::MainThreadQueue::isMainThread() || QNConfiguration::sharedConfiguration()->supportsShareableVAO()) {
        createGLObjects();
    } else {
        platform::MainThreadQueue::shared().runSync([this] { createGLObjects(); });
    }
}

void QNTextureAtlas::createGLObjects() {
    const auto& ext = platform::glext();
    const bool vao = hasVAO();
    if (vao) {
        ext.glGenVertexArraysOES(1, &_VAOname);
        glCacheBindVertexArray(_VAOname);
    } else {
        glCacheBindVertexArray(0);
    }
    glGenBuffers(2, _buffersVBO);
    glBindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(kQuadBytes * _capacity), _quads, GL_DYNAMIC_DRAW);
    if (vao) {
        // Recorded in the vertex array object, not in the cache's mirror of the default one.
        glEnableVertexAttribArray(kQNVertexAttrib_Position);
        glEnableVertexAttribArray(kQNVertexAttrib_Color);
        glEnableVertexAttribArray(kQNVertexAttrib_TexCoords);
        setAttributePointers();
    }
    // The element-array binding is part of vertex array object state, so with one bound this
    // records the index buffer in it, and a draw needs only to bind the object.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _buffersVBO[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(kIndexBytesPerQuad * _capacity), _indices,
                 GL_STATIC_DRAW);
    // The object is unbound before the element buffer, because unbinding GL_ELEMENT_ARRAY_BUFFER
    // while it is still bound would erase the index buffer it just recorded.
    glCacheBindVertexArray(0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    _uploadedQuads = _capacity;
}

// Runs after a capacity change and gives both buffers new storage under the same names, so an
// existing vertex array object keeps pointing at them. Object 0 is bound first so that the binds
// below leave the atlas's object alone.
void QNTextureAtlas::mapBuffers() {
    glCacheBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(kQuadBytes * _capacity), _quads, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _buffersVBO[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(kIndexBytesPerQuad * _capacity), _indices,
                 GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    _uploadedQuads = _capacity;
}

bool QNTextureAtlas::refuse(const char* what, unsigned index, unsigned amount) const {
    QNLog("quarnel: QNTextureAtlas: %s of %u quads at %u refused (total %u, capacity %u)", what, amount, index,
          _totalQuads, _capacity);
    return true;
}

// ---- editing ----

void QNTextureAtlas::updateQuad(const _qnV3F_C4B_T2F_Quad* quad, unsigned index) {
    // Writing past the end grows the count: with 3 quads in use, an update at 7 makes the total 8,
    // and quads 3 to 6 keep whatever they held.
    if (_qnV3F_C4B_T2F_Quad* q = quadForUpdate(index)) *q = *quad;
}

void QNTextureAtlas::insertQuad(const _qnV3F_C4B_T2F_Quad* quad, unsigned index) {
    insertQuads(quad, index, 1);
}

void QNTextureAtlas::insertQuads(const _qnV3F_C4B_T2F_Quad* quads, unsigned index, unsigned amount) {
    if (amount == 0) return;
    // The index may equal _totalQuads, which appends. The room check is a subtraction, which
    // cannot underflow because _totalQuads never exceeds _capacity. With a capacity of 10 and 8 in
    // use, 3 more are refused because 3 > 2.
    if (index > _totalQuads || amount > _capacity - _totalQuads) {
        refuse("insert", index, amount);
        return;
    }
    // Every quad from the index to the old end moves up.
    const unsigned moving = _totalQuads - index;
    // Source and destination overlap, hence memmove: inserting 2 at index 1 of 5 moves quads 1 to
    // 4 up to 3 to 6.
    if (moving > 0) std::memmove(_quads + index + amount, _quads + index, moving * kQuadBytes);
    std::memcpy(_quads + index, quads, amount * kQuadBytes);
    _totalQuads += amount;
    _dirty = true;
}

void QNTextureAtlas::insertQuadFromIndex(unsigned oldIndex, unsigned newIndex) {
    if (oldIndex == newIndex) return;
    if (oldIndex >= _capacity || newIndex >= _capacity) {
        refuse("move", oldIndex, 1);
        return;
    }
    // Copied out first because the shift writes over its slot. Moving 5 to 2 shifts quads 2 to 4
    // up to 3 to 5; moving 2 to 5 shifts 3 to 5 down to 2 to 4.
    const _qnV3F_C4B_T2F_Quad taken = _quads[oldIndex];
    if (newIndex < oldIndex) {
        std::memmove(_quads + newIndex + 1, _quads + newIndex, (oldIndex - newIndex) * kQuadBytes);
    } else {
        std::memmove(_quads + oldIndex, _quads + oldIndex + 1, (newIndex - oldIndex) * kQuadBytes);
    }
    _quads[newIndex] = taken;
    _dirty = true;
}

void QNTextureAtlas::moveQuadsFromIndex(unsigned oldIndex, unsigned amount, unsigned newIndex) {
    if (oldIndex == newIndex || amount == 0) return;
    if (uint64_t(oldIndex) + amount > _capacity || uint64_t(newIndex) + amount > _capacity) {
        refuse("move", oldIndex, amount);
        return;
    }
    // Rare (tile layers); a small temporary block is fine here.
    auto* block = static_cast<_qnV3F_C4B_T2F_Quad*>(std::malloc(amount * kQuadBytes));
    if (!block) {
        QNLog("quarnel: QNTextureAtlas: not enough memory");
        return;
    }
    std::memcpy(block, _quads + oldIndex, amount * kQuadBytes);
    // Only the gap between the two positions shifts. Moving 2 quads from 6 to 2, quads 2 to 5 go
    // up to 4 to 7, then the saved block fills 2 and 3.
    if (newIndex < oldIndex) {
        std::memmove(_quads + newIndex + amount, _quads + newIndex, (oldIndex - newIndex) * kQuadBytes);
    } else {
        std::memmove(_quads + oldIndex, _quads + oldIndex + amount, (newIndex - oldIndex) * kQuadBytes);
    }
    std::memcpy(_quads + newIndex, block, amount * kQuadBytes);
    std::free(block);
    _dirty = true;
}

void QNTextureAtlas::moveQuadsFromIndex(unsigned oldIndex, unsigned newIndex) {
    if (oldIndex >= _totalQuads) return;
    const unsigned amount = _totalQuads - oldIndex;
    if (uint64_t(newIndex) + amount > _capacity) {
        refuse("move", oldIndex, amount);
        return;
    }
    std::memmove(_quads + newIndex, _quads + oldIndex, amount * kQuadBytes);
}

void QNTextureAtlas::removeQuadAtIndex(unsigned index) { removeQuadsAtIndex(index, 1); }

void QNTextureAtlas::removeQuadsAtIndex(unsigned index, unsigned amount) {
    if (amount == 0) return;
    if (uint64_t(index) + amount > _totalQuads) {
        refuse("remove", index, amount);
        return;
    }
    // Removing 3 at index 4 of 10 gives behind = 3: quads 7 to 9 slide down to 4 to 6 and the
    // total becomes 7. Slots past the new total keep their old contents.
    const unsigned behind = _totalQuads - index - amount;
    if (behind > 0) std::memmove(_quads + index, _quads + index + amount, behind * kQuadBytes);
    _totalQuads -= amount;
    _dirty = true;
}

void QNTextureAtlas::fillWithEmptyQuadsFromIndex(unsigned index, unsigned amount) {
    if (uint64_t(index) + amount > _capacity) {
        refuse("fill", index, amount);
        return;
    }
    std::memset(_quads + index, 0, amount * kQuadBytes);
}

void QNTextureAtlas::increaseTotalQuadsWith(unsigned amount) {
    if (amount > _capacity - _totalQuads) {
        refuse("growth", _totalQuads, amount);
        return;
    }
    _totalQuads += amount;
}

bool QNTextureAtlas::resizeCapacity(unsigned newCapacity) {
    if (newCapacity == _capacity) return true;
    if (newCapacity > kQNTextureAtlasMaxQuads) {
        QNLog("quarnel: QNTextureAtlas: capacity %u is above %u quads", newCapacity, kQNTextureAtlasMaxQuads);
        return false;
    }
    const unsigned allocated = std::max(newCapacity, 1u);
    auto* quads = static_cast<_qnV3F_C4B_T2F_Quad*>(std::realloc(_quads, allocated * kQuadBytes));
    if (quads) _quads = quads;
    // The index array is resized only after the quads succeed. A failed realloc leaves its old
    // block allocated, and each member is replaced only on success, so the frees below release
    // live blocks and the atlas ends empty with capacity 0.
    auto* indices = quads ? static_cast<GLushort*>(std::realloc(_indices, allocated * kIndexBytesPerQuad)) : nullptr;
    if (indices) _indices = indices;
    if (!quads || !indices) {
        QNLog("quarnel: QNTextureAtlas: not enough memory to resize the atlas");
        std::free(_quads);
        std::free(_indices);
        _quads = nullptr;
        _indices = nullptr;
        _totalQuads = 0;
        _capacity = 0;
        return false;
    }
    // New quads start zeroed, so a draw past the used ones never reads garbage.
    if (newCapacity > _capacity) std::memset(_quads + _capacity, 0, (newCapacity - _capacity) * kQuadBytes);
    // Shrinking clamps the count: 12 in use resized to 8 leaves 8. The indices are then rebuilt
    // for the new capacity, and mapBuffers resizes both GL buffers.
    _totalQuads = std::min(_totalQuads, newCapacity);
    _capacity = newCapacity;
    setupIndices();
    mapBuffers();
    _dirty = true;
    return true;
}

// ---- drawing ----

void QNTextureAtlas::drawNumberOfQuads(unsigned n, unsigned start) {
    if (n == 0 || !_quads) return;
    // Checked against the capacity rather than the total, so a draw may include slots past the
    // quads in use.
    if (uint64_t(start) + n > _capacity) {
        refuse("draw", start, n);
        return;
    }
    if (_texture) glCacheBindTexture(_texture->name());
    const unsigned needed = start + n;
    // Refill when edited, or when the buffer was last sized for fewer quads than this draw reads.
    if (_dirty || needed > _uploadedQuads) {
        // Everything in use goes up, so a later, larger draw finds its quads in the buffer.
        const unsigned upload = std::max(needed, _totalQuads);
        const auto bytes = static_cast<GLsizeiptr>(upload * kQuadBytes);
        glBindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
        const auto& ext = platform::glext();
        void* mapped = nullptr;
        if (ext.glMapBufferOES && ext.glUnmapBufferOES) {
            // Orphaning: glBufferData with null data gives the buffer fresh storage, so mapping it
            // need not wait on draws that still read the old contents.
            glBufferData(GL_ARRAY_BUFFER, bytes, nullptr, GL_DYNAMIC_DRAW);
            mapped = ext.glMapBufferOES(GL_ARRAY_BUFFER, GL_WRITE_ONLY_OES);
        }
        if (mapped) {
            std::memcpy(mapped, _quads, static_cast<size_t>(bytes));
            ext.glUnmapBufferOES(GL_ARRAY_BUFFER);
        } else {
            glBufferData(GL_ARRAY_BUFFER, bytes, _quads, GL_DYNAMIC_DRAW);
        }
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        _uploadedQuads = upload;
        _dirty = false;
        ++_bufferRefills;
    }
    if (_VAOname) {
        glCacheBindVertexArray(_VAOname);
    } else {
        glCacheEnableVertexAttribs(kQNVertexAttribFlag_PosColorTex);
        glBindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _buffersVBO[1]);
        setAttributePointers();
    }
    // The last argument is a byte offset into the index buffer: start 3 gives 36 bytes, which is
    // index 18, the first index of quad 3.
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(n * 6), GL_UNSIGNED_SHORT,
                   reinterpret_cast<const void*>(static_cast<uintptr_t>(start) * kIndexBytesPerQuad));
    drawCallsThisFrame++;
    if (!_VAOname) {
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
}
