#pragma once
// The OpenGL ES 2.0 context the engine draws with. Two back ends:
//  - a window: SDL2 window with a GLES 2 context; its default framebuffer is 0 and present() swaps;
//  - headless: EGL on Mesa's surfaceless platform; there is no window framebuffer, so an offscreen
//    framebuffer (RGBA8 colour, and the depth buffer asked for: depth24/stencil8 until a view asks
//    otherwise) of the window's pixel size stands in for it, and present() ends the frame as a swap
//    would: flushed, with at most one frame still being drawn.
// Draw code must bind defaultFramebuffer() where it would bind "the screen", never 0.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SDL_Window;

namespace platform {

struct DeviceProfile;

class GLContext {
public:
    virtual ~GLContext();
    GLContext(const GLContext&) = delete;
    GLContext& operator=(const GLContext&) = delete;

    // A context of the profile's window pixel size: headless when `headless` or when the environment
    // names no display (namedDisplays()), else a window on the display named (made hidden: show()).
    // nullptr when the context cannot be made; for a display named that is not there, one line says
    // which and why (headless is never what a display named gets).
    static std::unique_ptr<GLContext> create(const DeviceProfile& profile, bool headless);
    // A headless context with an offscreen framebuffer of w x h pixels.
    static std::unique_ptr<GLContext> createHeadless(int width, int height);
    // BRONDIX_HEADLESS=1 in the environment.
    static bool headlessRequested();

    // Makes this context current on the calling thread (a context is current on one thread at a time).
    bool makeCurrent();
    // Leaves the calling thread with no current context.
    static void clearCurrent();
    // The context last made current on the calling thread through makeCurrent(); nullptr after
    // clearCurrent() or before any.
    static GLContext* current();

    // The framebuffer that stands for the screen: 0 in a window, the offscreen one headless.
    unsigned defaultFramebuffer() const { return _defaultFramebuffer; }
    // Shows the frame (swap in a window; headless, flushes it and waits for the frame before). A
    // screenshot armed with captureAtNextPresent() is written first, while the frame is still in the
    // back buffer.
    void present();
    int widthInPixels() const { return _width; }
    int heightInPixels() const { return _height; }
    bool isHeadless() const { return _headless; }
    // The SDL window; nullptr when headless or for a shared context.
    virtual SDL_Window* sdlWindow() const { return nullptr; }
    // Shows the window (made hidden).
    virtual void show() {}
    // Whether the window's display has gone (platform/display/DisplayConnection): nothing is drawn
    // for it any more. Never for a headless context.
    virtual bool displayLost() const { return false; }

    // A second context that shares textures, buffers and programs with this one, for a loader
    // thread. It has no framebuffer of its own (defaultFramebuffer() is 0, present() does nothing).
    // Create it on the thread that owns this context; make it current on the loader thread.
    virtual std::unique_ptr<GLContext> createSharedContext() = 0;

    // Call right after binding another framebuffer within a frame (a render texture's begin or
    // end), with this context current. Headless, the rasteriser then draws what came before on its
    // own, behind a fence of Mesa's that Mesa frees when it reuses that work's memory, possibly
    // while a rasteriser thread is still signalling it; a fence of ours on it keeps it until the
    // frame after has been waited for. Does nothing in a window.
    virtual void fenceWorkSoFar() {}
    // Headless: the fences kept (the frames' and those of fenceWorkSoFar) and not yet freed.
    virtual size_t fencesHeld() const { return 0; }

    // Headless only: gives the offscreen framebuffer a new size. This context must be current.
    bool resizeOffscreen(int width, int height);
    // Headless only: the depth buffer of the offscreen framebuffer, a GL renderbuffer format (a
    // depth24/stencil8 one also gives stencil) or 0 for none (a stencil buffer alone then, as a
    // window has). A software rasteriser pays for an attached depth buffer in every draw, read or
    // not, so views without one leave it off. A
    // window's depth buffer is fixed when it opens; there this only answers true. This context
    // must be current.
    bool setDepthFormat(unsigned format);
    unsigned depthFormat() const { return _depthFormat; }

    // Writes the next presented frame to a PNG at `path` (empty path disarms).
    void captureAtNextPresent(const std::string& path) {
        _capturePath = path;
        _lastCapture = CaptureResult::None;
    }
    bool isCaptureArmed() const { return !_capturePath.empty(); }
    // Writes a capture that is still armed from the current framebuffer; for runs that end without
    // presenting again. Answers whether a file was written.
    bool flushCapture();
    enum class CaptureResult { None, Written, Failed };
    // How the last armed capture went.
    CaptureResult lastCaptureResult() const { return _lastCapture; }
    // For runs whose frames nobody looks at but a capture (tests): a frame with no capture armed
    // is still built and drawn call for call, but its pixels need not be rasterised.
    void setRastersOnlyCaptures(bool on) { _rastersOnlyCaptures = on; }
    bool framePixelsWanted() const { return !_rastersOnlyCaptures || isCaptureArmed(); }
    // Whether the framebuffer holds the frame presented last: false before the first present and
    // after a frame whose pixels were not wanted (what it holds then is older or nothing).
    bool holdsLastFrame() const { return _holdsLastFrame; }
    // Frames presented since the context opened.
    uint64_t presentCount() const { return _presents; }

protected:
    GLContext() = default;
    virtual bool activate() = 0;
    virtual void swap() {}
    bool setUpOffscreenFramebuffer(int width, int height);
    bool attachDepthBuffer(unsigned format);
    void deleteOffscreenFramebuffer();

    int _width = 0, _height = 0;
    bool _headless = false;
    unsigned _defaultFramebuffer = 0;
    unsigned _colorRenderbuffer = 0, _depthRenderbuffer = 0;
    unsigned _depthFormat = 0x88F0;  // GL_DEPTH24_STENCIL8_OES
    std::string _capturePath;
    CaptureResult _lastCapture = CaptureResult::None;
    bool _rastersOnlyCaptures = false;
    bool _holdsLastFrame = false;
    uint64_t _presents = 0;
};

// A display the environment names for a window: DISPLAY (X) or WAYLAND_DISPLAY, and its name.
struct NamedDisplay {
    std::string variable, name;
};
// Those named (non-empty), X's first.
std::vector<NamedDisplay> namedDisplays();

// The context the application draws on screen with; opened on first use (headless when
// BRONDIX_HEADLESS=1 or when no display is named), from the current device profile.
GLContext* mainGLContext();
// Opens the main context now, headless when asked; an already open one is returned unchanged.
GLContext* openMainGLContext(bool headless);
// Whether the main context is headless; before it is opened, whether it would be asked to be.
bool mainGLContextIsHeadless();
// Destroys the main context; the next mainGLContext() opens a new one. Nothing may still point at
// it (views keep a plain pointer), so the application run leaves it open until the process ends.
void closeMainGLContext();
// A context sharing objects with the calling thread's current context (the main one when none
// is current), for a loader thread; nullptr when none can be made.
std::unique_ptr<GLContext> createSharedContext();

}  // namespace platform
