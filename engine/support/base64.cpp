/*
 * Decodes base64 text four characters at a time: each character's 6-bit value is added into a
 * 24-bit accumulator, and a full group is written out as three bytes. base64DecodeToNewBuffer
 * sizes a malloc'ed buffer from the input length and runs base64DecodeInto over it, handing the
 * buffer to the caller only when decoding succeeds.
 */
#include "engine/support/base64.h"

#include <cstdint>
#include <cstdlib>

#include "platform/foundation/Log.h"

namespace {
int alphabetValue(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}
}  // namespace

int base64DecodeInto(const unsigned char* in, unsigned inLength, unsigned char* out, unsigned* outLength) {
    uint32_t acc = 0;
    int pending = 0;
    unsigned n = 0;
    for (unsigned i = 0; i < inLength; ++i) {
        const unsigned char c = in[i];
        // Padding flushes what a partial group holds. Example "TQ==": T (19) and Q (16) leave acc
        // at 78848 after the shift, and acc >> 10 gives the single byte 77.
        if (c == '=') {
            if (pending == 3) {
                out[n++] = static_cast<unsigned char>(acc >> 16);
                out[n++] = static_cast<unsigned char>(acc >> 8);
            } else if (pending == 2) {
                out[n++] = static_cast<unsigned char>(acc >> 10);
            } else if (pending == 1) {
                QNLog("base64Decode: encoding incomplete: at least 2 bits missing");
                *outLength = n;
                return 1;
            }
            break;
        }
        const int v = alphabetValue(c);
        // Characters outside the alphabet are skipped without counting toward the group.
        if (v < 0) continue;
        acc += static_cast<uint32_t>(v);
        if (++pending == 4) {
            out[n++] = static_cast<unsigned char>(acc >> 16);
            out[n++] = static_cast<unsigned char>(acc >> 8);
            out[n++] = static_cast<unsigned char>(acc);
            acc = 0;
            pending = 0;
        } else {
            acc <<= 6;
        }
    }
    *outLength = n;
    return 0;
}

int base64DecodeToNewBuffer(const unsigned char* in, unsigned inLength, unsigned char** out) {
    // Integer sizing: a float product loses bytes on large inputs.
    const size_t size = static_cast<size_t>(inLength) * 3 / 4 + 1;
    auto* buf = static_cast<unsigned char*>(std::malloc(size));
    if (!buf) {
        *out = nullptr;
        return 0;
    }
    unsigned len = 0;
    if (base64DecodeInto(in, inLength, buf, &len) != 0) {
        QNLog("Base64Utils: error decoding");
        std::free(buf);
        *out = nullptr;
        return 0;
    }
    *out = buf;
    return static_cast<int>(len);
}
