#pragma once
// Temporary: the pieces of the matrix stacks, the director and the GL extension table that the
// GL layer reads, until the files that own them are merged in. Everything here lives in its own
// namespace so the real definitions can replace it without clashes.
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cstdint>

#include "platform/foundation/Geometry.h"

namespace qngl_standin {

struct mxMat4 {
    float mat[16];
};
mxMat4* matrixIdentity(mxMat4* out);
mxMat4* matrixProduct(mxMat4* out, const mxMat4* a, const mxMat4* b);
mxMat4* matrixOrtho(mxMat4* out, float l, float r, float b, float t, float n, float f);
void getMatrixForMode(GLenum mode, mxMat4* out);
void setMatrixMode(GLenum mode);
void loadIdentityMatrix();
void multiplyCurrentMatrix(const mxMat4* m);
void freeMatrixStacks();

extern float globalContentScale;
extern uint32_t drawCallsThisFrame;

// Director values the GL layer reads.
unsigned directorTotalFrames();
double directorAnimationInterval();
CGSize directorWinSize();
void setDirectorWinSize(CGSize size);

long qnRandom();
}  // namespace qngl_standin
class QNTouchDispatcher;
namespace qngl_standin {
// The director's touch dispatcher, made on first use.
QNTouchDispatcher* directorTouchDispatcher();

// File lookup: the path when the file exists (absolute, or in the resource folder), else empty.
#include <string>
std::string fullPathForFilenameIgnoringResolutions(const std::string& name);

// OES/EXT entry points (Debian's libGLESv2 does not export them).
struct GLExt {
    PFNGLBINDVERTEXARRAYOESPROC glBindVertexArrayOES = nullptr;
    PFNGLGENVERTEXARRAYSOESPROC glGenVertexArraysOES = nullptr;
    PFNGLDELETEVERTEXARRAYSOESPROC glDeleteVertexArraysOES = nullptr;
    PFNGLDISCARDFRAMEBUFFEREXTPROC glDiscardFramebufferEXT = nullptr;
};
const GLExt& glext();

}  // namespace qngl_standin

using namespace qngl_standin;
