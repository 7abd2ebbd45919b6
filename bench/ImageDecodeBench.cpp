// Decoding pictures of the kinds the game and outside tools write: a 1024 x 768 photo-like JPEG
// (Huffman, arithmetic, progressive), TIFFs (LZW, and flat ones in Zstd), and the hostile shapes that
// cost the most per byte: tiny JPEGs whose frame header claims 16384 x 16384; JPEGs of many scans and
// the costliest that still read at each bound; PNGs of many chunks, or image data past their rows;
// then the worst file of each axis that multiplies a TIFF's, a TGA's or a gzip file's cost.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <jpeglib.h>
#include <tiffio.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <png.h>

#include "engine/support/TGAlib.h"
#include "engine/support/ZipUtils.h"
#include "engine/textures/QNTextureCache.h"
#include "engine/textures/QNTexturePVR.h"
#include "platform/display/GLContext.h"
#include "platform/foundation/TaskQueue.h"
#include "platform/image/Image.h"
#include "support/HeavyImages.h"
#include "tests/support/JpegWriter.h"
#include "tests/support/TiffLayouts.h"

namespace {

struct JpegKind {
    bool arithmetic = false;
    bool progressive = false;
    bool cmyk = false;
};

// Smooth gradients with a little texture, as photos and rendered art have.
std::vector<uint8_t> samples(int w, int h, int channels) {
    std::vector<uint8_t> s(size_t(w) * h * channels);
    uint32_t noise = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            noise = noise * 1103515245u + 12345u;
            for (int c = 0; c < channels; ++c)
                s[(size_t(y) * w + x) * channels + c] = uint8_t((x * (c + 1) + y * (3 - c)) / 5 + (noise >> 28));
        }
    return s;
}

std::string jpeg(int w, int h, const JpegKind& kind) {
    const int channels = kind.cmyk ? 4 : 3;
    return testsupport::libjpegBytes(w, h, channels, kind.cmyk ? JCS_CMYK : JCS_RGB, samples(w, h, channels),
                                     [&](jpeg_compress_struct& c) {
                                         jpeg_set_quality(&c, 90, TRUE);
                                         if (kind.progressive) jpeg_simple_progression(&c);
                                         c.arith_code = kind.arithmetic ? TRUE : FALSE;
                                     });
}

// The frame header's height and width set to 16384.
std::string relabelled(const std::string& j) { return testsupport::relabelledJpeg(j, 16384); }

// What libtiff writes in strips of 64 rows; `mode` "w" classic, "w8" BigTIFF.
std::string tiff(int w, int h, int channels, const std::vector<uint8_t>& s, int compression, const char* mode = "w") {
    char path[] = "/tmp/image_bench_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) throw std::runtime_error("no scratch file");
    close(fd);
    TIFF* tif = TIFFOpen(path, mode);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(w));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(h));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(channels));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(compression));
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(64));
    for (int y = 0; y < h; ++y)
        TIFFWriteScanline(tif, const_cast<uint8_t*>(s.data() + size_t(y) * w * channels), uint32_t(y), 0);
    TIFFClose(tif);
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    unlink(path);
    return out.str();
}

void decode(benchmark::State& state, const std::string& bytes) {
    for (auto _ : state) {
        CGImage* image = platform::decodeImageData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        benchmark::DoNotOptimize(image);
        if (image) image->release();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * bytes.size()));
}

void BM_DecodeJpeg(benchmark::State& state) { decode(state, jpeg(1024, 768, {})); }
BENCHMARK(BM_DecodeJpeg)->Unit(benchmark::kMillisecond);

void BM_DecodeJpegArithmetic(benchmark::State& state) { decode(state, jpeg(1024, 768, {true, false})); }
BENCHMARK(BM_DecodeJpegArithmetic)->Unit(benchmark::kMillisecond);

void BM_DecodeJpegProgressive(benchmark::State& state) { decode(state, jpeg(1024, 768, {false, true})); }
BENCHMARK(BM_DecodeJpegProgressive)->Unit(benchmark::kMillisecond);

void BM_DecodeJpegCmyk(benchmark::State& state) { decode(state, jpeg(1024, 768, {false, false, true})); }
BENCHMARK(BM_DecodeJpegCmyk)->Unit(benchmark::kMillisecond);

// PNGs of the same pictures, as libpng writes them with its defaults: RGB, and RGBA (premultiplied).
std::string png(int w, int h, int channels) {
    const std::vector<uint8_t> s = samples(w, h, channels);
    std::string out;
    png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(p);
    png_set_write_fn(
        p, &out,
        [](png_structp q, png_bytep data, png_size_t n) {
            static_cast<std::string*>(png_get_io_ptr(q))->append(reinterpret_cast<const char*>(data), n);
        },
        nullptr);
    png_set_IHDR(p, info, w, h, 8, channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(p, info);
    for (int y = 0; y < h; ++y) png_write_row(p, s.data() + size_t(y) * w * channels);
    png_write_end(p, nullptr);
    png_destroy_write_struct(&p, &info);
    return out;
}

void BM_DecodePng(benchmark::State& state) { decode(state, png(1024, 768, 3)); }
BENCHMARK(BM_DecodePng)->Unit(benchmark::kMillisecond);

void BM_DecodePngRgba(benchmark::State& state) { decode(state, png(1024, 768, 4)); }
BENCHMARK(BM_DecodePngRgba)->Unit(benchmark::kMillisecond);

void BM_DecodeTiffLzw(benchmark::State& state) { decode(state, tiff(1024, 768, 3, samples(1024, 768, 3), COMPRESSION_LZW)); }
BENCHMARK(BM_DecodeTiffLzw)->Unit(benchmark::kMillisecond);

void BM_DecodeTiffFlatZstd(benchmark::State& state) {
    decode(state, tiff(2048, 1536, 3, std::vector<uint8_t>(size_t(2048) * 1536 * 3, 0x66), COMPRESSION_ZSTD));
}
BENCHMARK(BM_DecodeTiffFlatZstd)->Unit(benchmark::kMillisecond);

// 8 x 8 pixels of data claiming 16384 x 16384: arithmetic-coded, and progressive.
void BM_RelabelledArithmeticJpeg(benchmark::State& state) { decode(state, relabelled(jpeg(8, 8, {true, false}))); }
BENCHMARK(BM_RelabelledArithmeticJpeg)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RelabelledProgressiveJpeg(benchmark::State& state) { decode(state, relabelled(jpeg(8, 8, {false, true}))); }
BENCHMARK(BM_RelabelledProgressiveJpeg)->Unit(benchmark::kMillisecond)->Iterations(1);

void decodeWithin(benchmark::State& state, const std::string& bytes, size_t budget) {
    for (auto _ : state) {
        CGImage* image =
            platform::decodeImageDataWithin(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), budget);
        benchmark::DoNotOptimize(image);
        if (image) image->release();
    }
}

constexpr size_t kOutside = 2048 * 1536;
using heavyimages::RepeatedScan;
using heavyimages::repeatedScanJpeg;

// Many scans: refused once their work passes two block passes a pixel of the budget, or their count
// 3,584. Each refusal costs what the scans before it took; the "AtTheBound" ones are the costliest
// that still read, per kind of scan.
void BM_JpegThousandAcScansBundle(benchmark::State& state) {
    static const std::string j = repeatedScanJpeg(4096, 4096, RepeatedScan::AcFirst, 1001, true);
    decodeWithin(state, j, 0);
}
BENCHMARK(BM_JpegThousandAcScansBundle)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same over 2048 x 1536 as the game's own: held to its own pixels, as from outside.
void BM_JpegThousandAcScans2048Bundle(benchmark::State& state) {
    static const std::string j = repeatedScanJpeg(2048, 1536, RepeatedScan::AcFirst, 1001, true);
    decodeWithin(state, j, 0);
}
BENCHMARK(BM_JpegThousandAcScans2048Bundle)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_JpegThousandAcScansOutside(benchmark::State& state) {
    static const std::string j = repeatedScanJpeg(2048, 1536, RepeatedScan::AcFirst, 1001, true);
    decodeWithin(state, j, kOutside);
}
BENCHMARK(BM_JpegThousandAcScansOutside)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_JpegRepeatedSequentialScanOutside(benchmark::State& state) {
    static const std::string j = repeatedScanJpeg(2048, 1536, RepeatedScan::Sequential, 10003, true);
    decodeWithin(state, j, kOutside);
}
BENCHMARK(BM_JpegRepeatedSequentialScanOutside)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_JpegRepeatedSequentialScanBundle(benchmark::State& state) {
    static const std::string j = repeatedScanJpeg(4096, 4096, RepeatedScan::Sequential, 10003, true);
    decodeWithin(state, j, 0);
}
BENCHMARK(BM_JpegRepeatedSequentialScanBundle)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_JpegLongestScriptOutside(benchmark::State& state) {
    static const std::string j = heavyimages::longestScriptJpeg(2048, 1536);
    decodeWithin(state, j, kOutside);
}
BENCHMARK(BM_JpegLongestScriptOutside)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_JpegLongestScriptFiveTimesOutside(benchmark::State& state) {
    static const std::string j = heavyimages::longestScriptJpeg(2048, 1536, 5);
    decodeWithin(state, j, kOutside);
}
BENCHMARK(BM_JpegLongestScriptFiveTimesOutside)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_JpegDcScansAtTheBound(benchmark::State& state) {
    static const std::string j = repeatedScanJpeg(4096, 4096, RepeatedScan::DcFirst, 64, false);
    decodeWithin(state, j, 0);
}
BENCHMARK(BM_JpegDcScansAtTheBound)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_JpegAcScansAtTheBound(benchmark::State& state) {
    static const std::string j = repeatedScanJpeg(4096, 4096, RepeatedScan::AcFirst, 127, true);
    decodeWithin(state, j, 0);
}
BENCHMARK(BM_JpegAcScansAtTheBound)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_JpegRefinementsAtTheBound(benchmark::State& state) {
    static const std::string j = repeatedScanJpeg(4096, 4096, RepeatedScan::AcRefinement, 27, false);
    decodeWithin(state, j, 0);
}
BENCHMARK(BM_JpegRefinementsAtTheBound)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_JpegSequentialScansAtTheBound(benchmark::State& state) {
    static const std::string j = repeatedScanJpeg(4096, 4096, RepeatedScan::Sequential, 252, false);
    decodeWithin(state, j, 0);
}
BENCHMARK(BM_JpegSequentialScansAtTheBound)->Unit(benchmark::kMillisecond)->Iterations(3);

// What a real script costs at the budget: cjpeg -progressive over full-resolution CMYK (0.99 passes
// a pixel), the costliest a real encoder writes.
void BM_JpegProgressiveCmykAtTheBudget(benchmark::State& state) {
    static const std::string j = heavyimages::simpleProgressionJpeg(4096, 4096, 4);
    decodeWithin(state, j, 0);
}
BENCHMARK(BM_JpegProgressiveCmykAtTheBudget)->Unit(benchmark::kMillisecond)->Iterations(3);

// 3,584 scans of a 64 x 64 grey: refused by their work over its own pixels long before their count.
void BM_JpegScanCountAtTheBound(benchmark::State& state) {
    static const std::string j = repeatedScanJpeg(64, 64, RepeatedScan::AcFirst, 3584, false);
    decodeWithin(state, j, kOutside);
}
BENCHMARK(BM_JpegScanCountAtTheBound)->Unit(benchmark::kMillisecond);

// PNG chunks the game does not use, skipped unread, and image data past the rows, refused.
void BM_PngZtxtChunks(benchmark::State& state) {
    static const std::string p = heavyimages::pngWithChunks("zTXt", 129, 7700000);
    decodeWithin(state, p, kOutside);
}
BENCHMARK(BM_PngZtxtChunks)->Unit(benchmark::kMillisecond);

void BM_PngIccpChunks(benchmark::State& state) {
    static const std::string p = heavyimages::pngWithChunks("iCCP", 120, 7999000);
    decodeWithin(state, p, kOutside);
}
BENCHMARK(BM_PngIccpChunks)->Unit(benchmark::kMillisecond);

// The most chunks a download holds: a million empty ones (12 MB), skipped, and as many empty image
// data chunks, each read.
void BM_PngMillionChunks(benchmark::State& state) {
    static const std::string p = heavyimages::pngWithChunks("teSt", 1000000, 0);
    decodeWithin(state, p, kOutside);
}
BENCHMARK(BM_PngMillionChunks)->Unit(benchmark::kMillisecond);

void BM_PngMillionEmptyDataChunks(benchmark::State& state) {
    static const std::string p = heavyimages::pngWithChunks("IDAT", 1000000, 0);
    decodeWithin(state, p, kOutside);
}
BENCHMARK(BM_PngMillionEmptyDataChunks)->Unit(benchmark::kMillisecond);

void BM_PngDataPastItsRows(benchmark::State& state) {
    static const std::string p = heavyimages::pngWithDataPastRows(size_t(1) << 30);
    decodeWithin(state, p, kOutside);
}
BENCHMARK(BM_PngDataPastItsRows)->Unit(benchmark::kMillisecond);

// An interlaced RGBA picture of 8-bit samples, row y from `row` (as libpng writes it).
// Seven passes over the budget's picture: interlaced, one colour, 4096 x 4096 RGBA.
std::string interlacedPng(int side) {
    const std::vector<uint8_t> row(size_t(side) * 4, 0x80);
    return heavyimages::interlacedPng(side, side, [&](unsigned) { return row.data(); });
}

void BM_PngInterlacedAtTheBudget(benchmark::State& state) {
    static const std::string p = interlacedPng(4096);
    decodeWithin(state, p, 0);
}
BENCHMARK(BM_PngInterlacedAtTheBudget)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- Pictures from outside, under the meter ----

// Each decode under a meter of its own on the thread's CPU clock, as the loader thread runs it:
// counters give the work it did and its share of the budget, the thread's CPU time for a unit of it,
// the longest stretch between two of its readings over all the runs, the readings a decode takes,
// and whether the picture was refused (and why, in the label).
void outside(benchmark::State& state, const std::string& bytes) {
    double longest = 0, seconds = 0;
    uint64_t readings = 0, work = 0;
    std::string error;
    for (auto _ : state) {
        platform::DecodeMeter meter;
        const double start = platform::DecodeMeter::threadCpuSeconds();
        CGImage* image =
            platform::decodeOutsidePictureData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), meter, &error);
        seconds += platform::DecodeMeter::threadCpuSeconds() - start;
        benchmark::DoNotOptimize(image);
        if (image) image->release();
        longest = std::max(longest, meter.longestStretch());
        readings = meter.readings();
        work = meter.work();
    }
    state.counters["work"] = double(work);
    state.counters["work_share_%"] = 100.0 * double(work) / double(platform::kOutsideDecodeWork);
    state.counters["ns_a_unit"] = work ? seconds / double(state.iterations()) / double(work) * 1e9 : 0;
    state.counters["longest_stretch_ms"] = longest * 1e3;
    state.counters["readings"] = double(readings);
    state.SetLabel(error.empty() ? "read" : error.substr(0, 60));
}

using heavyimages::costliestLegalScriptJpeg;
using heavyimages::lateCoefficientJpeg;
using heavyimages::noiseJpeg;
using heavyimages::noisePng;
using heavyimages::progressiveNoiseJpeg;
using heavyimages::restartResyncJpeg;

// The slowest real pictures of the largest screen: noise at quality 100, progressive and baseline,
// at full resolution (cjpeg -quality 100 -sample 1x1 -progressive) and in CMYK (as ImageMagick's
// progressive CMYK), as PNG, and as interlaced RGBA (seven passes, premultiplied).
void BM_OutsideProgressiveNoise(benchmark::State& state) { outside(state, noiseJpeg(2048, 1536, true, false, 100)); }
BENCHMARK(BM_OutsideProgressiveNoise)->Unit(benchmark::kMillisecond);

void BM_OutsideProgressiveNoiseFullResolution(benchmark::State& state) { outside(state, progressiveNoiseJpeg(2048, 1536, 3)); }
BENCHMARK(BM_OutsideProgressiveNoiseFullResolution)->Unit(benchmark::kMillisecond);

void BM_OutsideProgressiveCmykNoise(benchmark::State& state) { outside(state, progressiveNoiseJpeg(2048, 1536, 4)); }
BENCHMARK(BM_OutsideProgressiveCmykNoise)->Unit(benchmark::kMillisecond);

void BM_OutsideBaselineNoise(benchmark::State& state) { outside(state, noiseJpeg(2048, 1536, false, false, 100)); }
BENCHMARK(BM_OutsideBaselineNoise)->Unit(benchmark::kMillisecond);

void BM_OutsidePngNoise(benchmark::State& state) { outside(state, noisePng(2048, 1536)); }
BENCHMARK(BM_OutsidePngNoise)->Unit(benchmark::kMillisecond);

void BM_OutsideInterlacedRgbaNoise(benchmark::State& state) { outside(state, heavyimages::interlacedNoisePng(2048, 1536)); }
BENCHMARK(BM_OutsideInterlacedRgbaNoise)->Unit(benchmark::kMillisecond);

// The costliest scripts of 100 scans cjpeg and jpegtran -scans take, over noise of the largest
// screen at quality 90: CMYK, and colour at full resolution.
void BM_OutsideCostliestScriptCmyk(benchmark::State& state) { outside(state, costliestLegalScriptJpeg(2048, 1536, 4)); }
BENCHMARK(BM_OutsideCostliestScriptCmyk)->Unit(benchmark::kMillisecond);

void BM_OutsideCostliestScriptColour(benchmark::State& state) { outside(state, costliestLegalScriptJpeg(2048, 1536, 3, true)); }
BENCHMARK(BM_OutsideCostliestScriptColour)->Unit(benchmark::kMillisecond);

// The widest rows the budget lets through: 16384 x 192 of noise, progressive (one row of blocks is
// 16384 x 16 pixels), the same with tall sampling (cjpeg -sample 2x4,1x1,1x1: a row of MCUs is
// 16384 x 32 pixels, 10,240 blocks), and as interlaced RGBA.
void BM_OutsideWidestProgressiveNoise(benchmark::State& state) { outside(state, noiseJpeg(16384, 192, true, false, 100)); }
BENCHMARK(BM_OutsideWidestProgressiveNoise)->Unit(benchmark::kMillisecond);

void BM_OutsideWidestTallSampling(benchmark::State& state) {
    const std::string j = testsupport::libjpegBytes(16384, 192, 3, JCS_RGB, heavyimages::noiseSamples(16384, 192, 3),
                                                    [](jpeg_compress_struct& c) {
                                                        jpeg_set_quality(&c, 100, TRUE);
                                                        c.comp_info[0].h_samp_factor = 2, c.comp_info[0].v_samp_factor = 4;
                                                        jpeg_simple_progression(&c);
                                                    });
    outside(state, j);
}
BENCHMARK(BM_OutsideWidestTallSampling)->Unit(benchmark::kMillisecond);

void BM_OutsideWidestInterlacedNoise(benchmark::State& state) { outside(state, heavyimages::interlacedNoisePng(16384, 192)); }
BENCHMARK(BM_OutsideWidestInterlacedNoise)->Unit(benchmark::kMillisecond);

// The Huffman files: every block's 63rd coefficient in 148 scans (the scans' bound, read),
// the restart interval of one block over 149 empty scans (refused at the bound), and 125 of them
// and a whole scan (read, 6.1 million warnings).
void BM_OutsideLateCoefficientsAtTheBound(benchmark::State& state) { outside(state, lateCoefficientJpeg(2048, 1536, 148, false)); }
BENCHMARK(BM_OutsideLateCoefficientsAtTheBound)->Unit(benchmark::kMillisecond);

void BM_OutsideRestartResync(benchmark::State& state) { outside(state, restartResyncJpeg(2048, 1536, 149, false)); }
BENCHMARK(BM_OutsideRestartResync)->Unit(benchmark::kMillisecond);

void BM_OutsideRestartResyncAtTheBound(benchmark::State& state) { outside(state, restartResyncJpeg(2048, 1536, 125, false, true)); }
BENCHMARK(BM_OutsideRestartResyncAtTheBound)->Unit(benchmark::kMillisecond);

// The data libjpeg and libpng walk without decoding: 13 MB (a download's cap) skipped before the
// end marker of an 8 x 8 JPEG, which jpeg_finish_decompress reads to; 13 MB of table segments
// before its frame; a million empty chunks before and after a PNG's image data.
std::string smallJpeg() { return jpeg(8, 8, {}); }
void BM_OutsideJunkBeforeTheEnd(benchmark::State& state) {
    std::string j = smallJpeg();
    outside(state, j.insert(j.size() - 2, std::string(13u << 20, 'j')));
}
BENCHMARK(BM_OutsideJunkBeforeTheEnd)->Unit(benchmark::kMillisecond);

void BM_OutsideTableSegments(benchmark::State& state) {
    const std::string j = smallJpeg();
    const size_t at = j.find("\xFF\xC4"), length = 2 + (size_t(uint8_t(j[at + 2])) << 8 | uint8_t(j[at + 3]));
    std::string tables;
    while (tables.size() < (13u << 20)) tables.append(j, at, length);
    outside(state, std::string(j).insert(at, tables));
}
BENCHMARK(BM_OutsideTableSegments)->Unit(benchmark::kMillisecond);

void BM_OutsidePngMillionChunks(benchmark::State& state) { outside(state, heavyimages::pngWithChunks("teSt", 1000000, 0)); }
BENCHMARK(BM_OutsidePngMillionChunks)->Unit(benchmark::kMillisecond);

void BM_OutsidePngMillionChunksAfterItsData(benchmark::State& state) {
    std::string p = heavyimages::pngWithChunks("tEXt", 0, 0);
    const std::string chunk = heavyimages::pngChunk("teSt", 0);
    std::string tail;
    for (int i = 0; i < 1000000; ++i) tail += chunk;
    outside(state, p.insert(p.size() - 12, tail));
}
BENCHMARK(BM_OutsidePngMillionChunksAfterItsData)->Unit(benchmark::kMillisecond);

void BM_OutsidePngDataPastItsRows(benchmark::State& state) { outside(state, heavyimages::pngWithDataPastRows(size_t(1) << 30)); }
BENCHMARK(BM_OutsidePngDataPastItsRows)->Unit(benchmark::kMillisecond);

// 1.1 million empty image data chunks before the stream's end, which libpng reads one by one past
// the last row.
void BM_OutsidePngEmptyDataChunksBeforeItsEnd(benchmark::State& state) {
    outside(state, heavyimages::pngWithEmptyDataChunksBeforeItsEnd(noisePng(64, 48), 1100000));
}
BENCHMARK(BM_OutsidePngEmptyDataChunksBeforeItsEnd)->Unit(benchmark::kMillisecond);

// The door's walk over a JPEG's markers, before the meter starts: 64 MB of scan data, then a DAC
// segment (refused).
void BM_OutsideDoorWalk(benchmark::State& state) {
    std::string j = smallJpeg();
    j.insert(j.size() - 2, std::string(64u << 20, 'j') + std::string("\xFF\xCC\x00\x04\x00\x10", 6));
    outside(state, j);
}
BENCHMARK(BM_OutsideDoorWalk)->Unit(benchmark::kMillisecond);

// ---- The files on the game's own route, unmetered: the costliest each shape reads ----

// Arithmetic, every block's 63rd coefficient in 148 scans (the scans' bound over a grey picture,
// what a script of 100 scans can do): 2048 x 1536, and 4096 x 4096 (the route's budget).
void BM_BundleLateCoefficientsArithmetic(benchmark::State& state) {
    static const std::string j = lateCoefficientJpeg(2048, 1536, 148, true);
    decodeWithin(state, j, 0);
}
BENCHMARK(BM_BundleLateCoefficientsArithmetic)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_BundleLateCoefficientsArithmetic4096(benchmark::State& state) {
    static const std::string j = lateCoefficientJpeg(4096, 4096, 148, true);
    decodeWithin(state, j, 0);
}
BENCHMARK(BM_BundleLateCoefficientsArithmetic4096)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_BundleLateCoefficientsHuffman4096(benchmark::State& state) {
    static const std::string j = lateCoefficientJpeg(4096, 4096, 148, false);
    decodeWithin(state, j, 0);
}
BENCHMARK(BM_BundleLateCoefficientsHuffman4096)->Unit(benchmark::kMillisecond)->Iterations(1);

// Sequential arithmetic colour, the third component's scan 61 times (4,491 B; refused at its fourth
// scan: a sequential frame sends each component once), and 2048 x 1536 of noise as cjpeg -arithmetic
// -quality 95 writes it.
void BM_BundleRepeatedSequentialArithmetic(benchmark::State& state) {
    static const std::string j = heavyimages::repeatedScanJpeg(2048, 1536, RepeatedScan::Sequential, 63, true);
    decodeWithin(state, j, 0);
}
BENCHMARK(BM_BundleRepeatedSequentialArithmetic)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_BundleArithmeticNoise(benchmark::State& state) {
    static const std::string j = noiseJpeg(2048, 1536, false, true, 95);
    decodeWithin(state, j, 0);
}
BENCHMARK(BM_BundleArithmeticNoise)->Unit(benchmark::kMillisecond)->Iterations(1);

// The restart interval of one block over 127 empty scans: arithmetic (1,362 B) and Huffman (149 kB).
void BM_BundleRestartResyncArithmetic(benchmark::State& state) {
    static const std::string j = restartResyncJpeg(2048, 1536, 127, true);
    decodeWithin(state, j, 0);
}
BENCHMARK(BM_BundleRestartResyncArithmetic)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_BundleRestartResyncHuffman(benchmark::State& state) {
    static const std::string j = restartResyncJpeg(2048, 1536, 127, false);
    decodeWithin(state, j, 0);
}
BENCHMARK(BM_BundleRestartResyncHuffman)->Unit(benchmark::kMillisecond)->Iterations(1);

// TIFF: one JBIG strip of 2048 x 1536 without typical prediction; one JPEG tile of twice the
// picture, 99 scans under a restart interval of one block; one JPEG strip of a DC scan and 98
// late-coefficient scans.
void BM_BundleTiffJbigWithoutTypicalPrediction(benchmark::State& state) {
    static const std::string t = heavyimages::jbigPageWithoutTypicalPrediction(2048, 1536);
    if (t.empty()) return state.SkipWithError("libtiff here lacks JBIG");
    decodeWithin(state, t, 0);
}
BENCHMARK(BM_BundleTiffJbigWithoutTypicalPrediction)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_BundleTiffJpegTileResync(benchmark::State& state) {
    static const std::string t = heavyimages::jpegInTiff(restartResyncJpeg(2048, 3072, 98, true), 2048, 1536, 2048, 3072);
    decodeWithin(state, t, 0);
}
BENCHMARK(BM_BundleTiffJpegTileResync)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_BundleTiffJpegLateCoefficients(benchmark::State& state) {
    static const std::string t = heavyimages::jpegInTiff(lateCoefficientJpeg(2048, 1536, 98, true), 2048, 1536);
    decodeWithin(state, t, 0);
}
BENCHMARK(BM_BundleTiffJpegLateCoefficients)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- The worst file of each axis that multiplies what a TIFF, a TGA or a gzip file costs ----

std::string deflateZeros(size_t count, int windowBits = 15) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    const std::vector<uint8_t> zeros(1 << 20, 0);
    std::string out;
    std::vector<uint8_t> piece(1 << 16);
    size_t left = count;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        if (z.avail_in == 0) {
            const size_t n = std::min(left, zeros.size());
            z.next_in = const_cast<uint8_t*>(zeros.data()), z.avail_in = uInt(n);
            left -= n;
        }
        z.next_out = piece.data(), z.avail_out = uInt(piece.size());
        status = deflate(&z, left == 0 ? Z_FINISH : Z_NO_FLUSH);
        out.append(reinterpret_cast<char*>(piece.data()), piece.size() - z.avail_out);
    }
    deflateEnd(&z);
    return out;
}

// Every strip or tile of `t` names one deflate stream of zeros as long as one piece decodes to.
std::string namingOneStream(testsupport::TiffLayout t) {
    t.compression = COMPRESSION_ADOBE_DEFLATE;
    const bool tiled = t.tileWidth && t.tileLength;
    const uint64_t rows = tiled ? t.tileLength : t.rowsPerStrip ? std::min(t.rowsPerStrip, t.height) : t.height;
    t.payload = deflateZeros(size_t((tiled ? t.tileWidth : t.width) * rows * t.samples * t.bits / 8));
    return testsupport::tiffLayoutBytes(t);
}

// Tiles far past the picture: 16384 x 16 in 16,384 tiles of 1 x 8,388,592 naming one deflate
// stream, with the horizontal predictor (139 kB; decoded whole it took 9-340 s). Refused.
void BM_TiffTilesFarPastThePicture(benchmark::State& state) {
    testsupport::TiffLayout t;
    t.width = 16384, t.height = 16, t.tileWidth = 1, t.tileLength = 8388592, t.predictor = 2;
    decode(state, namingOneStream(t));
}
BENCHMARK(BM_TiffTilesFarPastThePicture)->Unit(benchmark::kMillisecond);

// What strips and tiles may decode to, at its most: 4096 x 4096 RGBA of 16-bit samples (8 bytes a
// pixel) in one deflated tile with the horizontal predictor, 139 kB (libtiff itself refuses a tile
// packed past about 1000:1).
void BM_TiffRgba16AtTheBudget(benchmark::State& state) {
    testsupport::TiffLayout t;
    t.width = t.height = t.tileWidth = t.tileLength = 4096, t.samples = 4, t.bits = 16, t.predictor = 2;
    t.padding = 8192;
    decode(state, namingOneStream(t));
}
BENCHMARK(BM_TiffRgba16AtTheBudget)->Unit(benchmark::kMillisecond);

// Tags naming one block: 4,000 unknown tags each naming the same 4 MB (took 192 s and 15.8 GB).
// Refused; at most the file's length of values is read.
void BM_TiffTagsNamingOneBlock(benchmark::State& state) {
    testsupport::TiffLayout t;
    t.width = t.height = 8;
    t.payload.assign(4000000, '\x33');
    t.tagsNamingPayload = 4000;
    decode(state, testsupport::tiffLayoutBytes(t));
}
BENCHMARK(BM_TiffTagsNamingOneBlock)->Unit(benchmark::kMillisecond);

// The most tag values a file holds: one unknown tag of 64 MB in a file at the image-file cap.
void BM_TiffOneTagAsLongAsTheFile(benchmark::State& state) {
    testsupport::TiffLayout t;
    t.width = t.height = 8;
    t.payload.assign(64000000, '\x33');
    t.tagsNamingPayload = 1;
    decode(state, testsupport::tiffLayoutBytes(t));
}
BENCHMARK(BM_TiffOneTagAsLongAsTheFile)->Unit(benchmark::kMillisecond);

// JPEG inside a TIFF, progressive at libtiff's own limit of 99 scans: 4096 x 4096 gray in one
// strip, DC in two scans, each AC coefficient alone, the first 34 refined.
void BM_TiffJpegAtLibtiffsScanLimit(benchmark::State& state) {
    std::vector<jpeg_scan_info> script;
    auto scan = [&](int ss, int ah, int al) {
        jpeg_scan_info s{};
        s.comps_in_scan = 1, s.Ss = ss, s.Se = ss, s.Ah = ah, s.Al = al;
        script.push_back(s);
    };
    scan(0, 0, 1), scan(0, 1, 0);
    for (int k = 1; k < 64; ++k) scan(k, 0, 1);
    for (int k = 1; k <= 34; ++k) scan(k, 1, 0);
    const int side = 4096;
    testsupport::TiffLayout t;
    t.width = t.height = side, t.compression = COMPRESSION_JPEG;
    t.payload = testsupport::libjpegBytes(side, side, 1, JCS_GRAYSCALE, samples(side, side, 1), [&](jpeg_compress_struct& c) {
        c.scan_info = script.data();
        c.num_scans = int(script.size());
    });
    decode(state, testsupport::tiffLayoutBytes(t));
}
BENCHMARK(BM_TiffJpegAtLibtiffsScanLimit)->Unit(benchmark::kMillisecond);

// BigTIFF against its classic twin (BM_DecodeTiffLzw).
void BM_DecodeBigTiffLzw(benchmark::State& state) {
    decode(state, tiff(1024, 768, 3, samples(1024, 768, 3), COMPRESSION_LZW, "w8"));
}
BENCHMARK(BM_DecodeBigTiffLzw)->Unit(benchmark::kMillisecond);

// A scratch file holding `bytes`, gone with the object.
struct ScratchFile {
    explicit ScratchFile(const std::string& bytes, const char* suffix) {
        char name[] = "/tmp/image_bench_XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) throw std::runtime_error("no scratch file");
        close(fd);
        unlink(name);
        path = std::string(name) + suffix;
        std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }
    ~ScratchFile() { unlink(path.c_str()); }
    std::string path;
};

// Run-length TGAs of one colour: 4096 x 4096 of 32 bits at the pixel budget (655 kB), and
// 65535 x 4096 past it (10.5 MB; took 32.9 s and 1 GB), refused before anything is allocated.
std::string runLengthTga(int w, int h) {
    std::string file(18, '\0');
    file[2] = 10, file[12] = char(w), file[13] = char(w >> 8), file[14] = char(h), file[15] = char(h >> 8), file[16] = 32;
    const std::string packet("\xFF\x11\x22\x33\x44", 5);
    for (size_t i = 0; i < size_t(w) * h; i += 128) file += packet;
    return file;
}
void loadTga(benchmark::State& state, const std::string& bytes) {
    const ScratchFile file(bytes, ".tga");
    for (auto _ : state) {
        sImageTGA* image = loadTGAFile(file.path.c_str());
        benchmark::DoNotOptimize(image);
        freeTGAImage(image);
    }
}
void BM_TgaRunLengthAtTheBudget(benchmark::State& state) { loadTga(state, runLengthTga(4096, 4096)); }
BENCHMARK(BM_TgaRunLengthAtTheBudget)->Unit(benchmark::kMillisecond);
void BM_TgaRunLengthPastTheBudget(benchmark::State& state) { loadTga(state, runLengthTga(65535, 4096)); }
BENCHMARK(BM_TgaRunLengthPastTheBudget)->Unit(benchmark::kMillisecond);

// ".pvr.gz" files at a texture's limit (85.4 MB): a stream of zeros one byte longer (87 kB),
// inflated up to the limit and refused; a file as long as a gzip file may be of empty members, each
// read in turn.
void readGzip(benchmark::State& state, const std::string& bytes) {
    const ScratchFile file(bytes, ".pvr.gz");
    for (auto _ : state) {
        unsigned char* out = nullptr;
        benchmark::DoNotOptimize(readGZipFile(file.path.c_str(), &out, kQNPVRFileMaxSize));
        free(out);
    }
}
void BM_PvrGzipPastItsLimit(benchmark::State& state) { readGzip(state, deflateZeros(kQNPVRFileMaxSize + 1, 31)); }
BENCHMARK(BM_PvrGzipPastItsLimit)->Unit(benchmark::kMillisecond);
void BM_PvrGzipEmptyMembersAtItsLimit(benchmark::State& state) {
    const std::string member = deflateZeros(0, 31);
    std::string file;
    const size_t most = 16 + kQNPVRFileMaxSize + kQNPVRFileMaxSize / 1024;
    file.reserve(most);
    while (file.size() + member.size() <= most) file += member;
    readGzip(state, file);
}
BENCHMARK(BM_PvrGzipEmptyMembersAtItsLimit)->Unit(benchmark::kMillisecond);

// ---- The texture cache's outside route, end to end ----

platform::GLContext* mainContext() {
    static platform::GLContext* ctx = [] {
        platform::GLContext* c = platform::openMainGLContext(true);
        return c && c->makeCurrent() ? c : nullptr;
    }();
    return ctx;
}

// One load of a picture from outside through the texture cache, as the news feed and the list of
// other titles ask for it: read, hashed, looked up among the refusals, decoded under the meter,
// reduced to the width it is drawn at (0: as it is), set aside in the budget, uploaded through the
// loading thread's context and reported on the director's thread, in real time.
void cacheOutside(benchmark::State& state, const std::string& bytes, size_t widthDrawn) {
    if (!mainContext()) {
        state.SkipWithError("no GL context");
        return;
    }
    char documents[] = "/tmp/image_bench_documents_XXXXXX";
    if (!mkdtemp(documents)) throw std::runtime_error("no scratch folder");
    setenv("BRONDIX_DOCUMENTS", documents, 1);
    {
        ScratchFile file(bytes, ".png");
        QNTextureCache* cache = QNTextureCache::sharedTextureCache();
        bool loaded = false;
        for (auto _ : state) {
            bool done = false;
            // As just downloaded: never the cached texture.
            cache->addOutsideImageAsync(
                file.path, "", true,
                [&](const QNTextureCache::OutsideLoad& load) {
                    done = true;
                    loaded = load.texture != nullptr;
                },
                widthDrawn);
            while (!done) {
                platform::MainThreadQueue::shared().runPending();
                std::this_thread::yield();
            }
            cache->removeAllTextures();
        }
        QNTextureCache::purgeSharedTextureCache();
        state.SetLabel(loaded ? "loaded" : "not loaded");
    }
    unlink((std::string(documents) + "/refusedpictures.plist").c_str());
    rmdir(documents);
}

// The largest screen's picture as the news feed shows it, and a preview of the same drawn 240 pixels
// wide.
void BM_TextureCacheOutsidePngNoise(benchmark::State& state) { cacheOutside(state, noisePng(2048, 1536), 0); }
BENCHMARK(BM_TextureCacheOutsidePngNoise)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TextureCacheOutsidePreview(benchmark::State& state) { cacheOutside(state, noisePng(2048, 1536), 240); }
BENCHMARK(BM_TextureCacheOutsidePreview)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
