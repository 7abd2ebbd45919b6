#pragma once
// Missions: three parallel tracks (easy, medium, hard), each a list of missions in a random order
// with one active mission. A completed active mission is replaced by the next one of its track that
// is neither completed nor blocked; a track that has run out is reset and starts over. The active
// mission of each track and every mission's completed flag persist in "missions.plist". A game
// subclasses GameEngineMission and adds its missions in the registry's initMissions hook.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/foundation/NSObject.h"

class GameEngineStorage;

// Activation reasons.
enum {
    kGameEngineMissionNew = 0,
    kGameEngineMissionResumed = 1,
    kGameEngineMissionGameReset = 2,
};

class GameEngineMission : public NSObject {
public:
    bool initWithId(const std::string& missionID, const std::string& description, int32_t difficulty);

    // "Easy", "Medium", "Hard", or "" for another difficulty.
    std::string difficultyString() const;

    // What a game's missions override.
    virtual void activate(int reason) { (void)reason; }
    // YES when the mission may become active now.
    virtual bool canActivate() { return false; }
    // Checks the goal and sets completed when it is reached.
    virtual void condition() {}
    // The text to display.
    virtual std::string getDescription() const { return "Invalid Mission"; }

    int32_t difficulty() const { return _difficulty; }
    void setDifficulty(int32_t difficulty) { _difficulty = difficulty; }
    bool completed() const { return _completed; }
    void setCompleted(bool completed) { _completed = completed; }
    const std::string& missionID() const { return _missionID; }
    void setMissionID(const std::string& id) { _missionID = id; }
    std::string description() const override { return _description; }
    void setDescription(const std::string& description) { _description = description; }

protected:
    ~GameEngineMission() override = default;

private:
    int32_t _difficulty = 0;
    bool _completed = false;
    std::string _missionID;
    std::string _description;
};

class GameEngineMissionManager : public NSObject {
public:
    static constexpr int kTracks = 3;

    // First call: creates it into gameEngineMissionManager, then runs initMissions.
    static GameEngineMissionManager* Instance();
    bool init();

    // Inserts the mission at a random place of its track, its completed flag read from the store.
    // A difficulty outside 0-2 is refused.
    void addMission(GameEngineMission* mission);
    // The registry's hook adds the game's missions; then every track resumes or selects.
    void initMissions();

    // The first mission of that id, tracks 0 to 2 in list order, or nullptr.
    GameEngineMission* getMissionWithID(const std::string& missionID) const;
    void activateMission(GameEngineMission* mission, int reason);
    // The mission made active, or nullptr when none of the track can become active even after
    // the track was reset, or the store refused the reset.
    GameEngineMission* selectNextMissionFor(int difficulty, int reason);
    void markMissionState(GameEngineMission* mission, bool completed);
    bool getMissionState(GameEngineMission* mission) const;
    // Asks every active mission for its condition; answers how many are completed.
    int checkForCompletedMissions();
    // The first active mission, tracks 0 to 2, that is completed, or nullptr.
    GameEngineMission* getCompletedMission() const;
    // The active mission's text, or "No mission".
    std::string getMissionDescription(int difficulty) const;
    void notifyResetGame();

    GameEngineStorage* storage() const { return _storage; }
    const std::vector<Ref<GameEngineMission>>& missions(int difficulty) const { return _missions.at(size_t(difficulty)); }
    GameEngineMission* activeMission(int difficulty) const { return _activeMission.at(size_t(difficulty)); }

protected:
    ~GameEngineMissionManager() override;

private:
    static bool isTrack(int difficulty) { return difficulty >= 0 && difficulty < kTracks; }
    GameEngineMission* firstActivatable(int difficulty, int reason);

    std::array<std::vector<Ref<GameEngineMission>>, kTracks> _missions;
    // Not retained: the tracks hold them.
    std::array<GameEngineMission*, kTracks> _activeMission{};
    Ref<GameEngineStorage> _storage;
};

extern GameEngineMissionManager* gameEngineMissionManager;
