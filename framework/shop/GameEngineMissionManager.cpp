#include "framework/shop/GameEngineMissionManager.h"

#include "framework/app/GameEngineBase.h"
#include "framework/services/GameEngineStorage.h"

GameEngineMissionManager* gameEngineMissionManager = nullptr;

GameEngineMissionManager* GameEngineMissionManager::Instance() {
    if (!gameEngineMissionManager) {
        gameEngineMissionManager = new GameEngineMissionManager();
        gameEngineMissionManager->init();
        if (gameEngine) gameEngine->initMissions();
    }
    return gameEngineMissionManager;
}

GameEngineMissionManager::~GameEngineMissionManager() {
    if (gameEngineMissionManager == this) gameEngineMissionManager = nullptr;
}

bool GameEngineMissionManager::init() {
    _storage = Ref<GameEngineStorage>::adopt(new GameEngineStorage());
    _storage->initWithFile("missions.plist");
    return true;
}
