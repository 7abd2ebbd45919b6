#pragma once
// A development aid: a tool on the network watches and changes numeric properties of live objects.
// GameEngineBonjour carries keyed archives of flat dictionaries (or raw byte blocks) over one UDP socket on the I/O pump;
// GameEngineWatch keeps the watched properties, answers the tool and sends the values on a timer.
// Nothing in the game enables it.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/foundation/LogThrottle.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/PropertyList.h"

// Role of a watched object: named numeric properties, read and written by key.
class GameEngineWatchable {
public:
    virtual ~GameEngineWatchable() = default;
    // False for a key the object does not have.
    virtual bool watchValueForKey(const std::string& key, double* value) const = 0;
    virtual bool setWatchValueForKey(const std::string& key, double value) = 0;
};

class GameEngineBonjourDelegate {
public:
    virtual ~GameEngineBonjourDelegate() = default;
    virtual void bonjourRecv(const platform::PlistValue& dict) = 0;
    virtual void bonjourRecvRaw(const uint8_t* bytes, int size) { (void)bytes, (void)size; }
};

// Service publication stand-in: logs and records what would be published.
struct GameEngineBonjourPublication {
    std::string name;
    std::string type;
    uint16_t port = 0;
};

class GameEngineBonjour : public NSObject {
public:
    static constexpr uint32_t kBlockMarker = 0xDEADBEEF;
    static constexpr int kMaxBlockSize = 1 << 20;
    // Datagrams read in one pump turn at most.
    static constexpr int kDatagramsPerTurn = 4;
    // What reading one message may build, the archive and its dictionary together, beside the
    // reader's own stacks, whatever the datagram's size: a message is a flat dictionary of a few
    // keys (about 3 kB built); this holds 64 keys of 64-character names and texts, and the 268
    // short keys naming one number it held before a key could share its text (an entry takes 144 B,
    // not 136, in the archive and in the dictionary: 64 KiB took 245).
    static constexpr size_t kMessageBuildBytes = size_t(72) << 10;
    static size_t messageReadBudget();

    // The address the socket binds; loopback unless widened (e.g. "0.0.0.0") before creation.
    static std::string& bindAddress();
    static std::vector<GameEngineBonjourPublication>& publishedServices();

    static GameEngineBonjour* bonjourWithName(const std::string& name, const std::string& service,
                                              GameEngineBonjourDelegate* delegate);
    bool initWithName(const std::string& name, const std::string& service, GameEngineBonjourDelegate* delegate);

    bool send(const platform::PlistValue& dict);
    bool createServer();
    bool publishService(const std::string& name, const std::string& service);
    // At most kDatagramsPerTurn queued datagrams, from the pump; the rest are read on later turns.
    void socketCallback();
    // One datagram from `from` (a sockaddr_in): what socketCallback does with each.
    void receiveDatagram(const uint8_t* bytes, size_t length, const void* from);
    // Says how many lines were held back, if any; the socket stays.
    void close() { _log.flush(); }

    bool receivedData() const { return _receivedData; }
    bool rawPacketFlow() const { return _rawPacketFlow; }
    void setRawPacketFlow(bool raw) { _rawPacketFlow = raw; }
    GameEngineBonjourDelegate* delegate() const { return _delegate; }
    void setDelegate(GameEngineBonjourDelegate* delegate) { _delegate = delegate; }
    uint16_t port() const { return _port; }

    // A keyed archive of a flat dictionary of strings and numbers, or None with the reason in `error`.
    static platform::PlistValue unarchive(const uint8_t* bytes, size_t size, std::string* error = nullptr);

protected:
    ~GameEngineBonjour() override;

private:
    void receivedRaw(const uint8_t* bytes, int length);

    int _listeningSocket = -1;
    bool _haveLastAddress = false;
    uint8_t _lastReceivedAddress[16] = {};
    bool _receivedData = false;
    // Whoever reaches the port decides how many datagrams arrive: every line about them (refusals,
    // the raw blocks' trace) goes through one throttle, at most one a second, the rest counted.
    platform::LogThrottle _log{"GameEngineBonjour"};
    void logDatagram(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool _rawPacketFlow = false;
    int _packetOffset = 0;
    int _packetSize = 0;
    std::vector<uint8_t> _packetBuffer;
    GameEngineBonjourDelegate* _delegate = nullptr;
    uint16_t _port = 0;
};

class GameEngineWatchProperty : public NSObject {
public:
    static GameEngineWatchProperty* propertyWithName(const std::string& name, NSObject* object);

    NSObject* object() const { return _object; }
    void setObject(NSObject* object) { _object = object; }
    const std::string& propertyName() const { return _propertyName; }
    void setPropertyName(const std::string& name) { _propertyName = name; }
    const std::string& type() const { return _type; }
    void setType(const std::string& type) { _type = type; }

private:
    NSObject* _object = nullptr;  // not owned
    std::string _propertyName;
    std::string _type;
};

class GameEngineWatch : public NSObject, public GameEngineBonjourDelegate {
public:
    // Made once, disabled, kept in a private static.
    static GameEngineWatch* Instance();
    bool isEnabled() const { return _enabled; }
    // For development builds and tests; the game never enables it.
    void setEnabled(bool enabled) { _enabled = enabled; }

    void addProperty(const std::string& name, NSObject* object, const std::string& type);
    void setUpdateTime(float seconds);
    float updateTime() const { return _updateTime; }
    GameEngineBonjour* bonjour() const { return _bonjour.get(); }
    void setBonjour(GameEngineBonjour* bonjour) { _bonjour = bonjour; }
    size_t propertyCount() const { return _properties.size(); }
    bool timerRunning() const { return _timerRunning; }

    void updateProperties();
    void bonjourRecv(const platform::PlistValue& dict) override;

protected:
    ~GameEngineWatch() override;

public:

private:
    void timerFired(float) { updateProperties(); }

    bool _enabled = false;
    Ref<GameEngineBonjour> _bonjour;
    std::vector<Ref<GameEngineWatchProperty>> _properties;
    float _updateTime = 0;
    bool _timerRunning = false;
};
