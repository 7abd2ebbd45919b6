/*
 * Makes autoreleased records of a ground shape's edge fixtures. Destruction destroys those
 * fixtures through the body only when the body is kept and fixture removal is on.
 */
#include "framework/levels/GameEngineLandscapePhysicNode.h"

#include "framework/physics/GameEnginePhysicObject.h"

GameEngineLandscapePhysicNode* GameEngineLandscapePhysicNode::physicNode() {
    auto* node = new GameEngineLandscapePhysicNode();
    return autoreleasedIf(node, true);
}

// Both flags start true, so by default nothing is destroyed here. The loop stops at whichever ends
// first, the count or the vector.
GameEngineLandscapePhysicNode::~GameEngineLandscapePhysicNode() {
    // Through the object: it ignores fixtures its body no longer has (or a body already gone).
    if (!_removeBodyOnDestroy && _removeFixturesOnDestroy && _body)
        for (int32_t i = 0; i < _fixtureCount && i < static_cast<int32_t>(_fixtures.size()); ++i)
            _body->destroyFixture(_fixtures[static_cast<size_t>(i)]);
    _fixtures.clear();
    _body = nullptr;
}

void GameEngineLandscapePhysicNode::setBody(GameEnginePhysicObject* v) { _body = v; }
void GameEngineLandscapePhysicNode::setFixtures(std::vector<b2Fixture*> v) { _fixtures = std::move(v); }
