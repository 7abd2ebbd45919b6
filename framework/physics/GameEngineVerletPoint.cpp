/*
 * Moves a point by position Verlet; applyGravity shifts y alone, so the drop persists as velocity
 * through update.
 */
#include "framework/physics/GameEngineVerletPoint.h"

bool GameEngineVerletPoint::init() {
    _gravity = 10;
    return true;
}

void GameEngineVerletPoint::setPos(float x, float y) {
    _x = _oldx = x;
    _y = _oldy = y;
}

void GameEngineVerletPoint::update() {
    const float x = _x, y = _y;
    _x += _x - _oldx;
    _y += _y - _oldy;
    _oldx = x;
    _oldy = y;
}

void GameEngineVerletPoint::applyGravity(float dt) { _y -= dt * _gravity; }
