#pragma once
// Pictures as libjpeg writes them into memory. Header-only, so the tests, the benchmarks and the
// fuzz seeds write them through the same code.
#include <stdio.h>
#include <jpeglib.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

using JpegConfigure = std::function<void(jpeg_compress_struct&)>;

// What libjpeg writes of a `width` x `height` picture of `components` samples a pixel in `space`:
// `row` gives row y's samples (width x components of them), `configure` (optional) sets the coding
// after the defaults.
inline std::string libjpegBytes(unsigned width, unsigned height, int components, J_COLOR_SPACE space,
                                const std::function<const uint8_t*(unsigned y)>& row,
                                const JpegConfigure& configure = nullptr) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &mem, &size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = components;
    cinfo.in_color_space = space;
    jpeg_set_defaults(&cinfo);
    if (configure) configure(cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // libjpeg only reads the rows it is given.
        JSAMPROW samples = const_cast<JSAMPROW>(row(cinfo.next_scanline));
        jpeg_write_scanlines(&cinfo, &samples, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::string out(reinterpret_cast<char*>(mem), size);
    jpeg_destroy_compress(&cinfo);
    std::free(mem);
    return out;
}

// The same of a whole picture's samples, row by row, top row first.
inline std::string libjpegBytes(unsigned width, unsigned height, int components, J_COLOR_SPACE space,
                                const std::vector<uint8_t>& samples, const JpegConfigure& configure = nullptr) {
    const size_t stride = size_t(width) * components;
    if (samples.size() < stride * height) throw std::invalid_argument("fewer samples than the picture");
    return libjpegBytes(width, height, components, space,
                        [&](unsigned y) { return samples.data() + y * stride; }, configure);
}

// `jpeg` with its frame header (baseline, progressive or arithmetic) claiming `side` x `side` pixels.
inline std::string relabelledJpeg(std::string jpeg, uint16_t side) {
    size_t frame = std::string::npos;
    for (const char* marker : {"\xFF\xC0", "\xFF\xC2", "\xFF\xC9", "\xFF\xCA"})
        if ((frame = jpeg.find(marker)) != std::string::npos) break;
    if (frame == std::string::npos) throw std::runtime_error("no frame header");
    for (size_t at : {frame + 5, frame + 7}) jpeg[at] = char(side >> 8), jpeg[at + 1] = char(side & 0xFF);
    return jpeg;
}

// `jpeg` with comment segments of `total` bytes in all after its start marker, as editors add them.
inline std::string jpegWithComments(std::string jpeg, size_t total) {
    std::string comments;
    while (total > 0) {
        const size_t n = total < 65533 ? total : 65533;
        comments += "\xFF\xFE";
        comments += char((n + 2) >> 8), comments += char((n + 2) & 0xFF);
        comments += std::string(n, 'c');
        total -= n;
    }
    return jpeg.insert(2, comments);
}

}  // namespace testsupport
