/*
 * Runs one two-player session over a platform match, from matchmaking to the exchange of game
 * results. A match handed over by the matchmaker leads to a player lookup, then to repeated
 * coin-toss packets whose larger random number picks the server. After that, configuration,
 * game-start synchronisation, ghost records and finish results travel as packets.
 * `_multiplayerState` gates every incoming packet: 1 means waiting for the toss, 4 connected, 5
 * configuring, 6 synchronising a start, and 7 in a game. Incoming bytes pass matchDidReceiveData,
 * receiveData (header checks) and receivePacket (state, length and content checks) before any hook
 * or delegate sees them, and matchEnded or reset tears everything down.
 */
#include "framework/online/GameEngineMultiplayer.h"

#include <sys/random.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>

#include "engine/base/QNDirector.h"
#include "framework/ghosts/GameEngineGhostRecordBase.h"
#include "framework/menus/GameEngineScene.h"
#include "framework/online/GameEngineGameCenter.h"
#include "framework/online/GameEngineNotificationCenter.h"
#include "framework/services/GameEngineMisc.h"
#include "framework/widgets/GameEngineMessageView.h"
#include "platform/foundation/BinaryPropertyList.h"
#include "platform/foundation/Log.h"
#include "platform/gamenet/GKPlayer.h"

// Read by Instance() and cleared by the destructor when it points at the instance being destroyed.
GameEngineMultiplayer* gameEngineMultiplayer = nullptr;

namespace {

// One outgoing packet at a time: header and the largest payload.
unsigned char sendBuffer[GameEngineMultiplayer::kHeaderBytes + GameEngineMultiplayer::kMaxPayload + 1];
// Shared by every instance and never reset, so a peer can tell repeated records from new ones.
std::int32_t ghostSequence = 0;

// The match's own generator is seeded with the time, so two devices started in the same second would
// toss alike: draw from the system instead.
std::uint32_t systemRandom() {
    // Starts at zero so a partial or failed read still yields a defined value.
    std::uint32_t value = 0;
    // Anything other than a full 4-byte read, including -1 on failure, falls back to the low 32
    // bits of the steady clock count.
    if (::getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) {
        value = static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }
    return value;
}

// Writes least significant byte first whatever the host's order, e.g. 0x01020304 becomes 04 03 02
// 01.
void writeLE32(unsigned char* p, std::int32_t v) {
    auto u = static_cast<std::uint32_t>(v);
    p[0] = static_cast<unsigned char>(u);
    p[1] = static_cast<unsigned char>(u >> 8);
    p[2] = static_cast<unsigned char>(u >> 16);
    p[3] = static_cast<unsigned char>(u >> 24);
}

// Inverse of writeLE32; each byte is widened to unsigned before shifting so a high byte cannot
// sign-extend.
std::int32_t readLE32(const unsigned char* p) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                     static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}

// Wall-clock seconds as a fraction, sent as "Time" in start-synchronisation packets.
double secondsSince1970() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The coin-toss timer is scheduled under this key with `this` as target, and the destructor
// unschedules it by the same pair.
const char* const kCointossTimerKey = "GameEngineMultiplayer.cointoss";

}  // namespace

// Null until something assigns the global.
GameEngineMultiplayer* GameEngineMultiplayer::Instance() { return gameEngineMultiplayer; }

// A peer game id of -1 means none heard yet; the unique id is the number this device tosses with.
bool GameEngineMultiplayer::init() {
    _multiplayerState = 0;
    _gameIdPeer = -1;
    _uniqueID = systemRandom();
    return true;
}

// The timer lambda captures a raw `this`, so unscheduling it here keeps it from firing into a
// destroyed object.
GameEngineMultiplayer::~GameEngineMultiplayer() {
    if (gameEngineMultiplayer == this) gameEngineMultiplayer = nullptr;
    if (auto* director = QNDirector::sharedDirector())
        if (auto* scheduler = director->scheduler()) scheduler->unscheduleBlockForKey(kCointossTimerKey, this);
    // The match delegate is detached before invalidateMatch disconnects, so no match callback
    // reaches this object while it is being destroyed.
    if (_match) _match->setDelegate(nullptr);
    invalidateMatch();
    hideMessage();
}

// ---- matchmaking ----

void GameEngineMultiplayer::createMultiplayerGame(GameEngineMultiplayerDelegate* delegate) {
    // Clears any earlier match, message and flags first; state 1 then lets a coin-toss packet be
    // accepted.
    reset();
    showMessage("Looking for other players...", true);
    _delegate = delegate;
    _multiplayerState = 1;
    // The matchmaker here has no screen: it hands a match over through
    // matchmakerViewControllerDidFindMatch. An invitation that was waiting is used up now.
    if (gameEngineGameCenter) gameEngineGameCenter->clearInvites();
}

// Reset first, then the shared path drops to state 0 and tells the delegate.
void GameEngineMultiplayer::matchmakerViewControllerWasCancelled() {
    reset();
    matchmakerViewControllerWasCancelledSync();
}

void GameEngineMultiplayer::matchmakerViewControllerDidFailWithError(const std::string& error) {
    QNLog("GameEngineMultiplayer: matchmaking failed: %s", error.c_str());
    reset();
    matchmakerViewControllerError();
}

// Both cancellation and matchmaking errors end here, so the delegate only ever hears
// multiplayerCancelled for either.
void GameEngineMultiplayer::matchmakerViewControllerWasCancelledSync() {
    _multiplayerState = 0;
    hideMessage();
    if (_delegate) _delegate->multiplayerCancelled();
}

void GameEngineMultiplayer::matchmakerViewControllerError() { matchmakerViewControllerWasCancelledSync(); }

// The old match is detached before the Ref is replaced so its callbacks stop arriving; a null
// match leaves `_match` empty but the delegate still hears "connecting".
void GameEngineMultiplayer::matchmakerViewControllerDidFindMatch(GKMatch* match) {
    if (_match) _match->setDelegate(nullptr);
    _match = Ref<GKMatch>(match);
    if (match) match->setDelegate(this);
    matchmakerViewControllerFindMatch();
}

void GameEngineMultiplayer::matchmakerViewControllerFindMatch() {
    if (_delegate) _delegate->multiplayerConnecting();
    // Players are looked up only once nobody more is expected; otherwise matchPlayerDidChangeState
    // starts the lookup when the last player connects.
    if (_match && _match->expectedPlayerCount() == 0) lookupPlayers();
}

void GameEngineMultiplayer::matchPlayerDidChangeState(GKMatch* match, const std::string&, GKPlayerConnectionState state) {
    // Callbacks from any match other than the current one are ignored.
    if (!match || match != _match.get()) return;
    if (state == GKPlayerConnectionState::Connected && match->expectedPlayerCount() == 0) lookupPlayers();
    else if (state == GKPlayerConnectionState::Disconnected) matchEnded();
}

// Any failed player connection on the current match ends the session.
void GameEngineMultiplayer::matchConnectionWithPlayerFailed(GKMatch* match, const std::string&, const std::string& error) {
    if (match != _match.get()) return;
    QNLog("GameEngineMultiplayer: Failed to connect to player with error: %s", error.c_str());
    matchEnded();
}

// Only the current match's failure ends the session.
void GameEngineMultiplayer::matchDidFailWithError(GKMatch* match, const std::string& error) {
    if (match != _match.get()) return;
    QNLog("GameEngineMultiplayer: Match failed with error: %s", error.c_str());
    matchEnded();
}

void GameEngineMultiplayer::lookupPlayers() {
    if (!_match) return;
    // The Ref keeps the object alive until the asynchronous answer arrives; the generation and
    // match copy let a late answer recognise itself as stale.
    Ref<GameEngineMultiplayer> self(this);
    // Each call, and each invalidateMatch, bumps the generation, so only the most recent lookup on
    // the current match is acted on.
    unsigned generation = ++_lookupGeneration;
    Ref<GKMatch> match = _match;
    GKPlayer::loadPlayersForIdentifiers(match->playerIDs(), [self, generation, match](
                                                                 const std::vector<Ref<GKPlayer>>& players,
                                                                 const std::string& error) {
        // A lookup for a match that has since ended or been replaced.
        if (generation != self->_lookupGeneration || self->_match != match) return;
        // A failed lookup ends the session rather than starting a toss.
        if (!error.empty()) {
            QNLog("GameEngineMultiplayer: Error retrieving player info: %s", error.c_str());
            self->matchEnded();
            return;
        }
        // The dictionary maps each player id to its alias; `_peerName` ends up as the alias of the
        // last player in the answer.
        self->_playersDict = platform::PlistValue::makeDict();
        for (const auto& player : players) {
            self->_playersDict.set(player->playerID(), player->alias());
            self->_peerName = player->alias();
        }
        self->_peerNameShort = self->_peerName;
        // Without the misc service the short name equals the full alias; with it, a missing result
        // becomes an empty string.
        if (gameEngineMisc)
            self->_peerNameShort =
                gameEngineMisc->getShortPlayerName(self->_peerName, "Marker Felt", 15, 100, true).value_or("");
        self->matchStarted();
    });
}

// The toss starts only after the player names are known.
void GameEngineMultiplayer::matchStarted() { startCointoss(); }

void GameEngineMultiplayer::matchEnded() {
    // The delegate callback at the end may release this object; the Ref keeps it alive until the
    // method returns.
    Ref<GameEngineMultiplayer> keep(this);
    // States 4 to 7 follow a finished toss, so only a session that had really connected posts a
    // disconnect notice; the version flag picks the wording.
    if (_multiplayerState >= 4 && _multiplayerState <= 7) {
        const char* message = _versionMismatch ? "Player disconnected, wrong version" : "Player disconnected";
        QNLog("GameEngineMultiplayer: %s", message);
        if (auto* center = GameEngineNotificationCenter::defaultCenter()) center->notifyWithTitle("Multiplayer", message);
    }
    // Reset already sets state 0 and hides the message; the repeats keep this method's result
    // independent of reset's body.
    reset();
    _multiplayerState = 0;
    hideMessage();
    if (_delegate) _delegate->multiplayerDisconnected();
}

// Pending throttled lines are written out before the counters that describe them go.
void GameEngineMultiplayer::reset() {
    _peerLog.flush();
    _gameFinishDict = platform::PlistValue();
    _peerStartedNewGame = false;
    _gameId = 0;
    _gameIdPeer = -1;
    _packetNumber = 0;
    // A fresh number so the next toss does not reuse this one; the delegate, player names and
    // configuration survive a reset.
    _uniqueID = systemRandom();
    _isConnected = _isServer = _isClient = _versionMismatch = false;
    hideMessage();
    invalidateMatch();
    _multiplayerState = 0;
}

// matchEnded still tells the old delegate before it is dropped.
void GameEngineMultiplayer::close() {
    matchEnded();
    _delegate = nullptr;
}

void GameEngineMultiplayer::invalidateMatch() {
    // Bumped even without a match so a lookup still in flight is voided.
    ++_lookupGeneration;
    if (!_match) return;
    // The delegate is cleared before disconnect so disconnect callbacks cannot re-enter
    // matchEnded.
    _match->setDelegate(nullptr);
    _match->disconnect();
    _match.reset();
}

// ---- messages ----

void GameEngineMultiplayer::showMessage(const std::string& text, bool modal) {
    // At most one message view exists; a new message replaces the old one.
    hideMessage();
    GameEngineMessageView* view = GameEngineMessageView::messageViewWithHeader("", text);
    if (!view) return;
    // A non-modal message starts fully transparent.
    if (!modal) view->setOpacity(0);
    _messageView = view;
    // Retained here and released in hideMessage, independent of the scene's own hold on it.
    _messageView->retain();
    _messageViewIsModal = modal;
    // Without a current scene the view is kept and retained but never shown.
    if (gameEngineCurrentScene) gameEngineCurrentScene->addChild(view, 1000);
}

void GameEngineMultiplayer::hideMessage() {
    if (!_messageView) return;
    _messageView->removeFromParentAndCleanup(true);
    _messageView->release();
    _messageView = nullptr;
}

// ---- packets ----

void GameEngineMultiplayer::sendPacket(std::int32_t type, const void* data, std::int32_t length, bool reliable) {
    // Checked before anything is written, so a refused payload costs no packet number.
    if (length < 0 || length > kMaxPayload) return;
    writeLE32(sendBuffer, _packetNumber);
    writeLE32(sendBuffer + 4, type);
    writeLE32(sendBuffer + 8, length);
    // The number is used even when no match exists and nothing is sent.
    ++_packetNumber;
    // The single static buffer is rebuilt on every call; the payload sits right after the 12-byte
    // header.
    if (data && length > 0) std::memcpy(sendBuffer + kHeaderBytes, data, static_cast<size_t>(length));
    if (!_match) return;
    std::string error;
    // A failed send ends the whole session.
    if (!_match->sendDataToAllPlayers(sendBuffer, static_cast<size_t>(kHeaderBytes + length), reliable, &error)) {
        QNLog("GameEngineMultiplayer: sending failed: %s", error.c_str());
        matchEnded();
    }
}

// `failure` is a printf format taking one %s, the reason; nothing is sent when it is used.
bool GameEngineMultiplayer::sendDictionary(std::int32_t type, const platform::PlistValue& dict, const char* failure) {
    std::string bytes = platform::serializePlist(dict, platform::PlistFormat::Binary);
    // An empty serialisation is taken as unencodable; anything over 1011 bytes would be refused by
    // sendPacket anyway.
    if (bytes.empty() || bytes.size() > static_cast<size_t>(kMaxPayload)) {
        QNLog(failure, bytes.empty() ? "not encodable" : "too long");
        return false;
    }
    sendPacket(type, bytes.data(), static_cast<std::int32_t>(bytes.size()), true);
    return true;
}

// The reader's own bytes plus the 448 KiB that the header's accounting allows for what a payload
// builds.
size_t GameEngineMultiplayer::payloadReadBudget() { return platform::binaryPlistReaderBytes() + kPayloadBuildBytes; }

platform::PlistValue GameEngineMultiplayer::dictFromData(const void* data, std::int32_t length, std::string* error) {
    // A missing or empty payload is refused before any parser sees it.
    if (!data || length <= 0) {
        if (error) *error = "no payload";
        return {};
    }
    std::string why;
    const auto* bytes = static_cast<const char*>(data);
    const auto size = static_cast<size_t>(length);
    std::optional<platform::PlistValue> parsed;
    // A binary list has its leading mark skipped and is parsed under both the total budget and the
    // 68 KiB node cap.
    if (platform::isBinaryPlist(bytes, size)) {
        const size_t mark = platform::plistMarkLength(bytes, size);
        parsed = platform::parseBinaryPlist(bytes + mark, size - mark, payloadReadBudget(), kPayloadNodeBytes, nullptr, &why);
    } else {
        // XML shares nothing: a packet's text bounds what it builds.
        parsed = platform::parsePlist(std::string(bytes, size), &why);
    }
    // A well-formed list whose root is not a dictionary is refused like a parse failure.
    if (parsed && !parsed->isDict()) why = "not a dictionary";
    if (!parsed || !parsed->isDict()) {
        if (error) *error = why;
        else if (!parsed) QNLog("GameEngineMultiplayer: dropped a packet from the peer: %s", why.c_str());
        return {};
    }
    // The parsed value is moved out rather than copied.
    return std::move(*parsed);
}

// The reason goes to the throttled log, so the caller only checks isDict().
platform::PlistValue GameEngineMultiplayer::dictFromPeer(const unsigned char* payload, std::int32_t length) {
    std::string error;
    platform::PlistValue dict = dictFromData(payload, length, &error);
    if (!dict.isDict()) refusePacket("GameEngineMultiplayer: dropped a packet from the peer: %s", error.c_str());
    return dict;
}

// A peer can send malformed packets at will: one line a second, the rest counted into the next.
void GameEngineMultiplayer::refusePacket(const char* format, ...) {
    // Formats through the single throttle shared with every other peer-driven line.
    va_list args;
    va_start(args, format);
    _peerLog.vlog(format, args);
    va_end(args);
}

bool GameEngineMultiplayer::ghostRecordFits(const unsigned char* payload, std::int32_t length) {
    // Too short for a record head means the type and size fields cannot be read at all.
    if (!payload || length < static_cast<std::int32_t>(sizeof(GameEngineGhostRecordBase))) return false;
    std::int32_t type = readLE32(payload);
    std::int32_t size = readLE32(payload + offsetof(GameEngineGhostRecordBase, size));
    // The record's own size field must equal the payload length exactly and be a multiple of 8.
    if (size != length || size % 8 != 0) return false;
    switch (type) {
        case GameEngineGhostRecordTypeAnimationUpdate:
            return size == static_cast<std::int32_t>(sizeof(GameEngineGhostRecordAnimationUpdate));
        case GameEngineGhostRecordTypeAnimationChange: {
            if (size != static_cast<std::int32_t>(sizeof(GameEngineGhostRecordAnimationChange))) return false;
            const auto* name = payload + offsetof(GameEngineGhostRecordAnimationChange, name);
            // The name array must contain a NUL, so the receiver can read it as a C string without
            // running past the record.
            return std::memchr(name, 0, sizeof(GameEngineGhostRecordAnimationChange::name)) != nullptr;
        }
        case GameEngineGhostRecordTypeSpriteUpdate: {
            // Makes sure the count field after the head lies inside the payload before it is read.
            if (size < 28) return false;
            std::int32_t count = readLE32(payload + sizeof(GameEngineGhostRecordBase));
            // Bounding the count also keeps 24 * count + 35 well inside int32 range, at most
            // 24299.
            if (count < 0 || count > kMaxPayload) return false;
            // 24 bytes per entry plus fixed part, rounded down to 8: count 0 needs 32 bytes, count
            // 1 needs (24 + 35) / 8 * 8 = 56.
            return size == (24 * count + 35) / 8 * 8;
        }
        default:
            return false;
    }
}

void GameEngineMultiplayer::matchDidReceiveData(GKMatch* match, const unsigned char* data, size_t length,
                                                const std::string&) {
    // Only the current match's peer is heard.
    if (!match || match != _match.get() || !data) return;
    // A handler may end the match and let the delegate release this object; the Ref keeps it alive
    // through receiveData and the flush.
    Ref<GameEngineMultiplayer> keep(this);
    receiveData(data, length);
    // Lines held back are counted once their second has passed, also when this packet was fine.
    _peerLog.flushDue();
}

void GameEngineMultiplayer::receiveData(const unsigned char* data, size_t length) {
    // The total must hold a header and at most 1011 payload bytes before any field is read.
    if (length < static_cast<size_t>(kHeaderBytes) || length > static_cast<size_t>(kHeaderBytes + kMaxPayload)) {
        refusePacket("GameEngineMultiplayer: dropped a packet of %zu bytes from the peer: not one whole packet", length);
        return;
    }
    std::int32_t type = readLE32(data + 4);
    std::int32_t payloadLength = readLE32(data + 8);
    // The header's stated length must match the bytes actually received, neither more nor fewer.
    if (payloadLength < 0 || payloadLength > kMaxPayload ||
        static_cast<size_t>(payloadLength) != length - static_cast<size_t>(kHeaderBytes)) {
        refusePacket("GameEngineMultiplayer: dropped a packet of %zu bytes from the peer: its header says %d bytes follow",
                     length, payloadLength);
        return;
    }
    // Types are contiguous from 10000 to 10008, so one range check rejects every unknown type.
    if (type < GameEngineMultiplayerPacketCointoss || type > GameEngineMultiplayerPacketGameFinished) {
        refusePacket("GameEngineMultiplayer: dropped a packet of unknown type %d from the peer", type);
        return;
    }
    receivePacket(type, data + kHeaderBytes, payloadLength);
}

void GameEngineMultiplayer::receivePacket(std::int32_t type, const unsigned char* payload, std::int32_t length) {
    // Taken once so each handler judges the packet by the state it arrived in; packets for another
    // state are ignored without a log line.
    const int state = _multiplayerState;
    switch (type) {
        case GameEngineMultiplayerPacketCointoss: {
            if (state != 1) return;
            if (length != 4) {
                refusePacket("GameEngineMultiplayer: dropped a coin-toss packet of %d bytes from the peer", length);
                return;
            }
            // The same bit reinterpretation as in cointoss turns the signed field back into the
            // sender's number.
            _peerUniqueID = static_cast<std::uint32_t>(readLE32(payload));
            // Equal numbers can't choose a server; a new one, different from the peer's, is drawn
            // and sent at once.
            if (_peerUniqueID == _uniqueID) {
                // Equal numbers would make both devices servers: draw again and toss once more.
                do _uniqueID = systemRandom();
                while (_uniqueID == _peerUniqueID);
                cointoss();
                return;
            }
            _isConnected = true;
            // The larger number serves: with mine 5 and the peer's 9 this device is the client and
            // the peer the server.
            _isClient = _peerUniqueID > _uniqueID;
            _isServer = !_isClient;
            // State 4 also makes later coin-toss packets from the repeating timer fall through the
            // state check.
            _multiplayerState = 4;
            hideMessage();
            if (_delegate) _delegate->multiplayerConnected();
            return;
        }
        // Whichever side is asked answers with its configuration; the client asks from
        // synchronizeGameConfiguration.
        case GameEngineMultiplayerPacketConfigurationRequest:
            if (state != 5) return;
            if (length != 0) {
                refusePacket("GameEngineMultiplayer: dropped a configuration request of %d bytes from the peer", length);
                return;
            }
            sendConfigurationPacket();
            return;
        case GameEngineMultiplayerPacketConfiguration: {
            if (state != 5) return;
            platform::PlistValue dict = dictFromPeer(payload, length);
            // The hook builds the reply and the peer's token is echoed back.
            if (dict.isDict()) configurationReceived(dict);
            return;
        }
        case GameEngineMultiplayerPacketConfigurationReply: {
            if (state != 5) return;
            platform::PlistValue dict = dictFromPeer(payload, length);
            if (!dict.isDict()) return;
            // The token must be a number equal to the one this device last sent, so a reply to an
            // older configuration packet is ignored.
            if (!dict["Token"].isNumber() || dict["Token"].integerValue() != _configurationRequestToken) {
                _peerLog.log("GameEngineMultiplayer: configuration mismatch");
                return;
            }
            // On acceptance the hook gets the reply with no reply of its own, and the server
            // announces the start.
            if (dict["OK"].boolValue()) {
                setMatchConfigurationData(dict, nullptr);
                sendPacket(GameEngineMultiplayerPacketStartGame, nullptr, 0, true);
            } else {
                QNLog("GameEngineMultiplayer: configuration not ok");
                // The flag makes matchEnded's notice say "wrong version"; state 5 lies in 4 to 7,
                // so the notice is posted.
                _versionMismatch = true;
                matchEnded();
            }
            return;
        }
        case GameEngineMultiplayerPacketStartGame:
            if (state != 5) return;
            if (length != 0) {
                refusePacket("GameEngineMultiplayer: dropped a start packet of %d bytes from the peer", length);
                return;
            }
            // The client echoes the start so both sides receive one: server sends, client echoes
            // and starts, server receives the echo and starts.
            if (_isClient) sendPacket(GameEngineMultiplayerPacketStartGame, nullptr, 0, true);
            if (_delegate) {
                hideMessage();
                _delegate->multiplayerStartGame();
            }
            return;
        case GameEngineMultiplayerPacketSynchronizeGameStart:
        case GameEngineMultiplayerPacketSynchronizeGameStartReply: {
            // Allowed in state 7 too, so a peer already starting its next game is noticed
            // mid-game.
            if (state != 6 && state != 7) return;
            platform::PlistValue dict = dictFromPeer(payload, length);
            if (!dict.isDict() || !dict["GameID"].isNumber()) return;
            const std::int32_t peerGameId = dict["GameID"].intValue();
            // The first game id heard after synchronizeGameStart reset it to -1 fixes the peer's
            // game for this round.
            if (_gameIdPeer == -1) _gameIdPeer = peerGameId;
            if (type == GameEngineMultiplayerPacketSynchronizeGameStart) {
                // A start for the peer game we know is answered with our own id and time; another
                // id means the peer began a new game, and the delegate is told once.
                if (peerGameId == _gameIdPeer) {
                    platform::PlistValue reply = platform::PlistValue::makeDict();
                    reply.set("GameID", _gameId);
                    reply.set("Time", secondsSince1970());
                    sendDictionary(GameEngineMultiplayerPacketSynchronizeGameStartReply, reply,
                                   "GameEngineMultiplayer: unable to send synchronize game start reply packet '%s'");
                } else if (!_peerStartedNewGame) {
                    _peerStartedNewGame = true;
                    if (_delegate) _delegate->multiplayerReStartGame();
                }
            } else {
                // A matching reply completes synchronisation unless a new peer game was already
                // seen.
                if (peerGameId == _gameIdPeer && !_peerStartedNewGame) _peerSynchronized = true;
                else _peerStartedNewGame = true;
            }
            return;
        }
        case GameEngineMultiplayerPacketGhostRecord:
            // Ghost records are only taken during a game and only as one whole record of a known
            // type.
            if (state != 7) return;
            if (!ghostRecordFits(payload, length)) {
                refusePacket("GameEngineMultiplayer: dropped ghost record packet of %d bytes: no whole record of a known type",
                             length);
                return;
            }
            receiveGhostRecordPayload(payload, length);
            return;
        case GameEngineMultiplayerPacketGameFinished: {
            if (state != 7) return;
            platform::PlistValue dict = dictFromPeer(payload, length);
            if (!dict.isDict()) return;
            // Read before the number check for the log line; the result is used only when the id
            // is a number equal to the peer's current game.
            const std::int32_t finishedId = dict["GameID"].intValue();
            _peerLog.log("got GameEngineMultiplayerPacketGameFinished: %d %d", finishedId, _gameIdPeer);
            if (dict["GameID"].isNumber() && finishedId == _gameIdPeer) {
                _gameFinishDict = std::move(dict);
                // The delegate gets the stored copy, which stays readable through gameFinishDict.
                if (_delegate) _delegate->multiplayerReceiveGameFinish(_gameFinishDict);
            }
            return;
        }
        default:
            return;
    }
}

// ---- the session ----

void GameEngineMultiplayer::startCointoss() {
    // Without a director or scheduler a single toss goes out immediately and is never repeated.
    QNDirector* director = QNDirector::sharedDirector();
    QNScheduler* scheduler = director ? director->scheduler() : nullptr;
    if (!scheduler) {
        cointoss();
        return;
    }
    // Scheduled with 0.033 s timing, so the toss is resent while waiting for the peer's answer.
    scheduler->scheduleBlockForKey(kCointossTimerKey, this, 0.033f, 0, 0.033f, false, [this](float) { cointoss(); });
}

void GameEngineMultiplayer::cointoss() {
    unsigned char payload[4];
    // The unsigned number's bits are sent as a signed 32-bit field, four little-endian bytes.
    writeLE32(payload, static_cast<std::int32_t>(_uniqueID));
    sendPacket(GameEngineMultiplayerPacketCointoss, payload, 4, true);
}

void GameEngineMultiplayer::sendConfigurationPacket() {
    platform::PlistValue dict = platform::PlistValue::makeDict();
    // The hook fills first; "Version" and "Token" are set after, overriding any same keys from the
    // hook.
    getMatchConfigurationData(dict);
    dict.set("Version", 1);
    // Masked to 31 bits so the token is never negative as int32; it is kept to match the reply.
    _configurationRequestToken = static_cast<std::int32_t>(systemRandom() & 0x7fffffff);
    dict.set("Token", _configurationRequestToken);
    sendDictionary(GameEngineMultiplayerPacketConfiguration, dict,
                   "GameEngineMultiplayer: unable to send configuration packet '%s'");
}

void GameEngineMultiplayer::sendConfigurationRequestPacket() {
    sendPacket(GameEngineMultiplayerPacketConfigurationRequest, nullptr, 0, true);
}

void GameEngineMultiplayer::configurationReceived(const platform::PlistValue& dict) {
    platform::PlistValue reply = platform::PlistValue::makeDict();
    // The hook may accept or refuse by what it writes into `reply`; the token is set afterwards so
    // the hook cannot change it.
    setMatchConfigurationData(dict, &reply);
    reply.set("Token", dict["Token"].integerValue());
    sendDictionary(GameEngineMultiplayerPacketConfigurationReply, reply,
                   "GameEngineMultiplayer: unable to send configuration reply packet '%s'");
}

void GameEngineMultiplayer::synchronizeGameConfiguration() {
    // Only a connected session with no configuration under way starts one; state 5 then admits
    // configuration packets.
    if (_multiplayerState != 4) return;
    _multiplayerState = 5;
    // The server sends its configuration outright; the client shows a modal wait, touchable to
    // cancel, and asks for it.
    if (_isServer) {
        sendConfigurationPacket();
        return;
    }
    showMessage("Waiting until other player selected game configuration.\n\nTouch to cancel.", true);
    if (_messageView && _messageView->border()) _messageView->border()->scale9(CGSize{300, 50});
    sendConfigurationRequestPacket();
}

bool GameEngineMultiplayer::synchronizeGameStart(float dt) {
    QNLog("GameEngineMultiplayer: synchronizeGameStart %.2f %.2f %d (%d)", dt, _nextSynchronizeGameStartSendTime,
          _multiplayerState, _peerSynchronized ? 1 : 0);
    // Entered from state 5 (the first game) or 7 (the next one): a new round starts with a fresh
    // game id and the peer's id unknown.
    if (_multiplayerState == 5 || _multiplayerState == 7) {
        _multiplayerState = 6;
        // Zero makes the first start packet go out in this same call.
        _nextSynchronizeGameStartSendTime = 0;
        _peerSynchronized = _peerStartedNewGame = false;
        _gameIdPeer = -1;
        ++_gameId;
        _gameFinishDict = platform::PlistValue();
        if (_delegateGhostData) _delegateGhostData->newMultiplayerGameWithGameId(_gameId);
        showMessage("Waiting for other player...", false);
    }
    if (_multiplayerState != 6) return false;
    // Set by a matching reply in receivePacket; only then is state 7 reached and YES returned.
    if (_peerSynchronized) {
        hideMessage();
        _multiplayerState = 7;
        return true;
    }
    _nextSynchronizeGameStartSendTime -= dt;
    // Resends every 0.1 s: at dt 0.016 the timer is 0.004 after six frames and below zero on the
    // seventh, which sends again.
    if (_nextSynchronizeGameStartSendTime > 0) return false;
    platform::PlistValue dict = platform::PlistValue::makeDict();
    dict.set("GameID", _gameId);
    dict.set("Time", secondsSince1970());
    sendDictionary(GameEngineMultiplayerPacketSynchronizeGameStart, dict,
                   "GameEngineMultiplayer: unable to send synchronize game start packet '%s'");
    _nextSynchronizeGameStartSendTime = 0.1f;
    return false;
}

void GameEngineMultiplayer::sendGhostRecord(GameEngineGhostRecordBase* record) {
    if (!record) return;
    // The shared counter wraps through unsigned arithmetic, avoiding signed overflow after
    // INT32_MAX.
    record->sequence = ghostSequence;
    ghostSequence = static_cast<std::int32_t>(static_cast<std::uint32_t>(ghostSequence) + 1u);
    // The receiver drops records whose game id differs from its own current game.
    record->gameId = _gameId;
    // Sent unreliably; a record whose size exceeds 1011 is refused silently by sendPacket.
    sendPacket(GameEngineMultiplayerPacketGhostRecord, record, record->size, false);
}

void GameEngineMultiplayer::sendGameFinished() {
    // Only after a successful toss; "GameID" is set after the hook and overrides it.
    if (!_isConnected) return;
    platform::PlistValue dict = platform::PlistValue::makeDict();
    getGameFinishData(dict);
    dict.set("GameID", _gameId);
    sendDictionary(GameEngineMultiplayerPacketGameFinished, dict,
                   "GameEngineMultiplayer: unable to send configuration packet '%s'");
}

void GameEngineMultiplayer::receiveGhostRecordPayload(const void* payload, std::int32_t length) {
    const auto* bytes = static_cast<const unsigned char*>(payload);
    std::int32_t size = 0;
    // memcpy because the payload may be unaligned; size stays 0 when the head is not readable.
    if (bytes && length >= static_cast<std::int32_t>(sizeof(GameEngineGhostRecordBase)))
        std::memcpy(&size, bytes + offsetof(GameEngineGhostRecordBase, size), sizeof size);
    if (!bytes || length < static_cast<std::int32_t>(sizeof(GameEngineGhostRecordBase)) || size > length) {
        refusePacket("GameEngineMultiplayer: dropped ghost record packet of %d bytes (record size %d)", length, size);
        return;
    }
    std::int32_t recordGameId = 0;
    std::memcpy(&recordGameId, bytes + offsetof(GameEngineGhostRecordBase, gameId), sizeof recordGameId);
    // Records from another game, such as one still arriving after a restart, are dropped under the
    // throttled line.
    if (recordGameId != _gameId) {
        refusePacket("old package");
        return;
    }
    // The pointer is valid only during the call, with at least `size` bytes readable.
    if (_delegateGhostData) _delegateGhostData->receiveGhostData(reinterpret_cast<const GameEngineGhostRecordBase*>(bytes));
}
