/*
 * Maps t to a value between start and end along a linear, smoothstep or exponential curve, and
 * remembers the last value it computed.
 */
#include "framework/audio/WBFloatInterpolator.h"

#include <cmath>

bool WBFloatInterpolator::init(int type, float startVal, float endVal) {
    interpolationType_ = type;
    start_ = startVal;
    end_ = endVal;
    return true;
}

float WBFloatInterpolator::interpolate(float t) {
    // When t is at or above 1 the end value is returned exactly, and lastValue is not updated.
    if (t >= 1.0f) return end_;
    const float s = start_, e = end_;
    float value;
    switch (interpolationType_) {
        case kIT_Linear:
            value = s + t * (e - s);
            break;
        case kIT_SCurve:
            // This is smoothstep. At t = 0.5 the weight is 0.25 × (3 − 1) = 0.5, the midpoint.
            value = static_cast<float>(s + (e - s) * (double(t) * t * (3.0 - 2.0 * t)));
            break;
        case kIT_Exponential:
            if (e > s) {
                value = t == 0.0f ? s : s + (std::pow(2.0f, 10.0f * (t - 1.0f)) - 0.001f) * (e - s);
            } else {
                value = s + (e - s) * (1.0f - std::pow(2.0f, -10.0f * t));
            }
            break;
        default:
            // An unknown type yields 0 instead of any point between start and end.
            value = 0.0f;
            break;
    }
    lastValue = value;
    return value;
}
