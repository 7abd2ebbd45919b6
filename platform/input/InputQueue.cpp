/*
 * Turns queued platform input into touch and controller calls, one event at a time in arrival
 * order. dispatchPending first lets go of what was held under a newly set capture. It then sends
 * each event either to the capture, to the pointer code, or to the controller handler. The pointer
 * code keeps live UITouch objects by pointer id in _live, with their start order in _order; for
 * the handler, the keys it holds and the stick values it last heard are recorded. Every queue
 * registers in a mutex-guarded process-wide set so forgetViewEverywhere can reach each one.
 */
#include "platform/input/InputQueue.h"

#include <algorithm>
#include <mutex>

#include "platform/input/UIView.h"

namespace platform {
namespace {
// Every queue alive, so a view being destroyed can be dropped from all of them.
std::mutex gQueuesMutex;
std::set<InputQueue*> gQueues;
}  // namespace

// Constructor and destructor keep gQueues exactly the set of live queues, so forgetViewEverywhere
// never walks a destroyed one.
InputQueue::InputQueue() {
    std::lock_guard<std::mutex> lock(gQueuesMutex);
    gQueues.insert(this);
}

InputQueue::~InputQueue() {
    std::lock_guard<std::mutex> lock(gQueuesMutex);
    gQueues.erase(this);
}

// A function-local static, built and registered in gQueues on first use.
InputQueue& InputQueue::shared() {
    static InputQueue queue;
    return queue;
}

// The lock is held across every forgetView, so no queue joins or leaves the set mid-walk.
void InputQueue::forgetViewEverywhere(UIView* view) {
    std::lock_guard<std::mutex> lock(gQueuesMutex);
    for (InputQueue* q : gQueues) q->forgetView(view);
}

void InputQueue::push(const InputEvent& event) { _pending.push_back(event); }

// Drops the view's touches without calling the view. Moves and ups for those pointers then find no
// live touch and are ignored.
void InputQueue::forgetView(UIView* view) {
    if (!view) return;
    if (_touchView == view) _touchView = nullptr;
    for (auto it = _live.begin(); it != _live.end();) {
        if (it->second->_view == view) {
            _order.erase(std::remove(_order.begin(), _order.end(), it->first), _order.end());
            it = _live.erase(it);
        } else {
            ++it;
        }
    }
}

void InputQueue::setControllerHandler(ControllerHandler* handler) {
    // Setting the same handler again keeps its state. A new one starts empty, so
    // releaseUnderCapture never sends it key-ups or stick resets for downs it never heard.
    if (handler == _controllerHandler) return;
    _controllerHandler = handler;
    _handlerKeys.clear();
    _sticks.clear();
}

void InputQueue::setCapture(InputCapture* capture) {
    // Only the change from no capture to a capture arms the release; swapping one capture for
    // another does not.
    if (capture && !_capture) _releaseUnderCapture = true;
    _capture = capture;
}

void InputQueue::dispatchPending() {
    // Also runs before the loop, so a capture set between dispatches releases even with nothing
    // pending, stamped with the last event's time.
    releaseUnderCapture(_lastTimestamp);
    // Handlers may push more input (tests do); it is handled in this same pass.
    while (!_pending.empty()) {
        InputEvent e = _pending.front();
        _pending.pop_front();
        _lastTimestamp = e.timestamp;
        // A handler may have set a capture before this event.
        releaseUnderCapture(e.timestamp);
        // Apart from connections, captured events skip the switch, so _handlerKeys and the stick
        // state stay unchanged under a capture.
        if (captured(e)) continue;
        switch (e.type) {
            case InputEvent::Type::PointerDown: pointerDown(e); break;
            case InputEvent::Type::PointerMove: pointerMove(e); break;
            case InputEvent::Type::PointerUp: pointerUp(e); break;
            case InputEvent::Type::CancelTouches: cancelAll(e); break;
            case InputEvent::Type::KeyDown:
                // Recorded by key code before the call: a second device pressing the same key
                // overwrites the source, and either device's up erases it.
                _handlerKeys[e.key] = e.source;
                if (_controllerHandler) _controllerHandler->controllerKeyDown(e.key, e.source);
                break;
            case InputEvent::Type::KeyUp:
                // The release of a key pressed on a box that has gone is the box's too.
                if (_capturedKeys.erase(e.key)) break;
                _handlerKeys.erase(e.key);
                if (_controllerHandler) _controllerHandler->controllerKeyUp(e.key, e.source);
                break;
            case InputEvent::Type::ControllerConnected:
                ++_controllers;
                if (_controllerHandler) _controllerHandler->controllerConnected();
                break;
            case InputEvent::Type::ControllerDisconnected: {
                // The count never goes below zero. The left stick is reset only when the last
                // controller leaves.
                if (_controllers > 0) --_controllers;
                if (_controllers == 0) _leftStick = CGPointZero;
                // Only what the handler still holds is released there.
                std::vector<int> released;
                // Example: keys {1, 5}, with 1 pressed on the capture and 5 held at the handler. 1
                // is dropped from _capturedKeys and the handler hears only of 5.
                for (int key : e.keys) {
                    _capturedKeys.erase(key);
                    if (_handlerKeys.erase(key)) released.push_back(key);
                }
                if (_controllerHandler) _controllerHandler->controllerDisconnected(released);
                break;
            }
            case InputEvent::Type::StickMoved:
                // _leftStick serves leftStick() polling; _sticks keeps both sticks so a capture
                // can return them to rest.
                if (e.key == kControllerStickLeft) _leftStick = e.location;
                _sticks[e.key] = e.location;
                if (_controllerHandler) _controllerHandler->controllerStickMoved(e.key, e.location.x, e.location.y);
                break;
            case InputEvent::Type::WheelMoved:
                if (_controllerHandler) _controllerHandler->wheelMoved(e.location.y);
                break;
        }
    }
}

void InputQueue::releaseUnderCapture(double timestamp) {
    // The flag is cleared only when a capture is present, so a capture set and cleared before a
    // dispatch leaves it armed for the next one.
    if (!_releaseUnderCapture || !_capture) return;
    _releaseUnderCapture = false;
    InputEvent cancel;
    cancel.type = InputEvent::Type::CancelTouches;
    cancel.timestamp = timestamp;
    cancelAll(cancel);
    // The maps are emptied before any handler call, so a handler that re-enters the queue finds
    // nothing held. Each clear follows a move because a moved-from map is valid but not guaranteed
    // empty.
    const std::map<int, KeySource> held = std::move(_handlerKeys);
    _handlerKeys.clear();
    const std::map<int, CGPoint> sticks = std::move(_sticks);
    _sticks.clear();
    _leftStick = CGPointZero;
    // Without a handler the state is still dropped; only the calls are skipped.
    if (!_controllerHandler) return;
    for (const auto& [key, source] : held) _controllerHandler->controllerKeyUp(key, source);
    for (const auto& [stick, at] : sticks)
        if (at != CGPointZero) _controllerHandler->controllerStickMoved(stick, 0, 0);
}

// A key-down is recorded in _capturedKeys so that its later up is swallowed by dispatchPending,
// even after the capture is gone, and never reaches the handler without its down.
bool InputQueue::captured(const InputEvent& e) {
    if (!_capture) return false;
    switch (e.type) {
        case InputEvent::Type::ControllerConnected:
        case InputEvent::Type::ControllerDisconnected: return false;
        case InputEvent::Type::CancelTouches: cancelAll(e); break;  // touches from before are already gone
        case InputEvent::Type::KeyDown:
            _capturedKeys.insert(e.key);
            if (_controllerHandler) _controllerHandler->controllerKeyCaptured(e.key, e.source);
            break;
        case InputEvent::Type::KeyUp: _capturedKeys.erase(e.key); break;
        default: break;
    }
    _capture->capturedInput(e);
    return true;
}

TouchSet InputQueue::liveTouchesOf(UIView* view) const {
    TouchSet all;
    // Walks _order rather than _live, so touches come in the order they began, not by pointer id.
    for (int64_t id : _order) {
        auto it = _live.find(id);
        if (it != _live.end() && it->second->_view == view) all.push_back(it->second.get());
    }
    return all;
}

void InputQueue::deliver(UIView* view, UITouchPhase phase, const TouchSet& touches, double timestamp) {
    if (!view || touches.empty()) return;
    Ref<UIView> keep(view);  // the handler may release the view
    // The event lists all of the view's live touches, while `touches` holds only those that
    // changed.
    UIEvent* event = autoreleased(new UIEvent(timestamp, liveTouchesOf(view)));
    switch (phase) {
        case UITouchPhaseBegan: view->touchesBegan(touches, event); break;
        case UITouchPhaseMoved: view->touchesMoved(touches, event); break;
        case UITouchPhaseEnded: view->touchesEnded(touches, event); break;
        case UITouchPhaseCancelled: view->touchesCancelled(touches, event); break;
        case UITouchPhaseStationary: break;
    }
}

void InputQueue::pointerDown(const InputEvent& e) {
    // A repeated down for a live or refused pointer is ignored. With no touch view the down is
    // dropped unmarked, so its moves and up find nothing.
    if (_live.count(e.pointer) || _ignored.count(e.pointer)) return;
    UIView* view = _touchView;
    if (!view) return;
    // A single-touch view already holding a touch refuses the new pointer for its whole gesture;
    // pointerUp lifts the refusal.
    if (!view->isMultipleTouchEnabled() && !liveTouchesOf(view).empty()) {
        _ignored.insert(e.pointer);
        return;
    }
    auto touch = Ref<UITouch>::adopt(new UITouch());
    touch->_location = touch->_previousLocation = e.location;
    touch->_timestamp = e.timestamp;
    touch->_tapCount = e.tapCount;
    touch->_phase = UITouchPhaseBegan;
    touch->_view = view;
    _live[e.pointer] = touch;
    _order.push_back(e.pointer);
    deliver(view, UITouchPhaseBegan, {touch.get()}, e.timestamp);
}

void InputQueue::pointerMove(const InputEvent& e) {
    auto it = _live.find(e.pointer);
    if (it == _live.end()) return;
    Ref<UITouch> touch = it->second;
    // Example: a move to the same point returns here, so _previousLocation still describes the
    // last real move.
    if (touch->_location == e.location) return;  // no movement, no event
    touch->_previousLocation = touch->_location;
    touch->_location = e.location;
    touch->_timestamp = e.timestamp;
    touch->_phase = UITouchPhaseMoved;
    deliver(touch->_view, UITouchPhaseMoved, {touch.get()}, e.timestamp);
}

void InputQueue::pointerUp(const InputEvent& e) {
    // An up for a refused pointer only ends the refusal.
    if (_ignored.erase(e.pointer)) return;
    auto it = _live.find(e.pointer);
    if (it == _live.end()) return;
    // Handlers may keep the ended touch until the pool drains, as they would on the original.
    UITouch* touch = autoreleased(it->second.get());
    touch->retain();
    // The previous location shifts only when the up moved the pointer, as in pointerMove.
    if (touch->_location != e.location) {
        touch->_previousLocation = touch->_location;
        touch->_location = e.location;
    }
    touch->_timestamp = e.timestamp;
    touch->_phase = UITouchPhaseEnded;
    deliver(touch->_view, UITouchPhaseEnded, {touch}, e.timestamp);
    // Removed only after delivery, so during touchesEnded the event still lists the touch among
    // the view's touches.
    _live.erase(e.pointer);
    _order.erase(std::remove(_order.begin(), _order.end(), e.pointer), _order.end());
}

void InputQueue::cancelAll(const InputEvent& e) {
    // Cleared even when nothing is live, so pointers refused before the cancel can start afresh.
    _ignored.clear();
    if (_live.empty()) return;
    // One cancellation per view, with all of its live touches.
    std::vector<UIView*> views;
    // Each touch gets a retain paired with an autorelease, as in pointerUp, keeping it referenced
    // past the _live.clear below. Views are collected in the order of their first touch.
    for (int64_t id : _order) {
        UITouch* t = _live[id].get();
        t->_phase = UITouchPhaseCancelled;
        t->_timestamp = e.timestamp;
        t->retain();
        t->autorelease();
        if (std::find(views.begin(), views.end(), t->_view) == views.end()) views.push_back(t->_view);
    }
    // Delivered before the maps are cleared, so liveTouchesOf still finds each view's touches.
    for (UIView* v : views) deliver(v, UITouchPhaseCancelled, liveTouchesOf(v), e.timestamp);
    _live.clear();
    _order.clear();
}

}  // namespace platform
