#pragma once
// Drives a property modifier through the action manager; stops by itself when someone else changes
// the property meanwhile.
#include "engine/actions/QNAction.h"
#include "framework/audio/WBPropertyModifier.h"

class WBSoundSource;

class WBXPropertyModifierAction : public QNActionInterval {
public:
    static WBXPropertyModifierAction* actionWithDuration(float duration, WBPropertyModifier* modifier);
    using QNActionInterval::initWithDuration;
    bool initWithDuration(float duration, WBPropertyModifier* modifier);
    void update(float t) override;
    // Same duration, the same modifier.
    WBXPropertyModifierAction* copy() const override;

    // Each starts a fade from the current value to `endVal` on the shared action manager.
    static void fadeSoundEffects(float duration, float endVal, int curveType, bool shouldStop);
    static void fadeSoundEffect(float duration, float endVal, int curveType, bool shouldStop, WBSoundSource* effect);
    static void fadeBackgroundMusic(float duration, float endVal, int curveType, bool shouldStop);

    WBPropertyModifier* modifier() const { return modifier_; }

private:
    static void runFade(WBPropertyModifier* modifier, NSObject* target, float duration, float endVal, int curveType,
                        bool shouldStop);

    Ref<WBPropertyModifier> modifier_;
    float lastSetValue = 0;
};
