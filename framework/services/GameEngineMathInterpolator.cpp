/*
 * Builds the interpolator from two parallel lists, checks them once in init, then walks forward
 * one segment at a time as tick adds elapsed time. Time only moves forward; init is the only way
 * back to the start.
 */
#include "framework/services/GameEngineMathInterpolator.h"

#include <algorithm>

#include "platform/foundation/Log.h"

GameEngineMathInterpolator* GameEngineMathInterpolator::interpolateWithValues(const std::vector<float>& values,
                                                                              const std::vector<float>& times) {
    auto* interp = new GameEngineMathInterpolator();
    interp->init(values, times);
    // Returned even when init fails; such an object ticks to 0.
    return autoreleased(interp);
}

bool GameEngineMathInterpolator::init(const std::vector<float>& values, const std::vector<float>& times) {
    _values = values;
    _times = times;
    _valid = true;
    if (_times.size() < 2) {
        QNLog("GameEngineMathInterpolator: unable to interpolate, at least two entries required");
        _valid = false;
    }
    if (_values.size() < 2) {
        QNLog("GameEngineMathInterpolator: unable to interpolate, at least two entries required");
        _valid = false;
    }
    if (_times.size() != _values.size()) {
        QNLog("GameEngineMathInterpolator: unable to interpolate, same amount of entries required");
        _valid = false;
    }
    // An empty list is already reported by the size checks above, so it does not log again here.
    if (_times.empty() || _times[0] != 0.0f) {
        if (!_times.empty()) QNLog("GameEngineMathInterpolator: unable to interpolate, first time value must be 0.0");
        _valid = false;
    }
    _index = 0;
    _time = 0;
    if (_valid) {
        _count = static_cast<int>(_values.size());
        _prevValue = _values[0];
        _nextValue = _values[1];
        _nextTime = _times[1];
        _prevTime = 0;
        _sumTime = 0;
    }
    return _valid;
}

float GameEngineMathInterpolator::tick(float dt) {
    if (!_valid) return 0;
    // The lists may have been replaced through the setters since init.
    const size_t usable = std::min(_values.size(), _times.size());
    if (usable < 2) return _values.empty() ? 0 : _values.back();
    _time += dt;
    // Times are segment lengths: values 0,10,20 with times 0,1,2 reach 10 at 1 s and 20 at 3 s;
    // after ticks of 0.5 and 1.0 the loop moves to the segment 10..20 and answers 10 + 0.5 * 5 =
    // 12.5. Zero-length segments are passed in the same loop.
    while (_time >= _nextTime) {
        // On the last segment the final value holds for any later time.
        if (static_cast<size_t>(_index) + 2 >= usable) return _values[usable - 1];
        ++_index;
        _prevValue = _values[_index];
        _nextValue = _values[_index + 1];
        _prevTime = _sumTime + _times[_index];
        _nextTime = _prevTime + _times[_index + 1];
        _sumTime = _prevTime;
    }
    return _prevValue + (_time - _prevTime) * ((_nextValue - _prevValue) / (_nextTime - _prevTime));
}
