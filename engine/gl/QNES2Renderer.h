#pragma once
// The OpenGL ES 2.0 renderer of the GL view, on the platform's context layer. The drawable is the
// context's screen framebuffer (framebuffer 0 of a window, or the headless offscreen one, which is
// given the view's depth format). Multisampling renders into a framebuffer of its own that is
// resolved into the drawable at each swap.
#include <GLES2/gl2.h>

#include <memory>
#include <string>

#include "platform/foundation/Geometry.h"
#include "platform/foundation/NSObject.h"

namespace platform {
class GLContext;
}
class UIView;

class QNESRenderer {
public:
    virtual ~QNESRenderer() = default;
    // Sizes the buffers for the view's drawable: the context's screen, or (for a renderer with a
    // framebuffer of its own) the view's bounds times its content scale.
    virtual bool resizeFromLayer(const UIView* layer) = 0;
    virtual platform::GLContext* context() const = 0;
    virtual CGSize backingSize() const = 0;
    virtual GLuint colorRenderBuffer() const = 0;
    virtual GLuint defaultFrameBuffer() const = 0;
    virtual GLuint msaaFrameBuffer() const = 0;
    virtual GLuint msaaColorBuffer() const = 0;
};

class QNES2Renderer : public NSObject, public QNESRenderer {
public:
    QNES2Renderer() = default;
    // Without a sharegroup the renderer draws with the main context. With one it makes a context
    // sharing that one's objects, which has no screen of its own: it then draws into a framebuffer
    // and colour renderbuffer of its own. Fails when no context can be made current.
    bool initWithDepthFormat(GLenum depthFormat, GLenum pixelFormat, platform::GLContext* sharegroup,
                             bool multiSampling, unsigned int requestedSamples);

    bool resizeFromLayer(const UIView* layer) override;
    platform::GLContext* context() const override { return _context; }
    CGSize backingSize() const override { return CGSizeMake(float(_backingWidth), float(_backingHeight)); }
    GLuint colorRenderBuffer() const override { return _colorRenderbuffer; }
    GLuint colorRenderbuffer() const { return _colorRenderbuffer; }
    GLuint defaultFrameBuffer() const override { return _defaultFramebuffer; }
    GLuint defaultFramebuffer() const { return _defaultFramebuffer; }
    GLuint msaaFrameBuffer() const override { return _msaaFramebuffer; }
    GLuint msaaFramebuffer() const { return _msaaFramebuffer; }
    GLuint msaaColorBuffer() const override { return _msaaColorbuffer; }
    GLuint msaaColorbuffer() const { return _msaaColorbuffer; }
    GLuint depthBuffer() const { return _depthBuffer; }
    unsigned int samplesToUse() const { return _samplesToUse; }
    bool multiSampling() const { return _multiSampling; }
    GLenum depthFormat() const { return _depthFormat; }
    GLenum pixelFormat() const { return _pixelFormat; }

    std::string description() const override;

protected:
    ~QNES2Renderer() override;

private:
    void checkGLError(int line) const;
    void useScreenDepthFormat();

    GLint _backingWidth = 0;
    GLint _backingHeight = 0;
    unsigned int _samplesToUse = 0;
    bool _multiSampling = false;
    GLenum _depthFormat = 0;
    GLenum _pixelFormat = 0;
    GLuint _defaultFramebuffer = 0;
    GLuint _colorRenderbuffer = 0;
    GLuint _depthBuffer = 0;
    GLuint _msaaFramebuffer = 0;
    GLuint _msaaColorbuffer = 0;
    platform::GLContext* _context = nullptr;
    // Set when this renderer made its context (a shared one) and the framebuffer it draws into.
    std::unique_ptr<platform::GLContext> _ownedContext;
};
