#pragma once
// The game network service. No game network exists on this platform: it stays disabled, keeps
// achievements and scores in its two local stores and reports them to the log.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/foundation/NSObject.h"

class GameEngineStorage;

// One row of a leaderboard's score table.
class GameEngineGameCenterLeaderboardTableEntry : public NSObject {
public:
    int rank = 0;
    std::string name;
    std::string formattedValue;
    int type = 0;  // 0 the local player, 1 a friend, 2 a player near the local player's rank
};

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

    // The leaderboard screen; without a game network only a log line.
    void showLeaderboard(const std::string& leaderboard);
    // Starts a score-table query for the leaderboard; nothing is asked while disabled.
    void queryScoreTableForLeaderboard(const std::string& leaderboard);
    // At most n rows around the local player from the last query; empty while disabled.
    std::vector<Ref<GameEngineGameCenterLeaderboardTableEntry>> getScoreTable(int n);
    const std::string& queryScoreLeaderboard() const { return _queryScoreLeaderboard; }

    GameEngineStorage* achievements() const { return _achievements.get(); }
    GameEngineStorage* leaderboards() const { return _leaderboards.get(); }

protected:
    ~GameEngineGameCenter() override;

private:
    bool _enabled = false;
    Ref<GameEngineStorage> _achievements;
    Ref<GameEngineStorage> _leaderboards;
    std::string _queryScoreLeaderboard;
};

extern GameEngineGameCenter* gameEngineGameCenter;
