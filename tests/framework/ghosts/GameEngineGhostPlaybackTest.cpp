// Recording pace, replay with per-tick interpolation, and the exchange of records with the peer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "framework/app/RegistryScope.h"
#include "framework/ghosts/GhostTestSupport.h"
#include "platform/foundation/Clock.h"
#include "support/TestSupport.h"
#include "support/ThrottledLines.h"

namespace {

using ghosttest::addUpdate;
using ghosttest::FakeMultiplayer;
using ghosttest::TestGhost;

// Each case gives the interval, whether every call forces a record, how many calls are made and
// how many updates are expected. With interval 8 and 17 calls, the calls at counts 0, 8 and 16
// record, so 3 updates. With 8 calls only the first records. With interval 3 and 7 calls, counts
// 0, 3 and 6 give 3. Intervals of 1 or 0, and forced calls, record on every call.
TEST(GameEngineGhostRecording, UpdatesAreRecordedEveryIntervalOrWhenForced) {
    struct Case { std::int32_t interval; bool force; int calls; int updates; };
    // Several recording cases share one loop, and each case gets a fresh ghost, so one case's
    // counter cannot carry into the next.
    for (Case c : {Case{8, false, 17, 3}, Case{8, false, 8, 1}, Case{8, true, 17, 17}, Case{1, false, 5, 5},
                   Case{0, false, 4, 4}, Case{3, false, 7, 3}}) {
        TestGhost* ghost = TestGhost::make();
        ghost->setInterpolationValue(c.interval);
        for (int i = 0; i < c.calls; ++i) ghost->record(c.force);
        EXPECT_EQ(ghost->updates, c.updates) << c.interval << " " << c.force << " " << c.calls;
        ghost->release();
    }
}

// Two records for id 5, at tick 10 with x 0 and at tick 18 with x 16. The expected step is 8
// ticks, because 18 - 10 = 8, and 2 per tick in x, because 16 / 8 = 2.
TEST(GameEngineGhostPlayback, PositionRecordsAreInterpolatedTickByTick) {
    TestGhost* ghost = TestGhost::make();
    addUpdate(ghost, 5, 10, 0.f);
    addUpdate(ghost, 5, 18, 16.f);
    // Playback runs for each tick before 10, so the test can check that a record is not played
    // before its tick.
    while (ghost->tick() < 10) {
        ghost->playback();
        ghost->newTick();
    }
    EXPECT_TRUE(ghost->played.empty());
    ghost->playback();  // tick 10
    ASSERT_EQ(ghost->played.size(), 1u);
    // The second argument matches the record type that the payload test uses for plain updates
    // (0), and the sprite test uses 2 for sprite records.
    auto* interpolation = ghost->interpolationObjects().at(GameEngineGhost::interpolationKey(5, 0)).get();
    EXPECT_TRUE(interpolation->valid());
    EXPECT_EQ(interpolation->interpolationCountPlayback(), 8);
    EXPECT_FLOAT_EQ(interpolation->interpolationDataAnimationUpdate()->position.x, 2.f);
    // The record itself has been played, and no interpolated step has been applied yet on its own
    // tick.
    EXPECT_TRUE(ghost->calls.empty());
    // Ticks 11 to 17 each apply one 2-unit step, counting 1 to 7, so there are 7 calls. Tick 18
    // plays the second record directly, and ticks 19 and 20 add nothing.
    for (int t = 11; t <= 20; ++t) {
        ghost->newTick();
        ghost->playback();
    }
    ASSERT_EQ(ghost->played.size(), 2u);
    EXPECT_EQ(ghost->played[1].tick, 18);
    EXPECT_EQ(ghost->played[1].ownTick, 18);
    ASSERT_EQ(ghost->calls.size(), 7u);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(ghost->calls[i].ownTick, 11 + i);
        EXPECT_EQ(ghost->calls[i].interpolationCount, 1 + i);
        EXPECT_FLOAT_EQ(ghost->calls[i].xIncrement, 2.f);
    }
    // After the record at the target tick is played, the interpolation object no longer counts as
    // valid.
    EXPECT_FALSE(interpolation->valid());

    // From the start again: everything due by now plays at once.
    ghost->setDataReadPos(0);
    ghost->newTick();
    ghost->playback();
    EXPECT_EQ(ghost->played.size(), 4u);
    ghost->release();
}

// Three sprite records for id 9 hold 2, 1 and 3 sprites. The first keeps the tick it was created
// with, and the others are at ticks 4 and 6. The test checks that the interpolation copy follows
// each record's own sprite count.
TEST(GameEngineGhostPlayback, SpriteRecordsOfChangingCountsStayInTheirCopies) {
    TestGhost* ghost = TestGhost::make();
    auto* first = ghost->newSpriteUpdate(2);
    first->head.identifier = 9;
    first->sprites()[0].position.x = 0;
    first->sprites()[1].position.x = 4;
    auto* second = ghost->newSpriteUpdate(1);
    second->head.identifier = 9;
    second->head.tick = 4;
    second->sprites()[0].position.x = 8;
    auto* third = ghost->newSpriteUpdate(3);
    third->head.identifier = 9;
    third->head.tick = 6;

    // The first playback pairs the first record with the tick-4 record. Sprite 0 goes from x 0 to
    // x 8 over 4 ticks, which gives an increment of 2.
    ghost->playback();
    auto key = GameEngineGhost::interpolationKey(9, 2);
    auto* interpolation = ghost->interpolationObjects().at(key).get();
    const GameEngineGhostSprite* inc = interpolation->interpolationDataSpriteUpdate()->sprites();
    EXPECT_EQ(interpolation->interpolationCountPlayback(), 4);
    EXPECT_FLOAT_EQ(inc[0].position.x, 2.f);
    EXPECT_FLOAT_EQ(inc[1].position.x, 0.f) << "an entry the next record lacks stands still";
    // The later records play at their own ticks. After the third, the kept sprite copy must report
    // 3 entries, so the copy grows with the record instead of keeping the size of the first
    // record.
    ghost->advanceTo(4);
    ghost->playback();
    ghost->advanceTo(6);
    ghost->playback();
    EXPECT_EQ(ghost->played.size(), 3u);
    EXPECT_EQ(ghost->interpolationObjects().at(key)->interpolationDataSpriteUpdate()->count, 3);
    ghost->release();
}

// Peer records start at tick 100 while the local ghost is at tick 40. The ghost stores the
// difference, 100 - 40 = 60, and plays each peer record at its tick minus 60.
TEST(GameEngineGhostPeer, PeerRecordsArePlayedShiftedByTheFirstTickDifference) {
    testsupport::RegistryScope registry;
    auto* service = new FakeMultiplayer();
    // The ghost reaches the multiplayer service through this global, so the fake must be installed
    // before the ghost registers as a receiver.
    gameEngineMultiplayer = service;
    TestGhost* ghost = TestGhost::make();
    ghost->receiveMultiplayerData();
    EXPECT_EQ(service->delegateGhostData(), ghost);
    ghost->newMultiplayerGameWithGameId(0);

    TestGhost* peer = TestGhost::make();
    // The peer ghost serves only as a buffer of 48-byte update records with x equal to the tick.
    // It is never played itself.
    for (std::int32_t tick : {100, 101, 102}) addUpdate(peer, 1, tick, float(tick));

    ghost->advanceTo(40);
    ghost->playback();
    EXPECT_TRUE(ghost->played.empty()) << "nothing to play before the first peer record";
    // The peer's buffer goes out in 48-byte slices, one update record per payload, the same as the
    // service would hand over received packets.
    for (std::int32_t offset = 0; offset < peer->dataSize(); offset += 48)
        service->receiveGhostRecordPayload(peer->data() + offset, 48);
    EXPECT_EQ(ghost->peerFirstGhostTick(), 100);
    EXPECT_EQ(ghost->peerFirstGhostTickDifference(), 60);
    // At local tick 41, the peer ticks 100 and 101 map to 40 and 41 and are due, while 102 maps to
    // 42 and waits.
    ghost->newTick();
    ghost->playback();
    ASSERT_EQ(ghost->played.size(), 2u);
    EXPECT_EQ(ghost->played[0].tick, 100);
    EXPECT_EQ(ghost->played[1].tick, 101);

    // reset() clears the delegate. The ghost then registers again, so the check after release()
    // shows that going away also clears it.
    ghost->reset();
    EXPECT_EQ(service->delegateGhostData(), nullptr);
    ghost->receiveMultiplayerData();
    ghost->release();
    EXPECT_EQ(service->delegateGhostData(), nullptr) << "a ghost that goes stops being the delegate";
    peer->release();
}

// The ghost follows game 2. The peer buffer holds a record of game 1 between two records of game
// 2, so playback must step over it.
TEST(GameEngineGhostPeer, RecordsOfAnotherGameAreSkippedOnce) {
    testsupport::RegistryScope registry;
    auto* service = new FakeMultiplayer();
    gameEngineMultiplayer = service;
    TestGhost* ghost = TestGhost::make();
    ghost->receiveMultiplayerData();
    ghost->newMultiplayerGameWithGameId(2);

    TestGhost* peer = TestGhost::make();
    addUpdate(peer, 1, 5, 0)->head.gameId = 2;
    addUpdate(peer, 1, 6, 0)->head.gameId = 1;  // an earlier game's, still in the buffer
    addUpdate(peer, 1, 7, 0)->head.gameId = 2;
    // Here records are passed to the ghost directly, one per 48 bytes, without the service's
    // checks on the payload.
    for (std::int32_t offset = 0; offset < peer->dataSize(); offset += 48)
        ghost->receiveGhostData(reinterpret_cast<const GameEngineGhostRecordBase*>(peer->data() + offset));

    testsupport::LogCapture log;
    for (int i = 0; i < 4; ++i) {
        ghost->playback();
        ghost->newTick();
    }
    // Within four ticks all three records come due. Only the two game-2 records play, the game-1
    // record is skipped with a single log line, and the read position ends at 144, past all 3 × 48
    // bytes.
    ASSERT_EQ(ghost->played.size(), 2u);
    EXPECT_EQ(ghost->played[0].tick, 5);
    EXPECT_EQ(ghost->played[1].tick, 7);
    EXPECT_EQ(ghost->dataReadPos(), 144);
    int skips = 0;
    for (const auto& line : log.lines()) skips += line.find("GameEngineGhost: skip ghost packet from last game") != std::string::npos;
    EXPECT_EQ(skips, 1);
    ghost->release();
    peer->release();
}

// Each malformed payload must be dropped with exactly one log line. A record is stored only when
// its head, its size and its contents agree.
TEST(GameEngineGhostPeer, ReceivedPayloadsAreCheckedBeforeTheyAreStored) {
    testsupport::RegistryScope registry;
    auto* service = new FakeMultiplayer();
    service->setGameId(3);
    gameEngineMultiplayer = service;
    TestGhost* ghost = TestGhost::make();
    ghost->receiveMultiplayerData();

    // The head takes 24 bytes. The type is at offset 0, the game id at 12 and the record size at
    // 16, and a sprite count, when the payload has room for it, sits at 24.
    auto payload = [](std::int32_t type, std::int32_t size, std::int32_t gameId, std::int32_t count = 0) {
        std::vector<std::uint8_t> p(size > 24 ? size : 24, 0);
        std::memcpy(&p[0], &type, 4);
        std::memcpy(&p[12], &gameId, 4);
        std::memcpy(&p[16], &size, 4);
        if (p.size() >= 28) std::memcpy(&p[24], &count, 4);
        return p;
    };
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::int32_t length;  // bytes that arrived
        const char* logged;
        std::int32_t stored;
    };
    // The sprite cases show that a type-2 record of size 56 is valid with a count of 1 and not
    // with 2. The last case shows that only the record's stated size is stored, 56 bytes, even
    // when 64 arrived.
    const std::vector<Case> cases = {
        {"shorter than a head", payload(0, 48, 3), 23, "GameEngineMultiplayer: dropped ghost record packet", 0},
        {"size beyond the payload", payload(0, 48, 3), 40, "GameEngineMultiplayer: dropped ghost record packet", 0},
        {"another game", payload(0, 48, 2), 48, "old package", 0},
        {"size under a head", payload(0, 16, 3), 24, "GameEngineGhost: dropped peer ghost record of type 0 and size 16", 0},
        {"update of the wrong size", payload(0, 56, 3), 56, "GameEngineGhost: dropped peer ghost record of type 0 and size 56", 0},
        {"sprite count not matching", payload(2, 56, 3, 2), 56, "GameEngineGhost: dropped peer ghost record of type 2", 0},
        {"size not a multiple of 8", payload(7, 30, 3), 30, "GameEngineGhost: dropped peer ghost record of type 7", 0},
        {"an update", payload(0, 48, 3), 48, nullptr, 48},
        {"a sprite update with room to spare", payload(2, 56, 3, 1), 64, nullptr, 56},
    };
    platform::ManualClock clock(100);
    platform::ScopedClock useClock(clock);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Log lines are limited to one a second, so each case moves the clock a full second to
        // make sure its line is written.
        clock.advance(1);  // each case past the one-line-a-second limit
        // reset() also drops the delegate, so the ghost registers again before each payload.
        ghost->reset();
        ghost->receiveMultiplayerData();
        // Exactly the bytes that arrived, one byte off alignment, so overreads and misaligned
        // reads are caught.
        auto* block = static_cast<std::uint8_t*>(std::malloc(c.length + 1));
        std::memcpy(block + 1, c.bytes.data(), std::min<size_t>(c.length, c.bytes.size()));
        testsupport::LogCapture log;
        service->receiveGhostRecordPayload(block + 1, c.length);
        std::free(block);
        EXPECT_EQ(ghost->dataSize(), c.stored);
        if (c.logged) {
            EXPECT_EQ(log.lines().size(), 1u);
            EXPECT_TRUE(log.contains(c.logged));
        }
    }
    ghost->release();
}

// Each of 1000 rounds sends a payload too short for a head and a record of another game, 2000 bad
// inputs in about 0.9 s. Only the first input gets a line in that second.
TEST(GameEngineGhostPeer, AFloodOfBadRecordsIsSummedUpOnceASecond) {
    testsupport::RegistryScope registry;
    auto* service = new FakeMultiplayer();
    service->setGameId(3);
    gameEngineMultiplayer = service;
    TestGhost* ghost = TestGhost::make();
    ghost->receiveMultiplayerData();
    platform::ManualClock clock(100);
    platform::ScopedClock useClock(clock);
    std::vector<std::uint8_t> shortPacket(23, 0), oldRecord(48, 0);
    const std::int32_t size = 48, otherGame = 2;
    std::memcpy(&oldRecord[12], &otherGame, 4);
    std::memcpy(&oldRecord[16], &size, 4);
    testsupport::LogCapture log;
    for (int i = 0; i < 1000; ++i) {
        service->receiveGhostRecordPayload(shortPacket.data(), 23);
        service->receiveGhostRecordPayload(oldRecord.data(), 48);
        clock.advance(0.0009);
    }
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], "GameEngineMultiplayer: dropped ghost record packet of 23 bytes (record size 0)");
    // The total is now 1.1 s past the first line, so the next bad payload writes a line. That line
    // reports the 1999 inputs held back since the first.
    clock.advance(0.2);
    service->receiveGhostRecordPayload(shortPacket.data(), 23);
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_NE(log.lines()[1].find("(and 1999 more held back since the last line)"), std::string::npos) << log.lines()[1];
    EXPECT_EQ(ghost->dataSize(), 0);
    ghost->release();
}

// Past the longest recording every record is lost, whether the peer sends it or the recorder makes
// it, and so are broken peer records: the ghost's lines about them come at most one a second, plus
// one when it is reset or goes, and together they account for every record.
TEST(GameEngineGhostPeer, LostRecordsGiveOneLineASecondAndAreAllCounted) {
    testsupport::RegistryScope registry;
    // The whole record states a size of 48 and the broken one a size of 16, below the 24-byte
    // head, so only the broken record fails its checks.
    std::vector<std::uint8_t> whole(48, 0), broken(48, 0);
    const std::int32_t size = 48, tooSmall = 16;
    std::memcpy(&whole[16], &size, 4);
    std::memcpy(&broken[16], &tooSmall, 4);
    const auto* wholeRecord = reinterpret_cast<const GameEngineGhostRecordBase*>(whole.data());
    const auto* brokenRecord = reinterpret_cast<const GameEngineGhostRecordBase*>(broken.data());
    const struct {
        const char* what;
        bool full;
        std::function<void(TestGhost*, int)> lose;
        bool release;  // ends by going away instead of reset()
    } cases[] = {
        {"peer records past the longest recording", true, [&](TestGhost* g, int) { g->receiveGhostData(wholeRecord); }, false},
        {"recorded updates past the longest recording", true, [](TestGhost* g, int) { g->newAnimationUpdate(); }, true},
        {"both at once", true,
         [&](TestGhost* g, int i) {
             if (i % 2) g->receiveGhostData(wholeRecord);
             else g->newAnimationUpdate();
         },
         false},
        {"broken peer records", false, [&](TestGhost* g, int) { g->receiveGhostData(brokenRecord); }, true},
    };
    // Spreading 10000 losses over 12 s allows at most 13 lines: one for each second plus one
    // written at reset or release.
    constexpr int kRecords = 10000;
    constexpr double kSeconds = 12;
    platform::ManualClock clock(100);
    platform::ScopedClock useClock(clock);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestGhost* ghost = TestGhost::make();
        if (c.full) {
            // The buffer is filled to the largest allowed length, so every further peer record or
            // recorded update has no room and counts as lost.
            ASSERT_TRUE(ghost->enlargeBuffer(GameEngineGhost::kMaxRecordsLength));
            ghost->setDataSize(GameEngineGhost::kMaxRecordsLength);
        }
        // The jump of 10 s keeps the previous case's once-a-second limit from holding back this
        // case's first line.
        clock.advance(10);
        testsupport::LogCapture log;
        for (int i = 0; i < kRecords; ++i) {
            ghost->newTick();
            c.lose(ghost, i);
            clock.advance(kSeconds / kRecords);
        }
        // Lost records must not change the buffer. A full buffer stays at the maximum, and broken
        // peer records leave an empty one at 0.
        EXPECT_EQ(ghost->dataSize(), c.full ? GameEngineGhost::kMaxRecordsLength : 0);
        if (c.release) {
            ghost->release();
        } else {
            ghost->reset();
        }
        EXPECT_LE(log.lines().size(), size_t(kSeconds + 1)) << testing::PrintToString(log.lines());
        // The lines must account for every loss: the items counted across all lines, including
        // those reported as held back, add up to exactly 10000.
        EXPECT_EQ(testsupport::itemsInThrottledLines(log.lines()), kRecords) << testing::PrintToString(log.lines());
        // A ghost that ended with reset() still exists and has to be released here.
        if (!c.release) ghost->release();
    }
}

TEST(GameEngineGhostPeer, RecordsReachTheServiceOnlyWhenConnectedAndSending) {
    testsupport::RegistryScope registry;
    TestGhost* ghost = TestGhost::make();
    auto* record = addUpdate(ghost, 4, 12, 1.f);
    ghost->setSendMultiplayerData(true);
    // With no service installed this must return without effect, even though sending is turned on.
    ghost->sendMultiplayerRecord(&record->head);  // no service: nothing happens

    auto* service = new FakeMultiplayer();
    service->setGameId(6);
    gameEngineMultiplayer = service;
    struct Case { bool connected; bool sending; bool sent; };
    // Only the case that is both connected and sending may reach the service. Every other
    // combination must leave the sent list empty.
    for (Case c : {Case{false, false, false}, Case{true, false, false}, Case{false, true, false}, Case{true, true, true}}) {
        service->sent.clear();
        service->setConnected(c.connected);
        ghost->setSendMultiplayerData(c.sending);
        ghost->sendMultiplayerRecord(&record->head);
        EXPECT_EQ(service->sent.size(), c.sent ? 1u : 0u) << c.connected << c.sending;
    }
    ASSERT_EQ(service->sent.size(), 1u);
    const auto& packet = service->sent[0];
    EXPECT_EQ(packet.type, GameEngineMultiplayerPacketGhostRecord);
    EXPECT_FALSE(packet.reliable);
    ASSERT_EQ(packet.bytes.size(), 48u);
    // The ghost stamps the service's game id into the record head before the bytes are copied, so
    // the packet and the record compare equal.
    EXPECT_EQ(record->head.gameId, 6);
    EXPECT_EQ(std::memcmp(packet.bytes.data(), record, 48), 0);
    // The sequence is read after the successful send, and each further send must raise it by one.
    const std::int32_t firstSequence = record->head.sequence;
    ghost->sendMultiplayerRecord(&record->head);
    EXPECT_EQ(record->head.sequence, firstSequence + 1);
    ghost->release();
}

}  // namespace

namespace {

// Records are read in buffer order. The id-7 record at tick 30 sits before the id-5 record at tick
// 18, so that record cannot be reached until tick 30.
TEST(GameEngineGhostPlayback, AnOverdueNextRecordIsReportedOnce) {
    TestGhost* ghost = TestGhost::make();
    addUpdate(ghost, 5, 10, 0.f);
    addUpdate(ghost, 7, 30, 0.f);  // holds back everything behind it until tick 30
    addUpdate(ghost, 5, 18, 16.f);
    testsupport::LogCapture log;
    // Playback runs for ticks 0 to 30, each followed by a new tick, so the interpolation of id 5
    // that starts at tick 10 runs past its expected end.
    for (int t = 0; t <= 30; ++t, ghost->newTick()) ghost->playback();
    int said = 0;
    for (const auto& line : log.lines())
        said += line == "interpolation too much, next position update record should have been available already (id 5)";
    EXPECT_EQ(said, 1);
    // The interpolation of id 5 keeps stepping on ticks 11 to 29, 19 calls in all, while the
    // overdue warning is written only once.
    EXPECT_EQ(ghost->calls.size(), 19u) << "ticks 11 to 29";
    ghost->release();
}

}  // namespace
