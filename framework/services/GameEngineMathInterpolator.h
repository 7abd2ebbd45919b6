#pragma once
// A piecewise-linear value over time: values[i] is reached times[1] + ... + times[i] seconds after
// the start (times[0] must be 0). Past the last time the last value holds.
#include <vector>

#include "platform/foundation/NSObject.h"

class GameEngineMathInterpolator : public NSObject {
public:
    static GameEngineMathInterpolator* interpolateWithValues(const std::vector<float>& values,
                                                             const std::vector<float>& times);
    // Logs and stays invalid (always 0) when the lists are unusable; answers whether it is valid.
    bool init(const std::vector<float>& values, const std::vector<float>& times);
    // Advances by dt seconds and answers the value at the new time.
    float tick(float dt);

    const std::vector<float>& values() const { return _values; }
    void setValues(const std::vector<float>& v) { _values = v; }
    const std::vector<float>& times() const { return _times; }
    void setTimes(const std::vector<float>& t) { _times = t; }
    bool valid() const { return _valid; }

private:
    std::vector<float> _values;
    std::vector<float> _times;
    int _count = 0;
    int _index = 0;
    float _time = 0;
    float _prevValue = 0, _nextValue = 0, _nextTime = 0, _prevTime = 0, _sumTime = 0;
    bool _valid = false;
};
