#pragma once
// A value between a start and an end along one of three curves, for t in [0, 1].
#include "platform/foundation/NSObject.h"

enum { kIT_Linear = 0, kIT_SCurve = 1, kIT_Exponential = 2 };

class WBFloatInterpolator : public NSObject {
public:
    bool init(int type, float startVal, float endVal);
    float interpolate(float t);

    float start() const { return start_; }
    void setStart(float start) { start_ = start; }
    float end() const { return end_; }
    void setEnd(float end) { end_ = end; }
    int interpolationType() const { return interpolationType_; }
    void setInterpolationType(int type) { interpolationType_ = type; }

private:
    int interpolationType_ = kIT_Linear;
    float start_ = 0;
    float end_ = 0;
    float lastValue = 0;
};
