#include "support/GLTestContext.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <gtest/gtest.h>

namespace testsupport {

platform::GLContext* ensureGLContext(int width, int height) {
    // The main context doubles as the test context, so engine code that asks for the main context
    // and the test that checks its pixels see the same one.
    platform::GLContext* ctx = platform::openMainGLContext(true);
    if (!ctx) {
        ADD_FAILURE() << "no headless GL context";
        return nullptr;
    }
    if (!ctx->makeCurrent()) {
        ADD_FAILURE() << "cannot make the headless GL context current";
        return nullptr;
    }
    // Drawing without a view gets depth and stencil, whatever an earlier view asked for.
    if (!ctx->setDepthFormat(GL_DEPTH24_STENCIL8_OES)) {
        ADD_FAILURE() << "cannot give the offscreen framebuffer depth and stencil";
        return nullptr;
    }
    if (!ctx->resizeOffscreen(width, height)) {
        ADD_FAILURE() << "cannot size the offscreen framebuffer to " << width << "x" << height;
        return nullptr;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, ctx->defaultFramebuffer());
    glViewport(0, 0, width, height);
    // Every frame rasterised, whatever a test before asked for: the next one may read its pixels.
    ctx->setRastersOnlyCaptures(false);
    return ctx;
}

}  // namespace testsupport
