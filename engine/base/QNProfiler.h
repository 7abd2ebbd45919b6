#pragma once
// Named timing records that can be printed.
#include <cstdint>
#include <map>
#include <string>
#include <sys/time.h>

#include "platform/foundation/NSObject.h"

class QNProfilingTimer : public NSObject {
public:
    QNProfilingTimer() = default;
    bool initWithName(const std::string& timerName);
    void reset();
    std::string description() const override;

    std::string name;
    struct timeval startTime {};
    double averageTime = 0;  // milliseconds
    double minTime = 0;
    double maxTime = 0;
    double totalTime = 0;
    uint32_t numberOfCalls = 0;
};

class QNProfiler : public NSObject {
public:
    static QNProfiler* sharedProfiler();

    // Replaces an earlier timer of that name.
    QNProfilingTimer* createAndAddTimerWithName(const std::string& timerName);
    void releaseTimer(const std::string& timerName);
    void releaseAllTimers();
    // One line per timer on standard output.
    void displayTimers() const;

    std::map<std::string, Ref<QNProfilingTimer>> activeTimers;
};
