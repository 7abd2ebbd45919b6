/*
 * Implements the director's scene stack, frame loop, projection setup and point/pixel conversions.
 * sharedDirector builds a QNDirectorDisplayLink whose display link calls mainLoop, which runs
 * drawScene: it computes dt, ticks the scheduler, clears, switches to a pending scene, visits the
 * running scene and notification node, then swaps buffers. pushScene, replaceScene and popScene
 * only edit the stack and record _nextScene and _sendCleanupToScene; the exit and enter calls
 * happen in the next drawScene through setNextScene. Size and content-scale changes recompute
 * _winSizeInPixels and then call setProjection, which reloads the projection and modelview stacks.
 */
#include "engine/base/QNDirector.h"

#include <GLES2/gl2.h>

#include <climits>
#include <cmath>
#include <cstdio>

#include "engine/gl/QNConfiguration.h"
#include "engine/gl/QNDrawingPrimitives.h"
#include "engine/textures/QNFileUtils.h"
#include "engine/gl/QNGLStateCache.h"
#include "engine/base/QNScene.h"
#include "engine/base/QNScheduler.h"
#include "engine/gl/QNShaderCache.h"
#include "engine/sprites/QNSpriteFrameCache.h"
#include "engine/textures/QNTextureCache.h"
#include "engine/input/QNTouchDispatcher.h"
#include "engine/actions/QNActionManager.h"
#include "engine/sprites/QNAnimationCache.h"
#include "engine/labels/QNBMFontConfiguration.h"
#include "engine/labels/QNLabelAtlas.h"
#include "engine/support/matrixStack.h"
#include "platform/display/DisplayLink.h"
#include "platform/display/GLContext.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/input/InputQueue.h"
#include "platform/input/UITouch.h"

float globalContentScale = 1.0f;
float directorContentScale = 1.0f;
uint32_t drawCallsThisFrame = 0;
void (*gameEngineFrameHook)(float dt) = nullptr;

namespace {
QNDirector* sharedDirectorInstance = nullptr;
// The GL depth test as the director last set it, and whether it was on since the last clear (the
// first clear always clears depth).
bool depthTestOn = false;
bool depthTestUsedSinceClear = true;
}

// ======================================================================== QNDirector

QNDirector* QNDirector::sharedDirector() {
    if (!sharedDirectorInstance) {
        auto* director = new QNDirectorDisplayLink();
        // Stored before init runs, so currentDirector() already returns this director while init
        // is executing.
        sharedDirectorInstance = director;
        director->init();
    }
    return sharedDirectorInstance;
}

QNDirector* QNDirector::currentDirector() { return sharedDirectorInstance; }

bool QNDirector::init() {
    _runningScene = nullptr;
    _nextScene = nullptr;
    _notificationNode = nullptr;
    // Seconds per frame; pause swaps this for 1/4 and keeps the old value in
    // _oldAnimationInterval.
    _animationInterval = _oldAnimationInterval = 1.0 / 60;
    _scenesStack.clear();
    _scenesStack.reserve(10);
    _projection = QNDirectorProjectionDefault;
    _delegate = nullptr;
    _displayStats = false;
    _frames = _totalFrames = 0;
    _isPaused = false;
    // A default id names no thread; QNDirectorIOS::init records the calling thread afterwards.
    _runningThread = std::thread::id{};
    _scheduler = Ref<QNScheduler>::adopt(new QNScheduler());
    _scheduler->init();
    _actionManager = Ref<QNActionManager>::adopt(new QNActionManager());
    _actionManager->init();
    // Registers the action manager with the scheduler at priority INT_MIN, so each scheduler
    // update also steps the actions.
    _scheduler->scheduleUpdateForTarget(_actionManager.get(), INT_MIN, false);
    _winSizeInPoints = _winSizeInPixels = CGSizeZero;
    return true;
}

QNDirector::~QNDirector() {
    // Clears the singleton only when it is this object, so destroying some other director leaves
    // the shared one reachable.
    if (sharedDirectorInstance == this) sharedDirectorInstance = nullptr;
    // Unhooks the input queue only if it still targets this director's view, so it never keeps a
    // view whose director is gone.
    if (_glView && platform::InputQueue::shared().touchView() == _glView.get())
        platform::InputQueue::shared().setTouchView(nullptr);
}

std::string QNDirector::description() const {
    char buf[160];
    // snprintf truncates at 160 bytes, which cuts off a long view description; %0.f prints the
    // sizes without decimals.
    std::snprintf(buf, sizeof buf, "<%s = %p | Size: %0.f x %0.f, view = %s>", className().c_str(),
                  static_cast<const void*>(this), double(_winSizeInPoints.width), double(_winSizeInPoints.height),
                  _glView ? _glView->description().c_str() : "(null)");
    return buf;
}

void QNDirector::setNotificationNode(QNNode* node) { _notificationNode = node; }

QNNode* QNDirector::runningNotificationNode(bool* made) {
    *made = !_notificationNode;
    if (*made) _notificationNode = QNNode::node();
    // Guarded so repeated calls do not send onEnter to an already running node.
    if (!_notificationNode->isRunning()) _notificationNode->onEnter();
    return _notificationNode.get();
}

void QNDirector::dropNotificationNodeIfEmpty(const QNNode* made) {
    QNNode* host = _notificationNode.get();
    // Leaves the node in place unless it is the one the caller made and it has no children, so a
    // node set through setNotificationNode or still hosting something survives.
    if (!host || host != made || (host->children() && host->children()->count() > 0)) return;
    if (host->isRunning()) host->onExit();
    _notificationNode = nullptr;
}
void QNDirector::setScheduler(QNScheduler* scheduler) { _scheduler = scheduler; }
void QNDirector::setActionManager(QNActionManager* manager) { _actionManager = manager; }

void QNDirector::setView(QNGLView* view) {
    // Setting the same view again returns early, so GL defaults and the projection are not reset.
    if (view == _glView.get()) return;
    UIViewController::setView(view);
    _glView = view;
    _winSizeInPoints = view ? view->bounds().size : CGSizeZero;
    // Points and pixels are equal here; QNDirectorIOS::setView rescales pixels after this returns.
    _winSizeInPixels = _winSizeInPoints;
    if (view) {
        // The context is made current first so the GL calls in setGLDefaultValues reach this view.
        if (view->context()) view->context()->makeCurrent();
        createStatsLabelIfShown();
        setGLDefaultValues();
    }
    QNConfiguration::sharedConfiguration()->dumpInfo();
}

// ---- scene stack ----

// A second first scene would leave the running one on stage forever: refused.
static bool mayRunWithScene(QNScene* scene, QNScene* running) {
    if (!scene) return false;
    if (running) {
        QNLog("quarnel: QNDirector: runWithScene: while a scene is running; use replaceScene:");
        return false;
    }
    return true;
}

void QNDirector::runWithScene(QNScene* scene) {
    // The scene becomes the running one only at the next drawScene, through setNextScene.
    if (!mayRunWithScene(scene, _runningScene)) return;
    pushScene(scene);
    startAnimation();
}

void QNDirector::pushScene(QNScene* scene) {
    if (!scene) return;
    // The covered scene stays suspended on the stack, so its exit at the switch must not clean it
    // up.
    _sendCleanupToScene = false;
    _scenesStack.emplace_back(scene);
    _nextScene = scene;
}

void QNDirector::replaceScene(QNScene* scene) {
    if (!scene) return;
    if (_scenesStack.empty()) {
        QNLog("quarnel: QNDirector: replaceScene: with no scene on the stack; use runWithScene: first");
        return;
    }
    _sendCleanupToScene = true;
    // Overwriting the top releases the stack's reference, but _runningScene still holds the old
    // scene until setNextScene exits and cleans it.
    _scenesStack.back() = scene;
    _nextScene = scene;
}

void QNDirector::popScene() {
    if (_scenesStack.empty()) {
        QNLog("quarnel: QNDirector: popScene with no scene on the stack");
        return;
    }
    _scenesStack.pop_back();
    // Popping the last scene ends the director; otherwise the new top enters at the next frame and
    // the popped scene is cleaned up on its exit.
    if (_scenesStack.empty()) {
        _nextScene = nullptr;
        end();
    } else {
        _sendCleanupToScene = true;
        _nextScene = _scenesStack.back().get();
    }
}

void QNDirector::popToRootScene() {
    if (_scenesStack.empty()) {
        QNLog("quarnel: QNDirector: popToRootScene with no scene on the stack");
        return;
    }
    // With only the root left, popping to root means ending, as in popScene.
    if (_scenesStack.size() == 1) {
        _scenesStack.pop_back();
        _nextScene = nullptr;
        end();
        return;
    }
    while (_scenesStack.size() > 1) {
        // A local reference keeps the scene alive through its exit calls before pop_back drops the
        // stack's reference.
        Ref<QNScene> top = _scenesStack.back();
        // Each scene above the root is exited and cleaned up immediately, top first.
        exitScene(top, true);
        _scenesStack.pop_back();
    }
    _nextScene = _scenesStack.back().get();
    // The old running scene was already exited in the loop; at the switch exitScene finds it not
    // running and skips it.
    _sendCleanupToScene = false;
}

void QNDirector::exitScene(QNScene* scene, bool cleanup) {
    // A scene already taken off the stage (popToRootScene) must not hear its exit twice.
    if (scene->isRunning()) {
        scene->onExitTransitionDidStart();
        scene->onExit();
    }
    // Cleanup runs even for a scene that is not running, so scenes exited earlier are still
    // cleaned.
    if (cleanup) scene->cleanup();
}

void QNDirector::end() {
    // Holding the view keeps its context alive after setView(nullptr), so the cache purge below
    // can still make it current.
    Ref<QNGLView> heldView = _glView;
    if (Ref<QNScene> running = _runningScene) {
        exitScene(running, true);
        // A transition also ends the scenes it holds, which are not on the stack.
        if (auto* transition = dynamic_cast<QNTransitionSceneRole*>(running.get())) transition->endScenes();
    }
    // Suspended scenes never run again: without a cleanup their timers would keep them (and the
    // scheduler they hold) alive for good.
    for (const Ref<QNScene>& scene : std::vector<Ref<QNScene>>(_scenesStack)) {
        // The running scene was already handled above.
        if (scene != _runningScene) exitScene(scene, true);
    }
    _runningScene = nullptr;
    _nextScene = nullptr;
    _scenesStack.clear();
    stopAnimation();
    _FPSLabel = _SPFLabel = _drawsLabel = nullptr;
    _delegate = nullptr;
    // Virtual: in QNDirectorIOS this also detaches the touch delegate and input routing from the
    // old view.
    setView(nullptr);

    // The caches hold GL objects: purge them with the view's context current.
    if (heldView && heldView->context()) heldView->context()->makeCurrent();
    purgeFontConfigurationCache();
    primitivesFree();
    QNAnimationCache::purgeSharedAnimationCache();
    QNSpriteFrameCache::purgeSharedSpriteFrameCache();
    QNTextureCache::purgeSharedTextureCache();
    QNShaderCache::purgeSharedShaderCache();
    QNFileUtils::sharedFileUtils()->purgeCachedEntries();
    glCacheInvalidate();
    // glGetError is only queried when a context is current.
    if (platform::GLContext::current()) {
        GLenum error = glGetError();
        if (error) std::fprintf(stderr, "OpenGL error 0x%04X in %s %d\n", error, "-[QNDirector end]", 492);
    }
}

void QNDirector::purgeCachedData() {
    purgeFontConfigurationCache();
    // Unused textures are removed only while a view is set.
    if (_glView) QNTextureCache::sharedTextureCache()->removeUnusedTextures();
    QNFileUtils::sharedFileUtils()->purgeCachedEntries();
}

void QNDirector::setNextScene() {
    const bool runningIsTransition = dynamic_cast<QNTransitionSceneRole*>(_runningScene.get()) != nullptr;
    const bool newIsTransition = dynamic_cast<QNTransitionSceneRole*>(_nextScene) != nullptr;
    // Taken before the old scene's exit callbacks run, so the new scene stays referenced across
    // them.
    Ref<QNScene> next = _nextScene;

    // Example: running A, next transition T: A is not exited here because T sends A's exit; T gets
    // onEnter because A is not a transition. When T is later replaced by B, T is exited, but B
    // gets no onEnter here because the previous scene, T, was a transition and sends it.
    if (!newIsTransition && _runningScene) exitScene(_runningScene, _sendCleanupToScene);

    _runningScene = next;
    _nextScene = nullptr;

    if (!runningIsTransition && _runningScene) {
        _runningScene->onEnter();
        _runningScene->onEnterTransitionDidFinish();
    }
}

// ---- frame ----

void QNDirector::startAnimation() { _nextDeltaTimeZero = true; }

void QNDirector::pause() {
    if (_isPaused) return;
    _oldAnimationInterval = _animationInterval;
    // Virtual: the display-link director restarts its link at 4 frames per second; the scheduler
    // is not updated while paused (see drawScene), but frames are still drawn.
    setAnimationInterval(1.0 / 4);
    // Set explicitly because the base setAnimationInterval ignores its argument.
    _animationInterval = 1.0 / 4;
    _isPaused = true;
}

void QNDirector::resume() {
    if (!_isPaused) return;
    setAnimationInterval(_oldAnimationInterval);
    _animationInterval = _oldAnimationInterval;
    // Restarting the clock and zeroing dt keeps the paused time out of the next step.
    _lastUpdate = platform::clock().now();
    _isPaused = false;
    _dt = 0;
}

void QNDirector::calculateDeltaTime() {
    const double now = platform::clock().now();
    if (_nextDeltaTimeZero) {
        _dt = 0;
        _nextDeltaTimeZero = false;
    } else {
        // Clamped to zero so a clock that steps backwards never yields a negative dt.
        _dt = float(std::max(0.0, now - _lastUpdate));
    }
    _lastUpdate = now;
}

// ---- projection ----

float QNDirector::getZEye() const { return _winSizeInPixels.height / 1.1566f / globalContentScale; }

void QNDirector::setAlphaBlending(bool on) {
    // Source factor ONE expects colours premultiplied by alpha; with blending off the source
    // simply replaces the destination.
    if (on)
        glCacheBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    else
        glCacheBlendFunc(GL_ONE, GL_ZERO);
}

void QNDirector::setDepthTest(bool on) {
    depthTestOn = on;
    // Marks depth as used, so the next drawScene clears the depth buffer even if the test is
    // switched off again before then.
    if (on) depthTestUsedSinceClear = true;
    if (on) {
        glClearDepthf(1.0f);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
    } else {
        glDisable(GL_DEPTH_TEST);
    }
}

void QNDirector::setGLDefaultValues() {
    setAlphaBlending(true);
    // The depth test is turned on only when the view was made with a depth buffer.
    setDepthTest(_glView && _glView->depthFormat() != 0);
    setProjection(_projection);
    glClearColor(0, 0, 0, 1);
}

void QNDirector::reshapeProjection(CGSize newWindowSize) {
    // The base class treats points and pixels as equal.
    _winSizeInPoints = _winSizeInPixels = newWindowSize;
    setProjection(_projection);
}

// ---- statistics: engine/base/QNStats.cpp ----

// ---- view controller ----

void QNDirector::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    // Restarting makes the first frame after the view appears have dt zero.
    startAnimation();
}

void QNDirector::viewDidDisappear(bool animated) {
    stopAnimation();
    UIViewController::viewDidDisappear(animated);
}

void QNDirector::didReceiveMemoryWarning() {
    purgeCachedData();
    UIViewController::didReceiveMemoryWarning();
}

bool QNDirector::shouldAutorotateToInterfaceOrientation(int orientation) {
    // With no delegate, every orientation is accepted.
    return _delegate ? _delegate->shouldAutorotateToInterfaceOrientation(orientation) : true;
}

// ======================================================================== QNDirectorIOS

bool QNDirectorIOS::init() {
    if (!QNDirector::init()) return false;
    // Resets only the director's copy; globalContentScale keeps whatever value it had.
    directorContentScale = 1.0f;
    _isContentScaleSupported = false;
    _touchDispatcher = Ref<QNTouchDispatcher>::adopt(new QNTouchDispatcher());
    _touchDispatcher->init();
    _runningThread = std::this_thread::get_id();
    return true;
}

QNDirectorIOS::~QNDirectorIOS() = default;

void QNDirectorIOS::setTouchDispatcher(QNTouchDispatcher* dispatcher) {
    // Assigning only on change avoids releasing and retaking the same dispatcher.
    if (dispatcher != _touchDispatcher.get()) _touchDispatcher = dispatcher;
}

void QNDirectorIOS::drawScene() {
    // Held for the whole frame: a callback may end the director and drop the view.
    Ref<QNGLView> view = _glView;
    // Nothing is drawn for a window whose display has gone: the GL driver would ask the window
    // system about the window on a connection that has ended.
    if (view && view->context() && view->context()->displayLost()) return;

    // dt is computed before the scheduler needs it.
    calculateDeltaTime();
    if (view && view->context()) view->context()->makeCurrent();

    // While paused, timers and actions stand still, but the scene is still drawn and the frame
    // hook still gets dt.
    if (!_isPaused) _scheduler->update(_dt);

    // A frame whose pixels nobody reads is walked and drawn call for call, every draw cut away by an
    // empty scissor box: a software rasteriser spends most of a frame filling pixels.
    const bool unseen = view && view->context() && !view->context()->framePixelsWanted();
    if (unseen) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, 0, 0);
    }

    // Checks _glView, not the held view: if a scheduled callback ended the director this frame,
    // nothing is cleared.
    if (_glView) {
        // Depth is cleared only where something reads it: a view made with a depth buffer, or a depth
        // test on now or during the last frame. Otherwise the clear costs a full-screen write for nothing.
        const bool depthRead = _glView->depthFormat() != 0 || depthTestOn || depthTestUsedSinceClear;
        glClear(GL_COLOR_BUFFER_BIT | (depthRead ? GL_DEPTH_BUFFER_BIT : 0));
        // Example: with the test on, the flag stays true; after it is switched off, one more frame
        // clears depth, then the flag becomes false.
        depthTestUsedSinceClear = depthTestOn;
    }

    // The scene switch happens after the clear and before the visit, so the new scene draws in the
    // frame that installs it.
    if (_nextScene) setNextScene();

    // The push and pop confine each visit's matrix changes to this frame.
    pushCurrentMatrix();
    // The local references keep each node alive if its visit ends the director.
    if (Ref<QNScene> running = _runningScene) running->visit();
    if (Ref<QNNode> notification = _notificationNode) notification->visit();
    if (_displayStats) showStats();
    if (gameEngineFrameHook) gameEngineFrameHook(_dt);
    popCurrentMatrix();

    ++_totalFrames;

    // Scissoring is switched off before the swap, so later frames are not cut away.
    if (unseen) glDisable(GL_SCISSOR_TEST);
    // The buffers are swapped only if the director still has a view after this frame's callbacks.
    if (_glView && view) view->swapBuffers();

    // Frame timing is measured after the swap, so it includes the presentation.
    if (_displayStats) calculateMPF();
}

void QNDirectorIOS::runWithScene(QNScene* scene) {
    if (!mayRunWithScene(scene, _runningScene)) return;
    pushScene(scene);
    // The first scene is live before the display link starts.
    drawScene();
}

void QNDirectorIOS::end() {
    // Touch delegates are removed before the base teardown releases the view.
    _touchDispatcher->removeAllDelegates();
    QNDirector::end();
}

void QNDirectorIOS::setView(QNGLView* view) {
    if (view == _glView.get()) return;
    platform::InputQueue& input = platform::InputQueue::shared();
    // The old view is detached from touch routing and the input queue before the base class
    // replaces it.
    if (_glView) {
        _glView->setTouchDelegate(nullptr);
        if (input.touchView() == _glView.get()) input.setTouchView(nullptr);
        input.forgetView(_glView.get());
    }
    QNDirector::setView(view);
    if (view) {
        // Example: 480 by 320 points at scale 2 give 960 by 640 pixels.
        _winSizeInPixels = CGSizeMake(_winSizeInPoints.width * directorContentScale,
                                      _winSizeInPoints.height * directorContentScale);
        // At scale 1 the view's factor is left as it is.
        if (directorContentScale != 1.0f) updateContentScaleFactor();
        view->setTouchDelegate(_touchDispatcher.get());
        _touchDispatcher->setDispatchEvents(true);
        input.setTouchView(view);
    }
}

void QNDirectorIOS::setViewport() {
    // The viewport is in pixels, unlike the projections below, which work in points.
    glViewport(0, 0, GLsizei(_winSizeInPixels.width), GLsizei(_winSizeInPixels.height));
}

void QNDirectorIOS::setProjection(int projection) {
    const CGSize size = _winSizeInPixels;
    const CGSize sizePoint = _winSizeInPoints;
    setViewport();
    switch (projection) {
        case QNDirectorProjectionOrthographic: {
            setMatrixMode(QN_GL_PROJECTION);
            loadIdentityMatrix();
            mxMat4 ortho;
            // Orthographic: the width and height in points are mapped to clip space, with depth
            // from -1024 to 1024.
            matrixOrtho(&ortho, 0, size.width / globalContentScale, 0, size.height / globalContentScale, -1024,
                        1024);
            multiplyCurrentMatrix(&ortho);
            setMatrixMode(QN_GL_MODELVIEW);
            loadIdentityMatrix();
            break;
        }
        case QNDirectorProjectionPerspective: {
            const float zeye = getZEye();
            setMatrixMode(QN_GL_PROJECTION);
            loadIdentityMatrix();
            mxMat4 perspective;
            // A zero-sized window has no perspective; the stack keeps the identity then.
            if (matrixPerspectiveFov(&perspective, 60, size.width / size.height, 0.1f, zeye * 2))
                multiplyCurrentMatrix(&perspective);
            setMatrixMode(QN_GL_MODELVIEW);
            loadIdentityMatrix();
            // The eye sits over the window centre at getZEye(), so the z=0 plane fills the view at
            // one point per unit.
            mxVec3 eye{sizePoint.width / 2, sizePoint.height / 2, zeye};
            mxVec3 center{sizePoint.width / 2, sizePoint.height / 2, 0};
            mxVec3 up{0, 1, 0};
            mxMat4 lookAt;
            matrixLookAtEye(&lookAt, &eye, &center, &up);
            multiplyCurrentMatrix(&lookAt);
            break;
        }
        case QNDirectorProjectionCustom:
            // Custom: the delegate builds both matrices itself; without a delegate the stacks are
            // left as they were.
            if (_delegate) _delegate->updateProjection();
            break;
        default:
            break;
    }
    // The value is stored even when no case matched it.
    _projection = projection;
    glCacheProjectionChanged();
}

void QNDirectorIOS::reshapeProjection(CGSize) {
    // The argument is ignored; the size is read again from the view's bounds.
    _winSizeInPoints = _glView ? _glView->bounds().size : CGSizeZero;
    _winSizeInPixels =
        CGSizeMake(_winSizeInPoints.width * directorContentScale, _winSizeInPoints.height * directorContentScale);
    setProjection(_projection);
    if (_delegate) _delegate->directorDidReshapeProjection(this);
}

void QNDirectorIOS::setContentScaleFactor(float scaleFactor) {
    // An unchanged factor returns early, so the projection is not rebuilt.
    if (scaleFactor == directorContentScale) return;
    // Both globals change together, so every subsystem sees the new scale.
    directorContentScale = globalContentScale = scaleFactor;
    _winSizeInPixels = CGSizeMake(_winSizeInPoints.width * scaleFactor, _winSizeInPoints.height * scaleFactor);
    if (_glView) updateContentScaleFactor();
    setProjection(_projection);
}

void QNDirectorIOS::updateContentScaleFactor() {
    if (!_glView) return;
    _glView->setContentScaleFactor(directorContentScale);
    // Records that a scale was applied to a view.
    _isContentScaleSupported = true;
}

bool QNDirectorIOS::enableRetinaDisplay(bool enabled) {
    const float wanted = enabled ? 2.0f : 1.0f;
    // Already at the wanted scale counts as success, even with no view.
    if (wanted == directorContentScale) return true;
    // Fails with no view or on a screen whose scale is 1.
    if (!_glView || UIScreen::mainScreen().scale() == 1.0f) return false;
    setContentScaleFactor(wanted);
    // The file search order and the stats labels are rebuilt so assets of the new resolution are
    // found.
    QNFileUtils::sharedFileUtils()->buildSearchResolutionsOrder();
    createStatsLabelIfShown();
    return true;
}

namespace {
// Multiplies the current tops of the projection and modelview stacks, mapping scene points to clip
// space.
mxMat4 clipSpaceTransform() {
    mxMat4 projection, modelview, transform;
    getMatrixForMode(QN_GL_PROJECTION, &projection);
    getMatrixForMode(QN_GL_MODELVIEW, &modelview);
    matrixProduct(&transform, &projection, &modelview);
    return transform;
}
}  // namespace

CGPoint QNDirectorIOS::convertToGL(CGPoint uiPoint) const {
    const mxMat4 transform = clipSpaceTransform();
    mxMat4 inverse;
    // A singular transform, for example before any projection was set, yields CGPointZero.
    if (!matrixInvertCopy(&inverse, &transform)) return CGPointZero;
    // Takes its depth from transform entries 14 and 15, so every screen point is unprojected at
    // one fixed depth.
    const double zClip = double(transform.mat[14]) / transform.mat[15];
    const CGSize glSize = _glView ? _glView->bounds().size : CGSizeZero;
    // View y grows downward, clip y upward. Example: view point (0, 0) becomes clip (-1, 1).
    const mxVec3 clipCoord{float(2.0 * uiPoint.x / glSize.width - 1.0), float(1.0 - 2.0 * uiPoint.y / glSize.height),
                           float(zClip)};
    mxVec3 glCoord;
    vec3ApplyMatrix(&glCoord, &clipCoord, &inverse);
    return CGPointMake(glCoord.x, glCoord.y);
}

CGPoint QNDirectorIOS::convertToUI(CGPoint glPoint) const {
    const mxMat4 transform = clipSpaceTransform();
    const mxVec3 glCoord{glPoint.x, glPoint.y, 0};
    mxVec3 clipCoord;
    vec3ApplyMatrix(&clipCoord, &glCoord, &transform);
    const CGSize glSize = _glView ? _glView->bounds().size : CGSizeZero;
    // The reverse mapping: clip (0, 0) lands at the view's centre, and clip y is negated back to y
    // growing downward.
    return CGPointMake(glSize.width * (clipCoord.x * 0.5f + 0.5f), glSize.height * (-clipCoord.y * 0.5f + 0.5f));
}

CGPoint QNDirectorIOS::convertTouchToGL(const UITouch* touch) const {
    // A null touch maps to the origin.
    if (!touch) return CGPointZero;
    return convertToGL(touch->locationInView(touch->view()));
}

// ======================================================================== QNDirectorDisplayLink

QNDirectorDisplayLink::~QNDirectorDisplayLink() {
    // Invalidating the link stops it from calling mainLoop on this destroyed director.
    if (_displayLink) _displayLink->invalidate();
}

// Example: an interval of 1/4 second gives a frame interval of 15.
int QNDirectorDisplayLink::displayLinkFrameInterval() const { return int(std::floor(_animationInterval * 60.0)); }

void QNDirectorDisplayLink::startAnimation() {
    // The base call runs first, so even an already running link gets a zero dt on its next frame.
    QNDirector::startAnimation();
    if (_isAnimating) return;
    _lastUpdate = platform::clock().now();
    // The link calls back into this director; stopAnimation (also run on destruction) cuts it.
    _displayLink = Ref<platform::DisplayLink>::adopt(new platform::DisplayLink([this](double) { mainLoop(); }));
    _displayLink->setFrameInterval(displayLinkFrameInterval());
    // Without a driver the link joins the main run loop.
    if (_driver)
        _displayLink->addToRunLoop(*_driver);
    else
        _displayLink->addToMainRunLoop();
    _isAnimating = true;
}

void QNDirectorDisplayLink::stopAnimation() {
    if (!_isAnimating) return;
    _displayLink->invalidate();
    _displayLink = nullptr;
    _isAnimating = false;
}

void QNDirectorDisplayLink::setAnimationInterval(double interval) {
    _animationInterval = interval;
    if (_displayLink) {
        // Restarted only when a link exists, so the new frame interval takes effect; through
        // startAnimation, pause and resume also zero the next dt.
        stopAnimation();
        startAnimation();
    }
}

void QNDirectorDisplayLink::calculateDeltaTime() {
    // Without a link, now equals the last time and dt comes out zero.
    const double now = _displayLink ? _displayLink->timestamp() : _lastDisplayTime;
    // A stored time of zero marks the first frame, which also gets dt zero.
    if (_nextDeltaTimeZero || _lastDisplayTime == 0) {
        _dt = 0;
        _nextDeltaTimeZero = false;
    } else {
        _dt = std::max(0.0f, float(now - _lastDisplayTime));
    }
    _lastDisplayTime = now;
    // The clock time is kept only for the statistics, which read _lastUpdate.
    if (_displayStats) _lastUpdate = platform::clock().now();
}
