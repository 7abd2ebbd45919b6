#include <gtest/gtest.h>
#include <tiffio.h>
#include <zlib.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/image/Image.h"
#include "support/AllocationProbe.h"
#include "support/ImageFixtures.h"
#include "support/TestSupport.h"
#include "support/TiffLayouts.h"

namespace tiffdecode {

using testsupport::TiffLayout;

std::string deflateZeros(size_t count) {
    z_stream z{};
    deflateInit(&z, 9);
    const std::vector<uint8_t> zeros(1 << 16, 0);
    std::string out;
    uint8_t buffer[1 << 14];
    size_t left = count;
    int flush = Z_NO_FLUSH;
    do {
        if (z.avail_in == 0 && flush == Z_NO_FLUSH) {
            const size_t n = std::min(left, zeros.size());
            z.next_in = const_cast<uint8_t*>(zeros.data()), z.avail_in = uInt(n);
            left -= n;
            if (left == 0) flush = Z_FINISH;
        }
        z.next_out = buffer, z.avail_out = sizeof buffer;
        deflate(&z, flush);
        out.append(reinterpret_cast<char*>(buffer), sizeof buffer - z.avail_out);
    } while (z.avail_out == 0 || flush != Z_FINISH || z.avail_in != 0);
    deflateEnd(&z);
    return out;
}

// Every strip or tile names one deflate stream of zeros, as long as one piece decodes to.
std::string namingOneStream(TiffLayout t) {
    t.compression = COMPRESSION_ADOBE_DEFLATE;
    const bool tiled = t.tileWidth && t.tileLength;
    const uint64_t rows = tiled ? t.tileLength : t.rowsPerStrip ? std::min(t.rowsPerStrip, t.height) : t.height;
    const uint64_t across = tiled ? t.tileWidth : t.width;
    t.payload = deflateZeros(size_t(across * rows * t.samples * t.bits / 8));
    return testsupport::tiffLayoutBytes(t);
}

std::vector<uint8_t> gradient(uint32_t w, uint32_t h, uint16_t channels) {
    std::vector<uint8_t> s(size_t(w) * h * channels);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (uint16_t c = 0; c < channels; ++c)
                s[(size_t(y) * w + x) * channels + c] = uint8_t(x * (c + 1) + y * (3 - c) + (x ^ y) % 7);
    return s;
}

// A TIFF opened for writing a picture of 8-bit samples, contiguous: gray, or RGB and with four
// channels unassociated alpha. The layout (strips or tiles) is the caller's.
TIFF* openPicture(const std::string& path, const char* mode, uint32_t w, uint32_t h, uint16_t channels,
                  uint16_t compression) {
    TIFF* tif = TIFFOpen(path.c_str(), mode);
    if (!tif) throw std::runtime_error("no scratch TIFF");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, channels);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, channels >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    if (channels == 4) {
        uint16_t kind = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(1), &kind);
    }
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    return tif;
}

// A tiled picture as libtiff (and so tiffcp -t) writes it; `mode` "w" classic, "w8" BigTIFF.
// Empty when libtiff here lacks the codec.
std::string tiledTiff(uint32_t w, uint32_t h, uint16_t channels, uint16_t compression, uint32_t tileWidth,
                      uint32_t tileLength, const char* mode = "w", uint16_t predictor = 1) {
    if (!TIFFIsCODECConfigured(compression)) return "";
    testsupport::TempDir dir;
    const std::string path = dir.file("tiled.tif");
    TIFF* tif = openPicture(path, mode, w, h, channels, compression);
    if (predictor != 1) TIFFSetField(tif, TIFFTAG_PREDICTOR, predictor);
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, tileWidth);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, tileLength);
    const std::vector<uint8_t> picture = gradient(w, h, channels);
    std::vector<uint8_t> tile(size_t(tileWidth) * tileLength * channels);
    for (uint32_t ty = 0; ty < h; ty += tileLength)
        for (uint32_t tx = 0; tx < w; tx += tileWidth) {
            std::fill(tile.begin(), tile.end(), 0);
            for (uint32_t y = ty; y < std::min(h, ty + tileLength); ++y)
                for (uint32_t x = tx; x < std::min(w, tx + tileWidth); ++x)
                    for (uint16_t c = 0; c < channels; ++c)
                        tile[((size_t(y - ty) * tileWidth) + (x - tx)) * channels + c] =
                            picture[(size_t(y) * w + x) * channels + c];
            if (TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0) < 0) ADD_FAILURE() << "tile write failed";
        }
    TIFFClose(tif);
    return testsupport::readFile(path);
}

// A blank bilevel page in JBIG as libtiff writes it (one strip: its encoder writes no more); empty
// when libtiff here lacks the codec.
std::string jbigPage(uint32_t w, uint32_t h) {
    if (!TIFFIsCODECConfigured(COMPRESSION_JBIG)) return "";
    testsupport::TempDir dir;
    const std::string path = dir.file("page.tif");
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(1));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JBIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
    const std::vector<uint8_t> strip(size_t(w + 7) / 8 * h, 0);
    if (TIFFWriteEncodedStrip(tif, 0, const_cast<uint8_t*>(strip.data()), tmsize_t(strip.size())) < 0)
        ADD_FAILURE() << "write failed";
    TIFFClose(tif);
    return testsupport::readFile(path);
}

// The page with its strip's stream header (libtiff writes the strip first, and the stream's bits
// reversed) naming `planes` bit planes of `rows` rows.
std::string withJbigHeader(std::string page, uint8_t planes, uint32_t rows) {
    if (page.empty()) return page;
    auto reversed = [](uint8_t b) {
        uint8_t r = 0;
        for (int i = 0; i < 8; ++i) r = uint8_t(r << 1 | (b >> i & 1));
        return char(r);
    };
    page[8 + 2] = reversed(planes);
    for (int i = 0; i < 4; ++i) page[8 + 8 + i] = reversed(uint8_t(rows >> (24 - 8 * i)));
    return page;
}

// RGBA of 16-bit samples, deflated, in tiles of `tileSide` (tiffcp -t -w 256 -l 256 of such a picture)
// or, when 0, in strips of `rowsPerStrip` rows.
std::string rgba16Tiff(uint32_t w, uint32_t h, uint32_t tileSide, uint32_t rowsPerStrip) {
    testsupport::TempDir dir;
    const std::string path = dir.file("rgba16.tif");
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif) throw std::runtime_error("no scratch TIFF");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(4));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(16));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    uint16_t kind = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(1), &kind);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    auto sample = [](uint32_t x, uint32_t y, uint32_t c) { return uint16_t(c == 3 ? 0xFFFF - y * 13 : (x * (c + 3) + y * 7) * 97); };
    if (tileSide) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, tileSide);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, tileSide);
        std::vector<uint16_t> tile(size_t(tileSide) * tileSide * 4);
        for (uint32_t ty = 0; ty < h; ty += tileSide)
            for (uint32_t tx = 0; tx < w; tx += tileSide) {
                std::fill(tile.begin(), tile.end(), 0);
                for (uint32_t y = ty; y < std::min(h, ty + tileSide); ++y)
                    for (uint32_t x = tx; x < std::min(w, tx + tileSide); ++x)
                        for (uint32_t c = 0; c < 4; ++c) tile[((size_t(y - ty) * tileSide) + (x - tx)) * 4 + c] = sample(x, y, c);
                if (TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0) < 0) ADD_FAILURE() << "tile write failed";
            }
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
        std::vector<uint16_t> row(size_t(w) * 4);
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < w; ++x)
                for (uint32_t c = 0; c < 4; ++c) row[size_t(x) * 4 + c] = sample(x, y, c);
            if (TIFFWriteScanline(tif, row.data(), y, 0) < 0) ADD_FAILURE() << "write failed";
        }
    }
    TIFFClose(tif);
    return testsupport::readFile(path);
}

Ref<CGImage> decodeWithin(const std::string& bytes, size_t maxPixels, std::string* error) {
    return Ref<CGImage>::adopt(
        platform::decodeImageDataWithin(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), maxPixels, error));
}

}  // namespace tiffdecode

// Each strip or tile is decoded whole, whatever its size against the picture's: 156 kB naming
// one deflate stream from 16,384 tiles of 1 x 8,388,592 took half a minute to give a 16384 x 16
// picture. What the strips and tiles decode to is held to the budget and the picture, in area and
// in bytes, before anything is decoded; tiled pictures as libtiff writes them still read.
TEST(TiffDecode, StripsAndTilesDecodeToNoMoreThanTheBudget) {
    testsupport::TiffLayout tall;
    tall.width = 16384, tall.height = 16, tall.tileWidth = 1, tall.tileLength = 8388592;
    testsupport::TiffLayout predicted = tall;
    predicted.predictor = 2;
    testsupport::TiffLayout oneTile;
    oneTile.width = oneTile.height = 64, oneTile.tileWidth = 4096, oneTile.tileLength = 8192;
    // RGB and 13 extra samples of 16 bits: 32 bytes a pixel, for a picture from outside at its budget.
    testsupport::TiffLayout wide;
    wide.width = 2048, wide.height = 1536, wide.samples = 16, wide.bits = 16, wide.rowsPerStrip = 16;
    wide.padding = 100000;
    // At a budget of 10,000 pixels, a 96 x 96 picture: tiles of 64 hang 32 rows and columns past it
    // (16,384 pixels decoded), tiles of 80 take 25,600.
    testsupport::TiffLayout edges;
    edges.width = edges.height = 96, edges.samples = 3, edges.tileWidth = edges.tileLength = 64;
    testsupport::TiffLayout farEdges = edges;
    farEdges.tileWidth = farEdges.tileLength = 80;
    // The stream libtiff's JBIG codec decodes names its own size, which may be more than its strip's.
    const std::string page = tiffdecode::jbigPage(2048, 1536);

    struct Case {
        const char* name;
        std::string bytes;
        size_t budget;  // 0: every picture's
        bool decodes;
    };
    const Case cases[] = {
        {"16384 x 16 in tiles of 1 x 8,388,592 naming one deflate stream", tiffdecode::namingOneStream(tall), 0, false},
        {"the same with the horizontal predictor", tiffdecode::namingOneStream(predicted), 0, false},
        {"64 x 64 in one tile of 4096 x 8192", tiffdecode::namingOneStream(oneTile), 0, false},
        {"2048 x 1536 of 16 samples of 16 bits, from outside", tiffdecode::namingOneStream(wide), 2048 * 1536, false},
        {"96 x 96 in tiles of 80 at a budget of 10,000", tiffdecode::namingOneStream(farEdges), 10000, false},
        {"96 x 96 in tiles of 64 at a budget of 10,000", tiffdecode::namingOneStream(edges), 10000, true},
        {"100 x 100 in tiles of 256 x 256, as tiffcp writes it", tiffdecode::tiledTiff(100, 100, 3, COMPRESSION_LZW, 256, 256), 0,
         true},
        {"a JBIG strip whose stream claims 2^20 rows", tiffdecode::withJbigHeader(page, 1, 1u << 20), 0, false},
        {"a JBIG strip whose stream claims 255 planes", tiffdecode::withJbigHeader(page, 255, 1536), 0, false},
        {"a blank 2048 x 1536 JBIG page, as libtiff writes it", page, 0, true},
        // 16-bit RGBA within the budget, the last row and column of pieces padded past the picture.
        {"1800 x 1600 RGBA of 16 bits in tiles of 256, from outside", tiffdecode::rgba16Tiff(1800, 1600, 256, 0), 2048 * 1536,
         true},
        {"2040 x 1540 RGBA of 16 bits in strips of 64 rows, from outside", tiffdecode::rgba16Tiff(2040, 1540, 0, 64),
         2048 * 1536, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.bytes.empty()) continue;  // libtiff here lacks the codec
        std::string error;
        testsupport::AllocationProbe probe;
        Ref<CGImage> image = tiffdecode::decodeWithin(c.bytes, c.budget, &error);
        if (c.decodes) {
            EXPECT_EQ(error, "");
            EXPECT_TRUE(image);
            if (image) {
                EXPECT_EQ(image->pixels(), testsupport::libtiffRgba(c.bytes));
            }
            continue;
        }
        EXPECT_FALSE(image);
        EXPECT_EQ(error, "its strips or tiles decode to more than the pixel budget allows");
        if (testsupport::AllocationProbe::available()) {
            EXPECT_LT(probe.peak(), c.bytes.size() + (size_t(1) << 20));
        }
    }
}

namespace tiffdecode {

// A stripped picture as libtiff writes it; `mode` as for tiledTiff.
std::string strippedTiff(uint32_t w, uint32_t h, uint16_t channels, uint16_t compression, uint32_t rowsPerStrip,
                         const char* mode) {
    testsupport::TempDir dir;
    const std::string path = dir.file("stripped.tif");
    TIFF* tif = openPicture(path, mode, w, h, channels, compression);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    const std::vector<uint8_t> picture = gradient(w, h, channels);
    for (uint32_t y = 0; y < h; ++y)
        if (TIFFWriteScanline(tif, const_cast<uint8_t*>(&picture[size_t(y) * w * channels]), y, 0) < 0)
            ADD_FAILURE() << "write failed";
    TIFFClose(tif);
    return testsupport::readFile(path);
}

}  // namespace tiffdecode

// BigTIFF (8-byte offsets, what `tiffcp -8` writes) reads as its classic twin, from a file and from
// bytes, also as a picture from outside (its size read from its header), under the same budgets.
TEST(TiffDecode, BigTiffsReadAsTheirClassicTwins) {
    struct Twin {
        const char* name;
        std::string classic, big;
    };
    const Twin twins[] = {
        {"RGB in strips, LZW", tiffdecode::strippedTiff(120, 90, 3, COMPRESSION_LZW, 16, "wl"),
         tiffdecode::strippedTiff(120, 90, 3, COMPRESSION_LZW, 16, "wl8")},
        {"RGBA in strips, big-endian", tiffdecode::strippedTiff(33, 17, 4, COMPRESSION_NONE, 5, "wb"),
         tiffdecode::strippedTiff(33, 17, 4, COMPRESSION_NONE, 5, "wb8")},
        {"RGB in tiles of 32, deflate", tiffdecode::tiledTiff(100, 70, 3, COMPRESSION_ADOBE_DEFLATE, 32, 32, "wl"),
         tiffdecode::tiledTiff(100, 70, 3, COMPRESSION_ADOBE_DEFLATE, 32, 32, "wl8")},
        {"gray in tiles of 16, big-endian", tiffdecode::tiledTiff(40, 40, 1, COMPRESSION_PACKBITS, 16, 16, "wb"),
         tiffdecode::tiledTiff(40, 40, 1, COMPRESSION_PACKBITS, 16, 16, "wb8")},
    };
    testsupport::TempDir dir;
    for (const Twin& t : twins) {
        SCOPED_TRACE(t.name);
        ASSERT_EQ(t.big.substr(0, 4), t.big[0] == 'I' ? std::string("II+\0", 4) : std::string("MM\0+", 4));
        size_t w = 0, h = 0;
        ASSERT_TRUE(platform::imageHeaderSize(reinterpret_cast<const uint8_t*>(t.big.data()), t.big.size(), &w, &h));
        Ref<CGImage> classic = tiffdecode::decodeWithin(t.classic, 0, nullptr);
        ASSERT_TRUE(classic);
        EXPECT_EQ(size_t(w), classic->width());
        EXPECT_EQ(size_t(h), classic->height());
        const std::string path = dir.file("big.tif");
        testsupport::writeFile(path, t.big);
        std::string error;
        Ref<CGImage> fromBytes = tiffdecode::decodeWithin(t.big, 0, &error);
        Ref<CGImage> fromOutside = Ref<CGImage>::adopt(platform::decodeImageFileWithin(path, 2048 * 1536, &error));
        EXPECT_EQ(error, "");
        for (const Ref<CGImage>& image : {fromBytes, fromOutside}) {
            ASSERT_TRUE(image);
            EXPECT_EQ(image->pixels(), classic->pixels());
        }
    }
    // The same refusals as classic files: tiles decoding past the budget, a strip table past the file.
    testsupport::TiffLayout tall;
    tall.width = 16384, tall.height = 16, tall.tileWidth = 1, tall.tileLength = 8388592, tall.big = true;
    testsupport::TiffLayout lying;
    lying.width = lying.height = 4096, lying.padding = 64, lying.big = true;
    std::string lyingBytes = testsupport::tiffLayoutBytes(lying);
    // Its strip byte count, the one value after the strip offset in the table's entry, claims 2^40.
    const size_t countEntry = lyingBytes.find(std::string("\x17\x01\x10\x00", 4));
    ASSERT_NE(countEntry, std::string::npos);
    lyingBytes.replace(countEntry + 12, 8, std::string("\0\0\0\0\0\x01\0\0", 8));
    const std::pair<std::string, const char*> refused[] = {
        {tiffdecode::namingOneStream(tall), "its strips or tiles decode to more than the pixel budget allows"},
        {lyingBytes, "the file is cut short"},
    };
    for (const auto& [bytes, why] : refused) {
        std::string error;
        EXPECT_FALSE(tiffdecode::decodeWithin(bytes, 0, &error));
        EXPECT_EQ(error, why);
    }
}

// libtiff reads the values of every tag, unknown ones too, each into a block of its own, so tags
// naming one block multiply it: 100 tags naming a 4 MB block took 400 MB. The values a file holds
// must fit in it side by side; large profiles and packets laid out as writers lay them still read.
TEST(TiffDecode, TagValuesAreHeldToTheFile) {
    testsupport::TiffLayout naming;
    naming.width = naming.height = 8;
    naming.payload.assign(400000, '\x33');
    naming.tagsNamingPayload = 100;
    testsupport::TiffLayout namingBig = naming;
    namingBig.big = true;
    testsupport::TiffLayout once = naming;
    once.tagsNamingPayload = 1;
    testsupport::TiffLayout twice = naming;
    twice.tagsNamingPayload = 2;
    // A picture with a 1 MB colour profile and a 1 MB XMP packet, as libtiff writes them.
    std::string profiled;
    {
        testsupport::TempDir dir;
        const std::string path = dir.file("profiled.tif");
        TIFF* tif = TIFFOpen(path.c_str(), "w");
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 8u);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 8u);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        const std::string profile(1 << 20, 'p'), packet(1 << 20, 'x');
        TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(profile.size()), profile.data());
        TIFFSetField(tif, TIFFTAG_XMLPACKET, uint32_t(packet.size()), packet.data());
        std::vector<uint8_t> row(8, 0x33);
        for (uint32_t y = 0; y < 8; ++y) TIFFWriteScanline(tif, row.data(), y, 0);
        TIFFClose(tif);
        profiled = testsupport::readFile(path);
    }
    struct Case {
        const char* name;
        std::string bytes;
        bool decodes;
    };
    const Case cases[] = {
        {"100 tags naming one 400 kB block", testsupport::tiffLayoutBytes(naming), false},
        {"the same in a BigTIFF", testsupport::tiffLayoutBytes(namingBig), false},
        {"two tags naming one block", testsupport::tiffLayoutBytes(twice), false},
        {"one tag naming the block", testsupport::tiffLayoutBytes(once), true},
        {"a 1 MB profile and a 1 MB XMP packet", profiled, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        testsupport::AllocationProbe probe;
        Ref<CGImage> image = tiffdecode::decodeWithin(c.bytes, 0, &error);
        if (c.decodes) {
            EXPECT_EQ(error, "");
            ASSERT_TRUE(image);
            EXPECT_EQ(image->pixels()[0], 0x33);
            continue;
        }
        EXPECT_FALSE(image);
        EXPECT_EQ(error, "its tags hold more values than the file");
        if (testsupport::AllocationProbe::available()) {
            EXPECT_LT(probe.peak(), size_t(1) << 20);
        }
    }
}

// Tiled pictures as libtiff (and so tiffcp -t) writes them, in every codec here and in tiles small,
// square and wide, read as libtiff reads them; uncompressed tiles of 16 x 16 were refused.
TEST(TiffDecode, TiledPicturesReadAsLibtiffReadsThem) {
    const uint16_t codecs[] = {COMPRESSION_NONE, COMPRESSION_LZW,  COMPRESSION_ADOBE_DEFLATE, COMPRESSION_JPEG,
                               COMPRESSION_PACKBITS, COMPRESSION_LZMA, COMPRESSION_ZSTD, COMPRESSION_WEBP,
                               COMPRESSION_LERC};
    const std::pair<uint32_t, uint32_t> tiles[] = {{16, 16}, {256, 256}, {128, 32}};
    for (const uint16_t codec : codecs) {
        for (const auto& [tileWidth, tileLength] : tiles) {
            for (const uint16_t channels : {uint16_t(3), uint16_t(4)}) {
                // Alpha in the smallest tiles only; JPEG takes none.
                if (channels == 4 && (codec == COMPRESSION_JPEG || tileWidth != 16)) continue;
                SCOPED_TRACE(testing::Message() << "codec " << codec << ", tiles " << tileWidth << " x " << tileLength
                                                << ", " << channels << " channels");
                const uint16_t predictor = codec == COMPRESSION_ADOBE_DEFLATE ? 2 : 1;
                const std::string bytes =
                    tiffdecode::tiledTiff(150, 70, channels, codec, tileWidth, tileLength, "w", predictor);
                if (bytes.empty()) continue;  // a codec this libtiff lacks
                std::string error;
                Ref<CGImage> image = tiffdecode::decodeWithin(bytes, 0, &error);
                EXPECT_EQ(error, "");
                ASSERT_TRUE(image);
                EXPECT_EQ(image->pixels(), testsupport::libtiffRgba(bytes));
            }
        }
    }
}
