/*
 * Gives a character two empty arrays and empties them again on release. Physic objects are removed
 * from the front one by one. Then every sprite that is a node is detached from its parent with
 * cleanup before it leaves the array.
 */
#include "framework/characters/GameEngineCharacter.h"

#include "engine/base/QNArray.h"
#include "engine/base/QNNode.h"

bool GameEngineCharacter::init() {
    _sprites = QNArray::array();
    _physicObjects = QNArray::array();
    return true;
}

GameEngineCharacter::~GameEngineCharacter() {
    // Physic objects first: each takes its body and its sprite with it.
    if (_physicObjects) {
        while (_physicObjects->count() > 0) _physicObjects->removeObjectAtIndex(0);
        _physicObjects = nullptr;
    }
    if (_sprites) {
        while (_sprites->count() > 0) {
            if (auto* node = dynamic_cast<QNNode*>(_sprites->objectAtIndex(0))) node->removeFromParentAndCleanup(true);
            _sprites->removeObjectAtIndex(0);
        }
        _sprites = nullptr;
    }
}
