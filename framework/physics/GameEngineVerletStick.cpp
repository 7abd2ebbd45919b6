/*
 * Keeps two Verlet points at the length they had when initWith ran; each contract call moves both
 * along their joining line by equal amounts to restore that length.
 */
#include "framework/physics/GameEngineVerletStick.h"

#include <cmath>

bool GameEngineVerletStick::initWith(GameEngineVerletPoint* pointA, GameEngineVerletPoint* pointB) {
    if (!pointA || !pointB) return false;
    _pointA = pointA;
    _pointB = pointB;
    _hypotenuse = std::hypot(pointB->x() - pointA->x(), pointB->y() - pointA->y());
    return true;
}

void GameEngineVerletStick::contract() {
    const float ax = _pointA->x(), ay = _pointA->y(), bx = _pointB->x(), by = _pointB->y();
    const float dx = bx - ax, dy = by - ay;
    const float d = std::hypot(dx, dy);
    if (!(d > 0)) return;
    // Each point takes half the error. With d 12 and rest length 10, k is -1/12, so A moves dx/12
    // towards B, B moves dx/12 towards A, and the gap shrinks to 10.
    const float k = (_hypotenuse - d) / d * 0.5f;
    _pointA->setX(ax - k * dx);
    _pointA->setY(ay - k * dy);
    _pointB->setX(bx + k * dx);
    _pointB->setY(by + k * dy);
}
