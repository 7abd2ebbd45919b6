#pragma once
// The sprite-batch benchmark's scene: N sprites of one 16x16 texture moving over a 480x320
// surface, 22 of them changing z each frame (as the match's figures do), split into as few batches
// as 16-bit indices allow. It is drawn two ways: through the engine's batch nodes
// (EngineSpriteScene) and by a hand-written GLES 2 batch (FloorSpriteScene, the floor the engine is
// measured against). Both draw the same quads in the same order, so the same frame reads back the
// same pixels.
#include <cstdint>
#include <vector>

#include "engine/sprites/QNSprite.h"
#include "engine/sprites/QNSpriteBatchNode.h"
#include "engine/textures/QNTexture2D.h"

namespace bench {

constexpr int kSurfaceWidth = 480, kSurfaceHeight = 320;  // pixels, one per point
constexpr int kSpriteSize = 16;                           // texture and sprite, pixels
constexpr int kZLevels = 13;
constexpr unsigned kReordersPerFrame = 22;
constexpr unsigned kMaxQuadsPerBatch = 16384;  // 65,536 vertices of 16-bit indices

// Sprite i's centre in `frame` (whole pixels).
float spriteX(unsigned i, unsigned frame);
float spriteY(unsigned i, unsigned frame);
// The z a sprite is added with: runs of eight neighbours (which overlap) share one, so the order
// within a z level shows in the pixels too.
int initialZ(unsigned i);
// The j-th z change of `frame` (j < kReordersPerFrame): which of the n sprites, and its new z.
unsigned reorderedSprite(unsigned frame, unsigned j, unsigned n);
int reorderedZ(unsigned frame, unsigned j);
// The n sprites in batches of near-equal size: batch b holds sprites [batchStart(b), batchStart(b + 1)).
unsigned batchCount(unsigned n);
unsigned batchStart(unsigned b, unsigned n);
// The texture, RGBA rows top first, straight alpha; every texel differs, so the sprites' positions,
// texture coordinates, drawing order and blending all show in the pixels.
std::vector<uint8_t> texturePixels();
// The colour the surface is cleared to each frame.
constexpr float kClearRed = 0.1f, kClearGreen = 0.2f, kClearBlue = 0.3f;

// The current context's framebuffer (kSurfaceWidth x kSurfaceHeight), RGBA rows bottom first.
std::vector<uint8_t> readSurface();

// The scene through the engine: one QNSpriteBatchNode per batch, sprites moved with setPosition and
// re-ordered with reorderChild, each batch drawn by its visit(). Uses the engine's process-wide GL
// state (shader cache, GL cache, matrix stacks) on the current context; init() pushes a 2D
// projection that the destructor pops again.
class EngineSpriteScene {
public:
    EngineSpriteScene() = default;
    EngineSpriteScene(const EngineSpriteScene&) = delete;
    EngineSpriteScene& operator=(const EngineSpriteScene&) = delete;
    ~EngineSpriteScene();

    bool init(unsigned n);
    // Clears the surface and draws `frame`; frames are drawn in order from 0.
    void drawFrame(unsigned frame);
    unsigned drawCalls() const { return _drawCalls; }

private:
    unsigned _n = 0;
    bool _pushed = false;
    unsigned _drawCalls = 0;
    Ref<QNTexture2D> _texture;
    std::vector<Ref<QNSpriteBatchNode>> _batches;
    std::vector<QNSprite*> _sprites;  // owned by their batches
};

}  // namespace bench
