/*
 * Turns a touch's stored window-point positions into a view's coordinates by subtracting the
 * view's frame origin; a null view leaves them in window points.
 */
#include "platform/input/UITouch.h"

#include "platform/input/UIView.h"

namespace {
CGPoint inView(CGPoint windowPoint, const UIView* view) {
    if (!view) return windowPoint;
    CGRect f = view->frame();
    return CGPointMake(windowPoint.x - f.origin.x, windowPoint.y - f.origin.y);
}
}  // namespace

CGPoint UITouch::locationInView(const UIView* view) const { return inView(_location, view); }

CGPoint UITouch::previousLocationInView(const UIView* view) const { return inView(_previousLocation, view); }
