#pragma once
// Binary property lists made byte by byte, for the shapes no writer makes: the tests' fixtures and
// the fuzz seeds both build their hostile lists here.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace handmade {

// One object of a hand-made binary list: a container of references (a dictionary's keys first, then
// its values), a leaf holding `bytes` (UTF-16 text as big-endian code units), `Raw`: `bytes` are
// the whole object, marker included, or `At`: no bytes of its own, the object `refs[1]` bytes into
// the earlier object `refs[0]`.
struct BinaryObject {
    enum Kind { Array, Dict, Ascii, Utf16, Data, Raw, At } kind = Array;
    std::vector<uint32_t> refs;
    std::string bytes;
};

inline BinaryObject binaryArray(std::vector<uint32_t> refs) { return {BinaryObject::Array, std::move(refs), {}}; }
inline BinaryObject binaryDict(std::vector<uint32_t> keys, const std::vector<uint32_t>& values) {
    keys.insert(keys.end(), values.begin(), values.end());
    return {BinaryObject::Dict, std::move(keys), {}};
}
inline BinaryObject binaryAscii(std::string s) { return {BinaryObject::Ascii, {}, std::move(s)}; }
inline BinaryObject binaryData(std::string s) { return {BinaryObject::Data, {}, std::move(s)}; }
inline BinaryObject binaryRaw(std::string object) { return {BinaryObject::Raw, {}, std::move(object)}; }
// An object over the bytes of another: `delta` bytes into the earlier object `object`.
inline BinaryObject binaryAt(uint32_t object, uint32_t delta) { return {BinaryObject::At, {object, delta}, {}}; }
// `units` copies of one UTF-16 code unit.
inline BinaryObject binaryUtf16(size_t units, uint16_t unit = 0x00e9) {
    std::string s;
    for (size_t i = 0; i < units; ++i) s += {char(unit >> 8), char(unit & 0xff)};
    return {BinaryObject::Utf16, {}, std::move(s)};
}

inline void putBigEndian(std::string& s, uint64_t v, size_t n) {
    for (size_t i = n; i-- > 0;) s += char(i < 8 ? (v >> (8 * i)) & 0xff : 0);
}

// How counts are written: below 15 in the marker and otherwise as a 4-byte integer (what writers
// do), or with `countWidth` = n >= 0 always as an integer of marker 0x1n, 2^n bytes wide, or with
// `kNarrowestCount` as the narrowest integer that holds them (Python's plistlib).
constexpr int kNarrowestCount = -2;
struct BinaryLayout {
    int refSize = 4;
    int offsetSize = 4;
    int countWidth = -1;
};

// The narrowest of the integer markers 0x10-0x13 that holds `v` (2^n bytes).
inline int narrowestWidth(uint64_t v) { return v < 0x100 ? 0 : v < 0x10000 ? 1 : v < 0x100000000 ? 2 : 3; }

// A binary list of the given objects; object 0 is the root.
inline std::string binaryList(const std::vector<BinaryObject>& objects, BinaryLayout layout) {
    static const unsigned char kMarker[] = {0xA0, 0xD0, 0x50, 0x60, 0x40};
    std::string out = "bplist00";
    std::vector<uint64_t> offsets;
    for (const BinaryObject& o : objects) {
        if (o.kind == BinaryObject::At) {
            offsets.push_back(offsets.at(o.refs.at(0)) + o.refs.at(1));
            continue;
        }
        offsets.push_back(out.size());
        if (o.kind == BinaryObject::Raw) {
            out += o.bytes;
            continue;
        }
        const bool leaf = o.kind != BinaryObject::Array && o.kind != BinaryObject::Dict;
        const uint64_t n = !leaf ? (o.kind == BinaryObject::Dict ? o.refs.size() / 2 : o.refs.size())
                                 : (o.kind == BinaryObject::Utf16 ? o.bytes.size() / 2 : o.bytes.size());
        if (layout.countWidth < 0 && n < 15) {
            out += char(kMarker[o.kind] | n);
        } else {
            const int width = layout.countWidth == kNarrowestCount ? narrowestWidth(n)
                              : layout.countWidth < 0                ? 2
                                                                     : layout.countWidth;
            out += char(kMarker[o.kind] | 0xF);
            out += char(0x10 | width);
            putBigEndian(out, n, size_t(1) << width);
        }
        if (leaf) out += o.bytes;
        for (uint32_t r : o.refs) putBigEndian(out, r, size_t(layout.refSize));
    }
    const uint64_t table = out.size();
    for (uint64_t o : offsets) putBigEndian(out, o, size_t(layout.offsetSize));
    out += std::string(6, '\0');
    out += char(layout.offsetSize);
    out += char(layout.refSize);
    putBigEndian(out, objects.size(), 8);
    putBigEndian(out, 0, 8);  // the root
    putBigEndian(out, table, 8);
    return out;
}

inline std::string binaryList(const std::vector<BinaryObject>& objects, int refSize = 4, int offsetSize = 4) {
    return binaryList(objects, BinaryLayout{refSize, offsetSize});
}

// A binary list of arrays only: object i holds references to the objects listed in children[i].
inline std::string binaryArrays(const std::vector<std::vector<uint32_t>>& children, BinaryLayout layout) {
    std::vector<BinaryObject> objects;
    for (const auto& refs : children) objects.push_back(binaryArray(refs));
    return binaryList(objects, layout);
}

inline std::string binaryArrays(const std::vector<std::vector<uint32_t>>& children, int refSize = 4,
                                int offsetSize = 4) {
    return binaryArrays(children, BinaryLayout{refSize, offsetSize});
}

// `levels` arrays, each holding the next one `width` times: 2^(levels-1) values unfolded for width 2.
inline std::string ladderBinaryList(uint32_t levels, uint32_t width, BinaryLayout layout = {}) {
    std::vector<std::vector<uint32_t>> children(levels);
    for (uint32_t i = 0; i + 1 < levels; ++i) children[i] = std::vector<uint32_t>(width, i + 1);
    return binaryArrays(children, layout);
}

// `levels` arrays, each inside the one before; the innermost is empty.
inline std::string nestedBinaryList(uint32_t levels) { return ladderBinaryList(levels, 1); }

inline std::string nestedXmlList(uint32_t levels) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
    for (uint32_t i = 0; i < levels; ++i) xml += "<array>";
    for (uint32_t i = 0; i < levels; ++i) xml += "</array>";
    return xml + "</plist>\n";
}

// A root array that refers `refs` times to one dictionary whose `keys` keys all hold the same
// text leaf: the leaf unfolds refs x keys times.
inline std::vector<BinaryObject> leafSharedThroughDict(const std::string& leaf, uint32_t refs, uint32_t keys) {
    std::vector<uint32_t> keyRefs, valueRefs;
    for (uint32_t i = 0; i < keys; ++i) keyRefs.push_back(3 + i), valueRefs.push_back(2);
    std::vector<BinaryObject> objects = {binaryArray(std::vector<uint32_t>(refs, 1)), binaryDict(keyRefs, valueRefs),
                                         binaryAscii(leaf)};
    for (uint32_t i = 0; i < keys; ++i) objects.push_back(binaryAscii("k" + std::to_string(i)));
    return objects;
}

// A dictionary {key: array} whose array refers to one kilobyte of text 1200 times: 5 kB that would
// unfold into 1.2 MB.
inline std::string sharedTextDict(const std::string& key) {
    return binaryList({binaryDict({1}, {2}), binaryAscii(key), binaryArray(std::vector<uint32_t>(1200, 3)),
                       binaryAscii(std::string(1000, 't'))});
}

// A finished-game dictionary {"GameID": gameId, key: outer} whose array `outer` holds the array
// `inner` n times and `inner` one integer (or `leaf`) m times: n x m values from a few hundred
// bytes. One-byte references, two-byte offsets, as a writer lays out a list this small.
inline std::string sharedArraysDict(int64_t gameId, const std::string& key, uint32_t n, uint32_t m,
                                    const BinaryObject& leaf = binaryRaw(std::string("\x10\x07", 2))) {
    std::string id("\x13", 1);
    putBigEndian(id, uint64_t(gameId), 8);
    return binaryList({binaryDict({1, 2}, {3, 4}), binaryAscii("GameID"), binaryAscii(key), binaryRaw(id),
                       binaryArray(std::vector<uint32_t>(n, 5)), binaryArray(std::vector<uint32_t>(m, 6)), leaf},
                      1, 2);
}

// {"GameID": gameId, "x": [text] x count}, the text `units` copies of one UTF-16 code unit, byte for
// byte as Python's plistlib writes it: the text named once, one-byte references and two-byte
// offsets for a list this small, counts and a small id in the narrowest integer.
inline std::string plistlibFinishOfOneText(int64_t gameId, uint32_t count, size_t units, uint16_t unit) {
    std::string id;
    const int width = gameId < 0 ? 3 : narrowestWidth(uint64_t(gameId));
    id += char(0x10 | width);
    putBigEndian(id, uint64_t(gameId), size_t(1) << width);
    return binaryList({binaryDict({1, 2}, {3, 4}), binaryAscii("GameID"), binaryAscii("x"), binaryRaw(id),
                       binaryArray(std::vector<uint32_t>(count, 5)), binaryUtf16(units, unit)},
                      BinaryLayout{1, 2, kNarrowestCount});
}

// {"GameID": gameId, "x": [inner] x count}, `inner` one object named `count` times that holds
// `leaf` once: with `levels` >= 1 the leaf inside that many arrays of one element (1: [[leaf]] *
// count), with 0 the dictionary {"t": leaf}. Laid out as plistlib writes it: each object at its
// first reference, then what it holds; one-byte references, two-byte offsets.
inline std::string finishNamingOneHolder(int64_t gameId, uint32_t count, uint32_t levels, const BinaryObject& leaf) {
    std::string id;
    const int width = gameId < 0 ? 3 : narrowestWidth(uint64_t(gameId));
    id += char(0x10 | width);
    putBigEndian(id, uint64_t(gameId), size_t(1) << width);
    std::vector<BinaryObject> objects = {binaryDict({1, 2}, {3, 4}), binaryAscii("GameID"), binaryAscii("x"),
                                         binaryRaw(id), binaryArray(std::vector<uint32_t>(count, 5))};
    if (levels == 0) {
        objects.push_back(binaryDict({6}, {7}));
        objects.push_back(binaryAscii("t"));
    }
    for (uint32_t i = 0; i < levels; ++i) objects.push_back(binaryArray({uint32_t(objects.size()) + 1}));
    objects.push_back(leaf);
    return binaryList(objects, BinaryLayout{1, 2, kNarrowestCount});
}

// The same with a text of `units` copies of one UTF-16 code unit, byte for byte as Python's
// plistlib writes {"GameID": 99, "x": [["\u4e00" * 200]] * 532} (levels 1, 1011 bytes).
inline std::string plistlibFinishOfNestedText(int64_t gameId, uint32_t count, uint32_t levels, size_t units,
                                              uint16_t unit) {
    return finishNamingOneHolder(gameId, count, levels, binaryUtf16(units, unit));
}

// {"GameID": gameId, "x": [{key: 1}] x count}, byte for byte as Python's plistlib writes
// {"GameID": 99, "x": [{"K" * 400: 1}] * 328}: one dictionary named `count` times, its one key
// built at every reference to it. With `keyIsValue` the key is its own value, {key: key}, as plistlib
// names an equal text once.
inline std::string finishNamingOneKeyedDict(int64_t gameId, uint32_t count, const BinaryObject& key, bool keyIsValue = false) {
    std::string id;
    const int width = gameId < 0 ? 3 : narrowestWidth(uint64_t(gameId));
    id += char(0x10 | width);
    putBigEndian(id, uint64_t(gameId), size_t(1) << width);
    std::vector<BinaryObject> objects = {binaryDict({1, 2}, {3, 4}), binaryAscii("GameID"), binaryAscii("x"),
                                         binaryRaw(id), binaryArray(std::vector<uint32_t>(count, 5)),
                                         binaryDict({6}, {keyIsValue ? 6u : 7u}), key};
    if (!keyIsValue) objects.push_back(binaryRaw(std::string("\x10\x01", 2)));
    return binaryList(objects, BinaryLayout{1, 2, kNarrowestCount});
}

// {"GameID": gameId, "x": [dict] x count}, the dictionary's `keys` keys (at most 32) texts of
// `length` characters over the same bytes, each key's object four bytes into the one before: the
// first key's text is the marker of a text of that length over and over, and each next key is that
// run four bytes later, ending in as many more letters. So the keys agree on all but their last
// few characters, in descending order, each naming the number 1. No writer shares bytes between
// objects; a hand-made list may. `length` is a multiple of 4 whose two bytes are ASCII.
inline std::string finishOfKeysSharingPrefixes(int64_t gameId, uint32_t count, uint32_t keys, uint16_t length) {
    std::string id("\x13", 1);
    putBigEndian(id, uint64_t(gameId), 8);
    const std::string marker = {char(0x5F), char(0x11), char(length >> 8), char(length & 0xFF)};
    std::string run;
    for (uint16_t i = 0; i <= length / 4; ++i) run += marker;
    run += std::string(4 * (keys - 1), 'k');
    std::vector<uint32_t> keyRefs, valueRefs;
    for (uint32_t i = 0; i < keys; ++i) keyRefs.push_back(6 + keys - 1 - i), valueRefs.push_back(5);
    std::vector<BinaryObject> objects = {binaryDict({1, 2}, {3, 4}), binaryAscii("GameID"), binaryAscii("x"), binaryRaw(id),
                                         binaryArray(std::vector<uint32_t>(count, 6 + keys)),
                                         binaryRaw(std::string("\x10\x01", 2)), binaryRaw(run)};
    for (uint32_t i = 1; i < keys; ++i) objects.push_back(binaryAt(6, 4 * i));
    objects.push_back(binaryDict(keyRefs, valueRefs));
    return binaryList(objects, BinaryLayout{1, 2, kNarrowestCount});
}

// About 60 kB of list whose root array holds an array of 200 references to one integer n times, and
// 56 kB of data once: with n at its reader's edge, as many values as a list of that size may build.
inline std::string sharedArraysBesideData(uint32_t n) {
    std::vector<uint32_t> root(n, 1);
    root.push_back(3);
    return binaryList({binaryArray(root), binaryArray(std::vector<uint32_t>(200, 2)),
                       binaryRaw(std::string("\x10\x07", 2)), binaryData(std::string(56000, 'p'))},
                      1, 4);
}

// The most shares of `make(n)` that `reads` takes: the shape at the very edge of a reader's budget.
template <class Make, class Reads>
std::string atTheEdge(const Make& make, const Reads& reads) {
    uint32_t good = 1, bad = 2;
    while (bad <= (1u << 20) && reads(make(bad))) good = bad, bad *= 2;
    while (bad - good > 1) {
        const uint32_t mid = good + (bad - good) / 2;
        (reads(make(mid)) ? good : bad) = mid;
    }
    return make(good);
}

}  // namespace handmade
