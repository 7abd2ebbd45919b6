#include "engine/support/ZipUtils.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/textures/QNFileUtils.h"

namespace {

constexpr unsigned kDefaultHint = 256 * 1024;
constexpr unsigned kGZipChunk = 512 * 1024;

uint32_t readBE32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
uint16_t readBE16(const unsigned char* p) { return uint16_t((p[0] << 8) | p[1]); }

// 0 on success with *out/*outLength set; -1 on any failure with *out nullptr, -2 when the stream
// holds more than `limit` bytes.
int inflateMemory(const unsigned char* in, unsigned inLength, unsigned char** out, unsigned* outLength,
                  unsigned hint, unsigned limit) {
    *out = nullptr;
    *outLength = 0;
    // One byte of room past the limit shows whether the stream wants more.
    const unsigned cap = std::min(limit, kQNInflateMaxSize) + 1;
    if (hint == 0) hint = 1;
    if (hint > cap) hint = cap;
    unsigned bufferSize = hint;
    auto* buffer = static_cast<unsigned char*>(malloc(bufferSize));
    if (!buffer) return -1;

    z_stream d{};
    d.next_in = const_cast<Bytef*>(in);
    d.avail_in = inLength;
    d.next_out = buffer;
    d.avail_out = bufferSize;
    // 15 window bits + 32: zlib or gzip header, detected.
    if (inflateInit2(&d, 15 + 32) != Z_OK) {
        free(buffer);
        return -1;
    }

    int err = Z_OK;
    for (;;) {
        err = inflate(&d, Z_NO_FLUSH);
        if (err == Z_STREAM_END) break;
        if (err == Z_NEED_DICT || err == Z_DATA_ERROR || err == Z_MEM_ERROR) break;
        // A stream that ends before its end marker can make no more progress: stop instead of
        // growing the buffer until memory runs out.
        if (d.avail_in == 0 && (d.avail_out > 0 || err == Z_BUF_ERROR)) {
            err = Z_DATA_ERROR;
            break;
        }
        if (d.avail_out == 0) {
            if (bufferSize >= cap) {
                err = Z_MEM_ERROR;
                break;
            }
            unsigned newSize = bufferSize > cap / 2 ? cap : bufferSize * 2;
            auto* grown = static_cast<unsigned char*>(realloc(buffer, newSize));
            if (!grown) {
                err = Z_MEM_ERROR;
                break;
            }
            buffer = grown;
            d.next_out = buffer + bufferSize;
            d.avail_out = newSize - bufferSize;
            bufferSize = newSize;
        }
    }

    if (err != Z_STREAM_END || d.total_out >= cap) {
        const bool over = d.total_out >= cap;
        inflateEnd(&d);
        free(buffer);
        return over ? -2 : -1;
    }
    *outLength = unsigned(d.total_out);
    inflateEnd(&d);
    *out = buffer;
    return 0;
}

}  // namespace

int inflateBufferWithSizeHint(const unsigned char* in, unsigned inLength, unsigned char** out,
                              unsigned outLengthHint) {
    return inflateBufferWithLimit(in, inLength, out, outLengthHint, kQNInflateMaxSize, nullptr);
}

int inflateBufferWithLimit(const unsigned char* in, unsigned inLength, unsigned char** out, unsigned outLengthHint,
                           unsigned limit, bool* overLimit) {
    unsigned length = 0;
    if (overLimit) *overLimit = false;
    if (!out) return 0;
    if (!in) return 0;
    const int result = inflateMemory(in, inLength, out, &length, outLengthHint, limit);
    if (overLimit) *overLimit = result == -2;
    if (result != 0) return 0;
    return int(length);
}

int inflateBufferDefaultHint(const unsigned char* in, unsigned inLength, unsigned char** out) {
    return inflateBufferWithSizeHint(in, inLength, out, kDefaultHint);
}

int readGZipFile(const char* path, unsigned char** out) {
    if (!out) return -1;
    *out = nullptr;
    gzFile in = gzopen(path, "rb");
    if (!in) return -1;

    unsigned chunk = kGZipChunk;
    unsigned bufferSize = chunk;
    auto* buffer = static_cast<unsigned char*>(malloc(bufferSize));
    if (!buffer) {
        gzclose(in);
        return -1;
    }
    unsigned total = 0;
    for (;;) {
        int len = gzread(in, buffer + total, chunk);
        if (len < 0) {
            free(buffer);
            gzclose(in);
            return -1;
        }
        total += unsigned(len);
        if (unsigned(len) != chunk) break;  // short or empty read: end of file
        if (bufferSize + 2 * chunk > kQNInflateMaxSize) {
            free(buffer);
            gzclose(in);
            return -1;
        }
        bufferSize += 2 * chunk;
        chunk *= 2;
        auto* grown = static_cast<unsigned char*>(realloc(buffer, bufferSize));
        if (!grown) {
            free(buffer);
            gzclose(in);
            return -1;
        }
        buffer = grown;
    }
    // A gzip stream that was cut off reports it only through the stream's error state.
    int errnum = Z_OK;
    gzerror(in, &errnum);
    gzclose(in);
    if (errnum != Z_OK && errnum != Z_STREAM_END) {
        free(buffer);
        return -1;
    }
    *out = buffer;
    return int(total);
}

int inflateQNZData(const unsigned char* data, size_t length, unsigned char** out) {
    if (!out) return -1;
    *out = nullptr;
    if (!data || length < 16 || memcmp(data, "QNZ!", 4) != 0) return -1;
    uint16_t type = readBE16(data + 4);
    uint16_t version = readBE16(data + 6);
    uint32_t declared = readBE32(data + 12);
    if (version >= 3 || type != 0) return -1;
    // The declared size comes from the file: cap it before allocating.
    if (declared == 0 || declared > kQNInflateMaxSize) return -1;

    auto* buffer = static_cast<unsigned char*>(malloc(declared));
    if (!buffer) return -1;
    uLongf destLen = declared;
    uLong srcLen = uLong(length - 16);
    int err = uncompress2(buffer, &destLen, data + 16, &srcLen);
    // Only a complete stream that gives exactly the declared size counts.
    if (err != Z_OK || destLen != declared) {
        free(buffer);
        return -1;
    }
    *out = buffer;
    return int(declared);
}

int readQNZFile(const char* path, unsigned char** out) {
    if (!out) return -1;
    *out = nullptr;
    unsigned char* compressed = nullptr;
    long len = readWholeFile(path, &compressed);
    if (len < 0) return -1;
    int result = inflateQNZData(compressed, size_t(len), out);
    free(compressed);
    return result;
}
