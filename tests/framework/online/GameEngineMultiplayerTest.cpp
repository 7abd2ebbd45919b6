// Two sessions in one process over a loopback match: the packet checks, what a payload may build, the
// coin toss, the configuration, the start synchronisation, ghost records, results and the end of the
// match.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "../app/RegistryScope.h"
#include "engine/base/QNDirector.h"
#include "engine/labels/QNLabelBMFont.h"
#include "framework/ghosts/GameEngineGhostRecordBase.h"
#include "framework/online/GameEngineMultiplayer.h"
#include "framework/online/GameEngineNotificationCenter.h"
#include "platform/foundation/BinaryPropertyList.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/TaskQueue.h"
#include "platform/gamenet/GKMatch.h"
#include "platform/net/IOPump.h"
#include "support/AllocationProbe.h"
#include "support/PlistBuilders.h"
#include "support/TestSupport.h"
#include "support/ThrottledLines.h"

namespace {

std::string packet(std::int32_t number, std::int32_t type, std::int32_t lengthField, const std::string& payload) {
    std::string p(12, '\0');
    auto put = [&](size_t at, std::int32_t v) {
        for (int i = 0; i < 4; ++i) p[at + i] = static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xff);
    };
    put(0, number);
    put(4, type);
    put(8, lengthField);
    return p + payload;
}

std::string dictBytes(const platform::PlistValue& dict) { return platform::serializePlist(dict, platform::PlistFormat::Binary); }

bool fits(const std::string& bytes) { return !bytes.empty() && bytes.size() <= size_t(GameEngineMultiplayer::kMaxPayload); }

// `count` code points of one UTF-8 character.
std::string repeated(const char* character, size_t count) {
    std::string s;
    for (size_t i = 0; i < count; ++i) s += character;
    return s;
}

// `make(n)` for the most n whose binary list fits a packet.
template <class Make>
platform::PlistValue mostThatFit(const Make& make) {
    uint32_t good = 1, bad = 2;
    while (fits(dictBytes(make(bad)))) good = bad, bad *= 2;
    while (bad - good > 1) {
        const uint32_t mid = good + (bad - good) / 2;
        (fits(dictBytes(make(mid))) ? good : bad) = mid;
    }
    return make(good);
}

// {"GameID": gameId, "Notes": [leaf x n]} with as many as a packet holds, the writer naming the leaf once.
platform::PlistValue mostNamings(const platform::PlistValue& leaf, std::int32_t gameId = INT32_MAX) {
    return mostThatFit([&](uint32_t n) {
        return testsupport::dict({{"GameID", gameId}, {"Notes", platform::PlistValue(platform::PlistValue::Array(n, leaf))}});
    });
}

// A dictionary of one text under as many keys as a packet holds.
platform::PlistValue keysNamingOneText(const std::string& text) {
    return mostThatFit([&](uint32_t n) {
        platform::PlistValue d = platform::PlistValue::makeDict();
        for (uint32_t i = 0; i < n; ++i) d.set("k" + std::to_string(i), text);
        return d;
    });
}

// The binary writer's costliest packet: a finish naming one text of 224 three-byte characters as
// often as a packet holds (477 times in 1011 bytes).
std::string finishOfOneWideText() { return dictBytes(mostNamings(repeated("\xe4\xb8\x80", 224), -1)); }

// 364 bytes of a finished-game dictionary that unfolds into 14,400 integers through two levels of
// shared arrays, its "GameID" the one a session expects before it has heard the peer's.
std::string costlyFinish() {
    std::string key = "Score";
    std::string bytes;
    while ((bytes = testsupport::sharedArraysDict(-1, key, 120, 120)).size() < 364) key += 's';
    return bytes;
}

// The same shape at the very edge of what the session reads from one payload.
std::string finishAtTheEdge() {
    auto reads = [](uint32_t n) {
        const std::string bytes = testsupport::sharedArraysDict(-1, "Score", n, n);
        return bytes.size() <= size_t(GameEngineMultiplayer::kMaxPayload) &&
               GameEngineMultiplayer::dictFromData(bytes.data(), std::int32_t(bytes.size()), nullptr).isDict();
    };
    uint32_t good = 1, bad = 480;
    while (bad - good > 1) {
        const uint32_t mid = good + (bad - good) / 2;
        (reads(mid) ? good : bad) = mid;
    }
    return testsupport::sharedArraysDict(-1, "Score", good, good);
}

// Shared arrays of one text of 100 three-byte characters, at the edge of what one payload reads.
std::string wideTextsAtTheEdge() {
    return testsupport::atTheEdge(
        [](uint32_t n) { return testsupport::sharedArraysDict(-1, "Score", n, n, testsupport::binaryUtf16(100, 0x4e00)); },
        [](const std::string& bytes) {
            return bytes.size() <= size_t(GameEngineMultiplayer::kMaxPayload) &&
                   GameEngineMultiplayer::dictFromData(bytes.data(), std::int32_t(bytes.size()), nullptr).isDict();
        });
}

struct Received : GKMatchDelegate {
    std::vector<std::string> packets;
    int disconnects = 0;
    void matchDidReceiveData(GKMatch*, const unsigned char* data, size_t length, const std::string&) override {
        packets.emplace_back(reinterpret_cast<const char*>(data), length);
    }
    void matchPlayerDidChangeState(GKMatch*, const std::string&, GKPlayerConnectionState s) override {
        if (s == GKPlayerConnectionState::Disconnected) ++disconnects;
    }
};

struct Events : GameEngineMultiplayerDelegate, GameEngineMultiplayerDelegateGhostData {
    int connected = 0, started = 0, restarted = 0, disconnected = 0, cancelled = 0;
    std::vector<platform::PlistValue> finishes;
    std::vector<std::int32_t> ghostTicks;
    void multiplayerConnected() override { ++connected; }
    void multiplayerStartGame() override { ++started; }
    void multiplayerReStartGame() override { ++restarted; }
    void multiplayerDisconnected() override { ++disconnected; }
    void multiplayerCancelled() override { ++cancelled; }
    void multiplayerReceiveGameFinish(const platform::PlistValue& d) override { finishes.push_back(d); }
    void receiveGhostData(const GameEngineGhostRecordBase* r) override {
        std::int32_t tick;
        std::memcpy(&tick, &r->tick, sizeof tick);
        ghostTicks.push_back(tick);
    }
};

class OkMultiplayer : public GameEngineMultiplayer {
public:
    void setMatchConfigurationData(const platform::PlistValue&, platform::PlistValue* reply) override {
        if (reply) reply->set("OK", true);
    }
    void getGameFinishData(platform::PlistValue& dict) override { dict.set("Score", 3); }
};

struct LogLines {
    std::vector<std::string> lines;
    LogLines() {
        platform::setLogSink([](const std::string& line, void* ctx) { static_cast<LogLines*>(ctx)->lines.push_back(line); }, this);
    }
    ~LogLines() { platform::setLogSink(nullptr, nullptr); }
    int count(const std::string& text) const {
        int n = 0;
        for (const auto& l : lines) n += l.find(text) != std::string::npos;
        return n;
    }
};

// Runs the pump, the main-thread queue and the scheduler (in steps of injected time) until `done`.
bool run(const std::function<bool()>& done) {
    return platform::IOPump::shared().pumpUntil(
        [&] {
            platform::MainThreadQueue::shared().runPending();
            QNDirector::sharedDirector()->scheduler()->update(0.05f);
            return done();
        },
        5.0);
}

// Player lookups need someone signed in.
void signIn() {
    auto& network = platform::GameNetwork::shared();
    network.addPlayer("A", "Alice");
    network.addPlayer("B", "Bob");
    network.setLocalPlayer("A");
    network.authenticate();
    run([&] { return !network.signedInPlayerID().empty(); });
}

// Lets whatever is in flight arrive (for checks that something did NOT happen).
void settle() {
    int turns = 0;
    run([&] { return ++turns > 20; });
}

// A session whose state and configuration token a test sets directly.
struct AnyStateMultiplayer : OkMultiplayer {
    void setState(int s) { _multiplayerState = s; }
    void setToken(std::int32_t token) { _configurationRequestToken = token; }
};

class MultiplayerSession : public ::testing::Test {
protected:
    void SetUp() override {
        signIn();
        _oldCenter = GameEngineNotificationCenter::replaceDefaultCenter(nullptr);
    }
    void TearDown() override {
        for (auto* s : {a, b})
            if (s) {
                s->setDelegate(nullptr);
                s->setDelegateGhostData(nullptr);
                s->invalidateMatch();
                s->release();
            }
        GameEngineNotificationCenter::replaceDefaultCenter(_oldCenter);
        // The waiting messages loaded their font; later tests expect a cold font cache.
        QNLabelBMFont::purgeCachedData();
    }

    template <class T>
    void pair() {
        a = new T();
        b = new T();
        a->init();
        b->init();
        Ref<GKMatch> ma, mb;
        ASSERT_TRUE(GKMatch::loopbackPair("A", "B", ma, mb));
        a->createMultiplayerGame(&ea);
        b->createMultiplayerGame(&eb);
        a->matchmakerViewControllerDidFindMatch(ma.get());
        b->matchmakerViewControllerDidFindMatch(mb.get());
        ASSERT_TRUE(run([&] { return ea.connected && eb.connected; }));
    }

    // A session alone on a loopback match (`ma` its end, `mb` the peer's), set to `state`.
    AnyStateMultiplayer* sessionInState(int state, Ref<GKMatch>& ma, Ref<GKMatch>& mb) {
        auto* session = new AnyStateMultiplayer();
        session->init();
        EXPECT_TRUE(GKMatch::loopbackPair("A", "B", ma, mb));
        session->createMultiplayerGame(&ea);
        session->matchmakerViewControllerDidFindMatch(ma.get());
        session->setState(state);
        return session;
    }

    void configure() {
        a->synchronizeGameConfiguration();
        b->synchronizeGameConfiguration();
        ASSERT_TRUE(run([&] { return ea.started && eb.started; }));
    }

    testsupport::RegistryScope registry;
    GameEngineMultiplayer* a = nullptr;
    GameEngineMultiplayer* b = nullptr;
    Events ea, eb;
    GameEngineNotificationCenter* _oldCenter = nullptr;
};

TEST(GKMatchLoopback, SizesNumbersAndBadStreamHeader) {
    testsupport::RegistryScope registry;
    signIn();
    Ref<GKMatch> ma, mb;
    ASSERT_TRUE(GKMatch::loopbackPair("A", "B", ma, mb));
    Received rb;
    mb->setDelegate(&rb);
    auto* sender = new GameEngineMultiplayer();
    sender->init();
    sender->matchmakerViewControllerDidFindMatch(ma.get());
    std::string big(1012, 'x');
    sender->sendPacket(GameEngineMultiplayerPacketGameFinished, big.data(), 1012, true);
    EXPECT_EQ(sender->packetNumber(), 0) << "an oversize payload costs no number";
    sender->sendPacket(GameEngineMultiplayerPacketGameFinished, big.data(), 1011, true);
    sender->sendPacket(GameEngineMultiplayerPacketGhostRecord, big.data(), 1011, false);
    EXPECT_EQ(sender->packetNumber(), 2);
    ASSERT_TRUE(run([&] { return rb.packets.size() == 2; }));
    for (const auto& p : rb.packets) EXPECT_EQ(p.size(), 1023u);
    // Stream and datagram may arrive in either order.
    std::vector<std::string> heads = {rb.packets[0].substr(0, 12), rb.packets[1].substr(0, 12)};
    std::sort(heads.begin(), heads.end());
    std::vector<std::string> expected = {packet(0, 10008, 1011, ""), packet(1, 10007, 1011, "")};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(heads, expected);

    // A stream header claiming more than a packet holds ends the match on the receiving side.
    std::string bad = packet(5, 10001, 5000, "");
    ASSERT_TRUE(sender->match()->sendDataToAllPlayers(bad.data(), bad.size(), true));
    ASSERT_TRUE(run([&] { return rb.disconnects == 1; }));
    EXPECT_FALSE(mb->isOpen());
    sender->invalidateMatch();
    sender->release();
}

// A peer that never pauses gets a few packets read each pump turn on either link, the largest or
// empty ones (each of which the session may answer), so the frame runs between turns; what it sent
// is read, in order, on the turns after.
TEST(GKMatchLoopback, APeerThatNeverPausesIsReadAFewPacketsATurn) {
    for (const auto& [reliable, payload] : {std::pair{true, std::string(GKMatch::kMaxPayload, 'p')},
                                            std::pair{false, std::string(GKMatch::kMaxPayload, 'p')},
                                            std::pair{true, std::string()}, std::pair{false, std::string()}}) {
        SCOPED_TRACE(std::string(reliable ? "stream" : "datagrams") + (payload.empty() ? ", empty packets" : ""));
        Ref<GKMatch> ma, mb;
        ASSERT_TRUE(GKMatch::loopbackPair("A", "B", ma, mb));
        Received rb;
        mb->setDelegate(&rb);
        std::vector<std::string> sent;
        size_t most = 0;
        auto turn = [&] {
            const size_t before = rb.packets.size();
            platform::IOPump::shared().pump();
            most = std::max(most, rb.packets.size() - before);
        };
        for (int t = 0; t < 20; ++t) {
            for (int i = 0; i < GKMatch::kPacketsPerTurn + 2; ++i) {
                sent.push_back(packet(std::int32_t(sent.size()), 10007, std::int32_t(payload.size()), payload));
                ASSERT_TRUE(ma->sendDataToAllPlayers(sent.back().data(), sent.back().size(), reliable));
            }
            turn();
        }
        for (int t = 0; t < 100 && rb.packets.size() < sent.size(); ++t) turn();
        EXPECT_LE(most, size_t(GKMatch::kPacketsPerTurn));
        EXPECT_TRUE(rb.packets == sent) << rb.packets.size() << " of " << sent.size() << " read";
        EXPECT_TRUE(mb->isOpen());
    }
}

TEST(GameEngineMultiplayerPackets, HostileListsGiveNothingWithALine) {
    std::vector<std::vector<uint32_t>> ladder(41);  // fits in one packet
    for (uint32_t i = 0; i < 40; ++i) ladder[i] = {i + 1, i + 1};
    for (const std::string& list : {testsupport::binaryArrays(ladder), testsupport::nestedBinaryList(100000), costlyFinish()}) {
        testsupport::LogCapture log;
        EXPECT_TRUE(GameEngineMultiplayer::dictFromData(list.data(), std::int32_t(list.size())).isNone());
        EXPECT_TRUE(log.contains("GameEngineMultiplayer: dropped a packet from the peer"));
    }
}

// Every dictionary the session sends, and a game's hooks with it, reads back whole on the peer, up to
// what the binary writer makes of a packet: a flat dictionary filling it, of one value under every
// key (which the writer shares) and of a text of its own under each, and an array of one repeated
// number filling it, the most values a packet's bytes build.
TEST(GameEngineMultiplayerPackets, TheLargestRealPayloadsRead) {
    using testsupport::dict;
    const std::int32_t most = INT32_MAX;
    // The most entries `add(d, i)` puts into `d` before its list would not fit a packet.
    auto filled = [](platform::PlistValue d, auto add) {
        for (int i = 0;; ++i) {
            platform::PlistValue more = d;
            add(more, i);
            if (dictBytes(more).size() > size_t(GameEngineMultiplayer::kMaxPayload)) return d;
            d = std::move(more);
        }
    };
    auto keyed = [&](bool ownText) {
        return filled(dict({{"GameID", most}}), [ownText](platform::PlistValue& d, int i) {
            char key[16];
            std::snprintf(key, sizeof key, "%02d", i);
            d.set(key, ownText ? platform::PlistValue("goal at " + std::to_string(i)) : platform::PlistValue(0));
        });
    };
    const platform::PlistValue scores = filled(dict({{"GameID", most}, {"Scores", testsupport::array({})}}),
                                               [](platform::PlistValue& d, int) { d.find("Scores")->push(0); });
    const struct {
        const char* what;
        platform::PlistValue dict;
    } cases[] = {
        {"configuration", dict({{"Version", 1}, {"Token", most}})},
        {"configuration reply", dict({{"Token", most}, {"OK", true}})},
        {"synchronize game start", dict({{"GameID", most}, {"Time", 1.7e9}})},
        {"game finished", dict({{"GameID", most}, {"Score", 3}})},
        {"a packet full of keys sharing one value", keyed(false)},
        {"a packet full of keys with a text each", keyed(true)},
        {"a packet full of one repeated number", scores},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes = dictBytes(c.dict);
        ASSERT_LE(bytes.size(), size_t(GameEngineMultiplayer::kMaxPayload));
        std::string error;
        EXPECT_EQ(GameEngineMultiplayer::dictFromData(bytes.data(), std::int32_t(bytes.size()), &error), c.dict) << error;
    }
}

// {"Notes": [text x 100]} of `size` bytes, the text as long as that takes.
platform::PlistValue hundredNamingsOf(size_t size) {
    for (size_t length = 1; length < size; ++length) {
        const platform::PlistValue d = testsupport::dict({{"Notes", platform::PlistValue(platform::PlistValue::Array(100, platform::PlistValue(std::string(length, 'n'))))}});
        if (dictBytes(d).size() >= size) return d;
    }
    return {};
}

// Reads `bytes` as the session does, the heap it takes measured: the dictionary, or None.
platform::PlistValue readMeasured(const std::string& bytes, size_t& peak, std::string& error) {
    testsupport::AllocationProbe probe;
    platform::PlistValue read = GameEngineMultiplayer::dictFromData(bytes.data(), std::int32_t(bytes.size()), &error);
    peak = probe.peak();
    return read;
}

// The most references to `leaf` a hand-made {"Notes": [leaf x n]} of one packet holds, as tightly as
// a writer lays it out (one-byte references, two-byte offsets), and what it reads as.
std::pair<std::string, platform::PlistValue> mostNamingsByHand(const handmade::BinaryObject& leaf, const platform::PlistValue& value) {
    using namespace handmade;
    auto make = [&](uint32_t n) {
        return binaryList({binaryDict({1}, {2}), binaryAscii("Notes"), binaryArray(std::vector<uint32_t>(n, 3)), leaf}, 1, 2);
    };
    uint32_t n = 1;
    while (make(n + 1).size() <= size_t(GameEngineMultiplayer::kMaxPayload)) ++n;
    return {make(n), testsupport::dict({{"Notes", platform::PlistValue(platform::PlistValue::Array(n, value))}})};
}

// One text as key and value of every entry of one dictionary (which reads as a single entry), as
// many entries as a packet holds: an entry charges the most for its two one-byte references. With a
// text of 224 three-byte characters (253 entries) the reader charges 391 kB, the most of any list of
// a packet's size that names no container twice; with a one-letter text (479 entries) its entries
// alone charge 65,200 B, next to the most values such a list makes.
std::pair<std::string, platform::PlistValue> keyAndValueEverywhere(const handmade::BinaryObject& text, const std::string& value) {
    using namespace handmade;
    auto make = [&](uint32_t n) {
        const std::vector<uint32_t> refs(n, 1);
        return binaryList({binaryDict(refs, refs), text}, 1, 2);
    };
    uint32_t n = 1;
    while (make(n + 1).size() <= size_t(GameEngineMultiplayer::kMaxPayload)) ++n;
    return {make(n), testsupport::dict({{value.c_str(), value}})};
}

// plistlib's finish of another game naming one list (`levels` deep, or with 0 a dictionary {"t": ...})
// holding a text of `units` three-byte characters `count` times, and what it reads as.
std::pair<std::string, platform::PlistValue> plistlibFinishOfOneHolder(uint32_t count, uint32_t levels, size_t units) {
    platform::PlistValue holder(repeated("\xe4\xb8\x80", units));
    if (levels == 0) holder = testsupport::dict({{"t", holder}});
    for (uint32_t i = 0; i < levels; ++i) holder = testsupport::array({holder});
    return {testsupport::plistlibFinishOfNestedText(99, count, levels, units, 0x4e00),
            testsupport::dict({{"GameID", 99}, {"x", platform::PlistValue(platform::PlistValue::Array(count, holder))}})};
}

// {"a": 97 three-byte characters, "b": the first of them}, the second text's object made of the
// first's length and its first unit: two texts over the same bytes.
std::pair<std::string, platform::PlistValue> textsOverTheSameBytes() {
    std::string bytes = "bplist00";
    bytes += std::string("\xD2\x01\x02\x03\x04", 5);  // 8: {1: 3, 2: 4}
    bytes += "\x51" "a" "\x51" "b";                      // 13, 15
    bytes += std::string("\x6F\x10\x61", 3);            // 17: 97 units, from 20; 19 reads as 1 unit
    for (int i = 0; i < 97; ++i) bytes += std::string("\x4E\x00", 2);
    const size_t table = bytes.size();
    bytes += std::string("\x08\x0D\x0F\x11\x13", 5);
    bytes += std::string(6, '\0') + "\x01\x01";
    handmade::putBigEndian(bytes, 5, 8);
    handmade::putBigEndian(bytes, 0, 8);
    handmade::putBigEndian(bytes, table, 8);
    return {bytes, testsupport::dict({{"a", repeated("\xe4\xb8\x80", 97)}, {"b", "\xe4\xb8\x80"}})};
}

// Writers name an equal text once however often a list holds it (plistlib a list or dictionary too),
// so a packet of one repeated text builds hundreds of times its bytes: every such packet the binary
// writer, plistlib (or one laid out by hand as tightly) makes reads back equal, and what it takes on
// the heap stays within the payload budget.
TEST(GameEngineMultiplayerPayloads, EveryPacketNamingOneTextReadsWithinTheBudget) {
    const auto byHandText = mostNamingsByHand(handmade::binaryAscii(std::string(500, 't')), platform::PlistValue(std::string(500, 't')));
    const auto byHandData =
        mostNamingsByHand(handmade::binaryData(std::string(500, 'd')), platform::PlistValue(platform::PlistValue::Data(500, uint8_t('d'))));
    const auto byHandWide = mostNamingsByHand(handmade::binaryUtf16(224, 0x4e00), platform::PlistValue(repeated("\xe4\xb8\x80", 224)));
    const auto everywhere = keyAndValueEverywhere(handmade::binaryUtf16(224, 0x4e00), repeated("\xe4\xb8\x80", 224));
    const auto mostEntries = keyAndValueEverywhere(handmade::binaryAscii("k"), "k");
    const auto overlapping = textsOverTheSameBytes();
    const auto listNamed = plistlibFinishOfOneHolder(532, 1, 200);
    const auto listsOfListsNamed = plistlibFinishOfOneHolder(327, 2, 300);
    const auto dictionaryNamed = plistlibFinishOfOneHolder(326, 0, 300);
    const struct {
        const char* what;
        platform::PlistValue dict;
        std::string bytes;  // hand-made; the writer's bytes when empty
    } cases[] = {
        {"268 bytes of one text 100 times", hundredNamingsOf(268), {}},
        {"one text of 40 bytes", mostNamings(std::string(40, 't')), {}},
        {"one text of 100 bytes", mostNamings(std::string(100, 't')), {}},
        {"one text of 500 bytes", mostNamings(std::string(500, 't')), {}},
        {"one text of 700 bytes", mostNamings(std::string(700, 't')), {}},
        {"one text of 200 two-byte characters", mostNamings(repeated("\xc3\xa9", 200)), {}},
        {"one text of 100 four-byte characters", mostNamings(repeated("\xf0\x9f\x98\x80", 100)), {}},
        {"the binary writer's costliest: 224 three-byte characters", mostNamings(platform::PlistValue(repeated("\xe4\xb8\x80", 224))), {}},
        {"one text under every key", keysNamingOneText(std::string(200, 'v')), {}},
        {"one 500-byte text, by hand", byHandText.second, byHandText.first},
        {"500 bytes of data, by hand (writers that share data)", byHandData.second, byHandData.first},
        {"224 three-byte characters, by hand", byHandWide.second, byHandWide.first},
        {"one text as key and value of every entry", everywhere.second, everywhere.first},
        {"one letter as key and value of every entry", mostEntries.second, mostEntries.first},
        {"two texts over the same bytes, each its own length", overlapping.second, overlapping.first},
        {"plistlib's list of one text named 532 times", listNamed.second, listNamed.first},
        {"plistlib's lists of lists of one text named 327 times", listsOfListsNamed.second, listsOfListsNamed.first},
        {"plistlib's dictionary of one text named 326 times", dictionaryNamed.second, dictionaryNamed.first},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes = c.bytes.empty() ? dictBytes(c.dict) : c.bytes;
        ASSERT_TRUE(fits(bytes)) << bytes.size();
        size_t peak = 0;
        std::string error;
        EXPECT_TRUE(readMeasured(bytes, peak, error) == c.dict) << error;
        if (testsupport::AllocationProbe::available()) {
            EXPECT_LE(peak, GameEngineMultiplayer::payloadReadBudget());
        }
    }
}

// Lists that name containers more than once, which no writer of the game's values makes, at the very
// edge of what one payload reads: the heap they take stays within the payload budget, the texts
// the reader converts from UTF-16 and keeps for the next references included.
TEST(GameEngineMultiplayerPayloads, SharedContainersAtTheEdgeBuildWithinTheBudget) {
    if (!testsupport::AllocationProbe::available()) GTEST_SKIP() << "no allocation hooks in this build";
    using namespace handmade;
    // {"Score": [inner x n]}, inner naming nine texts of 40 three-byte characters in turn, 27 times.
    auto nineInTurn = [](uint32_t n) {
        std::vector<BinaryObject> objects = {binaryDict({1}, {2}), binaryAscii("Score"), binaryArray(std::vector<uint32_t>(n, 3))};
        std::vector<uint32_t> inner;
        for (uint32_t i = 0; i < 27; ++i) inner.push_back(4 + i % 9);
        objects.push_back(binaryArray(inner));
        for (uint16_t t = 0; t < 9; ++t) objects.push_back(binaryUtf16(40, uint16_t(0x4e00 + t)));
        return binaryList(objects, 1, 2);
    };
    auto reads = [](const std::string& bytes) {
        std::string error;
        return fits(bytes) && GameEngineMultiplayer::dictFromData(bytes.data(), std::int32_t(bytes.size()), &error).isDict();
    };
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"arrays of one number", finishAtTheEdge()},
        {"arrays of one text of 100 three-byte characters", wideTextsAtTheEdge()},
        {"arrays of nine texts in turn", testsupport::atTheEdge(nineInTurn, reads)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        size_t peak = 0;
        std::string error;
        EXPECT_TRUE(readMeasured(c.bytes, peak, error).isDict()) << error;
        EXPECT_LE(peak, GameEngineMultiplayer::payloadReadBudget());
    }
}

// Finishes that name keys many times, from once to as often as a packet holds (plistlib's
// dictionaries of one long key, one that is also its own value, 16 keys over the same bytes, and
// the binary writer's dictionaries of one key, each its own object): whatever a payload reads
// writes back as the values it stands for and reads again equal, as a packet whenever the
// writer's bytes fit one (a dictionary named n times is then n dictionaries naming one key), and
// as a list of any size, binary or, where it can carry the keys, XML.
TEST(GameEngineMultiplayerPayloads, KeysNamedManyTimesWriteBackAndReadEqual) {
    using namespace handmade;
    const std::string wide = repeated("\xe4\xb8\x80", 200);
    auto writers = [&wide](uint32_t n) {
        platform::PlistValue dicts = platform::PlistValue::makeArray();
        for (uint32_t i = 0; i < n; ++i) dicts.push(testsupport::dict({{wide.c_str(), 0}}));
        return dictBytes(testsupport::dict({{"GameID", 99}, {"x", dicts}}));
    };
    const struct {
        const char* what;
        std::function<std::string(uint32_t)> make;
        bool fitsWritten;  // some of its written lists fit a packet
    } shapes[] = {
        {"[{\"K\" * 400: 1}] * n", [](uint32_t n) { return finishNamingOneKeyedDict(99, n, binaryAscii(std::string(400, 'K'))); }, true},
        {"[{\"\\u4e00\" * 200: 1}] * n", [](uint32_t n) { return finishNamingOneKeyedDict(-1, n, binaryUtf16(200, 0x4e00)); }, true},
        {"[{k: k}] * n", [](uint32_t n) { return finishNamingOneKeyedDict(99, n, binaryUtf16(100, 0x00e9), true); }, true},
        {"16 keys over the same bytes", [](uint32_t n) { return finishOfKeysSharingPrefixes(99, n, 16, 320); }, false},
        {"the binary writer's dictionaries of one key", writers, true},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.what);
        size_t read = 0, rereadAsPackets = 0;
        for (uint32_t n = 1;; n += 1 + n / 8) {
            const std::string bytes = shape.make(n);
            if (!fits(bytes)) break;
            std::string error;
            const platform::PlistValue dict = GameEngineMultiplayer::dictFromData(bytes.data(), std::int32_t(bytes.size()), &error);
            if (!dict.isDict()) continue;
            ++read;
            const std::string written = dictBytes(dict);
            if (fits(written)) {
                ++rereadAsPackets;
                EXPECT_TRUE(GameEngineMultiplayer::dictFromData(written.data(), std::int32_t(written.size()), &error) == dict)
                    << n << ": " << error;
            }
            std::vector<std::string> lists = {written};
            // XML carries no control characters, which keys over the markers of other texts hold.
            if (platform::fitsXmlPlist(dict)) lists.push_back(platform::serializePlist(dict, platform::PlistFormat::Xml));
            for (const std::string& list : lists) {
                const std::optional<platform::PlistValue> again = platform::parsePlist(list, &error);
                EXPECT_TRUE(again && *again == dict) << n << ": " << error;
            }
        }
        EXPECT_GT(read, 10u);
        EXPECT_EQ(rereadAsPackets > 0, shape.fitsWritten);
    }
}

// Values a game could send, drawn at random: numbers of every width, bools, texts drawn from a few
// (so that they repeat, also within one array), data, and small arrays and dictionaries of them.
class PacketValues {
public:
    explicit PacketValues(unsigned seed) : _rng(seed) {}

    // A new packet's texts and data: a few, of 0 to 700 characters of one width or mixed.
    void renew() {
        static const char* const kCharacters[] = {"a", "\xc3\xa9", "\xe4\xb8\x80", "\xf0\x9f\x98\x80", "\t", "~"};
        _texts.clear();
        _data.clear();
        for (size_t i = 0, n = 1 + below(3); i < n; ++i) {
            const size_t length = below(4) == 0 ? below(16) : below(701);
            const size_t width = below(7);  // 6: mixed
            std::string s;
            for (size_t k = 0; k < length; ++k) s += kCharacters[width < 6 ? width : below(6)];
            _texts.push_back(s);
            _data.push_back(platform::PlistValue::Data(below(2) ? below(16) : below(701), uint8_t(below(256))));
        }
    }

    platform::PlistValue leaf() {
        switch (below(7)) {
            case 0: return platform::PlistValue(std::int64_t(_rng()) >> below(64));
            case 1: return platform::PlistValue(below(2) ? _rng() : std::uint64_t(INT64_MAX) + 1 + below(1000));
            case 2: return platform::PlistValue(std::uniform_real_distribution<double>(-1e9, 1e9)(_rng));
            case 3: return platform::PlistValue(bool(below(2)));
            case 4: return platform::PlistValue(_data[below(_data.size())]);
            default: return platform::PlistValue(text());
        }
    }

    // A leaf, or now and then a small array or dictionary, at most three levels deep.
    platform::PlistValue value(int depth = 0) {
        const size_t pick = below(8);
        if (depth < 3 && pick < 2) {
            platform::PlistValue c = pick == 0 ? platform::PlistValue::makeArray() : platform::PlistValue::makeDict();
            for (size_t i = 0, n = below(5); i < n; ++i)
                pick == 0 ? (void)c.push(value(depth + 1)) : (void)c.set(key(), value(depth + 1));
            return c;
        }
        return leaf();
    }

    std::string text() { return _texts[below(_texts.size())]; }
    std::string key() { return below(3) == 0 ? text() : "k" + std::to_string(below(100)); }
    size_t below(size_t n) { return n == 0 ? 0 : size_t(_rng() % n); }

private:
    std::mt19937_64 _rng;
    std::vector<std::string> _texts;
    std::vector<platform::PlistValue::Data> _data;
};

// Dictionaries the binary writer packs into packets of up to 1011 bytes, as full as they get (many
// of one repeated text among them), read back equal on the peer.
TEST(GameEngineMultiplayerPayloads, RandomDictionariesTheWriterPacksReadBackEqual) {
    PacketValues values(85);
    size_t largest = 0, mostShared = 0;
    for (int packet = 0; packet < 120; ++packet) {
        values.renew();
        platform::PlistValue d = platform::PlistValue::makeDict();
        std::string bytes = dictBytes(d);
        // Grow it until four additions in a row would not fit: a new entry, or more of one value in
        // an array, up to as many as fit. The bytes are kept as written: the writer shares equal
        // data only now and then, so the same dictionary may take more bytes another time.
        for (int misses = 0; misses < 4;) {
            platform::PlistValue more = d;
            if (values.below(3) == 0) {
                more.set(values.key(), values.value());
            } else {
                platform::PlistValue* list = more.find("Repeated");
                if (!list || !list->isArray()) {
                    more.set("Repeated", platform::PlistValue::makeArray());
                    list = more.find("Repeated");
                }
                const platform::PlistValue one = values.below(4) == 0 ? values.leaf() : platform::PlistValue(values.text());
                for (size_t i = 0, n = 1 + values.below(300); i < n; ++i) list->push(one);
            }
            std::string written = dictBytes(more);
            if (!fits(written)) {
                ++misses;
                continue;
            }
            misses = 0;
            d = std::move(more);
            bytes = std::move(written);
        }
        std::string error;
        const platform::PlistValue read = GameEngineMultiplayer::dictFromData(bytes.data(), std::int32_t(bytes.size()), &error);
        ASSERT_TRUE(read == d) << "packet " << packet << " of " << bytes.size() << " bytes: " << error;
        largest = std::max(largest, bytes.size());
        mostShared = std::max(mostShared, d["Repeated"].size());
    }
    // The draws reached full packets and long runs of one value.
    EXPECT_GE(largest, size_t(1000));
    EXPECT_GE(mostShared, size_t(500));
}

// A peer that keeps both links full of small finishes unfolding into many values, or naming one long
// text hundreds of times, gets no more built in one pump turn than a frame can take: a payload makes
// no more values than a packet's bytes hold without sharing containers, and a turn reads at most 16
// packets. (The bound: 4 ms at the 200 ns a value the costliest finishes
// took in Release, bench/NetTurnBench.cpp.) A text is built once however often a packet names it,
// so a turn takes no more heap than one packet's values and the finish kept from the last: a turn
// that took and gave back hundreds of kilobytes a packet cost tens of milliseconds wherever malloc
// hands its top back to the system. What the session accepts still arrives whole.
TEST_F(MultiplayerSession, CostlyFinishesFromAPeerThatNeverPausesBuildAFrameOfValuesATurn) {
    constexpr size_t kMostValuesATurn = 20000;
    const size_t mostHeapATurn = 2 * GameEngineMultiplayer::kPayloadNodeBytes + platform::binaryPlistReaderBytes();
    struct Finishes : GameEngineMultiplayerDelegate {
        size_t values = 0, count = 0;
        void multiplayerReceiveGameFinish(const platform::PlistValue& d) override {
            values += testsupport::valuesIn(d);
            ++count;
        }
    };
    const struct {
        const char* what;
        std::string payload;
        bool reads;
        bool read;  // handed to the game
    } cases[] = {
        {"364 bytes of 14,400 shared values", costlyFinish(), false, false},
        {"shared values at the edge of a payload", finishAtTheEdge(), true, true},
        {"the binary writer's costliest packet, one text named 477 times", finishOfOneWideText(), true, true},
        {"shared arrays of one long text at the edge of a payload", wideTextsAtTheEdge(), true, true},
        {"plistlib's finish of another game, one text named 736 times",
         testsupport::plistlibFinishOfOneText(99, 736, 100, 0x4e00), true, false},
        {"plistlib's finish, one text named 477 times", testsupport::plistlibFinishOfOneText(-1, 477, 224, 0x4e00), true, true},
        {"plistlib's finish of another game, a list of one text named 532 times",
         testsupport::plistlibFinishOfNestedText(99, 532, 1, 200, 0x4e00), true, false},
        {"plistlib's finish of another game, lists of lists of one text named 327 times",
         testsupport::plistlibFinishOfNestedText(99, 327, 2, 300, 0x4e00), true, false},
        {"plistlib's finish of another game, a dictionary of one text named 326 times",
         testsupport::plistlibFinishOfNestedText(99, 326, 0, 300, 0x4e00), true, false},
        {"plistlib's finish, a dictionary of one text named 319 times", testsupport::plistlibFinishOfNestedText(-1, 319, 0, 300, 0x4e00),
         true, true},
        {"plistlib's finish of another game, a dictionary of one key of 400 letters named 328 times",
         testsupport::finishNamingOneKeyedDict(99, 328, testsupport::binaryAscii(std::string(400, 'K'))), true, false},
        {"plistlib's finish of another game, a dictionary of one key of 300 three-byte characters named 326 times",
         testsupport::finishNamingOneKeyedDict(99, 326, testsupport::binaryUtf16(300, 0x4e00)), true, false},
        {"plistlib's finish, a dictionary of one key of 300 three-byte characters named 319 times",
         testsupport::finishNamingOneKeyedDict(-1, 319, testsupport::binaryUtf16(300, 0x4e00)), true, true},
        {"a finish of another game, a dictionary of 16 keys over the same bytes named 29 times",
         testsupport::finishOfKeysSharingPrefixes(99, 29, 16, 636), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(fits(c.payload));
        EXPECT_EQ(c.reads, GameEngineMultiplayer::dictFromData(c.payload.data(), std::int32_t(c.payload.size())).isDict());
        Ref<GKMatch> ma, mb;
        auto* session = sessionInState(7, ma, mb);
        Finishes finishes;
        session->setDelegate(&finishes);
        const std::string streamed = packet(0, 10008, std::int32_t(c.payload.size()), c.payload);
        const std::string datagram = packet(1, 10008, std::int32_t(c.payload.size()), c.payload);
        // Two turns' worth on each link, at once.
        size_t sent = 0;
        for (; sent < 2 * GKMatch::kStreamBytesPerTurn / streamed.size() + 1; ++sent)
            ASSERT_TRUE(mb->sendDataToAllPlayers(streamed.data(), streamed.size(), true));
        for (int i = 0; i < 2 * GKMatch::kPacketsPerTurn; ++i, ++sent)
            ASSERT_TRUE(mb->sendDataToAllPlayers(datagram.data(), datagram.size(), false));
        size_t most = 0, mostHeap = 0;
        // Enough turns to read it all, a few packets a turn.
        for (size_t turn = 0; turn < sent / GKMatch::kPacketsPerTurn + 4; ++turn) {
            const size_t before = finishes.values;
            testsupport::AllocationProbe probe;
            platform::IOPump::shared().pump();
            mostHeap = std::max(mostHeap, probe.peak());
            most = std::max(most, finishes.values - before);
        }
        EXPECT_LE(most, kMostValuesATurn);
        if (testsupport::AllocationProbe::available()) {
            EXPECT_LE(mostHeap, mostHeapATurn);
        }
        EXPECT_EQ(finishes.count, c.read ? sent : 0);
        EXPECT_EQ(session->multiplayerState(), 7);
        session->setDelegate(nullptr);
        session->invalidateMatch();
        session->release();
    }
}

TEST_F(MultiplayerSession, MalformedForeignAndUnknownPacketsChangeNothing) {
    a = new OkMultiplayer();
    a->init();
    Ref<GKMatch> ma, mb, other1, other2;
    ASSERT_TRUE(GKMatch::loopbackPair("A", "B", ma, mb));
    ASSERT_TRUE(GKMatch::loopbackPair("A", "C", other1, other2));
    a->createMultiplayerGame(&ea);
    a->matchmakerViewControllerDidFindMatch(ma.get());
    ASSERT_EQ(a->multiplayerState(), 1);
    const std::string toss = "\x01\x00\x00\x00";
    const struct {
        const char* what;
        std::string bytes;
        GKMatch* from;
    } cases[] = {
        {"short", std::string(11, '\0'), ma.get()},
        {"length above the payload", packet(0, 10000, 5, toss), ma.get()},
        {"length below the payload", packet(0, 10000, 3, toss), ma.get()},
        {"negative length", packet(0, 10000, -1, toss), ma.get()},
        {"unknown type", packet(0, 9999, 4, toss), ma.get()},
        {"toss of 3 bytes", packet(0, 10000, 3, toss.substr(0, 3)), ma.get()},
        {"another match", packet(0, 10000, 4, toss), other1.get()},
    };
    for (const auto& c : cases) {
        a->matchDidReceiveData(c.from, reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size(), "B");
        EXPECT_EQ(a->multiplayerState(), 1) << c.what;
        EXPECT_FALSE(a->isConnected()) << c.what;
    }
    // Over UDP, a stranger's datagram to the match's port never arrives.
    Received rb;
    mb->setDelegate(&rb);
    int stranger = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(mb->udpPort()));
    std::string p = packet(0, 10000, 4, toss);
    ::sendto(stranger, p.data(), p.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ::close(stranger);
    settle();
    EXPECT_EQ(std::count(rb.packets.begin(), rb.packets.end(), p), 0);
}

// A peer that floods the session with malformed packets of any kind gets one line a second, and the
// count of the rest when the second has passed, not a line per packet.
TEST_F(MultiplayerSession, RefusedPacketsAreSummarisedOnceASecond) {
    const std::string garbage = "\x13\x37 not a list";
    const struct {
        const char* what;
        int state;
        std::string bytes;
    } cases[] = {
        {"game finished", 7, packet(0, 10008, int(garbage.size()), garbage)},
        {"synchronize game start", 6, packet(0, 10005, int(garbage.size()), garbage)},
        {"synchronize reply", 7, packet(0, 10006, int(garbage.size()), garbage)},
        {"configuration", 5, packet(0, 10001, int(garbage.size()), garbage)},
        {"configuration request with a payload", 5, packet(0, 10002, int(garbage.size()), garbage)},
        {"start with a payload", 5, packet(0, 10004, int(garbage.size()), garbage)},
        {"configuration reply", 5, packet(0, 10003, int(garbage.size()), garbage)},
        {"ghost record", 7, packet(0, 10007, 16, std::string(16, '\x07'))},
        {"coin toss of 3 bytes", 1, packet(0, 10000, 3, "\x01\x02\x03")},
        {"header length that lies", 7, packet(0, 10008, 40, garbage)},
        {"unknown type", 7, packet(0, 10042, int(garbage.size()), garbage)},
        {"short", 7, std::string(7, '\x01')},
    };
    platform::ManualClock clock(1000);
    platform::ScopedClock scoped(clock);
    for (const auto& c : cases) {
        // A packet the session passes over without a word in that state.
        const std::string quiet = c.state == 7 ? packet(0, 10000, 4, std::string("\x01\x00\x00\x00", 4)) : packet(0, 10008, 1, "x");
        SCOPED_TRACE(c.what);
        Ref<GKMatch> ma, mb;
        auto* session = sessionInState(c.state, ma, mb);
        testsupport::LogCapture log;
        for (int i = 0; i < 800; ++i) {
            clock.advance(0.001);
            session->matchDidReceiveData(ma.get(), reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size(), "B");
        }
        EXPECT_EQ(log.lines().size(), 1u) << testing::PrintToString(log.lines());
        clock.advance(0.5);
        session->matchDidReceiveData(ma.get(), reinterpret_cast<const unsigned char*>(quiet.data()), quiet.size(), "B");
        EXPECT_EQ(log.lines().size(), 2u) << testing::PrintToString(log.lines());
        EXPECT_EQ(log.lines().back(), "GameEngineMultiplayer: 799 more lines held back since the last line");
        EXPECT_EQ(session->multiplayerState(), c.state);
        session->setDelegate(nullptr);
        session->invalidateMatch();
        session->release();
    }
}

// Whatever a peer floods the session with, its lines come at most one a second, plus one when the
// session is reset, and together they account for every packet.
TEST_F(MultiplayerSession, APeerFloodOfAnyKindGivesOneLineASecondAndCountsEveryPacket) {
    const std::string garbage = "\x13\x37 not a list";
    auto record = [](std::int32_t gameId) {
        std::string r(48, '\0');
        const std::int32_t size = 48;
        std::memcpy(&r[12], &gameId, 4);
        std::memcpy(&r[16], &size, 4);
        return r;
    };
    const std::string wrongToken = dictBytes(testsupport::dict({{"Token", 2}, {"OK", true}}));
    const std::string otherGame = dictBytes(testsupport::dict({{"GameID", 99}}));
    const struct {
        const char* what;
        int state;
        std::string bytes;
    } cases[] = {
        {"refused packets", 7, packet(0, 10008, int(garbage.size()), garbage)},
        {"configuration replies with a wrong token", 5, packet(0, 10003, int(wrongToken.size()), wrongToken)},
        {"finishes of another game", 7, packet(0, 10008, int(otherGame.size()), otherGame)},
        {"ghost records of another game", 7, packet(0, 10007, 48, record(5))},
    };
    constexpr int kPackets = 10000;
    constexpr double kSeconds = 12;
    platform::ManualClock clock(1000);
    platform::ScopedClock scoped(clock);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Ref<GKMatch> ma, mb;
        auto* session = sessionInState(c.state, ma, mb);
        session->setToken(1);
        clock.advance(10);
        testsupport::LogCapture log;
        for (int i = 0; i < kPackets; ++i) {
            session->matchDidReceiveData(ma.get(), reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size(), "B");
            clock.advance(kSeconds / kPackets);
        }
        EXPECT_EQ(session->multiplayerState(), c.state);
        session->setDelegate(nullptr);
        session->reset();
        EXPECT_LE(log.lines().size(), size_t(kSeconds + 1)) << testing::PrintToString(log.lines());
        EXPECT_EQ(testsupport::itemsInThrottledLines(log.lines()), kPackets) << testing::PrintToString(log.lines());
        session->release();
    }
}

TEST_F(MultiplayerSession, FullSessionOverLoopback) {
    pair<OkMultiplayer>();
    EXPECT_NE(a->isServer(), b->isServer());
    EXPECT_NE(a->isClient(), b->isClient());
    EXPECT_EQ(a->isServer(), !a->isClient());
    EXPECT_EQ(a->peerName(), "Bob");
    EXPECT_EQ(b->peerName(), "Alice");
    configure();
    EXPECT_EQ(ea.started, 1);
    EXPECT_EQ(eb.started, 1);

    // The first call sends at once, later ones every 0.1 s until the reply.
    a->setDelegateGhostData(&ea);
    b->setDelegateGhostData(&eb);
    std::int32_t sent = a->packetNumber();
    EXPECT_FALSE(a->synchronizeGameStart(0.0f));
    EXPECT_EQ(a->packetNumber(), sent + 1);
    EXPECT_FALSE(a->synchronizeGameStart(0.05f));
    EXPECT_EQ(a->packetNumber(), sent + 1);
    EXPECT_FALSE(a->synchronizeGameStart(0.06f));
    EXPECT_EQ(a->packetNumber(), sent + 2);
    settle();
    EXPECT_FALSE(b->synchronizeGameStart(0.0f));
    ASSERT_TRUE(run([&] { return b->synchronizeGameStart(0.0f); }));
    ASSERT_TRUE(run([&] { return a->synchronizeGameStart(0.1f); }));
    EXPECT_EQ(a->gameId(), 1);
    EXPECT_EQ(b->gameId(), 1);

    // Ghost records of this game arrive; another game's are dropped. Each refusal a second after the
    // last, so that each has its own line.
    platform::ManualClock clock(1000);
    platform::ScopedClock scoped(clock);
    LogLines log;
    GameEngineGhostRecordAnimationUpdate record{};
    record.head.type = GameEngineGhostRecordTypeAnimationUpdate;
    record.head.size = sizeof record;
    record.head.tick = 42;
    a->sendGhostRecord(&record.head);
    ASSERT_TRUE(run([&] { return eb.ghostTicks.size() == 1; }));
    EXPECT_EQ(eb.ghostTicks[0], 42);
    record.head.gameId = 7;
    record.head.tick = 43;
    std::string old = packet(99, 10007, sizeof record, std::string(reinterpret_cast<char*>(&record), sizeof record));
    ASSERT_TRUE(a->match()->sendDataToAllPlayers(old.data(), old.size(), false));
    ASSERT_TRUE(run([&] { return log.count("old package") == 1; }));
    clock.advance(1);
    record.head.size = 40;  // does not fit its type
    record.head.gameId = 1;
    std::string unfit = packet(100, 10007, sizeof record, std::string(reinterpret_cast<char*>(&record), sizeof record));
    ASSERT_TRUE(a->match()->sendDataToAllPlayers(unfit.data(), unfit.size(), false));
    ASSERT_TRUE(run([&] { return log.count("GameEngineMultiplayer: dropped ghost record packet") == 1; }));
    settle();
    EXPECT_EQ(eb.ghostTicks.size(), 1u);

    // Results: another game's are ignored.
    platform::PlistValue foreign = platform::PlistValue::makeDict();
    foreign.set("GameID", 5);
    std::string f = packet(101, 10008, static_cast<std::int32_t>(dictBytes(foreign).size()), dictBytes(foreign));
    ASSERT_TRUE(b->match()->sendDataToAllPlayers(f.data(), f.size(), true));
    b->sendGameFinished();
    ASSERT_TRUE(run([&] { return ea.finishes.size() == 1; }));
    settle();
    ASSERT_EQ(ea.finishes.size(), 1u);
    EXPECT_EQ(ea.finishes[0]["Score"].intValue(), 3);
    EXPECT_EQ(a->gameFinishDict()["GameID"].intValue(), 1);

    // A peer one game ahead: the restart is announced once.
    EXPECT_FALSE(a->synchronizeGameStart(0.0f));
    EXPECT_EQ(a->gameId(), 2);
    for (int i = 0; i < 3; ++i) {
        settle();
        a->synchronizeGameStart(0.1f);
    }
    settle();
    EXPECT_EQ(eb.restarted, 1);

    // A closed socket ends the match for the peer.
    a->close();
    ASSERT_TRUE(run([&] { return eb.disconnected == 1; }));
    EXPECT_EQ(log.count("GameEngineMultiplayer: Player disconnected"), 2);
    EXPECT_EQ(b->multiplayerState(), 0);
    EXPECT_FALSE(b->isConnected());
}

TEST_F(MultiplayerSession, TheBaseReplyEndsWithWrongVersion) {
    LogLines log;
    pair<GameEngineMultiplayer>();
    a->synchronizeGameConfiguration();
    b->synchronizeGameConfiguration();
    ASSERT_TRUE(run([&] { return ea.disconnected && eb.disconnected; }));
    EXPECT_EQ(log.count("Player disconnected, wrong version"), 1);
    EXPECT_EQ(log.count("GameEngineMultiplayer: Player disconnected"), 2);
    EXPECT_EQ(ea.started + eb.started, 0);
}

}  // namespace
