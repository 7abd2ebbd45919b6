/*
 * Builds the sprite-batch scene with plain GLES 2 calls and draws it frame by frame. `init`
 * compiles and links one program, sets an orthographic matrix over the surface, uploads the sprite
 * texture and one shared index buffer, and puts each sprite into its batch's per-z-level list.
 * `drawFrame` then moves a few sprites between z levels and, for each batch, writes that batch's
 * quads in level order into the `_vertices` scratch array. It uploads them into the batch's own
 * buffer and draws them with one call. `init` must succeed before any frame is drawn, and both
 * calls use the GL state that `init` left bound.
 */
#include "bench/FloorSpriteBatch.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>

namespace bench {

namespace {

const char* kVertexShader = R"(
attribute vec4 a_position;
attribute vec4 a_color;
attribute vec2 a_texCoord;
uniform mat4 u_mvp;
varying vec4 v_color;
varying vec2 v_texCoord;
void main()
{
    gl_Position = u_mvp * a_position;
    v_color = a_color;
    v_texCoord = a_texCoord;
}
)";

const char* kFragmentShader = R"(
precision mediump float;
uniform sampler2D u_texture;
varying vec4 v_color;
varying vec2 v_texCoord;
void main()
{
    gl_FragColor = v_color * texture2D(u_texture, v_texCoord);
}
)";

// Returns 0 on failure after printing the info log, so the caller only has to test for zero.
GLuint compile(GLenum kind, const char* source) {
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[512] = "";
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        std::fprintf(stderr, "floor: shader does not compile: %s\n", log);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

// Each handle is zero until `init` creates it. A partly failed `init` still leaves only real
// objects to delete here.
FloorSpriteScene::~FloorSpriteScene() {
    for (Batch& b : _batches) glDeleteBuffers(1, &b.buffer);
    if (_indices) glDeleteBuffers(1, &_indices);
    if (_texture) glDeleteTextures(1, &_texture);
    if (_program) glDeleteProgram(_program);
}

bool FloorSpriteScene::init(unsigned n) {
    // Refuses an empty scene and a second `init`, because `_n` is nonzero only once a call has got
    // this far.
    if (n == 0 || _n != 0) return false;
    _n = n;

    GLuint vs = compile(GL_VERTEX_SHADER, kVertexShader), fs = compile(GL_FRAGMENT_SHADER, kFragmentShader);
    if (!vs || !fs) return false;
    _program = glCreateProgram();
    glAttachShader(_program, vs);
    glAttachShader(_program, fs);
    glBindAttribLocation(_program, 0, "a_position");
    glBindAttribLocation(_program, 1, "a_color");
    glBindAttribLocation(_program, 2, "a_texCoord");
    glLinkProgram(_program);
    // The linked program keeps the shaders, so deleting them here only frees them along with the
    // program.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint linked = 0;
    glGetProgramiv(_program, GL_LINK_STATUS, &linked);
    if (!linked) return false;
    glUseProgram(_program);
    const float w = kSurfaceWidth, h = kSurfaceHeight, nearZ = -1024, farZ = 1024;
    // Column-major orthographic projection: x goes to 2x/w − 1, so x = w/2 lands at 0. z goes to
    // −z/1024, so the z range −1024..1024 maps to 1..−1.
    const float mvp[16] = {2 / w, 0, 0, 0,  0, 2 / h, 0, 0,  0, 0, -2 / (farZ - nearZ), 0,
                           -1,    -1, -((nearZ + farZ) / (farZ - nearZ)), 1};
    glUniformMatrix4fv(glGetUniformLocation(_program, "u_mvp"), 1, GL_FALSE, mvp);
    glUniform1i(glGetUniformLocation(_program, "u_texture"), 0);

    const std::vector<uint8_t> pixels = texturePixels();
    glGenTextures(1, &_texture);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, _texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kSpriteSize, kSpriteSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());

    // Quad q is the triangles (tl, bl, tr) and (br, tr, bl).
    unsigned largest = 0;
    // One index buffer serves every batch, so it is sized for the batch with the most sprites.
    for (unsigned b = 0; b < batchCount(n); ++b) largest = std::max(largest, batchStart(b + 1, n) - batchStart(b, n));
    std::vector<uint16_t> indices(size_t(largest) * 6);
    for (unsigned q = 0; q < largest; ++q) {
        // For example, quad 2 starts at vertex 8 and gets the indices 8,9,10 and 11,10,9, matching
        // the tl, bl, tr, br order that `drawFrame` writes.
        const auto v = uint16_t(q * 4);
        const uint16_t quad[6] = {v, uint16_t(v + 1), uint16_t(v + 2), uint16_t(v + 3), uint16_t(v + 2),
                                  uint16_t(v + 1)};
        std::copy(quad, quad + 6, &indices[size_t(q) * 6]);
    }
    glGenBuffers(1, &_indices);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _indices);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * sizeof(uint16_t)), indices.data(),
                 GL_STATIC_DRAW);
    // Scratch space for one batch at a time, reused for every batch in each frame.
    _vertices.resize(size_t(largest) * 4);

    _z.resize(n);
    _batchOf.resize(n);
    _batches.resize(batchCount(n));
    for (unsigned b = 0; b < _batches.size(); ++b) {
        Batch& batch = _batches[b];
        glGenBuffers(1, &batch.buffer);
        batch.count = batchStart(b + 1, n) - batchStart(b, n);
        for (unsigned i = batchStart(b, n); i < batchStart(b + 1, n); ++i) {
            _z[i] = uint8_t(initialZ(i));
            _batchOf[i] = uint8_t(b);
            // Each sprite starts in exactly one level list. `drawFrame` relies on this when it
            // erases the sprite from the level recorded in `_z`.
            batch.byZ[_z[i]].push_back(i);
        }
    }

    for (GLuint a = 0; a < 3; ++a) glEnableVertexAttribArray(a);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);  // the texture's alpha is straight
    glClearColor(kClearRed, kClearGreen, kClearBlue, 1);
    return glGetError() == GL_NO_ERROR;
}

void FloorSpriteScene::drawFrame(unsigned frame) {
    glClear(GL_COLOR_BUFFER_BIT);
    for (unsigned j = 0; j < kReordersPerFrame; ++j) {
        const unsigned s = reorderedSprite(frame, j, _n);
        std::vector<unsigned>* levels = _batches[_batchOf[s]].byZ;
        std::vector<unsigned>& from = levels[_z[s]];
        // Requires `s` to be in `from`, which holds because every sprite is listed under its
        // current `_z`. Moving a sprite to the level it already has sends it to the end of that
        // level.
        from.erase(std::find(from.begin(), from.end(), s));
        _z[s] = uint8_t(reorderedZ(frame, j));
        levels[_z[s]].push_back(s);
    }
    const float half = kSpriteSize / 2.0f;
    for (Batch& batch : _batches) {
        // Quads are written level by level, and in list order within a level, so a lower z draws
        // first and is covered by higher ones.
        Vertex* v = _vertices.data();
        for (const std::vector<unsigned>& level : batch.byZ) {
            for (unsigned s : level) {
                const float x = spriteX(s, frame), y = spriteY(s, frame);
                const float l = x - half, r = x + half, b = y - half, t = y + half;
                // The colour is white and opaque, so the fragment colour is the texel itself.
                v[0] = {l, t, 0, 255, 255, 255, 255, 0, 0};
                v[1] = {l, b, 0, 255, 255, 255, 255, 0, 1};
                v[2] = {r, t, 0, 255, 255, 255, 255, 1, 0};
                v[3] = {r, b, 0, 255, 255, 255, 255, 1, 1};
                v += 4;
            }
        }
        // Binding the buffer before `glVertexAttribPointer` matters, because the pointers read
        // their offsets from the buffer bound at that moment.
        glBindBuffer(GL_ARRAY_BUFFER, batch.buffer);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(batch.count * 4 * sizeof(Vertex)), _vertices.data(), GL_DYNAMIC_DRAW);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, x)));
        glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, r)));
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, u)));
        // The element buffer bound in `init` is still bound here. Each quad uses 6 indices, drawn
        // from the start of that buffer.
        glDrawElements(GL_TRIANGLES, GLsizei(batch.count * 6), GL_UNSIGNED_SHORT, nullptr);
    }
}

}  // namespace bench
