#pragma once
// Small image files made in the test: PNG through libpng, JPEG through libjpeg, TIFF through libtiff;
// and what libtiff reads of a TIFF, to compare a decoder with.
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// PNG colour types as libpng numbers them: 0 gray, 2 RGB, 3 palette, 4 gray+alpha, 6 RGBA.
// `samples` holds 8-bit samples row by row, top row first (palette: indexes into `palette`, RGB).
// `trnsGray` >= 0 adds a tRNS chunk for that gray value (type 0) or for the RGB triple
// (trnsGray, trnsGray, trnsGray) (type 2); `paletteAlpha` adds one for a palette.
struct PngFixture {
    int width = 1;
    int height = 1;
    int colorType = 6;
    std::vector<uint8_t> samples;
    std::vector<uint8_t> palette;       // RGB triples
    std::vector<uint8_t> paletteAlpha;  // tRNS for a palette
    int trnsGray = -1;
    bool sixteenBit = false;            // samples are repeated into 16-bit ones
    int compressionLevel = -1;          // zlib's level; -1 libpng's default, 0 stored and unfiltered
};
std::string pngBytes(const PngFixture& fixture);
void writePng(const std::string& path, const PngFixture& fixture);
// An RGBA PNG of one colour.
void writeSolidPng(const std::string& path, int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a);

// How a JPEG fixture is written: one channel instead of RGB, its quality, a restart marker every
// `restartInterval` MCUs (0: none), progressive scans, or arithmetic coding instead of Huffman.
// `cmyk` takes four samples a pixel, stored as given (Adobe's inverted CMYK, as editors write it),
// and `ycck` stores those as YCCK.
struct JpegOptions {
    bool gray = false;
    int quality = 95;
    unsigned restartInterval = 0;
    bool progressive = false;
    bool arithmetic = false;
    bool cmyk = false;
    bool ycck = false;
};
// A JPEG of RGB samples (quality 95); `gray` writes one-channel samples instead.
std::string jpegBytes(int width, int height, const std::vector<uint8_t>& samples, bool gray = false);
std::string jpegBytes(int width, int height, const std::vector<uint8_t>& samples, const JpegOptions& options);

// A TIFF of 8-bit samples, top row first: 1 (gray), 2 (gray and unassociated alpha), 3 (RGB) or 4
// channels (RGB and unassociated alpha), little-endian unless asked, with a libtiff compression
// number (1 none, 5 LZW, 8 deflate, 34925 LZMA, 50000 Zstd), in strips of `rowsPerStrip` rows
// (0: one strip).
std::string tiffBytes(int width, int height, int channels, const std::vector<uint8_t>& samples,
                      bool bigEndian = false, int compression = 1, int rowsPerStrip = 0);
// A one-bit TIFF, 0 white, as fax and scanner software writes it: `rows` holds each row's bits
// packed, first pixel in the high bit; compression 3 (CCITT Group 3) or 4 (Group 4), one strip.
std::string bilevelTiffBytes(int width, int height, const std::vector<uint8_t>& rows, int compression);

// What libtiff itself reads of a TIFF (as tiff2rgba does): RGBA, top row first; empty when it fails.
std::vector<uint8_t> libtiffRgba(const std::string& bytes);

}  // namespace testsupport
