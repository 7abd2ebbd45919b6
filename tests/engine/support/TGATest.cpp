/*
 * Tests the TGA loader against small files built in memory and written to a temporary directory.
 * One helper lays out the 18-byte header fields and another appends pixel bytes. A third copies
 * back width × height × bytes per pixel for comparison. The loader returns an image record even on
 * failure, with the outcome in its status, so each case frees the record, including after a failed
 * open; freeTGAImage also takes null.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/support/TGAlib.h"
#include "tests/support/AllocationProbe.h"
#include "tests/support/TestSupport.h"

namespace {
// Header layout by byte: 0 identification length, 1 colour map type, 2 image type, 5-6 colour map
// length, 7 colour map entry bits, 12-13 width, 14-15 height, 16 bits per pixel, 17 descriptor;
// the 16-bit fields are little-endian.
std::string header(int type, int w, int h, int bpp, int descriptor = 0, int idLength = 0, int mapType = 0,
                   int mapLength = 0, int mapBits = 0) {
    std::string s(18, '\0');
    s[0] = static_cast<char>(idLength);
    s[1] = static_cast<char>(mapType);
    s[2] = static_cast<char>(type);
    s[5] = static_cast<char>(mapLength & 0xFF);
    s[6] = static_cast<char>(mapLength >> 8);
    s[7] = static_cast<char>(mapBits);
    s[12] = static_cast<char>(w & 0xFF);
    s[13] = static_cast<char>(w >> 8);
    s[14] = static_cast<char>(h & 0xFF);
    s[15] = static_cast<char>(h >> 8);
    s[16] = static_cast<char>(bpp);
    s[17] = static_cast<char>(descriptor);
    return s;
}
std::string bytes(std::initializer_list<int> v) {
    std::string s;
    for (int b : v) s += static_cast<char>(b);
    return s;
}
std::vector<int> pixels(const sImageTGA* img) {
    std::vector<int> v;
    // The count comes from the header, so it should only be read after a successful load.
    const size_t n = static_cast<size_t>(img->width) * img->height * (img->pixelDepth / 8);
    for (size_t i = 0; i < n; ++i) v.push_back(img->imageData[i]);
    return v;
}
}  // namespace

// 24- and 32-bit pixels come back with their first and third bytes swapped. A run-length packet
// byte with the top bit set repeats the next pixel (byte & 0x7F) + 1 times, so 0x82 gives three
// copies. Without the top bit, that many raw pixels follow, so 0x01 gives two. Descriptor 0x20
// marks rows stored top first, and the loader reverses them while still reporting flipped as 0.
TEST(TGA, LoadsEachKind) {
    struct Case {
        const char* name;
        std::string file;
        std::vector<int> want;
    } cases[] = {
        {"type 2, 24-bit, colours swapped", header(2, 2, 1, 24) + bytes({10, 20, 30, 1, 2, 3}),
         {30, 20, 10, 3, 2, 1}},
        {"type 2, 32-bit", header(2, 1, 1, 32) + bytes({10, 20, 30, 40}), {30, 20, 10, 40}},
        {"type 3, grey stays", header(3, 2, 2, 8) + bytes({1, 2, 3, 4}), {1, 2, 3, 4}},
        {"type 2, 16-bit stays", header(2, 1, 1, 16) + bytes({7, 8}), {7, 8}},
        {"type 10, run packet", header(10, 3, 1, 24) + bytes({0x82, 1, 2, 3}), {3, 2, 1, 3, 2, 1, 3, 2, 1}},
        {"type 10, raw then run", header(10, 2, 2, 8) + bytes({0x01, 5, 6, 0x81, 9}), {5, 6, 9, 9}},
        {"top-left origin flips rows", header(3, 2, 3, 8, 0x20) + bytes({1, 2, 3, 4, 5, 6}), {5, 6, 3, 4, 1, 2}},
        {"identification and colour map skipped",
         header(3, 1, 1, 8, 0, 3, 1, 2, 24) + bytes({'i', 'd', '!', 0, 0, 0, 0, 0, 0, 42}), {42}},
    };
    // In the last case, 3 identification bytes and two 24-bit colour map entries (6 bytes) come
    // before the single pixel 42, and all of them must be skipped.
    testsupport::TempDir dir;
    for (const auto& c : cases) {
        const std::string path = dir.file("image.tga");
        testsupport::writeFile(path, c.file);
        sImageTGA* img = loadTGAFile(path.c_str());
        ASSERT_NE(img, nullptr);
        EXPECT_EQ(img->status, TGA_OK) << c.name;
        EXPECT_EQ(img->flipped, 0) << c.name;
        if (img->status == TGA_OK) {
            EXPECT_EQ(pixels(img), c.want) << c.name;
        }
        freeTGAImage(img);
    }
}

// Type 9 and pixel depths of 15 and 64 bits are reported with the compressed-file code, and type 1
// with its own code. Each reading-error case holds fewer bytes than the header asks for: 10 header
// bytes instead of 18, 5 of 12 raw bytes, or 2 of 4 pixels. The rest claim sizes far past the
// bytes that follow, and a width of 40000 is beyond a signed 16-bit field.
TEST(TGA, FailuresAreStatusCodes) {
    struct Case {
        const char* name;
        std::string file;
        int status;
    } cases[] = {
        {"indexed", header(1, 1, 1, 8) + bytes({0}), TGA_ERROR_INDEXED_COLOR},
        {"unknown type", header(9, 1, 1, 8) + bytes({0}), TGA_ERROR_COMPRESSED_FILE},
        {"odd pixel depth", header(2, 2, 2, 15) + bytes({0, 0, 0, 0, 0, 0, 0, 0}), TGA_ERROR_COMPRESSED_FILE},
        {"wide pixel depth", header(10, 1, 1, 64) + bytes({0x80, 1, 2, 3, 4, 5, 6, 7, 8}), TGA_ERROR_COMPRESSED_FILE},
        {"short header", std::string(10, '\0'), TGA_ERROR_READING_FILE},
        {"short raw pixels", header(2, 2, 2, 24) + bytes({1, 2, 3, 4, 5}), TGA_ERROR_READING_FILE},
        {"short run-length data", header(10, 4, 1, 8) + bytes({0x01, 5, 6}), TGA_ERROR_READING_FILE},
        {"large size read unsigned", header(3, 40000, 1, 8) + bytes({1}), TGA_ERROR_READING_FILE},
        {"huge claimed size", header(2, 65535, 65535, 32) + bytes({1, 2, 3, 4}), TGA_ERROR_READING_FILE},
        {"huge claimed run-length size", header(10, 65535, 65535, 32) + bytes({0xFF, 1, 2, 3, 4}),
         TGA_ERROR_READING_FILE},
    };
    testsupport::TempDir dir;
    for (const auto& c : cases) {
        const std::string path = dir.file("bad.tga");
        testsupport::writeFile(path, c.file);
        sImageTGA* img = loadTGAFile(path.c_str());
        ASSERT_NE(img, nullptr);
        EXPECT_EQ(img->status, c.status) << c.name;
        freeTGAImage(img);
    }
    // A missing file still returns a record, carrying the open error.
    sImageTGA* missing = loadTGAFile(dir.file("none.tga").c_str());
    EXPECT_EQ(missing->status, TGA_ERROR_FILE_OPEN);
    freeTGAImage(missing);
    freeTGAImage(nullptr);
}

// Run-length data fills 128 pixels from a header byte and one pixel: 10.5 MB of it took a tile map
// to 1 GB. A picture is held to the budget every picture has, before its pixels are allocated.
TEST(TGA, RunLengthPicturesAreHeldToThePixelBudget) {
    // Builds a run-length file from 0xFF packets, each a run of 128 pixels followed by one pixel
    // of 0x11 bytes, with enough packets to cover w × h pixels.
    auto runs = [](int w, int h, int bpp) {
        const size_t pixels = size_t(w) * h;
        std::string packet(1, char(0xFF));
        packet.append(size_t(bpp / 8), char(0x11));
        std::string file = header(10, w, h, bpp);
        file.reserve(file.size() + (pixels + 127) / 128 * packet.size());
        for (size_t i = 0; i < pixels; i += 128) file += packet;
        return file;
    };
    // 4096 × 4096 passes at both 8 and 32 bits, while 4097 × 4096 at 8 bits already fails with a
    // memory error, so the limit counts pixels. A 32-bit packet is 5 bytes and 4096 × 4096 takes
    // 131072 of them; one byte short of that after the 18-byte header fails as a read error.
    struct Case {
        const char* name;
        std::string file;
        int status;
    } cases[] = {
        {"4096 x 4096, 8-bit", runs(4096, 4096, 8), TGA_OK},
        {"4097 x 4096, 8-bit", runs(4097, 4096, 8), TGA_ERROR_MEMORY},
        {"65535 x 4096, 32-bit (10.5 MB)", runs(65535, 4096, 32), TGA_ERROR_MEMORY},
        {"4096 x 4096, 32-bit, a byte short of its last packet", runs(4096, 4096, 32).substr(0, 18 + 131072 * 5 - 1),
         TGA_ERROR_READING_FILE},
    };
    testsupport::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("runs.tga");
        testsupport::writeFile(path, c.file);
        testsupport::AllocationProbe probe;
        sImageTGA* img = loadTGAFile(path.c_str());
        ASSERT_NE(img, nullptr);
        EXPECT_EQ(img->status, c.status);
        // For every failure the peak allocation stays under 1 MiB, which shows the pixel buffer
        // was not allocated, even for the short file; this is only checked where the probe can see
        // allocations.
        if (c.status != TGA_OK && testsupport::AllocationProbe::available()) {
            EXPECT_LT(probe.peak(), size_t(1) << 20);
        }
        if (c.status == TGA_OK) {
            // The last byte of the 8-bit picture must come from the final packet.
            EXPECT_EQ(img->imageData[size_t(4096) * 4096 - 1], 0x11);
        }
        freeTGAImage(img);
    }
}
