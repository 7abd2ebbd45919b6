#pragma once
// The floor for the sprite-batch benchmark: the benchmark's scene drawn by the least a GLES 2
// program can do. Per batch one vertex buffer of quads (the engine's vertex layout), refilled each
// frame with glBufferData; one index buffer, one texture and one program for all; one draw per
// batch. Sprites are kept in one list per z level (a z change moves a sprite to the end of its new
// level, which is the order the engine's batch sorts into), and the quads are written in that order.
// Plain GL only; it draws with whatever context is current and keeps its state there, so give it
// a context of its own.
#include <GLES2/gl2.h>

#include <cstdint>
#include <vector>

#include "bench/SpriteBatchScene.h"

namespace bench {

class FloorSpriteScene {
public:
    FloorSpriteScene() = default;
    FloorSpriteScene(const FloorSpriteScene&) = delete;
    FloorSpriteScene& operator=(const FloorSpriteScene&) = delete;
    // Deletes its GL objects: the context it was made in must be current.
    ~FloorSpriteScene();

    bool init(unsigned n);
    // Clears the surface and draws `frame`; frames are drawn in order from 0.
    void drawFrame(unsigned frame);
    unsigned drawCalls() const { return unsigned(_batches.size()); }

private:
    struct Vertex {
        float x, y, z;
        uint8_t r, g, b, a;
        float u, v;
    };
    struct Batch {
        GLuint buffer = 0;
        unsigned count = 0;
        std::vector<unsigned> byZ[kZLevels];
    };

    unsigned _n = 0;
    std::vector<Batch> _batches;
    std::vector<uint8_t> _z, _batchOf;  // per sprite
    std::vector<Vertex> _vertices;      // one batch's quads, 4 vertices each
    GLuint _program = 0, _texture = 0, _indices = 0;
};

}  // namespace bench
