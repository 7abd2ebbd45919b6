#include "platform/image/ReducedImage.h"

#include <cstdint>
#include <vector>

#include "platform/image/Image.h"

namespace platform {

namespace {
// Where destination cell `i` of `to` starts along a side of `from` source pixels: cells cover whole
// source pixels, together all of them, each at least one.
size_t cellStart(size_t i, size_t from, size_t to) { return i * from / to; }
}  // namespace

CGImage* reducedImage(const CGImage& image, size_t width) {
    const size_t w = image.width(), h = image.height();
    if (width == 0 || w <= width || h == 0) return nullptr;
    size_t height = (h * width + w / 2) / w;
    if (height == 0) height = 1;
    const size_t bpp = image.bytesPerPixel();
    const uint8_t* src = image.pixels().data();
    std::vector<uint8_t> out(width * height * bpp);
    // Column sums of the source rows of one destination row, then cells along the row.
    std::vector<uint32_t> sums(w * bpp);
    for (size_t dy = 0; dy < height; ++dy) {
        const size_t y0 = cellStart(dy, h, height), y1 = cellStart(dy + 1, h, height);
        std::fill(sums.begin(), sums.end(), 0u);
        for (size_t y = y0; y < y1; ++y) {
            const uint8_t* row = src + y * w * bpp;
            for (size_t i = 0; i < w * bpp; ++i) sums[i] += row[i];
        }
        uint8_t* dst = out.data() + dy * width * bpp;
        for (size_t dx = 0; dx < width; ++dx) {
            const size_t x0 = cellStart(dx, w, width), x1 = cellStart(dx + 1, w, width);
            const uint64_t count = uint64_t(x1 - x0) * (y1 - y0);
            for (size_t c = 0; c < bpp; ++c) {
                uint64_t total = 0;
                for (size_t x = x0; x < x1; ++x) total += sums[x * bpp + c];
                dst[dx * bpp + c] = uint8_t((total + count / 2) / count);
            }
        }
    }
    return CGImage::create(width, height, image.alphaInfo(), image.hasColorSpace(), std::move(out));
}

}  // namespace platform
