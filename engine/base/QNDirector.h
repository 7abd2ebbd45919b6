#pragma once
// The director: owns the GL view, the running scene and the stack of suspended scenes, the
// scheduler, the action manager and the touch dispatcher, and runs the frame loop. QNDirector holds
// the platform-neutral part, QNDirectorIOS the frame, projection, content scale and coordinate
// conversions, QNDirectorDisplayLink drives frames from the platform's display link.
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "engine/gl/QNGLView.h"
#include "platform/app/UIViewController.h"
#include "platform/foundation/Geometry.h"

class QNScene;
class QNNode;
class QNScheduler;
class QNActionManager;
class QNTouchDispatcher;
class QNDirector;
class UITouch;

namespace platform {
class DisplayLink;
class DisplayLinkDriver;
}  // namespace platform

enum QNDirectorProjection {
    QNDirectorProjectionOrthographic = 0,  // 2D
    QNDirectorProjectionPerspective = 1,   // 3D
    QNDirectorProjectionCustom = 2,        // set by the delegate's updateProjection
    QNDirectorProjectionDefault = QNDirectorProjectionPerspective,
};
inline constexpr int kQNDirectorProjection2D = QNDirectorProjectionOrthographic;
inline constexpr int kQNDirectorProjection3D = QNDirectorProjectionPerspective;

// All optional.
class QNDirectorDelegate {
public:
    virtual ~QNDirectorDelegate() = default;
    virtual void updateProjection() {}
    virtual bool shouldAutorotateToInterfaceOrientation(int orientation) {
        (void)orientation;
        return true;
    }
    virtual void directorDidReshapeProjection(QNDirector* director) { (void)director; }
};

// Transition scenes carry this role: they send the exit of the scene they replace and the entry of
// the scene they bring in themselves, so the director's scene switch leaves those out.
class QNTransitionSceneRole {
public:
    virtual ~QNTransitionSceneRole() = default;
    // The director ends while the transition runs: the scenes it holds stop and are cleaned up too,
    // so none of their actions or timers outlives the director.
    virtual void endScenes() {}
};

// Pixels per point, read by every subsystem; written only by setContentScaleFactor.
extern float globalContentScale;
// The director's own copy, compared on change.
extern float directorContentScale;
// Draw calls since the statistics last reset it.
extern uint32_t drawCallsThisFrame;
// Called once per frame with the unscaled time step; installed by the framework's device service.
extern void (*gameEngineFrameHook)(float dt);

class QNLabelAtlas;

class QNDirector : public UIViewController {
public:
    // The singleton, made on first use (a QNDirectorDisplayLink).
    static QNDirector* sharedDirector();
    // The singleton when one exists, without making one.
    static QNDirector* currentDirector();

    QNDirector() = default;
    virtual bool init();

    std::string description() const override;

    // ---- accessors ----
    QNScene* runningScene() const { return _runningScene.get(); }
    double animationInterval() const { return _animationInterval; }
    virtual void setAnimationInterval(double interval) { (void)interval; }
    bool displayStats() const { return _displayStats; }
    // The labels are built when statistics first show, so a launch without them pays nothing.
    void setDisplayStats(bool on);
    void setDisplayFPS(bool on) { setDisplayStats(on); }
    bool nextDeltaTimeZero() const { return _nextDeltaTimeZero; }
    void setNextDeltaTimeZero(bool on) { _nextDeltaTimeZero = on; }
    bool isPaused() const { return _isPaused; }
    bool getIsPaused() const { return isPaused(); }
    bool isAnimating() const { return _isAnimating; }
    int projection() const { return _projection; }
    uint32_t totalFrames() const { return _totalFrames; }
    float secondsPerFrame() const { return _secondsPerFrame; }
    float frameRate() const { return _frameRate; }
    bool sendCleanupToScene() const { return _sendCleanupToScene; }
    std::thread::id runningThread() const { return _runningThread; }
    QNNode* notificationNode() const { return _notificationNode.get(); }
    void setNotificationNode(QNNode* node);
    // The notification node, running; one is made when there is none, and `*made` says so.
    QNNode* runningNotificationNode(bool* made);
    // A notification node the caller made goes once nothing is left on it.
    void dropNotificationNodeIfEmpty(const QNNode* made);
    QNDirectorDelegate* delegate() const { return _delegate; }
    void setDelegate(QNDirectorDelegate* delegate) { _delegate = delegate; }
    QNScheduler* scheduler() const { return _scheduler.get(); }
    void setScheduler(QNScheduler* scheduler);
    QNActionManager* actionManager() const { return _actionManager.get(); }
    void setActionManager(QNActionManager* manager);
    QNGLView* view() const override { return _glView.get(); }
    QNGLView* openGLView() const { return view(); }
    virtual void setView(QNGLView* view);
    void setOpenGLView(QNGLView* view) { setView(view); }
    CGSize winSize() const { return _winSizeInPoints; }
    CGSize winSizeInPixels() const { return _winSizeInPixels; }
    virtual QNTouchDispatcher* touchDispatcher() const { return nullptr; }
    virtual void setTouchDispatcher(QNTouchDispatcher* dispatcher) { (void)dispatcher; }
    float contentScaleFactor() const { return directorContentScale; }
    // The game runs in landscape only.
    int deviceOrientation() const { return UIInterfaceOrientationLandscapeLeft; }

    // ---- scene stack ----
    virtual void runWithScene(QNScene* scene);
    void pushScene(QNScene* scene);
    void replaceScene(QNScene* scene);
    void popScene();
    void popToRootScene();
    virtual void end();
    void purgeCachedData();
    // Number of scenes on the stack.
    size_t sceneStackCount() const { return _scenesStack.size(); }

    // ---- frame ----
    void mainLoop() { drawScene(); }
    virtual void drawScene() {}
    virtual void startAnimation();
    virtual void stopAnimation() {}
    void pause();
    void resume();
    virtual void calculateDeltaTime();
    // The current frame's time step.
    float dt() const { return _dt; }

    // ---- projection and geometry ----
    virtual void setViewport() {}
    virtual void setProjection(int projection) { _projection = projection; }
    float getZEye() const;
    void setAlphaBlending(bool on);
    void setDepthTest(bool on);
    void setGLDefaultValues();
    virtual void reshapeProjection(CGSize newWindowSize);
    virtual void setContentScaleFactor(float scaleFactor) { (void)scaleFactor; }
    virtual bool enableRetinaDisplay(bool enabled) {
        (void)enabled;
        return false;
    }
    virtual CGPoint convertToGL(CGPoint uiPoint) const {
        (void)uiPoint;
        return CGPointZero;
    }
    virtual CGPoint convertToUI(CGPoint glPoint) const {
        (void)glPoint;
        return CGPointZero;
    }

    // ---- statistics ----
    void createStatsLabel();
    // Builds (or rebuilds) the labels when they show or were built before; a view must be set.
    void createStatsLabelIfShown();
    void showStats();
    void calculateMPF();
    QNLabelAtlas* FPSLabel() const { return _FPSLabel; }
    QNLabelAtlas* SPFLabel() const { return _SPFLabel; }
    QNLabelAtlas* drawsLabel() const { return _drawsLabel; }
    // The digits image (PNG bytes) the statistics labels draw from.
    virtual void getFPSImageData(const unsigned char** datapointer, unsigned* length);

    // ---- view controller ----
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void didReceiveMemoryWarning() override;
    bool shouldAutorotateToInterfaceOrientation(int orientation) override;
    void setInterfaceOrientationDelegate(void* delegate) { (void)delegate; }

protected:
    ~QNDirector() override;
    void setNextScene();
    // Exit calls and cleanup for a scene leaving the stage.
    static void exitScene(QNScene* scene, bool cleanup);

    double _animationInterval = 1.0 / 60;
    double _oldAnimationInterval = 1.0 / 60;
    bool _displayStats = false;
    uint32_t _frames = 0;
    uint32_t _totalFrames = 0;
    float _secondsPerFrame = 0;
    float _accumDt = 0;
    float _frameRate = 0;
    // The statistics labels.
    Ref<QNLabelAtlas> _FPSLabel, _SPFLabel, _drawsLabel;
    bool _isPaused = false;
    bool _isAnimating = false;
    Ref<QNScene> _runningScene;
    Ref<QNNode> _notificationNode;
    QNScene* _nextScene = nullptr;  // held by the stack
    bool _sendCleanupToScene = false;
    std::vector<Ref<QNScene>> _scenesStack;
    double _lastUpdate = 0;  // seconds on platform::clock()
    float _dt = 0;
    bool _nextDeltaTimeZero = false;
    int _projection = QNDirectorProjectionDefault;
    QNDirectorDelegate* _delegate = nullptr;
    CGSize _winSizeInPoints = CGSizeZero;
    CGSize _winSizeInPixels = CGSizeZero;
    std::thread::id _runningThread{};
    Ref<QNScheduler> _scheduler;
    Ref<QNActionManager> _actionManager;
    Ref<QNGLView> _glView;
};

class QNDirectorIOS : public QNDirector {
public:
    bool init() override;

    void drawScene() override;
    void runWithScene(QNScene* scene) override;
    void end() override;
    void setView(QNGLView* view) override;
    void setViewport() override;
    void setProjection(int projection) override;
    void reshapeProjection(CGSize newWindowSize) override;
    void setContentScaleFactor(float scaleFactor) override;
    void updateContentScaleFactor();
    bool isContentScaleSupported() const { return _isContentScaleSupported; }
    bool enableRetinaDisplay(bool enabled) override;
    void getFPSImageData(const unsigned char** datapointer, unsigned* length) override;
    CGPoint convertToGL(CGPoint uiPoint) const override;
    CGPoint convertToUI(CGPoint glPoint) const override;
    CGPoint convertTouchToGL(const UITouch* touch) const;
    QNTouchDispatcher* touchDispatcher() const override { return _touchDispatcher.get(); }
    void setTouchDispatcher(QNTouchDispatcher* dispatcher) override;

protected:
    ~QNDirectorIOS() override;

    bool _isContentScaleSupported = false;
    Ref<QNTouchDispatcher> _touchDispatcher;
};

class QNDirectorDisplayLink : public QNDirectorIOS {
public:
    void startAnimation() override;
    void stopAnimation() override;
    void setAnimationInterval(double interval) override;
    void calculateDeltaTime() override;
    // The display link's frame interval: floor(animation interval x 60).
    int displayLinkFrameInterval() const;
    platform::DisplayLink* displayLink() const { return _displayLink.get(); }
    // The driver new display links run on; nullptr (the default) is the application loop's.
    void setDisplayLinkDriver(platform::DisplayLinkDriver* driver) { _driver = driver; }

protected:
    ~QNDirectorDisplayLink() override;

private:
    Ref<platform::DisplayLink> _displayLink;
    double _lastDisplayTime = 0;
    platform::DisplayLinkDriver* _driver = nullptr;
};
