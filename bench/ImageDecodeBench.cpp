// Decoding pictures of the kinds the game and outside tools write: a 1024 x 768 photo-like JPEG
// (Huffman, arithmetic, progressive), TIFFs (LZW, and flat ones in Zstd), and the hostile shapes that
// cost the most per byte: tiny JPEGs whose frame header claims 16384 x 16384; JPEGs of many scans and
// the costliest that still read at each bound; PNGs of many chunks, or image data past their rows.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <jpeglib.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <png.h>

#include "platform/image/Image.h"
#include "support/HeavyImages.h"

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
    const std::vector<uint8_t> s = samples(w, h, channels);
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &mem, &size);
    cinfo.image_width = w;
    cinfo.image_height = h;
    cinfo.input_components = channels;
    cinfo.in_color_space = kind.cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    if (kind.progressive) jpeg_simple_progression(&cinfo);
    cinfo.arith_code = kind.arithmetic ? TRUE : FALSE;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(s.data() + size_t(cinfo.next_scanline) * w * channels);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::string out(reinterpret_cast<char*>(mem), size);
    jpeg_destroy_compress(&cinfo);
    free(mem);
    return out;
}

// The frame header's height and width set to 16384.
std::string relabelled(std::string j) {
    size_t sof = std::string::npos;
    for (const char* marker : {"\xFF\xC0", "\xFF\xC2", "\xFF\xC9", "\xFF\xCA"})
        if ((sof = j.find(marker)) != std::string::npos) break;
    if (sof == std::string::npos) throw std::runtime_error("no frame header");
    j.replace(sof + 5, 4, std::string("\x40\0\x40\0", 4));
    return j;
}

std::string tiff(int w, int h, int channels, const std::vector<uint8_t>& s, int compression) {
    char path[] = "/tmp/image_bench_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) throw std::runtime_error("no scratch file");
    close(fd);
    TIFF* tif = TIFFOpen(path, "w");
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

// Seven passes over the budget's picture: interlaced, one colour, 4096 x 4096 RGBA.
std::string interlacedPng(int side) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), n);
        },
        nullptr);
    png_set_IHDR(png, info, side, side, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(size_t(side) * 4, 0x80);
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < side; ++y) png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

void BM_PngInterlacedAtTheBudget(benchmark::State& state) {
    static const std::string p = interlacedPng(4096);
    decodeWithin(state, p, 0);
}
BENCHMARK(BM_PngInterlacedAtTheBudget)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
