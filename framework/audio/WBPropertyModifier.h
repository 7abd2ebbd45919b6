#pragma once
// Applies an interpolated value to one audio property: a sound source's gain, pan or pitch, the
// engine's master gain or a long audio source's volume.
#include <typeinfo>

#include "framework/audio/WBFloatInterpolator.h"
#include "platform/foundation/NSObject.h"

class WBPropertyModifier : public NSObject {
public:
    // Retains the target; the interpolator gets the same type, start and end.
    bool init(NSObject* target, int interpolationType, float startVal, float endVal);
    // t < 1 sets the interpolated value; t >= 1 sets the end value and, when asked, stops the target.
    void modify(float t);

    float startValue() const { return startValue_; }
    void setStartValue(float value);
    float endValue() const { return endValue_; }
    void setEndValue(float value);
    int interpolationType() const { return interpolator_->interpolationType(); }
    void setInterpolationType(int type) { interpolator_->setInterpolationType(type); }
    bool stopTargetWhenComplete() const { return stopTargetWhenComplete_; }
    void setStopTargetWhenComplete(bool stop) { stopTargetWhenComplete_ = stop; }
    NSObject* target() const { return target_; }

    // Overridden per property. A target of another class than _allowableType() is left alone.
    virtual void _setTargetProperty(float value) { (void)value; }
    virtual float _getTargetProperty() { return 0.0f; }
    virtual void _stopTarget() {}
    virtual const std::type_info& _allowableType() const { return typeid(NSObject); }

protected:
    Ref<NSObject> target_;
    float startValue_ = 0;
    float endValue_ = 0;
    Ref<WBFloatInterpolator> interpolator_;
    bool stopTargetWhenComplete_ = false;
};

class WBSoundSourceFader : public WBPropertyModifier {
public:
    void _setTargetProperty(float value) override;
    float _getTargetProperty() override;
    void _stopTarget() override;
    const std::type_info& _allowableType() const override;
};

class WBSoundSourcePanner : public WBPropertyModifier {
public:
    void _setTargetProperty(float value) override;
    float _getTargetProperty() override;
    void _stopTarget() override;
    const std::type_info& _allowableType() const override;
};

class WBSoundSourcePitchBender : public WBPropertyModifier {
public:
    void _setTargetProperty(float value) override;
    float _getTargetProperty() override;
    void _stopTarget() override;
    const std::type_info& _allowableType() const override;
};

class WBSoundEngineFader : public WBPropertyModifier {
public:
    void _setTargetProperty(float value) override;
    float _getTargetProperty() override;
    void _stopTarget() override;
    const std::type_info& _allowableType() const override;
};

class WBLongAudioSourceFader : public WBPropertyModifier {
public:
    void _setTargetProperty(float value) override;
    float _getTargetProperty() override;
    void _stopTarget() override;
    const std::type_info& _allowableType() const override;
};
