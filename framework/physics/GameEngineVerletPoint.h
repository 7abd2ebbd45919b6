#pragma once
// One mass point of a Verlet rope: its position and its position before the last step, so that
// the step carries the last movement on (position Verlet). Points, y up.
#include "platform/foundation/NSObject.h"

class GameEngineVerletPoint : public NSObject {
public:
    bool init();
    // At rest at (x, y).
    void setPos(float x, float y);
    void update();
    void applyGravity(float dt);

    float x() const { return _x; }
    void setX(float v) { _x = v; }
    float y() const { return _y; }
    void setY(float v) { _y = v; }
    float oldx() const { return _oldx; }
    float oldy() const { return _oldy; }
    float gravity() const { return _gravity; }
    void setGravity(float v) { _gravity = v; }

private:
    float _x = 0, _y = 0;
    float _oldx = 0, _oldy = 0;
    float _gravity = 10;
};
