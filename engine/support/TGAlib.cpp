/*
 * Loads a TGA file into an sImageTGA: loadTGAFile reads the header, checks type and depth, weighs
 * the claimed size against what is left of the file and a pixel budget, allocates the buffer,
 * reads raw or run-length pixels and flips top-first images to bottom-first. The step functions
 * size their work from width, height and pixelDepth, so the header must be read first. Every
 * outcome leaves a status in the returned record, which the caller frees with freeTGAImage.
 */
#include "engine/support/TGAlib.h"

#include <cstdlib>
#include <cstring>

#include "platform/foundation/Paths.h"
#include "platform/image/Image.h"

namespace {
// Depth in whole bytes: 8, 16, 24 and 32 bits give 1 to 4.
size_t bytesPerPixel(const sImageTGA* image) { return image->pixelDepth / 8; }
size_t imageBytes(const sImageTGA* image) {
    return static_cast<size_t>(image->width) * image->height * bytesPerPixel(image);
}
uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
}  // namespace

bool readTGAHeader(FILE* file, sImageTGA* image) {
    // The fixed 18-byte header: type at byte 2, colour map length and entry size at 5 to 7, width
    // and height at 12 and 14, depth at 16, and bit 5 of byte 17 set for images stored top row
    // first.
    unsigned char h[18];
    if (std::fread(h, 1, sizeof h, file) != sizeof h) return false;
    const unsigned idLength = h[0];
    const unsigned colorMapType = h[1];
    image->type = h[2];
    const unsigned colorMapLength = le16(h + 5);
    const unsigned colorMapEntryBits = h[7];
    image->width = le16(h + 12);
    image->height = le16(h + 14);
    image->pixelDepth = h[16];
    image->flipped = (h[17] & 0x20) ? 1 : 0;
    // The pixels start after the identification field and any colour map.
    long skip = static_cast<long>(idLength);
    // Colour map entries are rounded up to whole bytes: 256 entries of 24 bits skip 768 bytes.
    if (colorMapType == 1) skip += static_cast<long>(colorMapLength) * ((colorMapEntryBits + 7) / 8);
    if (skip > 0 && std::fseek(file, skip, SEEK_CUR) != 0) return false;
    return true;
}

bool readTGAPixels(FILE* file, sImageTGA* image) {
    const size_t n = imageBytes(image);
    if (std::fread(image->imageData, 1, n, file) != n) return false;
    const size_t bpp = bytesPerPixel(image);
    // The file stores these pixels blue, green, red; swapping bytes 0 and 2 gives red, green,
    // blue, with any alpha left in place.
    if (bpp == 3 || bpp == 4) {
        for (size_t i = 0; i + bpp <= n; i += bpp) {
            unsigned char t = image->imageData[i];
            image->imageData[i] = image->imageData[i + 2];
            image->imageData[i + 2] = t;
        }
    }
    return true;
}

bool readTGARunLengthPixels(FILE* file, sImageTGA* image) {
    const size_t bpp = bytesPerPixel(image);
    const size_t total = static_cast<size_t>(image->width) * image->height;
    unsigned char pixel[4] = {0, 0, 0, 0};
    unsigned pending = 0;
    bool inRun = false;
    size_t at = 0;
    for (size_t i = 0; i < total; ++i) {
        bool readPixel;
        if (pending == 0) {
            unsigned char header;
            if (std::fread(&header, 1, 1, file) != 1) return false;
            inRun = (header & 0x80) != 0;
            // The low 7 bits count the pixels after the first: header 0x83 repeats one pixel 4
            // times, header 0x02 introduces 3 pixels read one by one.
            pending = inRun ? (header & 0x7F) : header;
            readPixel = true;
        } else {
            --pending;
            readPixel = !inRun;
        }
        if (readPixel) {
            if (std::fread(pixel, 1, bpp, file) != bpp) return false;
            if (bpp >= 3) {
                unsigned char t = pixel[0];
                pixel[0] = pixel[2];
                pixel[2] = t;
            }
        }
        // Inside a run no new pixel is read, so the last one read is copied again.
        std::memcpy(image->imageData + at, pixel, bpp);
        at += bpp;
    }
    return true;
}

void flipTGARows(sImageTGA* image) {
    const size_t rowSize = static_cast<size_t>(image->width) * bytesPerPixel(image);
    auto* row = static_cast<unsigned char*>(std::malloc(rowSize ? rowSize : 1));
    if (!row) return;
    // Row y swaps with row height - 1 - y; the middle row of an odd height stays put.
    for (unsigned y = 0; y < image->height / 2u; ++y) {
        unsigned char* a = image->imageData + y * rowSize;
        unsigned char* b = image->imageData + (image->height - 1 - y) * rowSize;
        std::memcpy(row, a, rowSize);
        std::memcpy(a, b, rowSize);
        std::memcpy(b, row, rowSize);
    }
    std::free(row);
    image->flipped = 0;
}

namespace {
// As for every image file: the budget's picture stored uncompressed, with room for its headers.
constexpr long kTGAFileMaxBytes = long(platform::kMaxImageFileBytes);
}  // namespace

sImageTGA* loadTGAFile(const char* path) {
    auto* image = static_cast<sImageTGA*>(std::calloc(1, sizeof(sImageTGA)));
    if (!image) return nullptr;
    FILE* file = path ? platform::fopenRegularFile(path) : nullptr;
    if (!file) {
        image->status = TGA_ERROR_FILE_OPEN;
        return image;
    }
    // The record is returned on failure too, with any pixel buffer already attached, so
    // freeTGAImage releases both.
    auto fail = [&](int status) {
        std::fclose(file);
        image->status = status;
        return image;
    };
    if (!readTGAHeader(file, image)) return fail(TGA_ERROR_READING_FILE);
    if (image->type == 1) return fail(TGA_ERROR_INDEXED_COLOR);
    if (image->type != 2 && image->type != 3 && image->type != 10) return fail(TGA_ERROR_COMPRESSED_FILE);
    // Other depths would make rows of fractional bytes or overrun the 4-byte pixel buffer.
    const unsigned d = image->pixelDepth;
    if (d != 8 && d != 16 && d != 24 && d != 32) return fail(TGA_ERROR_COMPRESSED_FILE);

    const size_t size = imageBytes(image);
    // A header may claim gigabytes: refuse sizes the rest of the file cannot fill before allocating (a
    // run-length packet of a header byte and a pixel gives at most 128 pixels).
    const long here = std::ftell(file);
    // The rest of the file is measured by seeking to its end and back to where the pixels start.
    if (here < 0 || std::fseek(file, 0, SEEK_END) != 0) return fail(TGA_ERROR_READING_FILE);
    const long end = std::ftell(file);
    if (end < here || std::fseek(file, here, SEEK_SET) != 0) return fail(TGA_ERROR_READING_FILE);
    // The largest TGA a tile map uses is a few kB.
    if (end > kTGAFileMaxBytes) return fail(TGA_ERROR_READING_FILE);
    const size_t remaining = static_cast<size_t>(end - here);
    const size_t pixelCount = static_cast<size_t>(image->width) * image->height;
    const size_t bpp = bytesPerPixel(image);
    // Each run-length packet of 1 + bpp bytes yields at most 128 pixels: 100 bytes left at 4 bytes
    // a pixel allow 20 packets, so at most 2560 pixels.
    const bool fits = image->type == 10 ? pixelCount <= remaining / (1 + bpp) * 128 : remaining >= size;
    if (!fits) return fail(TGA_ERROR_READING_FILE);
    // Run-length data of a few megabytes fills gigabytes: every picture is held to one budget.
    if (pixelCount > platform::kMaxDecodedImagePixels) return fail(TGA_ERROR_MEMORY);
    // A zero-sized image still gets a one-byte block, so a null buffer here means the allocation
    // failed.
    image->imageData = static_cast<unsigned char*>(std::malloc(size ? size : 1));
    if (!image->imageData) return fail(TGA_ERROR_MEMORY);

    const bool ok = image->type == 10 ? readTGARunLengthPixels(file, image) : readTGAPixels(file, image);
    if (!ok) return fail(TGA_ERROR_READING_FILE);
    std::fclose(file);
    image->status = TGA_OK;
    if (image->flipped) {
        flipTGARows(image);
        // A flip that could not allocate its row buffer leaves the rows top first, reported as a
        // memory error.
        if (image->flipped) image->status = TGA_ERROR_MEMORY;
    }
    return image;
}

void freeTGAImage(sImageTGA* image) {
    if (!image) return;
    std::free(image->imageData);
    std::free(image);
}
