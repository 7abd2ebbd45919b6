// The record layout in the buffer, its growth, and the ghost file on disk.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/app/RegistryScope.h"
#include "framework/ghosts/GhostTestSupport.h"
#include "framework/services/NSDataExtension.h"
#include "platform/foundation/Paths.h"
#include "support/AllocationProbe.h"
#include "support/CutShortReads.h"
#include "support/PlistBuilders.h"
#include "support/TestSupport.h"

namespace {

using ghosttest::TestGhost;
using Bytes = std::vector<std::uint8_t>;

// Appends v's four bytes in the machine's own byte order.
void put32(Bytes& out, std::int32_t v) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(&v);
    out.insert(out.end(), b, b + 4);
}
// memcpy reads at any offset without depending on the alignment of the data.
std::int32_t get32(const Bytes& in, size_t at) {
    std::int32_t v;
    std::memcpy(&v, in.data() + at, 4);
    return v;
}

// A record head of the given type and size, zero beyond it, as raw bytes.
Bytes recordBytes(std::int32_t type, std::int32_t size, std::int32_t tick = 0, std::int32_t count = 0) {
    // Every record head is 24 bytes: type at 0, size at 16 and tick at 20. A size below 24 still
    // gets a full head. The count at 24 is written only when there is room for it.
    Bytes r(size > 24 ? size : 24, 0);
    std::memcpy(&r[0], &type, 4);
    std::memcpy(&r[16], &size, 4);
    std::memcpy(&r[20], &tick, 4);
    if (r.size() >= 28) std::memcpy(&r[24], &count, 4);
    return r;
}

// The 20-byte header holds five int32 values (version, configuration offset and length, records
// offset and length), followed by the configuration and the records exactly as given. Nothing is
// checked against the bytes, so tests can write headers that lie.
Bytes ghostFileContent(std::int32_t version, std::int32_t cOff, std::int32_t cLen, std::int32_t rOff, std::int32_t rLen,
                       const std::string& configuration, const Bytes& records) {
    Bytes out;
    for (std::int32_t v : {version, cOff, cLen, rOff, rLen}) put32(out, v);
    out.insert(out.end(), configuration.begin(), configuration.end());
    out.insert(out.end(), records.begin(), records.end());
    return out;
}

// An empty binary-plist dictionary is the configuration; it starts right after the header, at 20,
// and the records follow it at 20 + L.
Bytes wellFormed(const Bytes& records, std::int32_t version = 1) {
    const std::string config = platform::serializePlist(platform::PlistValue::makeDict(), platform::PlistFormat::Binary);
    const auto L = static_cast<std::int32_t>(config.size());
    return ghostFileContent(version, 20, L, 20 + L, static_cast<std::int32_t>(records.size()), config, records);
}

// Gzips the content unless compress is false, so tests can also write raw or broken gzip. The file
// is "<name>_ghost.bin" in the documents folder.
void writeGhostFile(const std::string& name, const Bytes& content, bool compress = true) {
    const Bytes bytes = compress ? *gzipDeflate(content) : content;
    testsupport::writeFile(platform::documentPath(name + "_ghost.bin"), std::string(bytes.begin(), bytes.end()));
}

// Inflates at most 64 MiB.
Bytes inflatedGhostFile(const std::string& name) {
    const std::string file = testsupport::readFile(platform::documentPath(name + "_ghost.bin"));
    return *gzipInflate(Bytes(file.begin(), file.end()), 64u << 20);
}

// A fresh ghost is at tick 0 with interpolation 8 and no peer tick (-1). An animation update is 48
// bytes and takes the current tick (7).
TEST(GameEngineGhostRecords, LayoutOffsetsAndGrowth) {
    TestGhost* ghost = TestGhost::make();
    EXPECT_EQ(ghost->tick(), 0);
    EXPECT_EQ(ghost->interpolationValue(), 8);
    EXPECT_EQ(ghost->peerFirstGhostTick(), -1);
    EXPECT_FALSE(ghost->hasData());

    ghost->advanceTo(7);
    auto* update = ghost->newAnimationUpdate();
    ASSERT_NE(update, nullptr);
    EXPECT_EQ(ghost->dataBufferSize(), 48) << "the first record allocates exactly";
    EXPECT_EQ(update->head.size, 48);
    EXPECT_EQ(update->head.tick, 7);
    EXPECT_EQ(update->interpolation, 8);

    // The second record grows the buffer to the two records plus 8192 spare bytes: 48 + 120 + 8192
    // = 8360. The change starts right after the update, at 48.
    auto* change = ghost->newAnimationChange();
    ASSERT_NE(change, nullptr);
    EXPECT_EQ(ghost->dataBufferSize(), 48 + 120 + 8192);
    EXPECT_EQ(reinterpret_cast<std::uint8_t*>(change) - ghost->data(), 48);
    EXPECT_EQ(change->head.type, 1);
    EXPECT_EQ(change->head.size, 120);

    // The sprite update starts at 48 + 120 = 168 and is 32 + 3 * 24 = 104 bytes long. Its sprite
    // entries start zeroed.
    auto* sprites = ghost->newSpriteUpdate(3);
    ASSERT_NE(sprites, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uint8_t*>(sprites) - ghost->data(), 168);
    EXPECT_EQ(sprites->head.size, 104);
    EXPECT_EQ(sprites->count, 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(sprites->sprites()[i].identifier, 0);
    EXPECT_EQ(ghost->dataSize(), 48 + 120 + 104);

    // A size of 50 takes 56 bytes of room; the 50 are copied.
    Bytes odd = recordBytes(5, 50);
    odd[49] = 0xAB;
    auto* copy = ghost->newRecordCopy(reinterpret_cast<const GameEngineGhostRecordBase*>(odd.data()));
    ASSERT_NE(copy, nullptr);
    // Record room is rounded up to a multiple of 8: 50 takes 56, so the data grows from 272 to
    // 328.
    EXPECT_EQ(ghost->dataSize(), 272 + 56);
    EXPECT_EQ(reinterpret_cast<std::uint8_t*>(copy)[49], 0xAB);
    EXPECT_TRUE(ghost->hasData());

    TestGhost* other = TestGhost::make();
    // The copy matches both the size and the capacity, but it sits in its own buffer.
    other->copyGhostDataFrom(ghost);
    EXPECT_EQ(other->dataSize(), ghost->dataSize());
    EXPECT_EQ(other->dataBufferSize(), ghost->dataBufferSize());
    EXPECT_NE(other->data(), ghost->data());
    EXPECT_EQ(std::memcmp(other->data(), ghost->data(), ghost->dataSize()), 0);
    other->release();
    ghost->release();
}

TEST(GameEngineGhostRecords, SpriteUpdateLengthsAndBadSizes) {
    struct Case { std::int64_t count; std::int32_t size; };
    // Size = 32 + 24 * count: 0 gives 32 and 3 gives 104. A negative count, or 2^31, gives -1.
    for (Case c : {Case{0, 32}, Case{1, 56}, Case{2, 80}, Case{3, 104}, Case{-1, -1}, Case{1LL << 31, -1}})
        EXPECT_EQ(GameEngineGhostSpriteUpdateSize(c.count), c.size) << c.count;

    TestGhost* ghost = TestGhost::make();
    // A negative count, a negative growth and a record smaller than its 24-byte head are all
    // refused, and nothing is appended.
    EXPECT_EQ(ghost->newSpriteUpdate(-1), nullptr);
    EXPECT_FALSE(ghost->enlargeBuffer(-8));
    Bytes tooShort = recordBytes(0, 16);
    EXPECT_EQ(ghost->newRecordCopy(reinterpret_cast<const GameEngineGhostRecordBase*>(tooShort.data())), nullptr);
    EXPECT_EQ(ghost->dataSize(), 0);
    ghost->release();
}

// The name field keeps at most 63 bytes plus a NUL, and it never splits a UTF-8 character. With 62
// 'a's, "é" would take bytes 62 and 63, so it is dropped whole.
TEST(GameEngineGhostRecords, LongAnimationNamesAreCutOnACharacterBoundary) {
    const std::string e = "\xC3\xA9";  // two bytes
    struct Case { std::string name; std::string kept; };
    const std::vector<Case> cases = {
        {"run", "run"},
        {std::string(63, 'a'), std::string(63, 'a')},
        {std::string(70, 'a'), std::string(63, 'a')},
        {std::string(62, 'a') + e, std::string(62, 'a')},  // the second byte would be the 64th
        {std::string(61, 'a') + e + "b", std::string(61, 'a') + e},
    };
    GameEngineGhostRecordAnimationChange record;
    for (const Case& c : cases) {
        // Filling with 'x' first makes the test prove the terminator is written, not found there
        // by chance.
        std::memset(record.name, 'x', sizeof record.name);
        GameEngineGhostRecordSetAnimationName(&record, c.name);
        EXPECT_EQ(std::string(record.name), c.kept);
        EXPECT_EQ(record.name[63], '\0');
    }
}

// With no records, the file is the header and the configuration only: version 1, configuration at
// 20, records at 20 + L with length 0, and a total of 20 + L bytes.
TEST(GameEngineGhostFile, EmptyGhostSavesHeaderAndConfiguration) {
    testsupport::RegistryScope registry;
    TestGhost* ghost = TestGhost::make();
    ghost->setStorageName("run");
    ghost->configurationToSave.set("Level", 3);
    testsupport::LogCapture log;
    ASSERT_TRUE(ghost->save());
    EXPECT_TRUE(log.contains("saving ghost '" + ghost->getStoragePath() + "' with "));

    const Bytes content = inflatedGhostFile("run");
    ASSERT_GE(content.size(), 20u);
    const std::int32_t L = get32(content, 8);
    EXPECT_EQ(get32(content, 0), 1);
    EXPECT_EQ(get32(content, 4), 20);
    EXPECT_EQ(get32(content, 12), 20 + L);
    EXPECT_EQ(get32(content, 16), 0);
    ASSERT_EQ(content.size(), 20u + L);
    auto configuration = platform::parsePlist(std::string(content.begin() + 20, content.end()));
    ASSERT_TRUE(configuration && configuration->isDict());
    EXPECT_EQ((*configuration)["Level"].intValue(), 3);
    ghost->release();
}

// Records are read back byte for byte into a buffer exactly the data's size. The configuration is
// reported once. The tick set before loading is left as it was.
TEST(GameEngineGhostFile, RoundTripKeepsRecordsAndConfiguration) {
    testsupport::RegistryScope registry;
    TestGhost* ghost = TestGhost::make();
    ghost->setStorageName("best");
    ghost->configurationToSave.set("Name", "Anna");
    ghosttest::addUpdate(ghost, 5, 10, 1.5f);
    GameEngineGhostRecordSetAnimationName(ghost->newAnimationChange(), "kick");
    ghost->newSpriteUpdate(2)->sprites()[1].value3 = 9.f;
    ghost->newSpriteUpdate(0);
    ASSERT_TRUE(ghost->save());

    TestGhost* loaded = TestGhost::make();
    loaded->setStorageName("best");
    loaded->advanceTo(4);
    loaded->setDataReadPos(0);
    ASSERT_TRUE(loaded->loadGhostDataFromStorage());
    ASSERT_EQ(loaded->dataSize(), ghost->dataSize());
    EXPECT_EQ(loaded->dataBufferSize(), ghost->dataSize());
    EXPECT_EQ(std::memcmp(loaded->data(), ghost->data(), ghost->dataSize()), 0);
    EXPECT_EQ(loaded->ghostConfiguration()["Name"].stringValue(), "Anna");
    EXPECT_EQ(loaded->configurationChanges, 1);
    EXPECT_EQ(loaded->lastConfiguration["Name"].stringValue(), "Anna");
    EXPECT_EQ(loaded->tick(), 4) << "loading keeps the tick";
    loaded->release();
    ghost->release();
}

// Each ghost holds one update before loading, so the checks show that a failed load empties the
// ghost, buffer included, and does not keep the old data.
TEST(GameEngineGhostFile, DamagedFilesAreRefusedAndLeaveTheGhostEmpty) {
    testsupport::RegistryScope registry;
    const std::string config = platform::serializePlist(platform::PlistValue::makeDict(), platform::PlistFormat::Binary);
    const auto L = static_cast<std::int32_t>(config.size());
    const Bytes update = recordBytes(0, 48);
    const Bytes good = wellFormed(update);
    Bytes truncatedGzip = *gzipDeflate(good);
    truncatedGzip.resize(truncatedGzip.size() / 2);
    // The same update, with its size field set to 0.
    Bytes sizeZero = update;
    std::memset(&sizeZero[16], 0, 4);
    // A whole record, then a head claiming 48 bytes where 24 are left.
    Bytes pastD = recordBytes(3, 56);
    const Bytes secondHead = recordBytes(3, 48);
    pastD.insert(pastD.end(), secondHead.begin(), secondHead.begin() + 24);
    // A true header followed by 1 MiB of zeros it does not account for.
    Bytes trailing = good;
    trailing.resize(trailing.size() + (1u << 20));
    // The header describes an empty ghost (no configuration, no records), but the file is padded
    // to 1 MiB.
    Bytes emptyThenMore = ghostFileContent(1, 20, 0, 20, 0, "", {});
    emptyThenMore.resize(1u << 20);
    // A binary list nested 100000 deep, used as the configuration.
    const std::string deep = testsupport::nestedBinaryList(100000);
    const auto deepL = static_cast<std::int32_t>(deep.size());
    std::string nul = platform::serializePlist(testsupport::dict({{"key", "value"}}));
    // Three bytes inside the value "value" are overwritten with NULs; the plist's length stays the
    // same.
    nul.replace(nul.find("alu"), 3, std::string(3, '\0'));
    const auto nulL = static_cast<std::int32_t>(nul.size());

    struct Case {
        const char* what;
        Bytes content;
        bool compress = true;
    };
    const std::vector<Case> cases = {
        {"version 2", wellFormed(update, 2)},
        {"truncated gzip", truncatedGzip, false},
        {"not gzip", Bytes{'h', 'e', 'l', 'l', 'o'}, false},
        {"empty file", Bytes{}, false},
        {"header cut short", Bytes{1, 0, 0, 0, 20, 0, 0, 0}},
        {"configuration past the end", ghostFileContent(1, 20, L + 49, 20 + L, 48, config, update)},
        {"records past the end", ghostFileContent(1, 20, L, 20 + L, 56, config, update)},
        {"negative offset", ghostFileContent(1, -4, L, 20 + L, 48, config, update)},
        {"record size 0", wellFormed(sizeZero)},
        {"record size 7", wellFormed(recordBytes(3, 7))},
        {"record size past D", wellFormed(pastD)},
        {"update of the wrong size", wellFormed(recordBytes(0, 56))},
        {"change of the wrong size", wellFormed(recordBytes(1, 48))},
        {"sprite count not matching", wellFormed(recordBytes(2, 56, 0, 2))},
        {"negative sprite count", wellFormed(recordBytes(2, 32, 0, -1))},
        {"half a record", wellFormed(Bytes(update.begin(), update.begin() + 40))},
        {"more data than the header gives", trailing},
        {"an empty ghost, then 1 MiB", emptyThenMore},
        {"sizes far past the data", ghostFileContent(1, 20, 0x7fffffff, 20, 0x7fffffff, config, update)},
        {"configuration nested too deeply", ghostFileContent(1, 20, deepL, 20 + deepL, 48, deep, update)},
        {"configuration with NULs", ghostFileContent(1, 20, nulL, 20 + nulL, 48, nul, update)},
    };
    // Every case must fail with the same log prefix. A failed load must report no configuration
    // change.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeGhostFile("bad", c.content, c.compress);
        TestGhost* ghost = TestGhost::make();
        ghosttest::addUpdate(ghost, 1, 1, 0);
        ghost->setStorageName("bad");
        testsupport::LogCapture log;
        EXPECT_FALSE(ghost->loadGhostDataFromStorage());
        EXPECT_FALSE(ghost->hasData());
        EXPECT_EQ(ghost->dataBufferSize(), 0);
        EXPECT_EQ(ghost->configurationChanges, 0);
        EXPECT_TRUE(log.contains("GameEngineGhost: unable to load ghost file " + ghost->getStoragePath()));
        ghost->release();
    }
}

// The header's sizes must not choose how much is inflated: past the longest recording a file is
// refused on its header alone, before the bytes behind it are inflated; within it, what follows
// must match.
TEST(GameEngineGhostFile, HeadersThatClaimTooMuchAreRefusedBeforeInflating) {
    testsupport::RegistryScope registry;
    const std::string config = platform::serializePlist(platform::PlistValue::makeDict(), platform::PlistFormat::Binary);
    const auto L = static_cast<std::int32_t>(config.size());
    // These limits split the cases. A header past them is refused on the header alone, before any
    // inflating, while one within them must match the bytes that follow.
    const std::int32_t most = GameEngineGhost::kMaxRecordsLength;
    const std::int32_t mostL = GameEngineGhost::kMaxConfigurationLength;
    const Bytes update = recordBytes(0, 48);
    // 8 MiB of zeros behind a header deflate to a few kB; inflating them first would be the fault.
    const auto withBomb = [](Bytes content) {
        content.resize(content.size() + (8u << 20));
        return content;
    };
    const std::int32_t huge = 0x7fffffff;
    const char* pastTheLongest = "its header claims more than the longest recording";
    const char* outside = "offsets or lengths outside the data";

    struct Case {
        const char* what;
        Bytes content;
        const char* why;
    };
    const std::vector<Case> cases = {
        {"huge D", withBomb(ghostFileContent(1, 20, L, 20 + L, huge, config, update)), pastTheLongest},
        {"huge L", withBomb(ghostFileContent(1, 20, huge, 20, 48, config, update)), pastTheLongest},
        {"huge L and D", withBomb(ghostFileContent(1, 20, huge, 20, huge, config, update)), pastTheLongest},
        {"D one record past the longest", withBomb(ghostFileContent(1, 20, L, 20 + L, most + 8, config, update)),
         pastTheLongest},
        {"L one byte past the most", withBomb(ghostFileContent(1, 20, mostL + 1, 20, 48, config, update)), pastTheLongest},
        {"D a little more than follows", ghostFileContent(1, 20, L, 20 + L, 96, config, update), outside},
        {"D the longest, 48 bytes follow", ghostFileContent(1, 20, L, 20 + L, most, config, update), outside},
        {"a gzip bomb behind a true header", withBomb(wellFormed(update)), "more data than its header gives"},
    };
    // Exactly one log line per case, naming the reason, shows the file was refused once and at the
    // stated step.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeGhostFile("liar", c.content);
        TestGhost* ghost = TestGhost::make();
        ghost->setStorageName("liar");
        testsupport::LogCapture log;
        EXPECT_FALSE(ghost->loadGhostDataFromStorage());
        EXPECT_FALSE(ghost->hasData());
        EXPECT_EQ(ghost->configurationChanges, 0);
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.lines()[0], "GameEngineGhost: unable to load ghost file " + ghost->getStoragePath() + ": " + c.why);
        ghost->release();
    }
}

// A ghost file is read whole before its header is looked at: one claiming 100 GB (a sparse file)
// aborted the game with std::bad_alloc. Past the longest recording's file it is refused unread.
TEST(GameEngineGhostFile, FilesPastTheLongestRecordingAreRefusedUnread) {
    testsupport::RegistryScope registry;
    writeGhostFile("sparse", Bytes{});
    TestGhost* ghost = TestGhost::make();
    ghost->setStorageName("sparse");
    for (std::uintmax_t size : {100ull << 30, 1ull << 30}) {
        SCOPED_TRACE(size);
        std::filesystem::resize_file(ghost->getStoragePath(), size);
        testsupport::LogCapture log;
        testsupport::AllocationProbe probe;
        EXPECT_FALSE(ghost->loadGhostDataFromStorage());
        if (testsupport::AllocationProbe::available()) {
            EXPECT_LT(probe.largest(), 1u << 20);
        }
        EXPECT_FALSE(ghost->hasData());
        ASSERT_EQ(log.lines().size(), 1u);
        // rfind(prefix, 0) == 0 checks that the line starts with the prefix; the limit after it is
        // not fixed by the test.
        EXPECT_EQ(log.lines()[0].rfind("GameEngineGhost: unable to load ghost file " + ghost->getStoragePath() +
                                           ": holds " + std::to_string(size) + " bytes, over the limit of ",
                                       0),
                  0u)
            << log.lines()[0];
    }
    ghost->release();
}

// The recorder stops where the loader does, so every recording it makes loads again. One record
// as long as the whole budget stands in for the longest recording (growing to it by small records
// copies the buffer thousands of times under the sanitizer).
TEST(GameEngineGhostFile, TheLongestRecordingRoundTripsAndTheRecorderStopsThere) {
    testsupport::RegistryScope registry;
    const std::int32_t most = GameEngineGhost::kMaxRecordsLength;
    // The most sprites whose update fits the budget. With a budget of 1000, (1000 - 35) / 24 = 40
    // gives 32 + 960 = 992, while 41 would give 1016. The two asserts check that the bound is
    // exact for the real budget.
    const std::int32_t count = (most - 35) / 24;
    ASSERT_LE(GameEngineGhostSpriteUpdateSize(count), most);
    ASSERT_GT(GameEngineGhostSpriteUpdateSize(count + 1), most);

    TestGhost* tooLong = TestGhost::make();
    {
        testsupport::LogCapture log;
        // One sprite over the budget is refused with a single log line, and nothing is recorded.
        EXPECT_EQ(tooLong->newSpriteUpdate(count + 1), nullptr);
        EXPECT_FALSE(tooLong->hasData());
        EXPECT_EQ(log.count("GameEngine: unable to enlarge ghost data buffer"), 1);
    }
    tooLong->release();

    TestGhost* ghost = TestGhost::make();
    ghost->setStorageName("longest");
    ghost->configurationToSave.set("Name", "Anna");
    auto* longest = ghost->newSpriteUpdate(count);
    ASSERT_NE(longest, nullptr);
    longest->sprites()[count - 1].value3 = 7.f;
    {
        testsupport::LogCapture log;
        // Once the longest record is in, even a 48-byte update cannot be added.
        EXPECT_EQ(ghost->newAnimationUpdate(), nullptr) << "the recording is at its longest";
        EXPECT_TRUE(log.contains("GameEngine: unable to enlarge ghost data buffer"));
    }
    ASSERT_TRUE(ghost->save());

    TestGhost* loaded = TestGhost::make();
    loaded->setStorageName("longest");
    ASSERT_TRUE(loaded->loadGhostDataFromStorage());
    ASSERT_EQ(loaded->dataSize(), ghost->dataSize());
    EXPECT_EQ(std::memcmp(loaded->data(), ghost->data(), ghost->dataSize()), 0);
    EXPECT_EQ(loaded->ghostConfiguration()["Name"].stringValue(), "Anna");
    loaded->release();
    ghost->release();
}

// A recording made a record at a time grows its buffer by a factor, not by a fixed step: the
// buffer is reallocated a few times, not once for every few hundred records.
TEST(GameEngineGhostFile, ALongRecordingGrowsTheBufferAFewTimesAndRoundTrips) {
    testsupport::RegistryScope registry;
    TestGhost* ghost = TestGhost::make();
    ghost->setStorageName("grown");
    constexpr std::int32_t kLength = 2 << 20;
    int reallocations = 0;
    std::int32_t capacity = 0;
    for (std::int32_t i = 0; ghost->dataSize() < kLength; ++i) {
        ghost->newTick();
        if (i % 3 == 2) {
            auto* sprites = ghost->newSpriteUpdate(i % 7);
            ASSERT_NE(sprites, nullptr);
            for (std::int32_t s = 0; s < sprites->count; ++s) sprites->sprites()[s].position = {float(i), float(s)};
        } else {
            ASSERT_NE(ghosttest::addUpdate(ghost, std::uint32_t(i % 5), ghost->tick(), float(i)), nullptr);
        }
        if (ghost->dataBufferSize() != capacity) {
            ++reallocations;
            capacity = ghost->dataBufferSize();
        }
    }
    // 8 kB after the first record, then doubling up to 2 MB.
    EXPECT_LE(reallocations, 10);
    ASSERT_TRUE(ghost->save());
    TestGhost* loaded = TestGhost::make();
    loaded->setStorageName("grown");
    ASSERT_TRUE(loaded->loadGhostDataFromStorage());
    ASSERT_EQ(loaded->dataSize(), ghost->dataSize());
    EXPECT_EQ(std::memcmp(loaded->data(), ghost->data(), ghost->dataSize()), 0);
    loaded->release();
    ghost->release();
}

// A configuration that is an array still loads. It reads as none but is reported as one change,
// and the 48-byte record is kept.
TEST(GameEngineGhostFile, AConfigurationThatIsNoDictionaryReadsAsNone) {
    testsupport::RegistryScope registry;
    const std::string array = platform::serializePlist(platform::PlistValue::makeArray(), platform::PlistFormat::Binary);
    const auto L = static_cast<std::int32_t>(array.size());
    const Bytes update = recordBytes(0, 48);
    writeGhostFile("array", ghostFileContent(1, 20, L, 20 + L, 48, array, update));
    TestGhost* ghost = TestGhost::make();
    ghost->setStorageName("array");
    ASSERT_TRUE(ghost->loadGhostDataFromStorage());
    EXPECT_TRUE(ghost->ghostConfiguration().isNone());
    EXPECT_EQ(ghost->configurationChanges, 1);
    EXPECT_EQ(ghost->dataSize(), 48);
    ghost->release();
}

// A folder in the file's place makes the save fail with a log line. Names that are empty or that
// leave the documents folder give an empty path, and both save and load refuse them.
TEST(GameEngineGhostFile, SaveAnswersNoWhenNothingIsWritten) {
    testsupport::RegistryScope registry;
    TestGhost* ghost = TestGhost::make();
    ghosttest::addUpdate(ghost, 1, 1, 0);
    // A folder in the file's place cannot be replaced.
    std::filesystem::create_directory(platform::documentPath("blocked_ghost.bin"));
    ghost->setStorageName("blocked");
    testsupport::LogCapture log;
    EXPECT_FALSE(ghost->save());
    EXPECT_TRUE(log.contains("unable to save ghost data to " + ghost->getStoragePath()));

    for (const char* name : {"", "..", "../up", "a/b"}) {
        SCOPED_TRACE(name);
        ghost->setStorageName(name);
        EXPECT_EQ(ghost->getStoragePath(), "");
        EXPECT_FALSE(ghost->save());
        EXPECT_FALSE(ghost->loadGhostDataFromStorage());
    }
    EXPECT_FALSE(std::filesystem::exists(platform::documentsPath() + "/../up_ghost.bin"));
    ghost->release();
}


// A recording the system failed to read (not "no such file") was taken for none, and the next save
// replaced it. The ghost that failed to read it does not save over it; a missing file is no bar.
bool failGhostOpens(const char* step, const std::string& path) {
    if (std::strcmp(step, "open") != 0 || path.find("_ghost.bin") == std::string::npos) return true;
    errno = EIO;
    return false;
}

// Saving is refused only after a failed read, not after a missing file. The hook is set only
// around the first load, so the later save, and the checks of the file, use the real file.
TEST(GameEngineGhostFile, ARecordingTheSystemCannotReadIsNotSavedOver) {
    testsupport::RegistryScope registry;
    TestGhost* first = TestGhost::make();
    first->setStorageName("best");
    ghosttest::addUpdate(first, 5, 10, 1.5f);
    ASSERT_TRUE(first->save());
    const std::string bytes = testsupport::readFile(first->getStoragePath());

    TestGhost* ghost = TestGhost::make();
    ghost->setStorageName("best");
    testsupport::LogCapture log;
    platform::setFileStepHook(failGhostOpens);
    EXPECT_FALSE(ghost->loadGhostDataFromStorage());
    platform::setFileStepHook(nullptr);
    EXPECT_TRUE(log.contains("GameEngineGhost: unable to load ghost file " + ghost->getStoragePath() + ": " +
                             std::strerror(EIO)));
    ghosttest::addUpdate(ghost, 1, 1, 0);
    log.clear();
    // The file on disk must stay byte for byte the recording the first ghost saved.
    EXPECT_FALSE(ghost->save());
    EXPECT_EQ(log.lines(), std::vector<std::string>{"GameEngineGhost: unable to save ghost record, " +
                                                    ghost->getStoragePath() + " could not be read and is kept"});
    EXPECT_EQ(testsupport::readFile(ghost->getStoragePath()), bytes);

    // Read whole again, the file is the ghost's to save; so is one that is not there.
    ASSERT_TRUE(ghost->loadGhostDataFromStorage());
    EXPECT_TRUE(ghost->save());
    ghost->setStorageName("other");
    log.clear();
    EXPECT_FALSE(ghost->loadGhostDataFromStorage());
    EXPECT_TRUE(log.contains("GameEngineGhost: unable to load ghost file " + ghost->getStoragePath() + ": no such file"));
    ghosttest::addUpdate(ghost, 1, 1, 0);
    EXPECT_TRUE(ghost->save());
    ghost->release();
    first->release();
}


// A ghost of `records` animation updates whose values do not compress much, saved as `name`.
TestGhost* savedRecording(const std::string& name, int records, std::uint32_t seed) {
    TestGhost* ghost = TestGhost::make();
    ghost->setStorageName(name);
    for (int i = 0; i < records; ++i) {
        auto* r = ghosttest::addUpdate(ghost, 1, i, 0);
        for (float* v : {&r->position.x, &r->position.y, &r->value1, &r->value2, &r->value3}) {
            seed = seed * 1664525u + 1013904223u;
            *v = float(seed >> 8) / 65536.f;
        }
    }
    EXPECT_TRUE(ghost->save());
    return ghost;
}

// A recording loaded short was taken for what it held: the next save replaced a 96 kB recording with
// 480 bytes. And only the ghost whose load had failed kept off the file: any other ghost saved over
// it. A recording the run could not read whole (a read cut short, a file that changed while it was
// read, a failed call) is saved over by no ghost until one reads it whole.
TEST(GameEngineGhostFile, ARecordingReadCutShortIsSavedOverByNoGhost) {
    testsupport::RegistryScope registry;
    struct Case {
        const char* what;
        int at;
        bool rewritten;
        int times;
    };
    const Case cases[] = {
        {"end of file at the first read, once", 1, false, 1},
        {"end of file at the first read of both tries", 1, false, 1000},
        {"end of file at the second read of both tries", 2, false, 1000},
        {"rewritten while each try reads it", 2, true, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // "best" is saved twice. The 200-record bytes are kept so the rewrite callback can swap
        // the file between the two recordings.
        TestGhost* other = savedRecording("best", 200, 7);
        const std::string otherBytes = testsupport::readFile(other->getStoragePath());
        TestGhost* recorded = savedRecording("best", 4400, 1);
        const std::string path = recorded->getStoragePath();
        const std::string bytes = testsupport::readFile(path);
        // Over 64 KiB, so there is a second read to cut.
        ASSERT_GT(bytes.size(), 64u * 1024);

        testsupport::CutShortReads::Change change;
        if (c.rewritten)
            change = [&](const std::string& p) { testsupport::writeFile(p, testsupport::readFile(p) == bytes ? otherBytes : bytes); };
        TestGhost* loader = TestGhost::make();
        loader->setStorageName("best");
        testsupport::LogCapture log;
        {
            // The cutting ends with this block, so the saves and reads below see the real file.
            testsupport::CutShortReads cutting(path, c.at, c.times, change);
            EXPECT_EQ(loader->loadGhostDataFromStorage(), c.times == 1);
        }
        if (c.times == 1) {
            EXPECT_EQ(loader->dataSize(), recorded->dataSize());
            EXPECT_TRUE(log.lines().empty());
        } else {
            const std::string why = c.rewritten ? std::string("changed while it was read")
                                                : "read cut short at " + std::to_string((c.at - 1) * 65536) + " of its " +
                                                      std::to_string(bytes.size()) + " bytes";
            EXPECT_EQ(log.lines(), std::vector<std::string>{"GameEngineGhost: unable to load ghost file " + path + ": " + why});
            EXPECT_EQ(loader->dataSize(), 0);
            // Neither the ghost that failed to read it nor any other saves over it.
            const std::string refused = "GameEngineGhost: unable to save ghost record, " + path + " could not be read and is kept";
            // Both the ghost whose load failed and a ghost that never tried to read are refused
            // the save.
            for (TestGhost* ghost : {loader, other}) {
                log.clear();
                ghosttest::addUpdate(ghost, 2, 1, 0);
                EXPECT_FALSE(ghost->save());
                EXPECT_EQ(log.lines(), std::vector<std::string>{refused});
            }
            EXPECT_EQ(testsupport::readFile(path), bytes);
            // Read whole, it is any ghost's to save again.
            TestGhost* reader = TestGhost::make();
            reader->setStorageName("best");
            EXPECT_TRUE(reader->loadGhostDataFromStorage());
            EXPECT_EQ(reader->dataSize(), recorded->dataSize());
            reader->release();
        }
        EXPECT_TRUE(other->save());
        loader->release();
        recorded->release();
        other->release();
    }
}

}  // namespace
