/*
 * Keeps three global matrix stacks, built on first use by initMatrixStacks with an identity each,
 * plus a pointer to the one chosen by setMatrixMode. The current-matrix calls edit the top of that
 * stack in place. Each stack is a malloc'ed array with `top` pointing at its last element, so any
 * growth must re-point `top`. freeMatrixStacks clears the initialized flag, so the next call
 * rebuilds everything. popCurrentMatrix does no such set-up and relies on an earlier call.
 */
#include "engine/support/matrixStack.h"

#include <cstdlib>
#include <cstring>

namespace {
constexpr int kInitialCapacity = 30;
constexpr int kGrowth = 50;

matrixStack modelviewStack;
matrixStack projectionStack;
matrixStack textureStack;
matrixStack* currentStack = nullptr;
bool initialized = false;

matrixStack* stackForMode(unsigned mode) {
    switch (mode) {
        case QN_GL_MODELVIEW: return &modelviewStack;
        case QN_GL_PROJECTION: return &projectionStack;
        case QN_GL_TEXTURE: return &textureStack;
        default: return nullptr;
    }
}
}  // namespace

void matrixStackInit(matrixStack* s) {
    s->capacity = kInitialCapacity;
    s->itemCount = 0;
    s->top = nullptr;
    s->stack = static_cast<mxMat4*>(std::malloc(sizeof(mxMat4) * kInitialCapacity));
}

// Writes first, then grows once the array is full, so a free slot always waits for the next push.
// Example: the 30th push leaves itemCount at 30, and capacity becomes 80.
void matrixStackPush(matrixStack* s, const mxMat4* m) {
    s->top = &s->stack[s->itemCount];
    matrixCopyFrom(s->top, m);
    s->itemCount++;
    if (s->itemCount >= s->capacity) {
        const int bigger = s->capacity + kGrowth;
        auto* block = static_cast<mxMat4*>(std::malloc(sizeof(mxMat4) * bigger));
        std::memcpy(block, s->stack, sizeof(mxMat4) * s->capacity);
        std::free(s->stack);
        s->stack = block;
        s->capacity = bigger;
        s->top = &s->stack[s->itemCount - 1];
    }
}

// The popped matrix stays in the block until the next push overwrites it.
void matrixStackPop(matrixStack* s) {
    s->itemCount--;
    s->top = &s->stack[s->itemCount - 1];
}

void matrixStackFree(matrixStack* s) {
    std::free(s->stack);
    s->stack = nullptr;
    s->top = nullptr;
    s->capacity = 0;
    s->itemCount = 0;
}

void initMatrixStacks() {
    if (initialized) return;
    mxMat4 identity;
    matrixIdentity(&identity);
    for (matrixStack* s : {&modelviewStack, &projectionStack, &textureStack}) {
        matrixStackInit(s);
        matrixStackPush(s, &identity);
    }
    currentStack = &modelviewStack;
    initialized = true;
}

void setMatrixMode(unsigned mode) {
    initMatrixStacks();
    // An unknown mode leaves the current stack unchanged.
    if (matrixStack* s = stackForMode(mode)) currentStack = s;
}

void pushCurrentMatrix() {
    initMatrixStacks();
    // Copied aside: growth moves the block the top points into.
    const mxMat4 top = *currentStack->top;
    matrixStackPush(currentStack, &top);
}

void popCurrentMatrix() { matrixStackPop(currentStack); }

void loadIdentityMatrix() {
    initMatrixStacks();
    matrixIdentity(currentStack->top);
}

void multiplyCurrentMatrix(const mxMat4* m) {
    initMatrixStacks();
    // Post-multiplies: top becomes top x m, which matrixProduct allows in place.
    matrixProduct(currentStack->top, currentStack->top, m);
}

void translateCurrentMatrix(float x, float y, float z) {
    initMatrixStacks();
    mxMat4 t;
    matrixTranslationXYZ(&t, x, y, z);
    matrixProduct(currentStack->top, currentStack->top, &t);
}

void getMatrixForMode(unsigned mode, mxMat4* out) {
    initMatrixStacks();
    if (matrixStack* s = stackForMode(mode)) matrixCopyFrom(out, s->top);
}

void freeMatrixStacks() {
    matrixStackFree(&modelviewStack);
    matrixStackFree(&projectionStack);
    matrixStackFree(&textureStack);
    initialized = false;
    currentStack = nullptr;
}

int currentMatrixStackDepth() {
    initMatrixStacks();
    return currentStack->itemCount;
}
