// The director's frame loop on a manual display-link driver with injected timestamps: time steps,
// pause, scene switching, projections and coordinate conversion.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/QNDirector.h"
#include "engine/base/QNScene.h"
#include "engine/base/QNScheduler.h"
#include "engine/input/QNTouchDispatcher.h"
#include "engine/layers/QNLayer.h"
#include "engine/support/matrixStack.h"
#include "platform/display/DeviceProfile.h"
#include "platform/display/DisplayLink.h"
#include "platform/display/GLContext.h"
#include "platform/input/InputQueue.h"
#include "support/GLTestContext.h"
#include "support/TestSupport.h"
#include "engine/fixtures/GLTestHelpers.h"
#include "engine/fixtures/LifecycleRecordingScene.h"

namespace {

// A global, because the frame hook is a plain function pointer with no context argument.
std::vector<float>* gHookSteps = nullptr;

// Pushes dt only while a test has set the global, so the hook stays harmless between tests.
void recordStep(float dt) {
    if (gHookSteps) gHookSteps->push_back(dt);
}

// Writes its enter/exit/cleanup calls into the test's event list and runs `onUpdate` every tick.
class RecordingScene : public LifecycleRecordingScene {
public:
    // init runs after the name is set, so the lifecycle entries carry the right name.
    static RecordingScene* scene(const std::string& name) {
        auto* s = new RecordingScene();
        s->_name = name;
        return autoreleasedIf(s, s->init());
    }
    void onEnter() override {
        LifecycleRecordingScene::onEnter();
        // Registers for per-frame update calls only once the scene is entered.
        scheduleUpdate();
    }
    void update(float dt) override {
        ++updates;
        lastDt = dt;
        // onUpdate runs inside the frame's tick, so a test can switch scenes or end the director
        // in the middle of a frame.
        if (onUpdate) onUpdate();
    }

    int updates = 0;
    float lastDt = -1;
    std::function<void()> onUpdate;
};

class DirectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testsupport::ensureGLContext(480, 320));
        freeMatrixStacks();
        LifecycleRecordingScene::events = &events;
        gHookSteps = &hookSteps;
        // Saved so TearDown can put back whatever hook was installed before.
        savedHook = gameEngineFrameHook;
        gameEngineFrameHook = &recordStep;
        director = static_cast<QNDirectorDisplayLink*>(QNDirector::sharedDirector());
        // The manual driver means frames happen only on refresh, with the timestamps the test
        // passes in.
        director->setDisplayLinkDriver(&driver);
        view = QNGLView::viewWithFrame(CGRectMake(0, 0, 480, 320));
        ASSERT_NE(view, nullptr);
        director->setView(view);
        director->setProjection(QNDirectorProjectionOrthographic);
    }
    void TearDown() override {
        // end runs before release so scenes, the view and the link are torn down while the
        // director still exists.
        director->end();
        director->setContentScaleFactor(1);
        // Resetting the scale keeps a later shared director from inheriting this test's content
        // scale.
        director->release();  // the next test gets a new director
        gameEngineFrameHook = savedHook;
        LifecycleRecordingScene::events = nullptr;
        gHookSteps = nullptr;
        pool.reset();
        freeMatrixStacks();
    }
    // Starts the display link and runs the first scene.
    RecordingScene* start(const std::string& name = "A") {
        // runWithScene already draws one frame, which the first test below checks.
        RecordingScene* s = RecordingScene::scene(name);
        director->runWithScene(s);
        director->startAnimation();
        return s;
    }
    void refresh(double timestamp) { driver.refresh(timestamp); }

    std::unique_ptr<NSAutoreleasePool> pool = std::make_unique<NSAutoreleasePool>();
    platform::DisplayLinkDriver driver;
    QNDirectorDisplayLink* director = nullptr;
    QNGLView* view = nullptr;
    std::vector<std::string> events;
    std::vector<float> hookSteps;
    // Holds the previous frame hook for restoring in TearDown.
    void (*savedHook)(float) = nullptr;
};

TEST_F(DirectorTest, TimeStepsFollowTheDisplayLinkTimestamps) {
    RecordingScene* scene = start();
    ASSERT_EQ(hookSteps.size(), 1u);  // runWithScene drew one frame at once
    EXPECT_EQ(hookSteps[0], 0.0f);

    struct Step {
        const char* name;
        std::function<void()> before;
        double timestamp;
        float want;
    };
    // Worked values: 10 + 1/60 − 10 gives 1/60, and the jump to 12 gives 12 − 10.01667 ≈ 1.9833
    // with no upper clamp. A timestamp earlier than the last one gives 0. Restarting the link or
    // changing the interval makes its next frame 0 again.
    const Step steps[] = {
        {"first frame of the link", nullptr, 10.0, 0.0f},
        {"one refresh later", nullptr, 10.0 + 1.0 / 60, float(1.0 / 60)},
        {"a long stall is not clamped", nullptr, 12.0, float(12.0 - (10.0 + 1.0 / 60))},
        {"going back in time gives 0", nullptr, 11.5, 0.0f},
        {"next delta time zero", [&] { director->setNextDeltaTimeZero(true); }, 12.0, 0.0f},
        {"after that the real step", nullptr, 12.25, 0.25f},
        {"interval change restarts the link", [&] { director->setAnimationInterval(1.0 / 30); }, 12.5, 0.0f},
        {"stop and start", [&] { director->stopAnimation(); director->startAnimation(); }, 13.0, 0.0f},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        if (s.before) s.before();
        hookSteps.clear();
        // The link may fire every n-th refresh only: refresh until it has fired.
        for (int i = 0; i < 4 && hookSteps.empty(); ++i) refresh(s.timestamp);
        ASSERT_EQ(hookSteps.size(), 1u);
        EXPECT_FLOAT_EQ(hookSteps[0], s.want);
        EXPECT_FLOAT_EQ(director->dt(), s.want);
    }
    EXPECT_GT(scene->updates, 0);
}

TEST_F(DirectorTest, FrameHookGetsTheUnscaledStep) {
    RecordingScene* scene = start();
    refresh(1.0);
    // The time scale doubles what scheduled updates see, but the hook gets the raw step: 0.1 for
    // the hook and 0.2 for the scene.
    director->scheduler()->setTimeScale(2);
    refresh(1.0 + 0.1);
    EXPECT_FLOAT_EQ(hookSteps.back(), 0.1f);
    EXPECT_FLOAT_EQ(scene->lastDt, 0.2f);
}

TEST_F(DirectorTest, DisplayLinkFrameIntervalIsTheFloorOfTheIntervalTimesSixty) {
    const struct {
        double interval;
        int want;
    } cases[] = {{1.0 / 60, 1}, {0.25, 15}, {0.02, 1}, {1.0 / 30, 2}};
    start();
    for (const auto& c : cases) {
        director->setAnimationInterval(c.interval);
        ASSERT_NE(director->displayLink(), nullptr);
        EXPECT_EQ(director->displayLink()->frameInterval(), c.want) << c.interval;
    }
}

TEST_F(DirectorTest, PauseDrawsFourFramesASecondAndTicksNothing) {
    RecordingScene* scene = start();
    double t = 1;
    refresh(t);
    director->pause();
    director->pause();  // a second pause keeps the interval saved by the first
    EXPECT_TRUE(director->isPaused());
    EXPECT_DOUBLE_EQ(director->animationInterval(), 0.25);
    EXPECT_EQ(director->displayLink()->frameInterval(), 15);

    const int updatesBefore = scene->updates;
    const uint32_t framesBefore = director->totalFrames();
    // Sixty refreshes with a frame interval of 15 fire the link 60 / 15 = 4 times.
    for (int i = 0; i < 60; ++i) refresh(t += 1.0 / 60);  // one second
    EXPECT_EQ(director->totalFrames() - framesBefore, 4u);
    EXPECT_EQ(scene->updates, updatesBefore);

    director->resume();
    EXPECT_FALSE(director->isPaused());
    EXPECT_DOUBLE_EQ(director->animationInterval(), 1.0 / 60);
    EXPECT_EQ(director->displayLink()->frameInterval(), 1);
    hookSteps.clear();
    refresh(t += 1.0 / 60);
    refresh(t += 1.0 / 60);
    ASSERT_EQ(hookSteps.size(), 2u);
    // The first frame after resuming reports 0 instead of the time spent paused. The next one
    // reports a normal 1/60.
    EXPECT_EQ(hookSteps[0], 0.0f);
    EXPECT_FLOAT_EQ(hookSteps[1], float(1.0 / 60));
    // Exactly the two frames after resume ticked the scene.
    EXPECT_EQ(scene->updates, updatesBefore + 2);
}

TEST_F(DirectorTest, SceneSwitching) {
    struct Case {
        const char* name;
        std::function<void(QNDirector*, RecordingScene* a)> act;
        std::vector<std::string> want;
        const char* running;  // name of the running scene afterwards, "" for none
    };
    RecordingScene* b = nullptr;
    RecordingScene* c = nullptr;
    const Case cases[] = {
        {"two replaces in one frame enter only the second",
         [&](QNDirector* d, RecordingScene*) {
             // The second replace overrides the first before the frame applies it, so B never
             // enters.
             d->replaceScene(b);
             d->replaceScene(c);
         },
         {"A exitStart", "A exit", "A cleanup", "C enter", "C enterDone"},
         "C"},
        {"push then pop before the frame re-enters the running scene",
         [&](QNDirector* d, RecordingScene*) {
             d->pushScene(b);
             // The pop cancels the push, but A is still exited, cleaned up and entered again.
             d->popScene();
         },
         {"A exitStart", "A exit", "A cleanup", "A enter", "A enterDone"},
         "A"},
        {"push keeps the pushed-over scene without cleanup",
         [&](QNDirector* d, RecordingScene*) { d->pushScene(b); },
         {"A exitStart", "A exit", "B enter", "B enterDone"},
         "B"},
        {"a replace made inside the tick takes effect in the same frame",
         [&](QNDirector* d, RecordingScene* a) { a->onUpdate = [d, &c] { d->replaceScene(c); }; },
         {"A exitStart", "A exit", "A cleanup", "C enter", "C enterDone"},
         "C"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        RecordingScene* a = start("A");
        b = RecordingScene::scene("B");
        c = RecordingScene::scene("C");
        refresh(1);
        events.clear();
        k.act(director, a);
        // Scene changes are applied in the next frame, which this refresh draws.
        refresh(1 + 1.0 / 60);
        EXPECT_EQ(events, k.want);
        RecordingScene* running = static_cast<RecordingScene*>(director->runningScene());
        ASSERT_NE(running, nullptr);
        EXPECT_EQ(running, std::string(k.running) == "A" ? a : std::string(k.running) == "B" ? b : c);
        a->onUpdate = nullptr;
        // end also drops the view, so the loop sets the view and projection again before the next
        // case starts.
        director->end();
        director->setView(view);
        director->setProjection(QNDirectorProjectionOrthographic);
    }
}

TEST_F(DirectorTest, PopToRootExitsEveryUpperSceneOnce) {
    start("A");
    refresh(1);
    director->pushScene(RecordingScene::scene("B"));
    refresh(2);
    director->pushScene(RecordingScene::scene("C"));
    refresh(3);
    events.clear();
    director->popToRootScene();
    refresh(4);
    // C gets the full exit. B was already exited when C was pushed over it, so it only gets
    // cleanup. A is entered again.
    const std::vector<std::string> want = {"C exitStart", "C exit", "C cleanup", "B cleanup", "A enter",
                                           "A enterDone"};
    EXPECT_EQ(events, want);
    EXPECT_EQ(director->sceneStackCount(), 1u);
}

TEST_F(DirectorTest, PoppingTheLastSceneEndsTheDirector) {
    start("A");
    refresh(1);
    events.clear();
    // Popping the only scene ends the director at once, with no refresh needed.
    director->popScene();
    const std::vector<std::string> want = {"A exitStart", "A exit", "A cleanup"};
    EXPECT_EQ(events, want);
    EXPECT_EQ(director->runningScene(), nullptr);
    EXPECT_EQ(director->view(), nullptr);
    EXPECT_FALSE(director->isAnimating());
    // The driver no longer holds a link, so later refreshes draw nothing.
    EXPECT_EQ(driver.linkCount(), 0u);
}

TEST_F(DirectorTest, ChangesToAnEmptyStackAreRefused) {
    testsupport::LogCapture log;
    director->replaceScene(RecordingScene::scene("B"));
    director->popScene();
    director->popToRootScene();
    // Each refused call on the empty stack logs one line.
    EXPECT_EQ(log.lines().size(), 3u);
    EXPECT_EQ(director->sceneStackCount(), 0u);
    // A refused pop does not end the director, unlike popping the last real scene.
    EXPECT_EQ(director->view(), view);  // nothing ended
}

TEST_F(DirectorTest, EndingFromInsideAFrameFinishesTheFrameWithoutTheView) {
    RecordingScene* a = start("A");
    refresh(1);
    a->onUpdate = [this] { director->end(); };
    const uint32_t frames = director->totalFrames();
    refresh(2);
    // The frame in which end was called still counts as drawn.
    EXPECT_EQ(director->totalFrames(), frames + 1);
    EXPECT_EQ(director->view(), nullptr);
    EXPECT_EQ(director->runningScene(), nullptr);
    refresh(3);  // the link is gone
    // No link is left, so this refresh adds no frame.
    EXPECT_EQ(director->totalFrames(), frames + 1);
}

// The view asks for no depth buffer, but a window's screen keeps the one it opened with, so a depth
// test the director turns on must still meet a depth cleared every frame: last frame's near layer
// must not hide this frame's far one.
TEST_F(DirectorTest, DepthTestSeesAClearedDepthEachFrame) {
    ASSERT_TRUE(platform::mainGLContext()->setDepthFormat(GL_DEPTH24_STENCIL8_OES));  // as a window's screen
    RecordingScene* s = start("A");
    director->setDepthTest(true);
    QNLayerColor* nearLayer = QNLayerColor::layerWithColor({255, 0, 0, 255});
    QNLayerColor* farLayer = QNLayerColor::layerWithColor({0, 255, 0, 255});
    nearLayer->setVertexZ(10);
    farLayer->setVertexZ(-10);
    s->addChild(nearLayer, 0);
    s->addChild(farLayer, 1);
    refresh(1);
    // With depth testing on, the near red layer at z 10 hides the far green one at z −10 even
    // though green is drawn later.
    EXPECT_EQ(gltest::pixelAt(240, 160)[0], 255) << "the far layer, drawn last, is hidden";
    s->removeChild(nearLayer, true);
    // If the depth buffer were not cleared between frames, red's depth would still hide green
    // here.
    refresh(2);
    director->setDepthTest(false);
    const auto px = gltest::pixelAt(240, 160);
    EXPECT_EQ(px[0], 0);
    EXPECT_EQ(px[1], 255);
}

TEST_F(DirectorTest, ConversionBetweenViewAndGLPoints) {
    const struct {
        CGPoint ui, gl;
    } flat[] = {{{0, 0}, {0, 320}}, {{480, 320}, {480, 0}}, {{100, 20}, {100, 300}}};
    director->setProjection(QNDirectorProjectionOrthographic);
    for (const auto& c : flat) {
        const CGPoint gl = director->convertToGL(c.ui);
        EXPECT_NEAR(gl.x, c.gl.x, 0.01);
        EXPECT_NEAR(gl.y, c.gl.y, 0.01);
        const CGPoint ui = director->convertToUI(c.gl);
        EXPECT_NEAR(ui.x, c.ui.x, 0.01);
        EXPECT_NEAR(ui.y, c.ui.y, 0.01);
    }
    // In 3D the eye distance makes the z = 0 plane nearly, not exactly, the window: the centre
    // maps to the centre and conversions are inverse to each other.
    director->setProjection(QNDirectorProjectionPerspective);
    const CGPoint centre = director->convertToGL({240, 160});
    EXPECT_NEAR(centre.x, 240, 0.05);
    EXPECT_NEAR(centre.y, 160, 0.05);
    for (CGPoint p : {CGPoint{0, 0}, CGPoint{480, 320}, CGPoint{30, 290}}) {
        const CGPoint back = director->convertToUI(director->convertToGL(p));
        EXPECT_NEAR(back.x, p.x, 0.05);  // float matrices and their inverse
        EXPECT_NEAR(back.y, p.y, 0.05);
        // The wider tolerance allows for the perspective plane not quite matching the window.
        EXPECT_NEAR(director->convertToGL(p).y, 320 - p.y, 0.5);
    }
}

TEST_F(DirectorTest, ReshapeTakesTheViewSizeAndTellsTheDelegate) {
    struct Delegate : QNDirectorDelegate {
        int reshapes = 0;
        void directorDidReshapeProjection(QNDirector*) override { ++reshapes; }
    } delegate;
    director->setDelegate(&delegate);
    view->setFrame(CGRectMake(0, 0, 568, 320));
    // layoutSubviews is what makes the director reshape to the new view size and call the delegate
    // once.
    view->layoutSubviews();
    EXPECT_EQ(director->winSize(), (CGSize{568, 320}));
    EXPECT_EQ(director->winSizeInPixels(), (CGSize{568, 320}));
    EXPECT_EQ(delegate.reshapes, 1);
    director->setContentScaleFactor(2);
    // The pixel size is the point size times the scale: 568 × 2 by 320 × 2.
    EXPECT_EQ(director->winSizeInPixels(), (CGSize{1136, 640}));
    // The scale is also written to the engine's global and to the view.
    EXPECT_EQ(globalContentScale, 2.0f);
    EXPECT_EQ(view->contentScaleFactor(), 2.0f);
    director->setDelegate(nullptr);
}

TEST_F(DirectorTest, RetinaDisplayDependsOnTheScreen) {
    const std::string saved = platform::currentDeviceProfile().name;
    const struct {
        const char* profile;
        bool answer;
        float scale;
    } cases[] = {{"phone", false, 1}, {"retina-phone", true, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile);
        platform::setCurrentDeviceProfile(c.profile);
        director->setContentScaleFactor(1);
        // Only a screen that supports it takes scale 2. Turning retina off succeeds on both
        // profiles and goes back to 1.
        EXPECT_EQ(director->enableRetinaDisplay(true), c.answer);
        EXPECT_EQ(director->contentScaleFactor(), c.scale);
        EXPECT_TRUE(director->enableRetinaDisplay(false));
        EXPECT_EQ(director->contentScaleFactor(), 1.0f);
    }
    // Put back so later tests see the profile they started with.
    platform::setCurrentDeviceProfile(saved);
}

TEST_F(DirectorTest, TheViewsTouchesGoToTheDispatcher) {
    // setView wires the input queue to the view and the view's touches to the director's
    // dispatcher.
    EXPECT_EQ(platform::InputQueue::shared().touchView(), view);
    EXPECT_EQ(view->touchDelegate(), director->touchDispatcher());
    EXPECT_TRUE(director->touchDispatcher()->isDispatchEvents());
    EXPECT_EQ(QNTouchDispatcher::sharedDispatcher(), director->touchDispatcher());
    director->setView(nullptr);
    // Clearing the view also detaches it from the input queue.
    EXPECT_EQ(platform::InputQueue::shared().touchView(), nullptr);
}

}  // namespace
