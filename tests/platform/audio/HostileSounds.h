#pragma once
// Ogg, Vorbis, Opus and FLAC streams built byte by byte, for the tests, the benchmarks and the fuzz
// seeds: pages with their checksums, a Vorbis setup header with codebooks added, Opus packets that
// decode to concealment, FLAC frames of constant silence; WAV files whose chunks sent libsndfile
// round for ever.
#include <cstdint>
#include <string>
#include <vector>

namespace hostilesounds {

inline uint32_t oggCrc(const std::string& bytes) {
    static const std::vector<uint32_t> table = [] {
        std::vector<uint32_t> t(256);
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i << 24;
            for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    uint32_t crc = 0;
    for (unsigned char c : bytes) crc = (crc << 8) ^ table[(crc >> 24) ^ c];
    return crc;
}

inline void putLE(std::string& s, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s += char(v >> (8 * i));
}

struct OggPage {
    uint8_t flags = 0;  // 1 continued, 2 first, 4 last
    int64_t granule = 0;
    uint32_t serial = 0;
    uint32_t sequence = 0;
    std::vector<uint8_t> lacing;
    std::string body;
};

inline std::string pageBytes(const OggPage& p) {
    std::string s = "OggS";
    s += char(0);
    s += char(p.flags);
    putLE(s, uint64_t(p.granule), 8);
    putLE(s, p.serial, 4);
    putLE(s, p.sequence, 4);
    putLE(s, 0, 4);
    s += char(p.lacing.size());
    s.append(p.lacing.begin(), p.lacing.end());
    s += p.body;
    const uint32_t crc = oggCrc(s);
    for (int i = 0; i < 4; ++i) s[22 + i] = char(crc >> (8 * i));
    return s;
}

// The pages of a well-formed stream, in order (no check beyond their framing).
inline std::vector<OggPage> readPages(const std::string& ogg) {
    std::vector<OggPage> pages;
    for (size_t at = 0; at + 27 <= ogg.size() && ogg.compare(at, 4, "OggS") == 0;) {
        OggPage p;
        p.flags = uint8_t(ogg[at + 5]);
        for (int i = 7; i >= 0; --i) p.granule = p.granule << 8 | uint8_t(ogg[at + 6 + i]);
        for (int i = 3; i >= 0; --i) p.serial = p.serial << 8 | uint8_t(ogg[at + 14 + i]);
        for (int i = 3; i >= 0; --i) p.sequence = p.sequence << 8 | uint8_t(ogg[at + 18 + i]);
        const size_t segments = uint8_t(ogg[at + 26]);
        size_t body = 0;
        for (size_t i = 0; i < segments; ++i) p.lacing.push_back(uint8_t(ogg[at + 27 + i])), body += p.lacing.back();
        p.body = ogg.substr(at + 27 + segments, body);
        at += 27 + segments + body;
        pages.push_back(std::move(p));
    }
    return pages;
}

// Whole packets as pages of up to `perPage` segments, each page's granule as given by
// `granuleAfter(packets ended so far)`.
template <typename Granule>
std::string packPages(const std::vector<std::string>& packets, uint32_t serial, uint32_t& sequence, bool first,
                      bool last, Granule granuleAfter, size_t perPage = 255) {
    std::string out;
    OggPage page;
    size_t ended = 0;
    const auto flush = [&](bool final) {
        page.serial = serial;
        page.sequence = sequence++;
        page.flags = uint8_t(page.flags | (first ? 2 : 0) | (final && last ? 4 : 0));
        first = false;
        page.granule = granuleAfter(ended);
        out += pageBytes(page);
        page = OggPage{};
    };
    for (size_t k = 0; k < packets.size(); ++k) {
        const std::string& packet = packets[k];
        size_t at = 0;
        do {
            const size_t lace = std::min<size_t>(255, packet.size() - at);
            if (page.lacing.size() == perPage) {
                flush(false);
                if (at > 0) page.flags = 1;
            }
            page.lacing.push_back(uint8_t(lace));
            page.body += packet.substr(at, lace);
            at += lace;
            if (lace < 255) break;
        } while (true);
        ++ended;
    }
    flush(true);
    return out;
}

// Vorbis's bit packing: from the least significant bit of each byte.
struct BitWriter {
    std::string bytes;
    uint64_t bits = 0;
    void put(uint64_t v, int n) {
        for (int i = 0; i < n; ++i, ++bits) {
            if (bits % 8 == 0) bytes += '\0';
            if ((v >> i) & 1) bytes.back() = char(uint8_t(bytes.back()) | (1u << (bits % 8)));
        }
    }
};

struct BitCursor {
    const std::string& bytes;
    uint64_t at = 0;
    uint64_t get(int n) {
        uint64_t v = 0;
        for (int i = 0; i < n; ++i, ++at)
            if (at / 8 < bytes.size()) v |= uint64_t((uint8_t(bytes[at / 8]) >> (at % 8)) & 1) << i;
        return v;
    }
};

inline int ilog(uint64_t v) {
    int n = 0;
    for (; v; v >>= 1) ++n;
    return n;
}

// A codebook of `entries` (3 or more) entries whose code lengths make a whole tree (ordered: a run
// one bit shorter, then the rest), and with `lookupDims` > 0 a lookup table of type 2 of that many
// dimensions, one bit a value.
inline void putCodebook(BitWriter& w, uint32_t entries, uint32_t lookupDims = 0) {
    const int length = ilog(entries - 1);
    const uint32_t shorter = (1u << length) - entries;
    w.put(0x564342, 24);
    w.put(lookupDims ? lookupDims : 1, 16);
    w.put(entries, 24);
    w.put(1, 1);  // ordered
    w.put(uint32_t(length - 2), 5);
    w.put(shorter, ilog(entries));
    w.put(entries - shorter, ilog(entries - shorter));
    if (!lookupDims) {
        w.put(0, 4);
        return;
    }
    w.put(2, 4);
    w.put(0, 32), w.put(0, 32);
    w.put(0, 4);  // one bit a value
    w.put(0, 1);
    for (uint64_t i = 0; i < uint64_t(entries) * lookupDims; ++i) w.put(0, 1);
}

// The bit where a setup header's codebooks end (after "\x05vorbis" and the count).
inline uint64_t codebooksEnd(const std::string& setup) {
    BitCursor r{setup, 7 * 8};
    const uint64_t books = r.get(8) + 1;
    for (uint64_t b = 0; b < books; ++b) {
        r.get(24);
        const uint64_t dims = r.get(16), entries = r.get(24);
        if (r.get(1)) {
            uint64_t at = 0;
            r.get(5);
            while (at < entries) at += r.get(ilog(entries - at));
        } else {
            const bool sparse = r.get(1);
            for (uint64_t e = 0; e < entries; ++e)
                if (!sparse || r.get(1)) r.get(5);
        }
        const uint64_t lookup = r.get(4);
        if (lookup == 1 || lookup == 2) {
            r.get(64);
            const uint64_t valueBits = r.get(4) + 1;
            r.get(1);
            uint64_t values = entries * dims;
            if (lookup == 1) {
                values = 0;
                for (uint64_t v = 1;; ++v) {
                    uint64_t p = 1;
                    for (uint64_t d = 0; d < dims && p <= entries; ++d) p *= v;
                    if (p > entries) break;
                    values = v;
                }
            }
            r.at += values * valueBits;
        }
    }
    return r.at;
}

// `ogg` (one Vorbis stream as libvorbis writes it: the identification header alone on the first
// page, the comment and setup headers ending a page) with its three header packets changed by
// `change`, paged again.
template <typename Change>
std::string vorbisWithHeaders(const std::string& ogg, Change change) {
    std::vector<OggPage> pages = readPages(ogg);
    if (pages.size() < 3) return "";
    std::vector<std::string> headers(1);
    size_t page = 0;
    for (; page < pages.size() && headers.size() <= 3; ++page) {
        size_t off = 0;
        for (uint8_t lace : pages[page].lacing) {
            headers.back() += pages[page].body.substr(off, lace);
            off += lace;
            if (lace < 255) headers.emplace_back();
        }
    }
    if (headers.size() < 4) return "";
    headers.pop_back();
    change(headers);
    uint32_t sequence = 0;
    const uint32_t serial = pages[0].serial;
    std::string out = packPages({headers[0]}, serial, sequence, true, false, [](size_t) { return 0; });
    out += packPages({headers[1], headers[2]}, serial, sequence, false, false, [](size_t) { return 0; });
    for (; page < pages.size(); ++page) {
        pages[page].sequence = sequence++;
        out += pageBytes(pages[page]);
    }
    return out;
}

// The same with `added` codebooks after the setup header's own, which nothing refers to; `write`
// puts each.
template <typename Write>
std::string vorbisWithCodebooks(const std::string& ogg, int added, Write write) {
    return vorbisWithHeaders(ogg, [&](std::vector<std::string>& headers) {
        const std::string& setup = headers[2];
        const uint64_t end = codebooksEnd(setup);
        BitCursor r{setup, 0};
        BitWriter w;
        for (int i = 0; i < 7; ++i) w.put(r.get(8), 8);
        w.put(r.get(8) + uint64_t(added), 8);
        while (r.at < end) w.put(r.get(1), 1);
        for (int i = 0; i < added; ++i) write(w, i);
        while (r.at < uint64_t(setup.size()) * 8) w.put(r.get(1), 1);
        headers[2] = w.bytes;
    });
}

// Opus packets of two bytes (a code-3 table of contents for two 60 ms SILK frames of no bytes):
// 120 ms of concealment each, the most a packet holds, `perPage` to a page; at 48 kHz.
// With `streams` > 0, the header maps the channels (family 1) to that many streams, the first pair
// coupled.
inline std::string opusConcealment(size_t packets, int channels = 2, size_t perPage = 255, int streams = 0) {
    std::string head = "OpusHead";
    head += char(1), head += char(channels);
    putLE(head, 312, 2);
    putLE(head, 48000, 4);
    putLE(head, 0, 2);
    head += char(streams > 0 ? 1 : 0);
    if (streams > 0) {
        head += char(streams), head += char(channels > 1 ? 1 : 0);
        for (int c = 0; c < channels; ++c) head += char(c);
    }
    std::string tags = "OpusTags";
    putLE(tags, 0, 4), putLE(tags, 0, 4);
    uint32_t sequence = 0;
    std::string out = packPages({head}, 1, sequence, true, false, [](size_t) { return 0; });
    out += packPages({tags}, 1, sequence, false, false, [](size_t) { return 0; });
    const std::string packet = {char(3 << 3 | 3), char(2)};
    out += packPages(std::vector<std::string>(packets, packet), 1, sequence, false, true,
                     [](size_t ended) { return int64_t(ended) * 5760; }, perPage);
    return out;
}

inline uint8_t flacCrc8(const std::string& s) {
    uint8_t crc = 0;
    for (unsigned char c : s) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = uint8_t((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

inline uint16_t flacCrc16(const std::string& s) {
    uint16_t crc = 0;
    for (unsigned char c : s) {
        crc ^= uint16_t(c << 8);
        for (int k = 0; k < 8; ++k) crc = uint16_t((crc & 0x8000) ? (crc << 1) ^ 0x8005 : crc << 1);
    }
    return crc;
}

// A metadata block of `type` holding `body`, for flacSilence; the last one says so.
inline std::string flacBlock(int type, const std::string& body, bool last) {
    return std::string{char(type | (last ? 0x80 : 0)), char(body.size() >> 16), char(body.size() >> 8), char(body.size())} + body;
}

// A FLAC stream of `frames` frames of `blockSize` samples of 16-bit stereo silence at 44.1 kHz,
// each a constant subframe a channel (17-19 bytes a frame); STREAMINFO counts them all
// (`declared`) or gives no count, as when written to a pipe. `blocks` (flacBlock's) follow it.
inline std::string flacSilence(uint32_t frames, uint32_t blockSize, bool declared = true, const std::string& blocks = "") {
    std::string out = "fLaC";
    out += char(blocks.empty() ? 0x80 : 0), out += char(0), out += char(0), out += char(34);
    const uint64_t total = declared ? uint64_t(frames) * blockSize : 0;
    const auto be = [&](uint64_t v, int bytes) {
        for (int i = bytes - 1; i >= 0; --i) out += char(v >> (8 * i));
    };
    be(blockSize, 2), be(blockSize, 2), be(0, 3), be(0, 3);
    // 20 bits of rate, 3 of channels - 1, 5 of bits - 1, 36 of total samples.
    be(uint64_t(44100) << 44 | uint64_t(1) << 41 | uint64_t(15) << 36 | total, 8);
    out += std::string(16, '\0');
    out += blocks;
    for (uint32_t n = 0; n < frames; ++n) {
        std::string frame = {char(0xFF), char(0xF8), char(7 << 4 | 9), char(1 << 4 | 4 << 1)};
        if (n < 0x80) {
            frame += char(n);
        } else if (n < 0x800) {
            frame += char(0xC0 | n >> 6), frame += char(0x80 | (n & 0x3F));
        } else if (n < 0x10000) {
            frame += char(0xE0 | n >> 12), frame += char(0x80 | ((n >> 6) & 0x3F)), frame += char(0x80 | (n & 0x3F));
        } else {
            frame += char(0xF0 | n >> 18), frame += char(0x80 | ((n >> 12) & 0x3F));
            frame += char(0x80 | ((n >> 6) & 0x3F)), frame += char(0x80 | (n & 0x3F));
        }
        frame += char((blockSize - 1) >> 8), frame += char(blockSize - 1);
        frame += char(flacCrc8(frame));
        frame += std::string(6, '\0');  // two constant subframes of the value 0
        const uint16_t crc = flacCrc16(frame);
        frame += char(crc >> 8), frame += char(crc);
        out += frame;
    }
    return out;
}

// A RIFF chunk: its id, its size as given (or the body's), its body, a pad byte when odd.
inline std::string riffChunk(const std::string& id, const std::string& body, bool bigEndian = false,
                             int64_t size = -1) {
    const uint32_t n = size < 0 ? uint32_t(body.size()) : uint32_t(size);
    std::string out = id;
    for (int i = 0; i < 4; ++i) out += char(n >> (bigEndian ? 24 - 8 * i : 8 * i));
    return out + body + (body.size() % 2 ? std::string(1, '\0') : "");
}

// "RIFF" or "RIFX", its size, "WAVE", then `chunks`.
inline std::string riffWave(const std::string& chunks, bool bigEndian = false) {
    return riffChunk(bigEndian ? "RIFX" : "RIFF", "WAVE" + chunks, bigEndian);
}

struct WavShape {
    const char* name;
    std::string bytes;
};

// Chunks on which libsndfile's walk of a WAV file steps back and reads the same ones for ever (an
// entry of 2 GiB or more is a step back; the first four files are under 100 bytes), each a 16-bit
// mono file at 22,050 Hz whose data chunk, after them, holds the samples 1, 2, 3 and 4.
inline std::vector<WavShape> loopingWavShapes() {
    const auto fmt = [](bool big) {
        std::string body;
        // PCM, one channel, 22,050 Hz, 44,100 bytes a second, 2 bytes a frame, 16 bits.
        const uint32_t fields[][2] = {{1, 2}, {1, 2}, {22050, 4}, {44100, 4}, {2, 2}, {16, 2}};
        for (const auto& [v, n] : fields)
            for (uint32_t i = 0; i < n; ++i) body += char(v >> (big ? 8 * (n - 1 - i) : 8 * i));
        return riffChunk("fmt ", body, big);
    };
    const auto data = [](bool big) {
        std::string body;
        for (int v = 1; v <= 4; ++v) body += big ? std::string{'\0', char(v)} : std::string{char(v), '\0'};
        return riffChunk("data", body, big);
    };
    // An entry stepping back onto its own header.
    const auto back = [](bool big = false) { return riffChunk("LIST", "", big, 0xFFFFFFF8); };
    std::string emptyLists;
    for (int i = 0; i < 20; ++i) emptyLists += riffChunk("LIST", "INFO");
    return {
        // Read as a LIST chunk.
        {"a top-level INFO chunk", riffWave(fmt(false) + riffChunk("INFO", "INFO" + back()) + data(false))},
        // A marker of its own, without a size, which a walk of entries takes for one.
        {"a bare INFO marker among a LIST's entries", riffWave(fmt(false) + riffChunk("LIST", "INFOINFO" + back()) + data(false))},
        // Backed out of: the list's entries after it are read as chunks.
        {"a data chunk inside a LIST",
         riffWave(fmt(false) + riffChunk("LIST", "INFO" + riffChunk("data", std::string(4, '\0')) + riffChunk("LIST", "INFO" + back())) +
                  data(false))},
        {"big-endian RIFX with a looping LIST",
         riffWave(fmt(true) + riffChunk("LIST", "INFO" + riffChunk("LIST", "INFO", true) + back(true), true) + data(true), true)},
        {"a LIST entry of 2 GiB or more", riffWave(fmt(false) + riffChunk("LIST", "INFO" + emptyLists + back()) + data(false))},
    };
}

}  // namespace hostilesounds
