#pragma once
// Shared bits of the engine's GL tests: a current headless context with a 2D projection, and
// pixel read-back.
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "engine/QNGLStandIns.h"
#include "engine/QNGLStateCache.h"
#include "engine/support/matrixStack.h"
#include "support/GLTestContext.h"

namespace gltest {

// Makes the context current with a w x h target, clears it to opaque black, forgets the GL cache
// and sets an orthographic projection of w x h points.
inline bool begin2D(int w, int h) {
    if (!testsupport::ensureGLContext(w, h)) return false;
    glCacheInvalidate();
    glUseProgram(0);
    glDisable(GL_BLEND);
    for (GLuint i = 0; i < 3; ++i) glDisableVertexAttribArray(i);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    setMatrixMode(QN_GL_PROJECTION);
    loadIdentityMatrix();
    mxMat4 ortho;
    matrixOrtho(&ortho, 0, float(w) / globalContentScale, 0, float(h) / globalContentScale, -1024, 1024);
    multiplyCurrentMatrix(&ortho);
    setMatrixMode(QN_GL_MODELVIEW);
    loadIdentityMatrix();
    return true;
}

inline std::array<uint8_t, 4> pixelAt(int x, int y) {
    std::array<uint8_t, 4> p{};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    return p;
}

inline GLint integer(GLenum pname) {
    GLint v = 0;
    glGetIntegerv(pname, &v);
    return v;
}

}  // namespace gltest

#define REQUIRE_GL(w, h) ASSERT_TRUE(gltest::begin2D(w, h)) << "no headless GL context"
