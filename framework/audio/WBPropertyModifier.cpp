/*
 * Drives one float property of a target through an interpolator. One macro supplies the per-class
 * getter, setter and stopper for five modifiers. modify passes t below 1 to the interpolator. At 1
 * or beyond it writes the end value itself and, if asked, stops the target. The start and end
 * values are kept both here and in the interpolator, so each setter updates both copies.
 */
#include "framework/audio/WBPropertyModifier.h"

#include "framework/audio/WBLongAudioSource.h"
#include "framework/audio/WBSoundEngine.h"
#include "framework/audio/WBSoundSource.h"

bool WBPropertyModifier::init(NSObject* target, int interpolationType, float startVal, float endVal) {
    target_ = target;
    startValue_ = startVal;
    endValue_ = endVal;
    interpolator_ = Ref<WBFloatInterpolator>::adopt(new WBFloatInterpolator());
    interpolator_->init(interpolationType, startVal, endVal);
    stopTargetWhenComplete_ = false;
    return true;
}

void WBPropertyModifier::modify(float t) {
    if (t < 1.0f) {
        _setTargetProperty(interpolator_->interpolate(t));
        return;
    }
    // Writing endValue_ directly makes the final step land exactly on the end value, whatever
    // curve or type is set.
    _setTargetProperty(endValue_);
    if (stopTargetWhenComplete_) _stopTarget();
}

void WBPropertyModifier::setStartValue(float value) {
    startValue_ = value;
    interpolator_->setStart(value);
}

void WBPropertyModifier::setEndValue(float value) {
    endValue_ = value;
    interpolator_->setEnd(value);
}

// Each subclass drives one property of one class of target.
#define WB_MODIFIER(Class, Target, getter, setter, stopper)                          \
    void Class::_setTargetProperty(float value) {                                   \
        if (auto* t = dynamic_cast<Target*>(target_.get())) t->setter(value);        \
    }                                                                               \
    float Class::_getTargetProperty() {                                             \
        auto* t = dynamic_cast<Target*>(target_.get());                             \
        return t ? t->getter() : 0.0f;                                              \
    }                                                                               \
    void Class::_stopTarget() {                                                     \
        if (auto* t = dynamic_cast<Target*>(target_.get())) t->stopper();           \
    }                                                                               \
    const std::type_info& Class::_allowableType() const { return typeid(Target); }

// A target of any other class fails the dynamic_cast and is skipped without notice. For such a
// target the getter reads 0 and the stop does nothing.
WB_MODIFIER(WBSoundSourceFader, WBSoundSource, gain, setGain, stop)
WB_MODIFIER(WBSoundSourcePanner, WBSoundSource, pan, setPan, stop)
WB_MODIFIER(WBSoundSourcePitchBender, WBSoundSource, pitch, setPitch, stop)
WB_MODIFIER(WBSoundEngineFader, WBSoundEngine, masterGain, setMasterGain, stopAllSounds)
WB_MODIFIER(WBLongAudioSourceFader, WBLongAudioSource, volume, setVolume, pause)

#undef WB_MODIFIER
