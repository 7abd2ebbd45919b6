#pragma once
// The record of a ground shape's edge fixtures: which body holds them and which level node made
// them. Destroying it removes those fixtures only when asked to keep the body.
#include <cstdint>
#include <vector>

#include "framework/physics/Box2DAdapter.h"
#include "platform/foundation/NSObject.h"

class GameEngineLandscapeNode;
class GameEnginePhysicObject;

class GameEngineLandscapePhysicNode : public NSObject {
public:
    static GameEngineLandscapePhysicNode* physicNode();

    GameEnginePhysicObject* body() const { return _body.get(); }
    void setBody(GameEnginePhysicObject* v);
    const std::vector<b2Fixture*>& fixtures() const { return _fixtures; }
    void setFixtures(std::vector<b2Fixture*> v);
    int32_t fixtureCount() const { return _fixtureCount; }
    void setFixtureCount(int32_t v) { _fixtureCount = v; }
    bool removeFixturesOnDestroy() const { return _removeFixturesOnDestroy; }
    void setRemoveFixturesOnDestroy(bool v) { _removeFixturesOnDestroy = v; }
    bool removeBodyOnDestroy() const { return _removeBodyOnDestroy; }
    void setRemoveBodyOnDestroy(bool v) { _removeBodyOnDestroy = v; }
    GameEngineLandscapeNode* node() const { return _node; }
    void setNode(GameEngineLandscapeNode* v) { _node = v; }

protected:
    ~GameEngineLandscapePhysicNode() override;

private:
    Ref<GameEnginePhysicObject> _body;
    std::vector<b2Fixture*> _fixtures;
    int32_t _fixtureCount = 0;
    bool _removeFixturesOnDestroy = true;
    bool _removeBodyOnDestroy = true;
    GameEngineLandscapeNode* _node = nullptr;  // not retained
};
