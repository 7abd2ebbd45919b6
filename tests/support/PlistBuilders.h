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
