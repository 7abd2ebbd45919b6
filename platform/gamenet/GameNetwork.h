#pragma once
// The local game network that stands in for the online one: players and their aliases, the local
// player's friends, achievement descriptions, reported achievements and ranked scores, in memory.
// Nobody is signed in unless the setting BRONDIX_GAMENET_PLAYER names a player (or a test scripts
// one). Every request completes later on the main thread (platform::MainThreadQueue), never inside
// the call; tests script players, data and failing requests.
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace platform {

enum class GameNetworkRequest {
    Authenticate,
    LoadFriends,
    LoadAchievements,
    LoadDescriptions,
    ReportAchievement,
    ResetAchievements,
    ReportScore,
    LoadScores,
    LoadPlayers,
};

struct GameNetworkDescription {
    std::string identifier;
    std::string title;
    std::string achievedDescription;
    std::string image;  // a bundle image name, or "" for none
};

struct GameNetworkRankedScore {
    std::string playerID;
    int64_t value = 0;
    int rank = 0;  // 1 is the best
};

class GameNetwork {
public:
    static GameNetwork& shared();

    // An empty network: no players, nobody signed in; the player the setting names (if any) is
    // the one the next authentication signs in.
    void reset();

    // ---- scripting (tests, and the setting) ----
    void addPlayer(const std::string& playerID, const std::string& alias);
    bool hasPlayer(const std::string& playerID) const { return _aliases.count(playerID) != 0; }
    std::string aliasOf(const std::string& playerID) const;
    // Who the next authentication signs in; "" is nobody.
    void setLocalPlayer(const std::string& playerID) { _localPlayerID = playerID; }
    const std::string& localPlayerID() const { return _localPlayerID; }
    void setFriends(const std::vector<std::string>& playerIDs) { _friends = playerIDs; }
    void addDescription(const GameNetworkDescription& description) { _descriptions.push_back(description); }
    // The game's achievements as the network is configured with them: a property list whose
    // "Achievements" array holds dictionaries of "identifier", "title", "achievedDescription" and
    // optionally "image". Entries without an identifier are skipped; a file that cannot be read
    // adds nothing and logs one line naming it. Answers how many were added.
    size_t loadDescriptions(const std::string& path);
    // Keeps the better of the stored and the new value.
    void setScore(const std::string& category, const std::string& playerID, int64_t value);
    void setPercentComplete(const std::string& playerID, const std::string& identifier, double percent);
    // Requests of this kind fail (with an error text) until switched back.
    void setFailing(GameNetworkRequest request, bool failing);
    // Signs the player out; observers hear of it on the main thread.
    void signOut();

    // ---- what the network holds ----
    // The signed-in player, "" when nobody is.
    const std::string& signedInPlayerID() const { return _signedInPlayerID; }
    bool friendsLoaded() const { return _friendsLoaded; }
    const std::vector<std::string>& friends() const { return _friends; }
    const std::vector<GameNetworkDescription>& descriptions() const { return _descriptions; }
    // A category's scores, best first, ranked 1, 2, ... (ties by player id).
    std::vector<GameNetworkRankedScore> rankedScores(const std::string& category) const;
    double percentComplete(const std::string& playerID, const std::string& identifier) const;
    const std::map<std::string, double>& achievementsOf(const std::string& playerID) const;
    void resetAchievements(const std::string& playerID) { _achievements.erase(playerID); }
    // Every report that reached the network, in order: "achievement <id> <percent>",
    // "score <category> <value>".
    const std::vector<std::string>& reports() const { return _reports; }
    void recordReport(const std::string& report) { _reports.push_back(report); }

    // ---- the request machinery the client classes use ----
    // Runs `completion` later on the main thread with "" or, for a failing request, an error text.
    void complete(GameNetworkRequest request, std::function<void(const std::string& error)> completion);
    // Authentication: signs in the local player later and tells the observers.
    void authenticate();
    void markFriendsLoaded() { _friendsLoaded = true; }

private:
    GameNetwork();

    std::map<std::string, std::string> _aliases;
    std::string _localPlayerID;
    std::string _signedInPlayerID;
    std::vector<std::string> _friends;
    bool _friendsLoaded = false;
    std::vector<GameNetworkDescription> _descriptions;
    std::map<std::string, std::map<std::string, int64_t>> _scores;
    std::map<std::string, std::map<std::string, double>> _achievements;
    std::set<GameNetworkRequest> _failing;
    std::vector<std::string> _reports;
    bool _authenticating = false;
    // Completions queued before a reset are dropped.
    unsigned _generation = 0;
};

// Posted on platform::NotificationCenter when the local player signs in or out.
inline const char* const kGKPlayerAuthenticationDidChangeNotificationName =
    "GKPlayerAuthenticationDidChangeNotificationName";

}  // namespace platform
