/*
 * Builds and resizes the GL view's framebuffers on top of a platform GL context.
 * initWithDepthFormat picks the context and the framebuffer names. resizeFromLayer must follow it
 * to allocate storage at the drawable's size, and is called again on each resize. The destructor
 * deletes what the renderer created. _ownedContext decides both which context is used and which GL
 * names belong to this renderer.
 */
#include "engine/gl/QNES2Renderer.h"

#include <GLES2/gl2ext.h>
#include <GLES3/gl3.h>

#include <cstdio>
#include <cstring>

#include "platform/display/GLContext.h"
#include "platform/foundation/Log.h"
#include "platform/input/UIView.h"

namespace {
bool contextIsES3() {
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    // Only the version prefix is compared, so any ES 3.x context counts.
    return version && std::strncmp(version, "OpenGL ES 3", 11) == 0;
}
}  // namespace

bool QNES2Renderer::initWithDepthFormat(GLenum depthFormat, GLenum pixelFormat, platform::GLContext* sharegroup,
                                        bool multiSampling, unsigned int requestedSamples) {
    if (sharegroup) {
        _ownedContext = sharegroup->createSharedContext();
        _context = _ownedContext.get();
    } else {
        _context = platform::openMainGLContext(platform::GLContext::headlessRequested());
    }
    // Every GL call below needs this context current; on failure nothing has been created yet.
    if (!_context || !_context->makeCurrent()) return false;

    _depthFormat = depthFormat;
    _pixelFormat = pixelFormat;
    _multiSampling = multiSampling;

    if (_ownedContext) {
        // Creates names and the attachment only; the colour storage is sized later in
        // resizeFromLayer.
        glGenFramebuffers(1, &_defaultFramebuffer);
        glGenRenderbuffers(1, &_colorRenderbuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, _defaultFramebuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, _colorRenderbuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, _colorRenderbuffer);
    } else {
        _defaultFramebuffer = _context->defaultFramebuffer();
        glBindFramebuffer(GL_FRAMEBUFFER, _defaultFramebuffer);
        // Framebuffer 0 (a window) has no colour renderbuffer to query, so _colorRenderbuffer
        // stays 0.
        if (_defaultFramebuffer) {
            GLint name = 0;
            glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                                  GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
            _colorRenderbuffer = GLuint(name);
        }
    }

    if (_multiSampling) {
        // Multisample storage and its resolve are ES 3 calls here.
        if (!contextIsES3()) {
            // Without ES 3, multisampling is dropped and everything else proceeds single-sampled.
            _multiSampling = false;
        } else {
            GLint maxSamplesAllowed = 0;
            glGetIntegerv(GL_MAX_SAMPLES, &maxSamplesAllowed);
            // Takes the smaller of the device limit and the request, e.g. a limit of 4 and a
            // request of 8 gives 4.
            _samplesToUse = GLuint(maxSamplesAllowed) < requestedSamples ? GLuint(maxSamplesAllowed) : requestedSamples;
            glGenFramebuffers(1, &_msaaFramebuffer);
            // Left bound; resizeFromLayer gives it colour and depth storage.
            glBindFramebuffer(GL_FRAMEBUFFER, _msaaFramebuffer);
        }
    }
    useScreenDepthFormat();
    return true;
}

void QNES2Renderer::useScreenDepthFormat() {
    // The screen carries a depth buffer only when this view draws into it with one.
    if (!_ownedContext) _context->setDepthFormat(_multiSampling ? 0 : _depthFormat);
}

void QNES2Renderer::checkGLError(int line) const {
    GLenum error = glGetError();
    // The tag text is fixed; the number the caller passes tells which check fired.
    if (error) QNLog("OpenGL error 0x%04X in %s %d", error, "-[QNES2Renderer resizeFromLayer:]", line);
}

bool QNES2Renderer::resizeFromLayer(const UIView* layer) {
    if (_ownedContext) {
        // A null layer keeps the previous size. E.g. bounds of 320 x 480 at scale 2 give 640 x
        // 960.
        if (layer) {
            _backingWidth = GLint(layer->bounds().size.width * layer->contentScaleFactor());
            _backingHeight = GLint(layer->bounds().size.height * layer->contentScaleFactor());
        }
    } else {
        _backingWidth = _context->widthInPixels();
        _backingHeight = _context->heightInPixels();
        // Reapplied on each resize so the screen keeps the right depth format.
        useScreenDepthFormat();
    }
    if (_ownedContext) {
        glBindRenderbuffer(GL_RENDERBUFFER, _colorRenderbuffer);
        glRenderbufferStorage(GL_RENDERBUFFER, _pixelFormat, _backingWidth, _backingHeight);
    }

    if (_multiSampling) {
        if (_msaaColorbuffer) {
            // The old buffer is deleted and remade at the new size rather than resized.
            glDeleteRenderbuffers(1, &_msaaColorbuffer);
            _msaaColorbuffer = 0;
        }
        glBindFramebuffer(GL_FRAMEBUFFER, _msaaFramebuffer);
        glGenRenderbuffers(1, &_msaaColorbuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, _msaaColorbuffer);
        // The resolve needs the drawable's format; the platform's screen framebuffers are RGBA8.
        GLenum format = _ownedContext ? _pixelFormat : GL_RGBA8_OES;
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, GLsizei(_samplesToUse), format, _backingWidth,
                                         _backingHeight);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, _msaaColorbuffer);
        // Returns before any depth buffer is made.
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
    }

    checkGLError(140);

    // The context's screen framebuffer has the asked depth buffer already; framebuffers of this
    // renderer get one of their own.
    if (_depthFormat && (_multiSampling || _ownedContext)) {
        // The name is reused across resizes; only its storage is reallocated.
        if (!_depthBuffer) glGenRenderbuffers(1, &_depthBuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, _depthBuffer);
        if (_multiSampling)
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, GLsizei(_samplesToUse), _depthFormat, _backingWidth,
                                             _backingHeight);
        else
            glRenderbufferStorage(GL_RENDERBUFFER, _depthFormat, _backingWidth, _backingHeight);
        // Attached to whichever framebuffer is bound: the multisample one bound above, or
        // otherwise the renderer's own.
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, _depthBuffer);
        // Packed depth-stencil storage also serves as the stencil attachment.
        if (_depthFormat == GL_DEPTH24_STENCIL8_OES)
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, _depthBuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, _colorRenderbuffer);
    }

    checkGLError(166);

    // Checks the currently bound framebuffer, which is the multisample one when multisampling.
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

std::string QNES2Renderer::description() const {
    char buf[96];
    std::snprintf(buf, sizeof buf, "<%s = %p | size = %ix%i>", className().c_str(), static_cast<const void*>(this),
                  int(_backingWidth), int(_backingHeight));
    return buf;
}

QNES2Renderer::~QNES2Renderer() {
    // Names must be deleted in their own context, so it is made current first.
    if (_context) _context->makeCurrent();
    // Only names this renderer made are deleted; the context's screen framebuffer is the platform's.
    if (_ownedContext) {
        if (_defaultFramebuffer) glDeleteFramebuffers(1, &_defaultFramebuffer);
        if (_colorRenderbuffer) glDeleteRenderbuffers(1, &_colorRenderbuffer);
    }
    _defaultFramebuffer = _colorRenderbuffer = 0;
    if (_msaaFramebuffer) glDeleteFramebuffers(1, &_msaaFramebuffer);
    if (_depthBuffer) glDeleteRenderbuffers(1, &_depthBuffer);
    if (_msaaColorbuffer) glDeleteRenderbuffers(1, &_msaaColorbuffer);
    _msaaFramebuffer = _depthBuffer = _msaaColorbuffer = 0;
    if (_ownedContext) {
        // Nothing is left current on a context that is about to be destroyed.
        platform::GLContext::clearCurrent();
        _ownedContext.reset();
    }
}
