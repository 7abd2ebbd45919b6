#pragma once
// Short builders for the property lists tests serve or store.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/PropertyList.h"

namespace testsupport {

inline platform::PlistValue dict(std::initializer_list<std::pair<const char*, platform::PlistValue>> entries) {
    platform::PlistValue d = platform::PlistValue::makeDict();
    for (const auto& [k, v] : entries) d.set(k, v);
    return d;
}

inline platform::PlistValue array(std::initializer_list<platform::PlistValue> items) {
    platform::PlistValue a = platform::PlistValue::makeArray();
    for (const auto& v : items) a.push(v);
    return a;
}

// A binary list of arrays only: object i holds references to the objects listed in children[i];
// object 0 is the root. References and offsets take refSize and offsetSize bytes.
inline std::string binaryArrays(const std::vector<std::vector<uint32_t>>& children, int refSize = 4,
                                int offsetSize = 4) {
    auto put = [](std::string& s, uint64_t v, int n) {
        for (int i = n - 1; i >= 0; --i) s += char((v >> (8 * i)) & 0xff);
    };
    std::string out = "bplist00";
    std::vector<uint64_t> offsets;
    for (const auto& refs : children) {
        offsets.push_back(out.size());
        if (refs.size() < 15) {
            out += char(0xA0 | refs.size());
        } else {
            out += char(0xAF);
            out += char(0x12);
            put(out, refs.size(), 4);
        }
        for (uint32_t r : refs) put(out, r, refSize);
    }
    const uint64_t table = out.size();
    for (uint64_t o : offsets) put(out, o, offsetSize);
    out += std::string(6, '\0');
    out += char(offsetSize);
    out += char(refSize);
    put(out, children.size(), 8);
    put(out, 0, 8);  // the root
    put(out, table, 8);
    return out;
}

// One object of a hand-made binary list: a container of references (a dictionary's keys first, then
// its values) or a leaf holding `bytes` (UTF-16 text as big-endian code units).
struct BinaryObject {
    enum Kind { Array, Dict, Ascii, Utf16, Data } kind = Array;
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
// `units` copies of one UTF-16 code unit.
inline BinaryObject binaryUtf16(size_t units, uint16_t unit = 0x00e9) {
    std::string s;
    for (size_t i = 0; i < units; ++i) s += {char(unit >> 8), char(unit & 0xff)};
    return {BinaryObject::Utf16, {}, std::move(s)};
}

// A binary list of the given objects; object 0 is the root.
inline std::string binaryList(const std::vector<BinaryObject>& objects, int refSize = 4, int offsetSize = 4) {
    auto put = [](std::string& s, uint64_t v, int n) {
        for (int i = n - 1; i >= 0; --i) s += char((v >> (8 * i)) & 0xff);
    };
    static const unsigned char kMarker[] = {0xA0, 0xD0, 0x50, 0x60, 0x40};
    std::string out = "bplist00";
    std::vector<uint64_t> offsets;
    for (const BinaryObject& o : objects) {
        offsets.push_back(out.size());
        const bool leaf = o.kind != BinaryObject::Array && o.kind != BinaryObject::Dict;
        const uint64_t n = !leaf ? (o.kind == BinaryObject::Dict ? o.refs.size() / 2 : o.refs.size())
                                 : (o.kind == BinaryObject::Utf16 ? o.bytes.size() / 2 : o.bytes.size());
        if (n < 15) {
            out += char(kMarker[o.kind] | n);
        } else {
            out += char(kMarker[o.kind] | 0xF);
            out += char(0x12);
            put(out, n, 4);
        }
        if (leaf) out += o.bytes;
        for (uint32_t r : o.refs) put(out, r, refSize);
    }
    const uint64_t table = out.size();
    for (uint64_t o : offsets) put(out, o, offsetSize);
    out += std::string(6, '\0');
    out += char(offsetSize);
    out += char(refSize);
    put(out, objects.size(), 8);
    put(out, 0, 8);  // the root
    put(out, table, 8);
    return out;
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

// A dictionary {key: array} whose array refers `count` times to one integer, with one-byte
// references: about one byte of file for each value it unfolds into.
inline std::string sharedIntegerDict(const std::string& key, uint32_t count) {
    auto put = [](std::string& s, uint64_t v, int n) {
        for (int i = n - 1; i >= 0; --i) s += char((v >> (8 * i)) & 0xff);
    };
    std::string out = "bplist00";
    std::vector<uint64_t> offsets{out.size()};
    out += {char(0xD1), char(1), char(2)};
    offsets.push_back(out.size());
    out += char(0x50 | 0xF);
    out += char(0x12);
    put(out, key.size(), 4);
    out += key;
    offsets.push_back(out.size());
    out += {char(0xAF), char(0x12)};
    put(out, count, 4);
    out += std::string(count, char(3));
    offsets.push_back(out.size());
    out += {char(0x10), char(7)};
    const uint64_t table = out.size();
    for (uint64_t o : offsets) put(out, o, 4);
    out += std::string(6, '\0');
    out += char(4);
    out += char(1);
    put(out, offsets.size(), 8);
    put(out, 0, 8);
    put(out, table, 8);
    return out;
}

// `levels` arrays, each inside the one before; the innermost is empty.
inline std::string nestedBinaryList(uint32_t levels) {
    std::vector<std::vector<uint32_t>> children(levels);
    for (uint32_t i = 0; i + 1 < levels; ++i) children[i] = {i + 1};
    return binaryArrays(children);
}

inline std::string nestedXmlList(uint32_t levels) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
    for (uint32_t i = 0; i < levels; ++i) xml += "<array>";
    for (uint32_t i = 0; i < levels; ++i) xml += "</array>";
    return xml + "</plist>\n";
}

}  // namespace testsupport
