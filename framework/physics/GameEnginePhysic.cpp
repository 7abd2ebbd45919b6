/*
 * Holds the lazily created global unit converter; destroying an instance clears the global only
 * when it points to that instance.
 */
#include "framework/physics/GameEnginePhysic.h"

GameEnginePhysic* gameEnginePhysic = nullptr;

GameEnginePhysic* GameEnginePhysic::Instance() {
    if (!gameEnginePhysic) {
        gameEnginePhysic = new GameEnginePhysic();
        gameEnginePhysic->init();
    }
    return gameEnginePhysic;
}

GameEnginePhysic::~GameEnginePhysic() {
    if (gameEnginePhysic == this) gameEnginePhysic = nullptr;
}
