#pragma once
// Pictures from outside the game that were refused or failed to decode, remembered by their bytes
// (size and a hash) in a small list of the documents folder, so the same bytes are not decoded again
// at the next start, and with the address they came from, so a downloader can tell a picture it was
// already refused from one the configuration names anew. A download stopped at its cap leaves no
// bytes: it is remembered by its address alone. Used by the texture cache's loading thread only.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class QNRefusedPictures {
public:
    static constexpr const char* kFileName = "refusedpictures.plist";
    // A configuration builds at most 64 feeds; the oldest refusals are forgotten first.
    static constexpr size_t kMaxEntries = 64;
    static constexpr size_t kMaxFileBytes = size_t(1) << 20;
    // Longer addresses (and any XML cannot carry) are kept by their hash, so one configuration cannot
    // grow the file without end.
    static constexpr size_t kMaxAddressBytes = 2048;

    struct Entry {
        uint64_t size = 0;
        uint64_t hash = 0;
        std::string name;     // the file's name when it was refused, for whoever reads the list
        std::string address;  // as addressKey gives it
        std::string reason;
        // Remembered by the address alone (size and hash 0): no bytes were kept.
        bool byAddress = false;
    };

    // The list kept at `path` (the documents folder's file). A missing file is an empty list; one
    // that cannot be read or is damaged gets one line and counts as empty. A damaged one is moved
    // aside ("<name>.corrupt", as a store), or, when it cannot be, not written over; nor is one the
    // system failed to read (after a second try) while the path stays the same: it may be whole.
    // Nothing is read again while the path stays the same.
    void use(const std::string& path);
    const std::string& path() const { return _path; }

    const Entry* find(uint64_t size, uint64_t hash) const;
    // The entry remembered by this address alone, if any.
    const Entry* findAddress(const std::string& address) const;
    // Adds the entry (or replaces the one of the same bytes, or of the same address for one
    // remembered by its address) and writes the list.
    void remember(Entry entry);
    // The remembered bytes now came from `address`.
    void setAddress(uint64_t size, uint64_t hash, const std::string& address);

    // FNV-1a, 64 bits.
    static uint64_t hashOf(const uint8_t* bytes, size_t length, uint64_t seed = kHashSeed);
    static constexpr uint64_t kHashSeed = 14695981039346656037ull;
    static std::string addressKey(const std::string& address);

private:
    void write() const;

    std::string _path;
    bool _loaded = false;
    bool _writable = true;  // false while the list at _path could not be read
    std::vector<Entry> _entries;  // oldest first
};
