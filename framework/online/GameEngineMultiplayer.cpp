#include "framework/online/GameEngineMultiplayer.h"

#include <cstring>

#include "framework/ghosts/GameEngineGhostRecordBase.h"
#include "platform/foundation/Log.h"

GameEngineMultiplayer* gameEngineMultiplayer = nullptr;

namespace {
// Shared by every instance and never reset, so a peer can tell repeated records from new ones.
std::int32_t ghostSequence = 0;
}  // namespace

GameEngineMultiplayer* GameEngineMultiplayer::Instance() { return gameEngineMultiplayer; }

void GameEngineMultiplayer::sendGhostRecord(GameEngineGhostRecordBase* record) {
    if (!record) return;
    record->sequence = ghostSequence;
    ghostSequence = static_cast<std::int32_t>(static_cast<std::uint32_t>(ghostSequence) + 1u);
    record->gameId = _gameId;
    sendPacket(GameEngineMultiplayerPacketGhostRecord, record, record->size, false);
}

void GameEngineMultiplayer::receiveGhostRecordPayload(const void* payload, std::int32_t length) {
    const auto* bytes = static_cast<const unsigned char*>(payload);
    std::int32_t size = 0;
    if (bytes && length >= static_cast<std::int32_t>(sizeof(GameEngineGhostRecordBase)))
        std::memcpy(&size, bytes + offsetof(GameEngineGhostRecordBase, size), sizeof size);
    if (!bytes || length < static_cast<std::int32_t>(sizeof(GameEngineGhostRecordBase)) || size > length) {
        QNLog("GameEngineMultiplayer: dropped ghost record packet of %d bytes (record size %d)", length, size);
        return;
    }
    std::int32_t recordGameId = 0;
    std::memcpy(&recordGameId, bytes + offsetof(GameEngineGhostRecordBase, gameId), sizeof recordGameId);
    if (recordGameId != _gameId) {
        QNLog("old package");
        return;
    }
    if (_delegateGhostData) _delegateGhostData->receiveGhostData(reinterpret_cast<const GameEngineGhostRecordBase*>(bytes));
}

void GameEngineMultiplayer::sendPacket(std::int32_t, const void*, std::int32_t, bool) {}
