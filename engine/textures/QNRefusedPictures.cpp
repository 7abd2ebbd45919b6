/*
 * Keeps a short, bounded list of refused pictures in a property-list file, keyed either by the
 * bytes (size plus a 64-bit hash) or, for byAddress entries, by the address alone. use() loads the
 * file once per path, and find and findAddress search what was loaded. remember and setAddress
 * change the list and then rewrite it from all entries through write(). Names and reasons are cut
 * to what XML can carry, and addresses are reduced to addressKey's form, so anything read or added
 * can be written back. A file that does not parse is moved aside; a file that cannot be moved
 * aside, or that the system failed to read, clears _writable so nothing is written to that path.
 */
#include "engine/textures/QNRefusedPictures.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Utf8.h"

namespace {

// Always exactly 16 lowercase hex digits, zero-padded, which is the only form parseHex64 accepts
// back; 255 becomes "00000000000000ff".
std::string hex64(uint64_t v) {
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, v);
    return text;
}

bool parseHex64(const std::string& text, uint64_t* v) {
    // Only hex64's exact width is accepted: uppercase digits, a prefix or a sign fail, and
    // readEntry then counts the entry as damaged.
    if (text.size() != 16) return false;
    uint64_t out = 0;
    for (char c : text) {
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (d < 0) return false;
        // Each digit shifts in four bits, so sixteen digits fill the 64 bits exactly and cannot
        // overflow.
        out = out << 4 | uint64_t(d);
    }
    *v = out;
    return true;
}

// A text as the list keeps it: cut to `most` bytes on a character's start, and empty when XML cannot
// carry it, so that every entry, new or read from a list another tool wrote, can be written back.
std::string keptText(std::string text, size_t most) {
    // Keeps the longest prefix of at most `most` bytes that ends at a character start; with npos
    // the length is kept and only the XML test applies.
    text.resize(platform::utf8PrefixLength(text, most));
    if (!platform::isXmlText(text)) text.clear();
    return text;
}

constexpr size_t kMaxReasonBytes = 256;

// Every field of its kind, or the entry is damaged.
bool readEntry(const platform::PlistValue& v, QNRefusedPictures::Entry* e) {
    const platform::PlistValue& size = v["Size"];
    const std::string* hash = v["Hash"].string();
    const std::string* name = v["Name"].string();
    const std::string* address = v["Address"].string();
    const std::string* reason = v["Reason"].string();
    const platform::PlistValue& byAddress = v["ByAddress"];
    // Size must be a non-negative integer and the four texts must be strings; any missing or
    // mistyped field rejects the entry.
    if (!v.isDict() || !size.integer() || *size.integer() < 0 || !hash || !name || !address || !reason) return false;
    if (!parseHex64(*hash, &e->hash)) return false;
    if (!byAddress.isNone() && !byAddress.isBool()) return false;
    e->size = uint64_t(*size.integer());
    e->name = *name;
    e->address = *address;
    e->reason = *reason;
    // An absent ByAddress reads as false, matching write(), which stores the key only when it is
    // true.
    e->byAddress = byAddress.boolean() && *byAddress.boolean();
    return true;
}

}  // namespace

// Each byte is XORed in before the multiply (the FNV-1a order). For one zero byte the result is
// the seed times the multiplier.
uint64_t QNRefusedPictures::hashOf(const uint8_t* bytes, size_t length, uint64_t seed) {
    uint64_t h = seed;
    for (size_t i = 0; i < length; ++i) {
        h ^= bytes[i];
        h *= 1099511628211ull;
    }
    return h;
}

std::string QNRefusedPictures::addressKey(const std::string& address) {
    // A key that is already "hash:" plus 16 digits is short XML text and passes through unchanged,
    // so applying addressKey again, as remember and write do, gives the same key.
    if (address.size() <= kMaxAddressBytes && platform::isXmlText(address)) return address;
    return "hash:" + hex64(hashOf(reinterpret_cast<const uint8_t*>(address.data()), address.size()));
}

void QNRefusedPictures::use(const std::string& path) {
    // A second call with the same path reads nothing; a new path drops the entries and loads again
    // from scratch.
    if (_loaded && path == _path) return;
    _path = path;
    _loaded = true;
    _entries.clear();
    // Writing is allowed again for each new path until a failed read or a failed move-aside says
    // otherwise.
    _writable = true;
    // The player's file, as any store of the game's: what is no list is kept aside, never written over.
    const auto setAside = [&](const std::string& why) {
        bool full = false;
        int error = 0;
        const std::string aside = platform::moveAside(path, &full, &error);
        // Once the file has been moved out of the way, the list stays writable and the next write
        // starts a new file.
        if (!aside.empty()) {
            QNLog("quarnel: QNTextureCache: the list of refused pictures %s %s; it counts as empty, moved to %s",
                  path.c_str(), why.c_str(), aside.c_str());
            return;
        }
        _writable = false;
        QNLog("quarnel: QNTextureCache: the list of refused pictures %s %s; it counts as empty and is not written this "
              "run: it could not be moved aside (%s)",
              path.c_str(), why.c_str(), full ? "every name for it is taken" : std::strerror(error));
    };
    std::string why;
    int sysError = 0;
    const std::optional<std::string> bytes = platform::readSavedFile(path, kMaxFileBytes, &why, &sysError);
    // A missing file (ENOENT) is just an empty, writable list. A system error blocks writes
    // without touching the file. A failure readSavedFile reports with no system error is set aside
    // like a damaged list.
    if (!bytes) {
        // A read the system failed says nothing of the list: it may be whole, and is read next time.
        if (sysError != ENOENT && sysError != 0) {
            _writable = false;
            QNLog("quarnel: QNTextureCache: cannot read the list of refused pictures %s: %s; it counts as empty and "
                  "is not written this run",
                  path.c_str(), why.c_str());
        } else if (sysError != ENOENT) {
            setAside("cannot be read: " + why);
        }
        return;
    }
    std::string error;
    const std::optional<platform::PlistValue> root = platform::parsePlist(*bytes, &error);
    // An unparsable file, or a root with no "Refused" array, counts as damaged.
    const platform::PlistValue::Array* list = root ? (*root)["Refused"].array() : nullptr;
    // A list longer than kMaxEntries is rejected as a whole, not cut down to size.
    bool whole = list && list->size() <= kMaxEntries;
    for (size_t i = 0; whole && i < list->size(); ++i) {
        Entry e;
        // The first bad entry ends the loop, and one bad entry discards the whole list.
        whole = readEntry((*list)[i], &e);
        _entries.push_back(std::move(e));
    }
    if (!whole) {
        _entries.clear();
        setAside("is damaged");
    }
}

const QNRefusedPictures::Entry* QNRefusedPictures::find(uint64_t size, uint64_t hash) const {
    for (const Entry& e : _entries)
        if (!e.byAddress && e.size == size && e.hash == hash) return &e;
    return nullptr;
}

const QNRefusedPictures::Entry* QNRefusedPictures::findAddress(const std::string& address) const {
    // The lookup uses the same key that remember stores, so a long address matches its hashed
    // form.
    const std::string key = addressKey(address);
    for (const Entry& e : _entries)
        if (e.byAddress && e.address == key) return &e;
    return nullptr;
}

void QNRefusedPictures::remember(Entry entry) {
    entry.address = addressKey(entry.address);
    // For address-only entries the size and hash are zeroed, so they never take part in matching.
    if (entry.byAddress) entry.size = entry.hash = 0;
    for (auto it = _entries.begin(); it != _entries.end(); ++it)
        if (it->byAddress == entry.byAddress &&
            (entry.byAddress ? it->address == entry.address : it->size == entry.size && it->hash == entry.hash)) {
            // The list holds at most one entry per key, so one erase is enough; the new entry goes
            // to the end as the newest.
            _entries.erase(it);
            break;
        }
    entry.name = keptText(std::move(entry.name), std::string::npos);
    entry.reason = keptText(std::move(entry.reason), kMaxReasonBytes);
    _entries.push_back(std::move(entry));
    // Pushing the 65th entry drops the front one, which is the oldest.
    if (_entries.size() > kMaxEntries) _entries.erase(_entries.begin());
    // Every change is written at once. write() does nothing before use() has set a path, or while
    // the list is not writable.
    write();
}

void QNRefusedPictures::setAddress(uint64_t size, uint64_t hash, const std::string& address) {
    for (Entry& e : _entries)
        if (!e.byAddress && e.size == size && e.hash == hash && e.address != addressKey(address)) {
            e.address = addressKey(address);
            write();
            return;
        }
}

void QNRefusedPictures::write() const {
    if (_path.empty() || !_writable) return;
    platform::PlistValue list = platform::PlistValue::makeArray();
    for (const Entry& e : _entries) {
        platform::PlistValue d = platform::PlistValue::makeDict();
        d.set("Size", platform::PlistValue(int64_t(e.size)));
        d.set("Hash", platform::PlistValue(hex64(e.hash)));
        // Entries read are kept as they are and made fit here: a write is rare, a read is every start.
        d.set("Name", platform::PlistValue(keptText(e.name, std::string::npos)));
        d.set("Address", platform::PlistValue(addressKey(e.address)));
        d.set("Reason", platform::PlistValue(keptText(e.reason, kMaxReasonBytes)));
        // ByAddress is stored only when true, and readEntry reads its absence as false.
        if (e.byAddress) d.set("ByAddress", platform::PlistValue(true));
        list.push(std::move(d));
    }
    platform::PlistValue root = platform::PlistValue::makeDict();
    root.set("Refused", std::move(list));
    platform::writePlistFile(_path, root, platform::PlistFormat::Xml, kMaxFileBytes);
}
