#pragma once
// The two-player service, as much of it as the ghost recorder talks to: the connection flag, the
// current game number, sending one ghost record, the ghost delegate and the delivery of a received
// ghost-record payload. Matchmaking and the session itself are not here; nothing makes an instance,
// so `Instance()` answers null until a transport exists.
#include <cstdint>

#include "platform/foundation/NSObject.h"

struct GameEngineGhostRecordBase;

enum : std::int32_t {
    GameEngineMultiplayerPacketCointoss = 10000,
    GameEngineMultiplayerPacketConfiguration = 10001,
    GameEngineMultiplayerPacketConfigurationRequest = 10002,
    GameEngineMultiplayerPacketConfigurationReply = 10003,
    GameEngineMultiplayerPacketStartGame = 10004,
    GameEngineMultiplayerPacketSynchronizeGameStart = 10005,
    GameEngineMultiplayerPacketSynchronizeGameStartReply = 10006,
    GameEngineMultiplayerPacketGhostRecord = 10007,
    GameEngineMultiplayerPacketGameFinished = 10008,
};

// Receives the peer's ghost records and the start of each new game.
class GameEngineMultiplayerDelegateGhostData {
public:
    virtual ~GameEngineMultiplayerDelegateGhostData() = default;
    // One whole record (its `size` bytes are readable), valid during the call; may be unaligned.
    virtual void receiveGhostData(const GameEngineGhostRecordBase* record) = 0;
    virtual void newMultiplayerGameWithGameId(std::int32_t /*gameId*/) {}
};

class GameEngineMultiplayer : public NSObject {
public:
    // The instance in `gameEngineMultiplayer`; makes none.
    static GameEngineMultiplayer* Instance();

    bool isConnected() const { return _isConnected; }
    std::int32_t gameId() const { return _gameId; }

    // Not retained; a delegate clears itself before it goes.
    GameEngineMultiplayerDelegateGhostData* delegateGhostData() const { return _delegateGhostData; }
    void setDelegateGhostData(GameEngineMultiplayerDelegateGhostData* delegate) { _delegateGhostData = delegate; }

    // Stamps the next process-wide ghost sequence number and this game's id into the record and sends
    // its `size` bytes unreliably as a ghost-record packet.
    void sendGhostRecord(GameEngineGhostRecordBase* record);

    // A ghost-record packet's payload as it came off the wire. Payloads too short for a record head, or
    // whose `size` claims more than arrived, are dropped before anything else is read; a record of
    // another game is dropped as "old package"; the rest go to the ghost delegate.
    void receiveGhostRecordPayload(const void* payload, std::int32_t length);

protected:
    ~GameEngineMultiplayer() override = default;

    // Hands one packet (header and payload) to the transport. None exists yet: nothing is sent.
    virtual void sendPacket(std::int32_t type, const void* data, std::int32_t length, bool reliable);

    bool _isConnected = false;
    std::int32_t _gameId = 0;

private:
    GameEngineMultiplayerDelegateGhostData* _delegateGhostData = nullptr;
};

// Nothing sets it.
extern GameEngineMultiplayer* gameEngineMultiplayer;
