/*
 * Keeps named timing records in a map keyed by name, with one shared instance for the program, and
 * prints each record's statistics as one line.
 */
#include "engine/base/QNProfiler.h"

#include <cstdio>

bool QNProfilingTimer::initWithName(const std::string& timerName) {
    name = timerName;
    reset();
    return true;
}

void QNProfilingTimer::reset() {
    numberOfCalls = 0;
    averageTime = 0;
    totalTime = 0;
    minTime = 10000.0;
    maxTime = 0;
    gettimeofday(&startTime, nullptr);
}

std::string QNProfilingTimer::description() const {
    char buf[512];
    // totalTime is divided by 1000 so it prints under the s label; for example, 2500 prints as
    // 2.50s.
    std::snprintf(buf, sizeof buf, "%s ::\tavg: %fms,\tmin: %fms,\tmax: %fms,\ttotal: %.2fs,\tnr calls: %ld",
                  name.c_str(), averageTime, minTime, maxTime, totalTime / 1000.0, static_cast<long>(numberOfCalls));
    return buf;
}

QNProfiler* QNProfiler::sharedProfiler() {
    // Created on the first call and never deleted.
    static QNProfiler* shared = new QNProfiler();
    return shared;
}

QNProfilingTimer* QNProfiler::createAndAddTimerWithName(const std::string& timerName) {
    auto timer = Ref<QNProfilingTimer>::adopt(new QNProfilingTimer());
    timer->initWithName(timerName);
    activeTimers[timerName] = timer;
    return timer;
}

void QNProfiler::releaseTimer(const std::string& timerName) { activeTimers.erase(timerName); }

void QNProfiler::releaseAllTimers() { activeTimers.clear(); }

void QNProfiler::displayTimers() const {
    // std::map iterates in key order, so timers print sorted by name.
    for (const auto& [timerName, timer] : activeTimers) std::puts(timer->description().c_str());
}
