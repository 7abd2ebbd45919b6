#pragma once
// The fixed-function-style transform state that GL ES 2 lacks: modelview, projection and texture
// stacks selected by the GL mode constants. Built lazily with one identity each; modelview is
// current after that. Main (render) thread only.
#include "engine/support/mxMat4.h"

inline constexpr unsigned QN_GL_MODELVIEW = 0x1700;
inline constexpr unsigned QN_GL_PROJECTION = 0x1701;
inline constexpr unsigned QN_GL_TEXTURE = 0x1702;

struct matrixStack {
    int capacity;
    int itemCount;
    mxMat4* top;
    mxMat4* stack;
};

void matrixStackInit(matrixStack* s);
void matrixStackPush(matrixStack* s, const mxMat4* m);
// Never below one matrix.
void matrixStackPop(matrixStack* s);
void matrixStackFree(matrixStack* s);

void initMatrixStacks();
void setMatrixMode(unsigned mode);
void pushCurrentMatrix();
void popCurrentMatrix();
void loadIdentityMatrix();
void multiplyCurrentMatrix(const mxMat4* m);
void translateCurrentMatrix(float x, float y, float z);
void getMatrixForMode(unsigned mode, mxMat4* out);
void freeMatrixStacks();
// Depth of the current stack; for checks that pushes and pops pair up.
int currentMatrixStackDepth();
