#pragma once
// Stand-in for the mission manager until missions are built: the registry makes it, with three
// empty mission tracks and its own store "missions.plist", and it asks the registry for the game's
// missions.
#include "platform/foundation/NSObject.h"

class GameEngineStorage;

class GameEngineMissionManager : public NSObject {
public:
    // First call: creates it into gameEngineMissionManager, then calls the registry's initMissions.
    static GameEngineMissionManager* Instance();
    bool init();

protected:
    ~GameEngineMissionManager() override;

private:
    Ref<GameEngineStorage> _storage;
};

extern GameEngineMissionManager* gameEngineMissionManager;
