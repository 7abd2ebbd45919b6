#pragma once
// Ghost records: packed 32-bit fields in the device's (little-endian) byte order, every record a
// multiple of 8 bytes long, so records follow each other in a buffer without gaps and each starts at
// a multiple of 8. The same bytes travel to the other player unchanged, so the layout is fixed here.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/characters/GameEngineAnimatedCharacterTransition.h"
#include "platform/foundation/Geometry.h"

static_assert(std::endian::native == std::endian::little, "ghost records are little-endian on the wire and on disk");

enum : std::int32_t {
    GameEngineGhostRecordTypeAnimationUpdate = 0,
    GameEngineGhostRecordTypeAnimationChange = 1,
    GameEngineGhostRecordTypeSpriteUpdate = 2,
};

// The head every record starts with.
struct GameEngineGhostRecordBase {
    std::int32_t type;
    std::uint32_t identifier;
    std::int32_t sequence;  // stamped by the two-player service when sent
    std::int32_t gameId;    // stamped by the two-player service when sent
    std::int32_t size;      // whole record, bytes
    std::int32_t tick;
};

struct GameEngineGhostRecordAnimationUpdate {
    GameEngineGhostRecordBase head;
    std::int32_t interpolation;
    CGPoint position;
    float value1;
    float value2;
    float value3;
};

struct GameEngineGhostRecordAnimationChange {
    GameEngineGhostRecordBase head;
    char name[64];  // zero-terminated
    GameEngineAnimatedCharacterTransition transition;
    std::int32_t padding;
};

struct GameEngineGhostSprite {
    std::int32_t identifier;
    CGPoint position;
    float value1;
    float value2;
    float value3;
};

// Followed by `count` sprite entries and padding up to the next multiple of 8.
struct GameEngineGhostRecordSpriteUpdate {
    GameEngineGhostRecordBase head;
    std::int32_t count;

    GameEngineGhostSprite* sprites() {
        return reinterpret_cast<GameEngineGhostSprite*>(reinterpret_cast<unsigned char*>(this) + kSpritesOffset);
    }
    const GameEngineGhostSprite* sprites() const {
        return reinterpret_cast<const GameEngineGhostSprite*>(reinterpret_cast<const unsigned char*>(this) + kSpritesOffset);
    }
    static constexpr std::size_t kSpritesOffset = 28;
};

static_assert(sizeof(GameEngineGhostRecordBase) == 24);
static_assert(offsetof(GameEngineGhostRecordBase, identifier) == 4 && offsetof(GameEngineGhostRecordBase, sequence) == 8 &&
              offsetof(GameEngineGhostRecordBase, gameId) == 12 && offsetof(GameEngineGhostRecordBase, size) == 16 &&
              offsetof(GameEngineGhostRecordBase, tick) == 20);
static_assert(sizeof(GameEngineGhostRecordAnimationUpdate) == 48);
static_assert(offsetof(GameEngineGhostRecordAnimationUpdate, interpolation) == 24 &&
              offsetof(GameEngineGhostRecordAnimationUpdate, position) == 28 &&
              offsetof(GameEngineGhostRecordAnimationUpdate, value1) == 36 &&
              offsetof(GameEngineGhostRecordAnimationUpdate, value2) == 40 &&
              offsetof(GameEngineGhostRecordAnimationUpdate, value3) == 44);
static_assert(sizeof(GameEngineGhostRecordAnimationChange) == 120);
static_assert(offsetof(GameEngineGhostRecordAnimationChange, name) == 24 &&
              offsetof(GameEngineGhostRecordAnimationChange, transition) == 88 &&
              offsetof(GameEngineGhostRecordAnimationChange, padding) == 116);
static_assert(sizeof(GameEngineGhostSprite) == 24);
static_assert(offsetof(GameEngineGhostSprite, position) == 4 && offsetof(GameEngineGhostSprite, value1) == 12 &&
              offsetof(GameEngineGhostSprite, value2) == 16 && offsetof(GameEngineGhostSprite, value3) == 20);
static_assert(sizeof(GameEngineGhostRecordSpriteUpdate) == 28 &&
              offsetof(GameEngineGhostRecordSpriteUpdate, count) == 24);

// Length of a sprite update with `count` entries: 28 + 24 x count rounded up to a multiple of 8.
// -1 for a negative count or one whose length does not fit 32 bits.
std::int32_t GameEngineGhostSpriteUpdateSize(std::int64_t count);

// Whether the bytes at `record` (at least 24 of them, `available` in all) hold one whole record:
// `size` at least 24, a multiple of 8, within `available`, and right for its type (48 for an
// animation update, 120 for an animation change, the sprite-update length for its count).
// Other types only need the general rules. Reads through memcpy, so `record` may be unaligned.
bool GameEngineGhostRecordIsValid(const void* record, std::int64_t available);

// Copies a name into an animation change's name field: cut to 63 bytes without splitting a UTF-8
// sequence, zero-terminated, the rest of the field zeroed.
void GameEngineGhostRecordSetAnimationName(GameEngineGhostRecordAnimationChange* record, const std::string& name);
