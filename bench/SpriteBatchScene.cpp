/*
 * Builds the benchmark scene through the engine's sprite batch nodes. The free functions fix each
 * sprite's position, z and batch as pure functions of its index and the frame number. init()
 * pushes an orthographic projection and an identity modelview, makes one texture, then fills
 * near-equal batches with sprites. drawFrame() clears, moves every sprite, applies this frame's z
 * changes and visits each batch. The destructor releases the batches and then pops both matrices.
 */
#include "bench/SpriteBatchScene.h"

#include <GLES2/gl2.h>

#include "engine/base/QNDirector.h"
#include "engine/sprites/QNSprite.h"
#include "engine/sprites/QNSpriteBatchNode.h"
#include "engine/support/matrixStack.h"
#include "engine/textures/QNTexture2D.h"

namespace bench {

// Each frame shifts every sprite one pixel right and up, wrapping; e.g. i=3, frame 5 gives
// x=(21+5)%480=26 and y=(39+5)%320=44.
float spriteX(unsigned i, unsigned frame) { return float((i * 7 + frame) % kSurfaceWidth); }
float spriteY(unsigned i, unsigned frame) { return float((i * 13 + frame) % kSurfaceHeight); }
// Sprites 0–7 get z 0, 8–15 get z 1, and so on; after 13 levels, sprites 104–111 wrap back to z 0.
int initialZ(unsigned i) { return int(i / 8 % kZLevels); }
// Consecutive frames take consecutive runs of 22 indices mod n, so when n < 22 a sprite can be
// reordered more than once in a frame.
unsigned reorderedSprite(unsigned frame, unsigned j, unsigned n) { return (frame * kReordersPerFrame + j) % n; }
int reorderedZ(unsigned frame, unsigned j) { return int((frame + j) % kZLevels); }

// For n=50000 this gives (50000+16383)/16384 = 4 batches, starting at 0, 12500, 25000, 37500 and
// ending at 50000; the 64-bit product keeps n*b from overflowing.
unsigned batchCount(unsigned n) { return n == 0 ? 1 : (n + kMaxQuadsPerBatch - 1) / kMaxQuadsPerBatch; }

unsigned batchStart(unsigned b, unsigned n) { return unsigned(uint64_t(n) * b / batchCount(n)); }

std::vector<uint8_t> texturePixels() {
    std::vector<uint8_t> px(kSpriteSize * kSpriteSize * 4);
    for (int y = 0; y < kSpriteSize; ++y) {
        for (int x = 0; x < kSpriteSize; ++x) {
            uint8_t* p = &px[(y * kSpriteSize + x) * 4];
            // Every channel stays within a byte: red and green span 8..248, blue 255..30 and alpha
            // 96..246.
            p[0] = uint8_t(x * 16 + 8);
            p[1] = uint8_t(y * 16 + 8);
            p[2] = uint8_t(255 - x * y);
            p[3] = uint8_t(96 + (x + y) * 5);
        }
    }
    return px;
}

std::vector<uint8_t> readSurface() {
    std::vector<uint8_t> px(size_t(kSurfaceWidth) * kSurfaceHeight * 4);
    // Rows are 480*4 bytes, so an alignment of 4 adds no padding between them.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, kSurfaceWidth, kSurfaceHeight, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
}

// ---- the engine ----

EngineSpriteScene::~EngineSpriteScene() {
    _batches.clear();
    // The pops run only after both pushes happened, which keeps the engine's matrix stacks
    // balanced.
    if (_pushed) {
        setMatrixMode(QN_GL_PROJECTION);
        popCurrentMatrix();
        setMatrixMode(QN_GL_MODELVIEW);
        popCurrentMatrix();
    }
}

bool EngineSpriteScene::init(unsigned n) {
    if (n == 0 || _n != 0) return false;
    _n = n;
    setMatrixMode(QN_GL_PROJECTION);
    pushCurrentMatrix();
    loadIdentityMatrix();
    mxMat4 ortho;
    matrixOrtho(&ortho, 0, kSurfaceWidth, 0, kSurfaceHeight, -1024, 1024);
    multiplyCurrentMatrix(&ortho);
    setMatrixMode(QN_GL_MODELVIEW);
    pushCurrentMatrix();
    loadIdentityMatrix();
    // Set right after the pushes so the destructor still pops them when a later step fails.
    _pushed = true;

    NSAutoreleasePool pool;
    const std::vector<uint8_t> pixels = texturePixels();
    _texture = Ref<QNTexture2D>::adopt(new QNTexture2D());
    if (!_texture->initWithData(pixels.data(), kQNTexture2DPixelFormat_RGBA8888, kSpriteSize, kSpriteSize,
                                CGSizeMake(kSpriteSize, kSpriteSize)))
        return false;
    const CGRect rect = CGRectMake(0, 0, kSpriteSize, kSpriteSize);
    for (unsigned b = 0; b < batchCount(n); ++b) {
        const unsigned first = batchStart(b, n), end = batchStart(b + 1, n);
        // Capacity is the batch's exact sprite count.
        Ref<QNSpriteBatchNode> batch = QNSpriteBatchNode::batchNodeWithTexture(_texture, end - first);
        if (!batch) return false;
        for (unsigned i = first; i < end; ++i) {
            QNSprite* s = QNSprite::spriteWithTexture(_texture, rect);
            if (!s) return false;
            batch->addChild(s, initialZ(i));
            _sprites.push_back(s);
        }
        _batches.push_back(batch);
    }
    glClearColor(kClearRed, kClearGreen, kClearBlue, 1);
    return true;
}

void EngineSpriteScene::drawFrame(unsigned frame) {
    glClear(GL_COLOR_BUFFER_BIT);
    // Reset before the visits so _drawCalls holds only this frame's count.
    drawCallsThisFrame = 0;
    for (unsigned i = 0; i < _n; ++i) _sprites[i]->setPosition(CGPointMake(spriteX(i, frame), spriteY(i, frame)));
    for (unsigned j = 0; j < kReordersPerFrame; ++j) {
        QNSprite* s = _sprites[reorderedSprite(frame, j, _n)];
        // reorderChild works within the sprite's own batch; sprites never move between batches.
        s->parent()->reorderChild(s, reorderedZ(frame, j));
    }
    for (auto& batch : _batches) batch->visit();
    _drawCalls = drawCallsThisFrame;
}

}  // namespace bench
