#pragma once
// Scores and leaderboards as the game network's client library shows them. Completions run later
// on the main thread; an error is a non-empty text.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/NSObject.h"

class GKScore : public NSObject {
public:
    using ErrorHandler = std::function<void(const std::string& error)>;

    // Autoreleased; value 0, for the signed-in player.
    static GKScore* scoreWithCategory(const std::string& category);

    const std::string& category() const { return _category; }
    int64_t value() const { return _value; }
    void setValue(int64_t value) { _value = value; }
    // The value as the network shows it.
    std::string formattedValue() const { return std::to_string(_value); }
    int rank() const { return _rank; }
    const std::string& playerID() const { return _playerID; }

    // Sends the value for the signed-in player; the network keeps the better one.
    void reportScoreWithCompletionHandler(ErrorHandler handler = {});

    // A score as the network returns it.
    static GKScore* scoreFrom(const std::string& category, const std::string& playerID, int64_t value, int rank);

protected:
    ~GKScore() override = default;

private:
    std::string _category;
    std::string _playerID;
    int64_t _value = 0;
    int _rank = 0;
};

enum GKLeaderboardPlayerScope { GKLeaderboardPlayerScopeGlobal = 0, GKLeaderboardPlayerScopeFriendsOnly = 1 };
enum GKLeaderboardTimeScope {
    GKLeaderboardTimeScopeToday = 0,
    GKLeaderboardTimeScopeWeek = 1,
    GKLeaderboardTimeScopeAllTime = 2,
};

struct GKRange {
    int location = 1;  // the first rank, from 1
    int length = 10;
};

class GKLeaderboard : public NSObject {
public:
    using ScoresHandler = std::function<void(const std::vector<Ref<GKScore>>& scores, const std::string& error)>;

    GKLeaderboard() = default;
    // Only these players' scores; the range is then not used.
    explicit GKLeaderboard(const std::vector<std::string>& playerIDs) : _playerIDs(playerIDs), _byPlayers(true) {}

    const std::string& category() const { return _category; }
    void setCategory(const std::string& category) { _category = category; }
    GKLeaderboardPlayerScope playerScope() const { return _playerScope; }
    void setPlayerScope(GKLeaderboardPlayerScope scope) { _playerScope = scope; }
    GKLeaderboardTimeScope timeScope() const { return _timeScope; }
    void setTimeScope(GKLeaderboardTimeScope scope) { _timeScope = scope; }
    GKRange range() const { return _range; }
    void setRange(GKRange range) { _range = range; }
    // The signed-in player's score on the board, after a load; nullptr when there is none.
    GKScore* localPlayerScore() const { return _localPlayerScore.get(); }

    // The board's scores in rank order (the network keeps all-time scores only).
    void loadScoresWithCompletionHandler(ScoresHandler handler);

protected:
    ~GKLeaderboard() override = default;

private:
    std::string _category;
    std::vector<std::string> _playerIDs;
    bool _byPlayers = false;
    GKLeaderboardPlayerScope _playerScope = GKLeaderboardPlayerScopeGlobal;
    GKLeaderboardTimeScope _timeScope = GKLeaderboardTimeScopeAllTime;
    GKRange _range;
    Ref<GKScore> _localPlayerScore;
};
