/*
 * Keeps the single platform service in a global, creating it on first request and clearing the
 * global when it is destroyed.
 */
#include "framework/app/GameEnginePlatform.h"

GameEnginePlatform* gameEnginePlatform = nullptr;

GameEnginePlatform* GameEnginePlatform::Instance() {
    if (!gameEnginePlatform) gameEnginePlatform = new GameEnginePlatform();
    return gameEnginePlatform;
}

GameEnginePlatform::~GameEnginePlatform() {
    if (gameEnginePlatform == this) gameEnginePlatform = nullptr;
}
