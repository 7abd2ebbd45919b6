#pragma once
// A node that collects antialiased dots, thick segments and outlined polygons into one triangle
// buffer and draws them with a single call. Each vertex carries a "length" vector (0 on a
// stroke's centre, 1 at its rim) that the length shader turns into coverage.
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <cstdint>

#include "engine/base/QNNode.h"
#include "engine/base/QNProtocols.h"
#include "engine/base/QNTypes.h"

class QNDrawNode : public QNNode, public QNBlendProtocol {
public:
    static QNDrawNode* node();

    // Grows the buffer by the larger of n and the current capacity when n more do not fit.
    void ensureCapacity(unsigned n);
    bool init() override;

    void render();
    void draw() override;

    void drawDot(CGPoint pos, float radius, _qnColor4F color);
    void drawSegmentFrom(CGPoint from, CGPoint to, float radius, _qnColor4F color);
    // Fewer than 2 points draws nothing; 2 points draw the edge as a segment.
    void drawPolyWithVerts(const CGPoint* verts, unsigned count, _qnColor4F fillColor, float borderWidth,
                           _qnColor4F borderColor);
    void clear();

    _qnBlendFunc blendFunc() const override { return _blendFunc; }
    void setBlendFunc(_qnBlendFunc blendFunc) override { _blendFunc = blendFunc; }

    unsigned bufferCapacity() const { return _bufferCapacity; }
    int bufferCount() const { return _bufferCount; }
    const _qnV2F_C4B_T2F* buffer() const { return _buffer; }

protected:
    ~QNDrawNode() override;

private:
    // Attribute pointers into the bound vertex buffer.
    static void setAttributePointers();

    GLuint _vao = 0;
    GLuint _vbo = 0;
    uint32_t _bufferCapacity = 0;
    int32_t _bufferCount = 0;
    _qnV2F_C4B_T2F* _buffer = nullptr;
    _qnBlendFunc _blendFunc{GL_ONE, GL_ONE_MINUS_SRC_ALPHA};
    bool _dirty = false;
};
