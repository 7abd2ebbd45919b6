#pragma once
// Fans mute and enable switches out to several audio objects.
#include <vector>

#include "framework/audio/WBAudioProtocols.h"
#include "platform/foundation/NSObject.h"

class WBAudioInterruptTargetGroup : public NSObject, public WBAudioInterruptProtocol {
public:
    bool init();
    // The new member first gets the group's mute, then its enabled value. It is retained when it
    // is an engine object.
    void addAudioInterruptTarget(WBAudioInterruptProtocol* target);
    // That very object, not an equal one.
    void removeAudioInterruptTarget(WBAudioInterruptProtocol* target);

    bool mute() const override { return mute_; }
    void setMute(bool mute) override;
    bool enabled() const override { return enabled_; }
    void setEnabled(bool enabled) override;

private:
    struct Child {
        WBAudioInterruptProtocol* target;
        Ref<NSObject> keep;
    };
    std::vector<Child> children_;
    bool enabled_ = true;
    bool mute_ = false;
};
