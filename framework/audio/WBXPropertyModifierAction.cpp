/*
 * Drives a WBPropertyModifier as an interval action: each update asks it to modify its target for
 * progress t and remembers the value it left. The fade helpers build a modifier for the sound
 * engine, a sound source or channel 0's long audio source. They then start such an action on the
 * shared action manager.
 */
#include "framework/audio/WBXPropertyModifierAction.h"

#include "engine/actions/QNActionManager.h"
#include "framework/audio/WBAudioManager.h"
#include "framework/audio/WBLongAudioSource.h"
#include "framework/audio/WBSoundEngine.h"
#include "framework/audio/WBSoundSource.h"

WBXPropertyModifierAction* WBXPropertyModifierAction::actionWithDuration(float duration, WBPropertyModifier* modifier) {
    auto* action = new WBXPropertyModifierAction();
    return autoreleasedIf(action, action->initWithDuration(duration, modifier));
}

bool WBXPropertyModifierAction::initWithDuration(float duration, WBPropertyModifier* modifier) {
    if (!modifier || !QNActionInterval::initWithDuration(duration)) return false;
    modifier_ = modifier;
    // The value seen at start is the baseline that the first update compares against.
    lastSetValue = modifier->_getTargetProperty();
    return true;
}

void WBXPropertyModifierAction::update(float t) {
    // Any difference from the value this action last left means another writer changed the
    // property, and the action removes itself.
    if (modifier_->_getTargetProperty() != lastSetValue) {
        // Someone else set the property: leave it to them.
        QNActionManager::sharedManager()->removeAction(this);
        return;
    }
    modifier_->modify(t);
    lastSetValue = modifier_->_getTargetProperty();
}

WBXPropertyModifierAction* WBXPropertyModifierAction::copy() const {
    auto* action = new WBXPropertyModifierAction();
    action->initWithDuration(_duration, modifier_);
    return action;
}

void WBXPropertyModifierAction::runFade(WBPropertyModifier* modifier, NSObject* target, float duration, float endVal,
                                        int curveType, bool shouldStop) {
    // Adopts the caller's newly made modifier, so it is released when runFade returns, also when
    // the target is null.
    Ref<WBPropertyModifier> keep = Ref<WBPropertyModifier>::adopt(modifier);
    if (!target) return;
    // Start from wherever the property is now.
    modifier->init(target, curveType, 0.0f, endVal);
    modifier->setStartValue(modifier->_getTargetProperty());
    modifier->setStopTargetWhenComplete(shouldStop);
    // If the action's init fails no action is made and nothing runs.
    if (WBXPropertyModifierAction* action = actionWithDuration(duration, modifier))
        QNActionManager::sharedManager()->addAction(action, target, false);
}

void WBXPropertyModifierAction::fadeSoundEffects(float duration, float endVal, int curveType, bool shouldStop) {
    runFade(new WBSoundEngineFader(), WBAudioManager::sharedManager()->soundEngine(), duration, endVal, curveType,
            shouldStop);
}

void WBXPropertyModifierAction::fadeSoundEffect(float duration, float endVal, int curveType, bool shouldStop,
                                                WBSoundSource* effect) {
    runFade(new WBSoundSourceFader(), effect, duration, endVal, curveType, shouldStop);
}

void WBXPropertyModifierAction::fadeBackgroundMusic(float duration, float endVal, int curveType, bool shouldStop) {
    runFade(new WBLongAudioSourceFader(), WBAudioManager::sharedManager()->audioSourceForChannel(0), duration, endVal,
            curveType, shouldStop);
}
