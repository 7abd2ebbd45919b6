#pragma once
// Platform input in order of arrival: pointer (mouse or finger) changes, cancellations, controller
// keys and connections. The application loop fills it from SDL events (SDLInput) and dispatches it
// once per loop turn; tests fill it through the same translation (TouchInjector). Dispatching turns
// pointers into UITouch objects and calls the touch view and the controller handler, unless a
// capture (a box on top) takes the input. Main thread.
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <vector>

#include "platform/foundation/Geometry.h"
#include "platform/foundation/NSObject.h"
#include "platform/input/ControllerKeys.h"
#include "platform/input/UITouch.h"

namespace platform {

struct InputEvent {
    enum class Type {
        PointerDown,
        PointerMove,
        PointerUp,
        CancelTouches,  // every live touch ends as cancelled (focus loss)
        KeyDown,
        KeyUp,
        ControllerConnected,
        ControllerDisconnected,  // keys: what the controller held and nothing else holds
        StickMoved,              // key: the stick; location: its value, x right and y up
        WheelMoved,              // location.y: wheel steps, positive away from the user
    };
    Type type = Type::PointerDown;
    int64_t pointer = 0;  // identifies the mouse or one finger for a whole gesture
    CGPoint location;     // window points, origin top left
    int tapCount = 1;
    int key = 0;
    KeySource source = KeySource::Controller;  // of a key
    std::vector<int> keys;
    double timestamp = 0;
};

// What is on top of everything (an alert box) and takes every touch, key and stick while it is set:
// nothing under it is pressed or moved. Connections are still counted and told to the handler.
class InputCapture {
public:
    virtual ~InputCapture() = default;
    // A pointer's down, move or up (window points), a key's down or up, a stick or the wheel.
    virtual void capturedInput(const InputEvent& event) = 0;
};

class InputQueue {
public:
    InputQueue();
    ~InputQueue();
    InputQueue(const InputQueue&) = delete;
    InputQueue& operator=(const InputQueue&) = delete;

    // The queue the application loop dispatches.
    static InputQueue& shared();

    void push(const InputEvent& event);
    size_t pendingCount() const { return _pending.size(); }
    // Handles every queued event in order, calling the touch view and the controller handler.
    void dispatchPending();

    // The view new touches go to (not retained). A touch stays with the view it began on.
    void setTouchView(UIView* view) { _touchView = view; }
    UIView* touchView() const { return _touchView; }
    // A view going away: its live touches are dropped without further calls.
    void forgetView(UIView* view);
    // forgetView on every queue in the process (a view being destroyed).
    static void forgetViewEverywhere(UIView* view);
    // A new handler holds no key and hears the sticks at rest.
    void setControllerHandler(ControllerHandler* handler);
    ControllerHandler* controllerHandler() const { return _controllerHandler; }

    // From the next dispatch on, input goes to the capture alone (not retained; null ends it). What
    // was held under it is let go first: live touches end cancelled, the keys the handler holds are
    // released, the sticks go back to rest. A key pressed on the capture is its own up to its release.
    void setCapture(InputCapture* capture);
    InputCapture* capture() const { return _capture; }
    // Forgets the input not yet dispatched (the quit's last turns, when nothing may hear it).
    void clearPending() { _pending.clear(); }

    size_t liveTouchCount() const { return _live.size(); }
    bool isControllerConnected() const { return _controllers > 0; }

    // The left stick of the connected controller, x right and y up, each in [-1, 1].
    CGPoint leftStick() const { return _leftStick; }
    void setLeftStick(CGPoint p) { _leftStick = p; }

private:
    void pointerDown(const InputEvent& e);
    void pointerMove(const InputEvent& e);
    void pointerUp(const InputEvent& e);
    void cancelAll(const InputEvent& e);
    // Lets go of what was held under a capture just set.
    void releaseUnderCapture(double timestamp);
    // True when the event went to the capture.
    bool captured(const InputEvent& e);
    void deliver(UIView* view, UITouchPhase phase, const TouchSet& touches, double timestamp);
    TouchSet liveTouchesOf(UIView* view) const;

    std::deque<InputEvent> _pending;
    std::map<int64_t, Ref<UITouch>> _live;
    std::vector<int64_t> _order;   // live pointers in the order they began
    std::set<int64_t> _ignored;    // pointers refused at their start (single-touch view)
    UIView* _touchView = nullptr;
    ControllerHandler* _controllerHandler = nullptr;
    int _controllers = 0;
    CGPoint _leftStick;
    InputCapture* _capture = nullptr;
    bool _releaseUnderCapture = false;
    std::map<int, KeySource> _handlerKeys;  // keys down at the controller handler, by their device
    std::set<int> _capturedKeys;   // keys pressed on the capture, until their release
    std::map<int, CGPoint> _sticks;  // the sticks as the handler last heard them
    double _lastTimestamp = 0;
};

}  // namespace platform
