#include "platform/audio/CompressedSoundInspector.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>

#include "platform/foundation/Paths.h"

namespace platform {

namespace {

// A window on the file that moves forward as it is read (pages and frame headers are read in
// order; a page is at most 65,307 bytes).
class FileWindow {
public:
    FileWindow(int fd, uint64_t size)
        : _fd(fd), _size(size), _capacity(size_t(std::min<uint64_t>(size, kWindowBytes))), _buffer(new uint8_t[_capacity]) {}

    // `want` bytes from `pos` (fewer at the end of the file, `*got` says how many).
    const uint8_t* get(uint64_t pos, size_t want, size_t* got) {
        want = size_t(std::min<uint64_t>(want, pos < _size ? _size - pos : 0));
        if (pos < _base || pos + want > _base + _have) fill(pos);
        *got = size_t(std::min<uint64_t>(want, _base + _have - std::min(pos, _base + _have)));
        return _buffer.get() + (pos - _base);
    }
    bool failed() const { return _failed; }

private:
    static constexpr size_t kWindowBytes = 256 * 1024;
    void fill(uint64_t pos) {
        _base = pos;
        _have = 0;
        int interrupted = 0;
        while (_have < _capacity && _base + _have < _size) {
            const ssize_t n = ::pread(_fd, _buffer.get() + _have, _capacity - _have, off_t(_base + _have));
            if (n < 0 && errno == EINTR && ++interrupted <= platform::kMaxInterruptedCalls) continue;
            if (n <= 0) {
                _failed = n < 0;
                break;
            }
            interrupted = 0;
            _have += size_t(n);
        }
    }
    int _fd;
    uint64_t _size;
    size_t _capacity;
    std::unique_ptr<uint8_t[]> _buffer;  // not cleared: only what was read is looked at
    uint64_t _base = 0;
    size_t _have = 0;
    bool _failed = false;
};

// Ogg's CRC-32 (polynomial 0x04C11DB7, unreflected, no inversion), eight bytes a step: every page
// of a file is checked, music included, as it opens.
struct OggCrc {
    std::array<std::array<uint32_t, 256>, 8> table{};
    OggCrc() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i << 24;
            for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
            table[0][i] = r;
        }
        for (int t = 1; t < 8; ++t)
            for (uint32_t i = 0; i < 256; ++i) table[t][i] = (table[t - 1][i] << 8) ^ table[0][table[t - 1][i] >> 24];
    }
    uint32_t update(uint32_t crc, const uint8_t* p, size_t n) const {
        for (; n >= 8; p += 8, n -= 8) {
            crc ^= uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
            crc = table[7][crc >> 24] ^ table[6][(crc >> 16) & 0xFF] ^ table[5][(crc >> 8) & 0xFF] ^ table[4][crc & 0xFF] ^
                  table[3][p[4]] ^ table[2][p[5]] ^ table[1][p[6]] ^ table[0][p[7]];
        }
        for (; n > 0; ++p, --n) crc = (crc << 8) ^ table[0][(crc >> 24) ^ *p];
        return crc;
    }
};

const OggCrc& oggCrc() {
    static const OggCrc crc;
    return crc;
}

// An "OggS" in `n` bytes at `p`, or maybe one: its first byte is rare in compressed data, so it is
// found a word at a time; bytes full of it answer YES early (a checksum costs less than the search).
bool mayHoldCapturePattern(const uint8_t* p, size_t n) {
    size_t hits = n / 64 + 4;
    for (const uint8_t* end = p + n; (p = static_cast<const uint8_t*>(std::memchr(p, 'O', size_t(end - p)))); ++p)
        if (--hits == 0 || (end - p >= 4 && std::memcmp(p, "OggS", 4) == 0)) return true;
    return false;
}

uint32_t little32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

int ilog(uint32_t v) {
    int n = 0;
    for (; v; v >>= 1) ++n;
    return n;
}

// Vorbis packs its fields from the least significant bit of each byte.
class BitReader {
public:
    BitReader(const uint8_t* p, size_t n) : _p(p), _bits(uint64_t(n) * 8) {}
    uint32_t read(int n) {
        if (n == 0) return 0;
        if (_at + uint64_t(n) > _bits) {
            _failed = true;
            _at = _bits;
            return 0;
        }
        // Up to 32 bits from at most five bytes.
        uint64_t word = 0;
        const size_t first = size_t(_at >> 3), last = size_t((_at + uint64_t(n) - 1) >> 3);
        for (size_t i = first; i <= last; ++i) word |= uint64_t(_p[i]) << (8 * (i - first));
        const uint32_t v = uint32_t((word >> (_at & 7)) & ((uint64_t(1) << n) - 1));
        _at += uint64_t(n);
        return v;
    }
    bool skip(uint64_t n) {
        if (_at + n > _bits || n > _bits) return _failed = true, false;
        _at += n;
        return true;
    }
    bool failed() const { return _failed; }

private:
    const uint8_t* _p;
    uint64_t _bits;
    uint64_t _at = 0;
    bool _failed = false;
};

// The largest r with r^dims <= entries (a lookup-type-1 codebook's values a dimension).
uint64_t lookup1Values(uint32_t entries, uint32_t dims) {
    if (entries == 0 || dims == 0) return 0;
    uint64_t r = 1;
    const auto fits = [&](uint64_t base) {
        uint64_t p = 1;
        for (uint32_t i = 0; i < dims; ++i) {
            p *= base;
            if (p > entries) return false;
        }
        return true;
    };
    // entries < 2^24, so r < 2^24 and a binary search over it is short.
    uint64_t lo = 1, hi = uint64_t(entries) + 1;
    while (hi - lo > 1) {
        const uint64_t mid = lo + (hi - lo) / 2;
        (fits(mid) ? lo : hi) = mid;
    }
    r = lo;
    return r;
}

struct SetupTotals {
    uint64_t entries = 0;
    uint64_t values = 0;
};

std::string format(const char* fmt, unsigned long long a, unsigned long long b = 0) {
    char text[160];
    std::snprintf(text, sizeof text, fmt, a, b);
    return text;
}

// The setup header (its "\x05vorbis" behind it): the codebooks held to the limits, and each mode's
// block flag. Answers the refusal, or "".
std::string readVorbisSetup(const std::string& packet, int channels, SetupTotals& totals, std::vector<bool>& longModes) {
    const std::string damaged = "a Vorbis setup header that cannot be read";
    BitReader r(reinterpret_cast<const uint8_t*>(packet.data()) + 7, packet.size() - 7);
    const uint32_t books = r.read(8) + 1;
    for (uint32_t b = 0; b < books; ++b) {
        if (r.read(24) != 0x564342) return damaged;
        const uint32_t dims = r.read(16), entries = r.read(24);
        if (r.failed()) return damaged;
        if (entries > kVorbisMaxCodebookEntries)
            return format("a Vorbis codebook of %llu entries (at most %llu read)", entries, kVorbisMaxCodebookEntries);
        totals.entries += entries;
        if (totals.entries > kVorbisMaxSetupEntries)
            return format("Vorbis codebooks of over %llu entries in all (at most %llu read)", totals.entries - 1,
                          kVorbisMaxSetupEntries);
        if (r.read(1)) {  // ordered: runs of entries of one length each, longer and longer
            uint32_t at = 0;
            for (uint32_t length = r.read(5) + 1; at < entries && !r.failed(); ++length) {
                if (length > 32) return damaged;
                at += r.read(ilog(entries - at));
                if (at > entries) return damaged;
            }
        } else {
            const bool sparse = r.read(1);
            for (uint32_t e = 0; e < entries && !r.failed(); ++e)
                if (!sparse || r.read(1)) r.read(5);
        }
        const uint32_t lookup = r.read(4);
        if (lookup == 1 || lookup == 2) {
            r.read(32), r.read(32);
            const uint32_t valueBits = r.read(4) + 1;
            r.read(1);
            const uint64_t values = lookup == 1 ? lookup1Values(entries, dims) : uint64_t(entries) * dims;
            totals.values += uint64_t(entries) * dims;
            if (totals.values > kVorbisMaxSetupValues)
                return format("Vorbis codebooks of over %llu values in all (at most %llu read)", totals.values - 1,
                              kVorbisMaxSetupValues);
            r.skip(values * valueBits);
        } else if (lookup != 0) {
            return damaged;
        }
        if (r.failed()) return damaged;
    }
    const uint32_t times = r.read(6) + 1;
    for (uint32_t i = 0; i < times; ++i)
        if (r.read(16) != 0) return damaged;
    const uint32_t floors = r.read(6) + 1;
    for (uint32_t i = 0; i < floors && !r.failed(); ++i) {
        const uint32_t type = r.read(16);
        if (type == 0) {
            const uint32_t order = r.read(8);
            if (order > kVorbisMaxFloor0Order)
                return format("a Vorbis floor of order %llu (at most %llu read)", order, kVorbisMaxFloor0Order);
            r.read(16), r.read(16), r.read(6), r.read(8);
            const uint32_t count = r.read(4) + 1;
            for (uint32_t k = 0; k < count; ++k) r.read(8);
        } else if (type == 1) {
            const uint32_t partitions = r.read(5);
            std::array<uint32_t, 32> partitionClass{};
            uint32_t classes = 0;
            for (uint32_t p = 0; p < partitions; ++p) {
                partitionClass[p] = r.read(4);
                classes = std::max(classes, partitionClass[p] + 1);
            }
            std::array<uint32_t, 16> classDims{};
            for (uint32_t c = 0; c < classes; ++c) {
                classDims[c] = r.read(3) + 1;
                const uint32_t subclasses = r.read(2);
                if (subclasses) r.read(8);
                for (uint32_t k = 0; k < (1u << subclasses); ++k) r.read(8);
            }
            r.read(2);
            const uint32_t rangeBits = r.read(4);
            for (uint32_t p = 0; p < partitions; ++p) r.skip(uint64_t(classDims[partitionClass[p]]) * rangeBits);
        } else {
            return damaged;
        }
    }
    const uint32_t residues = r.read(6) + 1;
    for (uint32_t i = 0; i < residues && !r.failed(); ++i) {
        if (r.read(16) > 2) return damaged;
        r.read(24), r.read(24), r.read(24);
        const uint32_t classifications = r.read(6) + 1;
        r.read(8);
        uint32_t books = 0;
        for (uint32_t c = 0; c < classifications; ++c) {
            uint32_t cascade = r.read(3);
            if (r.read(1)) cascade |= r.read(5) << 3;
            books += uint32_t(__builtin_popcount(cascade));
        }
        for (uint32_t k = 0; k < books; ++k) r.read(8);
    }
    const uint32_t mappings = r.read(6) + 1;
    const int channelBits = ilog(uint32_t(channels - 1));
    for (uint32_t i = 0; i < mappings && !r.failed(); ++i) {
        if (r.read(16) != 0) return damaged;
        const uint32_t submaps = r.read(1) ? r.read(4) + 1 : 1;
        if (r.read(1)) {
            const uint32_t steps = r.read(8) + 1;
            for (uint32_t k = 0; k < steps; ++k) r.read(channelBits), r.read(channelBits);
        }
        if (r.read(2) != 0) return damaged;
        if (submaps > 1)
            for (int c = 0; c < channels; ++c) r.read(4);
        for (uint32_t k = 0; k < submaps; ++k) r.read(8), r.read(8), r.read(8);
    }
    const uint32_t modes = r.read(6) + 1;
    longModes.clear();
    for (uint32_t i = 0; i < modes; ++i) {
        longModes.push_back(r.read(1));
        r.read(16), r.read(16), r.read(8);
    }
    if (r.read(1) != 1 || r.failed()) return damaged;
    return "";
}

// One logical stream of a link, as its packets come out of its pages.
struct LinkReader {
    uint32_t serial = 0;
    bool ended = false;
    bool sawData = false;  // a page that is not a first page
    uint32_t nextSequence = 0;
    bool haveSequence = false;
    uint64_t packets = 0;      // whole packets so far
    bool inPacket = false;     // a packet is being continued
    uint64_t packetBytes = 0;  // of the packet being read
    std::string header;        // the header packet being assembled
    uint8_t head[2] = {0, 0};  // an audio packet's first bytes
    size_t headBytes = 0;
    // Vorbis
    int shortBlock = 0, longBlock = 0;
    std::vector<bool> longModes;
    int previousBlock = 0;
    // Opus
    bool opus = false;
};

}  // namespace

uint32_t opusPacketSamples(const uint8_t* packet, size_t bytes) {
    constexpr uint32_t kMost = 5760;
    if (bytes == 0) return kMost;
    const uint32_t config = packet[0] >> 3;
    uint32_t frame;
    if (config < 12) {
        static const uint32_t silk[4] = {480, 960, 1920, 2880};
        frame = silk[config & 3];
    } else if (config < 16) {
        frame = (config & 1) ? 960 : 480;
    } else {
        frame = 120u << (config & 3);
    }
    uint32_t frames;
    switch (packet[0] & 3) {
        case 0: frames = 1; break;
        case 1:
        case 2: frames = 2; break;
        default:
            if (bytes < 2) return kMost;
            frames = packet[1] & 0x3F;
    }
    const uint32_t samples = frames * frame;
    return samples == 0 || samples > kMost ? kMost : samples;
}

OggInspection inspectOgg(int fd, uint64_t start, uint64_t fileSize, bool checkEveryPage) {
    OggInspection result;
    FileWindow window(fd, fileSize);
    const OggCrc& crc = oggCrc();
    SetupTotals totals;
    LinkReader link;
    bool inLink = false;
    // libogg checks every "OggS" it finds, skipping a byte past one that fails: junk full of them
    // checks up to a page for each. More than twice the file's bytes checked in vain is damage, not
    // a file.
    uint64_t checkedInVain = 0;
    const uint64_t vainBudget = 2 * fileSize + (1u << 20);
    const auto refuse = [&](std::string why) {
        result.refused = std::move(why);
        if (result.links.size() > 1) result.refused = "link " + std::to_string(result.links.size()) + ": " + result.refused;
        return result;
    };
    const auto finishLink = [&] {
        if (!inLink) return std::string();
        OggLink& l = result.links.back();
        if (l.channels == 0 || (!link.opus && link.longModes.empty()))
            return std::string(link.opus ? "an Opus stream without its headers" : "a Vorbis stream without its headers");
        return std::string();
    };
    const auto dropPacket = [&] {
        link.header.clear();
        link.headBytes = 0;
        link.packetBytes = 0;
        link.inPacket = false;
    };
    // A packet ended: what it says, by its place in the stream.
    const auto packetDone = [&](size_t bytes) -> std::string {
        OggLink& l = result.links.back();
        const uint64_t index = link.packets++;
        const auto* p = reinterpret_cast<const uint8_t*>(link.header.data());
        if (index == 0) {
            if (bytes >= 19 && std::memcmp(p, "OpusHead", 8) == 0) {
                link.opus = l.opus = true;
                const int channels = p[9];
                const uint32_t family = p[18];
                uint32_t streams = 1;
                if (family != 0) {
                    if (bytes < 21) return "an Opus header that cannot be read";
                    streams = p[19];
                }
                if (channels != 1 && channels != 2) return "not 1 or 2 channels";
                // Each stream of a packet is decoded whatever reaches the channels.
                if (streams == 0 || streams > uint32_t(channels))
                    return format("an Opus stream of %llu streams for %llu channels", streams, unsigned(channels));
                l.channels = channels;
            } else if (bytes >= 30 && std::memcmp(p, "\x01vorbis", 7) == 0) {
                const int channels = p[11];
                const int small = p[28] & 15, large = p[28] >> 4;
                if (channels != 1 && channels != 2) return "not 1 or 2 channels";
                if (small < 6 || large > 13 || small > large) return "a Vorbis identification header that cannot be read";
                l.channels = channels;
                link.shortBlock = 1 << small;
                link.longBlock = 1 << large;
            } else {
                return "an Ogg stream of another codec than Vorbis or Opus";
            }
        } else if (!link.opus && index == 2) {
            if (bytes < 7 || std::memcmp(p, "\x05vorbis", 7) != 0) return "a Vorbis stream without its setup header";
            if (std::string why = readVorbisSetup(link.header, l.channels, totals, link.longModes); !why.empty()) return why;
        } else if (link.opus && index >= 2) {
            l.mostSamples += opusPacketSamples(link.head, std::min(bytes, link.headBytes));
        } else if (!link.opus && index > 2 && bytes > 0 && !(link.head[0] & 1)) {
            const uint32_t mode = (link.head[0] >> 1) & ((1u << ilog(uint32_t(link.longModes.size() - 1))) - 1);
            if (mode < link.longModes.size()) {
                const int block = link.longModes[mode] ? link.longBlock : link.shortBlock;
                // A block gives the overlap of its half with the one before.
                if (link.previousBlock) l.mostSamples += uint64_t(link.previousBlock / 4 + block / 4);
                link.previousBlock = block;
            }
        }
        dropPacket();
        return "";
    };

    uint64_t pos = start;
    while (pos + 27 <= fileSize) {
        size_t got = 0;
        const uint8_t* h = window.get(pos, 64 * 1024, &got);
        if (got < 27) break;
        if (std::memcmp(h, "OggS", 4) != 0) {
            // Junk: on to the next capture pattern.
            const uint8_t* next = static_cast<const uint8_t*>(memmem(h + 1, got - 1, "OggS", 4));
            pos = next ? pos + uint64_t(next - h) : pos + got - 3;
            continue;
        }
        const size_t segments = h[26];
        if (got < 27 + segments) break;
        size_t body = 0;
        for (size_t i = 0; i < segments; ++i) body += h[27 + i];
        const size_t pageBytes = 27 + segments + body;
        if (pos + pageBytes > fileSize) break;  // libogg waits for the rest, which never comes
        const uint8_t* page = window.get(pos, pageBytes, &got);
        if (got < pageBytes) break;
        // Pages the library takes headers from are checked as libogg checks them; past a link's
        // headers a page that is not a stream's first only adds to a count, when it is not asked for,
        // unless a capture pattern stands within it: libogg steps a byte past a page that fails and
        // checks each such pattern, so junk of them costs it a page for each.
        const bool headersRead = inLink && link.packets >= (link.opus ? 1u : 3u);
        const bool check = checkEveryPage || !headersRead || (page[5] & 0x02) || mayHoldCapturePattern(page + 1, pageBytes - 1);
        uint32_t sum = 0;
        if (check) {
            static const uint8_t zeros[4] = {0, 0, 0, 0};
            sum = crc.update(crc.update(crc.update(0, page, 22), zeros, 4), page + 26, pageBytes - 26);
        }
        if (check && sum != little32(page + 22)) {
            checkedInVain += pageBytes;
            if (checkedInVain > vainBudget) return refuse("too many damaged Ogg pages");
            ++pos;
            continue;
        }
        const uint8_t flags = page[5];
        const uint32_t serial = little32(page + 14), sequence = little32(page + 18);
        const uint64_t pageAt = pos;
        pos += pageBytes;
        if (page[4] != 0) continue;  // a version libogg does not take
        if (flags & 0x02) {
            if (inLink && !link.ended && !link.sawData) return refuse("more than one Ogg stream at once");
            if (std::string why = finishLink(); !why.empty()) return refuse(why);
            if (result.links.size() == kOggMaxLinks)
                return refuse(format("more than %llu chained Ogg streams", kOggMaxLinks));
            if (!result.links.empty()) result.links.back().bytes = pageAt - result.links.back().offset;
            result.links.push_back(OggLink{pageAt, fileSize - pageAt, false, 0, 0});
            link = LinkReader{};
            link.serial = serial;
            inLink = true;
        } else {
            if (!inLink || serial != link.serial) continue;  // pages libogg does not give this stream
            link.sawData = true;
        }
        // As libogg takes a page: a page missing drops the packet it cut (no packet is counted for
        // it), and a page continuing a packet whose start was dropped gives its first bytes to none.
        if (link.haveSequence && sequence != link.nextSequence) dropPacket();
        link.haveSequence = true;
        link.nextSequence = sequence + 1;
        const uint8_t* data = page + 27 + segments;
        size_t i = 0;
        if ((flags & 0x01) && !link.inPacket) {
            for (size_t lace = 255; i < segments && lace == 255; ++i) {
                lace = page[27 + i];
                data += lace;
            }
        }
        for (; i < segments; ++i) {
            const size_t lace = page[27 + i];
            if (link.packets == 0 || (link.packets == 2 && !link.opus))
                link.header.append(reinterpret_cast<const char*>(data), lace);
            for (size_t k = 0; link.headBytes < 2 && k < lace; ++k) link.head[link.headBytes++] = data[k];
            link.packetBytes += lace;
            data += lace;
            link.inPacket = lace == 255;
            if (!link.inPacket)
                if (std::string why = packetDone(size_t(link.packetBytes)); !why.empty()) return refuse(why);
        }
        if (flags & 0x04) link.ended = true;
    }
    if (window.failed()) return refuse("the file could not be read");
    if (result.links.empty()) return refuse("no Ogg stream in the file");
    if (std::string why = finishLink(); !why.empty()) return refuse(why);
    return result;
}

namespace {

uint8_t flacCrc8(const uint8_t* p, size_t n) {
    uint8_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k) crc = uint8_t((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

// The block size of a frame header at `p` (up to 16 bytes there), or 0 when none starts there.
uint32_t flacFrameBlockSize(const uint8_t* p, size_t n) {
    if (n < 6 || p[0] != 0xFF || (p[1] & 0xFE) != 0xF8) return 0;
    const uint32_t sizeCode = p[2] >> 4, rateCode = p[2] & 15, channelCode = p[3] >> 4;
    if (sizeCode == 0 || rateCode == 15 || channelCode > 10) return 0;
    size_t at = 4;
    // The frame or sample number, coded as UTF-8 is, up to 7 bytes.
    const uint8_t lead = p[at++];
    int more = 0;
    if (lead < 0x80) more = 0;
    else if ((lead & 0xE0) == 0xC0) more = 1;
    else if ((lead & 0xF0) == 0xE0) more = 2;
    else if ((lead & 0xF8) == 0xF0) more = 3;
    else if ((lead & 0xFC) == 0xF8) more = 4;
    else if ((lead & 0xFE) == 0xFC) more = 5;
    else if (lead == 0xFE) more = 6;
    else return 0;
    for (int i = 0; i < more; ++i, ++at)
        if (at >= n || (p[at] & 0xC0) != 0x80) return 0;
    uint32_t blockSize;
    if (sizeCode == 1) {
        blockSize = 192;
    } else if (sizeCode <= 5) {
        blockSize = 576u << (sizeCode - 2);
    } else if (sizeCode == 6) {
        if (at + 1 > n) return 0;
        blockSize = uint32_t(p[at]) + 1, at += 1;
    } else if (sizeCode == 7) {
        if (at + 2 > n) return 0;
        blockSize = (uint32_t(p[at]) << 8 | p[at + 1]) + 1, at += 2;
    } else {
        blockSize = 256u << (sizeCode - 8);
    }
    if (rateCode == 12) at += 1;
    else if (rateCode == 13 || rateCode == 14) at += 2;
    if (at + 1 > n || flacCrc8(p, at) != p[at]) return 0;
    return blockSize;
}

}  // namespace

FlacInspection inspectFlac(int fd, uint64_t start, uint64_t fileSize, bool countFrames) {
    FlacInspection result;
    FileWindow window(fd, fileSize);
    uint64_t pos = start + 4;
    size_t got = 0;
    for (size_t blocks = 0;; ++blocks) {
        if (blocks == kFlacMaxMetadataBlocks) {
            result.refused = format("a FLAC file of more than %llu metadata blocks", kFlacMaxMetadataBlocks);
            return result;
        }
        const uint8_t* h = window.get(pos, 4, &got);
        if (got < 4) {
            result.refused = "a FLAC file cut short in its metadata";
            return result;
        }
        const bool last = h[0] & 0x80;
        const uint32_t type = h[0] & 0x7F, length = uint32_t(h[1]) << 16 | uint32_t(h[2]) << 8 | h[3];
        if (type == 127) {
            result.refused = "a FLAC metadata block that cannot be read";
            return result;
        }
        // libFLAC allocates what the length says before it reads a block: held to what follows.
        if (length > fileSize - pos - 4) {
            result.refused = format("a FLAC metadata block of %llu bytes past the end of the file", length);
            return result;
        }
        pos += 4 + uint64_t(length);
        if (last) break;
    }
    // Frames carry no length: every place a header with a good checksum starts is counted, which the
    // frames the decoder finds are among.
    constexpr size_t kPiece = 64 * 1024, kHeaderMost = 16;
    while (countFrames && pos + 6 <= fileSize) {
        const uint8_t* p = window.get(pos, kPiece + kHeaderMost, &got);
        if (got < 6) break;
        const size_t scan = got > kHeaderMost && pos + got < fileSize ? got - kHeaderMost : got;
        for (const uint8_t* at = p; (at = static_cast<const uint8_t*>(std::memchr(at, 0xFF, scan - size_t(at - p))));
             ++at)
            result.mostFrames += flacFrameBlockSize(at, got - size_t(at - p));
        pos += scan;
    }
    if (window.failed()) result.refused = "the file could not be read";
    return result;
}

SoundContainerStart findSoundContainer(int fd, uint64_t fileSize, std::string_view firstBytes) {
    uint64_t at = 0;
    uint8_t head[12];
    const auto read = [&] {
        if (at + 12 <= firstBytes.size()) return std::memcpy(head, firstBytes.data() + at, 12), true;
        return ::pread(fd, head, 12, off_t(at)) == 12;
    };
    // libsndfile skips one ID3v2 tag after the other before it looks.
    for (int tags = 0;; ++tags) {
        if (tags == 64 || at + 12 > fileSize || !read()) return {};
        if (std::memcmp(head, "ID3", 3) != 0) break;
        at += 10 + ((uint64_t(head[6] & 0x7F) << 21) | (uint64_t(head[7] & 0x7F) << 14) |
                    (uint64_t(head[8] & 0x7F) << 7) | uint64_t(head[9] & 0x7F));
        if (head[5] & 0x10) at += 10;
    }
    for (const char* riff : {"RIFF", "RIFX", "RF64", "BW64", "riff"})
        if (std::memcmp(head, riff, 4) == 0) return {SoundContainer::Riff, at};
    if (std::memcmp(head, "OggS", 4) == 0) return {SoundContainer::Ogg, at};
    if (std::memcmp(head, "fLaC", 4) == 0) return {SoundContainer::Flac, at};
    if (std::memcmp(head, "FORM", 4) == 0 && (std::memcmp(head + 8, "AIFF", 4) == 0 || std::memcmp(head + 8, "AIFC", 4) == 0))
        return {SoundContainer::Aiff, at};
    if (std::memcmp(head, "caff", 4) == 0) return {SoundContainer::Caf, at};
    if (std::memcmp(head, "FORM", 4) == 0 && (std::memcmp(head + 8, "8SVX", 4) == 0 || std::memcmp(head + 8, "16SV", 4) == 0))
        return {SoundContainer::Svx, at};
    // The rest of what libsndfile reads, by the marks it looks for.
    const auto starts = [&](const char* mark) { return std::memcmp(head, mark, std::strlen(mark)) == 0; };
    const auto bytes = [&](std::initializer_list<int> mark) {
        int i = 0;
        for (int b : mark)
            if (head[i++] != b) return false;
        return true;
    };
    if (starts(".snd") || starts("dns.")) return {SoundContainer::Au, at};
    if (starts("fap ") || starts(" paf")) return {SoundContainer::Paf, at};
    if (starts("NIST")) return {SoundContainer::Nist, at};
    if (starts("Creative")) return {SoundContainer::Voc, at};
    if ((head[0] == 0x64 && head[1] == 0xA3 && (head[2] & 0xF8) == 0 && head[3] == 0) ||
        (head[0] == 0 && (head[1] & 0xF8) == 0 && head[2] == 0xA3 && head[3] == 0x64))
        return {SoundContainer::Ircam, at};
    if (bytes({0, 0, 3, 0xE8, 0, 0, 0, 1, 0, 0, 0, 1}) || bytes({0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0})) return {SoundContainer::Mat4, at};
    if (starts("MATLAB 5")) return {SoundContainer::Mat5, at};
    if (starts("PVF1")) return {SoundContainer::Pvf, at};
    if (starts("Extended Ins")) return {SoundContainer::Xi, at};
    if (starts("ALawSoundFil")) return {SoundContainer::Wve, at};
    if (head[0] == 0xF0 && head[1] == 0x7E && (head[2] & 0x80) == 0 && head[3] == 1) return {SoundContainer::Sds, at};
    if (head[0] == 1 && head[1] == 4) return {SoundContainer::Mpc2k, at};
    if (starts("2BIT")) return {SoundContainer::Avr, at};
    // HTK has no mark: its sample kind, and a sample count that makes the file's length.
    const uint64_t samples = uint64_t(head[0]) << 24 | uint64_t(head[1]) << 16 | uint64_t(head[2]) << 8 | head[3];
    if (head[8] == 0 && head[9] == 2 && head[10] == 0 && head[11] == 0 && 2 * samples + 12 == fileSize - at)
        return {SoundContainer::Htk, at};
    return {};
}

std::string inspectSds(int fd, uint64_t start, uint64_t fileSize) {
    FileWindow file(fd, fileSize);
    size_t got = 0;
    const uint8_t* h = file.get(start, 21, &got);
    if (got < 21) return "a cut SDS header";
    // Samples of 8 to 28 bits, 7 bits a byte, 120 bytes of them a 127-byte packet.
    const int bits = h[6];
    const uint64_t samples = uint64_t(h[10] & 0x7F) | uint64_t(h[11] & 0x7F) << 7 | uint64_t(h[12] & 0x7F) << 14;
    if (bits < 8 || bits > 28) return "not 8 to 28 bits a sample";
    const uint64_t perPacket = 120 / uint64_t((bits + 6) / 7);
    const uint64_t packets = (samples + perPacket - 1) / perPacket;
    for (uint64_t k = 0, at = start + 21; k < packets; ++k, at += 127) {
        const uint8_t* p = file.get(at, 127, &got);
        if (got < 127 || p[0] != 0xF0 || p[1] != 0x7E || p[126] != 0xF7) return "an SDS data packet missing or damaged";
    }
    return "";
}

SvxLayout inspectSvx(int fd, uint64_t start, uint64_t fileSize) {
    FileWindow file(fd, fileSize);
    SvxLayout out;
    std::string vhdr, chan;
    size_t got = 0;
    const uint8_t* form = file.get(start, 12, &got);
    if (got < 12) return {"not an 8SVX file", "", 0, 0};
    const std::string type(reinterpret_cast<const char*>(form) + 8, 4);
    bool haveBody = false;
    // IFF chunks: a name and a 32-bit big-endian size, at even places.
    for (uint64_t at = start + 12, chunks = 0; !(haveBody && !vhdr.empty()); ++chunks) {
        const uint8_t* h = file.get(at, 8, &got);
        if (got < 8) break;
        if (chunks == kMaxSvxChunks) return {"more than 16384 chunks before the sound", "", 0, 0};
        const uint64_t size = uint64_t(h[4]) << 24 | uint64_t(h[5]) << 16 | uint64_t(h[6]) << 8 | h[7];
        const uint64_t body = at + 8;
        const std::string name(reinterpret_cast<const char*>(h), 4);
        // Only the fields libsndfile reads of each.
        const auto fields = [&](std::string& into, size_t n) {
            const uint8_t* b = file.get(body, n, &got);
            if (size >= n && got == n) into.assign(reinterpret_cast<const char*>(b), n);
            return !into.empty();
        };
        if (name == "VHDR" && vhdr.empty()) {
            if (!fields(vhdr, 20)) return {"short VHDR chunk", "", 0, 0};
        } else if (name == "CHAN" && chan.empty()) {
            if (!fields(chan, 4)) return {"short CHAN chunk", "", 0, 0};
        } else if (name == "BODY" && !haveBody) {
            haveBody = true;
            out.dataBegin = body;
            out.dataEnd = body + std::min(size, fileSize - std::min(body, fileSize));
        }
        if (size > fileSize - std::min(body, fileSize)) break;
        at = body + size + (size & 1);
    }
    if (vhdr.empty()) return {"no VHDR chunk", "", 0, 0};
    if (!haveBody) return {"no BODY chunk", "", 0, 0};
    const auto be32 = [](uint64_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    const uint64_t dataBytes = out.dataEnd - out.dataBegin;
    std::string chunks = type + "VHDR" + be32(20) + vhdr;
    if (!chan.empty()) chunks += "CHAN" + be32(4) + chan;
    chunks += "BODY" + be32(dataBytes);
    out.header = "FORM" + be32(chunks.size() + dataBytes + (dataBytes & 1)) + chunks;
    return out;
}

}  // namespace platform
