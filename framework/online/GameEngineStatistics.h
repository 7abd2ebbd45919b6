#pragma once
// Usage statistics kept in the main key-value store: game starts, play time and the version they
// were counted for.
#include <string>

#include "framework/online/GameEngineAppConfig.h"
#include "platform/foundation/NSObject.h"

class GameEngineStatistics : public NSObject, public GameEngineAppConfigObserver {
public:
    static constexpr const char* kVersion = "1.0";

    // First call: creates the statistics into gameEngineStatistics. Needs gameEngineStorage,
    // gameEngineAnalytics and gameEngineAppConfig.
    static GameEngineStatistics* Instance();
    bool init();

    // Adds the play time since the last activation.
    void applicationWillResignActive();
    // Counts a game start (rating counters restart on a new version) and restarts the play clock.
    void updateStatistics();

    int gameStarts() const;
    double playTime() const;

    void appConfigurationChanged() override {}

protected:
    ~GameEngineStatistics() override = default;

private:
    double _activeSince = -1;  // clock time of the last activation; -1 while inactive
};

extern GameEngineStatistics* gameEngineStatistics;
