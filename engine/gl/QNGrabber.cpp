/*
 * Sends drawing into a texture through the one framebuffer object that init() creates. grab()
 * attaches the texture. Each pass then calls beforeRender() and afterRender(), which share the
 * saved framebuffer binding and clear colour in _oldFBO and oldClearColor_, so the two calls must
 * come in pairs with no second beforeRender() in between.
 */
#include "engine/gl/QNGrabber.h"

#include "engine/textures/QNTexture2D.h"
#include "platform/display/GLContext.h"

bool QNGrabber::init() {
    glGenFramebuffers(1, &_FBO);
    return true;
}

QNGrabber::~QNGrabber() {
    if (_FBO) glDeleteFramebuffers(1, &_FBO);
}

void QNGrabber::grab(QNTexture2D* texture) {
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &_oldFBO);
    glBindFramebuffer(GL_FRAMEBUFFER, _FBO);
    // A null texture attaches name 0, which leaves the framebuffer with no colour target.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture ? texture->name() : 0, 0);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    // Rebind first: the caller may catch and keep drawing to the screen.
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(_oldFBO));
    if (status != GL_FRAMEBUFFER_COMPLETE) throw QNGrabberError("Frame Grabber", "Could not attach texture to framebuffer");
}

void QNGrabber::beforeRender(QNTexture2D*) {
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &_oldFBO);
    glBindFramebuffer(GL_FRAMEBUFFER, _FBO);
    // What was drawn before now goes to the rasteriser on its own (GLContext::fenceWorkSoFar).
    if (platform::GLContext* context = platform::GLContext::current()) context->fenceWorkSoFar();
    glGetFloatv(GL_COLOR_CLEAR_VALUE, oldClearColor_);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void QNGrabber::afterRender(QNTexture2D*) {
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(_oldFBO));
    if (platform::GLContext* context = platform::GLContext::current()) context->fenceWorkSoFar();
    // The clear colour comes back only after the previous framebuffer is bound again.
    glClearColor(oldClearColor_[0], oldClearColor_[1], oldClearColor_[2], oldClearColor_[3]);
}
