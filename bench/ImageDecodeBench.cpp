// Decoding pictures of the kinds the game and outside tools write: a 1024 x 768 photo-like JPEG
// (Huffman, arithmetic, progressive), TIFFs (LZW, and flat ones in Zstd), and the hostile shapes that
// cost the most per byte: tiny JPEGs whose frame header claims 16384 x 16384.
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

#include "platform/image/Image.h"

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

}  // namespace

BENCHMARK_MAIN();
