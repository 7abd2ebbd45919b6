#pragma once
// The platform's keyed archive, for one flat dictionary: a binary property list with "$archiver"
// ("NSKeyedArchiver"), "$version" (100000), "$top" {"root": UID} and "$objects" (index 0 is "$null";
// the dictionary object holds "NS.keys" and "NS.objects" as UID arrays and "$class" as a UID of its
// class description; strings, numbers and data are stored inline).
//
// Archives come from outside (a tool on the network, level data), so reading never builds a class
// named by the data: only a dictionary of string keys to strings or numbers (and, when the caller
// allows it, data) is accepted, with every reference checked. Nothing nests, so nothing can cycle.
#include <optional>
#include <string>

#include "platform/foundation/PropertyList.h"

namespace platform {

// Binary bytes of the archive, or "" when the value is no dictionary, or holds anything but strings,
// numbers and data (None entries are left out, as in serializePlist), or text that is not UTF-8.
std::string archiveKeyedDictionary(const PlistValue& dict);

enum class KeyedArchiveValues {
    StringsAndNumbers,
    StringsNumbersAndData,
};

// The root dictionary, or nullopt with a short reason in `error` (the caller names the source in its
// one log line).
std::optional<PlistValue> unarchiveKeyedDictionary(const std::string& bytes,
                                                   KeyedArchiveValues allowed = KeyedArchiveValues::StringsAndNumbers,
                                                   std::string* error = nullptr);
// The same within `budget` (the reader's own memory included) instead of plistReadBudget of its size,
// for archives of a kind known to be small, such as a message in a datagram.
std::optional<PlistValue> unarchiveKeyedDictionary(const std::string& bytes, KeyedArchiveValues allowed, size_t budget,
                                                   std::string* error);

}  // namespace platform
