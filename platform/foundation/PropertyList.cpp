#include "platform/foundation/PropertyList.h"

#include <cerrno>
#include <plist/plist.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <vector>

#include "platform/foundation/BinaryPropertyList.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Utf8.h"

namespace platform {
namespace {

// ---- lenient string scanning --------------------------------------------------------------------

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

const char* skipSpace(const char* p, const char* end) {
    while (p < end && isSpace(*p)) ++p;
    return p;
}

// Leading integer of a string: white space, a sign, digits; saturates instead of overflowing.
int64_t scanInteger(const std::string& s) {
    const char* p = skipSpace(s.data(), s.data() + s.size());
    const char* end = s.data() + s.size();
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = (*p++ == '-');
    uint64_t magnitude = 0;
    const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        uint64_t digit = uint64_t(*p - '0');
        if (magnitude > (limit - digit) / 10) {
            magnitude = limit;
            break;
        }
        magnitude = magnitude * 10 + digit;
    }
    if (negative) return magnitude == uint64_t(INT64_MAX) + 1 ? INT64_MIN : -int64_t(magnitude);
    return int64_t(magnitude);
}

// Leading decimal number of a string ("1.5e3xyz" -> 1500). No hex, no "inf"/"nan" words.
double scanReal(const std::string& s) {
    const char* end = s.data() + s.size();
    const char* start = skipSpace(s.data(), end);
    const char* p = start;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    const char* digits = p;
    while (p < end && *p >= '0' && *p <= '9') ++p;
    bool any = p > digits;
    if (p < end && *p == '.') {
        ++p;
        const char* frac = p;
        while (p < end && *p >= '0' && *p <= '9') ++p;
        any = any || p > frac;
    }
    if (!any) return 0;
    if (p < end && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        if (q < end && (*q == '+' || *q == '-')) ++q;
        if (q < end && *q >= '0' && *q <= '9') {
            while (q < end && *q >= '0' && *q <= '9') ++q;
            p = q;
        }
    }
    std::string number(start, p);
    return std::strtod(number.c_str(), nullptr);
}

int64_t saturate(double r) {
    if (std::isnan(r)) return 0;
    if (r >= 9223372036854775807.0) return INT64_MAX;
    if (r <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(r);
}

int clampInt(int64_t v) {
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

std::string formatReal(double r) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, r);
    return std::string(buf, res.ptr);
}

// A real as XML output holds it, in `out`; answers its length. As the library's writer prints it
// (17 significant digits; "0.0", "nan", "+infinity", "-infinity"), but -0.0 keeps its sign. The
// writer's reals are replaced by this text and the size count uses it, so the two cannot differ.
constexpr size_t kRealTextBytes = 32;
size_t xmlRealText(double r, char (&out)[kRealTextBytes]) {
    const char* text = nullptr;
    if (std::isnan(r)) text = "nan";
    else if (std::isinf(r)) text = r > 0 ? "+infinity" : "-infinity";
    else if (r == 0) text = std::signbit(r) ? "-0.0" : "0.0";
    if (text) {
        const size_t n = std::strlen(text);
        std::memcpy(out, text, n);
        return n;
    }
    return size_t(std::to_chars(out, out + kRealTextBytes, r, std::chars_format::general, 17).ptr - out);
}

const PlistValue& noneValue() {
    static const PlistValue none;
    return none;
}

// ---- libplist conversion ------------------------------------------------------------------------

struct PlistFree {
    void operator()(void* p) const { plist_free(static_cast<plist_t>(p)); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// Also bounds our recursion over the library's nodes.
constexpr int kMaxDepth = kPlistMaxDepth;

// The library's getters narrow dates to 32-bit seconds (1932..2069) and cannot tell an unsigned
// integer above INT64_MAX from a negative one, but its nodes hold the whole value and its binary
// writer puts it out unchanged: one node written alone as a binary list gives "bplist00", then the
// object (0x33 + a big-endian double for a date, 0x14 + 16 bytes for an unsigned big integer).
std::string nodeAsBinary(plist_t node) {
    char* out = nullptr;
    uint32_t len = 0;
    plist_to_bin(node, &out, &len);
    std::string bytes = out ? std::string(out, len) : std::string();
    plist_to_bin_free(out);
    return bytes;
}

constexpr size_t kObject = 8;  // after "bplist00"

uint64_t readBigEndian(const unsigned char* p, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

// The other way round: a one-object binary list that the library reads into a node holding the
// whole value (it has no constructor for either).
plist_t nodeFromObject(const unsigned char* object, size_t size) {
    std::string bytes = "bplist00";
    bytes.append(reinterpret_cast<const char*>(object), size);
    bytes += char(kObject);  // the offset table: one 1-byte offset
    std::string trailer(32, '\0');
    trailer[6] = 1;   // offset size
    trailer[7] = 1;   // object reference size
    trailer[15] = 1;  // one object, the top one (0)
    trailer[31] = char(kObject + size);  // where the offset table starts
    bytes += trailer;
    plist_t node = nullptr;
    plist_from_bin(bytes.data(), static_cast<uint32_t>(bytes.size()), &node);
    return node;
}

void putBigEndian(unsigned char* p, uint64_t v, size_t n) {
    for (size_t i = 0; i < n; ++i) p[i] = static_cast<unsigned char>(v >> (8 * (n - 1 - i)));
}

plist_t newDateNode(double seconds) {
    unsigned char object[9] = {0x33};
    uint64_t bits = 0;
    std::memcpy(&bits, &seconds, sizeof bits);
    putBigEndian(object + 1, bits, 8);
    return nodeFromObject(object, sizeof object);
}

plist_t newUnsignedNode(uint64_t value) {
    unsigned char object[17] = {0x14};  // 16 bytes: the high half zero
    putBigEndian(object + 9, value, 8);
    return nodeFromObject(object, sizeof object);
}

// ISO 8601 as the XML writer prints it has four-digit years.
constexpr double kEarliestDate = -63113904000.0;  // 0001-01-01T00:00:00Z
constexpr double kLatestDate = 252423993599.0;    // 9999-12-31T23:59:59Z

// Whether XML writes the date's whole second as that date (NaN and infinities are no date).
bool xmlCarriesDate(double seconds) {
    return std::isfinite(seconds) && std::floor(seconds) >= kEarliestDate && std::floor(seconds) <= kLatestDate;
}

std::optional<PlistValue> fromNode(plist_t node, int depth) {
    if (depth > kMaxDepth) return std::nullopt;
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t b = 0;
            plist_get_bool_val(node, &b);
            return PlistValue(b != 0);
        }
        case PLIST_UINT: {
            // Negative integers come back as their two's complement, and so do unsigned ones above
            // INT64_MAX: only the node written out tells them apart.
            uint64_t u = 0;
            plist_get_uint_val(node, &u);
            if (u > uint64_t(INT64_MAX)) {
                const std::string bytes = nodeAsBinary(node);
                if (bytes.size() > kObject && static_cast<unsigned char>(bytes[kObject]) == 0x14) return PlistValue(u);
            }
            return PlistValue(static_cast<int64_t>(u));
        }
        case PLIST_REAL: {
            double r = 0;
            plist_get_real_val(node, &r);
            return PlistValue(r);
        }
        case PLIST_STRING: {
            // The copying getter aborts on a string that holds a NUL; this one reads up to it.
            const char* s = plist_get_string_ptr(node, nullptr);
            return PlistValue(std::string(s ? s : ""));
        }
        case PLIST_DATE: {
            const std::string bytes = nodeAsBinary(node);
            if (bytes.size() < kObject + 9 || static_cast<unsigned char>(bytes[kObject]) != 0x33) return std::nullopt;
            uint64_t bits = readBigEndian(reinterpret_cast<const unsigned char*>(bytes.data()) + kObject + 1, 8);
            double seconds = 0;
            std::memcpy(&seconds, &bits, sizeof seconds);
            return PlistValue(PlistDate{seconds});
        }
        case PLIST_DATA: {
            char* bytes = nullptr;
            uint64_t len = 0;
            plist_get_data_val(node, &bytes, &len);
            PlistValue::Data d;
            if (bytes) d.assign(reinterpret_cast<uint8_t*>(bytes), reinterpret_cast<uint8_t*>(bytes) + len);
            std::free(bytes);
            return PlistValue(std::move(d));
        }
        case PLIST_ARRAY: {
            // The iterator walks the items in order; reaching one by its index walks from the start.
            PlistValue::Array a;
            uint32_t n = plist_array_get_size(node);
            a.reserve(n);
            plist_array_iter it = nullptr;
            plist_array_new_iter(node, &it);
            if (!it) return std::nullopt;
            for (uint32_t i = 0; i < n; ++i) {
                plist_t item = nullptr;
                plist_array_next_item(node, it, &item);
                auto child = item ? fromNode(item, depth + 1) : std::nullopt;
                if (!child) {
                    std::free(it);
                    return std::nullopt;
                }
                a.push_back(std::move(*child));
            }
            std::free(it);
            return PlistValue(std::move(a));
        }
        case PLIST_DICT: {
            PlistValue::Dict d;
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            if (!it) return std::nullopt;
            bool ok = true;
            // An entry without its key or value makes the dictionary corrupt.
            for (uint32_t i = 0, n = plist_dict_get_size(node); ok && i < n; ++i) {
                char* key = nullptr;
                plist_t child = nullptr;
                plist_dict_next_item(node, it, &key, &child);
                std::optional<PlistValue> value;
                if (key && child) value = fromNode(child, depth + 1);
                if (value) {
                    // Lists keep their keys in order: each goes last, found without a search.
                    d.insert_or_assign(d.end(), PlistKey(key), std::move(*value));
                } else {
                    ok = false;
                }
                std::free(key);
            }
            std::free(it);
            if (!ok) return std::nullopt;
            return PlistValue(std::move(d));
        }
        case PLIST_UID: {
            // The library refuses values above 32 bits while reading.
            uint64_t u = 0;
            plist_get_uid_val(node, &u);
            if (u > UINT32_MAX) return std::nullopt;
            return PlistValue(PlistUid{static_cast<uint32_t>(u)});
        }
        default:
            // Anything newer carries nothing the game reads.
            return PlistValue();
    }
}

// Text the XML reader takes back: no control characters but tab, line feed and carriage return, and
// neither U+FFFE, U+FFFF nor a surrogate.
bool fitsXml(const std::string& s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    for (size_t i = 0, n = s.size(); i < n; ++i) {
        const unsigned c = p[i];
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
        if (c == 0xEF && i + 2 < n && p[i + 1] == 0xBF && (p[i + 2] == 0xBE || p[i + 2] == 0xBF)) return false;
        if (c == 0xED && i + 1 < n && p[i + 1] >= 0xA0 && p[i + 1] <= 0xBF) return false;
    }
    return true;
}

// The library takes text as C strings: a NUL would cut it short.
bool fitsBinary(const std::string& s) { return s.find('\0') == std::string::npos && isUtf8(s); }

// The binary writer turns non-ASCII text into UTF-16 and writes garbage for text that is not UTF-8
// (the XML reader lets such text in), so `binary` refuses it rather than write an unreadable file; XML
// output refuses text XML does not allow, which its reader would refuse.
plist_t toNode(const PlistValue& v, int depth, bool binary) {
    if (depth > kMaxDepth) return nullptr;
    switch (v.type()) {
        case PlistValue::Type::None:
            return nullptr;
        case PlistValue::Type::Bool:
            return plist_new_bool(*v.boolean() ? 1 : 0);
        case PlistValue::Type::Integer:
            if (const uint64_t* u = v.unsignedInteger()) return newUnsignedNode(*u);
            return plist_new_uint(static_cast<uint64_t>(*v.integer()));
        case PlistValue::Type::Real:
            return plist_new_real(*v.real());
        case PlistValue::Type::String:
            if (binary ? !fitsBinary(*v.string()) : !fitsXml(*v.string())) return nullptr;
            return plist_new_string(v.string()->c_str());
        case PlistValue::Type::Date: {
            // Binary holds any double. XML keeps whole seconds (the writer would cut toward zero) of
            // years 1 to 9999: a date past them is not written rather than written as another one.
            const double s = v.date()->seconds;
            if (binary) return newDateNode(s);
            return xmlCarriesDate(s) ? newDateNode(std::floor(s)) : nullptr;
        }
        case PlistValue::Type::Data: {
            const auto& d = *v.data();
            return plist_new_data(reinterpret_cast<const char*>(d.data()), d.size());
        }
        case PlistValue::Type::Uid:
            return plist_new_uid(v.uid()->value);
        case PlistValue::Type::Array: {
            plist_t a = plist_new_array();
            for (const auto& item : *v.array()) {
                if (item.isNone()) continue;
                plist_t child = toNode(item, depth + 1, binary);
                if (!child) {
                    plist_free(a);
                    return nullptr;
                }
                plist_array_append_item(a, child);
            }
            return a;
        }
        case PlistValue::Type::Dict: {
            plist_t d = plist_new_dict();
            for (const auto& [key, item] : *v.dict()) {
                if (item.isNone()) continue;
                const bool keyFits = binary ? fitsBinary(key) : fitsXml(key);
                plist_t child = keyFits ? toNode(item, depth + 1, binary) : nullptr;
                if (!child) {
                    plist_free(d);
                    return nullptr;
                }
                plist_dict_set_item(d, key.c_str(), child);
            }
            return d;
        }
    }
    return nullptr;
}

// ---- shape checks before the library sees the bytes ---------------------------------------------
// The library's XML reader recurses once per level and slows down badly with depth, so nesting is
// measured here first, without recursion and in time proportional to the size.

// XML 1.0 allows tab, line feed, carriage return and everything from U+0020 except the surrogates,
// U+FFFE and U+FFFF.
bool isXmlChar(uint32_t c) {
    if (c < 0x20) return c == 0x9 || c == 0xA || c == 0xD;
    if (c >= 0xD800 && c <= 0xDFFF) return false;
    return c != 0xFFFE && c != 0xFFFF && c <= 0x10FFFF;
}

// A character reference "&#...;" or "&#x...;" starting at p; false when it names a character XML
// forbids (the library would put it into the text, where a NUL cuts the string short).
bool xmlCharReferenceAllowed(const char* p, const char* end) {
    p += 2;
    int base = 10;
    if (p < end && (*p == 'x' || *p == 'X')) base = 16, ++p;
    uint32_t value = 0;
    bool any = false;
    for (; p < end && *p != ';'; ++p) {
        int digit = -1;
        if (*p >= '0' && *p <= '9') digit = *p - '0';
        else if (base == 16 && *p >= 'a' && *p <= 'f') digit = *p - 'a' + 10;
        else if (base == 16 && *p >= 'A' && *p <= 'F') digit = *p - 'A' + 10;
        if (digit < 0) return false;
        any = true;
        value = value > 0x110000 ? value : value * uint32_t(base) + uint32_t(digit);
    }
    return any && p < end && isXmlChar(value);
}

const char* findText(const char* p, const char* end, const char* text) {
    const size_t n = std::strlen(text);
    for (; end - p >= std::ptrdiff_t(n); ++p)
        if (std::memcmp(p, text, n) == 0) return p;
    return nullptr;
}

// "" when the XML text is fit for the library: only characters XML allows, and elements nested no
// deeper than the plist element around kMaxDepth + 1 levels of values.
std::string checkXmlShape(const std::string& bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const char* text = bytes.data();
    const char* end = text + bytes.size();
    // Padding after the closing tag (white space, NULs) is left for the library to skip.
    size_t last = bytes.rfind("</plist>");
    const size_t size = last == std::string::npos ? bytes.size() : last + 8;
    for (size_t i = 0; i < size;) {
        unsigned c = b[i];
        if (c < 0x80) {
            if (!isXmlChar(c)) return "a character XML does not allow";
            ++i;
            continue;
        }
        // Multi-byte UTF-8: the forbidden code points are U+FFFE, U+FFFF and the surrogates.
        // Other byte sequences are left to the library as before.
        if (c == 0xEF && i + 2 < size && b[i + 1] == 0xBF && (b[i + 2] == 0xBE || b[i + 2] == 0xBF))
            return "a character XML does not allow";
        if (c == 0xED && i + 1 < size && b[i + 1] >= 0xA0 && b[i + 1] <= 0xBF) return "a character XML does not allow";
        ++i;
    }
    int depth = 0;
    const char* p = text;
    while (p < end) {
        const char* lt = static_cast<const char*>(std::memchr(p, '<', size_t(end - p)));
        const char* amp = static_cast<const char*>(std::memchr(p, '&', size_t((lt ? lt : end) - p)));
        while (amp) {
            if (end - amp > 1 && amp[1] == '#' && !xmlCharReferenceAllowed(amp, end))
                return "a character XML does not allow";
            amp = static_cast<const char*>(std::memchr(amp + 1, '&', size_t((lt ? lt : end) - amp - 1)));
        }
        if (!lt) break;
        // Comments, sections, instructions and declarations hold no "<", and a tag holds no "<"
        // and no open quote at its first ">": every reader then sees the same elements.
        const char* close = nullptr;
        const char* body = lt + 1;
        size_t closeLength = 1;
        if (end - lt >= 4 && std::memcmp(lt, "<!--", 4) == 0) {
            body = lt + 4;
            close = findText(body, end, "-->");
            closeLength = 3;
        } else if (end - lt >= 9 && std::memcmp(lt, "<![CDATA[", 9) == 0) {
            body = lt + 9;
            close = findText(body, end, "]]>");
            closeLength = 3;
        } else if (end - lt > 1 && lt[1] == '?') {
            close = findText(body, end, "?>");
            closeLength = 2;
        } else {
            close = static_cast<const char*>(std::memchr(lt, '>', size_t(end - lt)));
        }
        if (!close) return "not a complete property list";
        if (std::memchr(body, '<', size_t(close - body))) return "markup inside markup";
        if (body == lt + 1 && lt[1] != '?' && lt[1] != '!') {
            char quote = 0;
            for (const char* q = body; q < close; ++q) {
                if (quote ? *q == quote : (*q == '"' || *q == '\'')) quote = quote ? 0 : *q;
            }
            if (quote) return "markup inside markup";
            if (lt[1] == '/') {
                depth = std::max(depth - 1, 0);  // a close without its open must not buy depth
            } else if (close[-1] != '/') {
                if (++depth > kMaxDepth + 2) return "nested too deeply";
            }
        }
        p = close + closeLength;
    }
    return {};
}

void setError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

std::optional<PlistValue> parseWithoutMark(const std::string& bytes, std::string* error);

}  // namespace

// ---- PlistValue ---------------------------------------------------------------------------------

int64_t PlistValue::integerValue() const {
    switch (type()) {
        case Type::Integer: return integer() ? *integer() : INT64_MAX;
        case Type::Real: return saturate(*real());
        case Type::Bool: return *boolean() ? 1 : 0;
        case Type::String: return scanInteger(*string());
        default: return 0;
    }
}

int PlistValue::intValue() const { return clampInt(integerValue()); }

double PlistValue::doubleValue() const {
    switch (type()) {
        case Type::Integer: return integer() ? double(*integer()) : double(*unsignedInteger());
        case Type::Real: return *real();
        case Type::Bool: return *boolean() ? 1 : 0;
        case Type::String: return scanReal(*string());
        default: return 0;
    }
}

float PlistValue::floatValue() const { return static_cast<float>(doubleValue()); }

bool PlistValue::boolValue() const {
    switch (type()) {
        case Type::Integer: return !integer() || *integer() != 0;
        case Type::Real: return *real() != 0;
        case Type::Bool: return *boolean();
        case Type::String: {
            const std::string& s = *string();
            const char* end = s.data() + s.size();
            const char* p = skipSpace(s.data(), end);
            if (p < end && (*p == '+' || *p == '-')) ++p;
            while (p < end && *p == '0') ++p;
            if (p == end) return false;
            char c = *p;
            return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
        }
        default: return false;
    }
}

std::string PlistValue::stringValue() const {
    switch (type()) {
        case Type::String: return *string();
        case Type::Integer: return integer() ? std::to_string(*integer()) : std::to_string(*unsignedInteger());
        case Type::Real: return formatReal(*real());
        case Type::Bool: return *boolean() ? "1" : "0";
        default: return {};
    }
}

std::ostream& operator<<(std::ostream& out, const PlistKey& key) { return out << key.str(); }

const PlistValue& PlistValue::operator[](const std::string& key) const {
    if (const Dict* d = dict()) {
        auto it = d->find(key);
        if (it != d->end()) return it->second;
    }
    return noneValue();
}

const PlistValue& PlistValue::operator[](size_t index) const {
    if (const Array* a = array(); a && index < a->size()) return (*a)[index];
    return noneValue();
}

PlistValue* PlistValue::find(const std::string& key) {
    if (Dict* d = dict()) {
        auto it = d->find(key);
        if (it != d->end()) return &it->second;
    }
    return nullptr;
}

bool PlistValue::contains(const std::string& key) const {
    const Dict* d = dict();
    return d && d->find(key) != d->end();
}

size_t PlistValue::size() const {
    if (const Dict* d = dict()) return d->size();
    if (const Array* a = array()) return a->size();
    return 0;
}

bool PlistValue::set(const std::string& key, PlistValue v) {
    if (isNone()) _v = Dict{};
    Dict* d = dict();
    if (!d) return false;
    // Found by its text: a key is made only for a new entry.
    if (auto it = d->lower_bound(key); it != d->end() && it->first == key) {
        it->second = std::move(v);
    } else {
        d->emplace_hint(it, key, std::move(v));
    }
    return true;
}

bool PlistValue::push(PlistValue v) {
    if (isNone()) _v = Array{};
    Array* a = array();
    if (!a) return false;
    a->push_back(std::move(v));
    return true;
}

bool PlistValue::remove(const std::string& key) {
    Dict* d = dict();
    auto it = d ? d->find(key) : Dict::iterator();
    if (!d || it == d->end()) return false;
    d->erase(it);
    return true;
}

bool PlistValue::operator==(const PlistValue& o) const {
    // A shared text or data equals its own copy.
    if (const std::string* s = string()) return o.string() && *s == *o.string();
    if (const Data* d = data()) return o.data() && *d == *o.data();
    return _v == o._v;
}

// ---- reading and writing ------------------------------------------------------------------------

// Text editors may save a UTF-8 byte-order mark, which the XML reader refuses: it is skipped once.
size_t plistMarkLength(const void* bytes, size_t length) {
    return bytes && length >= 3 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
}

namespace {
bool hasBinaryMagic(const char* bytes, size_t length) { return length >= 6 && std::memcmp(bytes, "bplist", 6) == 0; }
}  // namespace

bool isBinaryPlist(const void* bytes, size_t length) {
    const size_t mark = plistMarkLength(bytes, length);
    return bytes && hasBinaryMagic(static_cast<const char*>(bytes) + mark, length - mark);
}

std::optional<PlistValue> parsePlist(const std::string& bytes, std::string* error) {
    if (bytes.empty() || bytes.size() > UINT32_MAX) {
        setError(error, bytes.empty() ? "empty" : "too large");
        return std::nullopt;
    }
    if (const size_t mark = plistMarkLength(bytes.data(), bytes.size())) {
        // A binary list is read where it stands: a copy would cost its size beside its budget.
        const size_t size = bytes.size() - mark;
        if (hasBinaryMagic(bytes.data() + mark, size))
            return parseBinaryPlist(bytes.data() + mark, size, plistReadBudget(size), nullptr, error);
        return parseWithoutMark(bytes.substr(mark), error);
    }
    return parseWithoutMark(bytes, error);
}

namespace {

std::optional<PlistValue> parseWithoutMark(const std::string& bytes, std::string* error) {
    if (bytes.empty()) {
        setError(error, "empty");
        return std::nullopt;
    }
    if (hasBinaryMagic(bytes.data(), bytes.size())) return parseBinaryPlist(bytes, error);
    // The XML reader accepts a document cut off inside its closing tag; a complete file ends with it.
    size_t end = bytes.find_last_not_of(std::string(" \t\r\n\0", 5));
    static const std::string kClose = "</plist>";
    if (end == std::string::npos || end + 1 < kClose.size() ||
        bytes.compare(end + 1 - kClose.size(), kClose.size(), kClose) != 0) {
        setError(error, "not a complete property list");
        return std::nullopt;
    }
    if (std::string shape = checkXmlShape(bytes); !shape.empty()) {
        setError(error, shape);
        return std::nullopt;
    }
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    PlistPtr owner(root);
    if (!root) {
        setError(error, "not a property list");
        return std::nullopt;
    }
    auto value = fromNode(root, 0);
    if (!value) setError(error, "nested too deeply or a damaged value");
    return value;
}
}  // namespace

std::optional<PlistValue> readPlistFile(const std::string& path, std::string* error, size_t maxBytes) {
    std::string why;
    auto bytes = readFileBytes(path, maxBytes, &why);
    if (!bytes) {
        setError(error, why);
        return std::nullopt;
    }
    return parsePlist(*bytes, error);
}

std::optional<PlistValue> readPlistDictFile(const std::string& path, std::string* error, size_t maxBytes) {
    auto value = readPlistFile(path, error, maxBytes);
    if (value && !value->isDict()) {
        setError(error, "root is not a dictionary");
        return std::nullopt;
    }
    return value;
}

bool isXmlText(const std::string& text) { return isUtf8(text) && fitsXml(text); }

bool fitsXmlPlist(const PlistValue& value, std::string* why, int level) {
    auto textFits = [&](const std::string& s) {
        if (!fitsXml(s)) return setError(why, "a character XML does not allow"), false;
        if (!isUtf8(s)) return setError(why, "text that is not UTF-8"), false;
        return true;
    };
    if (level > kMaxDepth) {
        setError(why, "nesting deeper than " + std::to_string(kMaxDepth) + " levels");
        return false;
    }
    if (const std::string* s = value.string()) return textFits(*s);
    if (value.isUid()) return setError(why, "an object reference"), false;
    if (const PlistDate* d = value.date(); d && !xmlCarriesDate(d->seconds))
        return setError(why, "a date outside the years 1 to 9999"), false;
    if (const PlistValue::Array* a = value.array()) {
        for (const PlistValue& item : *a)
            if (!item.isNone() && !fitsXmlPlist(item, why, level + 1)) return false;
    }
    if (const PlistValue::Dict* d = value.dict()) {
        for (const auto& [key, item] : *d) {
            if (item.isNone()) continue;
            if (!textFits(key) || !fitsXmlPlist(item, why, level + 1)) return false;
        }
    }
    return true;
}

namespace {

// Text as the XML writer escapes it: "&" as "&amp;", "<" as "&lt;", ">" as "&gt;".
size_t escapedSize(const std::string& s) {
    size_t n = s.size();
    for (char c : s) n += c == '&' ? 4 : (c == '<' || c == '>') ? 3 : 0;
    return n;
}

// Counted against powers of ten rather than by dividing: the store counts each value it is given.
size_t digits(uint64_t v) {
    size_t n = 1;
    for (uint64_t power = 10; n < 20 && v >= power; power *= 10) ++n;
    return n;
}

// The writer puts each element on its own line, indented a tab a level; "<tag>" + text + "</tag>\n".
size_t elementSize(size_t depth, size_t tag, size_t text) { return depth + 2 * tag + 6 + text; }

// The columns a line of base64 data fills.
constexpr size_t kDataColumns = 76;

size_t xmlNodeSize(const PlistValue& v, size_t depth) {
    switch (v.type()) {
        case PlistValue::Type::None: return 0;
        case PlistValue::Type::Bool: return depth + (*v.boolean() ? 8 : 9);  // "<true/>\n", "<false/>\n"
        case PlistValue::Type::Integer: {
            const size_t text = v.unsignedInteger() ? digits(*v.unsignedInteger())
                                : *v.integer() < 0  ? 1 + digits(0 - uint64_t(*v.integer()))
                                                    : digits(uint64_t(*v.integer()));
            return elementSize(depth, 7, text);
        }
        case PlistValue::Type::Real: {
            char text[kRealTextBytes];
            return elementSize(depth, 4, xmlRealText(*v.real(), text));
        }
        case PlistValue::Type::String: return elementSize(depth, 6, escapedSize(*v.string()));
        // "2001-01-01T00:00:00Z"; a year before 1000 has fewer digits.
        case PlistValue::Type::Date: return elementSize(depth, 4, 20);
        case PlistValue::Type::Data: {
            // "<data>\n", lines of base64, then the indent and "</data>\n". A line is indented up to 8
            // tabs and fills 76 columns, a tab counted as 8.
            const size_t base64 = (v.data()->size() + 2) / 3 * 4;
            const size_t tabs = std::min<size_t>(depth, 8);
            const size_t width = kDataColumns - 8 * tabs;
            const size_t lines = (base64 + width - 1) / width;
            return 2 * depth + 15 + base64 + lines * (tabs + 1);
        }
        case PlistValue::Type::Uid:
            // {"CF$UID": <integer>}
            return 2 * depth + 15 + elementSize(depth + 1, 3, 6) + elementSize(depth + 1, 7, digits(v.uid()->value));
        case PlistValue::Type::Array:
        case PlistValue::Type::Dict: {
            const size_t tag = v.isArray() ? 5 : 4;
            size_t inner = 0;
            if (const PlistValue::Array* a = v.array()) {
                for (const PlistValue& item : *a) inner += xmlNodeSize(item, depth + 1);
            } else {
                for (const auto& [key, item] : *v.dict())
                    if (!item.isNone()) inner += elementSize(depth + 1, 3, escapedSize(key)) + xmlNodeSize(item, depth + 1);
            }
            // "<array/>\n" when empty, else "<array>\n" ... "</array>\n".
            return inner == 0 ? depth + tag + 4 : 2 * depth + 2 * tag + 7 + inner;
        }
    }
    return 0;
}

// The reals the writer meets, in its order: containers in order, None left out.
void collectReals(const PlistValue& v, std::vector<double>& out) {
    if (const double* r = v.real()) {
        out.push_back(*r);
    } else if (const PlistValue::Array* a = v.array()) {
        for (const PlistValue& item : *a) collectReals(item, out);
    } else if (const PlistValue::Dict* d = v.dict()) {
        for (const auto& entry : *d) collectReals(entry.second, out);
    }
}

// The library's XML with each real's text as xmlRealText gives it. Text and keys hold "<" only
// escaped, so the n-th "<real>" is the n-th real.
std::string withRealTexts(const std::string& xml, const std::vector<double>& reals) {
    static const std::string open = "<real>", close = "</real>";
    std::string out;
    out.reserve(xml.size() + reals.size());
    size_t from = 0;
    for (double r : reals) {
        const size_t start = xml.find(open, from);
        const size_t end = start == std::string::npos ? start : xml.find(close, start + open.size());
        if (end == std::string::npos) return {};
        char text[kRealTextBytes];
        out.append(xml, from, start + open.size() - from).append(text, xmlRealText(r, text));
        from = end;
    }
    return out.append(xml, from);
}

}  // namespace

size_t xmlPlistSize(const PlistValue& value) {
    // The declaration, document type and plist element around the root, as the writer gives them.
    static const size_t frame = serializePlist(PlistValue::makeDict()).size() - std::strlen("<dict/>\n");
    return frame + xmlNodeSize(value, 0);
}

size_t xmlPlistEntrySize(const std::string& key, const PlistValue& value) {
    return value.isNone() ? 0 : elementSize(1, 3, escapedSize(key)) + xmlNodeSize(value, 1);
}

size_t xmlPlistEntryValueSize(const PlistValue& value) { return xmlNodeSize(value, 1); }

size_t xmlPlistDictSize(size_t entriesSize) {
    static const size_t empty = xmlPlistSize(PlistValue::makeDict());
    // "<dict/>\n" when empty, else "<dict>\n" ... "</dict>\n".
    return entriesSize == 0 ? empty : empty + 7 + entriesSize;
}

// Besides what the header lists, XML output refuses text holding a character XML does not allow.
std::string serializePlist(const PlistValue& value, PlistFormat format) {
    PlistPtr root(toNode(value, 0, format == PlistFormat::Binary));
    if (!root) return {};
    char* out = nullptr;
    uint32_t len = 0;
    std::string bytes;
    if (format == PlistFormat::Binary) {
        plist_to_bin(root.get(), &out, &len);
        if (out) bytes.assign(out, len);
        plist_to_bin_free(out);
    } else {
        plist_to_xml(root.get(), &out, &len);
        if (out) bytes.assign(out, len);
        plist_to_xml_free(out);
        std::vector<double> reals;
        collectReals(value, reals);
        if (!reals.empty() && !bytes.empty()) bytes = withRealTexts(bytes, reals);
    }
    return bytes;
}

namespace {
// The bytes writePlistFile writes, or nullopt with one line.
std::optional<std::string> plistBytesToWrite(const std::string& path, const PlistValue& value, PlistFormat format,
                                             size_t maxBytes) {
    // A list that would be refused when read back must not take the place of the one that reads, and
    // XML, up to 5 bytes for one of text, is measured before hundreds of megabytes are built to say so.
    auto tooLarge = [&](size_t size) {
        if (size <= maxBytes) return false;
        QNLog("platform: could not write %s (%zu bytes, over the limit of %zu it is read back within)", path.c_str(),
              size, maxBytes);
        return true;
    };
    if (format == PlistFormat::Xml && !value.isNone() && tooLarge(xmlPlistSize(value))) return std::nullopt;
    std::string bytes = serializePlist(value, format);
    if (bytes.empty()) {
        QNLog("platform: could not write %s (no value, nested too deeply or text the format cannot hold)", path.c_str());
        return std::nullopt;
    }
    if (tooLarge(bytes.size())) return std::nullopt;
    return bytes;
}
}  // namespace

bool writePlistFile(const std::string& path, const PlistValue& value, PlistFormat format, size_t maxBytes) {
    const std::optional<std::string> bytes = plistBytesToWrite(path, value, format, maxBytes);
    return bytes && atomicWriteFile(path, *bytes);
}

ReplaceOutcome writePlistFileIf(const std::string& path, const PlistValue& value, PlistFormat format, size_t maxBytes,
                                const FileExpectation& expected, KnownFile* written, int* sysError) {
    const std::optional<std::string> bytes = plistBytesToWrite(path, value, format, maxBytes);
    if (!bytes) {
        if (sysError) *sysError = EFBIG;
        return ReplaceOutcome::Failed;
    }
    return replaceFileIf(path, *bytes, expected, written, sysError);
}

}  // namespace platform
