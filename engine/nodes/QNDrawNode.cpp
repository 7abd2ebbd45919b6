/*
 * Collects dots, capsule-shaped segments and filled or outlined polygons as triangles in a
 * CPU-side vertex array that is grown with realloc. Each shape method appends vertices and sets
 * _dirty; render then uploads the whole capacity to the vertex buffer and draws _bufferCount
 * vertices in one call. A vertex array object records the attribute layout when all three OES
 * entry points exist; otherwise render sets the layout before each draw. clear only resets the
 * count, so the memory and GL objects are reused.
 */
#include "engine/nodes/QNDrawNode.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/gl/QNGLProgram.h"
#include "engine/gl/QNGLStateCache.h"
#include "engine/gl/QNShaderCache.h"
#include "engine/support/QNPointExtension.h"
#include "platform/display/GLExtensions.h"

namespace {

CGPoint add(CGPoint a, CGPoint b) { return {a.x + b.x, a.y + b.y}; }
CGPoint sub(CGPoint a, CGPoint b) { return {a.x - b.x, a.y - b.y}; }
CGPoint mul(CGPoint a, float k) { return {a.x * k, a.y * k}; }
CGPoint neg(CGPoint a) { return {-a.x, -a.y}; }
CGPoint perp(CGPoint a) { return {-a.y, a.x}; }
float dot(CGPoint a, CGPoint b) { return a.x * b.x + a.y * b.y; }

// Support counts only when all three entry points resolve; partial support is treated as none.
bool hasVAO() {
    const auto& ext = platform::glext();
    return ext.glGenVertexArraysOES && ext.glBindVertexArrayOES && ext.glDeleteVertexArraysOES;
}

// The negated test also sends NaN to 0; values between 0 and 1 are truncated, so 0.5 gives 127.
uint8_t channel(float c) {
    if (!(c > 0)) return 0;
    if (c >= 1) return 255;
    return static_cast<uint8_t>(c * 255);
}

_qnColor4B color4B(_qnColor4F c) { return {channel(c.r), channel(c.g), channel(c.b), channel(c.a)}; }

// The texture-coordinate slot carries the length vector that the shader reads.
_qnV2F_C4B_T2F vertex(CGPoint p, _qnColor4B c, CGPoint len) { return {{p.x, p.y}, c, {len.x, len.y}}; }

void reportGLError(const char* where, int line) {
    if (GLenum error = glGetError()) std::printf("OpenGL error 0x%04X in %s %d\n", error, where, line);
}

}  // namespace

QNDrawNode* QNDrawNode::node() {
    auto* n = new QNDrawNode();
    return autoreleasedIf(n, n->init());
}

QNDrawNode::~QNDrawNode() {
    std::free(_buffer);
    if (_vbo) glDeleteBuffers(1, &_vbo);
    // The VAO is deleted only if the extension can still be reached; the cache is then pointed
    // back at the default array.
    if (_vao && hasVAO()) {
        platform::glext().glDeleteVertexArraysOES(1, &_vao);
        glCacheBindVertexArray(0);
    }
}

void QNDrawNode::ensureCapacity(unsigned n) {
    // Example: capacity 512, count 510 and n 18 need 528, so capacity doubles to 1024; with n 2000
    // it grows by 2000 to 2512. Because count never exceeds capacity, one growth step is always
    // enough.
    if (_bufferCapacity >= uint32_t(_bufferCount) + n) return;
    _bufferCapacity += n > _bufferCapacity ? n : _bufferCapacity;
    auto* grown = static_cast<_qnV2F_C4B_T2F*>(std::realloc(_buffer, _bufferCapacity * sizeof(_qnV2F_C4B_T2F)));
    // A failed realloc ends the process instead of continuing with a buffer too small for the
    // caller's writes.
    if (!grown) std::abort();
    _buffer = grown;
}

void QNDrawNode::setAttributePointers() {
    // Pointers are byte offsets into the bound vertex buffer, taken from the vertex struct's
    // layout.
    constexpr GLsizei stride = sizeof(_qnV2F_C4B_T2F);
    glVertexAttribPointer(kQNVertexAttrib_Position, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offsetof(_qnV2F_C4B_T2F, vertices)));
    // Colour bytes are normalised to 0..1.
    glVertexAttribPointer(kQNVertexAttrib_Color, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          reinterpret_cast<const void*>(offsetof(_qnV2F_C4B_T2F, colors)));
    glVertexAttribPointer(kQNVertexAttrib_TexCoords, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offsetof(_qnV2F_C4B_T2F, texCoords)));
}

bool QNDrawNode::init() {
    if (!QNNode::init()) return false;
    // Premultiplied-alpha blending by default.
    _blendFunc = {GL_ONE, GL_ONE_MINUS_SRC_ALPHA};
    setShaderProgram(QNShaderCache::sharedShaderCache()->programForKey(kQNShader_PositionLengthTextureColor));
    // Room for 512 vertices before the first growth.
    ensureCapacity(512);

    const bool vao = hasVAO();
    if (vao) {
        platform::glext().glGenVertexArraysOES(1, &_vao);
        // While the VAO is bound, the buffer binding, enabled attributes and pointers are recorded
        // in it; unbinding it afterwards keeps later state out of it.
        glCacheBindVertexArray(_vao);
    }
    glGenBuffers(1, &_vbo);
    glBindBuffer(GL_ARRAY_BUFFER, _vbo);
    // The whole capacity is allocated, including the unused tail.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(sizeof(_qnV2F_C4B_T2F) * _bufferCapacity), _buffer, GL_STREAM_DRAW);
    if (vao) {
        glEnableVertexAttribArray(kQNVertexAttrib_Position);
        glEnableVertexAttribArray(kQNVertexAttrib_Color);
        glEnableVertexAttribArray(kQNVertexAttrib_TexCoords);
        setAttributePointers();
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (vao) glCacheBindVertexArray(0);
    reportGLError("-[QNDrawNode init]", 145);
    // Forces the first render to upload.
    _dirty = true;
    return true;
}

void QNDrawNode::render() {
    if (_dirty) {
        // The full capacity is uploaded again, so the GL buffer follows any growth done by
        // ensureCapacity.
        glBindBuffer(GL_ARRAY_BUFFER, _vbo);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(sizeof(_qnV2F_C4B_T2F) * _bufferCapacity), _buffer,
                     GL_STREAM_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        _dirty = false;
    }
    if (_vao) {
        glCacheBindVertexArray(_vao);
        // Only the first _bufferCount vertices are drawn; the rest of the buffer is ignored.
        glDrawArrays(GL_TRIANGLES, 0, _bufferCount);
        glCacheBindVertexArray(0);
    } else {
        // Without vertex array objects the layout is set on the default one for each draw.
        glCacheEnableVertexAttribs(kQNVertexAttribFlag_PosColorTex);
        glBindBuffer(GL_ARRAY_BUFFER, _vbo);
        setAttributePointers();
        glDrawArrays(GL_TRIANGLES, 0, _bufferCount);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    ++drawCallsThisFrame;
    reportGLError("-[QNDrawNode render]", 183);
}

void QNDrawNode::draw() {
    // The blend function is applied even when there is no program and nothing is drawn.
    glCacheBlendFunc(_blendFunc.src, _blendFunc.dst);
    if (!_shaderProgram) return;
    _shaderProgram->use();
    // Built-in uniforms such as the matrices are set before the vertices are drawn.
    _shaderProgram->setUniformsForBuiltins();
    render();
}

void QNDrawNode::drawDot(CGPoint pos, float radius, _qnColor4F color) {
    constexpr unsigned kVertexCount = 6;
    ensureCapacity(kVertexCount);
    const _qnColor4B c = color4B(color);
    const float r = radius;
    _qnV2F_C4B_T2F* v = _buffer + _bufferCount;
    // Two triangles cover the square of side 2r; the corners carry length (±1, ±1), so length 1
    // falls on the circle inscribed in the square.
    v[0] = vertex({pos.x - r, pos.y - r}, c, {-1, -1});
    v[1] = vertex({pos.x - r, pos.y + r}, c, {-1, 1});
    v[2] = vertex({pos.x + r, pos.y + r}, c, {1, 1});
    v[3] = vertex({pos.x - r, pos.y - r}, c, {-1, -1});
    v[4] = vertex({pos.x + r, pos.y + r}, c, {1, 1});
    v[5] = vertex({pos.x + r, pos.y - r}, c, {1, -1});
    _bufferCount += kVertexCount;
    _dirty = true;
}

void QNDrawNode::drawSegmentFrom(CGPoint a, CGPoint b, float radius, _qnColor4F color) {
    constexpr unsigned kVertexCount = 18;
    ensureCapacity(kVertexCount);
    const _qnColor4B c = color4B(color);

    // n is the unit normal of a-b, and t = perp(n) points from b toward a.
    const CGPoint d = perp(sub(b, a));
    // A zero-length segment has no direction: any will do, and it draws a round dot.
    const CGPoint n = (d.x == 0 && d.y == 0) ? CGPoint{0, 1} : pointNormalize(d);
    const CGPoint t = perp(n);
    const CGPoint nw = mul(n, radius);
    const CGPoint tw = mul(t, radius);
    // Example: a (0,0), b (10,0), r 2 give n (0,1) and t (-1,0); p0 (12,-2), p1 (12,2), p2
    // (10,-2), p3 (10,2), p4 (0,-2), p5 (0,2), p6 (-2,-2), p7 (-2,2). The caps reach r beyond each
    // end.
    const CGPoint p0 = sub(b, add(nw, tw));
    const CGPoint p1 = add(b, sub(nw, tw));
    const CGPoint p2 = sub(b, nw);
    const CGPoint p3 = add(b, nw);
    const CGPoint p4 = sub(a, nw);
    const CGPoint p5 = add(a, nw);
    const CGPoint p6 = sub(a, sub(nw, tw));
    const CGPoint p7 = add(a, add(nw, tw));

    _qnV2F_C4B_T2F* v = _buffer + _bufferCount;
    // Six triangles: two for the cap past b (p0 to p3), two for the body (p2 to p5), and two for
    // the cap past a (p4 to p7). Cap corners carry ±n±t, so the shader rounds them.
    v[0] = vertex(p0, c, neg(add(n, t)));
    v[1] = vertex(p1, c, sub(n, t));
    v[2] = vertex(p2, c, neg(n));
    v[3] = vertex(p3, c, n);
    v[4] = vertex(p1, c, sub(n, t));
    v[5] = vertex(p2, c, neg(n));
    v[6] = vertex(p3, c, n);
    v[7] = vertex(p4, c, neg(n));
    v[8] = vertex(p2, c, neg(n));
    v[9] = vertex(p3, c, n);
    v[10] = vertex(p4, c, neg(n));
    v[11] = vertex(p5, c, n);
    v[12] = vertex(p6, c, sub(t, n));
    v[13] = vertex(p4, c, neg(n));
    v[14] = vertex(p5, c, n);
    v[15] = vertex(p6, c, sub(t, n));
    v[16] = vertex(p7, c, add(n, t));
    v[17] = vertex(p5, c, n);
    _bufferCount += kVertexCount;
    _dirty = true;
}

void QNDrawNode::drawPolyWithVerts(const CGPoint* verts, unsigned count, _qnColor4F fillColor, float borderWidth,
                                   _qnColor4F borderColor) {
    // An outline needs both a positive width and a visible border colour.
    const bool outline = borderWidth > 0 && borderColor.a > 0;
    // Below 3 points the corner table would divide by zero: no shape, or a plain edge.
    if (!verts || count < 2) return;
    if (count == 2) {
        // A two-point shape without an outline becomes a segment of half-width 0.5 in the fill
        // colour.
        drawSegmentFrom(verts[0], verts[1], outline ? borderWidth : 0.5f, outline ? borderColor : fillColor);
        return;
    }

    struct ExtrudeVerts {
        CGPoint offset, n;
    };
    std::vector<ExtrudeVerts> extrude(count);
    for (unsigned i = 0; i < count; ++i) {
        // The index wraps around, so i = 0 uses the last point as its predecessor.
        const CGPoint v0 = verts[(i - 1 + count) % count];
        const CGPoint v1 = verts[i];
        const CGPoint v2 = verts[(i + 1) % count];
        const CGPoint n1 = pointNormalize(perp(sub(v1, v0)));
        const CGPoint n2 = pointNormalize(perp(sub(v2, v1)));
        // offset = (n1 + n2) / (1 + n1·n2) has a projection of 1 onto each edge normal, so moving
        // by w·offset lands w away from both edges. At a square corner, n1·n2 is 0 and offset is
        // n1 + n2, of length √2.
        extrude[i] = {mul(add(n1, n2), 1.0f / (dot(n1, n2) + 1.0f)), n2};
    }

    // Without an outline, the fill is pulled in by 0.5 so that the 0.5-wide edge band below covers
    // its rim; with an outline, the fill reaches the vertices under the border.
    const float inset = outline ? 0.0f : 0.5f;
    // There are count − 2 fan triangles of 3 vertices and count edge quads of 6 vertices: 3(count
    // − 2) + 6·count = 9·count − 6, which is 30 for a square.
    const unsigned vertexCount = 9 * count - 6;
    ensureCapacity(vertexCount);
    _qnV2F_C4B_T2F* v = _buffer + _bufferCount;

    const _qnColor4B fill = color4B(fillColor);
    // A fan from vertex 0: triangles (0, i+1, i+2).
    for (unsigned i = 0; i + 2 < count; ++i) {
        *v++ = vertex(sub(verts[0], mul(extrude[0].offset, inset)), fill, {0, 0});
        *v++ = vertex(sub(verts[i + 1], mul(extrude[i + 1].offset, inset)), fill, {0, 0});
        *v++ = vertex(sub(verts[i + 2], mul(extrude[i + 2].offset, inset)), fill, {0, 0});
    }

    const _qnColor4B edge = outline ? color4B(borderColor) : fill;
    const float w = outline ? borderWidth : 0.5f;
    // Each edge becomes a quad reaching w on both sides of the edge along the corner offsets. The
    // inner side's length is −n0 with an outline, so both rims fade, or 0 without one, so only the
    // outer rim fades into the fill.
    for (unsigned i = 0; i < count; ++i) {
        const unsigned j = (i + 1) % count;
        const CGPoint n0 = extrude[i].n;
        const CGPoint innerI = sub(verts[i], mul(extrude[i].offset, w));
        const CGPoint innerJ = sub(verts[j], mul(extrude[j].offset, w));
        const CGPoint outerI = add(verts[i], mul(extrude[i].offset, w));
        const CGPoint outerJ = add(verts[j], mul(extrude[j].offset, w));
        const CGPoint innerLen = outline ? neg(n0) : CGPoint{0, 0};
        *v++ = vertex(innerI, edge, innerLen);
        *v++ = vertex(innerJ, edge, innerLen);
        *v++ = vertex(outerJ, edge, n0);
        *v++ = vertex(innerI, edge, innerLen);
        *v++ = vertex(outerI, edge, n0);
        *v++ = vertex(outerJ, edge, n0);
    }
    // The count is raised only after all vertices are written, matching the size reserved above.
    _bufferCount += int32_t(vertexCount);
    _dirty = true;
}

void QNDrawNode::clear() {
    // The allocation and the GL objects are kept; the next render uploads the emptied state.
    _bufferCount = 0;
    _dirty = true;
}
