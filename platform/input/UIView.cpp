/*
 * Keeps the view tree linked: a parent retains its subviews, a child points back unretained, and
 * destruction clears those back pointers.
 */
#include "platform/input/UIView.h"

#include "platform/input/InputQueue.h"

UIView::~UIView() {
    for (const Ref<UIView>& v : _subviews) v->_superview = nullptr;
    platform::InputQueue::forgetViewEverywhere(this);
}

void UIView::addSubview(UIView* view) {
    if (!view || view == this) return;
    // Keeps the view alive while removeFromSuperview drops its old parent's reference.
    Ref<UIView> keep = view;
    view->removeFromSuperview();
    view->_superview = this;
    _subviews.emplace_back(view);
}

void UIView::removeFromSuperview() {
    UIView* parent = _superview;
    if (!parent) return;
    _superview = nullptr;
    std::erase_if(parent->_subviews, [this](const Ref<UIView>& v) { return v.get() == this; });
}
