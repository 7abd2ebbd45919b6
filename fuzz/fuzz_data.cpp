// The byte-buffer helpers on arbitrary input: every decoder on raw bytes, and every encoder
// followed by its decoder must give the input back.
#include <cstdint>
#include <string>
#include <vector>

#include "framework/services/NSDataExtension.h"

namespace {
void check(bool ok) {
    if (!ok) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    const std::string text(reinterpret_cast<const char*>(data), size);

    // A budget well below what a small stream can inflate to.
    zlibInflate(bytes, 1 << 16);
    gzipInflate(bytes, 1 << 16);
    gzipInflatePrefix(bytes, 20);
    decodeCOBS(bytes);
    dataWithBase32String(text);
    for (long start : {0L, long(size / 2), long(size), long(size) + 1, -1L}) rangeOfNullTerminatedBytesFrom(bytes, start);

    check(dataWithBase32String(base32String(bytes)) == bytes);
    // Decoding keeps the final block's zero and reads the terminator as one more.
    std::vector<uint8_t> cobs = bytes;
    if (!cobs.empty()) cobs.insert(cobs.end(), {0, 0});
    check(decodeCOBS(encodeCOBS(bytes)) == cobs);
    auto z = zlibDeflate(bytes);
    check(z && zlibInflate(*z, bytes.size()) == bytes);
    auto g = gzipDeflate(bytes);
    check(g && gzipInflate(*g, bytes.size()) == bytes);
    bool over = false;
    check(bytes.empty() || (!gzipInflate(*g, bytes.size() - 1, &over) && over));
    // The first bytes, zero-terminated, serve as the key.
    std::string key = text.substr(0, 8).c_str();
    check(encrypt(encrypt(bytes, key.c_str()), key.c_str()) == bytes);
    return 0;
}
