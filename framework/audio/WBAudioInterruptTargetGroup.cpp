/*
 * Keeps an ordered list of targets and passes mute and enabled changes to them. A call that does
 * not change the group's own value is ignored.
 */
#include "framework/audio/WBAudioInterruptTargetGroup.h"

bool WBAudioInterruptTargetGroup::init() {
    children_.reserve(32);
    enabled_ = true;
    mute_ = false;
    return true;
}

void WBAudioInterruptTargetGroup::addAudioInterruptTarget(WBAudioInterruptProtocol* target) {
    if (!target) return;
    target->setMute(mute_);
    target->setEnabled(enabled_);
    // The dynamic_cast gives null for a target that is not an NSObject, so only NSObject targets
    // are kept alive. Adding the same target twice makes two entries, and a remove call drops only
    // the first.
    children_.push_back({target, Ref<NSObject>(dynamic_cast<NSObject*>(target))});
}

void WBAudioInterruptTargetGroup::removeAudioInterruptTarget(WBAudioInterruptProtocol* target) {
    for (auto it = children_.begin(); it != children_.end(); ++it)
        if (it->target == target) {
            children_.erase(it);
            return;
        }
}

void WBAudioInterruptTargetGroup::setMute(bool mute) {
    if (mute == mute_) return;
    mute_ = mute;
    auto children = children_;  // a child may change the group
    for (auto& child : children) child.target->setMute(mute);
}

void WBAudioInterruptTargetGroup::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    auto children = children_;
    for (auto& child : children) child.target->setEnabled(enabled);
}
