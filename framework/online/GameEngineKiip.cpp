/*
 * Lazily creates the global rewards object and clears the global when that object is destroyed.
 */
#include "framework/online/GameEngineKiip.h"

GameEngineKiip* gameEngineKiip = nullptr;

GameEngineKiip* GameEngineKiip::Instance() {
    if (!gameEngineKiip) {
        gameEngineKiip = new GameEngineKiip();
        gameEngineKiip->init();
    }
    return gameEngineKiip;
}

GameEngineKiip::~GameEngineKiip() {
    if (gameEngineKiip == this) gameEngineKiip = nullptr;
}
