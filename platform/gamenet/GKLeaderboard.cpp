/*
 * Score objects and leaderboard queries, backed by the shared GameNetwork. A report stores the
 * value under the signed-in player once complete() hands back an empty error. A load walks the
 * network's ranked scores for the board's category and records the signed-in player's entry as
 * localPlayerScore. It then keeps the other entries that match the player list, the friends scope
 * or the rank range.
 */
#include "platform/gamenet/GKLeaderboard.h"

#include <algorithm>

#include "platform/gamenet/GameNetwork.h"

using platform::GameNetwork;
using platform::GameNetworkRequest;

GKScore* GKScore::scoreWithCategory(const std::string& category) {
    auto* score = new GKScore();
    score->_category = category;
    // The player is fixed when the score is made, but reportScoreWithCompletionHandler stores the
    // value under whoever is signed in when its callback runs.
    score->_playerID = GameNetwork::shared().signedInPlayerID();
    return autoreleased(score);
}

GKScore* GKScore::scoreFrom(const std::string& category, const std::string& playerID, int64_t value, int rank) {
    auto* score = new GKScore();
    score->_category = category;
    score->_playerID = playerID;
    score->_value = value;
    score->_rank = rank;
    return autoreleased(score);
}

void GKScore::reportScoreWithCompletionHandler(ErrorHandler handler) {
    // The category and value are copied now, so a later setValue does not change what this report
    // stores.
    const std::string category = _category;
    const int64_t value = _value;
    GameNetwork::shared().complete(GameNetworkRequest::ReportScore, [category, value, handler](const std::string& error) {
        if (error.empty()) {
            GameNetwork& network = GameNetwork::shared();
            network.setScore(category, network.signedInPlayerID(), value);
            network.recordReport("score " + category + " " + std::to_string(value));
        }
        if (handler) handler(error);
    });
}

void GKLeaderboard::loadScoresWithCompletionHandler(ScoresHandler handler) {
    Ref<GKLeaderboard> self = this;
    GameNetwork::shared().complete(GameNetworkRequest::LoadScores, [self, handler](const std::string& error) {
        std::vector<Ref<GKScore>> scores;
        if (error.empty()) {
            const GameNetwork& network = GameNetwork::shared();
            const std::string& me = network.signedInPlayerID();
            // Cleared before the walk, so a board that lacks the player's score leaves nullptr
            // instead of a score from an earlier load; on error the earlier value stays.
            self->_localPlayerScore = nullptr;
            for (const platform::GameNetworkRankedScore& s : network.rankedScores(self->_category)) {
                if (s.playerID == me) self->_localPlayerScore = GKScore::scoreFrom(self->_category, s.playerID, s.value, s.rank);
                bool wanted;
                // An explicit player list takes precedence over both the player scope and the
                // range.
                if (self->_byPlayers) {
                    wanted = std::find(self->_playerIDs.begin(), self->_playerIDs.end(), s.playerID) !=
                             self->_playerIDs.end();
                } else if (self->_playerScope == GKLeaderboardPlayerScopeFriendsOnly) {
                    const auto& friends = network.friends();
                    // In the friends-only view the signed-in player's own score is kept alongside
                    // the friends' scores.
                    wanted = s.playerID == me || std::find(friends.begin(), friends.end(), s.playerID) != friends.end();
                } else {
                    // The range is half-open on ranks: location 1 and length 10 keep ranks 1
                    // through 10, since 11 fails rank < 1 + 10.
                    wanted = s.rank >= self->_range.location && s.rank < self->_range.location + self->_range.length;
                }
                if (wanted) scores.push_back(GKScore::scoreFrom(self->_category, s.playerID, s.value, s.rank));
            }
        }
        if (handler) handler(scores, error);
    });
}
