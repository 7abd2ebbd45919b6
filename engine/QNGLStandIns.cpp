#include "engine/QNGLStandIns.h"

#include "engine/QNTouchDispatcher.h"

#include <EGL/egl.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

namespace qngl_standin {

namespace {
mxMat4 gStacks[3];
int gCurrent = 0;
bool gInit = false;
CGSize gWinSize = {480, 320};
std::mt19937 gRng(1);

void ensure() {
    if (gInit) return;
    for (auto& m : gStacks) matrixIdentity(&m);
    gCurrent = 0;
    gInit = true;
}
}  // namespace

float globalContentScale = 1.0f;
uint32_t drawCallsThisFrame = 0;

mxMat4* matrixIdentity(mxMat4* out) {
    std::memset(out->mat, 0, sizeof out->mat);
    out->mat[0] = out->mat[5] = out->mat[10] = out->mat[15] = 1;
    return out;
}

mxMat4* matrixProduct(mxMat4* out, const mxMat4* a, const mxMat4* b) {
    mxMat4 r;
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += a->mat[k * 4 + row] * b->mat[c * 4 + k];
            r.mat[c * 4 + row] = s;
        }
    *out = r;
    return out;
}

mxMat4* matrixOrtho(mxMat4* out, float l, float r, float b, float t, float n, float f) {
    std::memset(out->mat, 0, sizeof out->mat);
    out->mat[0] = 2 / (r - l);
    out->mat[5] = 2 / (t - b);
    out->mat[10] = -2 / (f - n);
    out->mat[12] = -(l + r) / (r - l);
    out->mat[13] = -(b + t) / (t - b);
    out->mat[14] = -(n + f) / (f - n);
    out->mat[15] = 1;
    return out;
}

void getMatrixForMode(GLenum mode, mxMat4* out) {
    ensure();
    if (mode >= 0x1700 && mode <= 0x1702) *out = gStacks[mode - 0x1700];
}
void setMatrixMode(GLenum mode) {
    ensure();
    if (mode >= 0x1700 && mode <= 0x1702) gCurrent = int(mode - 0x1700);
}
void loadIdentityMatrix() {
    ensure();
    matrixIdentity(&gStacks[gCurrent]);
}
void multiplyCurrentMatrix(const mxMat4* m) {
    ensure();
    matrixProduct(&gStacks[gCurrent], &gStacks[gCurrent], m);
}
void freeMatrixStacks() { gInit = false; }

unsigned directorTotalFrames() { return 0; }
double directorAnimationInterval() { return 1.0 / 60; }
CGSize directorWinSize() { return gWinSize; }
void setDirectorWinSize(CGSize size) { gWinSize = size; }

QNTouchDispatcher* directorTouchDispatcher() {
    static QNTouchDispatcher* dispatcher = [] {
        auto* d = new QNTouchDispatcher();
        d->init();
        return d;
    }();
    return dispatcher;
}

long qnRandom() { return long(gRng() & 0x7fffffff); }

std::string fullPathForFilenameIgnoringResolutions(const std::string& name) {
    if (name.empty()) return {};
    if (name[0] == '/') return std::filesystem::is_regular_file(name) ? name : std::string();
    const char* res = std::getenv("BRONDIX_RESOURCES");
    if (!res) return {};
    std::string path = std::string(res) + "/" + name;
    return std::filesystem::is_regular_file(path) ? path : std::string();
}

const GLExt& glext() {
    static GLExt ext = [] {
        GLExt e;
        e.glBindVertexArrayOES = reinterpret_cast<PFNGLBINDVERTEXARRAYOESPROC>(eglGetProcAddress("glBindVertexArrayOES"));
        e.glGenVertexArraysOES = reinterpret_cast<PFNGLGENVERTEXARRAYSOESPROC>(eglGetProcAddress("glGenVertexArraysOES"));
        e.glDeleteVertexArraysOES =
            reinterpret_cast<PFNGLDELETEVERTEXARRAYSOESPROC>(eglGetProcAddress("glDeleteVertexArraysOES"));
        e.glDiscardFramebufferEXT =
            reinterpret_cast<PFNGLDISCARDFRAMEBUFFEREXTPROC>(eglGetProcAddress("glDiscardFramebufferEXT"));
        return e;
    }();
    return ext;
}

}  // namespace qngl_standin
