#pragma once
// TIFF files laid out by hand, classic or BigTIFF, little-endian: every strip or tile names the same
// stored bytes, as a hostile file may. Header-only and without libtiff, so benchmarks and fuzz seeds
// build the same files as the tests.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct TiffLayout {
    uint32_t width = 1, height = 1;
    uint32_t tileWidth = 0, tileLength = 0;  // 0: strips
    uint32_t rowsPerStrip = 0;               // 0: one strip
    uint16_t samples = 1;                    // RGB when 3 or more, the rest extra samples
    uint16_t bits = 8;
    uint16_t compression = 1;
    uint16_t predictor = 1;
    std::string payload;  // the bytes every strip or tile names
    size_t padding = 0;   // zero bytes after the payload, inside every piece's byte count
    bool big = false;     // BigTIFF: 8-byte offsets and counts
    uint16_t tagsNamingPayload = 0;  // unknown tags (40000 on) whose values are the payload's bytes
};

inline size_t tiffLayoutPieces(const TiffLayout& t) {
    if (t.tileWidth && t.tileLength)
        return size_t((t.width + t.tileWidth - 1) / t.tileWidth) * ((t.height + t.tileLength - 1) / t.tileLength);
    const uint32_t rows = t.rowsPerStrip ? std::min(t.rowsPerStrip, t.height) : t.height;
    return (t.height + rows - 1) / rows;
}

inline std::string tiffLayoutBytes(const TiffLayout& t) {
    const bool tiled = t.tileWidth && t.tileLength;
    const size_t pieces = tiffLayoutPieces(t);
    const unsigned word = t.big ? 8 : 4;
    std::string out = t.big ? std::string("II+\0\x08\0\0\0", 8) + std::string(8, '\0') : std::string("II*\0\0\0\0\0", 8);
    auto put = [](std::string& s, uint64_t v, unsigned n) {
        for (unsigned i = 0; i < n; ++i) s += char(v >> (8 * i));
    };
    auto patch = [](std::string& s, size_t at, uint64_t v, unsigned n) {
        for (unsigned i = 0; i < n; ++i) s[at + i] = char(v >> (8 * i));
    };
    const uint64_t payloadAt = out.size();
    out += t.payload;
    out.append(t.padding, '\0');
    const uint64_t pieceBytes = t.payload.size() + t.padding;

    struct Entry {
        uint16_t tag, type;
        std::vector<uint64_t> values;
    };
    const uint16_t wide = t.big ? 16 : 4;  // LONG8 or LONG
    std::vector<Entry> entries = {
        {256, 4, {t.width}},
        {257, 4, {t.height}},
        {258, 3, std::vector<uint64_t>(t.samples, t.bits)},
        {259, 3, {t.compression}},
        {262, 3, {uint64_t(t.samples >= 3 ? 2 : 1)}},
        {277, 3, {t.samples}},
        {284, 3, {1}},
    };
    const std::vector<uint64_t> offsets(pieces, payloadAt), counts(pieces, pieceBytes);
    if (tiled) {
        entries.push_back({322, 4, {t.tileWidth}});
        entries.push_back({323, 4, {t.tileLength}});
        entries.push_back({324, wide, offsets});
        entries.push_back({325, wide, counts});
    } else {
        entries.push_back({273, wide, offsets});
        entries.push_back({278, 4, {t.rowsPerStrip ? t.rowsPerStrip : t.height}});
        entries.push_back({279, wide, counts});
    }
    if (t.predictor != 1) entries.push_back({317, 3, {t.predictor}});
    for (uint16_t i = 0; i < t.tagsNamingPayload; ++i) entries.push_back({uint16_t(40000 + i), 1, {}});
    const unsigned colours = t.samples >= 3 ? 3 : 1;
    if (t.samples > colours) entries.push_back({338, 3, std::vector<uint64_t>(t.samples - colours, 0)});
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });

    while (out.size() % 2) out += '\0';
    patch(out, t.big ? 8 : 4, out.size(), word);
    const size_t entrySize = t.big ? 20 : 12;
    const size_t directoryAt = out.size();
    put(out, entries.size(), t.big ? 8 : 2);
    out.append(entries.size() * entrySize + word, '\0');
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        const unsigned size = e.type == 3 ? 2 : e.type == 4 ? 4 : 8;
        std::string data;
        for (uint64_t v : e.values) put(data, v, size);
        const size_t at = directoryAt + (t.big ? 8 : 2) + i * entrySize;
        patch(out, at, e.tag, 2);
        patch(out, at + 2, e.type, 2);
        if (e.tag >= 40000) {  // the payload's bytes, named where they lie
            patch(out, at + 4, t.payload.size(), word);
            patch(out, at + 4 + word, payloadAt, word);
            continue;
        }
        patch(out, at + 4, e.values.size(), word);
        if (data.size() <= word) {
            for (size_t b = 0; b < data.size(); ++b) out[at + 4 + word + b] = data[b];
        } else {
            while (out.size() % 2) out += '\0';
            patch(out, at + 4 + word, out.size(), word);
            out += data;
        }
    }
    return out;
}

}  // namespace testsupport
