#pragma once
// Property-list values: the platform's dictionaries, arrays, strings, numbers, dates, data and the
// object references of keyed archives, read and written as XML or binary property lists. Getters are lenient the way the original platform's
// objects are: a string "12" reads as 12, a missing value reads as 0, false or "".
#include <compare>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/foundation/Paths.h"

namespace platform {

// A point in time, in seconds since 2001-01-01 00:00:00 UTC (the reference date of property lists).
struct PlistDate {
    double seconds = 0;
    static constexpr double kUnixOffset = 978307200.0;  // 1970 -> 2001
    static PlistDate fromUnixTime(double t) { return {t - kUnixOffset}; }
    double unixTime() const { return seconds + kUnixOffset; }
    bool operator==(const PlistDate&) const = default;
};

// An object reference inside a keyed archive: an index into its "$objects". Binary lists hold it in 1
// to 8 bytes; the library reads and writes 32-bit values only, more than any archive has objects. XML
// writes it as a dictionary {"CF$UID": <integer>}, which reads back as that dictionary.
struct PlistUid {
    uint32_t value = 0;
    bool operator==(const PlistUid&) const = default;
};

// A dictionary's key: a text of its own, or one text shared with every other key and value that
// names it (a list may name one long key in hundreds of dictionaries, and building a copy for each
// would cost the heap hundreds of blocks). Keys are never changed in place, so sharing shows nowhere
// but in memory: a key reads as the std::string it holds.
class PlistKey {
public:
    using SharedString = std::shared_ptr<const std::string>;

    PlistKey() = default;
    PlistKey(std::string s) : _v(std::move(s)) {}
    PlistKey(const char* s) : _v(std::string(s ? s : "")) {}
    explicit PlistKey(SharedString s) {
        if (s) _v = std::move(s);
    }

    const std::string& str() const {
        if (const auto* s = std::get_if<std::string>(&_v)) return *s;
        // A shared key moved out reads as the empty text a moved-out text leaves.
        const SharedString& shared = *std::get_if<SharedString>(&_v);
        return shared ? *shared : kNoText;
    }
    operator const std::string&() const { return str(); }

    size_t size() const { return str().size(); }
    size_t length() const { return str().size(); }
    bool empty() const { return str().empty(); }
    const char* c_str() const { return str().c_str(); }
    const char* data() const { return str().data(); }

    friend bool operator==(const PlistKey& a, const PlistKey& b) { return a.str() == b.str(); }
    friend bool operator==(const PlistKey& a, const std::string& b) { return a.str() == b; }
    friend bool operator==(const PlistKey& a, std::string_view b) { return std::string_view(a.str()) == b; }
    friend bool operator==(const PlistKey& a, const char* b) { return a.str() == b; }
    friend std::strong_ordering operator<=>(const PlistKey& a, const PlistKey& b) { return a.str() <=> b.str(); }
    friend std::strong_ordering operator<=>(const PlistKey& a, const std::string& b) { return a.str() <=> b; }
    friend std::strong_ordering operator<=>(const PlistKey& a, std::string_view b) { return std::string_view(a.str()) <=> b; }
    friend std::strong_ordering operator<=>(const PlistKey& a, const char* b) { return a.str() <=> b; }
    friend std::ostream& operator<<(std::ostream& out, const PlistKey& key);

private:
    static inline const std::string kNoText;
    std::variant<std::string, SharedString> _v;
};

class PlistValue {
public:
    enum class Type { None, Dict, Array, String, Integer, Real, Bool, Date, Data, Uid };
    // Ordered by the keys' text, and found by any text without making a key of it.
    using Dict = std::map<PlistKey, PlistValue, std::less<>>;
    using Array = std::vector<PlistValue>;
    using Data = std::vector<uint8_t>;
    // A text or data held once for every value that names it: a list may name one long text
    // hundreds of times, and building a copy for each would cost the heap hundreds of blocks. Texts
    // and data are never changed in place, so sharing them shows nowhere but in memory.
    using SharedString = std::shared_ptr<const std::string>;
    using SharedData = std::shared_ptr<const Data>;

    PlistValue() = default;
    PlistValue(Dict d) : _v(std::move(d)) {}
    PlistValue(Array a) : _v(std::move(a)) {}
    PlistValue(std::string s) : _v(std::move(s)) {}
    PlistValue(const char* s) : _v(std::string(s ? s : "")) {}
    PlistValue(bool b) : _v(b) {}
    // Unsigned values above INT64_MAX stay unsigned (see unsignedInteger()).
    template <class T>
        requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
    PlistValue(T i) {
        if constexpr (std::is_unsigned_v<T>) {
            if (static_cast<uint64_t>(i) > static_cast<uint64_t>(INT64_MAX)) {
                _v = static_cast<uint64_t>(i);
                return;
            }
        }
        _v = static_cast<int64_t>(i);
    }
    PlistValue(double r) : _v(r) {}
    PlistValue(float r) : _v(static_cast<double>(r)) {}
    PlistValue(PlistDate d) : _v(d) {}
    PlistValue(Data d) : _v(std::move(d)) {}
    PlistValue(PlistUid u) : _v(u) {}
    explicit PlistValue(SharedString s) {
        if (s) _v = std::move(s);
    }
    explicit PlistValue(SharedData d) {
        if (d) _v = std::move(d);
    }

    static PlistValue makeDict() { return PlistValue(Dict{}); }
    static PlistValue makeArray() { return PlistValue(Array{}); }

    Type type() const {
        switch (_v.index()) {
            case kUnsignedIndex: return Type::Integer;
            case kUidIndex: return Type::Uid;
            case kSharedStringIndex: return Type::String;
            case kSharedDataIndex: return Type::Data;
            default: return static_cast<Type>(_v.index());
        }
    }
    bool isNone() const { return type() == Type::None; }
    bool isDict() const { return type() == Type::Dict; }
    bool isArray() const { return type() == Type::Array; }
    bool isString() const { return type() == Type::String; }
    bool isInteger() const { return type() == Type::Integer; }
    bool isReal() const { return type() == Type::Real; }
    bool isBool() const { return type() == Type::Bool; }
    bool isDate() const { return type() == Type::Date; }
    bool isData() const { return type() == Type::Data; }
    bool isUid() const { return type() == Type::Uid; }
    bool isNumber() const { return isInteger() || isReal() || isBool(); }

    // Typed access: the stored value, or nullptr when the value is of another kind.
    const Dict* dict() const { return std::get_if<Dict>(&_v); }
    Dict* dict() { return std::get_if<Dict>(&_v); }
    const Array* array() const { return std::get_if<Array>(&_v); }
    Array* array() { return std::get_if<Array>(&_v); }
    const std::string* string() const {
        if (const auto* s = std::get_if<std::string>(&_v)) return s;
        const auto* shared = std::get_if<SharedString>(&_v);
        if (!shared) return nullptr;
        // A shared text moved out leaves its pointer empty: it reads as the empty text a moved-out
        // text leaves, for the getters and the writers alike.
        return *shared ? shared->get() : &kNoText;
    }
    // An integer is held as int64_t, or as uint64_t when it is above INT64_MAX (files may carry such
    // values); integer() is nullptr for those and unsignedInteger() nullptr for all others.
    const int64_t* integer() const { return std::get_if<int64_t>(&_v); }
    const uint64_t* unsignedInteger() const { return std::get_if<uint64_t>(&_v); }
    const double* real() const { return std::get_if<double>(&_v); }
    const bool* boolean() const { return std::get_if<bool>(&_v); }
    const PlistDate* date() const { return std::get_if<PlistDate>(&_v); }
    const Data* data() const {
        if (const auto* d = std::get_if<Data>(&_v)) return d;
        const auto* shared = std::get_if<SharedData>(&_v);
        if (!shared) return nullptr;
        return *shared ? shared->get() : &kNoData;
    }
    const PlistUid* uid() const { return std::get_if<PlistUid>(&_v); }

    // Lenient reads. Numbers convert between each other (reals and big unsigned integers truncate
    // toward zero, saturating);
    // strings are scanned from their start; containers, dates, data, UIDs and None read 0, false or "".
    int intValue() const;
    int64_t integerValue() const;
    float floatValue() const;
    double doubleValue() const;
    // True for a non-zero number, or a string whose first significant character (after white space,
    // a sign and leading zeros) is Y, y, T, t or a digit 1-9.
    bool boolValue() const;
    // Strings as they are, numbers in decimal, bools as "1"/"0"; everything else "".
    std::string stringValue() const;

    // Children: a shared None when missing or when this is not a container of that kind.
    const PlistValue& operator[](const std::string& key) const;
    const PlistValue& operator[](size_t index) const;
    // Mutable child of a dict, or nullptr.
    PlistValue* find(const std::string& key);
    bool contains(const std::string& key) const;
    // Entries of a dict or array; 0 for everything else.
    size_t size() const;

    // Builders. A None value becomes the container on first use; a value of another kind is left
    // unchanged and the call answers false.
    bool set(const std::string& key, PlistValue v);
    bool push(PlistValue v);
    bool remove(const std::string& key);

    bool operator==(const PlistValue& o) const;

private:
    static constexpr size_t kUnsignedIndex = 9;
    static constexpr size_t kUidIndex = 10;
    static constexpr size_t kSharedStringIndex = 11;
    static constexpr size_t kSharedDataIndex = 12;
    static inline const std::string kNoText;
    static inline const Data kNoData;
    std::variant<std::monostate, Dict, Array, std::string, int64_t, double, bool, PlistDate, Data, uint64_t, PlistUid,
                 SharedString, SharedData>
        _v;
};

enum class PlistFormat { Xml, Binary };

// Deeper nesting than any real list has is refused as corrupt, in either form.
inline constexpr int kPlistMaxDepth = 256;

// XML or binary, detected from the bytes after a UTF-8 byte-order mark, if any. nullopt for anything
// that is not a complete property list, or a binary one that would build more than plistReadBudget.
std::optional<PlistValue> parsePlist(const std::string& bytes, std::string* error = nullptr);
// Whether parsePlist reads the bytes as a binary list: its magic, after a byte-order mark, if any.
bool isBinaryPlist(const void* bytes, size_t length);
// The length of the UTF-8 byte-order mark the bytes start with: 3, or 0 without one.
size_t plistMarkLength(const void* bytes, size_t length);
// The most memory reading a list of `size` bytes may build: 32 times its size, at least 1 MiB.
size_t plistReadBudget(size_t size);
// About what a dictionary entry takes once built: its node, its key, and the value's own text or
// data (a container's entries count on their own).
size_t plistEntryBytes(const std::string& key, const PlistValue& value);
// The most a list file may hold, read or written, unless the caller gives a smaller limit.
inline constexpr size_t kMaxPlistFileBytes = size_t(16) << 20;
std::optional<PlistValue> readPlistFile(const std::string& path, std::string* error = nullptr,
                                        size_t maxBytes = kMaxPlistFileBytes);
// As readPlistFile, and fails unless the root is a dictionary.
std::optional<PlistValue> readPlistDictFile(const std::string& path, std::string* error = nullptr,
                                            size_t maxBytes = kMaxPlistFileBytes);

// Reals are written with 17 significant digits, which read back exactly, and -0.0 as "-0.0".
// "" when the value cannot be written (a None root, nesting deeper than any real file, or for binary
// output a string or key that is not UTF-8 or holds a NUL). None entries inside containers are left out.
std::string serializePlist(const PlistValue& value, PlistFormat format = PlistFormat::Xml);
// Text that XML output carries and its reader takes back: UTF-8 without the characters XML forbids
// (control characters but tab, line feed and carriage return; U+FFFE, U+FFFF; surrogates).
bool isXmlText(const std::string& text);
// Whether XML output can carry the whole value and read it back as it was: every string and key XML
// text, no object reference (XML writes it as a dictionary), nesting within what the writer takes,
// counted from `level` (how deep the value will sit in the list written). `why` gets what stops it
// ("a character XML does not allow", "text that is not UTF-8", "an object reference", "a date
// outside the years 1 to 9999", "nesting deeper than 256 levels"). None entries are left out, as the
// writer does. XML keeps a date to the whole second: a fraction is the one thing it drops.
bool fitsXmlPlist(const PlistValue& value, std::string* why = nullptr, int level = 0);
// The bytes the XML writer gives for a value, counted without building anything: exact, but for a
// date before the year 1000, counted at its longest form. Values XML cannot carry count as if they could.
size_t xmlPlistSize(const PlistValue& value);
// The same, piece by piece for a root dictionary: what one entry adds, and the whole list for
// entries that add up to `entriesSize`.
size_t xmlPlistEntrySize(const std::string& key, const PlistValue& value);
// What an entry's value adds, its key aside (0 for None).
size_t xmlPlistEntryValueSize(const PlistValue& value);
size_t xmlPlistDictSize(size_t entriesSize);
// Atomic: the old file stays as it was unless the new one is complete, and a list larger than
// `maxBytes`, which a read within that limit would refuse, is not written. XML output is measured
// before it is built.
bool writePlistFile(const std::string& path, const PlistValue& value, PlistFormat format = PlistFormat::Xml,
                    size_t maxBytes = kMaxPlistFileBytes);
// writePlistFile over a list the program read: replaces only what `expected` says is at the path
// (platform::replaceFileIf), `written` getting the new file, `sysError` the errno of a failure (EFBIG
// for a list over `maxBytes`).
ReplaceOutcome writePlistFileIf(const std::string& path, const PlistValue& value, PlistFormat format, size_t maxBytes,
                                const FileExpectation& expected, KnownFile* written, int* sysError = nullptr);

}  // namespace platform
