#pragma once
// The game network service. No game network exists on this platform: it stays disabled, keeps
// achievements and scores in its two local stores and reports them to the log.
#include <cstdint>
#include <string>

#include "platform/foundation/NSObject.h"

class GameEngineStorage;

class GameEngineGameCenter : public NSObject {
public:
    // First call: creates the service into gameEngineGameCenter with its stores
    // "GameCenterAchievements.data" and "GameCenterLeaderboards.data".
    static GameEngineGameCenter* Instance();
    bool init();

    bool isEnabled() const { return _enabled; }
    // Marks the achievement complete locally (the first time with a banner) and reports 100 percent
    // unless it was complete already.
    void unlockAchievement(const std::string& identifier);
    bool isAchievementComplete(const std::string& identifier) const;
    void submitScore(int64_t score, const std::string& leaderboard);
    // The game network's own screens; without the network they are only logged.
    void showLeaderboards();
    void showAchievements();

    GameEngineStorage* achievements() const { return _achievements.get(); }
    GameEngineStorage* leaderboards() const { return _leaderboards.get(); }

protected:
    ~GameEngineGameCenter() override;

private:
    bool _enabled = false;
    Ref<GameEngineStorage> _achievements;
    Ref<GameEngineStorage> _leaderboards;
};

extern GameEngineGameCenter* gameEngineGameCenter;
