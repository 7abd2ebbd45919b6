// What reading a binary list, or a keyed archive, really allocates when the list shares its values
// up to the edge of what its budget allows: the budget is only a bound if it counts what is built.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/BinaryPropertyList.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/PropertyList.h"
#include "support/AllocationProbe.h"
#include "support/PlistBuilders.h"

using namespace testsupport;
using platform::PlistValue;

namespace {

// UTF-16 text of the given code units, big-endian.
BinaryObject utf16Units(const std::vector<uint16_t>& units) {
    BinaryObject o{BinaryObject::Utf16, {}, {}};
    for (uint16_t u : units) o.bytes += {char(u >> 8), char(u & 0xff)};
    return o;
}

std::vector<uint16_t> unitsOf(size_t count, uint16_t unit) { return std::vector<uint16_t>(count, unit); }

std::string uid(uint32_t value) {
    std::string s(1, char(0x83));
    putBigEndian(s, value, 4);
    return s;
}

// A list (or archive) of `n` shares, and how it is read.
struct Shape {
    std::string name;
    std::function<std::string(uint32_t n)> bytes;
};

bool readsArchive(const std::string& bytes) {
    return bool(platform::unarchiveKeyedDictionary(bytes, platform::KeyedArchiveValues::StringsNumbersAndData));
}
bool readsList(const std::string& bytes) { return bool(platform::parsePlist(bytes)); }

// More shares than any shape here fits in its budget.
constexpr uint32_t kMostShares = 1u << 15;

// The most shares `reads` accepts: it accepts 1 and refuses the next past the result; 0 when it
// accepts as many as kMostShares.
uint32_t edgeOf(const Shape& shape, const std::function<bool(const std::string&)>& reads) {
    uint32_t good = 1, bad = 2;
    while (reads(shape.bytes(bad))) {
        if (bad == kMostShares) return 0;
        good = bad, bad *= 2;
    }
    while (bad - good > 1) {
        const uint32_t mid = good + (bad - good) / 2;
        (reads(shape.bytes(mid)) ? good : bad) = mid;
    }
    return good;
}

// Reads the shape at its edge and holds the heap it took against the budget of its size: no more is
// spent, and with `spent` all of it. A text or data is built once however often it is named, but
// charged at every reference: a shape that names one reaches its edge by its references alone.
void holdAtTheEdge(const Shape& shape, const std::function<bool(const std::string&)>& reads, bool spent = true) {
    SCOPED_TRACE(shape.name);
    ASSERT_TRUE(reads(shape.bytes(1)));
    const uint32_t edge = edgeOf(shape, reads);
    ASSERT_NE(edge, 0u) << "no share past the budget is refused";
    const std::string bytes = shape.bytes(edge);
    const size_t budget = platform::plistReadBudget(bytes.size());
    size_t peak = 0;
    {
        AllocationProbe probe;
        ASSERT_TRUE(reads(bytes));
        peak = probe.peak();
    }
    EXPECT_LE(peak, budget) << edge << " shares of a " << bytes.size() << "-byte list";
    if (spent) {
        EXPECT_GT(peak, budget / 10 * 8) << edge << " shares of a " << bytes.size() << "-byte list";
    }
}

// 100 kB read once: the list's budget becomes 32 times its size, past the 1 MiB floor.
const std::string kPadding(100000, 'p');

// A root array of `n` references to `leaf`, and with `padded` the padding once.
Shape sharedLeaf(const std::string& name, BinaryObject leaf, bool padded) {
    return {name + (padded ? ", a larger file" : ", at the floor"), [leaf, padded](uint32_t n) {
                std::vector<uint32_t> refs(n, 1);
                if (padded) refs.push_back(2);
                std::vector<BinaryObject> objects = {binaryArray(refs), leaf};
                if (padded) objects.push_back(binaryData(kPadding));
                return binaryList(objects, 4, 4);
            }};
}

// A root array of `n` references to an array holding `leaf`, and with `padded` the padding once.
Shape leafInASharedArray(const std::string& name, BinaryObject leaf, bool padded) {
    return {name + " in an array named many times" + (padded ? ", a larger file" : ", at the floor"),
            [leaf, padded](uint32_t n) {
                std::vector<uint32_t> refs(n, 1);
                if (padded) refs.push_back(3);
                std::vector<BinaryObject> objects = {binaryArray(refs), binaryArray({2}), leaf};
                if (padded) objects.push_back(binaryData(kPadding));
                return binaryList(objects, 4, 4);
            }};
}

// The same list behind a UTF-8 byte-order mark: read where it stands, not copied first.
Shape behindAMark(Shape shape) {
    return {shape.name + ", behind a byte-order mark",
            [bytes = shape.bytes](uint32_t n) { return "\xEF\xBB\xBF" + bytes(n); }};
}

// A ladder of arrays under the root, each holding the next twice, the last one integer twice; the
// root holds that integer `n` times more, so each share costs one value.
Shape integerLadder(bool padded) {
    return {std::string("an integer ladder") + (padded ? ", a larger file" : ", at the floor"), [padded](uint32_t n) {
                const uint32_t levels = padded ? 13 : 12;
                std::vector<BinaryObject> objects;
                for (uint32_t i = 0; i <= levels; ++i) objects.push_back(binaryArray({i + 1, i + 1}));
                objects[0].refs.insert(objects[0].refs.end(), n, levels + 1);
                objects.push_back(binaryRaw("\x10\x07"));
                if (padded) objects[0].refs.push_back(levels + 2), objects.push_back(binaryData(std::string(72000, 'p')));
                return binaryList(objects, 1, 4);
            }};
}

// A keyed archive of `n` keys, every value the same 1000-character text: named by one UID (as the
// archiver writes equal strings), or by `n` UIDs whose objects all refer to one text in the list.
std::string archiveNamingOneText(uint32_t n, bool byReference) {
    enum : uint32_t { kTop, kArchiverKey, kVersionKey, kTopKey, kObjectsKey, kArchiver, kVersion, kTopDict,
                      kObjects, kRootKey, kRootUid, kNull, kRoot, kClass, kText, kKeysKey, kValuesKey, kClassKey,
                      kKeys, kValues, kClassUid, kClassNameKey, kClassesKey, kClassName, kClasses, kNSObject,
                      kFirst };
    std::vector<BinaryObject> o(kFirst);
    o[kTop] = binaryDict({kArchiverKey, kVersionKey, kTopKey, kObjectsKey}, {kArchiver, kVersion, kTopDict, kObjects});
    o[kArchiverKey] = binaryAscii("$archiver");
    o[kVersionKey] = binaryAscii("$version");
    o[kTopKey] = binaryAscii("$top");
    o[kObjectsKey] = binaryAscii("$objects");
    o[kArchiver] = binaryAscii("NSKeyedArchiver");
    o[kVersion] = binaryRaw(std::string("\x12\x00\x01\x86\xa0", 5));
    o[kTopDict] = binaryDict({kRootKey}, {kRootUid});
    o[kRootKey] = binaryAscii("root");
    o[kRootUid] = binaryRaw(uid(1));
    o[kNull] = binaryAscii("$null");
    o[kRoot] = binaryDict({kKeysKey, kValuesKey, kClassKey}, {kKeys, kValues, kClassUid});
    o[kClass] = binaryDict({kClassNameKey, kClassesKey}, {kClassName, kClasses});
    o[kText] = binaryAscii(std::string(1000, 't'));
    o[kKeysKey] = binaryAscii("NS.keys");
    o[kValuesKey] = binaryAscii("NS.objects");
    o[kClassKey] = binaryAscii("$class");
    o[kClassUid] = binaryRaw(uid(2));
    o[kClassNameKey] = binaryAscii("$classname");
    o[kClassesKey] = binaryAscii("$classes");
    o[kClassName] = binaryAscii("NSDictionary");
    o[kClasses] = binaryArray({kClassName, kNSObject});
    o[kNSObject] = binaryAscii("NSObject");
    // "$objects": "$null", the root, its class, the keys, then the values.
    std::vector<uint32_t> objects = {kNull, kRoot, kClass};
    for (uint32_t i = 0; i < n; ++i) {
        objects.push_back(uint32_t(o.size()));
        o.push_back(binaryAscii("key" + std::to_string(i)));
        o[kKeys].refs.push_back(uint32_t(o.size()));
        o.push_back(binaryRaw(uid(3 + i)));
    }
    for (uint32_t i = 0; i < (byReference ? n : 1); ++i) {
        objects.push_back(kText);
        o.push_back(binaryRaw(uid(3 + n + i)));
    }
    for (uint32_t i = 0; i < n; ++i) o[kValues].refs.push_back(uint32_t(o.size()) - (byReference ? n - i : 1));
    o[kObjects] = binaryArray(objects);
    return binaryList(o, 4, 4);
}

}  // namespace

// Text, data and references shared up to the edge of the budget: what is built, with the reader's
// own stacks and tables, stays within it. UTF-16 text of wider characters is built as long as its
// UTF-8 takes, not grown past it.
TEST(BinaryPropertyList, SharingUpToTheBudgetBuildsNoMoreThanIt) {
    if (!AllocationProbe::available()) GTEST_SKIP() << "no allocation hooks in this build";
    std::vector<uint16_t> mixed = unitsOf(999, 0x00e9);
    mixed.push_back(0x4e00);
    std::vector<uint16_t> withPairs = unitsOf(600, 0x0061);
    for (int i = 0; i < 200; ++i) withPairs.insert(withPairs.end(), {0xd83d, 0xde00});
    const struct {
        const char* name;
        BinaryObject leaf;
    } leaves[] = {
        {"ASCII text", binaryAscii(std::string(1000, 'a'))},
        {"data", binaryData(std::string(1000, 'd'))},
        {"UTF-16 of one-byte characters", utf16Units(unitsOf(1000, 0x0061))},
        {"UTF-16 of two-byte characters", utf16Units(unitsOf(1000, 0x00e9))},
        {"UTF-16 of three-byte characters", utf16Units(unitsOf(1000, 0x4e00))},
        {"UTF-16 of two-byte characters and one of three", utf16Units(mixed)},
        {"UTF-16 of one-byte characters and pairs", utf16Units(withPairs)},
    };
    for (bool padded : {false, true}) {
        for (const auto& leaf : leaves) {
            holdAtTheEdge(sharedLeaf(leaf.name, leaf.leaf, padded), readsList, false);
            holdAtTheEdge(leafInASharedArray(leaf.name, leaf.leaf, padded), readsList, false);
        }
        holdAtTheEdge(integerLadder(padded), readsList);
    }
    holdAtTheEdge(behindAMark(integerLadder(false)), readsList);
}

// An archive is one input with one budget: the dictionary read from it is built from what the list
// left, however its keys name their shared value.
TEST(BinaryPropertyList, AnArchiveAndItsDictionaryShareOneBudget) {
    if (!AllocationProbe::available()) GTEST_SKIP() << "no allocation hooks in this build";
    ASSERT_EQ(platform::unarchiveKeyedDictionary(archiveNamingOneText(2, true)),
              PlistValue(PlistValue::Dict{{"key0", std::string(1000, 't')}, {"key1", std::string(1000, 't')}}));
    for (bool byReference : {false, true}) {
        holdAtTheEdge({byReference ? "keys naming one text through references" : "keys naming one text by one UID",
                       [byReference](uint32_t n) { return archiveNamingOneText(n, byReference); }},
                      readsArchive, false);
    }
}

// A text or data named many times is built once, every value naming it sharing it: reading takes
// the references and one copy, not a copy each (Python's plistlib finish of one text named 736
// times took 277 kB from 1011 bytes), and reads as equal to the same values built one by one.
TEST(BinaryPropertyList, ALeafNamedManyTimesIsBuiltOnce) {
    const std::string wide = [] {
        std::string s;
        for (int i = 0; i < 100; ++i) s += "\xe4\xb8\x80";
        return s;
    }();
    const std::string ascii(1000, 'a');
    const PlistValue::Data data(1000, uint8_t('d'));
    auto named = [](uint32_t n, const BinaryObject& leaf) { return binaryList({binaryArray(std::vector<uint32_t>(n, 1)), leaf}, 2, 2); };
    const struct {
        const char* what;
        std::string bytes;
        PlistValue expected;
        uint32_t references;
        size_t leafBytes;
    } cases[] = {
        {"plistlib's finish, one text of 100 three-byte characters named 736 times",
         plistlibFinishOfOneText(99, 736, 100, 0x4e00),
         PlistValue(PlistValue::Dict{{"GameID", 99}, {"x", PlistValue(PlistValue::Array(736, PlistValue(wide)))}}), 736,
         wide.size()},
        {"ASCII text named 800 times", named(800, binaryAscii(ascii)), PlistValue(PlistValue::Array(800, PlistValue(ascii))),
         800, ascii.size()},
        {"data named 800 times", named(800, binaryData(std::string(1000, 'd'))),
         PlistValue(PlistValue::Array(800, PlistValue(data))), 800, data.size()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        size_t peak = 0;
        std::optional<PlistValue> read;
        {
            AllocationProbe probe;
            read = platform::parsePlist(c.bytes);
            peak = probe.peak();
        }
        ASSERT_TRUE(read);
        EXPECT_TRUE(*read == c.expected);
        EXPECT_TRUE(c.expected == *read);
        const PlistValue copy = *read;
        EXPECT_TRUE(copy == c.expected);
        if (AllocationProbe::available()) {
            EXPECT_LE(peak, c.references * sizeof(PlistValue) + 2 * c.leafBytes + platform::binaryPlistReaderBytes() + 4096);
        }
    }
}

// {"x": [holder] x count} as finishNamingOneHolder lays it out, built value by value.
PlistValue finishOfOneHolder(int64_t gameId, uint32_t count, uint32_t levels, const PlistValue& leaf) {
    PlistValue holder = levels == 0 ? PlistValue(PlistValue::Dict{{"t", leaf}}) : leaf;
    for (uint32_t i = 0; i < levels; ++i) holder = PlistValue(PlistValue::Array{holder});
    return PlistValue(PlistValue::Dict{{"GameID", gameId}, {"x", PlistValue(PlistValue::Array(count, holder))}});
}

// A read of `bytes`, and the most heap it held at once.
std::optional<PlistValue> readPeak(const std::string& bytes, size_t& peak) {
    AllocationProbe probe;
    std::optional<PlistValue> read = platform::parsePlist(bytes);
    peak = probe.peak();
    return read;
}

// A text or data inside a list or dictionary that the list names many times is built once too, not
// once for every reference to what holds it: plistlib's finishes of another game that name a list
// or dictionary holding one text hundreds of times take what the same finish of an empty text
// takes, and one copy of the text.
TEST(BinaryPropertyList, ALeafInsideAContainerNamedManyTimesIsBuiltOnce) {
    auto wide = [](size_t n) {
        std::string s;
        for (size_t i = 0; i < n; ++i) s += "\xe4\xb8\x80";
        return s;
    };
    const struct {
        const char* what;
        uint32_t count, levels;
        BinaryObject leaf, empty;
        PlistValue value;
        size_t leafBytes;
    } cases[] = {
        {"[[\"\\u4e00\" * 200]] * 532", 532, 1, binaryUtf16(200, 0x4e00), binaryUtf16(0), PlistValue(wide(200)), 600},
        {"[[[\"\\u4e00\" * 300]]] * 327", 327, 2, binaryUtf16(300, 0x4e00), binaryUtf16(0), PlistValue(wide(300)), 900},
        {"[{\"t\": \"\\u4e00\" * 300}] * 326", 326, 0, binaryUtf16(300, 0x4e00), binaryUtf16(0), PlistValue(wide(300)), 900},
        {"ASCII text in [[...]] * 800", 800, 1, binaryAscii(std::string(1000, 'a')), binaryAscii(""),
         PlistValue(std::string(1000, 'a')), 1000},
        {"data in [{\"t\": ...}] * 800", 800, 0, binaryData(std::string(1000, 'd')), binaryData(""),
         PlistValue(PlistValue::Data(1000, uint8_t('d'))), 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto readMeasured = [&](const BinaryObject& leaf, size_t& peak) {
            return readPeak(finishNamingOneHolder(99, c.count, c.levels, leaf), peak);
        };
        size_t peak = 0, emptyPeak = 0;
        const std::optional<PlistValue> read = readMeasured(c.leaf, peak);
        ASSERT_TRUE(read);
        EXPECT_TRUE(*read == finishOfOneHolder(99, c.count, c.levels, c.value));
        ASSERT_TRUE(readMeasured(c.empty, emptyPeak));
        if (AllocationProbe::available()) {
            EXPECT_LE(peak, emptyPeak + 2 * c.leafBytes + 1024);
        }
    }
}

// The keys of finishOfKeysSharingPrefixes: the marker of a text of `length` over and over, each next
// key four bytes later, ending in as many more letters.
std::vector<std::string> keysSharingPrefixes(uint32_t keys, uint16_t length) {
    const std::string marker = {char(0x5F), char(0x11), char(length >> 8), char(length & 0xFF)};
    std::string run;
    for (uint16_t i = 0; i <= length / 4; ++i) run += marker;
    run += std::string(4 * (keys - 1), 'k');
    std::vector<std::string> texts;
    for (uint32_t i = 0; i < keys; ++i) texts.push_back(run.substr(4 * i + 4, length));
    return texts;
}

// The same finish with `keys` distinct one-letter keys: what the dictionaries take without their texts.
std::string finishOfLetterKeys(uint32_t count, uint32_t keys) {
    std::string id("\x13", 1);
    putBigEndian(id, 99, 8);
    std::vector<uint32_t> keyRefs, valueRefs;
    for (uint32_t i = 0; i < keys; ++i) keyRefs.push_back(6 + i), valueRefs.push_back(5);
    std::vector<BinaryObject> objects = {binaryDict({1, 2}, {3, 4}), binaryAscii("GameID"), binaryAscii("x"), binaryRaw(id),
                                         binaryArray(std::vector<uint32_t>(count, 6 + keys)), binaryRaw(std::string("\x10\x01", 2))};
    for (uint32_t i = 0; i < keys; ++i) objects.push_back(binaryAscii(std::string(1, char('a' + i))));
    objects.push_back(binaryDict(keyRefs, valueRefs));
    return binaryList(objects, BinaryLayout{1, 2, kNarrowestCount});
}

// {"GameID": 99, "x": [{key: 1} x count]} as the binary writer writes it: each dictionary its own
// object, the key named once.
std::string writersDictionariesOfOneKey(uint32_t count, const std::string& key) {
    PlistValue dicts = PlistValue::makeArray();
    for (uint32_t i = 0; i < count; ++i) dicts.push(PlistValue(PlistValue::Dict{{key, 1}}));
    return platform::serializePlist(PlistValue(PlistValue::Dict{{"GameID", 99}, {"x", dicts}}), platform::PlistFormat::Binary);
}

// A dictionary's key is built once however many dictionaries name it, shared by each: plistlib's
// finishes of another game naming one dictionary whose key is a long text hundreds of times, a
// dictionary of 16 long keys over the same bytes named 29 times, and the binary writer's
// dictionaries of one key take what the same finish of one-letter keys takes, and one copy of each
// key. Each reads as the same values built one by one.
TEST(BinaryPropertyList, AKeyNamedManyTimesIsBuiltOnce) {
    const std::string wide = [] {
        std::string s;
        for (int i = 0; i < 300; ++i) s += "\xe4\xb8\x80";
        return s;
    }();
    const std::string letters(400, 'K');
    const std::vector<std::string> prefixed = keysSharingPrefixes(16, 636);
    auto finish = [](uint32_t count, const PlistValue& dict) {
        return PlistValue(PlistValue::Dict{{"GameID", 99}, {"x", PlistValue(PlistValue::Array(count, dict))}});
    };
    PlistValue prefixedDict = PlistValue::makeDict();
    for (const std::string& key : prefixed) prefixedDict.set(key, 1);
    const struct {
        const char* what;
        std::string bytes, letterKeys;
        PlistValue expected;
        size_t keyBytes;
    } cases[] = {
        {"[{\"K\" * 400: 1}] * 328", finishNamingOneKeyedDict(99, 328, binaryAscii(letters)),
         finishNamingOneKeyedDict(99, 328, binaryAscii("K")), finish(328, PlistValue(PlistValue::Dict{{letters, 1}})), 400},
        {"[{\"\\u4e00\" * 300: 1}] * 326", finishNamingOneKeyedDict(99, 326, binaryUtf16(300, 0x4e00)),
         finishNamingOneKeyedDict(99, 326, binaryAscii("K")), finish(326, PlistValue(PlistValue::Dict{{wide, 1}})), 900},
        {"[{k: k}] * 300, k = \"K\" * 400", finishNamingOneKeyedDict(99, 300, binaryAscii(letters), true),
         finishNamingOneKeyedDict(99, 300, binaryAscii("K"), true), finish(300, PlistValue(PlistValue::Dict{{letters, letters}})),
         400},
        {"16 keys of 636 characters over the same bytes, named 29 times", finishOfKeysSharingPrefixes(99, 29, 16, 636),
         finishOfLetterKeys(29, 16), finish(29, prefixedDict), 16 * 636},
        {"the binary writer's 100 dictionaries of one key of 400 letters", writersDictionariesOfOneKey(100, letters),
         writersDictionariesOfOneKey(100, "K"), finish(100, PlistValue(PlistValue::Dict{{letters, 1}})), 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        size_t peak = 0, letterPeak = 0;
        const std::optional<PlistValue> read = readPeak(c.bytes, peak);
        ASSERT_TRUE(read);
        EXPECT_TRUE(*read == c.expected);
        // A shared key is found by its text as any key is.
        const PlistValue& first = (*read)["x"][size_t(0)];
        for (const auto& [key, value] : *c.expected["x"][size_t(0)].dict()) EXPECT_TRUE(first[key] == value);
        ASSERT_TRUE(readPeak(c.letterKeys, letterPeak));
        if (AllocationProbe::available()) {
            EXPECT_LE(peak, letterPeak + 2 * c.keyBytes + 1024);
        }
    }
}

// The first leaf inside a value: the value itself, or its first entry's, all the way down.
PlistValue& firstLeaf(PlistValue& v) {
    if (PlistValue::Array* a = v.array(); a && !a->empty()) return firstLeaf(a->front());
    if (PlistValue::Dict* d = v.dict(); d && !d->empty()) return firstLeaf(d->begin()->second);
    return v;
}

// Values sharing one text or data are written as the copies they stand for and read back equal, in
// either format, also after the program replaced, added, removed and moved out some of them: a
// change to one reference leaves every other reference as it was, and a value moved out leaves an
// empty one of its kind. The same for a text or data inside a list or dictionary named many times,
// and for a text that is also the key naming it.
TEST(BinaryPropertyList, SharedLeavesWriteBackAndReadEqualAfterChanges) {
    const std::string ascii(100, 'a');
    auto named = [](uint32_t n, const BinaryObject& leaf) {
        return binaryList({binaryDict({1, 2}, {3, 3}), binaryAscii("texts"), binaryAscii("kept"),
                           binaryArray(std::vector<uint32_t>(n, 4)), leaf},
                          2, 2);
    };
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"UTF-16 text", plistlibFinishOfOneText(7, 40, 100, 0x4e00)},
        {"ASCII text", named(40, binaryAscii(ascii))},
        {"data", named(40, binaryData(std::string(100, 'd')))},
        {"UTF-16 text in a list named 40 times", plistlibFinishOfNestedText(7, 40, 1, 100, 0x4e00)},
        {"UTF-16 text in lists of lists", plistlibFinishOfNestedText(7, 40, 2, 300, 0x4e00)},
        {"ASCII text in a dictionary named 40 times", finishNamingOneHolder(7, 40, 0, binaryAscii(ascii))},
        {"data in lists of lists", finishNamingOneHolder(7, 40, 3, binaryData(std::string(100, 'd')))},
        {"short UTF-16 text in a dictionary", finishNamingOneHolder(7, 40, 0, binaryUtf16(5, 0x4e00))},
        {"ASCII text as key and value of a dictionary named 40 times", finishNamingOneKeyedDict(7, 40, binaryAscii(ascii), true)},
        {"UTF-16 text as key and value", finishNamingOneKeyedDict(7, 40, binaryUtf16(100, 0x4e00), true)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<PlistValue> read = platform::parsePlist(c.bytes);
        ASSERT_TRUE(read && read->isDict());
        PlistValue* list = read->find(read->contains("x") ? "x" : "texts");
        ASSERT_TRUE(list && list->array());
        const PlistValue original = (*list)[size_t(0)];
        PlistValue::Array& items = *list->array();
        items[3] = PlistValue(std::string("changed"));
        items.erase(items.begin() + 5);
        items.push_back(items[0]);
        ASSERT_TRUE(read->set("copy", items[1]));
        PlistValue& movedFrom = firstLeaf(items[2]);
        const PlistValue::Type kind = movedFrom.type();
        const PlistValue taken = std::move(movedFrom);
        EXPECT_TRUE(taken == firstLeaf(items[0]));
        EXPECT_EQ(movedFrom.type(), kind);
        EXPECT_EQ(movedFrom.stringValue(), "");
        EXPECT_EQ(movedFrom.size(), 0u);
        if (kind == PlistValue::Type::Data) {
            EXPECT_TRUE(movedFrom.data() && movedFrom.data()->empty());
            EXPECT_TRUE(movedFrom == PlistValue(PlistValue::Data{}));
        } else {
            EXPECT_TRUE(movedFrom.string() && movedFrom.string()->empty());
            EXPECT_TRUE(movedFrom == PlistValue(""));
        }
        for (size_t i = 0; i < items.size(); ++i) {
            if (i != 2 && i != 3) {
                EXPECT_TRUE(items[i] == original) << i;
            }
        }
        for (auto format : {platform::PlistFormat::Binary, platform::PlistFormat::Xml}) {
            const std::string written = platform::serializePlist(*read, format);
            ASSERT_FALSE(written.empty());
            const std::optional<PlistValue> again = platform::parsePlist(written);
            ASSERT_TRUE(again);
            EXPECT_TRUE(*again == *read);
            // libplist's binary writer does not always name equal leaves the same way from one write
            // to the next: its bytes may differ, what they read back may not.
            const std::string rewritten = platform::serializePlist(*again, format);
            if (format == platform::PlistFormat::Xml) {
                EXPECT_EQ(rewritten, written);
            }
            const std::optional<PlistValue> third = platform::parsePlist(rewritten);
            ASSERT_TRUE(third);
            EXPECT_TRUE(*third == *read);
        }
    }
}
