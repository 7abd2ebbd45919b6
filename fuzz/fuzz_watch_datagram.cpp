// Datagrams reaching the property watch, without a socket (replies go nowhere). The first byte picks
// the mode: datagrams as they are, raw blocks, or messages made from the input's text and archived
// (so requests and updates reach the watch). The rest is a run of datagrams, two length bytes then
// the bytes, or for made messages fields separated by NUL (key, value, ...; an empty key ends a
// message; a value starting with '#' is a number). The values are sent between datagrams.
#include <netinet/in.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "framework/online/GameEngineWatch.h"
#include "fuzz/FuzzSupport.h"
#include "platform/foundation/KeyedArchive.h"

namespace {

// The watch, its properties, the service and its log lines, measured on inputs that read no list.
constexpr size_t kWatchBytes = size_t(64) << 10;

// Datagrams are read one at a time, each beside the target's block of it and the service's copy: an
// archive within the watch's budget for a message, whatever its size (the list and the dictionary
// read from it); a raw block into a buffer of the size announced, at most the protocol's 1 MiB,
// which a later announcement replaces (both held while it does).
size_t budget(bool raw, const std::vector<std::string>& datagrams) {
    size_t largest = 0;
    for (const std::string& d : datagrams) largest = std::max(largest, d.size());
    const size_t reading = raw ? 2 * size_t(GameEngineBonjour::kMaxBlockSize) : GameEngineBonjour::messageReadBudget();
    return reading + 2 * largest + kWatchBytes;
}

struct Watched : NSObject, GameEngineWatchable {
    std::map<std::string, double> values{{"speed", 1.5}, {"lives", 3}};
    bool watchValueForKey(const std::string& key, double* value) const override {
        auto it = values.find(key);
        if (it == values.end()) return false;
        *value = it->second;
        return true;
    }
    bool setWatchValueForKey(const std::string& key, double value) override {
        if (!values.count(key)) return false;
        values[key] = value;
        return true;
    }
};

std::vector<std::string> madeMessages(const uint8_t* data, size_t size) {
    std::vector<std::string> fields;
    std::string field;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            fields.push_back(field);
            field.clear();
        } else {
            field += char(data[i]);
        }
    }
    fields.push_back(field);
    std::vector<std::string> datagrams;
    platform::PlistValue message = platform::PlistValue::makeDict();
    for (size_t i = 0; i < fields.size(); i += 2) {
        if (fields[i].empty() || i + 1 == fields.size()) {
            datagrams.push_back(platform::archiveKeyedDictionary(message));
            message = platform::PlistValue::makeDict();
            --i;
            continue;
        }
        const std::string& value = fields[i + 1];
        if (!value.empty() && value[0] == '#') {
            message.set(fields[i], platform::PlistValue(value.substr(1)).doubleValue());
        } else {
            message.set(fields[i], value);
        }
    }
    if (message.size() > 0) datagrams.push_back(platform::archiveKeyedDictionary(message));
    return datagrams;
}

// The datagrams the input stands for; made before the meter starts, since archiving the made
// messages is our writer's cost, not the watch's.
std::vector<std::string> datagramsOf(const uint8_t* data, size_t size) {
    if (data[0] % 3 == 2) return madeMessages(data + 1, size - 1);
    std::vector<std::string> datagrams;
    size_t at = 1;
    while (at + 2 <= size) {
        size_t length = data[at] | (size_t(data[at + 1]) << 8);
        at += 2;
        if (length > size - at) length = size - at;
        datagrams.emplace_back(reinterpret_cast<const char*>(data + at), length);
        at += length;
    }
    return datagrams;
}

void deliver(bool raw, const std::vector<std::string>& datagrams) {
    NSAutoreleasePool pool;
    auto* watch = new GameEngineWatch();
    watch->setEnabled(true);
    auto* bonjour = new GameEngineBonjour();
    bonjour->setDelegate(watch);
    watch->setBonjour(bonjour);
    auto* object = new Watched();
    watch->addProperty("speed", object, "PropertyFloat");
    watch->addProperty("lives", object, "PropertyValue");
    watch->addProperty("speed", object, "PropertyValue");
    watch->addProperty("other", object, "PropertyOther");

    bonjour->setRawPacketFlow(raw);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    for (const std::string& datagram : datagrams) {
        // Each in a block of exactly its length, so reading past it is caught.
        std::vector<uint8_t> bytes(datagram.begin(), datagram.end());
        bonjour->receiveDatagram(bytes.empty() ? nullptr : bytes.data(), bytes.size(), &from);
        watch->updateProperties();
    }
    watch->release();
    bonjour->release();
    object->release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::vector<std::string> datagrams = datagramsOf(data, size);
    const bool raw = data[0] % 3 == 1;
    fuzzsupport::CostMeter meter(size, budget(raw, datagrams), "datagrams to the watch");
    deliver(raw, datagrams);
    return 0;
}
