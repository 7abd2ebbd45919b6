#pragma once
// Small image files made in the test: PNG through libpng, JPEG through libjpeg, TIFF through libtiff.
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
struct JpegOptions {
    bool gray = false;
    int quality = 95;
    unsigned restartInterval = 0;
    bool progressive = false;
    bool arithmetic = false;
};
// A JPEG of RGB samples (quality 95); `gray` writes one-channel samples instead.
std::string jpegBytes(int width, int height, const std::vector<uint8_t>& samples, bool gray = false);
std::string jpegBytes(int width, int height, const std::vector<uint8_t>& samples, const JpegOptions& options);

// A TIFF of 8-bit samples, top row first: 1 (gray), 3 (RGB) or 4 channels (RGB and unassociated
// alpha), little-endian unless asked, with a libtiff compression number (1 none, 5 LZW, 8 deflate).
std::string tiffBytes(int width, int height, int channels, const std::vector<uint8_t>& samples,
                      bool bigEndian = false, int compression = 1);

}  // namespace testsupport
