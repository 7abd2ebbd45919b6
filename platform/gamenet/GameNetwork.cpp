/*
 * An in-memory game network kept as one shared object: `reset` empties it and, when the
 * BRONDIX_GAMENET_PLAYER setting names a player, adds that player as the one to sign in and loads
 * the game's achievement descriptions. The scripting setters write the tables directly. Requests
 * go through `complete`, which posts the completion to the main thread queue and decides its error
 * only when it runs. `authenticate` and `signOut` change who is signed in inside such posted tasks
 * and then post the authentication notification. `_generation` ties every queued task to the reset
 * it was posted after.
 */
#include "platform/gamenet/GameNetwork.h"

#include <algorithm>
#include <cstdlib>

#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/TaskQueue.h"

namespace platform {

namespace {
// The words put in brackets at the end of an error text; the last return covers a value outside
// the listed enumerators.
const char* requestName(GameNetworkRequest request) {
    switch (request) {
        case GameNetworkRequest::Authenticate: return "authentication";
        case GameNetworkRequest::LoadFriends: return "friends";
        case GameNetworkRequest::LoadAchievements: return "achievements";
        case GameNetworkRequest::LoadDescriptions: return "achievement descriptions";
        case GameNetworkRequest::ReportAchievement: return "achievement report";
        case GameNetworkRequest::ResetAchievements: return "achievement reset";
        case GameNetworkRequest::ReportScore: return "score report";
        case GameNetworkRequest::LoadScores: return "scores";
        case GameNetworkRequest::LoadPlayers: return "players";
    }
    return "request";
}
}  // namespace

GameNetwork& GameNetwork::shared() {
    static GameNetwork network;
    return network;
}

GameNetwork::GameNetwork() { reset(); }

// The generation is bumped first so any completion or sign-out already queued finds a mismatch and
// does nothing; `_authenticating` is cleared because the dropped authentication would otherwise
// block every later one.
void GameNetwork::reset() {
    ++_generation;
    _aliases.clear();
    _localPlayerID.clear();
    _signedInPlayerID.clear();
    _friends.clear();
    _friendsLoaded = false;
    _descriptions.clear();
    _scores.clear();
    _achievements.clear();
    _failing.clear();
    _reports.clear();
    _authenticating = false;
    // An empty value counts as unset. With "Ann" the id is "G:Ann" and the alias "Ann".
    if (const char* name = std::getenv("BRONDIX_GAMENET_PLAYER"); name && *name) {
        // The alias is shown in labels that clip it; the id only keys the network's tables.
        addPlayer(std::string("G:") + name, name);
        _localPlayerID = std::string("G:") + name;
        // A signed-in run knows this game's achievements, so a first unlock can show its banner.
        loadDescriptions(platform::resourcePath("gameNetwork.plist"));
    }
}

// Descriptions are appended with no check for duplicates, so loading the same file twice lists
// each achievement twice.
size_t GameNetwork::loadDescriptions(const std::string& path) {
    std::string error;
    const std::optional<platform::PlistValue> root = platform::readPlistDictFile(path, &error);
    const platform::PlistValue* list = root ? &(*root)["Achievements"] : nullptr;
    // The error is worded here only for a readable file without the list; the log line adds a
    // colon only when there is error text.
    if (root && !list->isArray()) error = "no \"Achievements\" list";
    if (!list || !list->isArray()) {
        QNLog("GameNetwork: cannot read the achievement list %s%s%s", path.c_str(), error.empty() ? "" : ": ",
              error.c_str());
        return 0;
    }
    size_t added = 0;
    for (size_t i = 0; i < list->size(); ++i) {
        const platform::PlistValue& entry = (*list)[i];
        const std::string* identifier = entry["identifier"].string();
        if (!identifier || identifier->empty()) continue;
        GameNetworkDescription d;
        d.identifier = *identifier;
        if (const std::string* s = entry["title"].string()) d.title = *s;
        if (const std::string* s = entry["achievedDescription"].string()) d.achievedDescription = *s;
        if (const std::string* s = entry["image"].string()) d.image = *s;
        addDescription(d);
        ++added;
    }
    return added;
}

void GameNetwork::addPlayer(const std::string& playerID, const std::string& alias) { _aliases[playerID] = alias; }

std::string GameNetwork::aliasOf(const std::string& playerID) const {
    auto it = _aliases.find(playerID);
    return it == _aliases.end() ? std::string() : it->second;
}

// A stored 50 stays against 40 or 50 and becomes 70 against 70.
void GameNetwork::setScore(const std::string& category, const std::string& playerID, int64_t value) {
    auto& board = _scores[category];
    auto it = board.find(playerID);
    if (it == board.end() || value > it->second) board[playerID] = value;
}

// The map yields players in ascending id order and the stable sort keeps that order among equal
// values, so ties get distinct ranks: A 10, B 30, C 10 rank B 1, A 2, C 3.
std::vector<GameNetworkRankedScore> GameNetwork::rankedScores(const std::string& category) const {
    std::vector<GameNetworkRankedScore> list;
    auto it = _scores.find(category);
    if (it == _scores.end()) return list;
    for (const auto& [player, value] : it->second) list.push_back({player, value, 0});
    std::stable_sort(list.begin(), list.end(),
                     [](const GameNetworkRankedScore& a, const GameNetworkRankedScore& b) { return a.value > b.value; });
    for (size_t i = 0; i < list.size(); ++i) list[i].rank = int(i) + 1;
    return list;
}

// Overwrites the stored percent; unlike scores, a lower value replaces a higher one.
void GameNetwork::setPercentComplete(const std::string& playerID, const std::string& identifier, double percent) {
    _achievements[playerID][identifier] = percent;
}

double GameNetwork::percentComplete(const std::string& playerID, const std::string& identifier) const {
    auto p = _achievements.find(playerID);
    if (p == _achievements.end()) return 0;
    auto a = p->second.find(identifier);
    return a == p->second.end() ? 0 : a->second;
}

// A static empty map keeps the returned reference valid for a player with no achievements.
const std::map<std::string, double>& GameNetwork::achievementsOf(const std::string& playerID) const {
    static const std::map<std::string, double> none;
    auto p = _achievements.find(playerID);
    return p == _achievements.end() ? none : p->second;
}

void GameNetwork::setFailing(GameNetworkRequest request, bool failing) {
    if (failing)
        _failing.insert(request);
    else
        _failing.erase(request);
}

// Both checks run when the task runs, not when it is posted, so setFailing or a sign-out in
// between still counts. A failing request wins over nobody being signed in, and only Authenticate
// is exempt from that check.
void GameNetwork::complete(GameNetworkRequest request, std::function<void(const std::string& error)> completion) {
    const unsigned generation = _generation;
    MainThreadQueue::shared().post([this, request, generation, completion = std::move(completion)] {
        if (generation != _generation) return;
        std::string error;
        if (_failing.count(request)) {
            error = std::string("the game network is not reachable (") + requestName(request) + ")";
        } else if (request != GameNetworkRequest::Authenticate && _signedInPlayerID.empty()) {
            error = std::string("nobody is signed in (") + requestName(request) + ")";
        }
        if (!error.empty()) QNLog("GameNetwork: %s", error.c_str());
        if (completion) completion(error);
    });
}

// A second call while one is pending, or while signed in, queues nothing. `_localPlayerID` is read
// when the completion runs, so setLocalPlayer may follow this call. Observers are notified only
// when someone is actually signed in.
void GameNetwork::authenticate() {
    if (_authenticating || !_signedInPlayerID.empty()) return;
    _authenticating = true;
    complete(GameNetworkRequest::Authenticate, [this](const std::string& error) {
        _authenticating = false;
        if (!error.empty()) return;
        if (_localPlayerID.empty()) {
            QNLog("GameNetwork: nobody to sign in (set BRONDIX_GAMENET_PLAYER)");
            return;
        }
        _signedInPlayerID = _localPlayerID;
        // A new sign-in makes friends() answer nullptr again until the friends are loaded for this
        // player.
        _friendsLoaded = false;
        QNLog("GameNetwork: %s signed in", aliasOf(_signedInPlayerID).c_str());
        NotificationCenter::defaultCenter().postNotification(kGKPlayerAuthenticationDidChangeNotificationName);
    });
}

void GameNetwork::signOut() {
    const unsigned generation = _generation;
    // Runs after everything already queued; it does nothing when nobody is signed in by then, so
    // observers hear only of a real change.
    MainThreadQueue::shared().post([this, generation] {
        if (generation != _generation || _signedInPlayerID.empty()) return;
        QNLog("GameNetwork: %s signed out", aliasOf(_signedInPlayerID).c_str());
        _signedInPlayerID.clear();
        _friendsLoaded = false;
        NotificationCenter::defaultCenter().postNotification(kGKPlayerAuthenticationDidChangeNotificationName);
    });
}

}  // namespace platform
