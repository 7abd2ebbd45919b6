#pragma once
// The responder and view classes the platform delivers touches to.
#include <vector>

#include "platform/input/UITouch.h"

class UIWindow;

// Receives touches: the four phases, each with the touches that changed and the event.
class UIResponder : public NSObject {
public:
    virtual void touchesBegan(const platform::TouchSet& touches, UIEvent* event) { (void)touches, (void)event; }
    virtual void touchesMoved(const platform::TouchSet& touches, UIEvent* event) { (void)touches, (void)event; }
    virtual void touchesEnded(const platform::TouchSet& touches, UIEvent* event) { (void)touches, (void)event; }
    virtual void touchesCancelled(const platform::TouchSet& touches, UIEvent* event) { (void)touches, (void)event; }
};

// A rectangle of the window that receives touches. Our windows hold one content view (the GL
// view), so a frame is in window points.
class UIView : public UIResponder {
public:
    UIView() = default;
    explicit UIView(CGRect frame) : _frame(frame) {}

    CGRect frame() const { return _frame; }
    void setFrame(CGRect frame) { _frame = frame; }
    // The frame's size at origin zero.
    CGRect bounds() const { return CGRectMake(0, 0, _frame.size.width, _frame.size.height); }
    // Pixels per point of the view's drawable.
    float contentScaleFactor() const { return _contentScaleFactor; }
    void setContentScaleFactor(float s) { _contentScaleFactor = s; }
    // Off: only one touch at a time reaches the view, further fingers are ignored.
    bool isMultipleTouchEnabled() const { return _multipleTouchEnabled; }
    void setMultipleTouchEnabled(bool on) { _multipleTouchEnabled = on; }
    // Called when the window shows the view or its size changes.
    virtual void layoutSubviews() {}

    // The window showing the view (not retained), or nullptr; a subview answers its superview's.
    UIWindow* window() const { return _superview ? _superview->window() : _window; }
    void setWindow(UIWindow* window) { _window = window; }
    // Views drawn over this one (retained), in order; later services add theirs here.
    void addSubview(UIView* view);
    void removeFromSuperview();
    UIView* superview() const { return _superview; }
    const std::vector<Ref<UIView>>& subviews() const { return _subviews; }

protected:
    ~UIView() override;

private:
    UIWindow* _window = nullptr;
    UIView* _superview = nullptr;
    std::vector<Ref<UIView>> _subviews;
    CGRect _frame = CGRectZero;
    float _contentScaleFactor = 1;
    bool _multipleTouchEnabled = false;
};
