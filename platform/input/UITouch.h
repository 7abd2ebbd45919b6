#pragma once
// Touches as the engine sees them: one object per finger (or the mouse) for the whole gesture, so
// handlers may match later phases by identity. Positions are in points, origin at the top left of
// the view, y down; turning them into GL coordinates is the engine's job.
#include <vector>

#include "platform/foundation/Geometry.h"
#include "platform/foundation/NSObject.h"

class UIView;
class UITouch;
class UIEvent;

namespace platform {
// A set of touches handed to a handler; the touches stay alive at least until the autorelease pool
// drains after the event batch. Order: the order in which the touches began.
using TouchSet = std::vector<UITouch*>;
class InputQueue;
}  // namespace platform

enum UITouchPhase {
    UITouchPhaseBegan = 0,
    UITouchPhaseMoved = 1,
    UITouchPhaseStationary = 2,
    UITouchPhaseEnded = 3,
    UITouchPhaseCancelled = 4,
};

class UITouch : public NSObject {
public:
    UITouch() = default;

    // The position in the view's coordinates (points, origin top left); in window coordinates when
    // `view` is nullptr.
    CGPoint locationInView(const UIView* view) const;
    // The position at the previous phase (equal to the location when the touch began).
    CGPoint previousLocationInView(const UIView* view) const;
    // Seconds on the platform clock when the touch last changed.
    double timestamp() const { return _timestamp; }
    int tapCount() const { return _tapCount; }
    UITouchPhase phase() const { return _phase; }
    // The view the touch is delivered to (not owned).
    UIView* view() const { return _view; }

private:
    friend class platform::InputQueue;
    CGPoint _location, _previousLocation;  // window points
    double _timestamp = 0;
    int _tapCount = 1;
    UITouchPhase _phase = UITouchPhaseBegan;
    UIView* _view = nullptr;
};

class UIEvent : public NSObject {
public:
    UIEvent(double timestamp, platform::TouchSet allTouches)
        : _timestamp(timestamp), _allTouches(std::move(allTouches)) {}
    double timestamp() const { return _timestamp; }
    // Every touch taking part in the event: the ones changing and the others still down.
    const platform::TouchSet& allTouches() const { return _allTouches; }

private:
    double _timestamp;
    platform::TouchSet _allTouches;
};
