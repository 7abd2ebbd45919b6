#pragma once
// A distance constraint between two Verlet points, at the distance they had when it was made.
#include "framework/physics/GameEngineVerletPoint.h"

class GameEngineVerletStick : public NSObject {
public:
    // The points are not retained: the rope's point list owns them.
    bool initWith(GameEngineVerletPoint* pointA, GameEngineVerletPoint* pointB);
    // Moves both points halfway each towards the rest length. Points that coincide have no
    // direction to move along and are left alone.
    void contract();

    GameEngineVerletPoint* pointA() const { return _pointA; }
    GameEngineVerletPoint* pointB() const { return _pointB; }
    float hypotenuse() const { return _hypotenuse; }

private:
    GameEngineVerletPoint* _pointA = nullptr;
    GameEngineVerletPoint* _pointB = nullptr;
    float _hypotenuse = 0;
};
