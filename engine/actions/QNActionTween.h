#pragma once
// Drives a named float property of its target from one value to another. Names resolve through
// a fixed table of node setters ("rotation", "scale", "opacity", ...); an unknown name logs once
// at start and the tween then changes nothing.
#include <functional>
#include <string>

#include "engine/actions/QNAction.h"

class QNActionTween : public QNActionInterval {
public:
    using Setter = std::function<void(NSObject* target, float value)>;

    static QNActionTween* actionWithDuration(float aDuration, const std::string& key, float from, float to);
    using QNActionInterval::initWithDuration;
    bool initWithDuration(float aDuration, const std::string& key, float from, float to);
    // Carries the key and both values.
    QNActionTween* copy() const override;
    void startWithTarget(NSObject* target) override;
    void update(float t) override;
    // From and to exchanged.
    QNActionTween* reverse() const override;

    // The setter for a property name, or an empty function when the name is not known.
    static Setter setterForKey(const std::string& key);

protected:
    std::string _key;
    float _from = 0, _to = 0, _delta = 0;
    Setter _setter;
};
