/*
 * Reads the RIFF family of WAVE files (RIFF, RIFX, RF64, BW64 and W64) and turns their sound into
 * interleaved 16-bit samples. inspectWave walks the chunks forward from the container's start
 * through Pieces, a 4 KiB read-ahead window, and fills a WaveLayout from the format chunk
 * (readFormat), any fact chunk and the data chunk's span; when it stops, `refused` says why.
 * Encodings it cannot decode itself are marked Library, and libraryWaveHeader rebuilds a compact
 * header from the saved format and fact chunks for libsndfile. WaveStream owns the descriptor and
 * serves the layout's frames: read converts PCM, float, A-law and mu-law directly, and decodes IMA
 * and MS ADPCM a block at a time into a cache. Float samples are scaled by the factor scanPeak
 * sets.
 */
#include "platform/audio/RiffWaveReader.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/foundation/Paths.h"

namespace platform {

namespace {

// W64 names its chunks by GUID: the first four bytes spell the RIFF name, the rest are shared.
constexpr uint8_t kW64Riff[16] = {'r', 'i', 'f', 'f', 0x2E, 0x91, 0xCF, 0x11, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
constexpr uint8_t kW64Tail[12] = {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};

constexpr uint16_t kTagPcm = 0x0001, kTagMsAdpcm = 0x0002, kTagFloat = 0x0003, kTagALaw = 0x0006, kTagMuLaw = 0x0007,
                   kTagImaAdpcm = 0x0011, kTagMpegLayer3 = 0x0055, kTagExtensible = 0xFFFE;

// Reads the file by offset, a piece at a time (chunk headers are read in order, forward).
class Pieces {
public:
    // `first`: the file's first bytes, when they were read already.
    Pieces(int fd, uint64_t size, std::string_view first) : _fd(fd), _size(size) {
        // Seeds the window with the bytes already read, which start at offset 0, so a header
        // within the first 4 KiB costs no read.
        _have = std::min(first.size(), kPiece);
        if (_have > 0) std::memcpy(_piece.data(), first.data(), _have);
    }
    // `n` bytes at `at` into `out`; NO when the file ends first.
    bool get(uint64_t at, size_t n, uint8_t* out) {
        // Written as `n > _size - at` so that `at + n` cannot overflow; any range not wholly
        // inside the file is refused.
        if (at > _size || n > _size - at) return false;
        // A miss reloads the whole window from `at` rather than stitching two windows together:
        // with the window at [0,4096), get(4090, 12) rereads from 4090.
        if (at < _at || at + n > _at + _have) {
            _at = at;
            _have = 0;
            int interrupted = 0;
            // Fills up to 4 KiB or up to the file's end, whichever comes first; EINTR is retried
            // up to kMaxInterruptedCalls times, and any other error or end of file stops the fill.
            while (_have < std::min<uint64_t>(kPiece, _size - _at)) {
                const ssize_t got = ::pread(_fd, _piece.data() + _have, kPiece - _have, off_t(_at + _have));
                if (got < 0 && errno == EINTR && ++interrupted <= kMaxInterruptedCalls) continue;
                if (got <= 0) break;
                _have += size_t(got);
            }
            // Fails a request wider than the window, or one over bytes the file no longer holds.
            if (n > _have) return false;
        }
        std::memcpy(out, &_piece[size_t(at - _at)], n);
        return true;
    }

private:
    static constexpr size_t kPiece = 4096;
    int _fd;
    uint64_t _size;
    std::array<uint8_t, kPiece> _piece;
    uint64_t _at = 0;
    size_t _have = 0;
};

// Unsigned readers in either byte order; u64 is little-endian only, the order W64 sizes and ds64
// fields use.
uint16_t u16(const uint8_t* p, bool big) { return big ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[0] | p[1] << 8); }
uint32_t u32(const uint8_t* p, bool big) {
    return big ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
               : uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t u64(const uint8_t* p) { return u32(p, false) | uint64_t(u32(p + 4, false)) << 32; }

// The format chunk's fields; `refused` says why it cannot be read.
void readFormat(const uint8_t* f, size_t n, WaveLayout& w) {
    const bool big = w.bigEndian;
    // Fixed offsets of the basic format fields: tag at 0, channels at 2, rate at 4, block align at
    // 12, bits at 14; callers pass at least 16 bytes.
    uint16_t tag = u16(f, big);
    w.channels = u16(f + 2, big);
    const uint32_t rate = u32(f + 4, big);
    w.blockAlign = u16(f + 12, big);
    const int bits = u16(f + 14, big);
    if (tag == kTagExtensible) {
        // The sub-format GUID starts with the plain format tag.
        if (n < 40) {
            w.refused = "short extensible format chunk";
            return;
        }
        // The real tag is taken from the sub-format GUID at offset 24, truncated to 16 bits.
        tag = uint16_t(u32(f + 24, big));
    }
    w.formatTag = tag;
    // MPEG returns before the channel and rate checks; inspectWave keeps it only in a plain RIFF
    // file.
    if (tag == kTagMpegLayer3) {
        w.encoding = WaveEncoding::Mpeg;
        return;
    }
    if (w.channels != 1 && w.channels != 2) {
        w.refused = "not 1 or 2 channels";
        return;
    }
    // The rate must fit sampleRate's int.
    if (rate == 0 || rate > INT_MAX) {
        w.refused = "bad sample rate";
        return;
    }
    w.sampleRate = int(rate);
    const int ch = w.channels;
    bool aligned = false;
    switch (tag) {
        case kTagPcm:
            // A sample takes the block's share; its bits fit in it.
            w.encoding = WaveEncoding::Pcm;
            // With blockAlign 6 and 2 channels, a sample takes 3 bytes and may hold up to 24 bits;
            // blockAlign 5 with 2 channels fails the remainder test.
            w.bytesPerSample = w.blockAlign / ch;
            aligned = w.blockAlign % ch == 0 && w.bytesPerSample >= 1 && w.bytesPerSample <= 4 && bits >= 1 &&
                      bits <= 8 * w.bytesPerSample;
            break;
        case kTagFloat:
            w.encoding = WaveEncoding::Float;
            // Once the bit check passes this is 4 or 8, and a block must be exactly one sample per
            // channel.
            w.bytesPerSample = bits / 8;
            if (bits != 32 && bits != 64) {
                w.refused = "not 32- or 64-bit float";
                return;
            }
            aligned = w.blockAlign == ch * w.bytesPerSample;
            break;
        case kTagALaw:
        case kTagMuLaw:
            w.encoding = tag == kTagALaw ? WaveEncoding::ALaw : WaveEncoding::MuLaw;
            w.bytesPerSample = 1;
            aligned = w.blockAlign == ch;
            break;
        case kTagImaAdpcm:
            // A 4-byte header a channel, then words of 8 samples of each channel in turn.
            w.encoding = WaveEncoding::ImaAdpcm;
            // Mono with blockAlign 256 leaves 252 bytes after the header, a multiple of 4, which
            // gives 252*2/1+1 = 505 samples, the header's sample counting as one; on failure it is
            // 1 so that division by it stays defined.
            aligned = bits == 4 && w.blockAlign > 4 * ch && (w.blockAlign - 4 * ch) % (4 * ch) == 0;
            w.samplesPerBlock = aligned ? (w.blockAlign - 4 * ch) * 2 / ch + 1 : 1;
            break;
        case kTagMsAdpcm: {
            // A 7-byte header a channel holding two samples, then two samples a byte; the predictor
            // coefficients follow the format's own fields.
            w.encoding = WaveEncoding::MsAdpcm;
            // The count of coefficient pairs sits at offset 20, and each pair takes 4 bytes from
            // 22; the samples in a block are derived from blockAlign, not read.
            const size_t count = n >= 22 ? u16(f + 20, big) : 0;
            if (count == 0 || n < 22 + 4 * count) {
                w.refused = "short format chunk";
                return;
            }
            // Stored flat: coef1 then coef2 for each predictor.
            for (size_t i = 0; i < 2 * count; ++i) w.coefficients.push_back(int16_t(u16(f + 22 + 2 * i, big)));
            aligned = bits == 4 && w.blockAlign > 7 * ch;
            // Mono with blockAlign 256 gives (256-7)*2/1+2 = 500 samples, and stereo with 512
            // gives (512-14)*2/2+2 = 500.
            w.samplesPerBlock = aligned ? (w.blockAlign - 7 * ch) * 2 / ch + 2 : 1;
            break;
        }
        default:
            // Any other tag keeps the raw chunk (as read, at most 2048 bytes) for
            // libraryWaveHeader and skips the block checks.
            w.encoding = WaveEncoding::Library;
            w.formatChunk.assign(reinterpret_cast<const char*>(f), n);
            return;
    }
    if (!aligned) w.refused = "bad block alignment";
}

// The frames `bytes` of ADPCM blocks hold, a last block cut short included as far as it goes.
int64_t adpcmFrames(const WaveLayout& w, uint64_t bytes) {
    // Whole blocks count in full, and a remainder counts only past its header: IMA mono (505 a
    // block) with 600 bytes is 2 blocks and 88 bytes left, 1010 + 1 + (84/4)*8 = 1179.
    const uint64_t blocks = bytes / uint64_t(w.blockAlign), rest = bytes % uint64_t(w.blockAlign);
    int64_t frames = int64_t(blocks) * w.samplesPerBlock;
    const uint64_t ch = uint64_t(w.channels);
    if (w.encoding == WaveEncoding::ImaAdpcm && rest >= 4 * ch) frames += 1 + int64_t((rest - 4 * ch) / (4 * ch) * 8);
    if (w.encoding == WaveEncoding::MsAdpcm && rest >= 7 * ch) frames += 2 + int64_t((rest - 7 * ch) * 2 / ch);
    return frames;
}

// A layout that holds only the reason, so no field filled before the refusal is returned.
WaveLayout refusedLayout(const char* why) {
    WaveLayout w;
    w.refused = why;
    return w;
}

}  // namespace

WaveLayout inspectWave(int fd, uint64_t start, uint64_t fileSize, std::string_view firstBytes) {
    Pieces file(fd, fileSize, firstBytes);
    // Sized for W64's 40-byte header.
    uint8_t head[40];
    if (!file.get(start, 12, head)) return refusedLayout("not a WAVE file");
    // A W64 file starts with a GUID whose first four bytes are lowercase "riff"; RF64 and BW64
    // share one layout; RIFX is RIFF stored big-endian.
    const bool w64 = std::memcmp(head, "riff", 4) == 0;
    const bool rf64 = std::memcmp(head, "RF64", 4) == 0 || std::memcmp(head, "BW64", 4) == 0;
    WaveLayout w;
    w.bigEndian = std::memcmp(head, "RIFX", 4) == 0;
    w.plainRiff = std::memcmp(head, "RIFF", 4) == 0;
    // W64: the RIFF GUID, an 8-byte size, then the WAVE GUID at offset 24, whose last 12 bytes
    // match the chunk GUIDs' shared tail.
    if (w64) {
        if (!file.get(start, 40, head) || std::memcmp(head, kW64Riff, 16) != 0 || std::memcmp(head + 24, "wave", 4) != 0 ||
            std::memcmp(head + 28, kW64Tail, 12) != 0)
            return refusedLayout("not a WAVE file");
    } else if (!(w.plainRiff || w.bigEndian || rf64) || std::memcmp(head + 8, "WAVE", 4) != 0) {
        return refusedLayout("not a WAVE file");
    }
    // W64 chunks: a 16-byte GUID and a 64-bit size that counts the header, at 8-byte boundaries;
    // the others: a 4-byte name and a 32-bit size, at even ones.
    const uint64_t header = w64 ? 24 : 8, align = w64 ? 8 : 2;
    // In W64 a name matches only when the GUID's shared tail follows it as well.
    const auto named = [&](const uint8_t* id, const char* name) {
        return std::memcmp(id, name, 4) == 0 && (!w64 || std::memcmp(id + 4, kW64Tail, 12) == 0);
    };
    // In RF64 the first chunk must be ds64.
    bool haveFormat = false, haveData = false, needDs64 = rf64, ds64Streamed = false;
    uint64_t ds64DataSize = 0;
    uint64_t at = start + (w64 ? 40 : 12);
    // Only the chunks before both the format and the data are found are walked; an unreadable
    // header ends the walk.
    for (int chunks = 0; !(haveFormat && haveData); ++chunks) {
        uint8_t h[24];
        if (at > fileSize || fileSize - at < header || !file.get(at, size_t(header), h)) break;
        // Checked after the header is read, so a file that ends at the limit is not refused.
        if (chunks == kMaxWaveChunks) return refusedLayout("more than 16384 chunks before the sound");
        const uint64_t body = at + header;
        const bool isData = named(h, "data");
        uint64_t size = w64 ? u64(h + 16) : u32(h + 4, w.bigEndian);
        // The body's bytes; a W64 size shorter than its header moves nowhere.
        bool streamed = false;
        // A W64 size counts its own 24-byte header; a data chunk claiming less is taken as
        // streamed, with an empty body and data running to the file's end.
        if (w64) {
            if (size < header && !isData) return refusedLayout("a chunk shorter than its header");
            streamed = size < header;
            size = streamed ? 0 : size - header;
        }
        if (needDs64) {
            // Its 64-bit sizes come first, before any chunk that needs them.
            uint8_t ds64[16];
            if (!named(h, "ds64")) return refusedLayout("no ds64 chunk");
            // ds64 holds 64-bit RIFF and data sizes and a sample count (24 bytes); only the first
            // two sizes are read.
            if (size < 24 || !file.get(body, 16, ds64)) return refusedLayout("short ds64 chunk");
            ds64DataSize = u64(ds64 + 8);
            // A writer to a pipe cannot go back to fill them in: the data runs to the end.
            ds64Streamed = u64(ds64) == 0 && ds64DataSize == 0;
            needDs64 = false;
        }
        // Only the first format chunk counts; later ones are stepped over like any other chunk.
        if (named(h, "fmt ") && !haveFormat) {
            if (size < 16) return refusedLayout("short format chunk");
            uint8_t f[2048];
            // Reads at most 2048 bytes and never past the file's end, so a chunk cut to under 16
            // bytes is refused.
            const size_t n = size_t(std::min<uint64_t>({size, sizeof f, fileSize - body}));
            if (n < 16 || !file.get(body, n, f)) return refusedLayout("truncated chunk");
            readFormat(f, n, w);
            if (!w.refused.empty()) return w;
            haveFormat = true;
        } else if (named(h, "fact") && w.factChunk.empty() && size > 0) {
            uint8_t fact[64];
            const size_t n = size_t(std::min<uint64_t>({size, sizeof fact, fileSize - body}));
            if (n > 0 && file.get(body, n, fact)) w.factChunk.assign(reinterpret_cast<const char*>(fact), n);
        } else if (isData && !haveData) {
            // An all-ones 32-bit size in RF64 defers to ds64.
            if (rf64 && size == 0xFFFFFFFF) {
                streamed = ds64Streamed;
                size = ds64DataSize;
            }
            // A size past the end (a writer that could not go back to fill it in, or a cut file)
            // reads to the end, as libsndfile reads it.
            w.dataBegin = body;
            // With the body at 44, a size of 1000 and a 500-byte file, dataEnd is 500.
            w.dataEnd = streamed || size > fileSize - body ? fileSize : body + size;
            haveData = true;
        }
        // Nothing of the file is left past a chunk that runs beyond it.
        if (streamed || size > fileSize - body) break;
        const uint64_t next = body + size;
        // Padding is measured from `start`, not offset 0, since tags may come first: a chunk
        // ending 45 bytes past `start` moves on one byte.
        at = next + (align - (next - start) % align) % align;
    }
    if (!haveFormat) return refusedLayout("no format chunk");
    if (!haveData) return refusedLayout("no data chunk");
    const uint64_t bytes = w.dataEnd - w.dataBegin;
    switch (w.encoding) {
        case WaveEncoding::Mpeg:
            if (!w.plainRiff) return refusedLayout("MPEG audio in a container that is not read");
            break;
        case WaveEncoding::ImaAdpcm:
        case WaveEncoding::MsAdpcm:
            w.frames = adpcmFrames(w, bytes);
            break;
        case WaveEncoding::Library:
            // libsndfile counts them; its header holds 32-bit sizes.
            if (bytes > 0xFFFFFFFFu - 4096) return refusedLayout("over 4 GiB of sound in an encoding read through libsndfile");
            break;
        default:
            // Whole frames only: 1001 bytes at blockAlign 4 give 250 frames.
            w.frames = int64_t(bytes / uint64_t(w.blockAlign));
            break;
    }
    return w;
}

// A peak under 1, silence included, maps at full scale; a louder file is scaled so that its peak
// lands on 32767, e.g. a peak of 2.0 gives 16383.5.
double floatToPcm16Scale(double peak) { return peak < 1.0 ? 32767.0 : 32767.0 / peak; }

// Non-finite samples become silence; the clamp keeps output within ±32767, and lrint rounds under
// the current rounding mode.
int16_t floatSampleToPcm16(double v, double scale) {
    if (!std::isfinite(v)) return 0;
    return int16_t(std::lrint(std::clamp(v * scale, -32767.0, 32767.0)));
}

// Sizes are written in the layout's byte order and truncated to 32 bits; inspectWave caps Library
// data so that they fit.
std::string libraryWaveHeader(const WaveLayout& w) {
    const auto size32 = [&](uint64_t v) {
        std::string out(4, '\0');
        for (int i = 0; i < 4; ++i) out[size_t(i)] = char(v >> (w.bigEndian ? 24 - 8 * i : 8 * i));
        return out;
    };
    const auto chunk = [&](const char* id, const std::string& body) {
        // An odd body is padded with one zero byte that its size does not count.
        return id + size32(body.size()) + body + (body.size() % 2 ? std::string(1, '\0') : "");
    };
    const uint64_t dataBytes = w.dataEnd - w.dataBegin;
    std::string body = "WAVE" + chunk("fmt ", w.formatChunk);
    if (!w.factChunk.empty()) body += chunk("fact", w.factChunk);
    // Only the data chunk's header: the sound's bytes follow from the file itself.
    body += "data" + size32(dataBytes);
    // The RIFF size counts everything after its own 8-byte header, the sound included.
    return (w.bigEndian ? "RIFX" : "RIFF") + size32(body.size() + dataBytes) + body;
}

namespace {

// G.711, as 16-bit samples.
int16_t aLawSample(uint8_t a) {
    // G.711 A-law: alternate bits are inverted, the magnitude is rebuilt from segment and
    // mantissa, and a set top bit means positive.
    a ^= 0x55;
    int t = (a & 0x0F) << 4;
    const int segment = (a & 0x70) >> 4;
    t += segment == 0 ? 8 : 0x108;
    if (segment > 1) t <<= segment - 1;
    return int16_t((a & 0x80) ? t : -t);
}

int16_t muLawSample(uint8_t u) {
    // G.711 mu-law: the byte is complemented, and the bias is added before the shift and taken
    // away after it.
    u = uint8_t(~u);
    int t = ((u & 0x0F) << 3) + 0x84;
    t <<= (u & 0x70) >> 4;
    return int16_t((u & 0x80) ? 0x84 - t : t - 0x84);
}

struct LawTables {
    int16_t aLaw[256], muLaw[256];
    LawTables() {
        for (int i = 0; i < 256; ++i) aLaw[i] = aLawSample(uint8_t(i)), muLaw[i] = muLawSample(uint8_t(i));
    }
};

const LawTables& lawTables() {
    // Built once, on first use; a function-local static is initialized thread-safely.
    static const LawTables tables;
    return tables;
}

// A float sample of W bytes, its bytes reversed when the file's order is not ours.
template <int W, bool Swap>
double floatAt(const uint8_t* p) {
    uint8_t b[W];
    for (int i = 0; i < W; ++i) b[i] = Swap ? p[W - 1 - i] : p[i];
    if constexpr (W == 8) {
        double v;
        std::memcpy(&v, b, 8);
        return v;
    } else {
        float v;
        std::memcpy(&v, b, 4);
        return v;
    }
}

// Calls `f` with the loader for the file's float samples.
template <typename F>
void withFloatLoader(int bytes, bool big, F f) {
    // A swap is needed when the file's order differs from the host's, in either direction.
    const bool swap = big == (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
    if (bytes == 8) {
        // Each branch passes a distinct function, so the caller's generic lambda is instantiated
        // for each width and order, keeping the choice out of the per-sample loop.
        swap ? f(floatAt<8, true>) : f(floatAt<8, false>);
    } else {
        swap ? f(floatAt<4, true>) : f(floatAt<4, false>);
    }
}

// libsndfile's: the sample's top 16 bits (8-bit PCM is unsigned).
int16_t pcmSample(const uint8_t* p, int bytes, bool big) {
    // 8-bit: 0 gives -32768, 128 gives 0 and 255 gives 32512; wider samples keep their two most
    // significant bytes, e.g. bytes 2 and 1 of a little-endian 24-bit sample.
    if (bytes == 1) return int16_t((p[0] - 128) * 256);
    return big ? int16_t(p[0] << 8 | p[1]) : int16_t(p[bytes - 1] << 8 | p[bytes - 2]);
}

// Indexed by nibble; the step index stays within 0..88, the step table's range.
constexpr int kImaIndexStep[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};
constexpr int kImaSteps[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,    31,
    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,   130,   143,
    157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,   544,   598,   658,
    724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,
    3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487, 12635, 13899,
    15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// Adaptation factors in units of 1/256, indexed by nibble.
constexpr int kMsAdapt[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};

int16_t clamp16(int v) { return int16_t(std::clamp(v, -32768, 32767)); }

}  // namespace

// Takes ownership of `fd`: the destructor closes it.
WaveStream::WaveStream(int fd, WaveLayout layout, std::string firstBytes)
    : _fd(fd), _layout(std::move(layout)), _firstBytes(std::move(firstBytes)) {}

WaveStream::~WaveStream() {
    if (_fd >= 0) ::close(_fd);
}

// The buffer only grows and is reused between reads, so each call's bytes sit at its start.
size_t WaveStream::readBytes(uint64_t at, size_t bytes) {
    _bytes.resize(std::max(_bytes.size(), bytes));
    return readInto(at, bytes, _bytes.data());
}

size_t WaveStream::readInto(uint64_t at, size_t bytes, uint8_t* out) {
    size_t done = 0;
    // Bytes already read are served from memory, and pread takes over where they end.
    if (at < _firstBytes.size()) {
        done = std::min<size_t>(bytes, size_t(_firstBytes.size() - at));
        std::memcpy(out, _firstBytes.data() + at, done);
    }
    int interrupted = 0;
    while (done < bytes) {
        const ssize_t n = ::pread(_fd, out + done, bytes - done, off_t(at + done));
        if (n < 0 && errno == EINTR && ++interrupted <= kMaxInterruptedCalls) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    // Every read asks for bytes the inspection found in the file.
    if (done < bytes) _cutShort = true;
    return done;
}

bool WaveStream::scanPeak() {
    if (_layout.encoding != WaveEncoding::Float) return true;
    constexpr uint64_t kPiece = 256 * 1024;
    const int width = _layout.bytesPerSample;
    // Only whole frames are scanned; since pieces are multiples of 8 bytes and the span is whole
    // frames, no sample straddles two pieces.
    const uint64_t end = _layout.dataBegin + uint64_t(_layout.frames) * uint64_t(_layout.blockAlign);
    double peak = 0;
    for (uint64_t at = _layout.dataBegin; at < end;) {
        const size_t want = size_t(std::min(kPiece, end - at));
        if (readBytes(at, want) != want) return false;
        withFloatLoader(width, _layout.bigEndian, [&](auto load) {
            for (size_t i = 0; i + size_t(width) <= want; i += size_t(width))
                if (const double v = std::fabs(load(&_bytes[i])); v > peak && std::isfinite(v)) peak = v;
        });
        at += want;
    }
    // Non-finite samples were skipped above, so they never set the scale.
    _floatScale = floatToPcm16Scale(peak);
    return true;
}

bool WaveStream::seek(int64_t frame) {
    // Moves only the position; the decoded ADPCM block stays cached, and the end itself is a valid
    // position.
    if (frame < 0 || frame > _layout.frames) return false;
    _position = frame;
    return true;
}

// Decodes block `block` (cut short at the end of the data) into _block.
bool WaveStream::decodeBlock(int64_t block) {
    const WaveLayout& w = _layout;
    const int ch = w.channels;
    const uint64_t at = w.dataBegin + uint64_t(block) * uint64_t(w.blockAlign);
    const size_t bytes = readBytes(at, size_t(std::min<uint64_t>(uint64_t(w.blockAlign), w.dataEnd - at)));
    // A last block cut short yields only the frames its bytes hold, never more than a full block.
    const int64_t frames = std::min<int64_t>(adpcmFrames(w, bytes), w.samplesPerBlock);
    if (frames <= 0) return false;
    // Zero-filled to a full block, so a short block leaves silence in the frames it lacks.
    _block.assign(size_t(w.samplesPerBlock) * size_t(ch), 0);
    const uint8_t* p = _bytes.data();
    if (w.encoding == WaveEncoding::ImaAdpcm) {
        for (int c = 0; c < ch; ++c) {
            // Each channel's header: a 16-bit predictor that is also the first sample, then the
            // step index, clamped to the table.
            int predictor = int16_t(u16(p + 4 * c, w.bigEndian));
            int index = std::min<int>(p[4 * c + 2], 88);
            _block[size_t(c)] = int16_t(predictor);
            // Words of 8 samples of each channel in turn, the low nibble first.
            for (int64_t frame = 1; frame < frames; ++frame) {
                const int64_t k = frame - 1;
                // Stereo, channel 1, k = 9: 8 + 1*8 + 4 + 0 = byte 20, and odd k takes its high
                // nibble.
                const uint8_t byte = p[size_t(4 * ch + (k / 8) * 4 * ch + 4 * c + (k % 8) / 2)];
                const int nibble = (k % 2) ? byte >> 4 : byte & 0x0F;
                const int step = kImaSteps[index];
                // The step scaled by the nibble's three magnitude bits plus an eighth, added or
                // subtracted by its sign bit.
                int diff = step >> 3;
                if (nibble & 1) diff += step >> 2;
                if (nibble & 2) diff += step >> 1;
                if (nibble & 4) diff += step;
                predictor = std::clamp(predictor + ((nibble & 8) ? -diff : diff), -32768, 32767);
                index = std::clamp(index + kImaIndexStep[nibble], 0, 88);
                _block[size_t(frame) * size_t(ch) + size_t(c)] = int16_t(predictor);
            }
        }
    } else {
        // Each field for every channel in turn: predictor, delta, second sample, first sample.
        int coef1[2], coef2[2], delta[2], s1[2], s2[2];
        const int predictors = int(w.coefficients.size() / 2);
        for (int c = 0; c < ch; ++c) {
            // An out-of-range predictor index is clamped to the last pair.
            const int predictor = std::min<int>(p[c], predictors - 1);
            coef1[c] = w.coefficients[size_t(2 * predictor)];
            coef2[c] = w.coefficients[size_t(2 * predictor + 1)];
            delta[c] = int16_t(u16(p + ch + 2 * c, w.bigEndian));
            s1[c] = int16_t(u16(p + 3 * ch + 2 * c, w.bigEndian));
            s2[c] = int16_t(u16(p + 5 * ch + 2 * c, w.bigEndian));
            // The older sample is output first, then the newer; a one-frame block keeps only the
            // first.
            _block[size_t(c)] = int16_t(s2[c]);
            if (frames > 1) _block[size_t(ch + c)] = int16_t(s1[c]);
        }
        // Two nibbles a byte, the high one first, the channels in turn.
        const int64_t nibbles = (frames - 2) * ch;
        for (int64_t k = 0; k < nibbles; ++k) {
            const int c = int(k % ch);
            // Nibbles run through the channels in turn: in mono they are consecutive samples, in
            // stereo they alternate channels.
            const uint8_t byte = p[size_t(7 * ch + k / 2)];
            const int nibble = (k % 2) ? byte & 0x0F : byte >> 4;
            // libsndfile's arithmetic: a prediction rounded down, a step kept in 16 bits.
            const int predicted = (s1[c] * coef1[c] + s2[c] * coef2[c]) >> 8;
            const int sample = clamp16(predicted + (nibble >= 8 ? nibble - 16 : nibble) * delta[c]);
            s2[c] = s1[c];
            s1[c] = sample;
            // The step never falls below 16.
            delta[c] = std::max(16, int(int16_t(uint16_t((kMsAdapt[nibble] * delta[c]) >> 8))));
            // Frames 0 and 1 took the first 2*ch slots.
            _block[size_t(2 * ch + k)] = int16_t(sample);
        }
    }
    // Caches the block, so that reads within it decode nothing more.
    _blockIndex = block;
    _blockFrames = frames;
    return true;
}

int64_t WaveStream::read(int16_t* out, int64_t frames) {
    const WaveLayout& w = _layout;
    // Limited to the frames left; a negative request reads nothing.
    frames = std::clamp<int64_t>(w.frames - _position, 0, std::max<int64_t>(frames, 0));
    const size_t ch = size_t(w.channels);
    int64_t done = 0;
    if (w.encoding == WaveEncoding::ImaAdpcm || w.encoding == WaveEncoding::MsAdpcm) {
        while (done < frames) {
            const int64_t block = _position / w.samplesPerBlock, inBlock = _position % w.samplesPerBlock;
            // A block is decoded only when the position leaves the cached one; a failed decode
            // ends the read early.
            if (block != _blockIndex && !decodeBlock(block)) break;
            const int64_t take = std::min(frames - done, _blockFrames - inBlock);
            // Zero or less when the cached block was cut short before the position.
            if (take <= 0) break;
            std::memcpy(out + size_t(done) * ch, &_block[size_t(inBlock) * ch], size_t(take) * ch * 2);
            done += take;
            _position += take;
        }
        return done;
    }
    const int width = w.bytesPerSample;
    if (w.encoding == WaveEncoding::Pcm && width == 2 && !w.bigEndian && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) {
        // The file's samples are ours as they stand: read into place, whole frames only.
        const size_t frameBytes = size_t(w.blockAlign);
        // A trailing partial frame is not counted, and the position stays on a frame boundary.
        const size_t got = readInto(w.dataBegin + uint64_t(_position) * frameBytes, size_t(frames) * frameBytes,
                                    reinterpret_cast<uint8_t*>(out));
        done = int64_t(got / frameBytes);
        _position += done;
        return done;
    }
    constexpr int64_t kPieceBytes = 64 * 1024;
    // Pieces of about 64 KiB of whole frames, and at least one frame even when a frame is larger.
    const int64_t pieceFrames = std::max<int64_t>(1, kPieceBytes / w.blockAlign);
    const LawTables& laws = lawTables();
    while (done < frames) {
        const int64_t want = std::min(frames - done, pieceFrames);
        const size_t got = readBytes(w.dataBegin + uint64_t(_position) * uint64_t(w.blockAlign), size_t(want) * size_t(w.blockAlign));
        // Only whole frames are converted from what was read.
        const int64_t n = int64_t(got / size_t(w.blockAlign));
        int16_t* o = out + size_t(done) * ch;
        const size_t samples = size_t(n) * ch;
        const uint8_t* p = _bytes.data();
        switch (w.encoding) {
            case WaveEncoding::Float:
                withFloatLoader(width, w.bigEndian, [&](auto load) {
                    for (size_t i = 0; i < samples; ++i) o[i] = floatSampleToPcm16(load(p + i * size_t(width)), _floatScale);
                });
                break;
            case WaveEncoding::ALaw:
                for (size_t i = 0; i < samples; ++i) o[i] = laws.aLaw[p[i]];
                break;
            case WaveEncoding::MuLaw:
                for (size_t i = 0; i < samples; ++i) o[i] = laws.muLaw[p[i]];
                break;
            default:
                for (size_t i = 0; i < samples; ++i) o[i] = pcmSample(p + i * size_t(width), width, w.bigEndian);
                break;
        }
        done += n;
        _position += n;
        // A short read ends the loop; readInto has already marked the stream as cut short.
        if (n < want) break;
    }
    return done;
}

}  // namespace platform
