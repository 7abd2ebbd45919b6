/*
 * Writes a flat dictionary as a keyed archive in a binary property list, and reads one back.
 * archiveKeyedDictionary fills "$objects" in this order: "$null" at 0, the root at 1, the shared
 * strings and values, then the class description, all linked by UIDs. Reading parses the binary
 * list under a byte budget. readDictionary then checks the wrapper, the root and its class,
 * charges the entries it would copy against what the parse left, and only then copies them. Every
 * failure passes its reason through fail into the optional error string.
 */
#include "platform/foundation/KeyedArchive.h"

#include <algorithm>
#include <cstdint>
#include <map>

#include "platform/foundation/BinaryPropertyList.h"

namespace platform {
namespace {

constexpr const char* kArchiver = "NSKeyedArchiver";
constexpr int64_t kVersion = 100000;
constexpr const char* kNull = "$null";

// Strings and numbers always pass. Data passes only when the caller allowed StringsNumbersAndData,
// so the default reading refuses it.
bool isInlineValue(const PlistValue& v, KeyedArchiveValues allowed) {
    if (v.isString() || v.isNumber()) return true;
    return v.isData() && allowed == KeyedArchiveValues::StringsNumbersAndData;
}

// Returns false so callers can write `return fail(...)`. A null error pointer just drops the
// reason.
bool fail(std::string* error, const char* reason) {
    if (error) *error = reason;
    return false;
}

// The object a reference names, or nullptr when it is nil (0), out of range or no UID at all.
const PlistValue* referenced(const PlistValue& ref, const PlistValue::Array& objects) {
    // Index 0 holds the "$null" object, so UID 0 means nil rather than a reference to that object.
    const PlistUid* uid = ref.uid();
    if (!uid || uid->value == 0 || uid->value >= objects.size()) return nullptr;
    return &objects[uid->value];
}

// Only the class name is compared. "$classes" only has to be an array whose every element is a
// string, whatever those strings say.
bool isDictionaryClass(const PlistValue& description) {
    const std::string* name = description["$classname"].string();
    if (!name || (*name != "NSDictionary" && *name != "NSMutableDictionary")) return false;
    const PlistValue::Array* classes = description["$classes"].array();
    if (!classes) return false;
    for (const PlistValue& c : *classes)
        if (!c.isString()) return false;
    return true;
}

// `budget` bounds what the dictionary takes once built: the archive holds a value once however many
// keys name it, the dictionary holds it at every key.
bool readDictionary(const PlistValue& archive, KeyedArchiveValues allowed, size_t budget, PlistValue& out,
                    std::string* error) {
    if (!archive.isDict()) return fail(error, "not a dictionary at the top");
    const std::string* archiver = archive["$archiver"].string();
    if (!archiver || *archiver != kArchiver) return fail(error, "no \"$archiver\" of a keyed archive");
    const int64_t* version = archive["$version"].integer();
    if (!version || *version != kVersion) return fail(error, "unknown \"$version\"");
    const PlistValue::Array* objects = archive["$objects"].array();
    if (!objects || objects->empty() || !objects->front().string() || *objects->front().string() != kNull)
        return fail(error, "no \"$objects\" starting with \"$null\"");
    // A missing "$top" or "root" is left to referenced, which refuses anything that is not a UID
    // within "$objects".
    const PlistValue* root = referenced(archive["$top"]["root"], *objects);
    if (!root) return fail(error, "\"$top\" has no root reference in range");
    if (!root->isDict()) return fail(error, "the root is no dictionary");
    const PlistValue* description = referenced((*root)["$class"], *objects);
    // The check `description == root` refuses a root that names itself as its own class.
    if (!description || description == root || !isDictionaryClass(*description))
        return fail(error, "the root's class is no dictionary");
    const PlistValue::Array* keys = (*root)["NS.keys"].array();
    const PlistValue::Array* values = (*root)["NS.objects"].array();
    // Keys and values pair up by index, so both arrays must have the same length.
    if (!keys || !values || keys->size() != values->size())
        return fail(error, "the root has no matching \"NS.keys\" and \"NS.objects\"");
    // Charged before anything is copied, so a refusal builds nothing.
    size_t built = 0;
    for (size_t i = 0; i < keys->size(); ++i) {
        const PlistValue* key = referenced((*keys)[i], *objects);
        const PlistValue* value = referenced((*values)[i], *objects);
        // Only pairs that resolve to a string key and a value are charged; the next loop refuses
        // the rest. Clamping at budget + 1 keeps the sum from overflowing. With a budget of 100
        // and two entries of 60 each, built becomes 60, then min(120, 101) = 101, which fails.
        if (key && key->string() && value) built = std::min(built + plistEntryBytes(*key->string(), *value), budget + 1);
    }
    if (built > budget) return fail(error, "too much shared text or data");
    PlistValue dict = PlistValue::makeDict();
    for (size_t i = 0; i < keys->size(); ++i) {
        const PlistValue* key = referenced((*keys)[i], *objects);
        const PlistValue* value = referenced((*values)[i], *objects);
        // Resolves each pair the same way as the charging pass, so everything copied here was
        // charged above.
        if (!key || !value) return fail(error, "a reference is nil or out of range");
        if (!key->isString()) return fail(error, "a key is no string");
        if (!isInlineValue(*value, allowed))
            return fail(error, allowed == KeyedArchiveValues::StringsAndNumbers ? "a value is no string or number"
                                                                                 : "a value is no string, number or data");
        // A repeated key is refused rather than allowed to overwrite the earlier value.
        if (dict.contains(*key->string())) return fail(error, "a key appears twice");
        dict.set(*key->string(), *value);
    }
    // out is written only on success.
    out = std::move(dict);
    return true;
}

}  // namespace

std::string archiveKeyedDictionary(const PlistValue& dict) {
    if (!dict.isDict()) return {};
    // Slot 1 is reserved so the root's UID is known in advance. The root is filled in once the
    // class description's index is known.
    PlistValue::Array objects{PlistValue(kNull), PlistValue()};  // the root goes in at 1
    std::map<std::string, uint32_t> strings;                    // equal strings share one object
    auto add = [&](const PlistValue& v) {
        if (const std::string* s = v.string()) {
            // Keys and values share one map. For {"a": "x", "b": "x"}, "a" goes at 2, "x" at 3 and
            // "b" at 4, and the second "x" reuses UID 3. Numbers and data are appended every time.
            auto [it, isNew] = strings.emplace(*s, static_cast<uint32_t>(objects.size()));
            if (!isNew) return PlistUid{it->second};
        }
        objects.push_back(v);
        return PlistUid{static_cast<uint32_t>(objects.size() - 1)};
    };
    PlistValue::Array keys, values;
    for (const auto& [key, value] : *dict.dict()) {
        // None entries are skipped. Any other value that is not inline, such as a nested
        // dictionary, makes the whole result empty.
        if (value.isNone()) continue;
        if (!isInlineValue(value, KeyedArchiveValues::StringsNumbersAndData)) return {};
        keys.emplace_back(add(PlistValue(key)));
        values.emplace_back(add(value));
    }
    PlistValue description = PlistValue::makeDict();
    description.set("$classname", "NSDictionary");
    description.set("$classes", PlistValue::Array{PlistValue("NSDictionary"), PlistValue("NSObject")});
    // The description is appended after every key and value, so its index is objects.size() - 1 at
    // this point.
    objects.push_back(std::move(description));
    PlistValue root = PlistValue::makeDict();
    root.set("NS.keys", std::move(keys));
    root.set("NS.objects", std::move(values));
    root.set("$class", PlistUid{static_cast<uint32_t>(objects.size() - 1)});
    objects[1] = std::move(root);

    PlistValue archive = PlistValue::makeDict();
    archive.set("$archiver", kArchiver);
    archive.set("$version", kVersion);
    // Points at the root placed at index 1.
    archive.set("$top", PlistValue::Dict{{"root", PlistValue(PlistUid{1})}});
    archive.set("$objects", std::move(objects));
    return serializePlist(archive, PlistFormat::Binary);
}

std::optional<PlistValue> unarchiveKeyedDictionary(const std::string& bytes, KeyedArchiveValues allowed,
                                                   std::string* error) {
    // The default budget comes from the input's size minus the leading bytes that plistMarkLength
    // counts.
    const size_t mark = plistMarkLength(bytes.data(), bytes.size());
    return unarchiveKeyedDictionary(bytes, allowed, plistReadBudget(bytes.size() - mark), error);
}

std::optional<PlistValue> unarchiveKeyedDictionary(const std::string& bytes, KeyedArchiveValues allowed, size_t budget,
                                                   std::string* error) {
    // The library reads references in XML as plain dictionaries: only binary archives carry them.
    if (!isBinaryPlist(bytes.data(), bytes.size())) {
        fail(error, "not a binary property list");
        return std::nullopt;
    }
    // The archive and the dictionary read from it come from one input, under one budget: the
    // dictionary gets what the list left.
    const size_t mark = plistMarkLength(bytes.data(), bytes.size());
    const size_t size = bytes.size() - mark;
    size_t charged = 0;
    std::string why;
    std::optional<PlistValue> archive;
    // Inputs longer than UINT32_MAX bytes are refused before any parsing.
    if (bytes.size() > UINT32_MAX) why = "too large";
    else archive = parseBinaryPlist(bytes.data() + mark, size, budget, &charged, &why);
    if (!archive) {
        if (error) *error = "not a property list: " + why;
        return std::nullopt;
    }
    PlistValue dict;
    // With a budget of 1000 and 700 charged by the parse, 300 is left for the dictionary. If the
    // parse charged more than the budget, min makes the remainder 0 instead of wrapping around.
    if (!readDictionary(*archive, allowed, budget - std::min(budget, charged), dict, error)) return std::nullopt;
    return dict;
}

}  // namespace platform
