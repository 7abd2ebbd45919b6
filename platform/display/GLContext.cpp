#include "platform/display/GLContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <SDL.h>
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/display/DeviceProfile.h"
#include "platform/display/DisplayConnection.h"
#include "platform/display/GLExtensions.h"
#include "platform/display/Screenshot.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/LogText.h"

namespace platform {

// ---- common ----

namespace {
thread_local GLContext* tCurrent = nullptr;
}  // namespace

GLContext::~GLContext() {
    if (tCurrent == this) tCurrent = nullptr;
}

bool GLContext::makeCurrent() {
    if (!activate()) return false;
    tCurrent = this;
    return true;
}

GLContext* GLContext::current() { return tCurrent; }

bool GLContext::headlessRequested() {
    const char* v = std::getenv("BRONDIX_HEADLESS");
    return v && std::strcmp(v, "1") == 0;
}

void GLContext::present() {
    _holdsLastFrame = framePixelsWanted();  // asked before the capture disarms
    ++_presents;
    if (!_capturePath.empty()) flushCapture();
    swap();
}

bool GLContext::flushCapture() {
    if (_capturePath.empty()) return false;
    std::string path;
    path.swap(_capturePath);
    bool ok = writeFramebufferPNG(path, _defaultFramebuffer, _width, _height);
    _lastCapture = ok ? CaptureResult::Written : CaptureResult::Failed;
    return ok;
}

bool GLContext::setUpOffscreenFramebuffer(int width, int height) {
    GLuint fbo = 0, color = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glGenRenderbuffers(1, &color);
    glBindRenderbuffer(GL_RENDERBUFFER, color);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
    _defaultFramebuffer = fbo;
    _colorRenderbuffer = color;
    _width = width;
    _height = height;
    if (!attachDepthBuffer(_depthFormat)) {
        QNLog("brondix: offscreen framebuffer %dx%d incomplete (0x%04X)", width, height,
              glCheckFramebufferStatus(GL_FRAMEBUFFER));
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        deleteOffscreenFramebuffer();
        _width = _height = 0;
        return false;
    }
    glViewport(0, 0, width, height);
    return true;
}

// Replaces the depth buffer of the bound offscreen framebuffer; answers whether the framebuffer is
// complete afterwards.
bool GLContext::attachDepthBuffer(unsigned format) {
    if (_depthRenderbuffer) {
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
        glDeleteRenderbuffers(1, &_depthRenderbuffer);
        _depthRenderbuffer = 0;
    }
    glGenRenderbuffers(1, &_depthRenderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, _depthRenderbuffer);
    if (format) {
        glRenderbufferStorage(GL_RENDERBUFFER, format, _width, _height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, _depthRenderbuffer);
        if (format == GL_DEPTH24_STENCIL8_OES)
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, _depthRenderbuffer);
    } else {
        // No depth, but the stencil a window has, which clipping nodes draw with.
        glRenderbufferStorage(GL_RENDERBUFFER, GL_STENCIL_INDEX8, _width, _height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, _depthRenderbuffer);
    }
    glBindRenderbuffer(GL_RENDERBUFFER, _colorRenderbuffer);
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

bool GLContext::setDepthFormat(unsigned format) {
    if (format == _depthFormat) return true;
    if (!_headless || _defaultFramebuffer == 0) return !_headless;
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    glBindFramebuffer(GL_FRAMEBUFFER, _defaultFramebuffer);
    const unsigned old = _depthFormat;
    bool ok = attachDepthBuffer(format);
    if (ok) {
        _depthFormat = format;
    } else {
        QNLog("brondix: offscreen framebuffer cannot take depth format 0x%04X", format);
        attachDepthBuffer(old);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(bound));
    return ok;
}

void GLContext::deleteOffscreenFramebuffer() {
    if (_defaultFramebuffer) glDeleteFramebuffers(1, &_defaultFramebuffer);
    if (_colorRenderbuffer) glDeleteRenderbuffers(1, &_colorRenderbuffer);
    if (_depthRenderbuffer) glDeleteRenderbuffers(1, &_depthRenderbuffer);
    _defaultFramebuffer = _colorRenderbuffer = _depthRenderbuffer = 0;
}

bool GLContext::resizeOffscreen(int width, int height) {
    if (!_headless || _defaultFramebuffer == 0 || width <= 0 || height <= 0) return false;
    if (width == _width && height == _height) return true;
    int oldW = _width, oldH = _height;
    deleteOffscreenFramebuffer();
    if (setUpOffscreenFramebuffer(width, height)) return true;
    setUpOffscreenFramebuffer(oldW, oldH);
    return false;
}

void GLContext::clearCurrent() {
    tCurrent = nullptr;
    // Either back end may own the thread's context; releasing through EGL covers the headless one,
    // and SDL's own call covers a window context.
    EGLDisplay dpy = eglGetCurrentDisplay();
    if (dpy != EGL_NO_DISPLAY) eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_GL_GetCurrentContext()) SDL_GL_MakeCurrent(nullptr, nullptr);
}

// ---- headless: EGL surfaceless ----

namespace {

EGLDisplay openSurfacelessDisplay(bool& usePbuffer) {
    usePbuffer = false;
    const char* clientExts = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (extensionListContains(clientExts, "EGL_MESA_platform_surfaceless")) {
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (getPlatformDisplay) {
            EGLDisplay dpy = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
            EGLint major = 0, minor = 0;
            if (dpy != EGL_NO_DISPLAY && eglInitialize(dpy, &major, &minor)) return dpy;
        }
    }
    // Older stacks: the default display with a pbuffer surface to make current with.
    EGLDisplay dpy = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    EGLint major = 0, minor = 0;
    if (dpy != EGL_NO_DISPLAY && eglInitialize(dpy, &major, &minor)) {
        usePbuffer = true;
        return dpy;
    }
    return EGL_NO_DISPLAY;
}

class HeadlessContext : public GLContext {
public:
    // A main context (share == EGL_NO_CONTEXT, with an offscreen framebuffer) or a shared one.
    static std::unique_ptr<HeadlessContext> make(int width, int height, HeadlessContext* shareWith) {
        std::unique_ptr<HeadlessContext> c(new HeadlessContext());
        if (!c->init(width, height, shareWith)) return nullptr;
        return c;
    }

    ~HeadlessContext() override {
        if (_display == EGL_NO_DISPLAY) return;
        if (_context != EGL_NO_CONTEXT) {
            if (_defaultFramebuffer && makeCurrent()) {
                // The last frame ends before its framebuffer goes.
                if (_frameInFlight != EGL_NO_SYNC_KHR) _fences.wait(_display, _frameInFlight, 0, EGL_FOREVER_KHR);
                deleteOffscreenFramebuffer();
            }
            if (eglGetCurrentContext() == _context)
                eglMakeCurrent(_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            eglDestroyContext(_display, _context);
        }
        // Last, after the context has ended its own work: the rasteriser may still be inside the
        // signal of the last fence waited for.
        for (EGLSyncKHR fence : _fencesHeld) _fences.destroy(_display, fence);
        _fencesHeld.clear();
        if (_surface != EGL_NO_SURFACE) eglDestroySurface(_display, _surface);
        // The display is left initialised: other contexts of the process may still use it, and
        // Mesa shares one display per platform.
    }

    bool activate() override { return eglMakeCurrent(_display, _surface, _surface, _context) == EGL_TRUE; }

    std::unique_ptr<GLContext> createSharedContext() override {
        auto shared = make(0, 0, this);
        if (!shared) QNLog("brondix: cannot create a shared GL context (EGL error 0x%04X)", eglGetError());
        return shared;
    }

    // A loader's context beside a window's (made by SDL through EGL): no window of its own, which
    // would keep the application open when the player closes its window, and nothing on the
    // display but what the driver needs. Current with no surface where the display allows it, else
    // with a 1x1 pbuffer.
    static std::unique_ptr<GLContext> makeSharing(EGLDisplay display, EGLContext share) {
        EGLint configId = 0, count = 0;
        EGLConfig config = nullptr;
        if (!eglQueryContext(display, share, EGL_CONFIG_ID, &configId)) return nullptr;
        const EGLint attrs[] = {EGL_CONFIG_ID, configId, EGL_NONE};
        if (!eglChooseConfig(display, attrs, &config, 1, &count) || count < 1) return nullptr;
        if (!eglBindAPI(EGL_OPENGL_ES_API)) return nullptr;
        std::unique_ptr<HeadlessContext> c(new HeadlessContext());
        c->_display = display;
        c->_config = config;
        const EGLint ctxAttrs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
        c->_context = eglCreateContext(display, config, share, ctxAttrs);
        if (c->_context == EGL_NO_CONTEXT) return nullptr;
        if (!extensionListContains(eglQueryString(display, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context")) {
            const EGLint pbAttrs[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
            c->_surface = eglCreatePbufferSurface(display, config, pbAttrs);
            if (c->_surface == EGL_NO_SURFACE) return nullptr;
        }
        return c;
    }

protected:
    // A window's swap ends the frame: the driver flushes it and lets little more than one frame
    // queue up behind the one shown. Nothing does that headless, and a software rasteriser then
    // keeps queueing frames, and the buffers they hold, for as long as the run lasts. So each frame
    // is flushed behind a fence, and the previous frame's fence is waited for: at most one frame is
    // in flight, and the next frame's work still overlaps this one's drawing.
    // A fence waited for is kept one frame more. Mesa's rasteriser threads signal a fence under its
    // mutex, and a wait (or the recycling of the frame's work in the next glClear) reads it as
    // signalled from the count alone, while the last thread may still be about to unlock it:
    // freed then, the unlock writes into a freed block. Once the next fence has signalled, the
    // threads have gone past every fence made before it.
    void swap() override {
        if (!_defaultFramebuffer) return;  // a loader's context has no frames
        EGLSyncKHR fence = _fences.create ? _fences.create(_display, EGL_SYNC_FENCE_KHR, nullptr) : EGL_NO_SYNC_KHR;
        glFlush();
        if (_frameInFlight != EGL_NO_SYNC_KHR) {
            _fences.wait(_display, _frameInFlight, 0, EGL_FOREVER_KHR);
            while (!_fencesHeld.empty() && _fencesHeld.front() != _frameInFlight) {
                _fences.destroy(_display, _fencesHeld.front());
                _fencesHeld.pop_front();
            }
        }
        if (fence != EGL_NO_SYNC_KHR) _fencesHeld.push_back(fence);
        _frameInFlight = fence;
        if (fence == EGL_NO_SYNC_KHR) glFinish();
    }

public:
    void fenceWorkSoFar() override {
        if (!_defaultFramebuffer || !_fences.create) return;
        EGLSyncKHR fence = _fences.create(_display, EGL_SYNC_FENCE_KHR, nullptr);
        if (fence != EGL_NO_SYNC_KHR) _fencesHeld.push_back(fence);
    }
    size_t fencesHeld() const override { return _fencesHeld.size(); }

private:
    struct FenceEntryPoints {
        PFNEGLCREATESYNCKHRPROC create = nullptr;
        PFNEGLCLIENTWAITSYNCKHRPROC wait = nullptr;
        PFNEGLDESTROYSYNCKHRPROC destroy = nullptr;
    };

    void loadFenceEntryPoints() {
        if (!extensionListContains(eglQueryString(_display, EGL_EXTENSIONS), "EGL_KHR_fence_sync")) return;
        FenceEntryPoints f;
        f.create = reinterpret_cast<PFNEGLCREATESYNCKHRPROC>(eglGetProcAddress("eglCreateSyncKHR"));
        f.wait = reinterpret_cast<PFNEGLCLIENTWAITSYNCKHRPROC>(eglGetProcAddress("eglClientWaitSyncKHR"));
        f.destroy = reinterpret_cast<PFNEGLDESTROYSYNCKHRPROC>(eglGetProcAddress("eglDestroySyncKHR"));
        if (f.create && f.wait && f.destroy) _fences = f;
    }

    bool init(int width, int height, HeadlessContext* shareWith) {
        _headless = true;
        bool usePbuffer = false;
        if (shareWith) {
            _display = shareWith->_display;
            _config = shareWith->_config;
            usePbuffer = shareWith->_surface != EGL_NO_SURFACE;
        } else {
            _display = openSurfacelessDisplay(usePbuffer);
            if (_display == EGL_NO_DISPLAY) {
                QNLog("brondix: no EGL display for headless rendering");
                return false;
            }
            const EGLint configAttrs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                                          EGL_SURFACE_TYPE,    usePbuffer ? EGL_PBUFFER_BIT : 0,
                                          EGL_RED_SIZE,        8,
                                          EGL_GREEN_SIZE,      8,
                                          EGL_BLUE_SIZE,       8,
                                          EGL_ALPHA_SIZE,      8,
                                          EGL_NONE};
            EGLint count = 0;
            if (!eglChooseConfig(_display, configAttrs, &_config, 1, &count) || count < 1) {
                QNLog("brondix: no EGL config for OpenGL ES 2 (EGL error 0x%04X)", eglGetError());
                return false;
            }
        }
        if (!eglBindAPI(EGL_OPENGL_ES_API)) return false;
        const EGLint ctxAttrs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
        _context = eglCreateContext(_display, _config, shareWith ? shareWith->_context : EGL_NO_CONTEXT, ctxAttrs);
        if (_context == EGL_NO_CONTEXT) {
            QNLog("brondix: cannot create an OpenGL ES 2 context (EGL error 0x%04X)", eglGetError());
            return false;
        }
        if (usePbuffer) {
            const EGLint pbAttrs[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
            _surface = eglCreatePbufferSurface(_display, _config, pbAttrs);
            if (_surface == EGL_NO_SURFACE) return false;
        }
        if (shareWith) return true;  // made current later, on the loader thread
        loadFenceEntryPoints();
        if (!makeCurrent()) {
            QNLog("brondix: cannot make the headless GL context current (EGL error 0x%04X)", eglGetError());
            return false;
        }
        return setUpOffscreenFramebuffer(width, height);
    }

    EGLDisplay _display = EGL_NO_DISPLAY;
    EGLConfig _config = nullptr;
    EGLContext _context = EGL_NO_CONTEXT;
    EGLSurface _surface = EGL_NO_SURFACE;
    FenceEntryPoints _fences;
    EGLSyncKHR _frameInFlight = EGL_NO_SYNC_KHR;
    // Every fence not yet freed, in the order made: the last frame's, the one waited for before
    // it, and those of work flushed within the frame (fenceWorkSoFar).
    std::deque<EGLSyncKHR> _fencesHeld;
};

// ---- window: SDL2 + GLES 2 ----

void* sdlLoader(const char* name) { return SDL_GL_GetProcAddress(name); }

// Why no X server could be reached at `name` (SDL does not say): asked of libxcb, already loaded with
// Xlib. Empty when one answers there now.
std::string whyNoXServer(const std::string& name) {
    void* xcb = dlopen("libxcb.so.1", RTLD_LAZY);
    if (!xcb) return "no X library";
    using Connect = void* (*)(const char*, int*);
    using HasError = int (*)(void*);
    using Disconnect = void (*)(void*);
    auto connect = reinterpret_cast<Connect>(dlsym(xcb, "xcb_connect"));
    auto hasError = reinterpret_cast<HasError>(dlsym(xcb, "xcb_connection_has_error"));
    auto disconnect = reinterpret_cast<Disconnect>(dlsym(xcb, "xcb_disconnect"));
    std::string why;
    if (connect && hasError && disconnect) {
        errno = 0;
        void* c = connect(name.c_str(), nullptr);
        const int failure = hasError(c), error = errno;
        disconnect(c);
        constexpr int kSocketError = 1, kNotADisplayName = 5, kNoSuchScreen = 6;  // xcb's codes
        if (failure == kNotADisplayName) why = "that is not a display's name";
        else if (failure == kNoSuchScreen) why = "its X server has no such screen";
        else if (failure == kSocketError && (error == ECONNREFUSED || error == ENOENT)) why = "no X server answers there";
        else if (failure == kSocketError && error) why = std::string("its X server cannot be reached (") + std::strerror(error) + ")";
        else if (failure) why = "its X server refused the connection";
    }
    dlclose(xcb);
    return why;
}

// Why no Wayland compositor could be reached at `name`: its socket in XDG_RUNTIME_DIR (or the path
// it names). Empty when one answers there now.
std::string whyNoCompositor(const std::string& name) {
    std::string path = name;
    if (name[0] != '/') {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (!runtime || !*runtime) return "XDG_RUNTIME_DIR, where its socket would be, is not set";
        path = std::string(runtime) + "/" + name;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return "its socket's path is too long";
    std::memcpy(address.sun_path, path.c_str(), path.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::strerror(errno);
    const int answered = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    const int error = errno;
    close(fd);
    if (answered == 0) return "";
    if (error == ECONNREFUSED || error == ENOENT) return "no Wayland compositor answers there";
    return std::string("its compositor cannot be reached (") + std::strerror(error) + ")";
}

// One line: the displays named, and why the game has no window on them.
void sayNoWindow(const std::vector<NamedDisplay>& displays, const std::string& why) {
    std::string line = "brondix: cannot open ";
    for (size_t i = 0; i < displays.size(); ++i) {
        const NamedDisplay& d = displays[i];
        std::string reason = why;
        if (reason.empty()) reason = d.variable == "DISPLAY" ? whyNoXServer(d.name) : whyNoCompositor(d.name);
        if (reason.empty()) reason = SDL_GetError();
        line += (i ? ", nor " : "the display ") + logText(d.name, kLogPathBytes, 0) + " (" + d.variable + "): " + reason;
    }
    QNLog("%s", line.c_str());
}

class WindowContext : public GLContext {
public:
    static std::unique_ptr<WindowContext> make(const DeviceProfile& profile, const std::vector<NamedDisplay>& displays) {
        std::unique_ptr<WindowContext> c(new WindowContext());
        if (!c->initWindow(profile, displays)) return nullptr;
        return c;
    }

    ~WindowContext() override {
        // Nothing is given back to a display that has gone: the window system's libraries would
        // wait on, or read, answers that never come. Each call alone, as the display may go between.
        if (DisplayConnection::lost()) return;
        if (_context) {
            if (SDL_GL_GetCurrentContext() == _context) DisplayConnection::run([] { SDL_GL_MakeCurrent(nullptr, nullptr); });
            DisplayConnection::run([this] { SDL_GL_DeleteContext(_context); });
        }
        if (_window) DisplayConnection::run([this] { SDL_DestroyWindow(_window); });
        if (_videoInit) DisplayConnection::run([] { SDL_QuitSubSystem(SDL_INIT_VIDEO); });
    }

    bool activate() override {
        int made = -1;
        DisplayConnection::run([&] { made = SDL_GL_MakeCurrent(_window, _context); });
        return made == 0;
    }
    SDL_Window* sdlWindow() const override { return _window; }
    void show() override {
        DisplayConnection::run([this] { SDL_ShowWindow(_window); });
    }
    bool displayLost() const override { return DisplayConnection::lost(); }

    std::unique_ptr<GLContext> createSharedContext() override {
        if (DisplayConnection::knownLost()) return nullptr;
        SDL_GLContext previous = SDL_GL_GetCurrentContext();
        SDL_Window* previousWindow = SDL_GL_GetCurrentWindow();
        GLContext* previousTracked = tCurrent;
        std::unique_ptr<GLContext> c;
        // SDL makes the window's context through EGL (asked for at the window's opening).
        if (makeCurrent() && eglGetCurrentContext() != EGL_NO_CONTEXT)
            c = HeadlessContext::makeSharing(eglGetCurrentDisplay(), eglGetCurrentContext());
        if (!c) QNLog("brondix: cannot create a shared GL context (EGL error 0x%04X)", eglGetError());
        DisplayConnection::run([&] { SDL_GL_MakeCurrent(previousWindow, previous); });
        tCurrent = previousTracked;
        return c;
    }

protected:
    void swap() override {
        // A swap on a connection that broke unknown to Xlib can spin for many seconds.
        if (!DisplayConnection::lost()) DisplayConnection::run([this] { SDL_GL_SwapWindow(_window); });
    }

private:
    // The window, made hidden: it is shown at the launch, after the game has taken its documents
    // folder (a second game refused there shows none).
    bool initWindow(const DeviceProfile& profile, const std::vector<NamedDisplay>& displays) {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
        // Only the displays named, not another screen SDL could fall back to (a console's, an
        // offscreen one), unless one is asked for by name.
        const char* asked = std::getenv("SDL_VIDEODRIVER");
        std::string drivers;
        for (const NamedDisplay& d : displays) drivers += (drivers.empty() ? "" : ",") + driverFor(d);
        if (!asked || !*asked) SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
        DisplayConnection::prepare();
        const char* wentAway = "it went away before the game's window was made";
        int opened = -1;
        if (!DisplayConnection::run([&] { opened = SDL_InitSubSystem(SDL_INIT_VIDEO); })) {
            sayNoWindow(displays, wentAway);
            return false;
        }
        if (opened != 0) {
            sayNoWindow(displays, "");
            return false;
        }
        _videoInit = true;
        const char* driver = SDL_GetCurrentVideoDriver();
        if ((!asked || !*asked) && (!driver || drivers.find(driver) == std::string::npos)) {
            sayNoWindow(displays, "");
            return false;
        }
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        const bool made = DisplayConnection::run([&] {
            _window = SDL_CreateWindow("Brondix", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, profile.windowWidth,
                                       profile.windowHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        });
        if (!made || DisplayConnection::lost()) {
            sayNoWindow(displays, wentAway);
            return false;
        }
        if (!_window) {
            sayNoWindow(displays, std::string("no window (") + SDL_GetError() + ")");
            return false;
        }
        DisplayConnection::run([this] { DisplayConnection::watch(_window); });
        DisplayConnection::run([this] { _context = SDL_GL_CreateContext(_window); });
        const bool current = _context && makeCurrent();
        if (DisplayConnection::lost()) {
            sayNoWindow(displays, wentAway);
            return false;
        }
        if (!current) {
            sayNoWindow(displays, std::string("no OpenGL ES 2 context (") + SDL_GetError() + ")");
            return false;
        }
        // Frames are paced by the display link's own 60 Hz grid, not by the swap.
        DisplayConnection::run([] { SDL_GL_SetSwapInterval(0); });
        setGLProcLoader(sdlLoader);
        DisplayConnection::run([this] { SDL_GL_GetDrawableSize(_window, &_width, &_height); });
        _defaultFramebuffer = 0;
        if (DisplayConnection::lost()) {
            sayNoWindow(displays, wentAway);
            return false;
        }
        return true;
    }

    static std::string driverFor(const NamedDisplay& d) { return d.variable == "DISPLAY" ? "x11" : "wayland"; }

    SDL_Window* _window = nullptr;
    SDL_GLContext _context = nullptr;
    bool _videoInit = false;
};

std::mutex gMainMutex;
GLContext* gWindowKeptAtExit = nullptr;  // held there, for a leak checker
// The main context. A window is never given back at the process's end (it is left to the kernel
// and the display): that would wait on the display's answers, which one that stopped answering
// never gives, after the game had saved and said everything.
struct MainContext {
    std::unique_ptr<GLContext> context;
    ~MainContext() {
        if (context && !context->isHeadless()) gWindowKeptAtExit = context.release();
    }
} gMain;
bool gMainTried = false;

}  // namespace

std::vector<NamedDisplay> namedDisplays() {
    std::vector<NamedDisplay> named;
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* v = std::getenv(variable); v && *v) named.push_back({variable, v});
    return named;
}

std::unique_ptr<GLContext> GLContext::createHeadless(int width, int height) {
    if (width <= 0 || height <= 0) return nullptr;
    return HeadlessContext::make(width, height, nullptr);
}

std::unique_ptr<GLContext> GLContext::create(const DeviceProfile& profile, bool headless) {
    const std::vector<NamedDisplay> displays = namedDisplays();
    if (headless || displays.empty()) return createHeadless(profile.windowWidth, profile.windowHeight);
    return WindowContext::make(profile, displays);
}

GLContext* openMainGLContext(bool headless) {
    std::lock_guard<std::mutex> lock(gMainMutex);
    if (!gMain.context && !gMainTried) {
        gMainTried = true;
        gMain.context = GLContext::create(currentDeviceProfile(), headless || GLContext::headlessRequested());
    }
    return gMain.context.get();
}

GLContext* mainGLContext() { return openMainGLContext(false); }

bool mainGLContextIsHeadless() {
    std::lock_guard<std::mutex> lock(gMainMutex);
    return gMain.context ? gMain.context->isHeadless() : GLContext::headlessRequested() || namedDisplays().empty();
}

std::unique_ptr<GLContext> createSharedContext() {
    GLContext* base = GLContext::current();
    if (!base) base = mainGLContext();
    return base ? base->createSharedContext() : nullptr;
}

void closeMainGLContext() {
    std::lock_guard<std::mutex> lock(gMainMutex);
    gMain.context.reset();
    gMainTried = false;
}

}  // namespace platform
