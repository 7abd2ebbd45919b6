// Keyed archives from arbitrary bytes, with and without data values. Whatever unarchives must
// archive again and give the same dictionary back, byte for byte once written, unless the archive
// written is shorter than the input and so over the smaller budget that gives it.
#include <cstdint>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "platform/foundation/KeyedArchive.h"

namespace {
// An archive is a property list with a dictionary inside; the rest reads our own writing.
size_t budget(size_t size) { return fuzzsupport::plistCost(size) + size; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    for (auto allowed : {platform::KeyedArchiveValues::StringsAndNumbers,
                         platform::KeyedArchiveValues::StringsNumbersAndData}) {
        std::string error;
        std::optional<platform::PlistValue> dict;
        {
            fuzzsupport::CostMeter meter(size, budget(size), "unarchiveKeyedDictionary");
            dict = platform::unarchiveKeyedDictionary(bytes, allowed, &error);
        }
        if (!dict) {
            if (error.empty()) __builtin_trap();
            continue;
        }
        if (!dict->isDict()) __builtin_trap();
        for (const auto& [key, value] : *dict->dict()) {
            if (value.isData() ? allowed != platform::KeyedArchiveValues::StringsNumbersAndData
                               : !value.isString() && !value.isNumber())
                __builtin_trap();
        }
        // Text that is not UTF-8 (binary lists may carry it) is not written again.
        const std::string again = platform::archiveKeyedDictionary(*dict);
        if (again.empty()) continue;
        std::string why;
        auto back = platform::unarchiveKeyedDictionary(again, allowed, &why);
        if (!back && again.size() < size && fuzzsupport::refusedForBudget(why)) continue;
        if (!back || platform::archiveKeyedDictionary(*back) != again) __builtin_trap();
    }
    return 0;
}
