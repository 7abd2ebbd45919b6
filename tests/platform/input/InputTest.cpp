#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/display/DeviceProfile.h"
#include "platform/display/DisplayLink.h"
#include "platform/foundation/Clock.h"
#include "platform/input/InputQueue.h"
#include "platform/input/TouchInjector.h"
#include "platform/input/UIView.h"

namespace {

using platform::TouchSet;

// Records every delivery as "phase x,y prev=x,y taps" in view points.
struct RecordingView : UIView {
    explicit RecordingView(CGRect frame) : UIView(frame) {}
    std::vector<std::string> calls;
    std::vector<UITouch*> seen;
    void record(const char* phase, const TouchSet& touches, UIEvent* event) {
        for (UITouch* t : touches) {
            CGPoint p = t->locationInView(this), q = t->previousLocationInView(this);
            char buf[128];
            std::snprintf(buf, sizeof buf, "%s %g,%g prev=%g,%g taps=%d all=%zu", phase, p.x, p.y, q.x, q.y,
                          t->tapCount(), event->allTouches().size());
            calls.push_back(buf);
            seen.push_back(t);
        }
    }
    void touchesBegan(const TouchSet& t, UIEvent* e) override { record("began", t, e); }
    void touchesMoved(const TouchSet& t, UIEvent* e) override { record("moved", t, e); }
    void touchesEnded(const TouchSet& t, UIEvent* e) override { record("ended", t, e); }
    void touchesCancelled(const TouchSet& t, UIEvent* e) override { record("cancelled", t, e); }
};

struct InputFixture : ::testing::Test {
    NSAutoreleasePool pool;
    platform::InputQueue queue;
    Ref<RecordingView> view;
    void SetUp() override {
        view = Ref<RecordingView>::adopt(new RecordingView(CGRectMake(0, 0, 480, 320)));
        queue.setTouchView(view.get());
    }
};

TEST_F(InputFixture, MouseDragArrivesInPointsWithOriginTopLeft) {
    struct Case {
        const char* profile;
        int x0, y0, x1, y1;     // window pixels
        const char* expected[3];
    } cases[] = {
        {"phone", 10, 20, 30, 50,
         {"began 10,20 prev=10,20 taps=1 all=1", "moved 30,50 prev=10,20 taps=1 all=1",
          "ended 30,50 prev=10,20 taps=1 all=1"}},
        // Retina: the window has twice the pixels, touches stay in points.
        {"retina-phone", 20, 40, 60, 100,
         {"began 10,20 prev=10,20 taps=1 all=1", "moved 30,50 prev=10,20 taps=1 all=1",
          "ended 30,50 prev=10,20 taps=1 all=1"}},
        // The top-left corner of the window is (0,0) and the bottom-right the point size.
        {"tall-phone", 0, 0, 1136, 640,
         {"began 0,0 prev=0,0 taps=1 all=1", "moved 568,320 prev=0,0 taps=1 all=1",
          "ended 568,320 prev=0,0 taps=1 all=1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile);
        view->calls.clear();
        platform::TouchInjector inject(queue, *platform::findDeviceProfile(c.profile));
        inject.mouseDown(c.x0, c.y0);
        inject.mouseMove(c.x0, c.y0);  // no movement: no event
        inject.mouseMove(c.x1, c.y1);
        inject.mouseUp(c.x1, c.y1);
        queue.dispatchPending();
        ASSERT_EQ(view->calls.size(), 3u);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(view->calls[i], c.expected[i]);
        EXPECT_EQ(queue.liveTouchCount(), 0u);
    }
}

// Injected input carries the stepped time of the frames it goes with, whatever the clock says.
TEST_F(InputFixture, OneTouchObjectPerGestureWithTimestampsOfTheFrames) {
    platform::ManualClock clock(100.0);
    platform::ScopedClock useClock(clock);
    platform::DisplayLinkDriver frames;
    frames.refresh(5.0);
    platform::TouchInjector inject(queue, *platform::findDeviceProfile("phone"), frames);
    inject.mouseDown(1, 1, 2);
    queue.dispatchPending();
    ASSERT_EQ(view->seen.size(), 1u);
    Ref<UITouch> touch = view->seen[0];
    EXPECT_EQ(touch->phase(), UITouchPhaseBegan);
    EXPECT_EQ(touch->tapCount(), 2);
    EXPECT_EQ(touch->timestamp(), 5.0);
    EXPECT_EQ(touch->view(), view.get());

    clock.advance(3);
    frames.refresh(5.5);
    inject.mouseMove(4, 4);
    inject.mouseUp(4, 4);
    queue.dispatchPending();
    ASSERT_EQ(view->seen.size(), 3u);
    EXPECT_EQ(view->seen[1], touch.get());
    EXPECT_EQ(view->seen[2], touch.get());
    EXPECT_EQ(touch->phase(), UITouchPhaseEnded);
    EXPECT_EQ(touch->timestamp(), 5.5);
}

TEST_F(InputFixture, FocusLossCancelsLiveTouches) {
    view->setMultipleTouchEnabled(true);
    platform::TouchInjector inject(queue, *platform::findDeviceProfile("phone"));
    inject.fingerDown(1, 0.5f, 0.5f);
    inject.fingerDown(2, 0.25f, 0.75f);
    inject.focusLost();
    inject.fingerUp(1, 0.5f, 0.5f);  // already cancelled: nothing more
    queue.dispatchPending();
    ASSERT_EQ(view->calls.size(), 4u);
    EXPECT_EQ(view->calls[0], "began 240,160 prev=240,160 taps=1 all=1");
    EXPECT_EQ(view->calls[1], "began 120,240 prev=120,240 taps=1 all=2");
    EXPECT_EQ(view->calls[2], "cancelled 240,160 prev=240,160 taps=1 all=2");
    EXPECT_EQ(view->calls[3], "cancelled 120,240 prev=120,240 taps=1 all=2");
    EXPECT_EQ(view->seen[2]->phase(), UITouchPhaseCancelled);
    EXPECT_EQ(queue.liveTouchCount(), 0u);
}

TEST_F(InputFixture, SingleTouchViewIgnoresSecondFinger) {
    platform::TouchInjector inject(queue, *platform::findDeviceProfile("phone"));
    inject.fingerDown(1, 0.1f, 0.1f);
    inject.fingerDown(2, 0.9f, 0.9f);
    inject.fingerMove(2, 0.8f, 0.8f);
    inject.fingerUp(2, 0.8f, 0.8f);
    inject.fingerUp(1, 0.1f, 0.1f);
    queue.dispatchPending();
    ASSERT_EQ(view->calls.size(), 2u);
    EXPECT_EQ(view->calls[0].rfind("began 48,32", 0), 0u);
    EXPECT_EQ(view->calls[1].rfind("ended 48,32", 0), 0u);
}

TEST_F(InputFixture, LocationIsRelativeToTheViewAndEndedTouchOutlivesTheEvent) {
    view->setFrame(CGRectMake(100, 50, 200, 100));
    platform::TouchInjector inject(queue, *platform::findDeviceProfile("phone"));
    inject.mouseDown(110, 60);
    inject.mouseUp(120, 70);  // moved on release: the end carries the new place
    queue.dispatchPending();
    ASSERT_EQ(view->calls.size(), 2u);
    EXPECT_EQ(view->calls[1], "ended 20,20 prev=10,10 taps=1 all=1");
    UITouch* ended = view->seen[1];
    EXPECT_EQ(ended->locationInView(nullptr), CGPointMake(120, 70));
    EXPECT_GE(ended->retainCount(), 1u);  // still alive until the pool drains
}

TEST_F(InputFixture, ViewDestroyedMidGestureDropsItsTouches) {
    platform::TouchInjector inject(queue, *platform::findDeviceProfile("phone"));
    inject.mouseDown(1, 1);
    queue.dispatchPending();
    EXPECT_EQ(queue.liveTouchCount(), 1u);
    view = nullptr;  // last reference
    EXPECT_EQ(queue.touchView(), nullptr);
    EXPECT_EQ(queue.liveTouchCount(), 0u);
    inject.mouseMove(5, 5);
    inject.mouseUp(5, 5);
    queue.dispatchPending();  // nothing to call, nothing to crash
}

struct RecordingController : platform::ControllerHandler {
    std::vector<std::string> calls;
    // A keyboard's keys are marked "k".
    void controllerKeyDown(int code, platform::KeySource source) override { key("down ", code, source); }
    void controllerKeyUp(int code, platform::KeySource source) override { key("up ", code, source); }
    void key(const char* what, int code, platform::KeySource source) {
        calls.push_back(what + std::to_string(code) + (source == platform::KeySource::Keyboard ? " k" : ""));
    }
    void controllerConnected() override { calls.push_back("connected"); }
    void controllerDisconnected(const std::vector<int>& released) override {
        std::string line = "disconnected";
        for (int k : released) line += " " + std::to_string(k);
        calls.push_back(line);
    }
};

TEST_F(InputFixture, KeyboardAndControllerGiveControllerCodes) {
    RecordingController rec;
    queue.setControllerHandler(&rec);
    platform::TouchInjector inject(queue, *platform::findDeviceProfile("phone"));
    inject.keyDown(SDLK_z);
    inject.keyDown(SDLK_z, true);  // auto-repeat is not a new press
    inject.keyUp(SDLK_z);
    inject.keyDown(SDLK_LEFT);
    inject.keyDown(SDLK_F1);  // unmapped
    inject.keyDown(SDLK_ESCAPE);
    inject.keyUp(SDLK_ESCAPE);  // pause was already released with its press
    inject.controllerButton(SDL_CONTROLLER_BUTTON_Y, true);
    inject.controllerButton(SDL_CONTROLLER_BUTTON_DPAD_DOWN, true);
    inject.controllerButton(SDL_CONTROLLER_BUTTON_START, true);
    inject.controllerAxis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 20000);
    inject.controllerAxis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 30000);  // still held
    inject.controllerAxis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 100);
    inject.controllerAxis(SDL_CONTROLLER_AXIS_LEFTY, -32768);
    queue.dispatchPending();
    std::vector<std::string> expected = {"down 1 k", "up 1 k", "down 11 k", "down 9 k", "up 9 k", "down 4",
                                         "down 13", "down 9", "up 9", "down 6", "up 6", "down 12"};
    EXPECT_EQ(rec.calls, expected);
    EXPECT_EQ(queue.leftStick().y, 1.0f);  // stick pushed away points up

    // The left stick is the d-pad's keys too: pressed past half way, let go under a third.
    rec.calls.clear();
    for (int y : {-14000, -12000, 0, 14000, 17000, 12000, 10000}) inject.controllerAxis(SDL_CONTROLLER_AXIS_LEFTY, y);
    for (int x : {-20000, 20000, 0}) inject.controllerAxis(SDL_CONTROLLER_AXIS_LEFTX, x);
    queue.dispatchPending();
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"up 12", "down 13", "up 13", "down 11", "up 11", "down 14",
                                                     "up 14"}));

    struct {
        int button, code;
    } buttons[] = {{SDL_CONTROLLER_BUTTON_A, 1}, {SDL_CONTROLLER_BUTTON_B, 2}, {SDL_CONTROLLER_BUTTON_X, 3},
                   {SDL_CONTROLLER_BUTTON_Y, 4}, {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 5},
                   {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 7}, {SDL_CONTROLLER_BUTTON_START, 9},
                   {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 11}, {SDL_CONTROLLER_BUTTON_DPAD_UP, 12},
                   {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 13}, {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 14},
                   {SDL_CONTROLLER_BUTTON_GUIDE, 0}};
    for (auto b : buttons) EXPECT_EQ(platform::controllerKeyForButton(b.button), b.code) << b.button;
    queue.setControllerHandler(nullptr);
}

// Hears the sticks and the wheel too.
struct RecordingHandler : RecordingController {
    void controllerStickMoved(int stick, float x, float y) override {
        char buf[64];
        std::snprintf(buf, sizeof buf, "stick %d %g,%g", stick, x, y);
        calls.push_back(buf);
    }
    void wheelMoved(float steps) override { calls.push_back("wheel " + std::to_string(int(steps))); }
};

// What is on top (a box) while it takes the input.
struct RecordingCapture : platform::InputCapture {
    std::vector<std::string> heard;
    void capturedInput(const platform::InputEvent& e) override {
        using Type = platform::InputEvent::Type;
        char buf[64];
        switch (e.type) {
            case Type::PointerDown: std::snprintf(buf, sizeof buf, "down %g,%g", e.location.x, e.location.y); break;
            case Type::PointerMove: std::snprintf(buf, sizeof buf, "move %g,%g", e.location.x, e.location.y); break;
            case Type::PointerUp: std::snprintf(buf, sizeof buf, "up %g,%g", e.location.x, e.location.y); break;
            case Type::KeyDown: std::snprintf(buf, sizeof buf, "key %d%s", e.key, e.source == platform::KeySource::Keyboard ? " keyboard" : ""); break;
            case Type::KeyUp: std::snprintf(buf, sizeof buf, "key up %d", e.key); break;
            case Type::StickMoved: std::snprintf(buf, sizeof buf, "stick %d", e.key); break;
            case Type::WheelMoved: std::snprintf(buf, sizeof buf, "wheel"); break;
            default: std::snprintf(buf, sizeof buf, "other"); break;
        }
        heard.push_back(buf);
    }
};

// A capture (a box on top) takes every touch, key, stick and wheel while it is set: the view and the
// controller handler under it hear nothing. What they held when it came is let go at once: the live
// touch ends cancelled, the held key is released, the tilted stick comes back to rest. A key pressed
// on the capture keeps its release from them after the capture has gone; connections still count.
TEST_F(InputFixture, ACaptureTakesAllInputAndLetsGoOfWhatWasHeldUnderIt) {
    RecordingHandler rec;
    queue.setControllerHandler(&rec);
    platform::TouchInjector inject(queue, *platform::findDeviceProfile("phone"));
    inject.mouseDown(10, 20);
    inject.keyDown(SDLK_RIGHT);
    inject.controllerAxis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
    queue.dispatchPending();
    view->calls.clear();
    rec.calls.clear();

    RecordingCapture box;
    queue.setCapture(&box);
    queue.dispatchPending();  // nothing queued: what was held goes all the same
    EXPECT_EQ(view->calls, (std::vector<std::string>{"cancelled 10,20 prev=10,20 taps=1 all=1"}));
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"up 14", "stick 0 0,0"}));
    EXPECT_EQ(queue.leftStick(), CGPointZero);
    EXPECT_EQ(queue.liveTouchCount(), 0u);
    view->calls.clear();
    rec.calls.clear();

    inject.mouseMove(15, 25);  // the held touch's rest
    inject.mouseUp(15, 25);
    inject.mouseDown(30, 40);
    inject.mouseUp(30, 40);
    inject.keyUp(SDLK_RIGHT);
    inject.keyDown(SDLK_RETURN);
    inject.controllerButton(SDL_CONTROLLER_BUTTON_B, true);
    inject.controllerAxis(SDL_CONTROLLER_AXIS_LEFTX, -32767);
    inject.wheel(1);
    queue.dispatchPending();
    EXPECT_TRUE(view->calls.empty());
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_EQ(queue.leftStick(), CGPointZero) << "a stick moved on the box moves nothing under it";
    // The stick pushed the other way lets go of its right and presses its left, on the box too.
    EXPECT_EQ(box.heard, (std::vector<std::string>{"move 15,25", "up 15,25", "down 30,40", "up 30,40", "key up 14",
                                                   "key 2 keyboard", "key 2", "stick 0", "key 11", "key up 14",
                                                   "wheel"}));

    queue.setCapture(nullptr);
    inject.keyUp(SDLK_RETURN);  // pressed on the box: its release stays with it
    inject.keyDown(SDLK_z);
    inject.mouseDown(50, 60);
    queue.dispatchPending();
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"down 1 k"}));
    EXPECT_EQ(view->calls, (std::vector<std::string>{"began 50,60 prev=50,60 taps=1 all=1"}));
    inject.mouseUp(50, 60);
    queue.dispatchPending();
    queue.setControllerHandler(nullptr);
}

}  // namespace
