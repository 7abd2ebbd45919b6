#pragma once
// Byte-level helpers on immutable byte buffers: the data-file cipher, zlib/gzip, base32, COBS and
// the zero-terminator search. Every function reads its input and returns a new buffer.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

// Range of bytes found by rangeOfNullTerminatedBytesFrom; location is kNSDataNotFound when none.
struct NSDataRange {
    long location = 0;
    long length = 0;
    bool operator==(const NSDataRange&) const = default;
};
inline constexpr long kNSDataNotFound = std::numeric_limits<long>::max();

// Repeating-key XOR over the bytes; its own inverse. An empty or null key copies the bytes.
// Obfuscation only, not encryption.
std::vector<std::uint8_t> encrypt(const std::vector<std::uint8_t>& data, const char* key);

// Inflates to at most `budget` bytes, which the caller sets from what it expects. nullopt when the
// stream is damaged or truncated, or holds more than `budget` bytes (then *overBudget is set).
// Empty input comes back unchanged.
std::optional<std::vector<std::uint8_t>> zlibInflate(const std::vector<std::uint8_t>& data, size_t budget,
                                                     bool* overBudget = nullptr);
std::optional<std::vector<std::uint8_t>> zlibDeflate(const std::vector<std::uint8_t>& data);
// Accepts gzip and zlib headers alike.
std::optional<std::vector<std::uint8_t>> gzipInflate(const std::vector<std::uint8_t>& data, size_t budget,
                                                     bool* overBudget = nullptr);
// The first `count` bytes of a gzip or zlib stream (fewer when it holds fewer); nothing after them
// is inflated or checked. nullopt when the stream is damaged before then.
std::optional<std::vector<std::uint8_t>> gzipInflatePrefix(const std::vector<std::uint8_t>& data, size_t count);
std::optional<std::vector<std::uint8_t>> gzipDeflate(const std::vector<std::uint8_t>& data);

// RFC 4648 alphabet without padding.
std::string base32String(const std::vector<std::uint8_t>& data);
// Case-insensitive; nullopt for non-ASCII text, impossible lengths, foreign characters or
// non-zero trailing bits.
std::optional<std::vector<std::uint8_t>> dataWithBase32String(const std::string& text);

// COBS encoding followed by one zero byte.
std::vector<std::uint8_t> encodeCOBS(const std::vector<std::uint8_t>& data);
// nullopt when a block claims more bytes than remain.
std::optional<std::vector<std::uint8_t>> decodeCOBS(const std::vector<std::uint8_t>& data);

// (start, distance to the next zero byte) or (kNSDataNotFound, 0).
NSDataRange rangeOfNullTerminatedBytesFrom(const std::vector<std::uint8_t>& data, long start);
