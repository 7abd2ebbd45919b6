#pragma once
// Interval actions that drive a progress timer's percentage.
#include "engine/actions/QNAction.h"

// From the timer's percentage at start (0 when that is 100) to a target.
class QNProgressTo : public QNActionInterval {
public:
    static QNProgressTo* actionWithDuration(float duration, float percent);
    using QNActionInterval::initWithDuration;
    bool initWithDuration(float duration, float percent);
    QNProgressTo* copy() const override;
    void startWithTarget(NSObject* target) override;
    void update(float t) override;

protected:
    float _to = 0;
    float _from = 0;
};

class QNProgressFromTo : public QNActionInterval {
public:
    static QNProgressFromTo* actionWithDuration(float duration, float fromPercentage, float toPercentage);
    using QNActionInterval::initWithDuration;
    bool initWithDuration(float duration, float fromPercentage, float toPercentage);
    QNProgressFromTo* copy() const override;
    QNProgressFromTo* reverse() const override;
    void update(float t) override;

protected:
    float _to = 0;
    float _from = 0;
};
