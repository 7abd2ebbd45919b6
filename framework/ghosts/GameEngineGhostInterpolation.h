#pragma once
// What a replay knows between two position records of one object: a copy of the record just played,
// whose position and values have been turned into per-tick increments, and how far it has come.
#include <cstdint>

#include "framework/ghosts/GameEngineGhostRecordBase.h"
#include "platform/foundation/NSObject.h"

class GameEngineGhostInterpolation : public NSObject {
public:
    static GameEngineGhostInterpolation* interpolationWithAnimationUpdate(const GameEngineGhostRecordAnimationUpdate* record);
    static GameEngineGhostInterpolation* interpolationWithSpriteUpdate(const GameEngineGhostRecordSpriteUpdate* record);

    // Copies the 48-byte record.
    bool initWithAnimationUpdate(const GameEngineGhostRecordAnimationUpdate* record);
    // Copies the record's head, count and `count` entries (28 + 24 x count bytes).
    bool initWithSpriteUpdate(const GameEngineGhostRecordSpriteUpdate* record);

    bool valid() const { return _valid; }
    void setValid(bool valid) { _valid = valid; }
    std::int32_t interpolationCountPlayback() const { return _interpolationCountPlayback; }
    void setInterpolationCountPlayback(std::int32_t count) { _interpolationCountPlayback = count; }
    std::int32_t interpolationCount() const { return _interpolationCount; }
    void setInterpolationCount(std::int32_t count) { _interpolationCount = count; }
    // Owned copies; null when the object is of the other kind. A setter takes over a block from
    // malloc and frees the one it replaces.
    GameEngineGhostRecordAnimationUpdate* interpolationDataAnimationUpdate() const { return _interpolationDataAnimationUpdate; }
    void setInterpolationDataAnimationUpdate(GameEngineGhostRecordAnimationUpdate* data);
    GameEngineGhostRecordSpriteUpdate* interpolationDataSpriteUpdate() const { return _interpolationDataSpriteUpdate; }
    void setInterpolationDataSpriteUpdate(GameEngineGhostRecordSpriteUpdate* data);
    bool interpolationDataValid() const { return _interpolationDataValid; }
    void setInterpolationDataValid(bool valid) { _interpolationDataValid = valid; }

protected:
    ~GameEngineGhostInterpolation() override;

private:
    bool _valid = false;
    std::int32_t _interpolationCountPlayback = 0;
    std::int32_t _interpolationCount = 0;
    GameEngineGhostRecordAnimationUpdate* _interpolationDataAnimationUpdate = nullptr;
    GameEngineGhostRecordSpriteUpdate* _interpolationDataSpriteUpdate = nullptr;
    bool _interpolationDataValid = false;
};
