// Time per frame of N sprites drawn through one batch node, headless. Each frame moves every
// sprite (so every quad is rewritten and the buffer refilled), re-orders a few, visits the batch
// and waits for GL to finish.
#include <benchmark/benchmark.h>

#include <GLES2/gl2.h>

#include <cstdlib>
#include <vector>

#include "engine/gl/QNGLStateCache.h"
#include "engine/sprites/QNSprite.h"
#include "engine/sprites/QNSpriteBatchNode.h"
#include "engine/support/matrixStack.h"
#include "platform/display/GLContext.h"

namespace {

constexpr int kWidth = 480, kHeight = 320;

bool openContext() {
    platform::GLContext* ctx = platform::openMainGLContext(true);
    if (!ctx || !ctx->makeCurrent() || !ctx->resizeOffscreen(kWidth, kHeight)) return false;
    glBindFramebuffer(GL_FRAMEBUFFER, ctx->defaultFramebuffer());
    glViewport(0, 0, kWidth, kHeight);
    setMatrixMode(QN_GL_PROJECTION);
    loadIdentityMatrix();
    mxMat4 ortho;
    matrixOrtho(&ortho, 0, kWidth, 0, kHeight, -1024, 1024);
    multiplyCurrentMatrix(&ortho);
    setMatrixMode(QN_GL_MODELVIEW);
    loadIdentityMatrix();
    return true;
}

void BM_SpriteBatchFrame(benchmark::State& state) {
    setenv("BRONDIX_HEADLESS", "1", 0);
    if (!openContext()) {
        state.SkipWithError("no headless GL context");
        return;
    }
    NSAutoreleasePool pool;
    const auto n = static_cast<unsigned>(state.range(0));
    std::vector<uint8_t> pixels(16 * 16 * 4, 255);
    Ref<QNTexture2D> texture = Ref<QNTexture2D>::adopt(new QNTexture2D());
    texture->initWithData(pixels.data(), kQNTexture2DPixelFormat_RGBA8888, 16, 16, CGSizeMake(16, 16));
    Ref<QNSpriteBatchNode> batch = QNSpriteBatchNode::batchNodeWithTexture(texture, n);
    std::vector<QNSprite*> sprites;
    for (unsigned i = 0; i < n; ++i) {
        QNSprite* s = QNSprite::spriteWithTexture(texture, CGRectMake(0, 0, 16, 16));
        batch->addChild(s, int(i % 13));
        sprites.push_back(s);
    }
    unsigned frame = 0;
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT);
        drawCallsThisFrame = 0;
        for (unsigned i = 0; i < n; ++i) {
            sprites[i]->setPosition(CGPointMake(float((i * 7 + frame) % kWidth), float((i * 13 + frame) % kHeight)));
        }
        // A few z changes per frame, as the match's figures make.
        for (unsigned i = 0; i < 22; ++i) {
            QNSprite* s = sprites[(frame * 22 + i) % n];
            batch->reorderChild(s, int((frame + i) % 13));
        }
        batch->visit();
        glFinish();
        ++frame;
    }
    state.counters["draws"] = drawCallsThisFrame;
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}

}  // namespace

BENCHMARK(BM_SpriteBatchFrame)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
