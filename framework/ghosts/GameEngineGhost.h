#pragma once
// Records ghost records tick by tick, keeps them in one growing buffer, saves and loads them as
// "<storage name>_ghost.bin" in the documents folder, streams them to the other player and plays a
// recording back, smoothing position records with per-tick increments. A base class: what is
// recorded and what a played record does to the scene are hooks for a subclass, all empty here.
#include <cstdint>
#include <map>
#include <string>

#include "framework/ghosts/GameEngineGhostInterpolation.h"
#include "framework/ghosts/GameEngineGhostRecordBase.h"
#include "framework/online/GameEngineMultiplayer.h"
#include "platform/foundation/LogThrottle.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/PropertyList.h"

class GameEngineGhost : public NSObject, public GameEngineMultiplayerDelegateGhostData {
public:
    // Key of an object: its record's identifier x 2^32 + the record's type.
    using InterpolationObjects = std::map<std::uint64_t, Ref<GameEngineGhostInterpolation>>;
    static std::uint64_t interpolationKey(std::uint32_t identifier, std::int32_t type) {
        return (static_cast<std::uint64_t>(identifier) << 32) + static_cast<std::uint32_t>(type);
    }

    // The longest recording the recorder makes, and so the most a ghost file may hold: one record
    // as large as the two-player link carries (1008 bytes) on every tick, 60 ticks a second, for
    // 20 minutes (the longest match runs 16.5 minutes of play, plus its stops). The records are
    // never grown past it, and a file whose header claims more is refused before it is inflated.
    static constexpr std::int32_t kMaxRecordsLength =
        GameEngineMultiplayer::kMaxPayload / 8 * 8 * 60 * 60 * 20;
    // The configuration is a few keys a subclass saves.
    static constexpr std::int32_t kMaxConfigurationLength = 1 << 20;

    static GameEngineGhost* ghost();
    bool init();

    // Empty configuration, no buffer, no peer records seen, no longer the service's ghost delegate;
    // says how many lines about lost records were held back. The tick, the read position and the
    // interpolation state stay.
    void reset();
    void newTick() { _tick = static_cast<std::int32_t>(static_cast<std::uint32_t>(_tick) + 1u); }
    // Sends recordUpdate on the first call and every interpolationValue calls after it, or when forced.
    void record(bool force);

    // Recording: send to the peer when sendMultiplayerData is set and the service is connected.
    void sendMultiplayerRecord(GameEngineGhostRecordBase* record);
    // Playing the peer's records: become the service's ghost delegate.
    void receiveMultiplayerData();
    // A peer record: checked, then appended; a record that is not whole or cannot be stored is
    // dropped with a log line.
    void receiveGhostData(const GameEngineGhostRecordBase* record) override;
    void newMultiplayerGameWithGameId(std::int32_t gameId) override { _multiplayerGameId = gameId; }

    // Plays every record due by this tick (shifted by the peer's tick difference when receiving),
    // then advances the interpolations.
    void playback();
    // The record at the read position when due by tick t (the read position moves past it), else null.
    GameEngineGhostRecordBase* getNextRecordUntilTick(std::int32_t t);
    // The first record from the read position on with this type and identifier after tick t; the
    // read position stays.
    GameEngineGhostRecordBase* getNextRecordOfType(std::int32_t type, std::int32_t identifier, std::int32_t afterTick);

    // Record buffer. The makers answer a record at the end of the buffer, or null when it cannot
    // grow (memory, or kMaxRecordsLength reached); a pointer stays valid only until the next call that may grow the buffer.
    bool enlargeBuffer(std::int32_t n);
    GameEngineGhostRecordAnimationUpdate* newAnimationUpdate();
    GameEngineGhostRecordAnimationChange* newAnimationChange();
    GameEngineGhostRecordSpriteUpdate* newSpriteUpdate(std::int32_t count);
    // Copies `size` bytes of a record of at least 24; the room taken is rounded up to a multiple of 8.
    GameEngineGhostRecordBase* newRecordCopy(const GameEngineGhostRecordBase* record);
    bool hasData() const { return _dataSize > 0; }
    void copyGhostDataFrom(const GameEngineGhost* other);

    // The ghost file. Plain storage names only; "" for any other.
    std::string getStoragePath() const;
    // Refused (one line) over a file that a load in this run, by any ghost, could not read whole (the
    // system failed a call, the read ended before the file's size or the file changed meanwhile),
    // until a load reads it whole.
    bool save();
    bool loadGhostDataFromStorage();

    // Hooks.
    virtual void recordUpdate() {}
    virtual void playbackAnimationUpdate(GameEngineGhostRecordAnimationUpdate*) {}
    virtual void playbackAnimationChange(GameEngineGhostRecordAnimationChange*) {}
    virtual void playbackSpriteUpdate(GameEngineGhostRecordSpriteUpdate*) {}
    virtual void playbackAnimationInterpolationUpdate(GameEngineGhostInterpolation*) {}
    virtual void playbackSpriteInterpolationUpdate(GameEngineGhostInterpolation*) {}
    // The configuration read from the file: a dictionary, or None when the file held none.
    virtual void playbackConfigurationChange(const platform::PlistValue&) {}
    // Fill the dictionary saved with the file.
    virtual void saveGhostConfiguration(platform::PlistValue&) {}

    const std::uint8_t* data() const { return _data; }
    std::uint8_t* data() { return _data; }
    std::int32_t dataSize() const { return _dataSize; }
    // Ignored outside 0 to dataBufferSize.
    void setDataSize(std::int32_t size);
    std::int32_t dataBufferSize() const { return _dataBufferSize; }
    std::int32_t dataReadPos() const { return _dataReadPos; }
    void setDataReadPos(std::int32_t position) { _dataReadPos = position; }
    std::int32_t tick() const { return _tick; }
    std::int32_t interpolationValue() const { return _interpolationValue; }
    void setInterpolationValue(std::int32_t value) { _interpolationValue = value; }
    const std::string& storageName() const { return _storageName; }
    void setStorageName(const std::string& name) { _storageName = name; }
    const platform::PlistValue& ghostConfiguration() const { return _ghostConfiguration; }
    void setGhostConfiguration(const platform::PlistValue& configuration) { _ghostConfiguration = configuration; }
    const InterpolationObjects& interpolationObjects() const { return _interpolationObjects; }
    void setInterpolationObjects(const InterpolationObjects& objects) { _interpolationObjects = objects; }
    bool sendMultiplayerData() const { return _sendMultiplayerData; }
    void setSendMultiplayerData(bool send) { _sendMultiplayerData = send; }
    bool recvMultiplayerData() const { return _recvMultiplayerData; }
    std::int32_t peerFirstGhostTick() const { return _peerFirstGhostTick; }
    std::int32_t peerFirstGhostTickDifference() const { return _peerFirstGhostTickDifference; }
    std::int32_t multiplayerGameId() const { return _multiplayerGameId; }

protected:
    ~GameEngineGhost() override;

    std::uint8_t* _data = nullptr;
    std::int32_t _dataSize = 0;
    std::int32_t _dataBufferSize = 0;
    std::int32_t _dataReadPos = 0;
    std::int32_t _tick = 0;
    std::int32_t _interpolationCount = 0;
    std::int32_t _interpolationValue = 8;
    InterpolationObjects _interpolationObjects;
    std::string _storageName;
    bool _sendMultiplayerData = false;
    bool _recvMultiplayerData = false;
    std::int32_t _peerFirstGhostTick = -1;
    std::int32_t _peerFirstGhostTickDifference = 0;
    platform::PlistValue _ghostConfiguration;
    std::int32_t _multiplayerGameId = 0;

private:
    // Room for n more bytes at the end of the buffer, counted into dataSize; null when it cannot grow.
    void* appendRecord(std::int32_t n);
    // The whole record at `position`, or null when what is there is not one.
    GameEngineGhostRecordBase* recordAt(std::int32_t position);
    bool isOtherGame(const GameEngineGhostRecordBase* record) const {
        return _recvMultiplayerData && record->gameId != _multiplayerGameId;
    }
    void playbackPositionRecord(std::int32_t offset, std::int32_t t);
    bool failLoading(const std::string& path, const char* why);

    // Records lost (broken peer records, and any record past the longest recording, which the
    // recorder meets every tick and the peer as often as it likes): one line a second, the rest
    // counted.
    platform::LogThrottle _lostRecordLog{"GameEngineGhost"};
};
