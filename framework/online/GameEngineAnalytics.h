#pragma once
// The analytics facade. No outside tracker is linked on this platform: events are written to the
// log only.
#include <string>

#include "platform/foundation/NSObject.h"

class GameEngineAnalytics : public NSObject {
public:
    // First call: creates the facade into gameEngineAnalytics.
    static GameEngineAnalytics* Instance();
    bool init();

    void logEvent(const std::string& event);
    // Writes one log line and sends nothing.
    void logEvent(const std::string& event, const std::string& eventParameterName,
                  const std::string& eventParameterValue);
};

extern GameEngineAnalytics* gameEngineAnalytics;
