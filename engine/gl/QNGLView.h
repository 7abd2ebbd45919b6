#pragma once
// The view that holds the GL drawable: it owns the renderer, presents each frame for the director,
// tells the director its surface size after each layout and forwards the platform's touches to its
// touch delegate (the touch dispatcher).
#include <GLES2/gl2.h>

#include <string>

#include "engine/gl/QNES2Renderer.h"
#include "engine/input/QNTouchDelegateProtocol.h"
#include "platform/foundation/Geometry.h"
#include "platform/input/UIView.h"

// Drawable colour formats.
inline const std::string kEAGLColorFormatRGB565 = "EAGLColorFormat565";
inline const std::string kEAGLColorFormatRGBA8 = "EAGLColorFormatRGBA8";

class QNGLView : public UIView {
public:
    static QNGLView* viewWithFrame(CGRect frame);
    static QNGLView* viewWithFrame(CGRect frame, const std::string& format);
    static QNGLView* viewWithFrame(CGRect frame, const std::string& format, GLenum depth);
    static QNGLView* viewWithFrame(CGRect frame, const std::string& format, GLenum depth, bool retained,
                                   platform::GLContext* sharegroup, bool multisampling, unsigned int samples);

    QNGLView() = default;
    bool initWithFrame(CGRect frame);
    bool initWithFrame(CGRect frame, const std::string& format);
    bool initWithFrame(CGRect frame, const std::string& format, GLenum depth, bool retained,
                       platform::GLContext* sharegroup, bool multisampling, unsigned int samples);

    bool setupSurfaceWithSharegroup(platform::GLContext* sharegroup);
    static GLenum convertPixelFormat(const std::string& pixelFormat);

    // Re-sizes the renderer's buffers to the drawable and reshapes the director's projection.
    void layoutSubviews() override;
    // Presents the frame (swap in a window; nothing headless).
    void swapBuffers();

    CGPoint convertPointFromViewToSurface(CGPoint point) const;
    CGRect convertRectFromViewToSurface(CGRect rect) const;

    // Passed unchanged to the touch delegate.
    void touchesBegan(const QNTouchSet& touches, UIEvent* event) override;
    void touchesMoved(const QNTouchSet& touches, UIEvent* event) override;
    void touchesEnded(const QNTouchSet& touches, UIEvent* event) override;
    void touchesCancelled(const QNTouchSet& touches, UIEvent* event) override;

    CGSize surfaceSize() const { return _size; }
    const std::string& pixelFormat() const { return _pixelformat; }
    GLenum depthFormat() const { return _depthFormat; }
    QNTouchDelegate* touchDelegate() const { return _touchDelegate; }
    void setTouchDelegate(QNTouchDelegate* delegate) { _touchDelegate = delegate; }
    platform::GLContext* context() const { return _context; }
    bool multiSampling() const { return _multiSampling; }
    void setMultiSampling(bool multiSampling) { _multiSampling = multiSampling; }
    bool preserveBackbuffer() const { return _preserveBackbuffer; }
    bool discardFramebufferSupported() const { return _discardFramebufferSupported; }
    QNES2Renderer* renderer() const { return _renderer.get(); }
    void lockOpenGLContext() {}
    void unlockOpenGLContext() {}

protected:
    ~QNGLView() override = default;

private:
    Ref<QNES2Renderer> _renderer;
    platform::GLContext* _context = nullptr;
    std::string _pixelformat = kEAGLColorFormatRGB565;
    GLenum _depthFormat = 0;
    bool _preserveBackbuffer = false;
    CGSize _size = CGSizeZero;
    bool _discardFramebufferSupported = false;
    QNTouchDelegate* _touchDelegate = nullptr;
    bool _multiSampling = false;
    unsigned int _requestedSamples = 0;
};

// The older name of the view.
class EAGLView : public QNGLView {
protected:
    ~EAGLView() override = default;
};
