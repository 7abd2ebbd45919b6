/*
 * Records a run as tick-stamped records appended to one growing byte buffer, plays them back tick
 * by tick, and saves or loads them as a gzip file. The newAnimationUpdate, newSpriteUpdate and
 * newAnimationChange calls append zeroed records stamped with _tick. playback moves _dataReadPos
 * through the records due by now, calls the hooks, and sets per-tick increments toward each
 * object's next update, which its interpolation loop then applies. In two-player mode, peer
 * records are copied into the same buffer, with ticks shifted by the gap seen at the first one.
 */
#include "framework/ghosts/GameEngineGhost.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <set>
#include <vector>

#include "framework/services/NSDataExtension.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"

namespace {

// Five int32 fields, written in this order by save: the version, the configuration offset, the
// configuration length, the records offset and the records length.
constexpr std::int32_t kHeaderSize = 20;
// The longest recording compresses to at most a little more than itself.
constexpr std::size_t kGhostFileBudget = std::size_t(kHeaderSize) + GameEngineGhost::kMaxConfigurationLength +
                                         GameEngineGhost::kMaxRecordsLength + (1u << 20);
// Written as the first header field; a load refuses any file whose first field differs.
constexpr std::int32_t kGhostFileVersion = 1;
// Room added beyond what a record needs, at least; the buffer grows by doubling once it is larger,
// so a long recording is copied a few times, not once every few hundred records.
constexpr std::int64_t kBufferSlack = 8192;

// The sum is done in unsigned arithmetic, so going past the int32 range wraps modulo 2^32 instead
// of being signed overflow; ticks are shifted with it.
std::int32_t wrappingAdd(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
std::int32_t wrappingSub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
// Records are stepped over in multiples of 8 bytes: for example, 20 becomes 24, and 24 stays 24.
std::int64_t roundUp8(std::int64_t n) { return (n + 7) / 8 * 8; }

// The recordings a load this run could not read whole (a failed call, a read cut short, a file that
// changed while read): each may be whole on disk, so no ghost saves over it, whichever ghost loaded
// it, until one reads it whole.
std::set<std::string>& unreadRecordings() {
    // A function-local static is built on first use and shared by every ghost in the process.
    static std::set<std::string> paths;
    return paths;
}

// memcpy reads from any alignment; the value is in the machine's own byte order, the same order
// appendInt32 writes.
std::int32_t readInt32(const std::uint8_t* bytes) {
    std::int32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}
void appendInt32(std::vector<std::uint8_t>& out, std::int32_t value) {
    const size_t at = out.size();
    out.resize(at + sizeof value);
    std::memcpy(out.data() + at, &value, sizeof value);
}

}  // namespace

// init always returns true, so here autoreleasedIf is always told that init succeeded.
GameEngineGhost* GameEngineGhost::ghost() {
    auto* ghost = new GameEngineGhost();
    return autoreleasedIf(ghost, ghost->init());
}

bool GameEngineGhost::init() {
    reset();
    // With 8, record() stores an update on every eighth call; a count of 0 makes the next call
    // record.
    _interpolationValue = 8;
    _interpolationCount = 0;
    _interpolationObjects.clear();
    return true;
}

GameEngineGhost::~GameEngineGhost() {
    // reset also frees the buffer and detaches this ghost as the multiplayer ghost-data delegate.
    reset();
    _ghostConfiguration = platform::PlistValue();
    _interpolationObjects.clear();
}

void GameEngineGhost::reset() {
    // The log is flushed before anything else is cleared.
    _lostRecordLog.flush();
    _ghostConfiguration = platform::PlistValue::makeDict();
    // -1 means no peer record has arrived yet, and playback waits in two-player mode until one
    // does.
    _peerFirstGhostTick = -1;
    _peerFirstGhostTickDifference = 0;
    // The delegate is cleared only when it is this ghost, so a delegate set by another ghost
    // stays.
    if (GameEngineMultiplayer* multiplayer = GameEngineMultiplayer::Instance())
        if (multiplayer->delegateGhostData() == this) multiplayer->setDelegateGhostData(nullptr);
    std::free(_data);
    _data = nullptr;
    _dataSize = 0;
    _dataBufferSize = 0;
}

void GameEngineGhost::record(bool force) {
    // Trace with _interpolationValue 8: call 1 records and sets the count to 1, calls 2 to 8 raise
    // it to 8, call 9 records again. So calls 1, 9, 17 and so on record. force records at once and
    // restarts the count.
    if (force || _interpolationCount == 0 || _interpolationCount >= _interpolationValue) {
        recordUpdate();
        _interpolationCount = 1;
    } else {
        ++_interpolationCount;
    }
}

// --- Two-player ---

void GameEngineGhost::sendMultiplayerRecord(GameEngineGhostRecordBase* record) {
    if (!_sendMultiplayerData || !record) return;
    GameEngineMultiplayer* multiplayer = GameEngineMultiplayer::Instance();
    // Sent only while _sendMultiplayerData is set and the multiplayer instance exists and is
    // connected.
    if (multiplayer && multiplayer->isConnected()) multiplayer->sendGhostRecord(record);
}

void GameEngineGhost::receiveMultiplayerData() {
    // From now on, playback holds back until the first peer record fixes the tick offset.
    _recvMultiplayerData = true;
    if (GameEngineMultiplayer* multiplayer = GameEngineMultiplayer::Instance()) multiplayer->setDelegateGhostData(this);
}

void GameEngineGhost::receiveGhostData(const GameEngineGhostRecordBase* record) {
    if (!record) return;
    GameEngineGhostRecordBase head;
    // The header is copied out by memcpy, so the incoming record is read whatever its alignment;
    // its size field is what the validity check is given.
    std::memcpy(&head, record, sizeof head);
    if (!GameEngineGhostRecordIsValid(record, head.size)) {
        _lostRecordLog.log("GameEngineGhost: dropped peer ghost record of type %d and size %d", head.type, head.size);
        return;
    }
    // A whole record is only refused room, and enlargeBuffer has said so.
    GameEngineGhostRecordBase* copy = newRecordCopy(record);
    if (!copy) return;
    // The first peer record fixes the offset. For example, with the peer at tick 1000 and ours at
    // 40, the difference is 960, so at our tick 50 playback plays peer records up to 1010.
    if (_peerFirstGhostTick == -1) {
        _peerFirstGhostTick = copy->tick;
        _peerFirstGhostTickDifference = wrappingSub(copy->tick, _tick);
    }
}

// --- Playback ---

GameEngineGhostRecordBase* GameEngineGhost::recordAt(std::int32_t position) {
    // Hands back a record only at an offset that is a multiple of 8, whose header fits in
    // _dataSize and whose size, rounded up to 8, still fits. For example, with _dataSize 48, a
    // record of size 20 at offset 24 needs 24 bytes and fits exactly.
    if (!_data || position < 0 || position % 8 != 0) return nullptr;
    const std::int64_t available = static_cast<std::int64_t>(_dataSize) - position;
    if (available < static_cast<std::int64_t>(sizeof(GameEngineGhostRecordBase))) return nullptr;
    auto* record = reinterpret_cast<GameEngineGhostRecordBase*>(_data + position);
    if (record->size < static_cast<std::int32_t>(sizeof(GameEngineGhostRecordBase)) || roundUp8(record->size) > available)
        return nullptr;
    return record;
}

GameEngineGhostRecordBase* GameEngineGhost::getNextRecordUntilTick(std::int32_t t) {
    // Records that are damaged or from another game are stepped past with a log line and the loop
    // goes on. The first record that is due is consumed and returned.
    while (GameEngineGhostRecordBase* record = recordAt(_dataReadPos)) {
        const auto step = static_cast<std::int32_t>(roundUp8(record->size));
        // Validity is judged against the bytes left from the read position to the end of the data.
        if (!GameEngineGhostRecordIsValid(record, _dataSize - _dataReadPos)) {
            _lostRecordLog.log("GameEngineGhost: skip damaged ghost record at %d", _dataReadPos);
            _dataReadPos += step;
            continue;
        }
        if (isOtherGame(record)) {
            _dataReadPos += step;
            _lostRecordLog.log("GameEngineGhost: skip ghost packet from last game");
            continue;
        }
        // A record beyond t is left at the read position, so the next call sees it again.
        if (t < record->tick) return nullptr;
        _dataReadPos += step;
        return record;
    }
    return nullptr;
}

GameEngineGhostRecordBase* GameEngineGhost::getNextRecordOfType(std::int32_t type, std::int32_t identifier,
                                                                std::int32_t afterTick) {
    // Records of another game are passed over quietly: the read position reaches them later and
    // reports each one once.
    std::int32_t position = _dataReadPos;
    // Scans ahead from the read position without moving it. Only a record of the wanted type and
    // identifier with a tick strictly after afterTick matches; identifier is compared as unsigned.
    while (GameEngineGhostRecordBase* record = recordAt(position)) {
        if (GameEngineGhostRecordIsValid(record, _dataSize - position) && !isOtherGame(record) && record->type == type &&
            record->identifier == static_cast<std::uint32_t>(identifier) && record->tick > afterTick)
            return record;
        position += static_cast<std::int32_t>(roundUp8(record->size));
    }
    return nullptr;
}

void GameEngineGhost::playback() {
    // In two-player mode, nothing plays, interpolation included, until the first peer record has
    // set the offset.
    std::int32_t t = _tick;
    if (_recvMultiplayerData) {
        if (_peerFirstGhostTick == -1) return;
        t = wrappingAdd(t, _peerFirstGhostTickDifference);
    }
    // Plays every record whose tick is at or before t, in buffer order.
    while (GameEngineGhostRecordBase* record = getNextRecordUntilTick(t)) {
        // Hooks may grow or replace the buffer: find the record again by its offset afterwards.
        const auto offset = static_cast<std::int32_t>(reinterpret_cast<std::uint8_t*>(record) - _data);
        switch (record->type) {
            // Update records also start interpolation toward the same object's next record;
            // animation changes start none.
            case GameEngineGhostRecordTypeAnimationUpdate:
                playbackAnimationUpdate(reinterpret_cast<GameEngineGhostRecordAnimationUpdate*>(record));
                playbackPositionRecord(offset, t);
                break;
            case GameEngineGhostRecordTypeSpriteUpdate:
                playbackSpriteUpdate(reinterpret_cast<GameEngineGhostRecordSpriteUpdate*>(record));
                playbackPositionRecord(offset, t);
                break;
            case GameEngineGhostRecordTypeAnimationChange:
                playbackAnimationChange(reinterpret_cast<GameEngineGhostRecordAnimationChange*>(record));
                break;
            default:
                break;
        }
    }

    // A snapshot, so hooks may change the objects meanwhile.
    const std::vector<std::pair<std::uint64_t, Ref<GameEngineGhostInterpolation>>> objects(_interpolationObjects.begin(),
                                                                                            _interpolationObjects.end());
    for (const auto& [key, interpolation] : objects) {
        const std::int32_t count = interpolation->interpolationCount();
        // A count of 0, as set when a position record has just played, skips the step this tick;
        // stepping begins on the next tick.
        if (interpolation->valid() && count != 0) {
            // Said once, on the first tick past the next record's.
            if (interpolation->interpolationCountPlayback() < count &&
                static_cast<std::int64_t>(interpolation->interpolationCountPlayback()) + 1 == count)
                QNLog("interpolation too much, next position update record should have been available already (id %d)",
                      static_cast<int>(key >> 32));
            if (interpolation->interpolationDataAnimationUpdate())
                playbackAnimationInterpolationUpdate(interpolation);
            else if (interpolation->interpolationDataSpriteUpdate())
                playbackSpriteInterpolationUpdate(interpolation);
        }
        // Every object's count advances once per tick, valid or not, and stops at the int32
        // maximum instead of overflowing.
        const std::int32_t after = interpolation->interpolationCount();
        if (after < std::numeric_limits<std::int32_t>::max()) interpolation->setInterpolationCount(after + 1);
    }
}

void GameEngineGhost::playbackPositionRecord(std::int32_t offset, std::int32_t t) {
    // The record is looked up again by offset, because a hook may have moved the buffer since its
    // pointer was taken.
    GameEngineGhostRecordBase* record = recordAt(offset);
    if (!record || !GameEngineGhostRecordIsValid(record, _dataSize - offset)) return;
    const std::int32_t type = record->type;
    const std::uint64_t key = interpolationKey(record->identifier, type);
    auto found = _interpolationObjects.find(key);
    // A plain pointer is enough here, since the map keeps a Ref to the object.
    GameEngineGhostInterpolation* interpolation = found != _interpolationObjects.end() ? found->second.get() : nullptr;

    // The same object's next record of this type sets how many ticks the increments spread over;
    // without one the interpolation stops. Answers that record, or nullptr.
    auto nextRecord = [&]() -> const GameEngineGhostRecordBase* {
        const GameEngineGhostRecordBase* next =
            getNextRecordOfType(type, static_cast<std::int32_t>(record->identifier), t);
        if (!next) {
            interpolation->setValid(false);
            return nullptr;
        }
        // getNextRecordOfType only returns records with a tick after t, so ticks is at least 1 and
        // the divisions below never divide by zero; values above the int32 range are capped.
        const std::int64_t ticks = static_cast<std::int64_t>(next->tick) - t;
        interpolation->setInterpolationCountPlayback(
            static_cast<std::int32_t>(std::min<std::int64_t>(ticks, std::numeric_limits<std::int32_t>::max())));
        return next;
    };

    if (type == GameEngineGhostRecordTypeAnimationUpdate) {
        const auto* update = reinterpret_cast<const GameEngineGhostRecordAnimationUpdate*>(record);
        // A new object is made when there is none for this key or the one there holds no animation
        // data.
        if (!interpolation || !interpolation->interpolationDataAnimationUpdate()) {
            interpolation = GameEngineGhostInterpolation::interpolationWithAnimationUpdate(update);
            if (!interpolation) return;
            _interpolationObjects[key] = interpolation;
        }
        const auto* next = reinterpret_cast<const GameEngineGhostRecordAnimationUpdate*>(nextRecord());
        if (!next) return;
        const auto steps = static_cast<float>(interpolation->interpolationCountPlayback());
        GameEngineGhostRecordAnimationUpdate* increments = interpolation->interpolationDataAnimationUpdate();
        // For example, with position.x at 10 in this record and 26 in the next one 8 ticks later,
        // the increment is 2 per tick.
        increments->position.x = (next->position.x - update->position.x) / steps;
        increments->position.y = (next->position.y - update->position.y) / steps;
        increments->value1 = (next->value1 - update->value1) / steps;
        increments->value2 = (next->value2 - update->value2) / steps;
        increments->value3 = (next->value3 - update->value3) / steps;
    } else {
        const auto* update = reinterpret_cast<const GameEngineGhostRecordSpriteUpdate*>(record);
        // A copy made for another number of sprites cannot take this record's increments.
        if (!interpolation || !interpolation->interpolationDataSpriteUpdate() ||
            interpolation->interpolationDataSpriteUpdate()->count != update->count) {
            // The new object replaces whatever was under this key.
            interpolation = GameEngineGhostInterpolation::interpolationWithSpriteUpdate(update);
            if (!interpolation) return;
            _interpolationObjects[key] = interpolation;
        }
        const auto* next = reinterpret_cast<const GameEngineGhostRecordSpriteUpdate*>(nextRecord());
        if (!next) return;
        const auto steps = static_cast<float>(interpolation->interpolationCountPlayback());
        GameEngineGhostSprite* increments = interpolation->interpolationDataSpriteUpdate()->sprites();
        const GameEngineGhostSprite* from = update->sprites();
        const GameEngineGhostSprite* to = next->sprites();
        for (std::int32_t i = 0; i < update->count; ++i) {
            // Entries the next record does not have stand still.
            const GameEngineGhostSprite& target = i < next->count ? to[i] : from[i];
            increments[i].position.x = (target.position.x - from[i].position.x) / steps;
            increments[i].position.y = (target.position.y - from[i].position.y) / steps;
            increments[i].value1 = (target.value1 - from[i].value1) / steps;
            increments[i].value2 = (target.value2 - from[i].value2) / steps;
            increments[i].value3 = (target.value3 - from[i].value3) / steps;
        }
    }
    // Reached only when a next record exists. Both earlier returns leave the interpolation marked
    // invalid by nextRecord, or leave no object at all.
    interpolation->setInterpolationCount(0);
    interpolation->setValid(true);
}

// --- Record buffer ---

bool GameEngineGhost::enlargeBuffer(std::int32_t n) {
    // n is the number of bytes wanted beyond _dataSize; need is the total size after appending
    // them.
    if (n < 0) return false;
    const std::int64_t need = static_cast<std::int64_t>(_data ? _dataSize : 0) + n;
    // Past the longest recording the file could not be loaded again.
    if (need > kMaxRecordsLength) {
        _lostRecordLog.log("GameEngine: unable to enlarge ghost data buffer");
        return false;
    }
    if (!_data) {
        // The first allocation is exactly n bytes, or 1 byte for n equal to 0, so that a zero
        // request still yields a buffer.
        _data = static_cast<std::uint8_t*>(std::malloc(n > 0 ? n : 1));
        if (!_data) {
            _lostRecordLog.log("GameEngine: unable to enlarge ghost data buffer");
            return false;
        }
        _dataBufferSize = n;
        return true;
    }
    // A buffer that already holds need bytes is kept as it is.
    if (_dataBufferSize >= need) return true;
    // For example, a 64-byte buffer that needs 100 grows to max(100 + 8192, 128) = 8292, and a
    // 20000-byte buffer that needs 20050 grows to 40000; the result never exceeds
    // kMaxRecordsLength.
    const std::int64_t grown =
        std::min<std::int64_t>(std::max(need + kBufferSlack, 2 * static_cast<std::int64_t>(_dataBufferSize)), kMaxRecordsLength);
    // When realloc fails the old block stays valid, so the recorded data is kept.
    void* larger = std::realloc(_data, grown);
    if (!larger) {
        _lostRecordLog.log("GameEngine: unable to enlarge ghost data buffer");
        return false;
    }
    _data = static_cast<std::uint8_t*>(larger);
    _dataBufferSize = static_cast<std::int32_t>(grown);
    return true;
}

// Returns n zeroed bytes at the end of the data. The pointer stays valid only until the next call
// that enlarges the buffer.
void* GameEngineGhost::appendRecord(std::int32_t n) {
    if (!enlargeBuffer(n)) return nullptr;
    void* record = _data + _dataSize;
    // Fields the caller leaves alone (padding, unused entries) are saved and sent as zeros.
    std::memset(record, 0, n);
    _dataSize += n;
    return record;
}

GameEngineGhostRecordAnimationUpdate* GameEngineGhost::newAnimationUpdate() {
    auto* record = static_cast<GameEngineGhostRecordAnimationUpdate*>(appendRecord(sizeof(GameEngineGhostRecordAnimationUpdate)));
    if (!record) return nullptr;
    record->head.type = GameEngineGhostRecordTypeAnimationUpdate;
    record->head.size = sizeof(GameEngineGhostRecordAnimationUpdate);
    record->head.tick = _tick;
    // Each animation update stores the recording cadence in use when it was made.
    record->interpolation = _interpolationValue;
    return record;
}

GameEngineGhostRecordAnimationChange* GameEngineGhost::newAnimationChange() {
    auto* record = static_cast<GameEngineGhostRecordAnimationChange*>(appendRecord(sizeof(GameEngineGhostRecordAnimationChange)));
    if (!record) return nullptr;
    record->head.type = GameEngineGhostRecordTypeAnimationChange;
    record->head.size = sizeof(GameEngineGhostRecordAnimationChange);
    record->head.tick = _tick;
    return record;
}

GameEngineGhostRecordSpriteUpdate* GameEngineGhost::newSpriteUpdate(std::int32_t count) {
    const std::int32_t size = GameEngineGhostSpriteUpdateSize(count);
    // A negative size from GameEngineGhostSpriteUpdateSize is refused before any room is taken.
    if (size < 0) return nullptr;
    auto* record = static_cast<GameEngineGhostRecordSpriteUpdate*>(appendRecord(size));
    if (!record) return nullptr;
    record->head.type = GameEngineGhostRecordTypeSpriteUpdate;
    record->head.size = size;
    record->head.tick = _tick;
    record->count = count;
    return record;
}

GameEngineGhostRecordBase* GameEngineGhost::newRecordCopy(const GameEngineGhostRecordBase* record) {
    if (!record) return nullptr;
    // The size is read with memcpy, so the source record may be at any alignment.
    const std::int32_t size = readInt32(reinterpret_cast<const std::uint8_t*>(record) + offsetof(GameEngineGhostRecordBase, size));
    if (size < static_cast<std::int32_t>(sizeof(GameEngineGhostRecordBase))) return nullptr;
    // Room is rounded up to 8 but only size bytes are copied. For example, size 20 takes 24 bytes,
    // and the last 4 stay zero from appendRecord.
    const std::int64_t room = roundUp8(size);
    if (room > std::numeric_limits<std::int32_t>::max()) return nullptr;
    void* copy = appendRecord(static_cast<std::int32_t>(room));
    if (!copy) return nullptr;
    std::memcpy(copy, record, size);
    return static_cast<GameEngineGhostRecordBase*>(copy);
}

void GameEngineGhost::setDataSize(std::int32_t size) {
    // Any size that is negative or beyond the allocated buffer is ignored.
    if (size >= 0 && size <= _dataBufferSize) _dataSize = size;
}

void GameEngineGhost::copyGhostDataFrom(const GameEngineGhost* other) {
    if (!other || other == this) return;
    std::uint8_t* copy = nullptr;
    if (other->_data && other->_dataBufferSize > 0) {
        // The whole allocated buffer is copied, not just the used part, so _dataBufferSize stays
        // equal to the real allocation.
        copy = static_cast<std::uint8_t*>(std::malloc(other->_dataBufferSize));
        // If the copy cannot be allocated, this ghost's own data is left unchanged.
        if (!copy) {
            QNLog("GameEngineGhost: unable to copy ghost data of %d bytes", other->_dataBufferSize);
            return;
        }
        std::memcpy(copy, other->_data, other->_dataBufferSize);
    }
    std::free(_data);
    // Only the record bytes and sizes are taken over; the read position and the configuration are
    // not touched.
    _data = copy;
    _dataBufferSize = copy ? other->_dataBufferSize : 0;
    _dataSize = copy ? other->_dataSize : 0;
}

// --- The ghost file ---

std::string GameEngineGhost::getStoragePath() const {
    // An empty path stands for an unusable name, and save and loadGhostDataFromStorage both stop
    // on it.
    if (!platform::isPlainFileName(_storageName)) return "";
    return platform::documentPath(_storageName + "_ghost.bin");
}

bool GameEngineGhost::save() {
    const std::string path = getStoragePath();
    if (path.empty()) {
        QNLog("GameEngineGhost: unable to save ghost record, invalid storage name '%s'", _storageName.c_str());
        return false;
    }
    // A file that a load this run could not read whole is never overwritten.
    if (unreadRecordings().count(path)) {
        QNLog("GameEngineGhost: unable to save ghost record, %s could not be read and is kept", path.c_str());
        return false;
    }
    platform::PlistValue configuration = platform::PlistValue::makeDict();
    saveGhostConfiguration(configuration);
    // A configuration that is not a dictionary serializes to an empty string and is refused below.
    const std::string plist = configuration.isDict() ? platform::serializePlist(configuration, platform::PlistFormat::Binary) : "";
    // A configuration the loader would refuse is not written either.
    if (plist.empty() || plist.size() > static_cast<std::size_t>(kMaxConfigurationLength)) {
        QNLog("GameEngineGhost: unable to save ghost record");
        return false;
    }
    const auto length = static_cast<std::int32_t>(plist.size());
    std::vector<std::uint8_t> bytes;
    // Layout before compression: the header, then the plist, then the records. For example, a
    // 300-byte plist and 1000 record bytes give the header 1, 20, 300, 320, 1000 and 1320 bytes in
    // all.
    bytes.reserve(static_cast<std::size_t>(kHeaderSize) + plist.size() + static_cast<std::size_t>(_dataSize));
    appendInt32(bytes, kGhostFileVersion);
    appendInt32(bytes, kHeaderSize);
    appendInt32(bytes, length);
    appendInt32(bytes, kHeaderSize + length);
    appendInt32(bytes, _dataSize);
    bytes.insert(bytes.end(), plist.begin(), plist.end());
    if (_data) bytes.insert(bytes.end(), _data, _data + _dataSize);

    const std::optional<std::vector<std::uint8_t>> compressed = gzipDeflate(bytes);
    if (!compressed || compressed->empty()) {
        QNLog("GameEngineGhost: unable to save ghost record");
        return false;
    }
    QNLog("saving ghost '%s' with %d byte (%d compressed)...", path.c_str(), static_cast<int>(bytes.size()),
          static_cast<int>(compressed->size()));
    // The compressed bytes go to disk through platform::atomicWriteFile as a single std::string.
    if (!platform::atomicWriteFile(path, std::string(compressed->begin(), compressed->end()))) {
        QNLog("unable to save ghost data to %s", path.c_str());
        return false;
    }
    return true;
}

// Resetting on every failure leaves the ghost empty, never half loaded.
bool GameEngineGhost::failLoading(const std::string& path, const char* why) {
    QNLog("GameEngineGhost: unable to load ghost file %s: %s", path.c_str(), why);
    reset();
    return false;
}

bool GameEngineGhost::loadGhostDataFromStorage() {
    // Old data and configuration are dropped before the new file is even read.
    reset();
    const std::string path = getStoragePath();
    if (path.empty()) {
        QNLog("GameEngineGhost: unable to load ghost file, invalid storage name '%s'", _storageName.c_str());
        return false;
    }
    std::string why;
    int sysError = 0;
    const std::optional<std::string> file = platform::readSavedFile(path, kGhostFileBudget, &why, &sysError);
    // The system failed to answer, or the read was not whole: the recording may be whole, and stays
    // for the next run to read.
    if (!file && sysError != 0 && sysError != ENOENT) {
        unreadRecordings().insert(path);
    } else {
        // A read that succeeded, or a missing file, clears the mark, so a later save may write
        // this path again.
        unreadRecordings().erase(path);
    }
    if (!file && sysError == ENOENT) return failLoading(path, "no such file");
    if (!file) return failLoading(path, why.c_str());
    if (file->empty()) return failLoading(path, "empty");
    // The header gives the sizes of what follows it; the stream may inflate to no more than that.
    const std::vector<std::uint8_t> compressed(file->begin(), file->end());
    // Only the 20 header bytes are inflated first, so the sizes can be checked before the whole
    // stream is inflated.
    const std::optional<std::vector<std::uint8_t>> header = gzipInflatePrefix(compressed, kHeaderSize);
    if (!header || header->empty()) return failLoading(path, "not a complete gzip stream");
    if (header->size() < static_cast<std::size_t>(kHeaderSize)) return failLoading(path, "header cut short");
    if (readInt32(&(*header)[0]) != kGhostFileVersion) return failLoading(path, "unknown version");
    const std::int64_t configurationOffset = readInt32(&(*header)[4]);
    const std::int64_t configurationLength = readInt32(&(*header)[8]);
    const std::int64_t recordsOffset = readInt32(&(*header)[12]);
    const std::int64_t recordsLength = readInt32(&(*header)[16]);
    if (configurationLength < 0 || recordsLength < 0) return failLoading(path, "offsets or lengths outside the data");
    // The header's sizes set the inflate budget, so they are held to what a recording can be first.
    if (configurationLength > kMaxConfigurationLength || recordsLength > kMaxRecordsLength)
        return failLoading(path, "its header claims more than the longest recording");
    bool overBudget = false;
    // Inflation is capped at the header plus the two lengths; a stream holding more sets
    // overBudget.
    const std::optional<std::vector<std::uint8_t>> inflated =
        gzipInflate(compressed, static_cast<std::size_t>(kHeaderSize + configurationLength + recordsLength), &overBudget);
    if (overBudget) return failLoading(path, "more data than its header gives");
    if (!inflated) return failLoading(path, "not a complete gzip stream");
    const std::vector<std::uint8_t>& bytes = *inflated;
    const auto total = static_cast<std::int64_t>(bytes.size());
    // The offsets are checked against the bytes actually inflated. For example, with 1320 bytes,
    // records at offset 320 of length 1000 end exactly at 1320.
    if (configurationOffset < 0 || configurationOffset + configurationLength > total ||
        recordsOffset < 0 || recordsLength < 0 || recordsOffset + recordsLength > total)
        return failLoading(path, "offsets or lengths outside the data");

    const std::uint8_t* records = bytes.data() + recordsOffset;
    // Every record is checked against the bytes left before any data is taken, and each step
    // advances by the record's own size field.
    for (std::int64_t position = 0; position < recordsLength;) {
        if (!GameEngineGhostRecordIsValid(records + position, recordsLength - position))
            return failLoading(path, "damaged record");
        position += readInt32(records + position + offsetof(GameEngineGhostRecordBase, size));
    }

    std::optional<platform::PlistValue> configuration = platform::parsePlist(
        std::string(reinterpret_cast<const char*>(bytes.data() + configurationOffset), static_cast<std::size_t>(configurationLength)));
    // A configuration that is no property list at all makes the file damaged.
    if (configurationLength > 0 && !configuration) return failLoading(path, "damaged configuration");
    // A property list that is not a dictionary is dropped and treated as no configuration.
    if (configuration && !configuration->isDict()) configuration.reset();

    if (recordsLength > 0) {
        // The buffer is sized exactly to the records; with no records, _data stays null and both
        // sizes are 0.
        _data = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(recordsLength)));
        if (!_data) return failLoading(path, "out of memory");
        std::memcpy(_data, records, static_cast<std::size_t>(recordsLength));
    }
    _dataSize = _dataBufferSize = static_cast<std::int32_t>(recordsLength);
    _ghostConfiguration = configuration ? *configuration : platform::PlistValue();
    // The hook runs only after the records and configuration are in place.
    playbackConfigurationChange(_ghostConfiguration);
    return true;
}
