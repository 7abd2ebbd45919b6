/*
 * Keeps missions in three difficulty tracks, each a vector of retained missions in random order,
 * with at most one active mission per track held as a raw pointer into that vector. Instance
 * creates the manager and opens the store, and initMissions then runs the game's hook to fill the
 * tracks before resuming or selecting an active mission for each track. A mission's completed flag
 * is stored under "MS_" plus its id, and each track's active id under "ActiveMission" plus the
 * track number. selectNextMissionFor walks a track in list order and resets the track's flags once
 * when nothing there can activate.
 */
#include "framework/shop/GameEngineMissionManager.h"

#include "framework/app/GameEngineBase.h"
#include "framework/services/GameEngineMath.h"
#include "framework/services/GameEngineStorage.h"
#include "platform/foundation/Log.h"

// Null until the first call to Instance. The destructor clears it only while it still points at
// the object being destroyed.
GameEngineMissionManager* gameEngineMissionManager = nullptr;

// ---- missions ----

bool GameEngineMission::initWithId(const std::string& missionID, const std::string& description, int32_t difficulty) {
    _missionID = missionID;
    _description = description;
    _difficulty = difficulty;
    // A mission always starts uncompleted here; addMission later overwrites the flag with the
    // stored one.
    _completed = false;
    return true;
}

// Maps tracks 0, 1 and 2 to names for log lines. Any other value gives an empty string.
std::string GameEngineMission::difficultyString() const {
    switch (_difficulty) {
        case 0: return "Easy";
        case 1: return "Medium";
        case 2: return "Hard";
        default: return "";
    }
}

// ---- the manager ----

GameEngineMissionManager* GameEngineMissionManager::Instance() {
    if (!gameEngineMissionManager) {
        // Published first: the game's hook adds its missions through the global.
        gameEngineMissionManager = new GameEngineMissionManager();
        // init must come first: addMission, called from the hook, reads completed flags from
        // _storage, and selection writes to it.
        gameEngineMissionManager->init();
        gameEngineMissionManager->initMissions();
    }
    return gameEngineMissionManager;
}

GameEngineMissionManager::~GameEngineMissionManager() {
    // Destroying any other manager leaves the global as it is.
    if (gameEngineMissionManager == this) gameEngineMissionManager = nullptr;
}

bool GameEngineMissionManager::init() {
    // A repeated init drops every mission and every active pointer.
    for (auto& track : _missions) track.clear();
    _activeMission.fill(nullptr);
    _storage = Ref<GameEngineStorage>::adopt(new GameEngineStorage());
    _storage->initWithFile("missions.plist");
    return true;
}

void GameEngineMissionManager::addMission(GameEngineMission* mission) {
    if (!mission) return;
    // The difficulty indexes _missions, so a value outside 0 to kTracks-1 is logged and dropped,
    // never stored.
    if (!isTrack(mission->difficulty())) {
        QNLog("GameEngineMissionManager: mission '%s' has difficulty %d, not 0 to 2; not added",
              mission->missionID().c_str(), int(mission->difficulty()));
        return;
    }
    // Taken from the store, so a mission completed in an earlier run stays completed.
    mission->setCompleted(getMissionState(mission));
    auto& track = _missions[size_t(mission->difficulty())];
    GameEngineMath* math = gameEngineMath ? gameEngineMath : GameEngineMath::Instance();
    // Inserting at the index from getRandomFrom(0, size) shuffles the track as it grows. List
    // order later decides which mission activates first.
    const int index = math->getRandomFrom(0, int(track.size()));
    track.insert(track.begin() + index, Ref<GameEngineMission>(mission));
}

void GameEngineMissionManager::initMissions() {
    // The hook runs only when gameEngine exists.
    if (gameEngine) gameEngine->initMissions();
    for (int d = 0; d < kTracks; ++d) {
        const auto& track = _missions[size_t(d)];
        // An empty track gets no active mission and writes nothing to the store.
        if (track.empty()) continue;
        GameEngineMission* stored = nullptr;
        // For example, the key for track 1 is "ActiveMission1". The loop takes the first mission
        // of that track whose id matches.
        if (std::optional<std::string> id = _storage->getStringValueForKey("ActiveMission" + std::to_string(d)))
            for (const auto& m : track)
                if (m->missionID() == *id) {
                    stored = m.get();
                    break;
                }
        // A stored mission that is already completed, or an id no longer in the track, falls
        // through to a new selection, which rewrites the stored id.
        if (stored && !stored->completed())
            activateMission(stored, kGameEngineMissionResumed);
        else
            selectNextMissionFor(d, kGameEngineMissionNew);
    }
}

GameEngineMission* GameEngineMissionManager::getMissionWithID(const std::string& missionID) const {
    for (const auto& track : _missions)
        for (const auto& m : track)
            if (m->missionID() == missionID) return m.get();
    return nullptr;
}

void GameEngineMissionManager::activateMission(GameEngineMission* mission, int reason) {
    // The difficulty indexes _activeMission, so a null mission or one outside the tracks is
    // ignored.
    if (!mission || !isTrack(mission->difficulty())) return;
    const Ref<GameEngineMission> keep(mission);
    if (reason == kGameEngineMissionNew) {
        QNLog("Set next %s misson to : '%s'", mission->difficultyString().c_str(), mission->description().c_str());
        // Only a new activation rewrites the track's stored id. A resume or a game reset leaves it
        // as it is.
        _storage->setValueForKey("ActiveMission" + std::to_string(mission->difficulty()), mission->missionID());
    } else if (reason == kGameEngineMissionResumed) {
        QNLog("Resume %s misson  : '%s'", mission->difficultyString().c_str(), mission->description().c_str());
    }
    // The slot is set before the mission's activate runs. The store is then saved for every
    // reason, even when nothing was written.
    _activeMission[size_t(mission->difficulty())] = mission;
    mission->activate(reason);
    _storage->save();
}

GameEngineMission* GameEngineMissionManager::firstActivatable(int difficulty, int reason) {
    // A copy: a mission's activation may add missions.
    const std::vector<Ref<GameEngineMission>> track = _missions[size_t(difficulty)];
    // In list order, the first mission that is neither completed nor refused by canActivate is
    // activated and returned. The base canActivate always refuses.
    for (const auto& m : track)
        if (!m->completed() && m->canActivate()) {
            activateMission(m.get(), reason);
            return m.get();
        }
    return nullptr;
}

GameEngineMission* GameEngineMissionManager::selectNextMissionFor(int difficulty, int reason) {
    QNLog("select next mission for %d", difficulty);
    if (!isTrack(difficulty)) return nullptr;
    if (GameEngineMission* m = firstActivatable(difficulty, reason)) return m;
    // The track has run out: start it over, once. When still nothing can become active, the track
    // stays without an active mission rather than resetting for ever.
    _activeMission[size_t(difficulty)] = nullptr;
    // The track starts over whole or not at all, and the missions keep what the store holds: a store
    // that cannot take the change leaves the track as it was, without an active mission.
    std::vector<std::pair<std::string, platform::PlistValue>> cleared;
    // For a track holding missions a and b, the batch is ("MS_a", false) and ("MS_b", false).
    for (const auto& m : _missions[size_t(difficulty)]) cleared.emplace_back("MS_" + m->missionID(), false);
    if (!_storage->setValuesForKeys(std::move(cleared))) return nullptr;
    // In-memory flags are cleared only after the store accepted the batch, so memory and store
    // agree.
    for (const auto& m : _missions[size_t(difficulty)]) m->setCompleted(false);
    _storage->save();
    // The second and last pass. If it finds nothing, the track keeps no active mission.
    return firstActivatable(difficulty, reason);
}

void GameEngineMissionManager::markMissionState(GameEngineMission* mission, bool completed) {
    // Writes without saving; checkForCompletedMissions saves afterwards.
    if (mission) _storage->setValueForKey("MS_" + mission->missionID(), completed);
}

bool GameEngineMissionManager::getMissionState(GameEngineMission* mission) const {
    // A null mission reads as not completed.
    return mission && _storage->getBoolValueForKey("MS_" + mission->missionID());
}

int GameEngineMissionManager::checkForCompletedMissions() {
    int count = 0;
    // A completed mission stays in _activeMission; this method does not replace it. The count
    // includes missions that were already completed before the call.
    for (GameEngineMission* m : _activeMission) {
        if (!m) continue;
        m->condition();
        if (m->completed()) {
            markMissionState(m, true);
            ++count;
        }
    }
    // Saves even when no mission is completed.
    _storage->save();
    return count;
}

GameEngineMission* GameEngineMissionManager::getCompletedMission() const {
    for (GameEngineMission* m : _activeMission)
        if (m && m->completed()) return m;
    return nullptr;
}

std::string GameEngineMissionManager::getMissionDescription(int difficulty) const {
    // A difficulty outside the tracks gives "No mission" instead of indexing out of range. The
    // text comes from the virtual getDescription, not the stored description.
    GameEngineMission* m = isTrack(difficulty) ? _activeMission[size_t(difficulty)] : nullptr;
    return m ? m->getDescription() : "No mission";
}

void GameEngineMissionManager::notifyResetGame() {
    // Only activate with the reset reason is called; the store and the active slots are left
    // untouched.
    for (GameEngineMission* m : _activeMission)
        if (m) m->activate(kGameEngineMissionGameReset);
}
