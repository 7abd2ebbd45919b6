#pragma once
// Pictures whose cost is not in their pixels, as hostile files and unusual but real encoders make
// them: JPEGs of many scans (each scan passes over every block of its components again) and PNGs of
// many compressed ancillary chunks. Only libjpeg, libpng, zlib, libtiff (for a JBIG page) and the
// C++ library: the tests, the benchmarks and the fuzz seeds all build them.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <stdio.h>
#include <jpeglib.h>

namespace heavyimages {

// A flat picture whose last scan is written again and again, as libjpeg reads it each time, in
// `scans` scans in all, Huffman or arithmetic: grey progressive ones whose last scan is the first
// of the DC (alone), the first of all AC coefficients (after the DC) or its refinement (after both),
// or a colour sequential one with each component in a scan of its own, the last one repeated.
enum class RepeatedScan { DcFirst, AcFirst, AcRefinement, Sequential };
std::string repeatedScanJpeg(unsigned width, unsigned height, RepeatedScan kind, unsigned scans, bool arithmetic);

// A gradient written by libjpeg from the longest legal progressive script for three components:
// the DC of all three in 11 scans of successive approximation, then every AC coefficient of every
// component alone in 11 (2,090 scans). `times` > 1 repeats every scan after the first that often.
std::string longestScriptJpeg(unsigned width, unsigned height, unsigned times = 1);
inline constexpr unsigned kLongestScriptScans = 2090;

// A flat picture at full resolution in every component, in the scans cjpeg -progressive and
// jpegtran -progressive write (libjpeg's simple progression): 3 components (YCbCr) or 4 (Adobe CMYK).
std::string simpleProgressionJpeg(unsigned width, unsigned height, int components);

// Noise as cameras and renderers never make it: every sample drawn at random (`seed`), `channels` a
// pixel, row by row.
std::vector<uint8_t> noiseSamples(unsigned width, unsigned height, int channels, uint32_t seed = 1);

// Colour noise as cjpeg writes it with its defaults (half-resolution chroma, Huffman): `quality`,
// and `-progressive` (libjpeg's script) or `-arithmetic` as asked.
std::string noiseJpeg(unsigned width, unsigned height, bool progressive, bool arithmetic = false, int quality = 75);

// Colour noise as an 8-bit RGB PNG, each row unfiltered, deflated at level 6.
std::string noisePng(unsigned width, unsigned height);

// A grey progressive picture in which every block holds only its 63rd coefficient: its DC scan,
// then its scan of every AC coefficient written `acScans` times (libjpeg decodes each again, every
// block's 62 zeros before its one coefficient), Huffman or arithmetic.
std::string lateCoefficientJpeg(unsigned width, unsigned height, unsigned acScans, bool arithmetic);

// A flat grey progressive picture whose DC scan is followed by `emptyScans` scans of the AC
// coefficients holding no data at all, under a restart interval of one block: every block of them
// meets the next scan's marker where its restart marker should be, and libjpeg resyncs and warns at
// each. Arithmetic: the DC scan without restarts, the interval set after it (a few hundred bytes).
// Huffman: the interval from the start, the DC scan holding a restart marker after every block.
// `wholeLastScan`: the scan of the AC coefficients with its data after them (else the last scan meets
// the end marker: cut short).
std::string restartResyncJpeg(unsigned width, unsigned height, unsigned emptyScans, bool arithmetic,
                              bool wholeLastScan = false);

// `jpeg` as the one strip (`tileWidth` 0) or tile of a grey little-endian TIFF of `width` x `height`.
std::string jpegInTiff(const std::string& jpeg, unsigned width, unsigned height, unsigned tileWidth = 0,
                       unsigned tileLength = 0);

// A blank bilevel page in one JBIG strip as libtiff writes it, its stream's header then saying it
// is coded without typical prediction: the decoder decodes every pixel, from data coded with it.
std::string jbigPageWithoutTypicalPrediction(unsigned width, unsigned height);

// The script of `scans` scans (at most 100, the most cjpeg and jpegtran -scans take) that does the
// most work libjpeg's rules for 8-bit samples allow over `components` components: the DC of all of
// them together from bit 10 down, a bit a scan (11 scans); each component's AC coefficients from bit
// 10, then refined a bit a scan over the whole band (11 scans each); the scans left over made by
// cutting the first component's bands, first its first scan's, then its refinements'.
std::vector<jpeg_scan_info> costliestLegalScript(int components, unsigned scans = 100);

// Noise written with that script at quality 90, `components` 1 (grey), 3 (colour; chroma at half
// resolution both ways, as cjpeg writes it, unless `fullResolution`) or 4 (CMYK, always at full
// resolution); `extraScans` more scans repeat the first component's first AC scan, past the rules.
std::string costliestLegalScriptJpeg(unsigned width, unsigned height, int components, bool fullResolution = false,
                                     unsigned scans = 100, unsigned extraScans = 0);

// Noise of `components` (3: colour, 4: CMYK) at full resolution, at `quality`, in libjpeg's
// progressive script (cjpeg -quality 100 -sample 1x1 -progressive writes the colour one).
std::string progressiveNoiseJpeg(unsigned width, unsigned height, int components, int quality = 100);

// An interlaced 8-bit RGBA PNG (seven passes) of noise.
std::string interlacedNoisePng(unsigned width, unsigned height);
// An interlaced 8-bit RGBA PNG whose row y is `row(y)` (width x 4 bytes).
std::string interlacedPng(unsigned width, unsigned height, const std::function<const uint8_t*(unsigned y)>& row);

// `png` with `chunks` empty image data chunks before the last four bytes of its image data (the
// stream's checksum), which libpng reads past the last row, one chunk after the other.
std::string pngWithEmptyDataChunksBeforeItsEnd(const std::string& png, unsigned chunks);

// The number of scans (start-of-scan markers) a JPEG holds.
size_t jpegScanCount(const std::string& jpeg);

// A 1 x 1 RGBA PNG with `chunks` copies of one ancillary chunk before its image data: "zTXt" (a
// text of `inflated` bytes), "iCCP" (an RGB display profile of `inflated` bytes, its header
// valid, the rest zeros), "tEXt"/"iTXt" (uncompressed text of `inflated` bytes) or any other name
// (its data `inflated` zero bytes, stored).
std::string pngWithChunks(const char* name, unsigned chunks, size_t inflated);
// The same 1 x 1 picture whose image data goes on for `inflated` zero bytes past its row.
std::string pngWithDataPastRows(size_t inflated);
// `png` with its image data written again in chunks of `chunkBytes` (the last one shorter), as
// writers that emit a chunk for every piece of their compressor's output make it.
std::string pngWithImageDataIn(const std::string& png, size_t chunkBytes);
// One such chunk, whole (length, name, data, CRC).
std::string pngChunk(const char* name, size_t inflated);

}  // namespace heavyimages
