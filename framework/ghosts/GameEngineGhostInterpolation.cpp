/*
 * Builds interpolation objects that each own a malloc'd copy of an animation update or a sprite
 * update record. A factory creates the object and passes it, with the outcome of its init, to
 * autoreleasedIf. The init copies the record's bytes and hands the copy to a setter, which frees
 * whatever block it replaces. The destructor frees both copies.
 */
#include "framework/ghosts/GameEngineGhostInterpolation.h"

#include <cstdlib>
#include <cstring>

GameEngineGhostInterpolation* GameEngineGhostInterpolation::interpolationWithAnimationUpdate(
    const GameEngineGhostRecordAnimationUpdate* record) {
    auto* interpolation = new GameEngineGhostInterpolation();
    return autoreleasedIf(interpolation, interpolation->initWithAnimationUpdate(record));
}

GameEngineGhostInterpolation* GameEngineGhostInterpolation::interpolationWithSpriteUpdate(
    const GameEngineGhostRecordSpriteUpdate* record) {
    auto* interpolation = new GameEngineGhostInterpolation();
    return autoreleasedIf(interpolation, interpolation->initWithSpriteUpdate(record));
}

bool GameEngineGhostInterpolation::initWithAnimationUpdate(const GameEngineGhostRecordAnimationUpdate* record) {
    if (!record) return false;
    // The block comes from malloc rather than new because the setters and the destructor release
    // it with free.
    void* copy = std::malloc(sizeof(GameEngineGhostRecordAnimationUpdate));
    if (!copy) return false;
    std::memcpy(copy, record, sizeof(GameEngineGhostRecordAnimationUpdate));
    setInterpolationDataAnimationUpdate(static_cast<GameEngineGhostRecordAnimationUpdate*>(copy));
    return true;
}

bool GameEngineGhostInterpolation::initWithSpriteUpdate(const GameEngineGhostRecordSpriteUpdate* record) {
    if (!record || record->count < 0) return false;
    // A count of 3 copies 28 + 72 = 100 bytes, leaving out the padding that rounds the stored
    // record up to 104. A negative count was refused above, so it never becomes a huge length.
    const std::size_t length =
        GameEngineGhostRecordSpriteUpdate::kSpritesOffset + sizeof(GameEngineGhostSprite) * static_cast<std::size_t>(record->count);
    void* copy = std::malloc(length);
    if (!copy) return false;
    std::memcpy(copy, record, length);
    setInterpolationDataSpriteUpdate(static_cast<GameEngineGhostRecordSpriteUpdate*>(copy));
    return true;
}

void GameEngineGhostInterpolation::setInterpolationDataAnimationUpdate(GameEngineGhostRecordAnimationUpdate* data) {
    // Setting the block already held must not free it, or the object would keep a dangling
    // pointer.
    if (data == _interpolationDataAnimationUpdate) return;
    std::free(_interpolationDataAnimationUpdate);
    _interpolationDataAnimationUpdate = data;
}

void GameEngineGhostInterpolation::setInterpolationDataSpriteUpdate(GameEngineGhostRecordSpriteUpdate* data) {
    if (data == _interpolationDataSpriteUpdate) return;
    std::free(_interpolationDataSpriteUpdate);
    _interpolationDataSpriteUpdate = data;
}

GameEngineGhostInterpolation::~GameEngineGhostInterpolation() {
    std::free(_interpolationDataAnimationUpdate);
    std::free(_interpolationDataSpriteUpdate);
}
