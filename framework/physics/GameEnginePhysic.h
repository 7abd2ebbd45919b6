#pragma once
// The unit service: the framework measures in screen points, Box2D in metres, 8 points to the metre.
#include "framework/physics/Box2DAdapter.h"
#include "platform/foundation/Geometry.h"
#include "platform/foundation/NSObject.h"

class GameEnginePhysic : public NSObject {
public:
    static constexpr float kPointsPerMeter = 8.0f;

    // First call: creates it into gameEnginePhysic.
    static GameEnginePhysic* Instance();

    bool init() { return true; }
    b2Vec2 convertPointsToMeters(CGPoint p) const { return b2Vec2(p.x * 0.125f, p.y * 0.125f); }
    CGPoint convertMetersToPoints(const b2Vec2& v) const { return CGPointMake(v.x * 8.0f, v.y * 8.0f); }

protected:
    ~GameEnginePhysic() override;
};

extern GameEnginePhysic* gameEnginePhysic;
