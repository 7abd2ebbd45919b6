/*
 * Sizes, checks and fills ghost records in their fixed byte layout. The sprite-update length rule
 * is shared with the validity check, which a record must pass before its fields are trusted. The
 * check reads the head and the count through memcpy, so the record may start at any byte offset.
 */
#include "framework/ghosts/GameEngineGhostRecordBase.h"

#include <cstring>
#include <limits>
#include <string_view>

#include "platform/foundation/Utf8.h"

std::int32_t GameEngineGhostSpriteUpdateSize(std::int64_t count) {
    // The first bound keeps 24 x count within 32 bits. Adding 35 (28 plus 7 to round up) can still
    // pass the limit, hence the second check below.
    if (count < 0 || count > std::numeric_limits<std::int32_t>::max() / 24) return -1;
    // Count 3 gives (72 + 35) / 8 * 8 = 104, and count 0 gives 32.
    const std::int64_t size = (24 * count + 35) / 8 * 8;
    return size > std::numeric_limits<std::int32_t>::max() ? -1 : static_cast<std::int32_t>(size);
}

bool GameEngineGhostRecordIsValid(const void* record, std::int64_t available) {
    if (!record || available < static_cast<std::int64_t>(sizeof(GameEngineGhostRecordBase))) return false;
    const auto* bytes = static_cast<const unsigned char*>(record);
    GameEngineGhostRecordBase head;
    std::memcpy(&head, bytes, sizeof head);
    if (head.size < static_cast<std::int32_t>(sizeof head) || head.size % 8 != 0 || head.size > available) return false;
    switch (head.type) {
        case GameEngineGhostRecordTypeAnimationUpdate:
            return head.size == static_cast<std::int32_t>(sizeof(GameEngineGhostRecordAnimationUpdate));
        case GameEngineGhostRecordTypeAnimationChange:
            return head.size == static_cast<std::int32_t>(sizeof(GameEngineGhostRecordAnimationChange));
        case GameEngineGhostRecordTypeSpriteUpdate: {
            // The count sits inside the smallest sprite update (32 bytes), so read it only then.
            if (head.size < GameEngineGhostSpriteUpdateSize(0)) return false;
            std::int32_t count = 0;
            std::memcpy(&count, bytes + offsetof(GameEngineGhostRecordSpriteUpdate, count), sizeof count);
            return count >= 0 && head.size == GameEngineGhostSpriteUpdateSize(count);
        }
        default:
            return true;
    }
}

void GameEngineGhostRecordSetAnimationName(GameEngineGhostRecordAnimationChange* record, const std::string& name) {
    if (!record) return;
    // Never keep the first bytes of a sequence whose continuation bytes are cut away.
    const std::size_t length =
        platform::utf8PrefixLength(std::string_view(name.c_str(), std::strlen(name.c_str())), sizeof record->name - 1);
    // Zeroing all 64 bytes first supplies the terminator, since length is at most 63, and clears
    // whatever an earlier name left behind.
    std::memset(record->name, 0, sizeof record->name);
    std::memcpy(record->name, name.data(), length);
}
