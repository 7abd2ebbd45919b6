#pragma once
// The two-player session: finds the opponent's match, tosses a coin for the server role, agrees a
// match configuration, synchronises the start of each game, carries ghost records and exchanges the
// results. Every packet is a 12-byte little-endian header (number, type, payload length 0-1011) and
// its payload; dictionaries travel as binary property lists. Peer packets are checked before anything
// reads them. The game-specific parts are hooks a subclass fills; nothing makes an instance.
#include <cstdint>
#include <string>

#include "platform/foundation/LogThrottle.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/PropertyList.h"
#include "platform/gamenet/GKMatch.h"

struct GameEngineGhostRecordBase;
class GameEngineMessageView;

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

// Every method optional.
class GameEngineMultiplayerDelegate {
public:
    virtual ~GameEngineMultiplayerDelegate() = default;
    virtual void multiplayerCancelled() {}
    virtual void multiplayerConnecting() {}
    virtual void multiplayerConnected() {}
    virtual void multiplayerDisconnected() {}
    virtual void multiplayerStartGame() {}
    virtual void multiplayerReStartGame() {}
    virtual void multiplayerReceiveGameFinish(const platform::PlistValue& /*dict*/) {}
};

// Receives the peer's ghost records and the start of each new game.
class GameEngineMultiplayerDelegateGhostData {
public:
    virtual ~GameEngineMultiplayerDelegateGhostData() = default;
    // One whole record (its `size` bytes are readable), valid during the call; may be unaligned.
    virtual void receiveGhostData(const GameEngineGhostRecordBase* record) = 0;
    virtual void newMultiplayerGameWithGameId(std::int32_t /*gameId*/) {}
};

class GameEngineMultiplayer : public NSObject, public GKMatchDelegate {
public:
    static constexpr int kHeaderBytes = 12;
    static constexpr int kMaxPayload = 1011;

    // The instance in `gameEngineMultiplayer`; makes none.
    static GameEngineMultiplayer* Instance();
    bool init();

    // ---- matchmaking and the match ----
    // Resets, shows "Looking for other players..." and waits for the matchmaker to hand over a match.
    void createMultiplayerGame(GameEngineMultiplayerDelegate* delegate);
    void matchmakerViewControllerWasCancelled();
    void matchmakerViewControllerDidFailWithError(const std::string& error);
    void matchmakerViewControllerDidFindMatch(GKMatch* match);
    void matchmakerViewControllerWasCancelledSync();
    void matchmakerViewControllerError();
    void matchmakerViewControllerFindMatch();
    void matchConnectionWithPlayerFailed(GKMatch* match, const std::string& playerID, const std::string& error);
    void matchDidFailWithError(GKMatch* match, const std::string& error);
    void lookupPlayers();
    void matchStarted();
    void matchEnded();
    void reset();
    void close();
    void invalidateMatch();

    // GKMatchDelegate
    void matchDidReceiveData(GKMatch* match, const unsigned char* data, size_t length,
                             const std::string& playerID) override;
    void matchPlayerDidChangeState(GKMatch* match, const std::string& playerID, GKPlayerConnectionState state) override;

    // ---- messages ----
    void showMessage(const std::string& text, bool modal);
    void hideMessage();
    // YES when a modal message is shown (a touch then cancels the wait).
    bool handleMessageCancel() const { return _messageView && _messageViewIsModal; }

    // ---- the session ----
    // Hands one packet to the match; a payload over 1011 bytes is refused silently and costs no number.
    virtual void sendPacket(std::int32_t type, const void* data, std::int32_t length, bool reliable);
    void startCointoss();
    void cointoss();
    // A dictionary from a binary property list; None when the bytes are no dictionary. Without
    // `error` a refusal is logged here, with it the reason goes there.
    static platform::PlistValue dictFromData(const void* data, std::int32_t length, std::string* error = nullptr);
    // What reading a payload's binary list may build, beside the reader's own stacks, whatever its
    // size, counting a text at every reference as if each were a copy (the reader builds a text
    // named many times once and shares it). Writers name an equal text once: one byte a reference,
    // to a text whose bytes of UTF-16 make up to 1.5 of UTF-8. So a packet that names no container
    // twice counts at most 398 kB (391 kB the most counted, by hand; the binary writer's worst, one
    // text of 224 three-byte characters named 477 times, 363 kB): 448 KiB in all. Its values
    // themselves (nodes and entries, text aside) take at most 69,320 B (an entry for every two
    // bytes, 144 B with its key; the writer's most, 28 dictionaries of the same 14 keys, 58 kB):
    // 68 KiB, which is what a packet really builds beside its distinct texts, a key named in many
    // dictionaries shared as a text is. Only containers named twice, which no writer of the game's
    // values makes, go past either: a pump turn reads at most 16 packets.
    static constexpr size_t kPayloadNodeBytes = size_t(68) << 10;
    static constexpr size_t kPayloadBuildBytes = size_t(448) << 10;
    static size_t payloadReadBudget();
    void sendConfigurationPacket();
    void sendConfigurationRequestPacket();
    void configurationReceived(const platform::PlistValue& dict);
    void synchronizeGameConfiguration();
    // Called every frame with the time step until it answers YES (both devices on the same game).
    bool synchronizeGameStart(float dt);
    // Stamps the next process-wide ghost sequence number and this game's id and sends the record.
    void sendGhostRecord(GameEngineGhostRecordBase* record);
    void sendGameFinished();
    // A ghost-record payload: records of another game are dropped as "old package", the rest go to
    // the ghost delegate. Payloads too short for a head or whose size claims more are dropped.
    void receiveGhostRecordPayload(const void* payload, std::int32_t length);
    // Whether a ghost-record packet's payload is one whole record of a known type.
    static bool ghostRecordFits(const unsigned char* payload, std::int32_t length);

    // ---- hooks for the game ----
    virtual void getMatchConfigurationData(platform::PlistValue& /*dict*/) {}
    // `reply` is null when the dictionary is the peer's accepted reply.
    virtual void setMatchConfigurationData(const platform::PlistValue& /*dict*/, platform::PlistValue* /*reply*/) {}
    virtual void getGameFinishData(platform::PlistValue& /*dict*/) {}

    // ---- properties ----
    GameEngineMultiplayerDelegate* delegate() const { return _delegate; }
    void setDelegate(GameEngineMultiplayerDelegate* delegate) { _delegate = delegate; }
    // Not retained; a delegate clears itself before it goes.
    GameEngineMultiplayerDelegateGhostData* delegateGhostData() const { return _delegateGhostData; }
    void setDelegateGhostData(GameEngineMultiplayerDelegateGhostData* delegate) { _delegateGhostData = delegate; }
    GKMatch* match() const { return _match.get(); }
    const platform::PlistValue& playersDict() const { return _playersDict; }
    const std::string& peerName() const { return _peerName; }
    const std::string& peerNameShort() const { return _peerNameShort; }
    bool isConnected() const { return _isConnected; }
    bool isServer() const { return _isServer; }
    bool isClient() const { return _isClient; }
    std::int32_t gameId() const { return _gameId; }
    const platform::PlistValue& matchConfigurationDict() const { return _matchConfigurationDict; }
    const platform::PlistValue& gameFinishDict() const { return _gameFinishDict; }
    int multiplayerState() const { return _multiplayerState; }
    std::int32_t packetNumber() const { return _packetNumber; }
    std::uint32_t uniqueID() const { return _uniqueID; }
    GameEngineMessageView* messageView() const { return _messageView; }

protected:
    ~GameEngineMultiplayer() override;

    void receivePacket(std::int32_t type, const unsigned char* payload, std::int32_t length);
    bool sendDictionary(std::int32_t type, const platform::PlistValue& dict, const char* failure);

    int _multiplayerState = 0;
    bool _peerStartedNewGame = false;
    std::int32_t _gameId = 0;
    std::int32_t _gameIdPeer = -1;
    std::int32_t _packetNumber = 0;
    std::uint32_t _uniqueID = 0;
    bool _isConnected = false;
    bool _isServer = false;
    bool _isClient = false;
    bool _versionMismatch = false;
    GameEngineMultiplayerDelegate* _delegate = nullptr;
    Ref<GKMatch> _match;
    GameEngineMessageView* _messageView = nullptr;  // retained
    bool _messageViewIsModal = false;
    platform::PlistValue _playersDict;
    std::string _peerName;
    std::uint32_t _peerUniqueID = 0;
    std::int32_t _configurationRequestToken = 0;
    bool _peerSynchronized = false;
    platform::PlistValue _gameFinishDict;
    float _nextSynchronizeGameStartSendTime = 0;
    std::string _peerNameShort;
    platform::PlistValue _matchConfigurationDict;

private:
    GameEngineMultiplayerDelegateGhostData* _delegateGhostData = nullptr;
    unsigned _lookupGeneration = 0;
    // The peer decides how often its packets are refused, ignored or old: every line about them goes
    // through one throttle, at most one a second, the rest counted.
    platform::LogThrottle _peerLog{"GameEngineMultiplayer"};
    void refusePacket(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // One packet from the current match's peer: checked, then handled.
    void receiveData(const unsigned char* data, size_t length);
    // A dictionary payload, or None with a refusal line.
    platform::PlistValue dictFromPeer(const unsigned char* payload, std::int32_t length);
};

// Nothing sets it.
extern GameEngineMultiplayer* gameEngineMultiplayer;
