#include "engine/support/ZipUtils.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "platform/foundation/Paths.h"

namespace {

constexpr unsigned kDefaultHint = 256 * 1024;
constexpr unsigned kGZipChunk = 512 * 1024;
// The inflater writes into a piece this large and appends what came out.
constexpr size_t kInflatePiece = 64 * 1024;
// A caller's hint is reserved only up to this; past it the output grows as it is filled.
constexpr size_t kMostReserved = 16u * 1024u * 1024u;

uint32_t readBE32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
uint16_t readBE16(const unsigned char* p) { return uint16_t((p[0] << 8) | p[1]); }

// Deflate packs at most about 1032 bytes into one: what a stream of this length can give at most.
size_t mostInflatedFrom(size_t inLength) {
    return inLength > (SIZE_MAX - 64) / 1032 ? SIZE_MAX : inLength * 1032 + 64;
}

// Hands zlib the input in pieces its 32-bit counters can hold.
class InputFeed {
public:
    InputFeed(z_stream& strm, const unsigned char* in, size_t length) : _strm(strm), _unfed(length) {
        _strm.next_in = const_cast<Bytef*>(in);
        feed();
    }
    // The next piece once zlib has taken the last.
    void refill() {
        if (_strm.avail_in == 0 && _unfed > 0) feed();
    }
    // zlib has taken all it was given, and more is left.
    bool waiting() const { return _strm.avail_in == 0 && _unfed > 0; }

private:
    void feed() {
        const size_t piece = std::min<size_t>(_unfed, UINT32_MAX);
        _strm.avail_in = static_cast<uInt>(piece);
        _unfed -= piece;
    }
    z_stream& _strm;
    size_t _unfed;
};

// Inflates one zlib stream into `block`, which it must fill exactly: a damaged stream, one that
// ends short and one that holds more all fail. Nothing else is allocated for the output.
bool inflateExactly(const unsigned char* in, size_t inLength, unsigned char* block, size_t size) {
    z_stream strm{};
    InputFeed input(strm, in, inLength);
    if (inflateInit2(&strm, 15) != Z_OK) return false;
    strm.next_out = block;
    strm.avail_out = static_cast<uInt>(size);
    unsigned char spare = 0;
    bool filled = false;
    for (;;) {
        input.refill();
        if (strm.avail_out == 0) {
            if (filled) break;  // the spare byte came out too: more than the block
            // One byte of room shows whether the stream wants more.
            filled = true;
            strm.next_out = &spare;
            strm.avail_out = 1;
        }
        const int status = inflate(&strm, Z_NO_FLUSH);
        if (status == Z_STREAM_END) {
            inflateEnd(&strm);
            return strm.total_out == size;
        }
        if (status == Z_OK) continue;
        if (status == Z_BUF_ERROR && input.waiting()) continue;
        break;  // damaged, or the input ended first
    }
    inflateEnd(&strm);
    return false;
}

// A file holding a stream of `limit` bytes: its header and a stream no more than a little longer
// than what it holds (stored blocks add 5 bytes to every 64 kB).
constexpr size_t mostStoredFor(size_t limit) { return 16 + limit + limit / 1024; }

}  // namespace

InflateResult inflateBounded(const unsigned char* in, size_t inLength, const InflateRequest& request,
                             std::vector<std::uint8_t>& out) {
    out.clear();
    const size_t budget = request.budget;
    z_stream strm{};
    InputFeed input(strm, in, inLength);
    // 15 window bits for zlib; + 32: a zlib or gzip header, detected.
    if (inflateInit2(&strm, request.header == InflateHeader::Zlib ? 15 : 15 + 32) != Z_OK) return InflateResult::Damaged;

    // Deflate packs at most about 1032 bytes into one, so no stream needs a larger start than that.
    // The start is only reserved: pages nobody writes cost nothing, and the output grows with
    // what was inflated, never zero-filled ahead of it.
    const size_t most = mostInflatedFrom(inLength);
    const size_t start = std::min(request.hint ? request.hint : inLength + inLength / 2, most);
    out.reserve(std::min({budget, start, kMostReserved}));
    unsigned char piece[kInflatePiece];
    InflateResult result = InflateResult::Inflated;
    for (;;) {
        // Once the budget is spent, one more byte of room shows whether the stream wants more.
        const size_t left = budget - out.size();
        if (left == 0 && request.prefix) break;
        const size_t room = left < sizeof piece ? (request.prefix ? left : left + 1) : sizeof piece;
        strm.next_out = piece;
        strm.avail_out = static_cast<uInt>(room);
        input.refill();
        const int status = inflate(&strm, Z_NO_FLUSH);
        const size_t produced = room - strm.avail_out;
        if (produced > left) {
            result = InflateResult::OverBudget;
            break;
        }
        out.insert(out.end(), piece, piece + produced);
        if (status == Z_STREAM_END) break;
        if (status == Z_BUF_ERROR && input.waiting()) continue;
        if (status != Z_OK) {
            // A prefix that came out whole before the input ended is still the prefix.
            if (!(request.prefix && !out.empty() && status == Z_BUF_ERROR)) result = InflateResult::Damaged;
            break;
        }
    }
    inflateEnd(&strm);
    if (result != InflateResult::Inflated) {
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

int readGZipFile(const char* path, unsigned char** out) { return readGZipFile(path, out, kQNInflateMaxSize); }

int readGZipFile(const char* path, unsigned char** out, size_t limit) {
    if (!out) return -1;
    *out = nullptr;
    limit = std::min<size_t>(limit, kQNInflateMaxSize);
    const int fd = path ? platform::openRegularFile(path) : -1;
    if (fd < 0) return -1;
    // gzip members follow one another, each read in turn: a file of empty ones (20 bytes each) costs
    // its length in time whatever the limit. It may be no longer than a stream holding the limit.
    struct stat st {};
    if (fstat(fd, &st) != 0 || uint64_t(st.st_size) > mostStoredFor(limit)) {
        ::close(fd);
        return -1;
    }
    gzFile in = gzdopen(fd, "rb");
    if (!in) {
        ::close(fd);
        return -1;
    }

    // The buffer grows by twice the chunk read, up to one byte past the limit: a stream that fills
    // that byte holds more than the limit.
    const size_t most = limit + 1;
    size_t chunk = kGZipChunk;
    size_t bufferSize = std::min(chunk, most);
    auto* buffer = static_cast<unsigned char*>(malloc(bufferSize));
    if (!buffer) {
        gzclose(in);
        return -1;
    }
    size_t total = 0;
    for (;;) {
        const size_t room = bufferSize - total;
        const int len = gzread(in, buffer + total, unsigned(room));
        if (len < 0) {
            free(buffer);
            gzclose(in);
            return -1;
        }
        total += size_t(len);
        if (size_t(len) != room) break;  // short or empty read: end of file
        if (total == most) {
            free(buffer);
            gzclose(in);
            return -1;
        }
        chunk *= 2;
        bufferSize = std::min(bufferSize + chunk, most);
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
    return inflateQNZData(data, length, out, kQNInflateMaxSize);
}

int inflateQNZData(const unsigned char* data, size_t length, unsigned char** out, size_t limit) {
    if (!out) return -1;
    *out = nullptr;
    if (!data || length < 16 || memcmp(data, "QNZ!", 4) != 0) return -1;
    uint16_t type = readBE16(data + 4);
    uint16_t version = readBE16(data + 6);
    uint32_t declared = readBE32(data + 12);
    if (version >= 3 || type != 0) return -1;
    // The declared size comes from the file: cap it before allocating.
    if (declared == 0 || declared > std::min<size_t>(limit, kQNInflateMaxSize)) return -1;
    // Nor is more allocated than the stream that follows could give: a header may lie.
    if (declared > mostInflatedFrom(length - 16)) return -1;

    // Inflated straight into the block handed out: its pages are taken only as the stream fills
    // them, and nothing is copied. Only a complete stream of exactly the declared size counts.
    auto* buffer = static_cast<unsigned char*>(malloc(declared));
    if (!buffer) return -1;
    if (!inflateExactly(data + 16, length - 16, buffer, declared)) {
        free(buffer);
        return -1;
    }
    *out = buffer;
    return int(declared);
}

int readQNZFile(const char* path, unsigned char** out) { return readQNZFile(path, out, kQNInflateMaxSize); }

int readQNZFile(const char* path, unsigned char** out, size_t limit) {
    if (!out) return -1;
    *out = nullptr;
    limit = std::min<size_t>(limit, kQNInflateMaxSize);
    const std::optional<std::string> compressed = path ? platform::readFileBytes(path, mostStoredFor(limit)) : std::nullopt;
    if (!compressed) return -1;
    return inflateQNZData(reinterpret_cast<const unsigned char*>(compressed->data()), compressed->size(), out, limit);
}
