// The property watch against a tool socket on loopback: requests, updates, value messages, raw
// blocks and hostile datagrams.
#include <gtest/gtest.h>

#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/base/QNDirector.h"
#include "engine/base/QNScheduler.h"
#include "framework/online/GameEngineWatch.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/net/IOPump.h"
#include "support/AllocationProbe.h"
#include "support/PlistBuilders.h"
#include "support/TestSupport.h"
#include "support/ThrottledLines.h"

namespace {

struct Watched : NSObject, GameEngineWatchable {
    std::map<std::string, double> values;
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

struct RawSink : GameEngineBonjourDelegate {
    std::vector<std::vector<uint8_t>> blocks;
    int dicts = 0;
    void bonjourRecv(const platform::PlistValue&) override { ++dicts; }
    void bonjourRecvRaw(const uint8_t* bytes, int size) override { blocks.emplace_back(bytes, bytes + size); }
};

class Tool {
public:
    explicit Tool(uint16_t port) {
        _fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        _to = a;
        _to.sin_port = htons(port);
    }
    ~Tool() { ::close(_fd); }
    void sendBytes(const std::string& bytes) {
        ::sendto(_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&_to), sizeof _to);
    }
    void sendDict(const platform::PlistValue& dict) { sendBytes(platform::archiveKeyedDictionary(dict)); }
    void announce(uint32_t size) {
        uint32_t words[2] = {size, GameEngineBonjour::kBlockMarker};
        sendBytes(std::string(reinterpret_cast<const char*>(words), sizeof words));
    }
    // Datagrams the watch sent back so far, as dictionaries.
    std::vector<platform::PlistValue> drain() {
        std::vector<platform::PlistValue> out;
        char buffer[65536];
        ssize_t n;
        while ((n = ::recv(_fd, buffer, sizeof buffer, 0)) > 0) {
            auto dict = platform::unarchiveKeyedDictionary(std::string(buffer, static_cast<size_t>(n)));
            out.push_back(dict ? *dict : platform::PlistValue());
        }
        return out;
    }

private:
    int _fd = -1;
    sockaddr_in _to{};
};

// Loopback queues what a test sends at once; the service reads a few datagrams a turn, so a few
// turns more read them all.
void pumpFor(GameEngineBonjour* bonjour) {
    ASSERT_TRUE(platform::IOPump::shared().pumpUntil([bonjour] { return bonjour->receivedData(); }, 5.0));
    for (int turn = 0; turn < 8; ++turn) platform::IOPump::shared().pump();
}

platform::PlistValue message(std::initializer_list<std::pair<const char*, platform::PlistValue>> entries) {
    platform::PlistValue d = platform::PlistValue::makeDict();
    for (const auto& [k, v] : entries) d.set(k, v);
    return d;
}

class WatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        watch = new GameEngineWatch();
        watch->setEnabled(true);
        bonjour = new GameEngineBonjour();
        ASSERT_TRUE(bonjour->initWithName("Brondix", "_brondixwatch._udp.", watch));
        ASSERT_NE(bonjour->port(), 0);
        watch->setBonjour(bonjour);
        tool = std::make_unique<Tool>(bonjour->port());
        a = new Watched();
        b = new Watched();
        a->values = {{"speed", 1.5}, {"lives", 3}};
        b->values = {{"speed", 2.0}};
    }
    void TearDown() override {
        // The scheduler holds a target with a timer.
        if (watch->timerRunning()) QNDirector::sharedDirector()->scheduler()->unscheduleAllForTarget(watch);
        tool.reset();
        watch->release();
        bonjour->release();
        a->release();
        b->release();
        GameEngineBonjour::publishedServices().clear();
    }
    GameEngineWatch* watch = nullptr;
    GameEngineBonjour* bonjour = nullptr;
    std::unique_ptr<Tool> tool;
    Watched* a = nullptr;
    Watched* b = nullptr;
};

TEST(GameEngineWatchDisabled, StoresOnlyTheInterval) {
    auto* watch = new GameEngineWatch();
    Watched* object = new Watched();
    watch->addProperty("speed", object, "PropertyFloat");
    watch->setUpdateTime(0.5f);
    EXPECT_EQ(watch->propertyCount(), 0u);
    EXPECT_FLOAT_EQ(watch->updateTime(), 0.5f);
    EXPECT_FALSE(watch->timerRunning());
    EXPECT_FALSE(GameEngineWatch::Instance()->isEnabled());
    watch->release();
    object->release();
}

TEST_F(WatchTest, PublishesOnLoopbackAndAnswersRequestsInListOrder) {
    ASSERT_EQ(GameEngineBonjour::publishedServices().size(), 1u);
    EXPECT_EQ(GameEngineBonjour::publishedServices()[0].port, bonjour->port());
    watch->addProperty("speed", a, "PropertyFloat");
    watch->addProperty("lives", a, "PropertyValue");
    watch->updateProperties();  // nobody has spoken yet: nowhere to send
    tool->sendDict(message({{"Type", "RequestProperties"}}));
    pumpFor(bonjour);
    auto got = tool->drain();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0]["Type"].stringValue(), "AddProperty");
    EXPECT_EQ(got[0]["Name"].stringValue(), "speed");
    EXPECT_EQ(got[0]["PropertyType"].stringValue(), "PropertyFloat");
    EXPECT_EQ(got[1]["Name"].stringValue(), "lives");
    EXPECT_EQ(got[1]["PropertyType"].stringValue(), "PropertyValue");

    watch->updateProperties();
    pumpFor(bonjour);
    got = tool->drain();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0]["Type"].stringValue(), "UpdateProperty");
    EXPECT_EQ(got[0]["Value"].stringValue(), "1.5000");
    EXPECT_EQ(got[1]["Value"].stringValue(), "3");
}

TEST_F(WatchTest, UpdateSetsEveryListedPropertyWithThatKeyOnly) {
    watch->addProperty("speed", a, "PropertyFloat");
    watch->addProperty("speed", b, "PropertyValue");
    tool->sendDict(message({{"Type", "UpdateProperty"}, {"PropertyName", "speed"}, {"Value", "7.25"}}));
    tool->sendDict(message({{"Type", "UpdateProperty"}, {"PropertyName", "lives"}, {"Value", 9}}));
    pumpFor(bonjour);
    EXPECT_DOUBLE_EQ(a->values["speed"], 7.25);
    EXPECT_DOUBLE_EQ(b->values["speed"], 7.0);
    EXPECT_DOUBLE_EQ(a->values["lives"], 3);  // not listed
}

// Callbacks that change the watch: a setter that adds properties, and a service that outlives its
// watch.
TEST_F(WatchTest, CallbacksMayAddPropertiesAndTheServiceMayOutliveTheWatch) {
    struct Growing : Watched {
        GameEngineWatch* watch = nullptr;
        bool setWatchValueForKey(const std::string& key, double value) override {
            for (int i = 0; i < 32; ++i) watch->addProperty("more", this, "PropertyValue");
            return Watched::setWatchValueForKey(key, value);
        }
    };
    auto* growing = new Growing();
    growing->watch = watch;
    growing->values = {{"speed", 0}};
    watch->addProperty("speed", growing, "PropertyFloat");
    watch->addProperty("speed", a, "PropertyFloat");
    tool->sendDict(message({{"Type", "UpdateProperty"}, {"PropertyName", "speed"}, {"Value", 4}}));
    pumpFor(bonjour);
    EXPECT_DOUBLE_EQ(growing->values["speed"], 4);
    EXPECT_DOUBLE_EQ(a->values["speed"], 4);
    EXPECT_EQ(watch->propertyCount(), 34u);

    bonjour->retain();
    watch->release();
    watch = new GameEngineWatch();
    tool->sendDict(message({{"Type", "RequestProperties"}}));
    platform::IOPump::shared().pump();
    EXPECT_EQ(bonjour->delegate(), nullptr);
    bonjour->release();
    growing->release();
}

TEST_F(WatchTest, HostileArchivesAreDroppedWithALine) {
    watch->addProperty("speed", a, "PropertyFloat");
    const platform::PlistValue update = message({{"Type", "UpdateProperty"}, {"PropertyName", "speed"}, {"Value", 5}});
    // The archive's objects: 0 "$null", 1 the root, then keys and values, the class last.
    platform::PlistValue archive = *platform::parsePlist(platform::archiveKeyedDictionary(update));
    platform::PlistValue::Array& objects = *archive.find("$objects")->array();
    platform::PlistValue namedClass = archive;
    namedClass.find("$objects")->array()->back().set("$classname", "GameEngineWatch");
    platform::PlistValue nested = archive;
    (*nested.find("$objects")->array())[1].find("NS.objects")->array()->back() = platform::PlistUid{1};
    platform::PlistValue outOfRange = archive;
    (*outOfRange.find("$objects")->array())[1].find("NS.keys")->array()->front() =
        platform::PlistUid{static_cast<uint32_t>(objects.size())};
    testsupport::LogCapture log;
    // A second apart each, so that every one has its line.
    platform::ManualClock clock(1000);
    platform::ScopedClock scoped(clock);
    std::vector<std::string> datagrams;
    for (const platform::PlistValue* hostile : {&namedClass, &nested, &outOfRange})
        datagrams.push_back(platform::serializePlist(*hostile, platform::PlistFormat::Binary));
    datagrams.push_back(platform::serializePlist(update, platform::PlistFormat::Binary));  // no archive
    datagrams.push_back("bplist00 garbage");
    datagrams.push_back(std::string(1, '\0'));
    datagrams.push_back(testsupport::sharedTextDict("$objects"));
    for (const std::string& d : datagrams) {
        clock.advance(1.5);
        tool->sendBytes(d);
        pumpFor(bonjour);
    }
    EXPECT_DOUBLE_EQ(a->values["speed"], 1.5);
    EXPECT_TRUE(tool->drain().empty());
    const std::vector<std::string> lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.rfind("GameEngineBonjour: dropped a datagram of", 0) == 0;
                            }),
              7);
    EXPECT_TRUE(log.contains("(the root's class is no dictionary)"));
    EXPECT_TRUE(log.contains("(not a property list: too much shared text or data)"));
    EXPECT_TRUE(log.contains("(a reference is nil or out of range)"));
}

// A sender that floods the watch with datagrams it cannot read gets one line a second, and the
// The most shares of `make(n)` the list reader takes from a file of that size.
template <class Make>
std::string atTheFileEdge(const Make& make) {
    auto reads = [&](uint32_t n) { return bool(platform::parsePlist(make(n))); };
    uint32_t good = 1, bad = 2;
    while (reads(bad)) good = bad, bad *= 2;
    while (bad - good > 1) {
        const uint32_t mid = good + (bad - good) / 2;
        (reads(mid) ? good : bad) = mid;
    }
    return make(good);
}

// What one datagram may build follows from what a watch message is, a flat dictionary of a few keys,
// not from the datagram's size: the costliest lists about 60 kB can carry (at the edge of what a file
// of that size may build: 2 MB, 12 ms each in Release) take a small part of it, so the four a turn
// reads cost a frame. The largest real messages, a message of many more keys, one of a long text
// under many keys, and one of the most short keys it ever read, still read.
TEST_F(WatchTest, WhatADatagramBuildsIsBoundByWhatAMessageIs) {
    if (!testsupport::AllocationProbe::available()) GTEST_SKIP() << "no allocation hooks in this build";
    constexpr size_t kMostHeapADatagram = size_t(256) << 10;
    const std::string padding(56000, 'p');
    const struct {
        const char* what;
        std::string bytes;
    } hostile[] = {
        {"an array shared n times, of 200 references to one integer",
         atTheFileEdge([&](uint32_t n) {
             std::vector<uint32_t> root(n, 1);
             root.push_back(3);
             return testsupport::binaryList({testsupport::binaryArray(root), testsupport::binaryArray(std::vector<uint32_t>(200, 2)),
                                             testsupport::binaryRaw(std::string("\x10\x07", 2)), testsupport::binaryData(padding)},
                                            1, 4);
         })},
        {"a text of 1000 three-byte characters shared n times",
         atTheFileEdge([&](uint32_t n) {
             std::vector<uint32_t> root(n, 1);
             root.push_back(2);
             return testsupport::binaryList({testsupport::binaryArray(root), testsupport::binaryUtf16(1000, 0x4e00),
                                             testsupport::binaryData(padding)},
                                            2, 4);
         })},
    };
    // A second apart each, so that every one has its line.
    platform::ManualClock clock(1000);
    platform::ScopedClock scoped(clock);
    for (const auto& h : hostile) {
        SCOPED_TRACE(h.what);
        ASSERT_GT(h.bytes.size(), 56000u);
        ASSERT_LE(h.bytes.size(), 65507u);
        clock.advance(1.5);
        testsupport::LogCapture log;
        size_t peak = 0;
        {
            testsupport::AllocationProbe probe;
            bonjour->receiveDatagram(reinterpret_cast<const uint8_t*>(h.bytes.data()), h.bytes.size(), nullptr);
            peak = probe.peak();
        }
        EXPECT_LE(peak, kMostHeapADatagram);
        EXPECT_TRUE(log.contains("GameEngineBonjour: dropped a datagram of")) << testing::PrintToString(log.lines());
    }
    struct Messages : GameEngineBonjourDelegate {
        std::vector<platform::PlistValue> read;
        void bonjourRecv(const platform::PlistValue& dict) override { read.push_back(dict); }
    } messages;
    bonjour->setDelegate(&messages);
    const std::string name(64, 'n');
    platform::PlistValue many = platform::PlistValue::makeDict();
    for (int i = 0; i < 64; ++i) many.set(name + std::to_string(i), std::string(64, char('a' + i % 26)));
    // The archiver names an equal text once (2.4 kB); the message builds it under every key.
    platform::PlistValue oneText = platform::PlistValue::makeDict();
    for (int i = 0; i < 64; ++i) oneText.set("Name" + std::to_string(i), std::string(1000, 't'));
    // As many short keys naming one number as a message held when each key was a plain text (6.6 kB).
    platform::PlistValue shortKeys = platform::PlistValue::makeDict();
    for (int i = 0; i < 268; ++i) shortKeys.set(std::to_string(i) + "k", 1);
    const platform::PlistValue real[] = {
        message({{"Type", "RequestProperties"}}),
        message({{"Type", "UpdateProperty"}, {"PropertyName", name}, {"Value", 1.0e38}}),
        message({{"Type", "UpdateProperty"}, {"PropertyName", name}, {"Value", INT64_MIN}}),
        message({{"Type", "UpdateProperty"}, {"PropertyName", name}, {"Value", "-12345.6789"}}),
        message({{"Type", "AddProperty"}, {"Name", name}, {"PropertyType", "PropertyFloat"}}),
        many,
        oneText,
        shortKeys,
    };
    for (const platform::PlistValue& m : real) {
        const std::string bytes = platform::archiveKeyedDictionary(m);
        bonjour->receiveDatagram(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), nullptr);
    }
    EXPECT_TRUE(std::equal(std::begin(real), std::end(real), messages.read.begin(), messages.read.end()));
    bonjour->setDelegate(watch);
}

// next one after the second says how many were held back.
TEST_F(WatchTest, RefusedDatagramsAreSummarisedOnceASecond) {
    platform::ManualClock clock(1000);
    platform::ScopedClock scoped(clock);
    const struct {
        const char* what;
        bool raw;
        std::string bytes;
        const char* dropped;
    } cases[] = {
        {"no archive", false, "bplist00 garbage", "GameEngineBonjour: dropped a datagram of 16 bytes"},
        {"empty", false, "", "GameEngineBonjour: dropped a datagram of 0 bytes"},
        {"block announcement too large", true, std::string("\x00\x00\x20\x00\xEF\xBE\xAD\xDE", 8),
         "packetSize: 8 (0 8 0) dropped: a block announcement of 2097152 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bonjour->setRawPacketFlow(c.raw);
        testsupport::LogCapture log;
        clock.advance(10);
        for (int i = 0; i < 800; ++i) {
            clock.advance(0.001);
            bonjour->receiveDatagram(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), nullptr);
        }
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_NE(log.lines()[0].find(c.dropped), std::string::npos) << log.lines()[0];
        clock.advance(0.5);
        bonjour->receiveDatagram(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), nullptr);
        ASSERT_EQ(log.lines().size(), 2u);
        EXPECT_NE(log.lines()[1].find(c.dropped), std::string::npos) << log.lines()[1];
        EXPECT_NE(log.lines()[1].find("(and 799 more held back since the last line)"), std::string::npos) << log.lines()[1];
        bonjour->setRawPacketFlow(false);
    }
}

// Whatever a sender floods the service with, dictionaries or raw blocks, its lines come at most one
// a second, plus one when it is closed or goes, and together they account for every datagram.
TEST(GameEngineBonjourFlood, OneLineASecondAndEveryDatagramCounted) {
    auto announcement = [](uint32_t size) {
        const uint32_t words[2] = {size, GameEngineBonjour::kBlockMarker};
        return std::string(reinterpret_cast<const char*>(words), sizeof words);
    };
    const struct {
        const char* what;
        bool raw;
        std::string first;  // sent once before the flood when not empty
        std::string bytes;
        bool release;       // ends by going away instead of close()
    } cases[] = {
        {"datagrams that are no archive", false, "", "bplist00 garbage", false},
        {"raw datagrams with no block announced", true, "", std::string(100, 'x'), true},
        {"raw announcements too large", true, "", announcement(2u << 20), false},
        {"raw pieces of one large block", true, announcement(1u << 20), std::string(64, 'x'), true},
        {"raw pieces past the end of the block", true, announcement(100), std::string(60, 'x'), false},
    };
    constexpr int kDatagrams = 10000;
    constexpr double kSeconds = 12;
    platform::ManualClock clock(1000);
    platform::ScopedClock scoped(clock);
    RawSink sink;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto* bonjour = new GameEngineBonjour();  // no socket: the datagrams are handed over directly
        bonjour->setDelegate(&sink);
        bonjour->setRawPacketFlow(c.raw);
        clock.advance(10);
        testsupport::LogCapture log;
        int sent = 0;
        if (!c.first.empty()) {
            bonjour->receiveDatagram(reinterpret_cast<const uint8_t*>(c.first.data()), c.first.size(), nullptr);
            ++sent;
        }
        for (; sent < kDatagrams; ++sent) {
            clock.advance(kSeconds / kDatagrams);
            bonjour->receiveDatagram(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), nullptr);
        }
        if (c.release) {
            bonjour->release();
        } else {
            bonjour->close();
        }
        EXPECT_LE(log.lines().size(), size_t(kSeconds + 1)) << testing::PrintToString(log.lines());
        EXPECT_EQ(testsupport::itemsInThrottledLines(log.lines()), kDatagrams) << testing::PrintToString(log.lines());
        if (!c.release) bonjour->release();
    }
    EXPECT_TRUE(sink.blocks.empty());
}

TEST_F(WatchTest, TheSchedulerSendsTheValuesAtEachInterval) {
    QNScheduler* scheduler = QNDirector::sharedDirector()->scheduler();
    watch->addProperty("speed", a, "PropertyFloat");
    watch->addProperty("lives", a, "PropertyValue");
    watch->addProperty("speed", b, "PropertyList");  // a kind that sends nothing
    watch->setUpdateTime(0.5f);
    watch->setUpdateTime(0.25f);  // replaces the timer
    EXPECT_TRUE(watch->timerRunning());
    scheduler->update(0);
    scheduler->update(0.25f);  // nobody has spoken yet: nowhere to send
    tool->sendDict(message({{"Type", "Hello"}}));
    pumpFor(bonjour);

    scheduler->update(0.2f);
    EXPECT_TRUE(tool->drain().empty());
    a->values["speed"] = -0.123456;
    a->values["lives"] = 7.9;
    scheduler->update(0.1f);
    pumpFor(bonjour);
    auto got = tool->drain();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0]["Value"].stringValue(), "-0.1235");
    EXPECT_EQ(got[1]["Value"].stringValue(), "7");
    a->values["lives"] = 1e12;  // out of an int's range: the nearest int
    scheduler->update(0.25f);
    pumpFor(bonjour);
    got = tool->drain();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1]["Value"].stringValue(), "2147483647");
}

TEST_F(WatchTest, RawBlocksAssembleOnceAndDropOverflowsAndRestarts) {
    RawSink sink;
    bonjour->setDelegate(&sink);
    bonjour->setRawPacketFlow(true);
    tool->sendBytes(std::string(40, 'x'));  // before any announcement: ignored
    tool->announce(100);
    tool->sendBytes(std::string(60, 'a'));
    tool->sendBytes(std::string(60, 'b'));  // would overflow
    tool->sendBytes(std::string(40, 'c'));
    tool->sendBytes(std::string(10, 'd'));  // block done: nothing announced
    tool->announce(0);                      // outside 1 byte - 1 MiB
    tool->announce((1u << 20) + 1);
    tool->announce(10);
    tool->sendBytes(std::string(5, 'e'));
    tool->announce(4);  // discards the partial block
    tool->sendBytes(std::string(4, 'f'));
    pumpFor(bonjour);
    ASSERT_EQ(sink.blocks.size(), 2u);
    EXPECT_EQ(std::string(sink.blocks[0].begin(), sink.blocks[0].end()), std::string(60, 'a') + std::string(40, 'c'));
    EXPECT_EQ(std::string(sink.blocks[1].begin(), sink.blocks[1].end()), "ffff");
    EXPECT_EQ(sink.dicts, 0);
}

}  // namespace

// A sender that never pauses gets a few datagrams read each pump turn, so the frame runs between
// turns; what it queued is read, in order, on the turns after.
TEST(GameEngineBonjourSocket, ASenderThatNeverPausesIsReadAFewDatagramsATurn) {
    struct Numbers : GameEngineBonjourDelegate {
        std::vector<int64_t> read;
        void bonjourRecv(const platform::PlistValue& dict) override { read.push_back(dict["n"].integerValue()); }
    } numbers;
    auto* bonjour = new GameEngineBonjour();
    ASSERT_TRUE(bonjour->initWithName("Brondix", "_brondixwatch._udp.", nullptr));
    bonjour->setDelegate(&numbers);
    Tool tool(bonjour->port());
    int sent = 0;
    size_t most = 0;
    auto turn = [&] {
        const size_t before = numbers.read.size();
        platform::IOPump::shared().pump();
        most = std::max(most, numbers.read.size() - before);
    };
    for (int t = 0; t < 20; ++t) {
        for (int i = 0; i < GameEngineBonjour::kDatagramsPerTurn + 2; ++i) tool.sendDict(message({{"n", sent++}}));
        turn();
    }
    for (int t = 0; t < 100 && numbers.read.size() < size_t(sent); ++t) turn();
    EXPECT_LE(most, size_t(GameEngineBonjour::kDatagramsPerTurn));
    std::vector<int64_t> all(sent);
    for (int i = 0; i < sent; ++i) all[i] = i;
    EXPECT_EQ(numbers.read, all);
    bonjour->release();
    GameEngineBonjour::publishedServices().clear();
}

// A delegate may let go of the service while it handles a datagram, with more still queued: the
// service stays alive until the turn that reads them ends, and the rest are read or left.
TEST(GameEngineBonjourSocket, ADelegateMayReleaseTheServiceWithDatagramsQueued) {
    struct Releaser : GameEngineBonjourDelegate {
        GameEngineBonjour* service = nullptr;
        int dicts = 0;
        void bonjourRecv(const platform::PlistValue&) override {
            ++dicts;
            if (service) std::exchange(service, nullptr)->release();
        }
    } releaser;
    auto* bonjour = new GameEngineBonjour();
    ASSERT_TRUE(bonjour->initWithName("Brondix", "_brondixwatch._udp.", nullptr));
    bonjour->setDelegate(&releaser);
    releaser.service = bonjour;
    {
        Tool tool(bonjour->port());
        for (int i = 0; i < 3; ++i) tool.sendDict(message({{"n", i}}));
        ASSERT_TRUE(platform::IOPump::shared().pumpUntil([&] { return releaser.dicts > 0; }, 5.0));
        platform::IOPump::shared().pump();
    }
    EXPECT_GE(releaser.dicts, 1);
    GameEngineBonjour::publishedServices().clear();
}
