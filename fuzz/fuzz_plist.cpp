// Parsing XML and binary property lists from arbitrary bytes. Whatever parses must write out in
// both formats and read back; once written as binary, a value must survive a further round trip
// (the first write may legitimately drop entries or clamp dates; the library's date conversion
// may cost a microsecond each time), unless it came out shorter than the input and so over the
// smaller budget that gives it.
#include <cmath>
#include <cstdint>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "platform/foundation/PropertyList.h"

namespace {
// Reading the input: the list reader's budget and our copy of the bytes. The round trips read our
// own writing and are not metered.
size_t budget(size_t size) { return fuzzsupport::plistCost(size) + size; }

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

bool same(const platform::PlistValue& a, const platform::PlistValue& b) {
    using Type = platform::PlistValue::Type;
    if (a.type() != b.type()) return false;
    switch (a.type()) {
        case Type::Date: return std::fabs(a.date()->seconds - b.date()->seconds) < 1e-3;
        case Type::Real: return a == b || (std::isnan(*a.real()) && std::isnan(*b.real()));
        case Type::Array:
            if (a.size() != b.size()) return false;
            for (size_t i = 0; i < a.size(); ++i)
                if (!same(a[i], b[i])) return false;
            return true;
        case Type::Dict:
            if (a.size() != b.size()) return false;
            for (const auto& [key, value] : *a.dict())
                if (!b.contains(key) || !same(value, b[key])) return false;
            return true;
        default: return a == b;
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::optional<platform::PlistValue> value;
    {
        fuzzsupport::CostMeter meter(size, budget(size), "parsePlist");
        value = platform::parsePlist(std::string(reinterpret_cast<const char*>(data), size));
    }
    if (!value) return 0;
    readAll(*value);
    std::string xml = platform::serializePlist(*value, platform::PlistFormat::Xml);
    if (!xml.empty() && !platform::parsePlist(xml)) __builtin_trap();
    std::string binary = platform::serializePlist(*value, platform::PlistFormat::Binary);
    if (binary.empty()) return 0;
    std::string why;
    auto again = platform::parsePlist(binary, &why);
    if (!again) {
        if (binary.size() < size && fuzzsupport::refusedForBudget(why)) return 0;
        __builtin_trap();
    }
    auto third = platform::parsePlist(platform::serializePlist(*again, platform::PlistFormat::Binary));
    if (!third || !same(*again, *third)) __builtin_trap();
    return 0;
}
