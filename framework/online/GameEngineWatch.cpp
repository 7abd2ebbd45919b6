/*
 * Lets a network tool watch and set numeric properties over one UDP socket. GameEngineBonjour
 * binds a non-blocking datagram socket to bindAddress on a port the kernel picks and registers it
 * with the I/O pump. Each turn it reads a few datagrams and either unarchives each one as a flat
 * dictionary or reassembles raw blocks, then hands the result to its delegate; replies always go
 * to the address of the last datagram. GameEngineWatch is that delegate. It answers property
 * requests, applies updates from the tool, and on a scheduler timer sends current values. It stays
 * inert until it is enabled and a datagram has arrived.
 */
#include "framework/online/GameEngineWatch.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/base/QNScheduler.h"
#include "platform/foundation/BinaryPropertyList.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/Log.h"
#include "platform/net/IOPump.h"

// ---- GameEngineBonjour -------------------------------------------------------------------------

std::string& GameEngineBonjour::bindAddress() {
    // Read only by createServer, so a change made afterwards does not move a socket that is
    // already bound.
    static std::string address = "127.0.0.1";
    return address;
}

std::vector<GameEngineBonjourPublication>& GameEngineBonjour::publishedServices() {
    static std::vector<GameEngineBonjourPublication> services;
    return services;
}

GameEngineBonjour* GameEngineBonjour::bonjourWithName(const std::string& name, const std::string& service,
                                                      GameEngineBonjourDelegate* delegate) {
    auto* bonjour = new GameEngineBonjour();
    // initWithName returns true even when the socket or the publication fails, so a service always
    // comes back; without a socket _listeningSocket stays -1 and every send fails.
    return autoreleasedIf(bonjour, bonjour->initWithName(name, service, delegate));
}

bool GameEngineBonjour::initWithName(const std::string& name, const std::string& service,
                                     GameEngineBonjourDelegate* delegate) {
    _delegate = delegate;
    QNLog("GameEngineBonjour: Enabling bonjour service '%s'...", name.c_str());
    if (!createServer()) {
        QNLog("GameEngineBonjour: creating bonjour server failed");
    } else if (!publishService(name, service)) {
        QNLog("GameEngineBonjour: failed to publish bonjour service");
    }
    return true;
}

GameEngineBonjour::~GameEngineBonjour() {
    if (_listeningSocket >= 0) {
        // Unwatched before close, so the pump never polls a descriptor that is closed or that the
        // system has handed out again.
        platform::IOPump::shared().unwatchSocket(_listeningSocket);
        ::close(_listeningSocket);
    }
}

bool GameEngineBonjour::createServer() {
    // Non-blocking, so recvfrom in socketCallback returns -1 once the queue is empty instead of
    // stalling the frame.
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // Port 0 makes the kernel choose a free port; getsockname below reads the chosen one back into
    // `a`.
    a.sin_port = 0;
    socklen_t len = sizeof a;
    // inet_pton accepts only a numeric IPv4 address, so a host name such as "localhost" fails here
    // and the socket is closed.
    if (::inet_pton(AF_INET, bindAddress().c_str(), &a.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(fd);
        return false;
    }
    // Stored only after every step succeeded, so -1 keeps meaning there is no socket.
    _listeningSocket = fd;
    _port = ntohs(a.sin_port);
    // The callback captures a raw `this`; the destructor's unwatchSocket is what keeps it from
    // running on a freed service.
    platform::IOPump::shared().watchSocket(fd, POLLIN, [this](short) { socketCallback(); });
    return true;
}

bool GameEngineBonjour::publishService(const std::string& name, const std::string& service) {
    // Publishing needs a bound port, and an empty service type is refused.
    if (_listeningSocket < 0 || service.empty()) return false;
    // No service discovery here: the publication is only logged and recorded.
    QNLog("GameEngineBonjour: publishing '%s' (%s) on port %u", name.c_str(), service.c_str(),
          static_cast<unsigned>(_port));
    // Every call appends, so publishing the same name twice leaves two entries.
    publishedServices().push_back({name, service, _port});
    return true;
}

void GameEngineBonjour::socketCallback() {
    // A delegate may let go of the service while a datagram is handled, with more still queued.
    Ref<GameEngineBonjour> keep(this);
    // A few datagrams a turn: anyone who reaches the port can send without pause, and the frame must
    // still run. The rest wait in the socket (or are dropped by the kernel when it is full); the pump
    // polls again next turn.
    for (int read = 0; read < kDatagramsPerTurn && _listeningSocket >= 0; ++read) {
        // 64 KiB holds the largest IPv4 UDP payload, so no datagram is cut short.
        uint8_t buffer[65536];
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        ssize_t n =
            ::recvfrom(_listeningSocket, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        // A negative result also covers EAGAIN on an empty queue and ends this turn; a zero-length
        // datagram goes on and is dropped as empty further down.
        if (n < 0) return;
        receiveDatagram(buffer, static_cast<size_t>(n), &from);
    }
}

// Anyone who can reach the port can send datagrams at will: one line a second, the rest counted.
void GameEngineBonjour::logDatagram(const char* format, ...) {
    va_list args;
    va_start(args, format);
    _log.vlog(format, args);
    va_end(args);
}

void GameEngineBonjour::receiveDatagram(const uint8_t* bytes, size_t length, const void* from) {
    // A delegate may let go of the service while it handles the datagram.
    Ref<GameEngineBonjour> keep(this);
    // Set for any datagram, even one that is dropped, which is what lets updateProperties start
    // sending.
    _receivedData = true;
    if (from) {
        // Copies all 16 bytes of the sockaddr_in, which exactly fills _lastReceivedAddress, so
        // send has a reply address.
        std::memcpy(_lastReceivedAddress, from, sizeof(sockaddr_in));
        _haveLastAddress = true;
    }
    if (_rawPacketFlow) {
        // The length fits an int, since the receive buffer is at most 64 KiB.
        receivedRaw(bytes, static_cast<int>(length));
    } else {
        std::string error;
        // On failure `dict` is None and `error` holds the reason for the log line.
        platform::PlistValue dict = unarchive(bytes, length, &error);
        if (dict.isNone()) {
            logDatagram("GameEngineBonjour: dropped a datagram of %d bytes that is no archived flat dictionary (%s)",
                        static_cast<int>(length), error.c_str());
        } else if (_delegate) {
            _delegate->bonjourRecv(dict);
        }
    }
    // Lines held back are counted once their second has passed, also when this datagram was fine.
    _log.flushDue();
}

// Raw blocks arrive as an 8-byte announcement, a size word then kBlockMarker in native byte order,
// followed by data datagrams copied in order. For example, announcing 100 and then sending 60 and
// 40 delivers one 100-byte block; a 50 after the 60 is dropped and the block waits at 60. A new
// announcement discards any part-filled block.
void GameEngineBonjour::receivedRaw(const uint8_t* bytes, int length) {
    // Every datagram has its trace line, which also says why one is dropped: one line per datagram
    // at most, so the throttle counts datagrams.
    uint32_t words[2] = {0, 0};
    // Only an 8-byte datagram is read as words; any other length leaves them zero, so it can never
    // count as an announcement.
    if (length == 8) std::memcpy(words, bytes, sizeof words);
    // An 8-byte datagram without the marker is handled as block data.
    const bool announcement = length == 8 && words[1] == kBlockMarker;
    const char* dropped = nullptr;
    char why[64];
    if (announcement) {
        // Sizes outside 1 byte - 1 MiB are not blocks we allocate for.
        if (words[0] < 1 || words[0] > static_cast<uint32_t>(kMaxBlockSize)) {
            std::snprintf(why, sizeof why, "a block announcement of %u bytes", words[0]);
            dropped = why;
        }
    } else if (_packetSize == 0) {
        dropped = "no block announced";
    } else if (length <= 0 || length > _packetSize - _packetOffset) {
        dropped = length <= 0 ? "empty" : "past the end of the block";
    }
    if (dropped) logDatagram("packetSize: %d (%d %d %d) dropped: %s", length, _packetOffset, length, _packetSize, dropped);
    else logDatagram("packetSize: %d (%d %d %d)", length, _packetOffset, length, _packetSize);
    if (dropped) return;
    if (announcement) {
        _packetSize = static_cast<int>(words[0]);
        // The buffer is zero-filled to the announced size and written through memcpy below, so no
        // data datagram can write past _packetSize.
        _packetBuffer.assign(static_cast<size_t>(_packetSize), 0);
        _packetOffset = 0;
        return;
    }
    std::memcpy(_packetBuffer.data() + _packetOffset, bytes, static_cast<size_t>(length));
    _packetOffset += length;
    if (_packetOffset == _packetSize) {
        std::vector<uint8_t> block;
        // State is cleared before the delegate runs, so anything it does meets an empty block with
        // no announcement pending.
        block.swap(_packetBuffer);
        int size = _packetSize;
        _packetSize = 0;
        _packetOffset = 0;
        if (_delegate) _delegate->bonjourRecvRaw(block.data(), size);
    }
}

// The reader's own byte budget plus kMessageBuildBytes; this caps decoding whatever the datagram's
// size.
size_t GameEngineBonjour::messageReadBudget() { return platform::binaryPlistReaderBytes() + kMessageBuildBytes; }

platform::PlistValue GameEngineBonjour::unarchive(const uint8_t* bytes, size_t size, std::string* error) {
    // Null or empty input never reaches the unarchiver; it returns None with "empty".
    if (!bytes || size == 0) {
        if (error) *error = "empty";
        return {};
    }
    std::optional<platform::PlistValue> dict =
        platform::unarchiveKeyedDictionary(std::string(reinterpret_cast<const char*>(bytes), size),
                                           platform::KeyedArchiveValues::StringsAndNumbers, messageReadBudget(), error);
    // A failed unarchive becomes None, the value receiveDatagram tests with isNone.
    return dict ? std::move(*dict) : platform::PlistValue();
}

bool GameEngineBonjour::send(const platform::PlistValue& dict) {
    // Nowhere to send: not worth archiving.
    const std::string bytes =
        _listeningSocket < 0 || !_haveLastAddress ? std::string() : platform::archiveKeyedDictionary(dict);
    // Also empty when archiving yields nothing. close only flushes the log throttle: the socket
    // stays, and a later send may still succeed.
    if (bytes.empty()) {
        close();
        return false;
    }
    sockaddr_in to{};
    // Replies go to the last sender only, so with several tools the latest one gets every message.
    std::memcpy(&to, _lastReceivedAddress, sizeof to);
    // MSG_DONTWAIT: a full send buffer makes the call fail at once rather than block the frame.
    ssize_t n = ::sendto(_listeningSocket, bytes.data(), bytes.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&to),
                         sizeof to);
    // A short write counts as a failure just like an error.
    if (n != static_cast<ssize_t>(bytes.size())) {
        close();
        return false;
    }
    return true;
}

// ---- GameEngineWatchProperty -------------------------------------------------------------------

GameEngineWatchProperty* GameEngineWatchProperty::propertyWithName(const std::string& name, NSObject* object) {
    // Autoreleased; addProperty keeps it alive by storing it in a Ref.
    auto* property = autoreleased(new GameEngineWatchProperty());
    property->_propertyName = name;
    // The watched object is not retained; the property can outlive it.
    property->_object = object;
    return property;
}

// ---- GameEngineWatch ---------------------------------------------------------------------------

GameEngineWatch* GameEngineWatch::Instance() {
    // Made on first call and never deleted by this code; C++ initialises the local static only
    // once.
    static GameEngineWatch* instance = new GameEngineWatch();
    return instance;
}

// A destructor that unschedules the timer, so the scheduler never fires timerFired on a freed
// watch.
GameEngineWatch::~GameEngineWatch() {
    // The service may outlive the watch (someone else holds it): it must not call back into it.
    if (_bonjour && _bonjour->delegate() == this) _bonjour->setDelegate(nullptr);
    if (_timerRunning) {
        if (QNScheduler* scheduler = QNScheduler::sharedScheduler())
            scheduler->unscheduleSelector(qnScheduleSelector(&GameEngineWatch::timerFired), this);
    }
}

void GameEngineWatch::addProperty(const std::string& name, NSObject* object, const std::string& type) {
    // While disabled the property is not recorded at all, so enabling later does not bring it
    // back.
    if (!_enabled) return;
    GameEngineWatchProperty* property = GameEngineWatchProperty::propertyWithName(name, object);
    property->setType(type);
    // Names are not checked for duplicates: two entries of one name are both announced and both
    // set.
    _properties.emplace_back(property);
}

// The time is stored even while disabled, but the timer starts only when enabled and a scheduler
// exists.
void GameEngineWatch::setUpdateTime(float seconds) {
    _updateTime = seconds;
    if (!_enabled) return;
    QNScheduler* scheduler = QNScheduler::sharedScheduler();
    if (!scheduler) return;
    SEL_SCHEDULE selector = qnScheduleSelector(&GameEngineWatch::timerFired);
    // Unscheduled first, so a second call replaces the interval instead of adding a second timer.
    if (_timerRunning) scheduler->unscheduleSelector(selector, this);
    scheduler->scheduleSelector(selector, this, seconds, false);
    _timerRunning = true;
}

void GameEngineWatch::updateProperties() {
    // Nothing is sent before the tool has sent a datagram, since send needs its address.
    if (!_enabled || !_bonjour || !_bonjour->receivedData()) return;
    // A watched object's getter may add properties: walk a snapshot.
    const std::vector<Ref<GameEngineWatchProperty>> properties = _properties;
    for (const auto& property : properties) {
        auto* watchable = dynamic_cast<GameEngineWatchable*>(property->object());
        double value = 0;
        // Skipped when the object is not a GameEngineWatchable or does not have the key.
        if (!watchable || !watchable->watchValueForKey(property->propertyName(), &value)) continue;
        char text[64];
        if (property->type() == "PropertyFloat") {
            // Four decimals of the value as a float, e.g. 1.23456 becomes "1.2346".
            std::snprintf(text, sizeof text, "%.4f", static_cast<float>(value));
        } else if (property->type() == "PropertyValue") {
            // Goes through PlistValue's integer conversion, which truncates, e.g. 2.9 is sent as
            // "2".
            std::snprintf(text, sizeof text, "%d", platform::PlistValue(value).intValue());
        } else {
            // Types other than PropertyFloat and PropertyValue are never sent.
            continue;
        }
        platform::PlistValue message = platform::PlistValue::makeDict();
        message.set("Type", "UpdateProperty");
        message.set("Name", property->propertyName());
        message.set("PropertyType", property->type());
        message.set("Value", std::string(text));
        // A failed send does not stop the loop; later properties are still tried.
        _bonjour->send(message);
    }
}

void GameEngineWatch::bonjourRecv(const platform::PlistValue& dict) {
    if (!_enabled) return;
    const std::string type = dict["Type"].stringValue();
    // Setters of watched objects may add properties: walk a snapshot.
    const std::vector<Ref<GameEngineWatchProperty>> properties = _properties;
    // Each property is announced with its name and type but no value; values follow on the timer.
    if (type == "RequestProperties") {
        if (!_bonjour) return;
        for (const auto& property : properties) {
            platform::PlistValue message = platform::PlistValue::makeDict();
            message.set("Type", "AddProperty");
            message.set("Name", property->propertyName());
            message.set("PropertyType", property->type());
            _bonjour->send(message);
        }
    } else if (type == "UpdateProperty") {
        // Incoming updates name the property under "PropertyName", while outgoing messages use
        // "Name".
        const std::string name = dict["PropertyName"].stringValue();
        const platform::PlistValue& value = dict["Value"];
        // Only listed properties are ever set.
        for (const auto& property : properties) {
            if (property->propertyName() != name) continue;
            auto* watchable = dynamic_cast<GameEngineWatchable*>(property->object());
            if (!watchable) continue;
            if (property->type() == "PropertyFloat") {
                // Floats go through floatValue and values through intValue, so a PropertyValue of
                // 3.7 is set as an integer.
                watchable->setWatchValueForKey(name, value.floatValue());
            } else if (property->type() == "PropertyValue") {
                watchable->setWatchValueForKey(name, value.intValue());
            }
        }
    }
}
