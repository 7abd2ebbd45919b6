/*
 * Creates a surfaceless EGL display with an ES 2 context on the first successful call and keeps it
 * current, then draws into an offscreen framebuffer backed by an RGBA8 renderbuffer of the last
 * requested size. Function-local statics hold the framebuffer, the renderbuffer and the current
 * size, so later calls reuse the one context. Each call rebinds the framebuffer, sets the viewport
 * and reports whether the framebuffer is complete.
 */
#pragma once
// Temporary headless context for the GL tests: EGL surfaceless, ES 2, drawing into an offscreen
// framebuffer of the given size. One per test process.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cstdint>
#include <vector>

namespace glstandin {

inline bool ensureGLContext(int w, int h) {
    static bool made = false;
    static GLuint fbo = 0, rb = 0;
    static int curW = 0, curH = 0;
    // A failure anywhere in setup returns before made is set, so the next call starts again from
    // the display.
    if (!made) {
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (!getPlatformDisplay) return false;
        EGLDisplay dpy = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (dpy == EGL_NO_DISPLAY || !eglInitialize(dpy, nullptr, nullptr)) return false;
        eglBindAPI(EGL_OPENGL_ES_API);
        const EGLint cfgAttrs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                                   EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_NONE};
        EGLConfig cfg;
        EGLint n = 0;
        if (!eglChooseConfig(dpy, cfgAttrs, &cfg, 1, &n) || n < 1) return false;
        const EGLint ctxAttrs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
        EGLContext ctx = eglCreateContext(dpy, cfg, EGL_NO_CONTEXT, ctxAttrs);
        if (ctx == EGL_NO_CONTEXT) return false;
        if (!eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx)) return false;
        glGenFramebuffers(1, &fbo);
        glGenRenderbuffers(1, &rb);
        made = true;
    }
    // curW and curH start at 0, so the first call with a nonzero size allocates storage; the same
    // size keeps it.
    if (w != curW || h != curH) {
        glBindRenderbuffer(GL_RENDERBUFFER, rb);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, w, h);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
        curW = w;
        curH = h;
    }
    // Bound again on every call so that drawing targets this framebuffer even if a test bound
    // another one since the last call.
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, w, h);
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

}  // namespace glstandin
