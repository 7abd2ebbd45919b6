// Writes hostile seed inputs for every fuzz target: "<folder>/<target>/<shape>". The shapes are the
// ones readers must refuse cheaply: lists nested far deeper than any real file (binary and XML),
// binary lists whose containers are shared or contain themselves or that share one text or data leaf
// thousands of times, small streams that inflate far past any budget, and headers that lie about the
// sizes behind them, integers of every width the binary format names, a byte-order mark before each
// magic, images that claim huge sizes, and lists and archives shared up to the very edge of the
// list reader's budget. Each target gets them raw and,
// where its input has a framing of its own, framed so that they reach the reader.
//   make_fuzz_seeds <folder>
#include <zlib.h>

#include <cstdio>
#include <jpeglib.h>
#include <sndfile.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "framework/ghosts/GameEngineGhost.h"
#include "framework/online/GameEngineMultiplayer.h"
#include "framework/services/GameEngineKeys.h"
#include "framework/services/NSDataExtension.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/PropertyList.h"
#include "tests/support/HeavyImages.h"
#include "tests/support/JpegWriter.h"
#include "tests/platform/audio/HostileSounds.h"
#include "tests/support/PlistBuilders.h"
#include "tests/support/TiffLayouts.h"
#include "tools/support/HandMadePlists.h"

namespace {

using handmade::binaryArrays;
using Bytes = std::vector<uint8_t>;
using Seeds = std::map<std::string, std::string>;

void put(std::string& s, uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) s += char((v >> (8 * i)) & 0xff);
}

void putLE32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 0xff);
}

std::string nestedBinary(uint32_t levels, int refSize, int offsetSize) {
    std::vector<std::vector<uint32_t>> children(levels);
    for (uint32_t i = 0; i + 1 < levels; ++i) children[i] = {i + 1};
    return binaryArrays(children, refSize, offsetSize);
}

// Each container refers to the next one twice: 2^levels values once unfolded.
std::string sharedBinary(uint32_t levels) {
    std::vector<std::vector<uint32_t>> children(levels + 1);
    for (uint32_t i = 0; i < levels; ++i) children[i] = {i + 1, i + 1};
    return binaryArrays(children, 1, 1);
}

std::string nestedXml(uint32_t levels, const std::string& open, const std::string& close) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
    for (uint32_t i = 0; i < levels; ++i) xml += open;
    for (uint32_t i = 0; i < levels; ++i) xml += close;
    return xml + "</plist>\n";
}

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::string gzip(const std::string& s) { return text(gzipDeflate(bytes(s)).value_or(Bytes{})); }
std::string zlib(const std::string& s) { return text(zlibDeflate(bytes(s)).value_or(Bytes{})); }
std::string cipher(const std::string& s, const char* key) { return text(encrypt(bytes(s), key)); }

std::string base64(const std::string& in) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        uint32_t v = uint32_t(uint8_t(in[i])) << 16 | uint32_t(uint8_t(in[i + 1])) << 8 | uint8_t(in[i + 2]);
        for (int k = 3; k >= 0; --k) out += alphabet[(v >> (6 * k)) & 63];
    }
    if (i < in.size()) {
        uint32_t v = uint32_t(uint8_t(in[i])) << 16 | (i + 1 < in.size() ? uint32_t(uint8_t(in[i + 1])) << 8 : 0);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += i + 1 < in.size() ? alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// 32 MiB of zeros: about 32 kB compressed, past every inflate budget the readers set.
const std::string& zeros() {
    static const std::string z(32u << 20, '\0');
    return z;
}

// A 20-byte ghost header (version 1): configuration and records placed behind it.
std::string ghostHeader(uint32_t configurationLength, uint32_t recordsLength) {
    std::string h;
    putLE32(h, 1);
    putLE32(h, 20);
    putLE32(h, configurationLength);
    putLE32(h, 20 + configurationLength);
    putLE32(h, recordsLength);
    return h;
}

// Binary lists written object by object, so that every integer width can be used. An integer of
// marker 0x1n is 2^n bytes, big-endian; widths past 64 bytes keep only their first 64 bytes, so the
// integer runs on into what follows (a width no file can hold is refused by any reader).
std::string wideInt(int n, uint64_t value, uint8_t fill = 0) {
    std::string s(1, char(0x10 | n));
    const size_t width = size_t(1) << n;
    const size_t kept = std::min<size_t>(width, 64);
    for (size_t i = 0; i < kept; ++i) {
        const size_t fromEnd = width - 1 - i;  // byte i counts 256^fromEnd
        s += fromEnd < 8 ? char((value >> (8 * fromEnd)) & 0xff) : char(fill);
    }
    return s;
}

// A container or leaf whose count or length is written as an integer of width 2^n (n < 0: in the
// marker, as writers do for counts under 15).
std::string sized(uint8_t marker, int n, uint64_t count) {
    if (n < 0) return std::string(1, char(marker | count));
    return std::string(1, char(marker | 0x0f)) + wideInt(n, count);
}

std::string refs1(const std::vector<uint32_t>& refs) {
    std::string s;
    for (uint32_t r : refs) s += char(r);
    return s;
}

// Objects (at most 255, one-byte references) behind "bplist00", object 0 the root.
std::string bplist(const std::vector<std::string>& objects) {
    std::string out = "bplist00";
    std::vector<uint64_t> offsets;
    for (const std::string& o : objects) {
        offsets.push_back(out.size());
        out += o;
    }
    const uint64_t table = out.size();
    const int offsetSize = table < 256 ? 1 : table < 65536 ? 2 : 4;
    for (uint64_t o : offsets) put(out, o, offsetSize);
    out += std::string(6, '\0');
    out += char(offsetSize);
    out += char(1);
    put(out, objects.size(), 8);
    put(out, 0, 8);
    put(out, table, 8);
    return out;
}

// Every integer width (markers 0x10-0x1F) on counts, text and data lengths, and integers. The counts
// carry the shape that once took the game down: 30 arrays (or dictionaries) each naming the next
// twice, 2^30 values unfolded from a few hundred bytes.
Seeds integerWidthSeeds() {
    Seeds s;
    for (int n = 0; n < 16; ++n) {
        const std::string w = "width_" + std::to_string(size_t(1) << n) + "_";
        std::vector<std::string> arrays, dicts;
        for (uint32_t i = 0; i < 30; ++i) arrays.push_back(sized(0xA0, n, 2) + refs1({i + 1, i + 1}));
        arrays.push_back(sized(0xA0, n, 0));
        s[w + "array_count"] = bplist(arrays);
        // Dictionaries: object 31 is the one key, "k".
        for (uint32_t i = 0; i < 30; ++i) dicts.push_back(sized(0xD0, n, 1) + refs1({31, i + 1}));
        dicts.push_back(sized(0xD0, n, 0));
        dicts.push_back("\x51k");
        s[w + "dict_count"] = bplist(dicts);
        // One leaf of 200 units named 100 times by the root.
        const std::vector<uint32_t> hundred(100, 1);
        s[w + "ascii_length"] = bplist({sized(0xA0, 0, 100) + refs1(hundred),
                                       sized(0x50, n, 200) + std::string(200, 'a')});
        std::string units;
        for (int i = 0; i < 200; ++i) units += std::string("\x00\xe9", 2);
        s[w + "utf16_length"] = bplist({sized(0xA0, 0, 100) + refs1(hundred), sized(0x60, n, 200) + units});
        s[w + "data_length"] = bplist({sized(0xA0, 0, 100) + refs1(hundred), sized(0x40, n, 200) + std::string(200, 'd')});
        // An integer with every byte set: -1 at 8 bytes, past 64 bits beyond.
        s[w + "integer"] = bplist({sized(0xA0, -1, 3) + refs1({1, 2, 1}), wideInt(n, ~uint64_t(0), 0xff), wideInt(n, 1)});
    }
    // Lengths and counts that claim far more than the file holds, at 8 and 16 bytes.
    for (int n : {3, 4}) {
        const std::string w = "width_" + std::to_string(size_t(1) << n) + "_";
        s[w + "ascii_length_lying"] = bplist({sized(0xA0, -1, 1) + refs1({1}), sized(0x50, n, ~uint64_t(0) >> 1) + "aa"});
        s[w + "data_length_lying"] = bplist({sized(0xA0, -1, 1) + refs1({1}), sized(0x40, n, ~uint64_t(0)) + "dd"});
        s[w + "array_count_lying"] = bplist({sized(0xA0, n, uint64_t(1) << 40) + refs1({1, 1}), sized(0xA0, -1, 0)});
    }
    return s;
}

std::string pngChunk(const std::string& type, const std::string& body) {
    std::string c;
    put(c, body.size(), 4);
    const std::string typed = type + body;
    c += typed;
    put(c, crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size())), 4);
    return c;
}

// An RGBA PNG of the given size whose pixel data is `rows` (filter bytes included), compressed.
std::string png(uint32_t width, uint32_t height, const std::string& rows) {
    std::string header;
    put(header, width, 4);
    put(header, height, 4);
    header += std::string("\x08\x06\x00\x00\x00", 5);
    return "\x89PNG\r\n\x1a\n" + pngChunk("IHDR", header) + pngChunk("IDAT", zlib(rows)) + pngChunk("IEND", "");
}

// A baseline JPEG's markers up to its frame header, claiming the given size, then the end.
std::string jpegHeader(uint16_t width, uint16_t height) {
    std::string j = "\xff\xd8\xff\xe0";
    j += std::string("\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 16);
    j += std::string("\xff\xc0\x00\x11\x08", 5);
    put(j, height, 2);
    put(j, width, 2);
    j += std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10);
    return j + "\xff\xd9";
}

// A gradient as libjpeg writes it; `configure` sets the coding after the defaults. `side` (non-zero)
// relabels it to that many pixels a side.
std::string gradientJpeg(unsigned width, unsigned height, bool fourInks, uint16_t side,
                         const testsupport::JpegConfigure& configure) {
    std::vector<uint8_t> row(size_t(width) * (fourInks ? 4 : 3));
    const std::string j = testsupport::libjpegBytes(
        width, height, fourInks ? 4 : 3, fourInks ? JCS_CMYK : JCS_RGB,
        [&](unsigned y) {
            for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(i * 4 + y * 5);
            return row.data();
        },
        configure);
    return side ? testsupport::relabelledJpeg(j, side) : j;
}

// A 64 x 48 gradient with a restart marker every two MCUs (five markers), without its last restart
// marker: its last interval is skipped up to the end marker, as libjpeg skips it. `side` (non-zero)
// relabels it to that many pixels a side.
std::string jpegWithoutLastRestart(uint16_t side) {
    std::string j = gradientJpeg(64, 48, false, side, [](jpeg_compress_struct& c) { c.restart_interval = 2; });
    const size_t last = j.rfind(std::string{char(0xFF), char(0xD4)});
    if (last != std::string::npos) j.erase(last, 2);
    return j;
}

// An 8 x 8 gradient: arithmetic-coded or Huffman, sequential or progressive, RGB or YCCK.
std::string smallJpeg(bool arithmetic, bool progressive, bool ycck, uint16_t side) {
    return gradientJpeg(8, 8, ycck, side, [&](jpeg_compress_struct& c) {
        if (ycck) jpeg_set_colorspace(&c, JCS_YCCK);
        if (progressive) jpeg_simple_progression(&c);
        c.arith_code = arithmetic ? TRUE : FALSE;
    });
}

// What libtiff writes of a file that `write` fills, through a temporary file; empty when it cannot.
template <class Write>
std::string libtiffBytes(Write write) {
    char path[] = "/tmp/make_seeds_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return "";
    close(fd);
    TIFF* tif = TIFFOpen(path, "wl");
    if (!tif) {
        unlink(path);
        return "";
    }
    write(tif);
    TIFFClose(tif);
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    unlink(path);
    return bytes.str();
}

// Sets a SHORT or LONG field of a little-endian TIFF's first directory.
std::string setTiffField(std::string t, uint16_t tag, uint32_t value) {
    auto u16 = [&](size_t at) { return size_t(uint8_t(t[at])) | size_t(uint8_t(t[at + 1])) << 8; };
    const size_t ifd = u16(4) | u16(6) << 16;
    for (size_t i = 0; ifd + 2 + 12 * (i + 1) <= t.size() && i < u16(ifd); ++i) {
        const size_t at = ifd + 2 + 12 * i;
        if (u16(at) != tag) continue;
        const size_t size = u16(at + 2) == 3 ? 2 : 4;
        for (size_t b = 0; b < size; ++b) t[at + 8 + b] = char(value >> (8 * b));
    }
    return t;
}

// A flat TIFF as libtiff writes it in one strip: 8-bit gray and alpha, or a blank one-bit page.
// `side` (non-zero) relabels width, height and rows per strip.
std::string flatTiff(uint32_t width, uint32_t height, bool bilevel, uint16_t compression, uint32_t side) {
    std::string t = libtiffBytes([&](TIFF* tif) {
        const uint16_t samples = bilevel ? 1 : 2;
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(bilevel ? 1 : 8));
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, bilevel ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
        if (!bilevel) {
            const uint16_t kind = EXTRASAMPLE_UNASSALPHA;
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(1), &kind);
        }
        std::vector<uint8_t> row(bilevel ? (width + 7) / 8 : width * samples, 0);
        for (uint32_t y = 0; y < height; ++y) TIFFWriteScanline(tif, row.data(), y, 0);
    });
    if (!side || t.size() < 8 || t[0] != 'I') return t;
    for (uint16_t tag : {256, 257, 278}) t = setTiffField(std::move(t), tag, side);
    return t;
}

// A TIFF libtiff writes a strip at a time, every strip `strip` (rows x row bytes, of the given
// samples and bits), with the codec's own fields set by `setup`; empty when libtiff lacks the codec.
std::string stripTiff(uint32_t width, uint32_t height, uint16_t samples, uint16_t bits, uint16_t compression,
                      uint32_t rowsPerStrip, const std::vector<uint8_t>& strip, void (*setup)(TIFF*) = nullptr) {
    if (!TIFFIsCODECConfigured(compression)) return "";
    return libtiffBytes([&](TIFF* tif) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
                     bits == 1 ? PHOTOMETRIC_MINISWHITE : samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
        if (samples == 4) {
            const uint16_t kind = EXTRASAMPLE_UNASSALPHA;
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(1), &kind);
        }
        TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
        if (setup) setup(tif);
        const uint32_t strips = (height + rowsPerStrip - 1) / rowsPerStrip;
        for (uint32_t i = 0; i < strips; ++i)
            TIFFWriteEncodedStrip(tif, i, const_cast<uint8_t*>(strip.data()), tmsize_t(strip.size()));
    });
}

// One colour as cjpeg -arithmetic writes it: a few bytes of scan at any size.
std::string flatArithmeticJpeg(unsigned side, bool gray) {
    const std::vector<uint8_t> row(size_t(side) * (gray ? 1 : 3), 0x80);
    return testsupport::libjpegBytes(side, side, gray ? 1 : 3, gray ? JCS_GRAYSCALE : JCS_RGB,
                                     [&](unsigned) { return row.data(); }, [](jpeg_compress_struct& c) { c.arith_code = TRUE; });
}

// Four inks at full resolution in libjpeg's simple progression, arithmetic-coded, one colour: a
// few hundred bytes that keep every coefficient of the picture, then its RGBA rows.
std::string flatProgressiveCmykJpeg(unsigned side) {
    const std::vector<uint8_t> row(size_t(side) * 4, 0x80);
    return testsupport::libjpegBytes(side, side, 4, JCS_CMYK, [&](unsigned) { return row.data(); },
                                     [](jpeg_compress_struct& c) {
                                         c.arith_code = TRUE;
                                         jpeg_simple_progression(&c);
                                     });
}

// A little-endian TIFF with one directory of short or long entries (tag, value), then `tail`.
std::string tiff(const std::vector<std::pair<uint16_t, uint32_t>>& entries, const std::string& tail = "") {
    std::string t = std::string("II*\0", 4);
    putLE32(t, 8);
    t += char(entries.size() & 0xff);
    t += char(entries.size() >> 8);
    for (auto [tag, value] : entries) {
        t += char(tag & 0xff);
        t += char(tag >> 8);
        t += std::string("\x04\x00", 2);  // LONG
        putLE32(t, 1);
        putLE32(t, value);
    }
    putLE32(t, 0);
    return t + tail;
}

// Images whose headers claim far more than their bytes hold.
Seeds hugeImageSeeds() {
    Seeds s;
    // 16384 x 16384 RGBA (1 GiB decoded) with one row of data.
    s["png_claims_16384"] = png(16384, 16384, std::string(1 + 16384 * 4, '\0'));
    s["png_claims_16384_wide"] = png(16384, 1, std::string(1 + 16384 * 4, '\0'));
    s["jpeg_claims_65500"] = jpegHeader(65500, 65500);
    s["jpeg_claims_16384"] = jpegHeader(16384, 16384);
    s["jpeg_last_restart_missing"] = jpegWithoutLastRestart(0);
    s["jpeg_last_restart_missing_claims_16384"] = jpegWithoutLastRestart(16384);
    // 4096 x 4096, uncompressed, one strip whose byte count claims 2 GiB (and one claiming 64 kB
    // strips at a ratio past any compression), and a strip table that claims 65535 strips.
    const std::string strip(64, '\x7f');
    s["tiff_strip_count_lies"] = tiff({{256, 4096}, {257, 4096}, {258, 8}, {259, 1}, {262, 1}, {273, 122},
                                       {277, 1}, {278, 4096}, {279, 0x7fffffff}}, strip);
    s["tiff_strip_small_claims_rows"] = tiff({{256, 16384}, {257, 16384}, {258, 8}, {259, 8}, {262, 1}, {273, 122},
                                              {277, 1}, {278, 16384}, {279, 64}}, strip);
    std::string manyStrips = tiff({{256, 4096}, {257, 4096}, {258, 8}, {259, 1}, {262, 1}, {273, 122},
                                   {277, 1}, {278, 1}, {279, 64}}, strip);
    // The offsets entry (the sixth) claims 65535 values where one is.
    manyStrips[10 + 5 * 12 + 4] = char(0xff);
    manyStrips[10 + 5 * 12 + 5] = char(0xff);
    s["tiff_strip_table_lies"] = manyStrips;
    // Arithmetic coding makes up the rest of a picture from zeros after its data: 8 x 8 pixels
    // relabelled 16384 a side, sequential and progressive, and a progressive Huffman one whose
    // coefficients libjpeg would hold all at once; a whole YCCK one.
    s["jpeg_arithmetic_claims_16384"] = smallJpeg(true, false, false, 16384);
    s["jpeg_arithmetic"] = smallJpeg(true, false, false, 0);
    s["jpeg_progressive_claims_16384"] = smallJpeg(false, true, false, 16384);
    s["jpeg_progressive_arithmetic_claims_16384"] = smallJpeg(true, true, false, 16384);
    s["jpeg_ycck"] = smallJpeg(false, false, true, 0);
    // Flat TIFFs in codecs that pack them far past deflate: a transparent layer in Zstd, a blank
    // page in Group 4, and both relabelled 16384 a side.
    s["tiff_zstd_flat"] = flatTiff(1024, 1024, false, COMPRESSION_ZSTD, 0);
    s["tiff_zstd_flat_claims_16384"] = flatTiff(1024, 1024, false, COMPRESSION_ZSTD, 16384);
    s["tiff_lzma_flat"] = flatTiff(1024, 1024, false, COMPRESSION_LZMA, 0);
    s["tiff_g4_blank"] = flatTiff(1728, 2200, true, COMPRESSION_CCITTFAX4, 0);
    s["tiff_g4_blank_claims_16384"] = flatTiff(1728, 2200, true, COMPRESSION_CCITTFAX4, 16384);
    // Past every picture's pixel budget as libtiff writes them: a blank 16384 x 16384 page in Group 4
    // (2 kB), 16384 x 16384 RGBA in 16 Zstd strips (33 kB); and at it, a blank 4096 x 4096 page.
    s["tiff_g4_blank_16384"] = stripTiff(16384, 16384, 1, 1, COMPRESSION_CCITTFAX4, 16384,
                                         std::vector<uint8_t>(size_t(16384) * 2048, 0));
    s["tiff_zstd_rgba_16384"] = stripTiff(16384, 16384, 4, 8, COMPRESSION_ZSTD, 1024,
                                          std::vector<uint8_t>(size_t(16384) * 4 * 1024, 0));
    s["tiff_g4_blank_4096"] = stripTiff(4096, 4096, 1, 1, COMPRESSION_CCITTFAX4, 4096,
                                        std::vector<uint8_t>(size_t(4096) * 512, 0));
    // Codecs with no floor, one colour: lossless WebP, LERC, JBIG.
    const std::vector<uint8_t> flatRgb(size_t(2048) * 1536 * 3, 0x66);
    s["tiff_webp_flat"] = stripTiff(2048, 1536, 3, 8, COMPRESSION_WEBP, 1536, flatRgb,
                                    [](TIFF* t) { TIFFSetField(t, TIFFTAG_WEBP_LOSSLESS, 1); });
    s["tiff_webp_flat_claims_4096"] = setTiffField(setTiffField(s["tiff_webp_flat"], 257, 4096), 278, 4096);
    s["tiff_lerc_flat"] = stripTiff(2048, 1536, 3, 8, COMPRESSION_LERC, 1536, flatRgb);
    s["tiff_jbig_blank"] = stripTiff(2048, 1536, 1, 1, COMPRESSION_JBIG, 1536, std::vector<uint8_t>(256 * 1536, 0));
    // One strip of 480 x 320 relabelled 480 x 1000: the fax and JPEG codecs fill what is missing.
    std::vector<uint8_t> lines(60 * 320, 0), picture(size_t(480) * 320 * 3);
    for (size_t i = 0; i < lines.size(); i += 97) lines[i] = 0xF0;
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = uint8_t(i * 7 / 480);
    for (const auto& [name, file] :
         {std::pair{"tiff_g4_480x320_claims_1000", stripTiff(480, 320, 1, 1, COMPRESSION_CCITTFAX4, 320, lines)},
          std::pair{"tiff_jpeg_480x320_claims_1000", stripTiff(480, 320, 3, 8, COMPRESSION_JPEG, 320, picture)}})
        s[name] = setTiffField(setTiffField(file, 257, 1000), 278, 1000);
    // JPEGs whose comments are no picture data, relabelled past the budget and within it; flat
    // arithmetic ones as cjpeg writes them, and a progressive four-ink one at the budget (the
    // costliest a pixel gets); an arithmetic one missing only its end marker; and the
    // 8 x 8 ones relabelled 4096 a side, within the budget.
    s["jpeg_arithmetic_comment_claims_16384"] = testsupport::jpegWithComments(smallJpeg(true, false, false, 16384), 4000);
    s["jpeg_progressive_arithmetic_comment_claims_16384"] = testsupport::jpegWithComments(smallJpeg(true, true, false, 16384), 4000);
    s["jpeg_progressive_comments_claims_1024"] = testsupport::jpegWithComments(smallJpeg(false, true, false, 1024), 65533);
    s["jpeg_arithmetic_flat_gray_2896"] = flatArithmeticJpeg(2896, true);
    s["jpeg_arithmetic_flat_colour_3776"] = flatArithmeticJpeg(3776, false);
    s["jpeg_progressive_arithmetic_cmyk_flat_4096"] = flatProgressiveCmykJpeg(4096);
    const std::string arithmetic = gradientJpeg(64, 48, false, 0, [](jpeg_compress_struct& c) { c.arith_code = TRUE; });
    s["jpeg_arithmetic_end_marker_missing"] = arithmetic.substr(0, arithmetic.size() - 2);
    s["jpeg_arithmetic_claims_4096"] = smallJpeg(true, false, false, 4096);
    s["jpeg_progressive_arithmetic_claims_4096"] = smallJpeg(true, true, false, 4096);
    s["jpeg_progressive_claims_4096"] = smallJpeg(false, true, false, 4096);
    // Scans that pass over every block again for a few bytes each: past the work a script of 100
    // scans does (AC, DC, refinement and sequential scans), past the count a file holds without
    // repeating one, the longest legal script, and the costliest script cjpeg and jpegtran take, alone
    // and with a scan more; PNGs of many compressed text and profile chunks, one whose image data goes
    // on long past its rows, in one chunk and in chunks of 7 bytes, and one whose stream ends after
    // many empty image data chunks.
    using heavyimages::RepeatedScan;
    s["jpeg_ac_scans_1001_4096"] = heavyimages::repeatedScanJpeg(4096, 4096, RepeatedScan::AcFirst, 1001, true);
    s["jpeg_dc_scans_76_4096"] = heavyimages::repeatedScanJpeg(4096, 4096, RepeatedScan::DcFirst, 76, true);
    s["jpeg_refinements_40_4096"] = heavyimages::repeatedScanJpeg(4096, 4096, RepeatedScan::AcRefinement, 40, true);
    s["jpeg_sequential_scans_1003_2048"] = heavyimages::repeatedScanJpeg(2048, 1536, RepeatedScan::Sequential, 1003, true);
    s["jpeg_scans_3585_8"] = heavyimages::repeatedScanJpeg(8, 8, RepeatedScan::AcFirst, 3585, true);
    s["jpeg_longest_script_64"] = heavyimages::longestScriptJpeg(64, 48);
    s["jpeg_costliest_100_scans_grey_256"] = heavyimages::costliestLegalScriptJpeg(256, 192, 1);
    s["jpeg_costliest_100_scans_and_one_more_cmyk_64"] = heavyimages::costliestLegalScriptJpeg(64, 48, 4, true, 100, 1);
    s["png_ztxt_8"] = heavyimages::pngWithChunks("zTXt", 8, 7700000);
    s["png_iccp_8"] = heavyimages::pngWithChunks("iCCP", 8, 7999000);
    s["png_data_past_rows"] = heavyimages::pngWithDataPastRows(size_t(64) << 20);
    s["png_data_past_rows_in_7_byte_chunks"] = heavyimages::pngWithImageDataIn(heavyimages::pngWithDataPastRows(size_t(64) << 20), 7);
    s["png_empty_data_chunks_before_its_end"] =
        heavyimages::pngWithEmptyDataChunksBeforeItsEnd(heavyimages::noisePng(64, 48), 10000);
    // Costs that follow the coefficients and markers, not a header: every block's 63rd coefficient
    // in scan after scan, a restart interval of one block over scans with no data (a resync and a
    // warning at every block), arithmetic and Huffman; the same inside TIFF (a JPEG strip, a JPEG
    // tile of twice the picture), a JBIG page without typical prediction; and the arithmetic marks
    // the outside route's door looks for (a DAC segment, a frame header after the scan).
    using heavyimages::lateCoefficientJpeg;
    using heavyimages::restartResyncJpeg;
    s["jpeg_late_coefficients_arithmetic_126"] = lateCoefficientJpeg(2048, 1536, 126, true);
    s["jpeg_late_coefficients_huffman_126"] = lateCoefficientJpeg(256, 192, 126, false);
    s["jpeg_restart_resync_arithmetic_127"] = restartResyncJpeg(2048, 1536, 127, true);
    s["jpeg_restart_resync_huffman_125"] = restartResyncJpeg(256, 192, 125, false, true);
    s["jpeg_sequential_arithmetic_third_scan_61"] = heavyimages::repeatedScanJpeg(2048, 1536, RepeatedScan::Sequential, 63, true);
    s["tiff_jpeg_strip_late_coefficients_98"] = heavyimages::jpegInTiff(lateCoefficientJpeg(2048, 1536, 98, true), 2048, 1536);
    s["tiff_jpeg_tile_twice_the_picture_resync"] =
        heavyimages::jpegInTiff(restartResyncJpeg(2048, 3072, 98, true), 2048, 1536, 2048, 3072);
    s["tiff_jbig_without_typical_prediction"] = heavyimages::jbigPageWithoutTypicalPrediction(2048, 1536);
    const std::string baseline = gradientJpeg(64, 48, false, 0, nullptr);
    s["jpeg_huffman_with_dac"] = std::string(baseline).insert(2, std::string("\xFF\xCC\x00\x04\x00\x10", 6));
    s["jpeg_huffman_arithmetic_frame_after_scan"] =
        std::string(baseline).insert(baseline.size() - 2, std::string("\xFF\xC9\x00\x0B\x08\x00\x30\x00\x40\x01\x01\x11\x00", 13));
    for (auto it = s.begin(); it != s.end();) it = it->second.empty() ? s.erase(it) : std::next(it);
    return s;
}

// A byte-order mark before every magic a reader looks for.
Seeds byteOrderMarkSeeds() {
    const std::string bom = "\xef\xbb\xbf";
    std::string qnz = "QNZ!";
    put(qnz, 0, 2);
    put(qnz, 2, 2);
    put(qnz, 0, 4);
    put(qnz, 5, 4);
    qnz += zlib("small");
    Seeds s;
    s["bom_bplist"] = bom + nestedBinary(4, 1, 1);
    s["bom_xml"] = bom + nestedXml(3, "<array>", "</array>");
    s["bom_png"] = bom + png(2, 2, std::string(2 * (1 + 8), '\0'));
    s["bom_jpeg"] = bom + jpegHeader(8, 8);
    s["bom_tiff"] = bom + tiff({{256, 1}, {257, 1}, {258, 8}, {259, 1}, {262, 1}, {273, 122}, {277, 1}, {278, 1}, {279, 1}},
                                std::string(1, '\x7f'));
    s["bom_gzip"] = bom + gzip("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>");
    s["bom_qnz"] = bom + qnz;
    return s;
}

// A binary keyed archive of one dictionary: `objects` starts with "$null" and a slot for the root,
// `keys` and `values` are UIDs into it.
std::string dictionaryArchive(platform::PlistValue::Array objects, platform::PlistValue::Array keys,
                              platform::PlistValue::Array values) {
    using platform::PlistUid;
    using platform::PlistValue;
    PlistValue description = PlistValue::makeDict();
    description.set("$classname", "NSDictionary");
    description.set("$classes", PlistValue::Array{PlistValue("NSDictionary"), PlistValue("NSObject")});
    PlistValue root = PlistValue::makeDict();
    root.set("NS.keys", std::move(keys));
    root.set("NS.objects", std::move(values));
    root.set("$class", PlistValue(PlistUid{uint32_t(objects.size())}));
    objects.push_back(std::move(description));
    objects[1] = std::move(root);
    PlistValue archive = PlistValue::makeDict();
    archive.set("$archiver", "NSKeyedArchiver");
    archive.set("$version", 100000);
    archive.set("$top", PlistValue::Dict{{"root", PlistValue(PlistUid{1})}});
    archive.set("$objects", std::move(objects));
    return platform::serializePlist(archive, platform::PlistFormat::Binary);
}

// A keyed archive whose thousands of keys all name one 16 kB string: 40 kB that unarchive into 32 MB.
std::string keyedArchiveSharingOneString() {
    using platform::PlistUid;
    using platform::PlistValue;
    constexpr uint32_t kKeys = 2000;
    PlistValue::Array objects{PlistValue("$null"), PlistValue(), PlistValue(std::string(16384, 'v'))};
    PlistValue::Array keys, values;
    for (uint32_t i = 0; i < kKeys; ++i) {
        keys.emplace_back(PlistUid{uint32_t(objects.size())});
        objects.emplace_back("k" + std::to_string(i));
        values.emplace_back(PlistUid{2});
    }
    return dictionaryArchive(std::move(objects), std::move(keys), std::move(values));
}

// The shapes every target gets as they are.
Seeds common() {
    Seeds s;
    s["deep_binary"] = nestedBinary(3000, 4, 4);
    s["deep_binary_257"] = nestedBinary(258, 2, 2);
    s["deep_xml"] = nestedXml(3000, "<array>", "</array>");
    s["deep_xml_dict"] = nestedXml(3000, "<dict><key>k</key>", "</dict>");
    s["shared_binary"] = sharedBinary(60);
    s["shared_binary_short"] = sharedBinary(17);  // a hundred bytes, 2^18 values unfolded
    s["cycle_binary"] = binaryArrays({{1}, {0}}, 1, 1);
    // The same ladder with every count written as a 16-byte integer.
    s["shared_binary_wide_counts"] = handmade::ladderBinaryList(30, 2, {1, 2, 4});
    std::string lyingTable = nestedBinary(4, 1, 1);
    lyingTable[lyingTable.size() - 17] = char(0xff);  // claims 255 objects in a table of 4
    s["lying_table_binary"] = lyingTable;
    static const char nul[] = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a\0\0\0b</key>"
                              "<string>x&#0;y</string></dict></plist>";
    s["nul_xml"] = std::string(nul, sizeof nul - 1);
    s["bomb_gzip"] = gzip(zeros());
    s["bomb_zlib"] = zlib(zeros());
    std::string qnz = "QNZ!";
    put(qnz, 0, 2);
    put(qnz, 2, 2);
    put(qnz, 0, 4);
    put(qnz, 256u << 20, 4);  // claims 256 MiB behind a few bytes
    s["lying_header_qnz"] = qnz + zlib("small");
    s["lying_header_ghost"] = gzip(ghostHeader(0x7fffffff, 0x7fffffff) + "short");
    for (const auto& [name, bytes] : byteOrderMarkSeeds()) s[name] = bytes;
    return s;
}

// A two-player session in the configuration state, then one packet per payload.
std::string packets(const std::vector<std::pair<uint32_t, std::string>>& list, int state = 5) {
    std::string in = {char(state), char(0)};
    for (const auto& [type, payload] : list) {
        std::string packet;
        putLE32(packet, 0);
        putLE32(packet, type);
        putLE32(packet, uint32_t(payload.size()));
        packet += payload;
        in += char(packet.size() & 0xff);
        in += char(packet.size() >> 8);
        in += packet;
    }
    return in;
}

// Datagrams as they are (mode 0), each behind two length bytes.
std::string datagrams(const std::vector<std::string>& list) {
    std::string in(1, '\0');
    for (const std::string& d : list) {
        in += char(d.size() & 0xff);
        in += char(d.size() >> 8);
        in += d;
    }
    return in;
}

std::string tmxWithLayer(const std::string& encoding, const std::string& compression, const std::string& data) {
    return "<?xml version=\"1.0\"?><map version=\"1.0\" orientation=\"orthogonal\" width=\"1\" height=\"1\" "
           "tilewidth=\"8\" tileheight=\"8\"><layer name=\"l\" width=\"1\" height=\"1\"><data encoding=\"" +
           encoding + "\" compression=\"" + compression + "\">" + data + "</data></layer></map>";
}

// Ghost files whose header lies about L and D (a loader that trusts them inflates gigabytes), and
// peer records whose size or count lies about what follows them.
void addLyingGhostSeeds(std::map<std::string, Seeds>& t) {
    constexpr uint32_t kLongest = GameEngineGhost::kMaxRecordsLength;
    std::string update(48, '\0');
    update[16] = 48;  // an animation update, 48 bytes
    Seeds& file = t["fuzz_ghost"];
    // Odd first byte: the target gzips the rest.
    file["lying_huge_records"] = '\1' + ghostHeader(0, 0x7fffffff) + update;
    file["lying_huge_configuration"] = '\1' + ghostHeader(0x7fffffff, 48) + update;
    file["lying_huge_both"] = '\1' + ghostHeader(0x7fffffff, 0x7fffffff) + update;
    file["lying_just_past_longest"] = '\1' + ghostHeader(0, kLongest + 8) + update;
    file["lying_small_claims_longest"] = '\1' + ghostHeader(0, kLongest) + update;
    // Even first byte: the file as it stands, a gzip bomb behind the header.
    file["lying_bomb_behind_true_header"] = '\0' + gzip(ghostHeader(0, 48) + update + zeros());
    file["lying_bomb_behind_huge_header"] = '\0' + gzip(ghostHeader(0, 0x7fffffff) + zeros());

    // Two game-number bytes, then packets of two length bytes and the payload.
    const auto received = [](const std::vector<std::string>& records) {
        std::string in(2, '\0');
        for (const std::string& r : records) {
            in += char(r.size() & 0xff);
            in += char(r.size() >> 8);
            in += r;
        }
        return in;
    };
    const auto head = [](uint32_t type, uint32_t size, uint32_t count, size_t length) {
        std::string r;
        putLE32(r, type);
        for (int i = 0; i < 3; ++i) putLE32(r, 0);
        putLE32(r, size);
        putLE32(r, 0);
        putLE32(r, count);
        r.resize(length, '\0');
        return r;
    };
    Seeds& peer = t["fuzz_ghost_receive"];
    peer["lying_huge_size"] = received({head(3, 0x7ffffff8, 0, 32)});
    peer["lying_huge_count"] = received({head(2, 32, 0x7fffffff, 32)});
    peer["lying_a_little"] = received({head(0, 56, 0, 48), head(2, 80, 2, 56)});
    // The largest record the link carries, many times over: the buffer grows only with what is whole.
    peer["largest_records"] = received(std::vector<std::string>(300, head(2, 992, 40, 992)));
}

std::map<std::string, Seeds> framed() {
    const Seeds c = common();
    std::map<std::string, Seeds> t;
    // The first byte picks the input's kind: 0 a list, 2 a compressed image.
    t["fuzz_particles"] = {{"framed_deep_binary", '\0' + c.at("deep_binary")},
                           {"framed_deep_xml", '\0' + c.at("deep_xml")},
                           {"framed_bomb", '\2' + c.at("bomb_gzip")}};
    // "R": the file itself; otherwise the list inside.
    t["fuzz_character"] = {{"framed_bomb", "R" + cipher(c.at("bomb_gzip"), kGameEngineKeyCharacter)},
                           {"framed_deep_in_file", "R" + cipher(gzip(c.at("deep_binary")), kGameEngineKeyCharacter)}};
    // Odd first byte: the rest goes behind a well-formed gzip stream.
    t["fuzz_ghost"] = {{"framed_lying_header", '\1' + ghostHeader(0x7fffffff, 0x7fffffff) + "short"},
                       {"framed_more_than_header", '\0' + gzip(ghostHeader(0, 0) + std::string(1u << 20, '\0'))},
                       {"framed_deep_configuration",
                        '\1' + ghostHeader(uint32_t(c.at("deep_binary").size()), 0) + c.at("deep_binary")}};
    // The whole input is a level file; after the first byte, the list inside a well-formed one.
    t["fuzz_landscape"] = {{"framed_bomb", cipher(c.at("bomb_gzip"), kGameEngineKeyLevel)},
                           {"framed_deep_binary", '\0' + c.at("deep_binary")},
                           {"framed_deep_xml", '\0' + c.at("deep_xml")}};
    t["fuzz_tmx"] = {{"framed_bomb_gzip", tmxWithLayer("base64", "gzip", base64(c.at("bomb_gzip")))},
                     {"framed_bomb_zlib", tmxWithLayer("base64", "zlib", base64(c.at("bomb_zlib")))}};
    std::string deepTmx = "<?xml version=\"1.0\"?><map version=\"1.0\" width=\"1\" height=\"1\">";
    for (int i = 0; i < 3000; ++i) deepTmx += "<properties>";
    t["fuzz_tmx"]["framed_deep"] = deepTmx;
    // A packet holds at most 1011 bytes: deep XML of short unknown elements, shared and looping
    // binary containers.
    std::string shortDeep = "<?xml version=\"1.0\"?><plist>";
    for (int i = 0; i < 300; ++i) shortDeep += "<a>";
    t["fuzz_multiplayer_packets"] = {
        {"framed_deep_xml", packets({{10001, shortDeep}})},
        {"framed_shared_binary", packets({{10001, c.at("shared_binary")}, {10003, c.at("cycle_binary")}})},
        {"framed_shared_binary_short", packets({{10001, c.at("shared_binary_short")}})},
        {"framed_nul_xml", packets({{10001, c.at("nul_xml")}})}};
    t["fuzz_watch_datagram"] = {
        {"framed_deep_binary", datagrams({c.at("deep_binary")})},
        {"framed_shared_binary", datagrams({c.at("shared_binary"), c.at("cycle_binary")})},
        {"framed_lying_table", datagrams({c.at("lying_table_binary")})}};
    // Odd first byte: the rest gzip-compressed first; even: the file as it stands.
    t["fuzz_pvrgz"] = {{"framed_bomb", '\0' + c.at("bomb_gzip")}};
    // Written to a pipe, sox and arecord leave placeholders in the sizes: the data runs to the end.
    const std::string format = std::string("fmt \x10\0\0\0\x01\0\x01\0\x22\x56\0\0\x44\xac\0\0\x02\0\x10\0", 24);
    for (auto [name, riff, data] : {std::tuple{"streamed_sox", 0x7FFFF024u, 0x7FFFF000u},
                                    std::tuple{"streamed_arecord", 0x80000024u, 0x80000000u}}) {
        std::string wav = "RIFF";
        putLE32(wav, riff);
        wav += "WAVE" + format + "data";
        putLE32(wav, data);
        t["fuzz_wav"][name] = wav + std::string(4410, '\x01');
    }
    // An info list whose last entry steps back onto the ones before it.
    {
        std::string info = "INFO";
        for (int i = 0; i < 20; ++i) info += std::string("LIST\x04\0\0\0INFO", 12);
        info += "LIST";
        putLE32(info, 0xFFFFFFF8u);
        std::string wav = "RIFF";
        putLE32(wav, uint32_t(4 + format.size() + 8 + info.size()));
        wav += "WAVE" + format + "LIST";
        putLE32(wav, uint32_t(info.size()));
        t["fuzz_wav"]["looping_list"] = wav + info;
    }
    addLyingGhostSeeds(t);
    return t;
}

// Binary lists that share one leaf (text, UTF-16 text, data) thousands of times, directly and through
// shared arrays and dictionaries: a few kB that would unfold into MBs, or gzipped to a few hundred
// bytes. The targets that read such lists get them raw and framed as their input comes.
std::map<std::string, Seeds> sharedLeafSeeds() {
    using namespace handmade;
    const std::string leaf(4000, 's');
    auto refs = [](size_t n, uint32_t to) { return std::vector<uint32_t>(n, to); };
    Seeds lists;
    lists["shared_leaf_ascii"] = binaryList({binaryArray(refs(4000, 1)), binaryAscii(leaf)}, 2, 2);
    lists["shared_leaf_utf16"] = binaryList({binaryArray(refs(4000, 1)), binaryUtf16(2000)}, 2, 2);
    lists["shared_leaf_data"] = binaryList({binaryArray(refs(4000, 1)), binaryData(leaf)}, 2, 2);
    lists["shared_leaf_key"] = binaryList({binaryArray(refs(4000, 1)), binaryDict({2}, {3}), binaryAscii(leaf), binaryArray({})}, 2, 2);
    lists["shared_leaf_through_arrays"] =
        binaryList({binaryArray(refs(40, 1)), binaryArray(refs(40, 2)), binaryAscii(leaf)}, 1, 1);
    lists["shared_leaf_through_dicts"] = binaryList(leafSharedThroughDict(leaf, 40, 40), 1, 1);
    // A dictionary root, as a store, configuration, level or character file has.
    lists["shared_leaf_dict_root"] =
        binaryList({binaryDict({1}, {2}), binaryAscii("nodes"), binaryArray(refs(4000, 3)), binaryData(leaf)}, 2, 2);
    // A two-player packet holds 1011 bytes: a 900-byte leaf shared 900 times unfolds into 810 kB.
    const std::string packetList = binaryList(
        {binaryDict({1}, {2}), binaryAscii("k"), binaryArray(refs(30, 3)), binaryArray(refs(30, 4)), binaryAscii(std::string(900, 'p'))},
        1, 1);

    std::map<std::string, Seeds> t;
    for (const char* target : {"fuzz_plist", "fuzz_storage", "fuzz_keyed_archive", "fuzz_newsfeed_config"})
        t[target] = lists;
    for (const auto& [name, list] : lists) {
        t["fuzz_landscape"]["level_" + name] = cipher(gzip(list), kGameEngineKeyLevel);
        t["fuzz_landscape"]["framed_" + name] = '\0' + list;
        t["fuzz_character"]["file_" + name] = "R" + cipher(gzip(list), kGameEngineKeyCharacter);
        t["fuzz_character"]["framed_" + name] = list;
        t["fuzz_watch_datagram"]["framed_" + name] = datagrams({list});
    }
    t["fuzz_multiplayer_packets"]["framed_shared_leaf"] = packets({{10001, packetList}, {10003, packetList}});
    return t;
}


handmade::BinaryObject utf16Of(const std::vector<uint16_t>& units) {
    handmade::BinaryObject o{handmade::BinaryObject::Utf16, {}, {}};
    for (uint16_t u : units) o.bytes += {char(u >> 8), char(u & 0xff)};
    return o;
}

// A keyed archive whose `n` keys all name one 1000-byte text: by one UID, as the archiver writes
// it, or by `n` UIDs whose objects are one text in the list (the binary writer shares equal values).
std::string archiveNamingOneText(uint32_t n, bool byReference) {
    using platform::PlistUid;
    using platform::PlistValue;
    const PlistValue text(std::string(1000, 't'));
    PlistValue::Array objects{PlistValue("$null"), PlistValue()};
    PlistValue::Array keys, values;
    for (uint32_t i = 0; i < n; ++i) {
        keys.emplace_back(PlistUid{uint32_t(objects.size())});
        objects.emplace_back("k" + std::to_string(i));
    }
    for (uint32_t i = 0; i < n; ++i) {
        if (byReference || i == 0) objects.push_back(text);
        values.emplace_back(PlistUid{uint32_t(objects.size() - 1)});
    }
    return dictionaryArchive(std::move(objects), std::move(keys), std::move(values));
}

// Lists and archives that share text (of every UTF-8 width), data or one integer up to the very edge
// of the reader's budget, at its 1 MiB floor and past it: what the reader builds at the edge must be
// what it charged. Each target that reads lists gets them as its input comes.
std::map<std::string, Seeds> budgetEdgeSeeds() {
    using namespace handmade;
    auto units = [](size_t n, uint16_t u) { return std::vector<uint16_t>(n, u); };
    std::vector<uint16_t> mixed = units(999, 0x00e9);
    mixed.push_back(0x4e00);
    std::vector<uint16_t> pairs = units(600, 0x0061);
    for (int i = 0; i < 200; ++i) pairs.insert(pairs.end(), {0xd83d, 0xde00});
    const std::vector<std::pair<std::string, BinaryObject>> leaves = {
        {"ascii", binaryAscii(std::string(1000, 'a'))},      {"data", binaryData(std::string(1000, 'd'))},
        {"utf16_one_byte", utf16Of(units(1000, 0x0061))},    {"utf16_two_bytes", utf16Of(units(1000, 0x00e9))},
        {"utf16_three_bytes", utf16Of(units(1000, 0x4e00))}, {"utf16_mixed", utf16Of(mixed)},
        {"utf16_pairs", utf16Of(pairs)},
    };
    auto readsList = [](const std::string& bytes) { return bool(platform::parsePlist(bytes)); };
    Seeds lists;
    for (const auto& [name, object] : leaves) {
        const BinaryObject& leaf = object;  // a lambda cannot take a structured binding
        // Padded with 56 kB of data read once: a datagram of about 60 kB, with 32 times that to build.
        for (size_t padding : {size_t(0), size_t(56000)}) {
            lists["edge_" + name + (padding ? "_60k" : "")] = atTheEdge(
                [&, padding](uint32_t n) {
                    std::vector<uint32_t> refs(n, 1);
                    std::vector<BinaryObject> objects = {binaryArray(refs), leaf};
                    if (padding) objects[0].refs.push_back(2), objects.push_back(binaryData(std::string(padding, 'p')));
                    return binaryList(objects, 2, 4);
                },
                readsList);
        }
    }
    // Twelve arrays under the root, each holding the next twice, the last one integer twice, and
    // the root holding the integer too: nothing but references.
    lists["edge_integer_ladder"] = atTheEdge(
        [](uint32_t n) {
            std::vector<BinaryObject> objects;
            for (uint32_t i = 0; i < 13; ++i) objects.push_back(binaryArray({i + 1, i + 1}));
            objects[0].refs.insert(objects[0].refs.end(), n, 13);
            objects.push_back(binaryRaw("\x10\x07"));
            return binaryList(objects, 1, 2);
        },
        readsList);
    // Two levels of sharing inside one two-player payload (at most 1011 bytes).
    const std::string packetList = atTheEdge(
        [&](uint32_t n) {
            return binaryList({binaryArray(std::vector<uint32_t>(n, 1)), binaryArray(std::vector<uint32_t>(40, 2)),
                               utf16Of(units(300, 0x4e00))},
                              1, 2);
        },
        readsList);
    Seeds archives;
    for (bool byReference : {false, true}) {
        archives[byReference ? "edge_archive_by_reference" : "edge_archive_by_uid"] = atTheEdge(
            [byReference](uint32_t n) { return archiveNamingOneText(n, byReference); },
            [](const std::string& bytes) {
                return bool(platform::unarchiveKeyedDictionary(bytes, platform::KeyedArchiveValues::StringsNumbersAndData));
            });
    }

    std::map<std::string, Seeds> t;
    for (const char* target : {"fuzz_plist", "fuzz_storage", "fuzz_keyed_archive", "fuzz_newsfeed_config"})
        t[target] = lists;
    t["fuzz_keyed_archive"].insert(archives.begin(), archives.end());
    for (const Seeds* seeds : {&lists, &archives}) {
        for (const auto& [name, list] : *seeds) {
            if (list.size() <= 0xffff) t["fuzz_watch_datagram"]["framed_" + name] = datagrams({list});
            t["fuzz_ghost"]["framed_configuration_" + name] = '\1' + ghostHeader(uint32_t(list.size()), 0) + list;
        }
    }
    t["fuzz_multiplayer_packets"]["framed_edge_two_levels"] = packets({{10001, packetList}, {10001, packetList}});
    return t;
}

// What one pump turn reads of the costliest small packets and datagrams: a peer's 364-byte finishes
// of 14,400 shared values, finishes at the edge of a payload's budget (short and near a packet's
// size, of one number and of one text), the writer's costliest finish (one text named 477 times),
// plistlib's finishes of one text named as often as a packet holds (of another game, 736 times, and
// of this one, 477 times) or of a list or dictionary holding one text (532, 327 and 326 times) or
// whose key is a long text (328 and 326 times, and one naming itself 300 times), a dictionary of 16
// keys over the same bytes named 29 times, a text inside arrays named many times at the edge, and
// four watch datagrams of about 60 kB at the edge of a file's budget for their size.
std::map<std::string, Seeds> turnSeeds() {
    using namespace handmade;
    auto reads = [](const std::string& bytes) {
        std::string why;  // refusals stay quiet
        return bytes.size() <= size_t(GameEngineMultiplayer::kMaxPayload) &&
               GameEngineMultiplayer::dictFromData(bytes.data(), int32_t(bytes.size()), &why).isDict();
    };
    std::string key = "Score";
    std::string costly;
    while ((costly = sharedArraysDict(-1, key, 120, 120)).size() < 364) key += 's';
    // A text named once, in an array that two levels of arrays name 22 x 22 times (about the most
    // the values' own budget takes): charged at every reference, as much as the budget allows.
    auto textInNamedArrays = [](uint32_t n) {
        std::string id("\x13", 1);
        putBigEndian(id, uint64_t(-1), 8);
        return binaryList({binaryDict({1, 2}, {3, 4}), binaryAscii("GameID"), binaryAscii("x"), binaryRaw(id),
                           binaryArray(std::vector<uint32_t>(22, 5)), binaryArray(std::vector<uint32_t>(22, 6)),
                           binaryArray({7}), binaryAscii(std::string(n, 't'))},
                          1, 2);
    };
    std::map<std::string, Seeds> t;
    const std::pair<std::string, std::string> finishes[] = {
        {"text_in_named_arrays_at_the_edge", atTheEdge(textInNamedArrays, reads)},
        {"costly_finishes", costly},
        {"finishes_at_the_edge", atTheEdge([](uint32_t n) { return sharedArraysDict(-1, "Score", n, n); }, reads)},
        {"long_finishes_at_the_edge",
         atTheEdge([](uint32_t n) { return sharedArraysDict(-1, std::string(800, 's'), n, n); }, reads)},
        {"wide_texts_at_the_edge",
         atTheEdge([](uint32_t n) { return sharedArraysDict(-1, "Score", n, n, binaryUtf16(100, 0x4e00)); }, reads)},
        {"one_wide_text_named_most", testsupport::finishOfOneWideText(GameEngineMultiplayer::kMaxPayload)},
        {"plistlib_finishes_of_another_game", plistlibFinishOfOneText(99, 736, 100, 0x4e00)},
        {"plistlib_one_wide_text_named_most", plistlibFinishOfOneText(-1, 477, 224, 0x4e00)},
        {"plistlib_list_of_a_text_named_most", plistlibFinishOfNestedText(99, 532, 1, 200, 0x4e00)},
        {"plistlib_lists_of_lists_of_a_text_named_most", plistlibFinishOfNestedText(99, 327, 2, 300, 0x4e00)},
        {"plistlib_dictionary_of_a_text_named_most", plistlibFinishOfNestedText(99, 326, 0, 300, 0x4e00)},
        {"plistlib_dictionary_of_a_long_key_named_most", finishNamingOneKeyedDict(99, 328, binaryAscii(std::string(400, 'K')))},
        {"plistlib_dictionary_of_a_wide_key_named_most", finishNamingOneKeyedDict(99, 326, binaryUtf16(300, 0x4e00))},
        {"plistlib_dictionary_of_a_key_naming_itself", finishNamingOneKeyedDict(-1, 300, binaryUtf16(150, 0x4e00), true)},
        {"keys_over_the_same_bytes_named_most", finishOfKeysSharingPrefixes(99, 29, 16, 636)},
    };
    for (const auto& [name, finish] : finishes) {
        // As many as a turn reads: eight largest packets' bytes of the stream and eight datagrams.
        const size_t count = 8 * 1023 / (12 + finish.size()) + 8;
        t["fuzz_multiplayer_packets"]["framed_" + name] = packets(std::vector(count, std::pair{10008u, finish}), 7);
        if (name.starts_with("plistlib_") || name.starts_with("keys_")) t["fuzz_plist"][name] = finish;
    }
    const std::string datagram =
        atTheEdge(sharedArraysBesideData, [](const std::string& bytes) { return bool(platform::parsePlist(bytes)); });
    t["fuzz_watch_datagram"]["framed_turn_of_shared_arrays_60k"] = datagrams(std::vector(4, datagram));
    return t;
}

// Long texts for layout (a header of mode, font and box, then the text), and particle lists that
// ask for more than the pool holds with a texture that is missing or an embedded image claiming a
// huge size.
std::map<std::string, Seeds> textAndParticleSeeds() {
    std::map<std::string, Seeds> t;
    auto header = [](int mode, int width) {
        std::string h(6, '\0');
        h[0] = char(mode);
        h[1] = char(20 * 4);  // Helvetica 20
        const unsigned code = width < 0 ? 0xFFFFu : unsigned((width + 16) * 8);
        h[2] = char(code >> 8);
        h[3] = char(code & 0xFF);
        h[4] = 0;
        h[5] = 0x44;
        return h;
    };
    std::string sentence;
    while (sentence.size() < 10000) sentence += "The quick brown fox jumps over the lazy dog. ";
    sentence.resize(10000);
    std::string marks;
    for (int i = 0; i < 10000; ++i) marks += "\xCC\x81";
    std::string word(10000, 'W');
    std::string spaces(10000, ' ');
    std::string lines;
    for (int i = 0; i < 3000; ++i) lines += "a\n";
    Seeds text;
    text["text_tail_10000"] = header(4, 199) + sentence;
    text["text_head_10000"] = header(3, 199) + sentence;
    text["text_middle_10000"] = header(5, 199) + sentence;
    text["text_charwrap_10000"] = header(1, 199) + sentence;
    text["text_wordwrap_10000"] = header(0, 199) + sentence;
    text["text_wordwrap_unlimited"] = header(0, -1) + sentence;
    text["text_marks_charwrap"] = header(1, 199) + marks;
    text["text_marks_tail"] = header(4, 199) + marks;
    text["text_long_word"] = header(0, 1) + word;
    text["text_spaces"] = header(0, 0) + spaces;
    text["text_lines"] = header(1, 10) + lines;
    t["fuzz_text"] = text;

    auto list = [](const std::string& texture, const std::string& imageData) {
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                          "<key>maxParticles</key><integer>20000</integer>"
                          "<key>duration</key><real>-1</real>"
                          "<key>particleLifespan</key><real>2</real>"
                          "<key>speed</key><real>100</real>"
                          "<key>startParticleSize</key><real>8</real>"
                          "<key>startColorAlpha</key><real>1</real>"
                          "<key>textureFileName</key><string>" + texture + "</string>";
        if (!imageData.empty()) xml += "<key>textureImageData</key><string>" + imageData + "</string>";
        return '\0' + xml + "</dict></plist>";
    };
    // A PNG header claiming 2^31 - 1 square, with nothing behind it.
    std::string ihdr = "IHDR";
    put(ihdr, 0x7fffffff, 4);
    put(ihdr, 0x7fffffff, 4);
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);
    std::string hugePng = "\x89PNG\r\n\x1a\n";
    put(hugePng, 13, 4);
    hugePng += ihdr;
    put(hugePng, crc32(0, reinterpret_cast<const Bytef*>(ihdr.data()), uInt(ihdr.size())), 4);
    // A TIFF header claiming 65535 x 65535 with one strip of nothing.
    std::string hugeTiff = std::string("II*\0", 4);
    putLE32(hugeTiff, 8);
    hugeTiff += std::string("\x03\x00", 2);
    for (auto [tag, value] : {std::pair<uint16_t, uint32_t>{256, 65535}, {257, 65535}, {273, 50}}) {
        hugeTiff += char(tag & 0xff);
        hugeTiff += char(tag >> 8);
        hugeTiff += std::string("\x03\x00", 2);
        putLE32(hugeTiff, 1);
        putLE32(hugeTiff, value);
    }
    putLE32(hugeTiff, 0);
    // A good 8 x 8 picture, for lists that load.
    auto chunk = [](std::string& png, const std::string& type, const std::string& body) {
        put(png, body.size(), 4);
        const std::string typed = type + body;
        png += typed;
        put(png, crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size())), 4);
    };
    std::string goodPng = "\x89PNG\r\n\x1a\n", goodHeader, rows;
    put(goodHeader, 8, 4);
    put(goodHeader, 8, 4);
    goodHeader += std::string("\x08\x06\x00\x00\x00", 5);
    for (int y = 0; y < 8; ++y) rows += '\0' + std::string(32, char(0xc8));
    chunk(goodPng, "IHDR", goodHeader);
    chunk(goodPng, "IDAT", zlib(rows));
    chunk(goodPng, "IEND", "");
    t["fuzz_particles"] = {{"particles_good_image", list("missing.png", base64(gzip(goodPng)))},
                           {"particles_good_image_raw", '\1' + goodPng},
                           {"particles_missing_texture", list("missing.png", "")},
                           {"particles_missing_texture_bad_image", list("missing.png", "!!!!")},
                           {"particles_huge_png", list("huge.png", base64(gzip(hugePng)))},
                           {"particles_huge_tiff", list("huge.tiff", base64(gzip(hugeTiff)))},
                           {"particles_huge_png_raw", '\1' + hugePng},
                           {"particles_huge_tiff_raw", '\1' + hugeTiff}};
    return t;
}

// Integer widths, huge images and a keyed archive sharing one string, raw where the input is a list
// or an image and framed where the target frames its input.
std::map<std::string, Seeds> widthAndImageSeeds() {
    const Seeds widths = integerWidthSeeds();
    const Seeds images = hugeImageSeeds();
    std::map<std::string, Seeds> t;
    for (const char* target : {"fuzz_plist", "fuzz_storage", "fuzz_keyed_archive", "fuzz_newsfeed_config"})
        t[target] = widths;
    for (const auto& [name, list] : widths) {
        t["fuzz_landscape"]["framed_" + name] = '\0' + list;
        t["fuzz_character"]["framed_" + name] = list;  // the whole input is the list inside
        t["fuzz_particles"]["framed_" + name] = '\0' + list;
        t["fuzz_watch_datagram"]["framed_" + name] = datagrams({list});
        if (list.size() + 12 <= 1011) t["fuzz_multiplayer_packets"]["framed_" + name] = packets({{10001, list}});
    }
    const std::string shape = widths.at("width_16_array_count");
    t["fuzz_landscape"]["level_width_16_array_count"] = cipher(gzip(shape), kGameEngineKeyLevel);
    t["fuzz_character"]["file_width_16_array_count"] = "R" + cipher(gzip(shape), kGameEngineKeyCharacter);
    t["fuzz_image"] = images;
    for (const auto& [name, image] : images) {
        t["fuzz_particles"]["raw_" + name] = '\1' + image;
        t["fuzz_particles"]["compressed_" + name] = '\2' + gzip(image);
    }
    const std::string archive = keyedArchiveSharingOneString();
    t["fuzz_keyed_archive"]["archive_keys_share_one_string"] = archive;
    t["fuzz_watch_datagram"]["framed_archive_keys_share_one_string"] = datagrams({archive});
    return t;
}

// Key-value stores that read but could not be written back as they read: text XML cannot carry (in
// a value, a key, an array), an object reference, ASCII text past 0x7F, XML text that is not UTF-8,
// rewrites past the store's limit (a deep store indented a tab a level, one text shared many times),
// stores just under it, dates XML cannot carry, and legal values the target once summed as ints
// (2^31, +inf).
Seeds storageSeeds() {
    using namespace handmade;
    // The root dictionary is object 0, entry i's key object 1 + i and its value 1 + n + i; `more`
    // follow from 1 + 2n.
    auto store = [](const std::vector<std::pair<std::string, BinaryObject>>& entries,
                    const std::vector<BinaryObject>& more = {}) {
        std::vector<uint32_t> keys, values;
        std::vector<BinaryObject> objects = {{}};
        const uint32_t n = uint32_t(entries.size());
        for (uint32_t i = 0; i < n; ++i) {
            keys.push_back(1 + i), values.push_back(1 + n + i);
            objects.push_back(binaryAscii(entries[i].first));
        }
        for (const auto& entry : entries) objects.push_back(entry.second);
        objects.insert(objects.end(), more.begin(), more.end());
        objects[0] = binaryDict(keys, values);
        return binaryList(objects);
    };
    auto integer = [](int log2Width, uint64_t v) {
        std::string o(1, char(0x10 | log2Width));
        putBigEndian(o, v, size_t(1) << log2Width);
        return binaryRaw(o);
    };
    const BinaryObject coins = integer(0, 250);
    std::string deep = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>";
    for (int i = 0; i < 249; ++i) deep += "<key>d</key><dict>";
    deep += "<key>all</key><array>";
    for (int i = 0; i < 5000; ++i) deep += "<true/>";
    deep += "</array>";
    for (int i = 0; i < 249; ++i) deep += "</dict>";
    deep += "</dict></plist>\n";
    Seeds t;
    t["store_control_value"] = store({{"coins", coins}, {"name", binaryAscii("a\x01" "b")}});
    t["store_control_key"] = store({{"\x01\x7F", integer(0, 1)}, {"coins", coins}});
    t["store_fffe_value"] = store({{"coins", coins}, {"title", binaryUtf16(1, 0xFFFE)}});
    t["store_control_in_array"] =
        store({{"coins", coins}, {"list", binaryArray({5, 6})}}, {binaryAscii("ok"), binaryAscii("a\x01" "b")});
    t["store_uid"] = store({{"coins", coins}, {"ref", binaryRaw("\x80\x05")}});
    t["store_ascii_past_7f"] = store({{"coins", coins}, {"name", binaryAscii("caf\xE9")}});
    t["store_xml_not_utf8"] =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>coins</key><integer>250</integer>"
        "<key>name</key><string>caf\xE9</string></dict></plist>\n";
    t["store_deep_rewrite_too_large"] = deep;
    t["store_shared_text_rewrite_too_large"] =
        store({{"names", binaryArray(std::vector<uint32_t>(24, 3))}}, {binaryAscii(std::string(45000, 'n'))});
    // Stores that open near the store's limit written, where the game's own keys would pass it.
    const size_t limit = size_t(1) << 20;
    auto sharedText = [&](size_t length) {
        return store({{"names", binaryArray(std::vector<uint32_t>(30, 3))}}, {binaryAscii(std::string(length, 'n'))});
    };
    const size_t sharedBase = platform::xmlPlistSize(*platform::parsePlist(sharedText(0)));
    t["store_shared_text_600_under_limit"] = sharedText((limit - 600 - sharedBase) / 30);
    platform::PlistValue text = platform::PlistValue::makeDict();
    text.set("notes", "");
    const size_t textBase = platform::xmlPlistSize(text);
    for (size_t room : {size_t(0), size_t(100), size_t(1000), size_t(63000)}) {
        text.set("notes", std::string(limit - room - textBase, 'n'));
        t["store_text_" + std::to_string(room) + "_under_limit"] = platform::serializePlist(text);
    }
    // Dates XML cannot write as they are: past 9999, before the year 1, no number, infinite; and
    // fractions of a second, which it drops.
    auto date = [](double seconds) {
        uint64_t bits = 0;
        std::memcpy(&bits, &seconds, sizeof bits);
        std::string o(1, '\x33');
        putBigEndian(o, bits, 8);
        return binaryRaw(o);
    };
    t["store_dates_xml_cannot_carry"] =
        store({{"coins", coins}, {"far", date(1e12)}, {"early", date(-7e10)}, {"nan", date(NAN)}, {"inf", date(HUGE_VAL)}});
    t["store_dates_with_fractions"] = store({{"when", date(100.75)}, {"last", date(252423993599.5)}});
    t["store_wide_numbers"] = store({{"big", integer(2, uint64_t(1) << 31)},
                                     {"huge", integer(4, UINT64_MAX)},
                                     {"far", binaryRaw(std::string("\x23\x7F\xF0\0\0\0\0\0\0", 9))},
                                     {"low", binaryRaw(std::string("\x23\xFF\xF0\0\0\0\0\0\0", 9))}});
    return t;
}

// The news feed's configuration: one small dictionary shared thousands of times costs the list 56
// bytes a reference, where each built feed or action is an object of its own.
std::map<std::string, Seeds> newsfeedSeeds() {
    using namespace handmade;
    const std::vector<uint32_t> shared(17000, 3);
    const BinaryObject root = binaryDict({1}, {2});
    Seeds s;
    s["newsfeed_shared_empty_feeds"] =
        binaryList({root, binaryAscii("Feeds"), binaryArray(shared), binaryDict({}, {})}, 2, 4);
    // One feed whose actions are one empty dictionary.
    s["newsfeed_shared_empty_actions"] =
        binaryList({root, binaryAscii("Feeds"), binaryArray({3}), binaryDict({4}, {5}), binaryAscii("Actions"),
                    binaryArray(std::vector<uint32_t>(17000, 6)), binaryDict({}, {})},
                   2, 4);
    // Both bounds at once: many feeds sharing one feed of many shared actions.
    s["newsfeed_shared_feeds_of_shared_actions"] =
        binaryList({root, binaryAscii("Feeds"), binaryArray(std::vector<uint32_t>(100, 3)), binaryDict({4}, {5}),
                    binaryAscii("Actions"), binaryArray(std::vector<uint32_t>(100, 6)), binaryDict({}, {})},
                   1, 2);
    // Feeds that each fetch their image, which is refused.
    s["newsfeed_shared_fetching_feeds"] =
        binaryList({root, binaryAscii("Feeds"), binaryArray(std::vector<uint32_t>(1500, 3)), binaryDict({4, 5}, {6, 7}), binaryAscii("Image"),
                    binaryAscii("ImageFileName"), binaryAscii("http://127.0.0.1:1/a.png"), binaryAscii("a.png")},
                   2, 4);
    return {{"fuzz_newsfeed_config", s}};
}

// The configuration's digest: every number the configuration sets at its extremes, as XML and binary
// lists, and one text named by every campaign filter.
Seeds configDigestSeeds() {
    using platform::PlistValue;
    using testsupport::array;
    using testsupport::dict;
    const PlistValue extremes[] = {PlistValue(int64_t(INT32_MIN)), PlistValue(int64_t(INT32_MAX)), PlistValue(106752),
                                   PlistValue(-106752),            PlistValue(INT64_MAX),          PlistValue(INT64_MIN),
                                   PlistValue(1e308),              PlistValue(-1e308),             PlistValue(std::nan("")),
                                   PlistValue("-99999999999999999999")};
    Seeds t;
    for (size_t i = 0; i < std::size(extremes); ++i) {
        const PlistValue& v = extremes[i];
        const PlistValue config = dict(
            {{"MinimumSecondsBetweenDownloads", v},
             {"Notification", dict({{"Days", v}, {"Hour", v}, {"Min", v}, {"BadgeValue", v}, {"AlertBody", "x"}})},
             {"Statistics", dict({{"RequiredRateCounter", v}})},
             {"Kamcord", dict({{"DisableFor", v}, {"EnableFor", v}})},
             {"Ads", dict({{"ShowAlways", v}, {"AdSizeForIPhone", v}, {"TemporarlyDisable", v}, {"AdmobID", v}})},
             {"Interstitial",
              dict({{"Campaigns", array({dict({{"Name", v},
                                               {"ShowAfterRequests", v},
                                               {"Locations", "All"},
                                               {"MinAppVersion", v},
                                               {"CountriesInclude", v},
                                               {"Mediation", array({dict({{"Framework", "Heyzap"}, {"Enabled", v}})})}})})},
                    {"Configuration", dict({{"Newsfeed", dict({{"UpdateEverySeconds", v}, {"ShowDelayInSeconds", v}})},
                                            {"Admob", dict({{"Enabled", v}, {"ID", v}})}})}})}});
        t["digest_extremes_" + std::to_string(i) + "_xml"] = platform::serializePlist(config, platform::PlistFormat::Xml);
        t["digest_extremes_" + std::to_string(i) + "_binary"] =
            platform::serializePlist(config, platform::PlistFormat::Binary);
    }
    // One 64 KiB text, mixed case, named by every filter, name and location of 64 campaigns.
    std::string text;
    for (size_t i = 0; i < 65536; ++i) text += "AbC,xY"[i % 6];
    const PlistValue shared(std::make_shared<const std::string>(text));
    PlistValue campaigns = PlistValue::makeArray();
    for (int i = 0; i < 64; ++i)
        campaigns.push(dict({{"Name", shared},
                             {"CountriesExclude", shared},
                             {"DeviceFamilyExclude", shared},
                             {"AppInstallTypeInclude", shared},
                             {"Locations", shared},
                             {"Policy", shared},
                             {"Mediation", array({dict({{"Framework", shared}, {"CountriesInclude", shared}})})}}));
    const PlistValue config = dict({{"Interstitial", dict({{"Campaigns", campaigns}})},
                                    {"Ads", dict({{"ShowLocations", shared}, {"ShowLocationsExclude", shared}})}});
    t["digest_shared_text_binary"] = platform::serializePlist(config, platform::PlistFormat::Binary);
    return t;
}

// Pieces and values that multiply what a file costs: TIFF strips and tiles far past their picture,
// many wide samples, tags naming one block, BigTIFF forms of them and a progressive JPEG strip past
// libtiff's scan limit; run-length TGAs at and past the pixel budget; PVR textures past it, and
// ".pvr.gz" files of empty gzip members and of a texture past the budget.
std::map<std::string, Seeds> costAxisSeeds() {
    std::map<std::string, Seeds> t;
    using testsupport::TiffLayout;
    auto naming = [](TiffLayout l) {
        l.compression = COMPRESSION_ADOBE_DEFLATE;
        const bool tiled = l.tileWidth && l.tileLength;
        const uint64_t rows = tiled ? l.tileLength : l.rowsPerStrip ? std::min(l.rowsPerStrip, l.height) : l.height;
        l.payload = zlib(std::string(size_t((tiled ? l.tileWidth : l.width) * rows * l.samples * l.bits / 8), '\0'));
        return testsupport::tiffLayoutBytes(l);
    };
    TiffLayout tall;
    tall.width = 16384, tall.height = 16, tall.tileWidth = 1, tall.tileLength = 8388592, tall.predictor = 2;
    t["fuzz_image"]["tiff_tiles_far_past_the_picture"] = naming(tall);
    tall.big = true;
    t["fuzz_image"]["bigtiff_tiles_far_past_the_picture"] = naming(tall);
    TiffLayout oneTile;
    oneTile.width = oneTile.height = 64, oneTile.tileWidth = 4096, oneTile.tileLength = 8192;
    t["fuzz_image"]["tiff_one_tile_past_the_budget"] = naming(oneTile);
    TiffLayout wide;
    wide.width = 2048, wide.height = 1536, wide.samples = 16, wide.bits = 16, wide.rowsPerStrip = 16;
    wide.padding = 100000;
    t["fuzz_image"]["tiff_sixteen_wide_samples"] = naming(wide);
    TiffLayout tags;
    tags.width = tags.height = 8;
    tags.payload.assign(4096, '\x33');
    tags.tagsNamingPayload = 200;
    t["fuzz_image"]["tiff_tags_naming_one_block"] = testsupport::tiffLayoutBytes(tags);
    tags.big = true;
    t["fuzz_image"]["bigtiff_tags_naming_one_block"] = testsupport::tiffLayoutBytes(tags);
    tags.big = false, tags.tagsNamingPayload = 1;
    t["fuzz_image"]["tiff_one_tag_naming_a_block"] = testsupport::tiffLayoutBytes(tags);
    TiffLayout plain;
    plain.width = 48, plain.height = 32, plain.samples = 3, plain.tileWidth = plain.tileLength = 16, plain.big = true;
    plain.compression = COMPRESSION_NONE;
    plain.payload.assign(16 * 16 * 3, '\x5a');
    t["fuzz_image"]["bigtiff_tiled"] = testsupport::tiffLayoutBytes(plain);
    // A 64 x 64 gray JPEG of 128 scans (each coefficient alone, refined once) as one strip.
    std::vector<jpeg_scan_info> script;
    for (int al = 1; al >= 0; --al) {
        jpeg_scan_info d{};
        d.comps_in_scan = 1, d.Ah = al ? 0 : 1, d.Al = al;
        script.push_back(d);
        for (int k = 1; k < 64; ++k) {
            jpeg_scan_info a{};
            a.comps_in_scan = 1, a.Ss = a.Se = k, a.Ah = al ? 0 : 1, a.Al = al;
            script.push_back(a);
        }
    }
    std::stable_sort(script.begin(), script.end(), [](const jpeg_scan_info& a, const jpeg_scan_info& b) { return a.Ss == 0 && b.Ss != 0; });
    std::vector<uint8_t> row(64);
    TiffLayout scans;
    scans.width = scans.height = 64, scans.compression = COMPRESSION_JPEG;
    scans.payload = testsupport::libjpegBytes(
        64, 64, 1, JCS_GRAYSCALE,
        [&](unsigned y) {
            for (int x = 0; x < 64; ++x) row[x] = uint8_t(x * 3 + y * 5);
            return row.data();
        },
        [&](jpeg_compress_struct& c) {
            c.scan_info = script.data();
            c.num_scans = int(script.size());
        });
    t["fuzz_image"]["tiff_jpeg_of_128_scans"] = testsupport::tiffLayoutBytes(scans);

    auto runs = [](unsigned w, unsigned h, unsigned bits, size_t cut) {
        std::string f(18, '\0');
        f[2] = 10, f[12] = char(w), f[13] = char(w >> 8), f[14] = char(h), f[15] = char(h >> 8), f[16] = char(bits);
        const std::string packet = '\xFF' + std::string(bits / 8, '\x11');
        for (size_t i = 0; i < size_t(w) * h; i += 128) f += packet;
        return f.substr(0, f.size() - cut);
    };
    t["fuzz_tga"]["rle_at_the_budget"] = runs(4096, 4096, 8, 0);
    // Four bytes a pixel: what the target's budget is sized for.
    t["fuzz_tga"]["rle_at_the_budget_32_bits"] = runs(4096, 4096, 32, 0);
    t["fuzz_tga"]["rle_past_the_budget"] = runs(4097, 4096, 8, 0);
    t["fuzz_tga"]["rle_a_byte_short"] = runs(512, 512, 32, 1);

    auto v2 = [](uint32_t w, uint32_t h, uint32_t format, const std::string& data) {
        std::string p;
        for (uint32_t v : {52u, h, w, 0u, format, uint32_t(data.size()), 32u, 0u, 0u, 0u, 0xFFu, 0x21525650u, 1u})
            putLE32(p, v);
        return p + data;
    };
    t["fuzz_pvr"]["pvrtc4_past_the_budget"] = v2(4100, 4096, 0x19, std::string(4096, 'x'));
    t["fuzz_pvr"]["pvrtc4_at_the_budget_short"] = v2(4096, 4096, 0x19, std::string(4096, 'x'));
    std::string members;
    const std::string emptyMember("\x1f\x8b\x08\0\0\0\0\0\0\xff\x03\0\0\0\0\0\0\0\0\0", 20);
    for (int i = 0; i < 50000; ++i) members += emptyMember;
    t["fuzz_pvrgz"]["framed_empty_members"] = '\0' + members + gzip(v2(2, 2, 0x12, std::string(20, 'x')));
    t["fuzz_pvrgz"]["framed_rgba_at_the_budget"] = '\0' + gzip(v2(4096, 4096, 0x12, std::string(size_t(4096) * 4096 * 4, '\0')));
    t["fuzz_pvrgz"]["framed_rgba_past_the_budget"] = '\0' + gzip(v2(4097, 4096, 0x12, std::string(size_t(4097) * 4096 * 4, '\0')));
    return t;
}

const char* const kTargets[] = {
    "fuzz_animation", "fuzz_character", "fuzz_charmap", "fuzz_config_digest", "fuzz_data", "fuzz_filelookup", "fuzz_fnt",
    "fuzz_geometry", "fuzz_ghost", "fuzz_ghost_receive", "fuzz_image", "fuzz_keyed_archive", "fuzz_landscape",
    "fuzz_menudata", "fuzz_models", "fuzz_multiplayer_packets", "fuzz_newsfeed_config", "fuzz_particles",
    "fuzz_plist", "fuzz_pvr", "fuzz_pvrgz", "fuzz_shapes", "fuzz_spritesheet", "fuzz_storage", "fuzz_tga",
    "fuzz_tmx", "fuzz_watch_datagram", "fuzz_wav", "fuzz_zip", "fuzz_text",
};

bool write(const std::filesystem::path& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

// RF64 files whose ds64 sizes lie or were never filled in, and MP3s as libsndfile's encoder writes
// them (variable rate), without their Xing frame, with its counts lying, and streams of the smallest
// frames there are (the most samples a byte of MPEG audio holds); FLAC, Vorbis and Opus.
Seeds soundSeeds() {
    Seeds t;
    const std::string format = std::string("fmt \x10\0\0\0\x01\0\x01\0\x22\x56\0\0\x44\xac\0\0\x02\0\x10\0", 24);
    const auto rf64 = [&](const char* magic, uint64_t riff, uint64_t data, uint32_t data32) {
        std::string wav = magic;
        putLE32(wav, 0xFFFFFFFF);
        wav += "WAVEds64";
        putLE32(wav, 28);
        for (uint64_t v : {riff, data, data / 2}) putLE32(wav, uint32_t(v)), putLE32(wav, uint32_t(v >> 32));
        putLE32(wav, 0);
        wav += format + "data";
        putLE32(wav, data32);
        return wav + std::string(4410, '\x01');
    };
    t["rf64"] = rf64("RF64", 4498, 4410, 0xFFFFFFFF);
    t["rf64_data_lies"] = rf64("RF64", 4498, uint64_t(1) << 40, 0xFFFFFFFF);
    t["rf64_data_all_ones"] = rf64("RF64", ~uint64_t(0), ~uint64_t(0), 0xFFFFFFFF);
    t["rf64_streamed"] = rf64("RF64", 0, 0, 0xFFFFFFFF);
    t["bw64_riff_lies"] = rf64("BW64", uint64_t(1) << 62, 4410, 0xFFFFFFFF);

    const std::filesystem::path path = std::filesystem::temp_directory_path() / "make_fuzz_seeds.mp3";
    SF_INFO info{};
    info.samplerate = 22050;
    info.channels = 2;
    info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    if (SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info)) {
        int mode = SF_BITRATE_MODE_VARIABLE;
        sf_command(f, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
        std::vector<short> pcm(22050 * 2);
        for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = short((i * 7919 % 4001) * (i < 4000 ? 8 : 1));
        sf_writef_short(f, pcm.data(), 22050);
        sf_close(f);
    }
    std::string mp3;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) mp3.append(buf, n);
        std::fclose(f);
    }
    std::filesystem::remove(path);
    const size_t start = mp3.size() > 10 && mp3.compare(0, 3, "ID3") == 0
                             ? 10 + ((size_t(mp3[6] & 0x7F) << 21) | (size_t(mp3[7] & 0x7F) << 14) |
                                     (size_t(mp3[8] & 0x7F) << 7) | size_t(mp3[9] & 0x7F))
                             : 0;
    size_t tag = mp3.find("Xing", start);
    if (tag == std::string::npos) tag = mp3.find("Info", start);
    if (tag != std::string::npos && tag < start + 64) {
        t["mp3_vbr"] = mp3;
        const auto putBE32 = [](std::string& s, size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i) s[at + i] = char(v >> (24 - 8 * i));
        };
        std::string noTag = mp3;
        noTag.replace(tag, 4, "None");  // a frame like any other: no count, libsndfile estimates
        t["mp3_no_xing"] = noTag;
        for (auto [name, frames] : {std::pair{"mp3_xing_frames_few", 1u}, std::pair{"mp3_xing_frames_huge", 0xFFFFFFFFu},
                                    std::pair{"mp3_xing_frames_zero", 0u}}) {
            std::string lying = mp3;
            putBE32(lying, tag + 8, frames);
            t[name] = lying;
        }
        std::string bytesLie = mp3;
        putBE32(bytesLie, tag + 12, 0x7FFFFFFF);
        t["mp3_xing_bytes_lie"] = bytesLie;
    }
    // MPEG-2 layer III at 24 kHz: 8 kbit/s frames of 24 bytes, and free-format ones of 21 (header and
    // side information only), 576 stereo samples each; free-format layer II stereo frames of 16 bytes
    // (MPEG-2, joint stereo: all its bit allocation) and of 5 (MPEG-1: the decoder reads the missing
    // allocation as nothing), 1152 stereo samples each, the most a byte of MPEG audio decodes to.
    for (auto [name, head, size] : {std::tuple{"mp3_smallest_frames", "\xFF\xF3\x14\x00", 24},
                                    std::tuple{"mp3_free_format", "\xFF\xF3\x04\x00", 21},
                                    std::tuple{"mp2_free_format_joint", "\xFF\xF5\x04\x40", 16},
                                    std::tuple{"mp2_free_format_5_bytes", "\xFF\xFD\x04\x00", 5}}) {
        std::string frame = std::string(head, 4) + std::string(size - 4, '\0');
        std::string stream;
        for (int i = 0; i < 2000; ++i) stream += frame;
        t[name] = stream;
    }
    // MPEG audio in a WAV file (format 0x55, as ffmpeg writes it): the smallest layer II frames, junk,
    // and no data chunk; frames each behind junk the decoder scans up to its resync limit; float
    // samples past full scale, not numbers, and in 64 bits; and the most LIST chunks libsndfile walks.
    const auto riffWave = [](const std::string& fmt, const std::string& chunks, const std::string* data) {
        std::string body = "WAVEfmt ";
        putLE32(body, uint32_t(fmt.size()));
        body += fmt + chunks;
        if (data) {
            body += "data";
            putLE32(body, uint32_t(data->size()));
            body += *data;
        }
        std::string wav = "RIFF";
        putLE32(wav, uint32_t(body.size()));
        return wav + body;
    };
    std::string mpegFormat = std::string("\x55\0\x02\0", 4);
    for (uint32_t v : {48000u, 16000u}) putLE32(mpegFormat, v);
    mpegFormat += std::string("\x01\0\0\0\x0C\0\x01\0\x02\0\0\0\xA1\x01\x01\0\x71\x05", 18);
    std::string layer2, junk(3000, 'x'), gaps;
    for (int i = 0; i < 2000; ++i) layer2 += std::string("\xFF\xFD\x04\x00\x00", 5);
    t["mpeg_in_wav"] = riffWave(mpegFormat, "", &layer2);
    t["mpeg_in_wav_junk"] = riffWave(mpegFormat, "", &junk);
    t["mpeg_in_wav_no_data"] = riffWave(mpegFormat, "LIST\x04\0\0\0INFO", nullptr);
    const std::string frame96 = std::string("\xFF\xFB\x14\x00", 4) + std::string(92, '\0');
    gaps = frame96 + frame96 + frame96;
    for (int i = 0; i < 20; ++i) gaps += frame96 + std::string(1020, '\xFF');
    t["mp3_junk_between_frames"] = gaps;
    for (auto [name, bits, values] : {std::tuple{"float_wav_past_full_scale", 32, std::vector<double>{0.5, -4, NAN, INFINITY, 1}},
                                      std::tuple{"float64_wav", 64, std::vector<double>{0.25, -0.72, 1e9, -1e-300}}}) {
        std::string fmt = std::string("\x03\0\x01\0", 4);
        putLE32(fmt, 8000);
        putLE32(fmt, uint32_t(8000 * bits / 8));
        fmt += char(bits / 8), fmt += '\0', fmt += char(bits), fmt += '\0';
        std::string samples;
        for (int repeat = 0; repeat < 100; ++repeat)
            for (double v : values) {
                const float f = float(v);
                char bytes[8];
                bits == 32 ? std::memcpy(bytes, &f, 4) : std::memcpy(bytes, &v, 8);
                samples.append(bytes, size_t(bits / 8));
            }
        t[name] = riffWave(fmt, "", &samples);
    }
    std::string lists;
    for (int i = 0; i < 5456; ++i) lists += std::string("LIST\x04\0\0\0INFO", 12);
    const std::string silence(1600, '\0');
    t["wav_most_list_chunks"] = riffWave(format.substr(8), lists, &silence);
    // FLAC, Vorbis and Opus as libsndfile writes them: a short tone, and silence, whose blocks take a
    // few bytes each (a FLAC frame of constant subframes is the most a byte of any of them decodes
    // to); and a FLAC written to a pipe, without its sample count.
    const auto written = [&](int format, int seconds, bool tone) {
        const std::filesystem::path file = std::filesystem::temp_directory_path() / "make_fuzz_seeds.snd";
        SF_INFO out{};
        out.samplerate = 8000;
        out.channels = 2;
        // Some encodings and containers hold one channel only.
        out.format = format;
        if (!sf_format_check(&out)) out.channels = 1;
        std::string bytes;
        if (SNDFILE* f = sf_open(file.c_str(), SFM_WRITE, &out)) {
            std::vector<short> pcm(8000 * 2);
            if (tone)
                for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = short(int(i * 7919 % 4001) - 2000);
            for (int s = 0; s < seconds; ++s) sf_writef_short(f, pcm.data(), 8000);
            sf_close(f);
        }
        if (FILE* f = std::fopen(file.c_str(), "rb")) {
            char buf[4096];
            for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
            std::fclose(f);
        }
        std::filesystem::remove(file);
        return bytes;
    };
    for (auto [name, format, seconds, tone] :
         {std::tuple{"flac_tone", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, true},
          std::tuple{"flac_silence", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 60, false},
          std::tuple{"vorbis_tone", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, true},
          std::tuple{"vorbis_silence", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 60, false},
          std::tuple{"opus_silence", SF_FORMAT_OGG | SF_FORMAT_OPUS, 30, false}}) {
        const std::string bytes = written(format, seconds, tone);
        if (!bytes.empty()) t[name] = bytes;
    }
    // Shapes whose cost the libraries multiply: a Vorbis codebook of 2^20 - 1 entries (it overflowed
    // libvorbis's stack), codebooks at the limits, the first behind a damaged page claiming to cover
    // it and in a second link; chained files; FLAC frames and Opus packets of the most silence a byte
    // holds; FLAC metadata of the most blocks read; Opus of more streams than channels; damaged pages
    // behind a stream's headers.
    namespace hs = hostilesounds;
    if (const std::string tone = written(SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, true); !tone.empty()) {
        const auto books = [&](int count, uint32_t entries, uint32_t dims) {
            return hs::vorbisWithCodebooks(tone, count, [&](hs::BitWriter& w, int) { hs::putCodebook(w, entries, dims); });
        };
        const std::string bomb = books(1, (1u << 20) - 1, 0);
        std::string cover = hs::pageBytes({0, 0, 0, 0, std::vector<uint8_t>(8, 255), std::string(8 * 255, 'x')});
        cover.resize(27 + 8);
        cover[22] ^= 1;
        t["vorbis_codebook_bomb"] = bomb;
        t["vorbis_codebook_bomb_covered"] = cover + bomb;
        t["vorbis_codebook_bomb_second_link"] = tone + bomb;
        t["vorbis_codebooks_most_entries"] = books(15, 65536, 0);
        t["vorbis_codebooks_most_values"] = books(1, 65536, 15);
        t["vorbis_chained"] = tone + tone;
    }
    t["opus_chained"] = hs::opusConcealment(20) + hs::opusConcealment(10);
    t["opus_concealment"] = hs::opusConcealment(2000);
    t["opus_page_a_packet"] = hs::opusConcealment(300, 2, 1);
    t["opus_three_streams"] = hs::opusConcealment(20, 2, 255, 3);
    {
        // Pages claiming 65 kB whose checksums fail, one every 282 bytes, behind a stream's headers.
        const std::vector<hs::OggPage> pages = hs::readPages(hs::opusConcealment(20));
        std::string junk = hs::pageBytes(pages[0]) + hs::pageBytes(pages[1]);
        for (int i = 0; i < 100; ++i) {
            std::string page = hs::pageBytes({0, 0, 1, 0, std::vector<uint8_t>(255, 255), ""}).substr(0, 27 + 255);
            page[22] ^= 1;
            junk += page;
        }
        for (size_t i = 2; i < pages.size(); ++i) junk += hs::pageBytes(pages[i]);
        t["ogg_junk_after_headers"] = junk;
    }
    t["flac_silence_65535"] = hs::flacSilence(200, 65535);
    t["flac_silence_65535_piped"] = hs::flacSilence(200, 65535, false);
    std::string paddings;
    for (int i = 0; i < 1023; ++i) paddings += hs::flacBlock(1, "", i == 1022);
    t["flac_metadata_most_blocks"] = hs::flacSilence(4, 4096, true, paddings);
    if (std::string flac = written(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 10, false); flac.size() > 42) {
        flac[21] = char(flac[21] & 0xF0);
        std::fill(flac.begin() + 12, flac.begin() + 18, '\0');
        std::fill(flac.begin() + 22, flac.begin() + 42, '\0');
        t["flac_piped"] = flac;
    }
    // The chunk shapes libsndfile's WAV walk went round for ever on, read by our own reader now;
    // every encoding and container of the RIFF family it reads (those libsndfile decodes handed to
    // it in a file of our own making), AIFF and CAF, which libsndfile still walks, and the other
    // containers it reads.
    for (const hs::WavShape& shape : hs::loopingWavShapes()) {
        std::string name = std::string("wav_looped_") + shape.name;
        std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(uint8_t(ch)); }, '_');
        t[name] = shape.bytes;
    }
    for (auto [name, format] : {std::pair{"wav_pcm24", SF_FORMAT_WAV | SF_FORMAT_PCM_24}, std::pair{"wav_pcm32", SF_FORMAT_WAV | SF_FORMAT_PCM_32},
                                std::pair{"wav_alaw", SF_FORMAT_WAV | SF_FORMAT_ALAW}, std::pair{"wav_ulaw", SF_FORMAT_WAV | SF_FORMAT_ULAW},
                                std::pair{"wav_ima_adpcm", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM},
                                std::pair{"wav_ms_adpcm", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM},
                                std::pair{"wavex_pcm24", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24},
                                std::pair{"rifx_pcm16", SF_FORMAT_WAV | SF_FORMAT_PCM_16 | SF_ENDIAN_BIG},
                                std::pair{"rifx_float", SF_FORMAT_WAV | SF_FORMAT_FLOAT | SF_ENDIAN_BIG},
                                std::pair{"w64_pcm16", SF_FORMAT_W64 | SF_FORMAT_PCM_16},
                                std::pair{"w64_ms_adpcm", SF_FORMAT_W64 | SF_FORMAT_MS_ADPCM},
                                std::pair{"rf64_ima_adpcm", SF_FORMAT_RF64 | SF_FORMAT_IMA_ADPCM},
                                std::pair{"aiff_pcm16", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
                                std::pair{"aifc_ima_adpcm", SF_FORMAT_AIFF | SF_FORMAT_IMA_ADPCM},
                                std::pair{"caf_pcm16", SF_FORMAT_CAF | SF_FORMAT_PCM_16},
                                std::pair{"caf_alaw", SF_FORMAT_CAF | SF_FORMAT_ALAW},
                                std::pair{"wav_gsm610", SF_FORMAT_WAV | SF_FORMAT_GSM610},
                                std::pair{"wav_g721", SF_FORMAT_WAV | SF_FORMAT_G721_32},
                                std::pair{"wav_nms_adpcm", SF_FORMAT_WAV | SF_FORMAT_NMS_ADPCM_24},
                                std::pair{"au_pcm16", SF_FORMAT_AU | SF_FORMAT_PCM_16},
                                std::pair{"au_g723", SF_FORMAT_AU | SF_FORMAT_G723_24},
                                std::pair{"voc_pcm16", SF_FORMAT_VOC | SF_FORMAT_PCM_16},
                                std::pair{"voc_ulaw", SF_FORMAT_VOC | SF_FORMAT_ULAW},
                                std::pair{"ircam_float", SF_FORMAT_IRCAM | SF_FORMAT_FLOAT},
                                std::pair{"nist_pcm16", SF_FORMAT_NIST | SF_FORMAT_PCM_16},
                                std::pair{"paf_pcm24", SF_FORMAT_PAF | SF_FORMAT_PCM_24},
                                std::pair{"svx_pcm8", SF_FORMAT_SVX | SF_FORMAT_PCM_S8},
                                std::pair{"svx_pcm16", SF_FORMAT_SVX | SF_FORMAT_PCM_16},
                                std::pair{"mat5_pcm16", SF_FORMAT_MAT5 | SF_FORMAT_PCM_16},
                                std::pair{"sds_pcm16", SF_FORMAT_SDS | SF_FORMAT_PCM_16},
                                std::pair{"xi_dpcm16", SF_FORMAT_XI | SF_FORMAT_DPCM_16}}) {
        const std::string bytes = written(format, 1, true);
        // A tenth of a second: enough for every chunk, small enough to mutate.
        if (!bytes.empty()) t[name] = bytes.substr(0, std::min<size_t>(bytes.size(), 3300));
    }
    {
        // AIFF and CAF files with a chunk of the sizes that stepped back in WAV before their sound.
        const auto be32 = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
        // One channel, 4 frames, 16 bits, 8000 Hz (80-bit float).
        std::string aiff = "AIFFCOMM" + be32(18) + be32(0x00010000) + be32(0x00040010) + be32(0x400BFA00) + std::string(6, '\0');
        aiff += "COMT" + be32(14) + be32(0x00010000) + be32(0) + be32(0x00000004) + "abcd";
        aiff += "APPL" + be32(0xFFFFFFF8) + "SSND" + be32(16) + std::string(8, '\0') + std::string(8, '\x01');
        t["aiff_chunk_stepping_back"] = "FORM" + be32(uint32_t(aiff.size())) + aiff;
        // 8000 Hz, little-endian 16-bit PCM, one channel; a free chunk of -12 bytes; data of unknown size.
        std::string caf = "caff" + be32(0x00010000) + "desc" + be32(0) + be32(32) + be32(0x40BF4000) + be32(0) + "lpcm" +
                          be32(2) + be32(2) + be32(1) + be32(1) + be32(16);
        caf += "free" + be32(0xFFFFFFFF) + be32(0xFFFFFFF4) + "data" + be32(0xFFFFFFFF) + be32(0xFFFFFFFF) + be32(0) +
               std::string(8, '\x01');
        t["caf_chunk_stepping_back"] = caf;
        // An 8SVX file whose ANNO chunk of -8 bytes libsndfile read for ever, before its sound.
        std::string svx = "8SVXVHDR" + be32(20) + be32(8) + be32(0) + be32(0) + std::string("\x1F\x40\x01\x00", 4) + be32(0x10000);
        svx += "ANNO" + be32(0xFFFFFFF8) + "BODY" + be32(8) + std::string(8, '\x01');
        t["svx_chunk_stepping_back"] = "FORM" + be32(uint32_t(svx.size())) + svx;
    }
    return t;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path root = argv[1];
    const Seeds c = common();
    const auto extra = framed();
    const auto sharedLeaves = sharedLeafSeeds();
    const auto textAndParticles = textAndParticleSeeds();
    const auto widthsAndImages = widthAndImageSeeds();
    const auto budgetEdges = budgetEdgeSeeds();
    const auto turns = turnSeeds();
    const Seeds stores = storageSeeds();
    const auto newsfeed = newsfeedSeeds();
    const Seeds sounds = soundSeeds();
    const auto costAxes = costAxisSeeds();
    const Seeds digest = configDigestSeeds();
    for (const char* target : kTargets) {
        std::error_code ec;
        std::filesystem::create_directories(root / target, ec);
        Seeds all = c;
        if (auto it = extra.find(target); it != extra.end()) all.insert(it->second.begin(), it->second.end());
        if (auto it = sharedLeaves.find(target); it != sharedLeaves.end()) all.insert(it->second.begin(), it->second.end());
        if (auto it = textAndParticles.find(target); it != textAndParticles.end()) all.insert(it->second.begin(), it->second.end());
        if (auto it = widthsAndImages.find(target); it != widthsAndImages.end()) all.insert(it->second.begin(), it->second.end());
        if (auto it = budgetEdges.find(target); it != budgetEdges.end()) all.insert(it->second.begin(), it->second.end());
        if (auto it = turns.find(target); it != turns.end()) all.insert(it->second.begin(), it->second.end());
        if (std::string(target) == "fuzz_storage") all.insert(stores.begin(), stores.end());
        if (std::string(target) == "fuzz_wav") all.insert(sounds.begin(), sounds.end());
        if (std::string(target) == "fuzz_config_digest") all.insert(digest.begin(), digest.end());
        if (auto it = newsfeed.find(target); it != newsfeed.end()) all.insert(it->second.begin(), it->second.end());
        if (auto it = costAxes.find(target); it != costAxes.end()) all.insert(it->second.begin(), it->second.end());
        for (const auto& [name, bytes] : all) {
            if (!write(root / target / ("seed_" + name), bytes)) {
                std::fprintf(stderr, "cannot write %s\n", (root / target / name).c_str());
                return 1;
            }
        }
    }
    return 0;
}
