// Parsing XML and binary property lists from arbitrary bytes. Whatever parses must write out in
// both formats and read back; once written as binary, a value must survive further round trips
// unchanged (the first write may legitimately drop entries or clamp dates).
#include <cstdint>
#include <string>

#include "platform/foundation/PropertyList.h"

namespace {
// The lenient getters on every value in the tree.
void readAll(const platform::PlistValue& v) {
    volatile double sink = v.intValue() + v.floatValue() + double(v.integerValue()) + v.doubleValue();
    sink = sink + double(v.boolValue()) + double(v.stringValue().size());
    (void)sink;
    if (v.isDict()) {
        for (const auto& entry : *v.dict()) readAll(entry.second);
    } else if (v.isArray()) {
        for (const auto& item : *v.array()) readAll(item);
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto value = platform::parsePlist(std::string(reinterpret_cast<const char*>(data), size));
    if (!value) return 0;
    readAll(*value);
    std::string xml = platform::serializePlist(*value, platform::PlistFormat::Xml);
    if (!xml.empty() && !platform::parsePlist(xml)) __builtin_trap();
    std::string binary = platform::serializePlist(*value, platform::PlistFormat::Binary);
    if (binary.empty()) return 0;
    auto again = platform::parsePlist(binary);
    if (!again) __builtin_trap();
    if (platform::serializePlist(*again, platform::PlistFormat::Binary) != binary) __builtin_trap();
    return 0;
}
