/*
 * Byte-buffer utilities that each return a new buffer: a repeating-key XOR, zlib and gzip
 * compression, unpadded base32, COBS framing and a zero-byte search. Inflation goes through the
 * engine's bounded inflater and deflation through zlib directly. Decoders report bad input as
 * nullopt rather than as partial output.
 */
#include "framework/services/NSDataExtension.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <zlib.h>

#include "engine/support/ZipUtils.h"

using Bytes = std::vector<std::uint8_t>;

// Byte i is XORed with key[i mod keyLen]: with key "ab", even positions use 'a' and odd positions
// use 'b'.
Bytes encrypt(const Bytes& data, const char* key) {
    if (data.empty()) return data;
    Bytes out(data);
    size_t keyLen = key ? std::strlen(key) : 0;
    if (keyLen == 0) return out;
    for (size_t i = 0, j = 0; i < out.size(); ++i) {
        out[i] = static_cast<std::uint8_t>(out[i] ^ static_cast<std::uint8_t>(key[j]));
        if (++j == keyLen) j = 0;
    }
    return out;
}

namespace {

// Empty input comes back unchanged; everything else goes to the engine's inflater.
std::optional<Bytes> inflateWith(const Bytes& data, InflateHeader header, size_t budget, bool prefix, bool* overBudget) {
    // Cleared first, so it stays false on success and on any failure other than exceeding the
    // budget.
    if (overBudget) *overBudget = false;
    if (data.empty()) return data;
    Bytes out;
    const InflateResult result = inflateBounded(data.data(), data.size(), {budget, header, prefix, 0}, out);
    if (result == InflateResult::Inflated) return out;
    if (overBudget) *overBudget = result == InflateResult::OverBudget;
    return std::nullopt;
}

std::optional<Bytes> deflateWith(const Bytes& data, bool gzip) {
    if (data.empty()) return data;
    constexpr size_t kChunk = 16384;
    z_stream strm{};
    // windowBits 31 is the maximum 15 plus 16, which makes zlib write a gzip header and trailer
    // instead of a zlib wrapper.
    int rc = gzip ? deflateInit2(&strm, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY)
                  : deflateInit(&strm, Z_DEFAULT_COMPRESSION);
    if (rc != Z_OK) return std::nullopt;
    strm.next_in = const_cast<Bytef*>(data.data());
    strm.avail_in = static_cast<uInt>(data.size());

    Bytes out(kChunk);
    // total_out counts the bytes written so far, so each pass resumes after them, and a completely
    // full buffer means deflate may have more. For example, 20000 bytes of output fill the first
    // 16384, the buffer grows to 32768, the second pass leaves room, and the result is trimmed to
    // 20000.
    do {
        if (strm.total_out >= out.size()) out.resize(out.size() + kChunk);
        strm.next_out = out.data() + strm.total_out;
        strm.avail_out = static_cast<uInt>(out.size() - strm.total_out);
        deflate(&strm, Z_FINISH);
    } while (strm.avail_out == 0);
    deflateEnd(&strm);
    out.resize(strm.total_out);
    return out;
}

constexpr char kBase32Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

int base32Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a';
    if (c >= '2' && c <= '7') return c - '2' + 26;
    return -1;
}

}  // namespace

std::optional<Bytes> zlibInflate(const Bytes& data, size_t budget, bool* overBudget) {
    return inflateWith(data, InflateHeader::Zlib, budget, false, overBudget);
}
std::optional<Bytes> gzipInflate(const Bytes& data, size_t budget, bool* overBudget) {
    return inflateWith(data, InflateHeader::ZlibOrGzip, budget, false, overBudget);
}
std::optional<Bytes> gzipInflatePrefix(const Bytes& data, size_t count) {
    return inflateWith(data, InflateHeader::ZlibOrGzip, count, true, nullptr);
}
std::optional<Bytes> zlibDeflate(const Bytes& data) { return deflateWith(data, false); }
std::optional<Bytes> gzipDeflate(const Bytes& data) { return deflateWith(data, true); }

std::string base32String(const Bytes& data) {
    std::string out;
    out.reserve((8 * data.size() + 4) / 5);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (std::uint8_t b : data) {
        buffer = (buffer << 8) | b;
        bits += 8;
        while (bits >= 5) {
            out.push_back(kBase32Alphabet[(buffer >> (bits - 5)) & 31]);
            bits -= 5;
        }
    }
    // Leftover bits are zero-padded on the right: one byte gives a 5-bit character plus its last 3
    // bits shifted left by 2, two characters in all.
    if (bits > 0) out.push_back(kBase32Alphabet[(buffer << (5 - bits)) & 31]);
    return out;
}

std::optional<Bytes> dataWithBase32String(const std::string& text) {
    for (unsigned char c : text)
        if (c >= 0x80) return std::nullopt;
    const size_t len = text.size();
    // Unpadded base32 of whole bytes leaves 0, 2, 4, 5 or 7 characters past a multiple of 8, so
    // remainders 1, 3 and 6 cannot occur.
    switch (len % 8) {
        case 1: case 3: case 6: return std::nullopt;
        default: break;
    }
    Bytes out;
    out.reserve(5 * len / 8);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (unsigned char c : text) {
        int v = base32Value(c);
        if (v < 0) return std::nullopt;
        // At most 12 bits are ever pending (7 left over plus 5 new), so keeping 16 bits loses
        // none.
        buffer = ((buffer << 5) | static_cast<std::uint32_t>(v)) & 0xFFFF;
        bits += 5;
        if (bits >= 8) {
            out.push_back(static_cast<std::uint8_t>(buffer >> (bits - 8)));
            bits -= 8;
        }
    }
    // Bits left over carry no output; a canonical encoding has them zero.
    if (bits > 0 && (buffer & ((1u << bits) - 1)) != 0) return std::nullopt;
    return out;
}

// Each code byte is one plus the count of non-zero bytes after it and stands for the zero that
// ended that block. Example: 11 00 22 becomes 02 11 02 22 00.
Bytes encodeCOBS(const Bytes& data) {
    if (data.empty()) return data;
    Bytes out;
    out.reserve(data.size() + data.size() / 254 + 2);
    size_t codeIndex = 0;
    std::uint8_t code = 1;
    out.push_back(0);  // placeholder for the first code byte
    for (std::uint8_t b : data) {
        if (b == 0) {
            out[codeIndex] = code;
            codeIndex = out.size();
            out.push_back(0);
            code = 1;
            continue;
        }
        out.push_back(b);
        // After 254 non-zero bytes, code 255 closes a block that ends without a zero and a new
        // block opens.
        if (++code == 255) {
            out[codeIndex] = code;
            codeIndex = out.size();
            out.push_back(0);
            code = 1;
        }
    }
    out[codeIndex] = code;
    out.push_back(0);
    return out;
}

// A code byte of 0 or 1 yields one zero byte; any other code copies code - 1 bytes and adds a zero
// unless the code is 255.
std::optional<Bytes> decodeCOBS(const Bytes& data) {
    if (data.empty()) return data;
    Bytes out;
    out.reserve(data.size());
    size_t i = 0;
    while (i < data.size()) {
        unsigned code = data[i];
        if (code <= 1) {
            out.push_back(0);
            ++i;
            continue;
        }
        size_t count = code - 1;
        // i is below data.size() here, so the subtraction cannot wrap.
        if (data.size() - (i + 1) < count) return std::nullopt;  // block runs past the end
        out.insert(out.end(), data.begin() + static_cast<long>(i + 1),
                   data.begin() + static_cast<long>(i + 1 + count));
        i += code;
        if (code != 255) out.push_back(0);
    }
    return out;
}

// The length excludes the zero: bytes 61 62 00 with start 0 give {0, 2}.
NSDataRange rangeOfNullTerminatedBytesFrom(const Bytes& data, long start) {
    if (start >= 0 && static_cast<size_t>(start) < data.size()) {
        auto it = std::find(data.begin() + start, data.end(), std::uint8_t{0});
        if (it != data.end()) return {start, static_cast<long>(it - data.begin()) - start};
    }
    return {kNSDataNotFound, 0};
}
