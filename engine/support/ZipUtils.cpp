#include "engine/support/ZipUtils.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "engine/textures/QNFileUtils.h"
#include "platform/foundation/Paths.h"

namespace {

constexpr unsigned kDefaultHint = 256 * 1024;
constexpr unsigned kGZipChunk = 512 * 1024;

uint32_t readBE32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
uint16_t readBE16(const unsigned char* p) { return uint16_t((p[0] << 8) | p[1]); }

}  // namespace

InflateResult inflateBounded(const unsigned char* in, size_t inLength, const InflateRequest& request,
                             std::vector<std::uint8_t>& out) {
    out.clear();
    const size_t budget = request.budget;
    z_stream strm{};
    strm.next_in = const_cast<Bytef*>(in);
    // Fed in pieces zlib's 32-bit counters can hold.
    size_t unfed = inLength;
    auto feed = [&] {
        const size_t piece = std::min<size_t>(unfed, UINT32_MAX);
        strm.avail_in = static_cast<uInt>(piece);
        unfed -= piece;
    };
    feed();
    // 15 window bits for zlib; + 32: a zlib or gzip header, detected.
    if (inflateInit2(&strm, request.header == InflateHeader::Zlib ? 15 : 15 + 32) != Z_OK) return InflateResult::Damaged;

    // Deflate packs at most about 1032 bytes into one, so no stream needs a larger start than that.
    const size_t most = inLength > (SIZE_MAX - 64) / 1032 ? SIZE_MAX : inLength * 1032 + 64;
    const size_t start = std::min(request.hint ? request.hint : inLength + inLength / 2, most);
    out.resize(std::min(budget, std::max<size_t>(start, 1)));
    // Once the budget is spent, one more byte of room shows whether the stream wants more.
    unsigned char beyond = 0;
    InflateResult result = InflateResult::Inflated;
    for (;;) {
        if (strm.total_out >= out.size() && out.size() < budget)
            out.resize(std::min(budget, out.size() + std::max<size_t>(out.size(), 64)));
        if (strm.total_out < out.size()) {
            strm.next_out = out.data() + strm.total_out;
            strm.avail_out = static_cast<uInt>(std::min<size_t>(out.size() - strm.total_out, UINT32_MAX));
        } else if (request.prefix) {
            break;
        } else {
            strm.next_out = &beyond;
            strm.avail_out = 1;
        }
        if (strm.avail_in == 0 && unfed > 0) feed();
        const int status = inflate(&strm, Z_NO_FLUSH);
        if (strm.total_out > budget) {
            result = InflateResult::OverBudget;
            break;
        }
        if (status == Z_STREAM_END) break;
        if (status == Z_BUF_ERROR && strm.avail_in == 0 && unfed > 0) continue;
        if (status != Z_OK) {
            // A prefix that came out whole before the input ended is still the prefix.
            if (!(request.prefix && strm.total_out > 0 && status == Z_BUF_ERROR)) result = InflateResult::Damaged;
            break;
        }
    }
    const size_t total = strm.total_out;
    inflateEnd(&strm);
    if (result == InflateResult::Inflated) {
        out.resize(std::min(total, out.size()));
    } else {
        out.clear();
        out.shrink_to_fit();
    }
    return result;
}

int inflateBufferWithSizeHint(const unsigned char* in, unsigned inLength, unsigned char** out,
                              unsigned outLengthHint) {
    return inflateBufferWithLimit(in, inLength, out, outLengthHint, kQNInflateMaxSize, nullptr);
}

int inflateBufferWithLimit(const unsigned char* in, unsigned inLength, unsigned char** out, unsigned outLengthHint,
                           unsigned limit, bool* overLimit) {
    if (overLimit) *overLimit = false;
    if (!out) return 0;
    *out = nullptr;
    if (!in) return 0;
    std::vector<std::uint8_t> inflated;
    const InflateResult result =
        inflateBounded(in, inLength, {std::min(limit, kQNInflateMaxSize), InflateHeader::ZlibOrGzip, false, outLengthHint ? outLengthHint : 1},
                       inflated);
    if (overLimit) *overLimit = result == InflateResult::OverBudget;
    if (result != InflateResult::Inflated || inflated.empty()) return 0;
    *out = static_cast<unsigned char*>(malloc(inflated.size()));
    if (!*out) return 0;
    std::memcpy(*out, inflated.data(), inflated.size());
    return int(inflated.size());
}

int inflateBufferDefaultHint(const unsigned char* in, unsigned inLength, unsigned char** out) {
    return inflateBufferWithSizeHint(in, inLength, out, kDefaultHint);
}

int readGZipFile(const char* path, unsigned char** out) {
    if (!out) return -1;
    *out = nullptr;
    const int fd = path ? platform::openRegularFile(path) : -1;
    if (fd < 0) return -1;
    gzFile in = gzdopen(fd, "rb");
    if (!in) {
        ::close(fd);
        return -1;
    }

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
