/*
 * Builds the GL view around a QNES2Renderer. Each viewWithFrame or initWithFrame overload fills in
 * the settings it lacks (RGB565, no depth, no sharing, no multisampling) and ends in the
 * seven-argument init, which records them and creates the renderer through
 * setupSurfaceWithSharegroup. The view then keeps the renderer's context and the multisample
 * setting the renderer reports. layoutSubviews resizes the renderer and caches the backing size
 * that swapBuffers and the view-to-surface conversions use; until it runs, that size is zero.
 */
#include "engine/gl/QNGLView.h"

#include <GLES2/gl2ext.h>
#include <GLES3/gl3.h>

#include "engine/gl/QNConfiguration.h"
#include "engine/base/QNDirector.h"
#include "platform/display/GLContext.h"
#include "platform/display/GLExtensions.h"

QNGLView* QNGLView::viewWithFrame(CGRect frame) {
    auto* v = new QNGLView();
    return autoreleasedIf(v, v->initWithFrame(frame));
}

QNGLView* QNGLView::viewWithFrame(CGRect frame, const std::string& format) {
    auto* v = new QNGLView();
    return autoreleasedIf(v, v->initWithFrame(frame, format));
}

QNGLView* QNGLView::viewWithFrame(CGRect frame, const std::string& format, GLenum depth) {
    auto* v = new QNGLView();
    return autoreleasedIf(v, v->initWithFrame(frame, format, depth, false, nullptr, false, 0));
}

QNGLView* QNGLView::viewWithFrame(CGRect frame, const std::string& format, GLenum depth, bool retained,
                                  platform::GLContext* sharegroup, bool multisampling, unsigned int samples) {
    auto* v = new QNGLView();
    return autoreleasedIf(v, v->initWithFrame(frame, format, depth, retained, sharegroup, multisampling, samples));
}

bool QNGLView::initWithFrame(CGRect frame) {
    return initWithFrame(frame, kEAGLColorFormatRGB565, 0, false, nullptr, false, 0);
}

bool QNGLView::initWithFrame(CGRect frame, const std::string& format) {
    return initWithFrame(frame, format, 0, false, nullptr, false, 0);
}

bool QNGLView::initWithFrame(CGRect frame, const std::string& format, GLenum depth, bool retained,
                             platform::GLContext* sharegroup, bool multisampling, unsigned int samples) {
    setFrame(frame);
    _pixelformat = format;
    _depthFormat = depth;
    _multiSampling = multisampling;
    _requestedSamples = samples;
    _preserveBackbuffer = retained;
    // The settings are stored first because setupSurfaceWithSharegroup reads _depthFormat,
    // _pixelformat, _multiSampling and _requestedSamples.
    return setupSurfaceWithSharegroup(sharegroup);
}

bool QNGLView::setupSurfaceWithSharegroup(platform::GLContext* sharegroup) {
    auto* renderer = new QNES2Renderer();
    if (!renderer->initWithDepthFormat(_depthFormat, convertPixelFormat(_pixelformat), sharegroup, _multiSampling,
                                       _requestedSamples)) {
        // On failure the new renderer is released here, since it was never handed to _renderer.
        renderer->release();
        return false;
    }
    _renderer = Ref<QNES2Renderer>::adopt(renderer);
    _context = renderer->context();
    // The flag is replaced by what the renderer reports, so swapBuffers follows what was actually
    // set up rather than what was asked for.
    _multiSampling = renderer->multiSampling();
    _discardFramebufferSupported = QNConfiguration::sharedConfiguration()->supportsDiscardFramebuffer();
    return true;
}

GLenum QNGLView::convertPixelFormat(const std::string& pixelFormat) {
    // Any string other than the RGB565 one gives GL_RGBA8_OES, including kEAGLColorFormatRGBA8 and
    // unknown names.
    return pixelFormat == kEAGLColorFormatRGB565 ? GL_RGB565 : GL_RGBA8_OES;
}

void QNGLView::layoutSubviews() {
    // A failed multisample set-up is ignored here, as before: the director still reshapes.
    _renderer->resizeFromLayer(this);
    // This size is cached for swapBuffers' blit rectangle and for the view-to-surface conversions.
    _size = _renderer->backingSize();
    // Only the director's own view reshapes its projection.
    QNDirector* director = QNDirector::currentDirector();
    if (director && director->view() == this) director->reshapeProjection(_size);
}

void QNGLView::swapBuffers() {
    const GLuint defaultFramebuffer = _renderer->defaultFrameBuffer();
    const GLuint msaaFramebuffer = _renderer->msaaFrameBuffer();
    // With multisampling, the frame was drawn into the MSAA framebuffer. It is resolved by
    // blitting that framebuffer (read) into the default one (draw) over the whole backing size,
    // e.g. 0,0 to 640,960 for a 640×960 surface.
    if (_multiSampling) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, msaaFramebuffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, defaultFramebuffer);
        // The frame drawn so far goes to the rasteriser before the resolve (GLContext::fenceWorkSoFar).
        _context->fenceWorkSoFar();
        GLint w = GLint(_size.width), h = GLint(_size.height);
        glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    PFNGLDISCARDFRAMEBUFFEREXTPROC discard = platform::glext().glDiscardFramebufferEXT;
    // After the resolve, the multisample colour and depth contents are no longer needed, so they
    // are discarded from the read framebuffer. Without multisampling only depth is discarded,
    // because the colour is still to be presented.
    if (_discardFramebufferSupported && discard) {
        if (_multiSampling) {
            if (_depthFormat) {
                const GLenum attachments[] = {GL_COLOR_ATTACHMENT0, GL_DEPTH_ATTACHMENT};
                discard(GL_READ_FRAMEBUFFER, 2, attachments);
            } else {
                const GLenum attachments[] = {GL_COLOR_ATTACHMENT0};
                discard(GL_READ_FRAMEBUFFER, 1, attachments);
            }
            glBindRenderbuffer(GL_RENDERBUFFER, _renderer->colorRenderBuffer());
        } else if (_depthFormat) {
            // The window's own framebuffer names its buffers differently from an object's.
            const GLenum attachments[] = {defaultFramebuffer ? GLenum(GL_DEPTH_ATTACHMENT) : GLenum(GL_DEPTH_EXT)};
            discard(GL_FRAMEBUFFER, 1, attachments);
        }
    }
    // Presenting happens with the default framebuffer bound. The MSAA framebuffer is bound again
    // afterwards so the next frame draws into it.
    if (_multiSampling) glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebuffer);
    _context->present();
    if (_multiSampling) glBindFramebuffer(GL_FRAMEBUFFER, msaaFramebuffer);
}

CGPoint QNGLView::convertPointFromViewToSurface(CGPoint point) const {
    CGRect b = bounds();
    // View points map to pixels by the ratio of surface size to bounds size: bounds 320×480 at
    // origin 0,0 with a 640×960 surface turn (10, 20) into (20, 40).
    return CGPointMake((point.x - b.origin.x) / b.size.width * _size.width,
                       (point.y - b.origin.y) / b.size.height * _size.height);
}

CGRect QNGLView::convertRectFromViewToSurface(CGRect rect) const {
    CGRect b = bounds();
    // The origin is shifted by the bounds origin and then scaled, while the size is only scaled:
    // with the ratio above, a width of 100 becomes 200.
    return CGRectMake((rect.origin.x - b.origin.x) / b.size.width * _size.width,
                      (rect.origin.y - b.origin.y) / b.size.height * _size.height,
                      rect.size.width / b.size.width * _size.width, rect.size.height / b.size.height * _size.height);
}

void QNGLView::touchesBegan(const QNTouchSet& touches, UIEvent* event) {
    // Touches are dropped when no delegate is set.
    if (_touchDelegate) _touchDelegate->touchesBegan(touches, event);
}
void QNGLView::touchesMoved(const QNTouchSet& touches, UIEvent* event) {
    if (_touchDelegate) _touchDelegate->touchesMoved(touches, event);
}
void QNGLView::touchesEnded(const QNTouchSet& touches, UIEvent* event) {
    if (_touchDelegate) _touchDelegate->touchesEnded(touches, event);
}
void QNGLView::touchesCancelled(const QNTouchSet& touches, UIEvent* event) {
    if (_touchDelegate) _touchDelegate->touchesCancelled(touches, event);
}
