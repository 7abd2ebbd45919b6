#pragma once
// A growable array of textured quads of one texture, mirrored into a GL vertex buffer with a fixed
// index buffer (two triangles per quad), both bound in one vertex array object. The CPU array is
// the master copy; edits mark it dirty and the next draw refills the buffer.
#include <GLES2/gl2.h>
#include <cstdint>
#include <string>

#include "engine/textures/QNTexture2D.h"
#include "engine/base/QNTypes.h"
#include "platform/foundation/NSObject.h"

static_assert(sizeof(_qnV3F_C4B_T2F) == 24, "vertex layout");
static_assert(sizeof(_qnV3F_C4B_T2F_Quad) == 96, "quad layout");

// 16-bit indices, four vertices per quad.
inline constexpr unsigned kQNTextureAtlasMaxQuads = 16384;

// Two triangles per quad (tl, bl, tr, br corners), as every quad renderer draws them.
void qnFillQuadIndices(GLushort* indices, unsigned quads);

class QNTextureAtlas : public NSObject {
public:
    static QNTextureAtlas* textureAtlasWithTexture(QNTexture2D* texture, unsigned capacity);
    static QNTextureAtlas* textureAtlasWithFile(const std::string& file, unsigned capacity);

    QNTextureAtlas() = default;
    // Fails on a capacity above kQNTextureAtlasMaxQuads or when memory runs out.
    bool initWithTexture(QNTexture2D* texture, unsigned capacity);
    bool initWithFile(const std::string& file, unsigned capacity);
    std::string description() const override;

    unsigned totalQuads() const { return _totalQuads; }
    unsigned capacity() const { return _capacity; }
    QNTexture2D* texture() const { return _texture; }
    void setTexture(QNTexture2D* texture) { _texture = texture; }
    // For direct writing: marks the atlas dirty.
    _qnV3F_C4B_T2F_Quad* quads() {
        _dirty = true;
        return _quads;
    }
    // Read-only view that leaves the dirty flag alone.
    const _qnV3F_C4B_T2F_Quad* quadsForReading() const { return _quads; }
    // Replaces the pointer without freeing the old array; the caller owns both.
    void setQuads(_qnV3F_C4B_T2F_Quad* quads) { _quads = quads; }
    bool isDirty() const { return _dirty; }
    // Vertex-buffer refills so far (each draw after an edit refills once).
    unsigned bufferRefills() const { return _bufferRefills; }

    // Index checks: an edit that would reach past the capacity is refused with a log line.
    void updateQuad(const _qnV3F_C4B_T2F_Quad* quad, unsigned index);
    // The quad at `index` to write in place, with updateQuad's checks and bookkeeping; nullptr
    // (logged) past the capacity.
    _qnV3F_C4B_T2F_Quad* quadForUpdate(unsigned index) {
        if (index >= _capacity) {
            refuse("update", index, 1);
            return nullptr;
        }
        if (index >= _totalQuads) _totalQuads = index + 1;
        _dirty = true;
        return _quads + index;
    }
    void insertQuad(const _qnV3F_C4B_T2F_Quad* quad, unsigned index);
    void insertQuads(const _qnV3F_C4B_T2F_Quad* quads, unsigned index, unsigned amount);
    void insertQuadFromIndex(unsigned oldIndex, unsigned newIndex);
    void moveQuadsFromIndex(unsigned oldIndex, unsigned amount, unsigned newIndex);
    void moveQuadsFromIndex(unsigned oldIndex, unsigned newIndex);
    void removeQuadAtIndex(unsigned index);
    void removeQuadsAtIndex(unsigned index, unsigned amount);
    void removeAllQuads() { _totalQuads = 0; }
    bool resizeCapacity(unsigned newCapacity);
    void fillWithEmptyQuadsFromIndex(unsigned index, unsigned amount);
    void increaseTotalQuadsWith(unsigned amount);

    void drawQuads() { drawNumberOfQuads(_totalQuads, 0); }
    void drawNumberOfQuads(unsigned n) { drawNumberOfQuads(n, 0); }
    void drawNumberOfQuads(unsigned n, unsigned start);

    void setupIndices();
    void setupVBOandVAO();
    void mapBuffers();

protected:
    ~QNTextureAtlas() override;

private:
    void createGLObjects();
    bool refuse(const char* what, unsigned index, unsigned amount) const;

    unsigned _totalQuads = 0;
    unsigned _capacity = 0;
    _qnV3F_C4B_T2F_Quad* _quads = nullptr;
    GLushort* _indices = nullptr;
    Ref<QNTexture2D> _texture;
    GLuint _buffersVBO[2] = {0, 0};
    bool _dirty = false;
    GLuint _VAOname = 0;
    // Quads the vertex buffer holds storage for since its last orphaning.
    unsigned _uploadedQuads = 0;
    unsigned _bufferRefills = 0;
};
