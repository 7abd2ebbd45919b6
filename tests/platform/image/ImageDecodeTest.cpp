#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <jpeglib.h>
#include <tiffio.h>

#include "platform/image/Image.h"
#include "platform/net/IOPump.h"
#include "support/ImageFixtures.h"
#include "support/JpegWriter.h"
#include "support/TestSupport.h"
#include "support/AllocationProbe.h"

using testsupport::PngFixture;

namespace {

PngFixture fixture(int w, int h, int type, std::vector<uint8_t> samples) {
    PngFixture s;
    s.width = w;
    s.height = h;
    s.colorType = type;
    s.samples = std::move(samples);
    return s;
}

Ref<CGImage> decode(const std::string& bytes) {
    return Ref<CGImage>::adopt(platform::decodeImageData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace

// Alpha is decided by the file kind; colours with alpha come premultiplied, rows top first.
TEST(ImageDecode, PngKindsGiveRgbaTopRowFirst) {
    struct Case {
        const char* name;
        PngFixture fixture;
        CGImageAlphaInfo info;
        std::vector<uint8_t> firstPixel, lastPixel;
    };
    PngFixture rgba = fixture(1, 2, 6, {200, 100, 50, 128, 10, 20, 30, 255});
    PngFixture rgb = fixture(1, 2, 2, {1, 2, 3, 4, 5, 6});
    PngFixture gray = fixture(2, 1, 0, {7, 9});
    PngFixture grayAlpha = fixture(1, 1, 4, {255, 51});
    PngFixture palette = fixture(1, 2, 3, {0, 1});  // tRNS says alpha, pixels opaque
    palette.palette = {255, 0, 0, 0, 0, 255};
    palette.paletteAlpha = {255, 255};
    PngFixture rgbTrns = fixture(1, 1, 2, {9, 9, 8});
    rgbTrns.trnsGray = 9;  // no pixel matches: still an alpha image
    PngFixture deep = fixture(1, 1, 6, {40, 80, 120, 255});
    deep.sixteenBit = true;
    const Case cases[] = {
        {"rgba", rgba, kCGImageAlphaPremultipliedLast, {100, 50, 25, 128}, {10, 20, 30, 255}},
        {"rgb", rgb, kCGImageAlphaNoneSkipLast, {1, 2, 3, 255}, {4, 5, 6, 255}},
        {"gray", gray, kCGImageAlphaNoneSkipLast, {7, 7, 7, 255}, {9, 9, 9, 255}},
        {"gray+alpha", grayAlpha, kCGImageAlphaPremultipliedLast, {51, 51, 51, 51}, {51, 51, 51, 51}},
        {"palette+tRNS", palette, kCGImageAlphaPremultipliedLast, {255, 0, 0, 255}, {0, 0, 255, 255}},
        {"rgb+tRNS", rgbTrns, kCGImageAlphaPremultipliedLast, {9, 9, 8, 255}, {9, 9, 8, 255}},
        {"16-bit", deep, kCGImageAlphaPremultipliedLast, {40, 80, 120, 255}, {40, 80, 120, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto img = decode(testsupport::pngBytes(c.fixture));
        ASSERT_TRUE(img);
        EXPECT_EQ(img->width(), size_t(c.fixture.width));
        EXPECT_EQ(img->height(), size_t(c.fixture.height));
        EXPECT_EQ(img->alphaInfo(), c.info);
        EXPECT_TRUE(img->hasColorSpace());
        const auto& px = img->pixels();
        EXPECT_EQ(std::vector<uint8_t>(px.begin(), px.begin() + 4), c.firstPixel);
        EXPECT_EQ(std::vector<uint8_t>(px.end() - 4, px.end()), c.lastPixel);
    }
}

TEST(ImageDecode, JpegIsOpaqueRgba) {
    std::vector<uint8_t> samples;
    for (int i = 0; i < 16 * 8; ++i) samples.insert(samples.end(), {200, 40, 40});
    for (int i = 0; i < 16 * 8; ++i) samples.insert(samples.end(), {40, 40, 200});
    auto img = decode(testsupport::jpegBytes(16, 16, samples));
    ASSERT_TRUE(img);
    EXPECT_EQ(img->alphaInfo(), kCGImageAlphaNoneSkipLast);
    const auto& px = img->pixels();
    EXPECT_NEAR(px[0], 200, 6);   // top row red
    EXPECT_NEAR(px[2], 40, 6);
    EXPECT_EQ(px[3], 255);
    size_t bottom = (15 * 16) * 4;
    EXPECT_NEAR(px[bottom + 2], 200, 6);  // bottom row blue

    auto grayImg = decode(testsupport::jpegBytes(8, 8, std::vector<uint8_t>(64, 128), true));
    ASSERT_TRUE(grayImg);
    EXPECT_NEAR(grayImg->pixels()[0], 128, 3);
    EXPECT_EQ(grayImg->pixels()[0], grayImg->pixels()[1]);
}

// Editors embed TIFFs in particle lists: either byte order, compressed or not, with or without alpha.
TEST(ImageDecode, TiffKindsGiveRgbaTopRowFirst) {
    struct Case {
        const char* name;
        std::string bytes;
        CGImageAlphaInfo info;
        std::vector<uint8_t> firstPixel, lastPixel;
    };
    const std::vector<uint8_t> rgba = {200, 100, 50, 128, 10, 20, 30, 255};
    const Case cases[] = {
        {"rgba, alpha premultiplied", testsupport::tiffBytes(1, 2, 4, rgba), kCGImageAlphaPremultipliedLast,
         {100, 50, 25, 128}, {10, 20, 30, 255}},
        {"rgb big-endian", testsupport::tiffBytes(1, 2, 3, {1, 2, 3, 4, 5, 6}, true), kCGImageAlphaNoneSkipLast,
         {1, 2, 3, 255}, {4, 5, 6, 255}},
        {"gray, LZW", testsupport::tiffBytes(2, 1, 1, {7, 9}, false, 5), kCGImageAlphaNoneSkipLast, {7, 7, 7, 255},
         {9, 9, 9, 255}},
        {"rgba, deflate", testsupport::tiffBytes(1, 2, 4, rgba, true, 8), kCGImageAlphaPremultipliedLast,
         {100, 50, 25, 128}, {10, 20, 30, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto img = decode(c.bytes);
        ASSERT_TRUE(img);
        EXPECT_EQ(img->alphaInfo(), c.info);
        const auto& px = img->pixels();
        ASSERT_EQ(px.size(), img->width() * img->height() * 4);
        EXPECT_EQ(std::vector<uint8_t>(px.begin(), px.begin() + 4), c.firstPixel);
        EXPECT_EQ(std::vector<uint8_t>(px.end() - 4, px.end()), c.lastPixel);
    }
}

TEST(ImageDecode, BadInputGivesNil) {
    std::string png = testsupport::pngBytes(fixture(4, 4, 6, std::vector<uint8_t>(64, 200)));
    std::string jpg = testsupport::jpegBytes(8, 8, std::vector<uint8_t>(192, 50));
    // A PNG header claiming a side above the decoder's limit.
    std::string huge = png;
    huge[16] = 0x00, huge[17] = 0x01, huge[18] = 0x00, huge[19] = 0x00;  // width 65536
    // Within the pixel budget (4096 x 4096) with a valid header, over 64 pixels of data: fails on the
    // missing rows without taking memory for the claimed picture.
    std::string claimsBig = png;
    claimsBig.replace(16, 8, std::string("\0\0\x10\0\0\0\x10\0", 8));
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(claimsBig.data() + 12), 17);
    for (int i = 0; i < 4; ++i) claimsBig[29 + i] = char(crc >> (24 - 8 * i));
    std::string tif = testsupport::tiffBytes(4, 4, 4, std::vector<uint8_t>(64, 200));
    // The same little-endian TIFF claiming 10000 x 10000 pixels over its 64 stored bytes.
    std::string claims = tif;
    const size_t ifd = uint8_t(claims[4]) | uint8_t(claims[5]) << 8;
    const size_t entries = uint8_t(claims[ifd]) | uint8_t(claims[ifd + 1]) << 8;
    for (size_t i = 0; i < entries; ++i) {
        const size_t at = ifd + 2 + 12 * i;
        const unsigned tag = uint8_t(claims[at]) | uint8_t(claims[at + 1]) << 8;
        if (tag == 256 || tag == 257) claims[at + 8] = char(0x10), claims[at + 9] = char(0x27);  // 10000
    }
    // A JPEG whose frame header claims 4096 x 4096 over 8 x 8 pixels of data: cut short, found
    // before rows for the claimed picture are taken.
    std::string jpgClaims = jpg;
    const size_t sof = jpgClaims.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    jpgClaims.replace(sof + 5, 4, std::string("\x10\0\x10\0", 4));
    // Interlaced (its picture held whole) and claiming 4096 x 4096 over a few bytes of image data
    // behind 200 kB of text: the text holds no picture, so it is refused before the picture is taken.
    auto chunk = [](const std::string& type, const std::string& data) {
        std::string out;
        for (int i = 3; i >= 0; --i) out += char(data.size() >> (8 * i));
        const std::string body = type + data;
        out += body;
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()));
        for (int i = 3; i >= 0; --i) out += char(crc >> (8 * i));
        return out;
    };
    uLongf packedSize = 64;
    std::string packed(packedSize, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>("\0\0\0\0\0"), 5);
    packed.resize(packedSize);
    const std::string interlacedWithText = png.substr(0, 8) + chunk("IHDR", std::string("\0\0\x10\0\0\0\x10\0\x08\x06\0\0\x01", 13)) +
                                           chunk("tEXt", "Comment" + std::string(1, '\0') + std::string(200000, 'c')) +
                                           chunk("IDAT", packed) + chunk("IEND", "");
    // Wider than the decoder takes.
    std::string wideTif = testsupport::tiffBytes(20000, 1, 1, std::vector<uint8_t>(20000, 1), false, 8);
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"not an image", "GIF89a........"},
        {"png header only", png.substr(0, 8)},
        {"truncated png", png.substr(0, png.size() / 2)},
        {"truncated jpeg", jpg.substr(0, jpg.size() / 3)},
        {"jpeg marker only", std::string("\xFF\xD8\xFF", 3)},
        {"jpeg claiming more than it stores", jpgClaims},
        {"huge png", huge},
        {"png claiming more than it stores", claimsBig},
        {"interlaced png claiming more than its image data holds, behind text", interlacedWithText},
        {"tiff header only", tif.substr(0, 8)},
        {"truncated tiff", tif.substr(0, tif.size() / 2)},
        {"tiff magic only", std::string("II*\0", 4)},
        {"wide tiff", wideTif},
        {"tiff claiming more than it stores", claims},
    };
    testsupport::LogCapture log;
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(decode(bytes));
        std::string error;
        CGImage* image = platform::decodeImageData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &error);
        EXPECT_EQ(image, nullptr);
        EXPECT_FALSE(error.empty());
        if (bytes == jpgClaims) {
            EXPECT_NE(error.find("cut short"), std::string::npos) << error;
        }
        if (bytes == claimsBig) {
            EXPECT_NE(error.find("Not enough image data"), std::string::npos) << error;
        }
        if (bytes == interlacedWithText) {
            EXPECT_EQ(error, "the file is cut short");
            testsupport::AllocationProbe probe;
            Ref<CGImage>::adopt(
                platform::decodeImageData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
            if (testsupport::AllocationProbe::available()) {
                EXPECT_LT(probe.largest(), size_t(1) << 20);
            }
        }
    }
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(platform::decodeImageFile("/nonexistent/x.png"), nullptr);
}

namespace {

std::vector<uint8_t> gradientSamples(int w, int h) {
    std::vector<uint8_t> samples;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) samples.insert(samples.end(), {uint8_t(x * 4), uint8_t(y * 5), uint8_t(128)});
    return samples;
}

// A 64 x 48 gradient as JPEG, with a restart marker every two MCUs (six intervals), or progressive.
std::string restartJpeg(bool progressive = false) {
    testsupport::JpegOptions options;
    options.quality = 90;
    options.progressive = progressive;
    options.restartInterval = progressive ? 0 : 2;
    return testsupport::jpegBytes(64, 48, gradientSamples(64, 48), options);
}

// Offset of a two-byte marker after the first scan header (in entropy data 0xFF is followed by 0).
size_t markerInScan(const std::string& jpg, uint8_t code) {
    const size_t sos = jpg.find("\xFF\xDA");
    return jpg.find(std::string{char(0xFF), char(code)}, sos == std::string::npos ? 0 : sos + 2);
}

std::vector<uint8_t> row(const CGImage* image, size_t y) {
    const size_t bytes = image->width() * 4;
    return std::vector<uint8_t>(image->pixels().begin() + y * bytes, image->pixels().begin() + (y + 1) * bytes);
}

}  // namespace

// Data that ends before the picture does is refused as cut short; a whole file with damage that
// libjpeg resyncs past, or a single-scan file whose end marker is missing, decodes as libjpeg decodes
// it, with the repair named in the error text for the caller's line.
TEST(ImageDecode, JpegCutShortIsRefusedAndRepairableDamageDecodes) {
    const std::string whole = restartJpeg();
    ASSERT_NE(markerInScan(whole, 0xD4), std::string::npos) << "five restart markers";
    ASSERT_EQ(whole.substr(whole.size() - 2), "\xFF\xD9");
    std::string missingRestart = whole;
    missingRestart.erase(markerInScan(whole, 0xD1), 2);
    const std::string missingEnd = whole.substr(0, whole.size() - 2);
    // Without the last restart marker the last interval's bytes are skipped up to the end marker,
    // as djpeg skips them; cut inside that interval, the data ends with nothing skipped.
    std::string missingLastRestart = whole;
    missingLastRestart.erase(markerInScan(whole, 0xD4), 2);
    const std::string missingLastRestartCut =
        missingLastRestart.substr(0, (markerInScan(whole, 0xD4) + missingLastRestart.size() - 2) / 2);
    const std::string cutInLastInterval = whole.substr(0, (markerInScan(whole, 0xD4) + whole.size() - 2) / 2);
    // Warnings that change no picture data: a later JFIF revision, padding before the end marker.
    ASSERT_EQ(whole.substr(6, 5), std::string("JFIF\0", 5));
    std::string laterJfif = whole;
    laterJfif[11] = 2, laterJfif[12] = 1;
    const std::string paddedEnd = missingEnd + std::string(3, '\0') + "\xFF\xD9";
    const std::string cutInScan = whole.substr(0, (markerInScan(whole, 0xD2) + markerInScan(whole, 0xD3)) / 2);
    const std::string cutAtRestart = whole.substr(0, markerInScan(whole, 0xD2));
    std::string claims = whole;
    claims.replace(claims.find("\xFF\xC0") + 5, 4, std::string("\x10\0\x10\0", 4));
    // Restart intervals of 65535 MCUs over 4096 x 4096 pixels, each met by a restart marker and no
    // data: libjpeg resyncs past every one and would decode the whole picture from a few hundred
    // bytes. Refused before decoding, as its scan cannot hold that many blocks. Arithmetic coding has
    // no such floor: its resyncs are refused when they have given more picture than Huffman's floor
    // allows the scan's bytes.
    auto markersOnlyOf = [](const std::string& file, const char* frame, bool longIntervals, uint16_t side) {
        std::string out = file.substr(0, file.find("\xFF\xDA"));
        const size_t at = out.find(frame);
        out[at + 5] = out[at + 7] = char(side >> 8);
        out[at + 6] = out[at + 8] = char(side & 0xFF);
        if (longIntervals) out.replace(out.find("\xFF\xDD") + 4, 2, "\xFF\xFF");
        const size_t sos = file.find("\xFF\xDA");
        out += file.substr(sos, 2 + (size_t(uint8_t(file[sos + 2])) << 8 | uint8_t(file[sos + 3])));
        for (int k = 1; k <= 17; ++k) out += std::string{char(0xFF), char(0xD0 + k % 8)};
        return out + "\xFF\xD9";
    };
    ASSERT_NE(whole.find("\xFF\xDD"), std::string::npos);
    const std::string markersOnly = markersOnlyOf(whole, "\xFF\xC0", true, 4096);
    testsupport::JpegOptions arithmeticRestarts;
    arithmeticRestarts.arithmetic = true;
    arithmeticRestarts.restartInterval = 2;
    const std::string markersOnlyArithmetic =
        markersOnlyOf(testsupport::jpegBytes(64, 48, gradientSamples(64, 48), arithmeticRestarts), "\xFF\xC9", false, 256);
    const std::string progressive = restartJpeg(true);
    const size_t secondScan = progressive.find("\xFF\xDA", progressive.find("\xFF\xDA") + 2);
    ASSERT_NE(secondScan, std::string::npos);

    struct Case {
        const char* name;
        std::string bytes;
        const char* error;  // nullptr: decodes with no error text
        bool decodes;
        bool baseline = true;  // compared with the whole baseline file
        bool lastRowKept = true;
    };
    const Case cases[] = {
        {"whole", whole, nullptr, true},
        {"one restart marker missing", missingRestart, "damaged JPEG data, decoded as libjpeg repairs it (Corrupt JPEG data", true},
        {"end marker missing", missingEnd, "damaged JPEG data, decoded as libjpeg repairs it (the end-of-image marker is missing)", true},
        {"last restart marker missing", missingLastRestart,
         "damaged JPEG data, decoded as libjpeg repairs it (Corrupt JPEG data", true, true, false},
        {"JFIF revision 2.01", laterJfif, nullptr, true},
        {"zero bytes before the end marker", paddedEnd, nullptr, true},
        {"cut inside the scan", cutInScan, "the file is cut short", false},
        {"cut inside the last interval", cutInLastInterval, "the file is cut short", false},
        {"last restart marker missing, cut inside the last interval", missingLastRestartCut, "the file is cut short", false},
        {"cut at a restart marker", cutAtRestart, "the file is cut short", false},
        {"claiming 4096 x 4096", claims, "the file is cut short", false},
        {"restart markers and no data, 4096 x 4096", markersOnly, "the file is cut short", false},
        {"arithmetic, restart markers and no data, 256 x 256", markersOnlyArithmetic,
         "damaged JPEG data that claims more picture", false},
        {"progressive", progressive, nullptr, true, false},
        {"progressive, end marker missing", progressive.substr(0, progressive.size() - 2), "the file is cut short", false},
        {"progressive, cut between scans", progressive.substr(0, secondScan), "the file is cut short", false},
    };
    Ref<CGImage> reference = decode(whole);
    ASSERT_TRUE(reference);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        auto image = Ref<CGImage>::adopt(
            platform::decodeImageData(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), &error));
        if (c.error) EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        else EXPECT_EQ(error, "");
        if (!c.decodes) {
            EXPECT_FALSE(image);
            continue;
        }
        EXPECT_TRUE(image);
        if (!image) continue;
        EXPECT_EQ(image->width(), 64u);
        EXPECT_EQ(image->height(), 48u);
        // The intervals before the damage and the last one after the resync are as in the whole file.
        if (c.baseline) {
            EXPECT_EQ(row(image, 0), row(reference, 0));
            if (c.lastRowKept) {
                EXPECT_EQ(row(image, 47), row(reference, 47));
            }
        }
    }
    EXPECT_EQ(row(decode(missingEnd), 20), row(reference, 20));
    std::string error;
    Ref<CGImage>::adopt(platform::decodeImageData(reinterpret_cast<const uint8_t*>(missingLastRestart.data()),
                                                  missingLastRestart.size(), &error));
    EXPECT_NE(error.find("extraneous bytes before marker 0xd9"), std::string::npos) << error;
}

// Arithmetic coding stores a flat picture in far less than a byte per 1024 bytes of picture, the most
// a file with damage may give. A warning that changes no data brings no such rule and no damage text.
TEST(ImageDecode, HarmlessJpegWarningsAreNotDamage) {
    testsupport::JpegOptions options;
    options.arithmetic = true;
    const std::string flat = testsupport::jpegBytes(256, 256, std::vector<uint8_t>(256 * 256 * 3, 0x80), options);
    ASSERT_LT(flat.size() * 1024, size_t(256) * 256 * 4);
    std::string laterJfif = flat;
    ASSERT_EQ(laterJfif.substr(6, 5), std::string("JFIF\0", 5));
    laterJfif[11] = 2, laterJfif[12] = 1;
    const std::pair<const char*, std::string> cases[] = {
        {"as written", flat},
        {"JFIF revision 2.01", laterJfif},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        std::string error;
        auto image = Ref<CGImage>::adopt(
            platform::decodeImageData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &error));
        EXPECT_EQ(error, "");
        EXPECT_TRUE(image);
        if (!image) continue;
        EXPECT_EQ(image->width(), 256u);
        EXPECT_NEAR(image->pixels()[256 * 256 * 4 - 2], 0x80, 1);
    }
}

namespace {

// A little-endian TIFF of one 8-bit gray strip, every field given by hand: the strip table is what
// a damaged file lies about. 30 bytes of samples follow the directory.
std::string oneStripTiff(uint32_t width, uint32_t height, uint16_t compression, uint32_t stripOffset,
                         uint32_t stripBytes) {
    std::string out("II*\0\x08\0\0\0", 8);
    auto put16 = [&](uint16_t v) { out += char(v & 0xFF), out += char(v >> 8); };
    auto put32 = [&](uint32_t v) { put16(uint16_t(v & 0xFFFF)), put16(uint16_t(v >> 16)); };
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
        put16(tag), put16(type), put32(1);
        if (type == 3) put16(uint16_t(value)), put16(0);
        else put32(value);
    };
    put16(9);
    entry(256, 4, width);
    entry(257, 4, height);
    entry(258, 3, 8);
    entry(259, 3, compression);
    entry(262, 3, 1);
    entry(273, 4, stripOffset);
    entry(277, 3, 1);
    entry(278, 4, height);
    entry(279, 4, stripBytes);
    put32(0);
    return out + std::string(30, '\x55');
}

}  // namespace

// The strip table gives how many bytes a strip holds. Trusted, a 152-byte file that declared
// 9218 x 15106 pixels in one strip of 4 GiB made the decoder take 531 MiB for the image before
// it found the strip missing (the pixel budget refuses that size now; these claim 4096 x 4096).
// Each count is held to the bytes left in the file behind its offset.
TEST(ImageDecode, StripCountsAreHeldToTheBytesInTheFile) {
    const uint32_t kDirectoryEnd = 122;  // where the samples start
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"one uncompressed strip of 4 GiB", oneStripTiff(4096, 4096, 1, kDirectoryEnd, 0xFFFFFFFF)},
        {"one deflated strip of 4 GiB", oneStripTiff(4096, 4096, 8, kDirectoryEnd, 0xFFFFFFFF)},
        {"one LZW strip of 4 GiB", oneStripTiff(4000, 4000, 5, kDirectoryEnd, 0xFFFFFFFF)},
        {"a strip starting past the end", oneStripTiff(4096, 4096, 1, 1u << 30, 0xFFFFFFFF)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.bytes.size(), 152u);
        std::string error;
        testsupport::AllocationProbe probe;
        CGImage* image = platform::decodeImageData(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), &error);
        EXPECT_EQ(image, nullptr);
        EXPECT_EQ(error, "the file is cut short");
        if (testsupport::AllocationProbe::available()) {
            EXPECT_LT(probe.largest(), 1u << 20);
        }
    }
    // A strip that holds what it declares still decodes.
    std::string whole = oneStripTiff(6, 5, 1, kDirectoryEnd, 30);
    Ref<CGImage> image = decode(whole);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 6u);
    EXPECT_EQ(image->pixels()[0], 0x55);
}

// A picture from outside is held to its pixel budget on the size its decoder reads, not only on a
// first look at the header: at the budget it decodes, one pixel past it is refused, in every kind.
TEST(ImageDecode, EachDecoderHoldsItsOwnSizeToThePixelBudget) {
    const int w = 12, h = 10;
    const std::vector<uint8_t> rgb(size_t(w) * h * 3, 0x80);
    const std::vector<uint8_t> rgba(size_t(w) * h * 4, 0x80);
    testsupport::PngFixture png;
    png.width = w, png.height = h, png.samples = rgba;
    const struct {
        const char* kind;
        std::string bytes;
    } files[] = {
        {"PNG", testsupport::pngBytes(png)},
        {"JPEG", testsupport::jpegBytes(w, h, rgb)},
        {"TIFF", testsupport::tiffBytes(w, h, 3, rgb)},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.kind);
        const auto* data = reinterpret_cast<const uint8_t*>(f.bytes.data());
        Ref<CGImage> fits = Ref<CGImage>::adopt(platform::decodeImageDataWithin(data, f.bytes.size(), w * h));
        EXPECT_TRUE(fits);
        std::string error;
        EXPECT_EQ(platform::decodeImageDataWithin(data, f.bytes.size(), w * h - 1, &error), nullptr);
        EXPECT_EQ(error, "12 x 10 pixels, more than the 119 a picture from outside the game may have");
    }
}

// The image-file cap leaves room for headers and metadata over the largest picture: a 4096 x 4096
// RGBA picture stored uncompressed, as TIFF or as PNG at zlib level 0, reads from its file.
TEST(ImageDecode, AnUncompressedPictureAtTheCommonTextureSizeReads) {
    const int side = 4096;
    testsupport::TempDir tmp;
    const std::string tiffPath = tmp.file("big.tif"), pngPath = tmp.file("big.png"), overPath = tmp.file("over.tif");
    {
        std::vector<uint8_t> samples(size_t(side) * side * 4, 0xFF);
        samples[0] = 0x12;
        testsupport::writeFile(tiffPath, testsupport::tiffBytes(side, side, 4, samples));
        testsupport::PngFixture png;
        png.width = png.height = side;
        png.samples = std::move(samples);
        png.compressionLevel = 0;
        testsupport::writePng(pngPath, png);
    }
    // Past the cap is refused before anything is read.
    std::filesystem::copy_file(tiffPath, overPath);
    std::filesystem::resize_file(overPath, platform::kMaxImageFileBytes + 1);
    struct Case {
        const char* what;
        std::string path;
        bool reads;
    };
    const Case cases[] = {
        {"uncompressed RGBA TIFF", tiffPath, true},
        {"RGBA PNG stored at level 0", pngPath, true},
        {"one byte past the cap", overPath, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_GT(std::filesystem::file_size(c.path), size_t(side) * side * 4);
        std::string error;
        auto image = Ref<CGImage>::adopt(platform::decodeImageFile(c.path, &error));
        if (!c.reads) {
            EXPECT_FALSE(image);
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_TRUE(image) << error;
        if (!image) continue;
        EXPECT_EQ(image->width(), size_t(side));
        EXPECT_EQ(image->height(), size_t(side));
        EXPECT_EQ(image->pixels()[0], 0x12);
    }
}

// A picture from outside may be as large as the largest screen, 2048 x 1536; stored uncompressed (a
// PNG at zlib level 0) it must still fit what an image download takes.
TEST(ImageDecode, TheLargestOutsidePictureUncompressedFitsADownload) {
    testsupport::TempDir tmp;
    const std::string path = tmp.file("screen.png");
    testsupport::PngFixture png;
    png.width = 2048;
    png.height = 1536;
    png.samples.assign(size_t(png.width) * png.height * 4, 0x80);
    png.compressionLevel = 0;
    testsupport::writePng(path, png);
    EXPECT_LE(std::filesystem::file_size(path), platform::HttpRequest::kImageMaxBytes);
    std::string error;
    auto image = Ref<CGImage>::adopt(platform::decodeImageFileWithin(path, size_t(2048) * 1536, &error));
    EXPECT_TRUE(image) << error;
}

namespace {

// What libjpeg gives with its defaults, as djpeg writes it: RGB (gray repeated), or for four inks
// CMYK samples turned to RGB as djpeg turns them (inverted, as Adobe stores them: R = C x K / 255).
std::vector<uint8_t> libjpegRgb(const std::string& bytes) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    const bool inks = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = inks ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&cinfo);
    const size_t n = cinfo.output_components;
    std::vector<uint8_t> row(cinfo.output_width * n), rgb(size_t(cinfo.output_width) * cinfo.output_height * 3);
    uint8_t* out = rgb.data();
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW p = row.data();
        jpeg_read_scanlines(&cinfo, &p, 1);
        for (size_t x = 0; x < cinfo.output_width; ++x, out += 3) {
            const uint8_t* s = row.data() + x * n;
            if (inks) {
                for (int c = 0; c < 3; ++c) out[c] = uint8_t(double(s[c]) * s[3] / 255.0 + 0.5);
            } else {
                std::memcpy(out, s, 3);
            }
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return rgb;
}

std::vector<uint8_t> rgbOf(const CGImage* image) {
    const std::vector<uint8_t>& px = image->pixels();
    std::vector<uint8_t> rgb(px.size() / 4 * 3);
    for (size_t i = 0, o = 0; i < px.size(); i += 4, o += 3) std::memcpy(&rgb[o], &px[i], 3);
    return rgb;
}

std::vector<uint8_t> gradient(int w, int h, int channels) {
    std::vector<uint8_t> s;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) s.push_back(uint8_t(c == 0 ? x * 4 : c == 1 ? y * 5 : c == 2 ? 128 : 40 + x));
    return s;
}

}  // namespace

// Arithmetic coding has no bound on how far a flat picture compresses: cjpeg stores one colour in 3
// bytes of scan at any size, and a file cut short, or relabelled larger, decodes from the zeros the
// format supplies after its data with no word at all. Its encoder drops the zeros a scan ends with,
// so data that runs out in the last row of blocks is a whole scan missing its end marker, which
// djpeg decodes; before that row it is cut short. What such a file costs is held by the pixel
// budget. The relabelled files cost 1.5 GB (sequential, 228 bytes) and 790 MB (progressive,
// 543 bytes) before the budget; with kilobytes of comments, counted as if they held picture data,
// a progressive Huffman file claimed as many blocks as its length allowed.
TEST(ImageDecode, ArithmeticAndProgressiveJpegsDecodeAsLibjpegAndCutOnesAreRefused) {
    testsupport::JpegOptions arithmetic;
    arithmetic.arithmetic = true;
    arithmetic.quality = 90;
    testsupport::JpegOptions progressiveArithmetic = arithmetic;
    progressiveArithmetic.progressive = true;
    testsupport::JpegOptions restarts = arithmetic;
    restarts.restartInterval = 2;
    testsupport::JpegOptions progressive;
    progressive.progressive = true;
    // cjpeg -arithmetic's defaults, one colour: 2896 x 2896 gray in 125 bytes, 3776 x 3776 colour in
    // 208 (65,000 and 68,500 pixels a byte of file).
    testsupport::JpegOptions cjpegGray;
    cjpegGray.arithmetic = true;
    cjpegGray.quality = 75;
    cjpegGray.gray = true;
    testsupport::JpegOptions cjpegColour = cjpegGray;
    cjpegColour.gray = false;
    const std::vector<uint8_t> picture = gradient(64, 48, 3);
    const std::string sequential = testsupport::jpegBytes(64, 48, picture, arithmetic);
    const std::string multiScan = testsupport::jpegBytes(64, 48, picture, progressiveArithmetic);
    const std::string withRestarts = testsupport::jpegBytes(64, 48, picture, restarts);
    const std::string flat =
        testsupport::jpegBytes(1024, 768, std::vector<uint8_t>(size_t(1024) * 768 * 3, 0x66), arithmetic);
    const std::string flatGray = testsupport::jpegBytes(2896, 2896, std::vector<uint8_t>(size_t(2896) * 2896, 0x80), cjpegGray);
    const std::string flatColour =
        testsupport::jpegBytes(3776, 3776, std::vector<uint8_t>(size_t(3776) * 3776 * 3, 0x80), cjpegColour);
    ASSERT_LT(flatColour.size(), 256u);
    const std::vector<uint8_t> tile = gradient(8, 8, 3);
    const std::string small = testsupport::jpegBytes(8, 8, tile, arithmetic);
    const std::string smallProgressive = testsupport::jpegBytes(8, 8, tile, progressive);
    const std::string smallProgressiveArithmetic = testsupport::jpegBytes(8, 8, tile, progressiveArithmetic);
    const size_t sos = sequential.find("\xFF\xDA");
    ASSERT_NE(sos, std::string::npos);
    const char* const kOverBudget = "16384 x 16384 pixels, more than the 16777216 (4096 x 4096) a picture may have";

    struct Case {
        const char* name;
        std::string bytes;
        bool decodes;
        const char* error = nullptr;  // what the error text starts with; nullptr: none, or cut short
        std::string reference = "";   // what libjpeg decodes it equal to, when not itself
    };
    const Case cases[] = {
        {"sequential", sequential, true},
        {"progressive", multiScan, true},
        {"restart intervals", withRestarts, true},
        {"1024 x 768 of one colour", flat, true},
        {"cjpeg's 2896 x 2896 gray of one colour", flatGray, true},
        {"cjpeg's 3776 x 3776 colour of one colour", flatColour, true},
        {"end marker missing", sequential.substr(0, sequential.size() - 2), true,
         "damaged JPEG data, decoded as libjpeg repairs it (the end-of-image marker is missing)", sequential},
        {"cut inside the scan", sequential.substr(0, (sos + sequential.size()) / 2), false},
        {"progressive, cut inside its last scan", multiScan.substr(0, multiScan.size() - 8), false},
        {"8 x 8 progressive relabelled 4096 x 4096", testsupport::relabelledJpeg(smallProgressive, 4096), false},
        {"8 x 8 progressive with 845 kB of comments, relabelled 4096 x 4096",
         testsupport::jpegWithComments(testsupport::relabelledJpeg(smallProgressive, 4096), 845000), false},
        {"8 x 8 relabelled 16384 x 16384, 4000 bytes of comment", testsupport::jpegWithComments(testsupport::relabelledJpeg(small, 16384), 4000), false,
         kOverBudget},
        {"8 x 8 progressive arithmetic relabelled 16384 x 16384, 4000 bytes of comment",
         testsupport::jpegWithComments(testsupport::relabelledJpeg(smallProgressiveArithmetic, 16384), 4000), false, kOverBudget},
        {"8 x 8 progressive relabelled 16384 x 16384, 845 kB of comments",
         testsupport::jpegWithComments(testsupport::relabelledJpeg(smallProgressive, 16384), 845000), false, kOverBudget},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        std::string error;
        testsupport::AllocationProbe probe;
        auto image = Ref<CGImage>::adopt(
            platform::decodeImageData(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), &error));
        if (!c.decodes) {
            EXPECT_FALSE(image);
            EXPECT_EQ(error.rfind(c.error ? c.error : "the file is cut short", 0), 0u) << error;
            if (testsupport::AllocationProbe::available()) {
                EXPECT_LT(probe.peak(), size_t(1) << 20);
            }
            continue;
        }
        EXPECT_EQ(error, c.error ? c.error : "");
        EXPECT_TRUE(image);
        if (!image) continue;
        EXPECT_EQ(rgbOf(image), libjpegRgb(c.reference.empty() ? c.bytes : c.reference));
    }
}

// Editors and ImageMagick write print pictures as CMYK (or YCCK) with Adobe's marker, inks inverted;
// djpeg turns them to RGB as R = C x K / 255 and so on, and ImageMagick gives the same within 1.
TEST(ImageDecode, CmykJpegsDecodeAsDjpegTurnsThemToRgb) {
    // convert -size 4x4 xc:'#c83c28' -fill '#2850b4' -draw 'rectangle 0,2 3,3' -colorspace CMYK
    //   -strip -quality 95: YCCK, with the rows djpeg gives below.
    static const char kMagick[] =
        "\xFF\xD8\xFF\xEE\x00\x0E\x41\x64\x6F\x62\x65\x00\x64\x00\x00\x00\x00\x02\xFF\xDB\x00\x43\x00\x02"
        "\x01\x01\x01\x01\x01\x02\x01\x01\x01\x02\x02\x02\x02\x02\x04\x03\x02\x02\x02\x02\x05\x04\x04\x03"
        "\x04\x06\x05\x06\x06\x06\x05\x06\x06\x06\x07\x09\x08\x06\x07\x09\x07\x06\x06\x08\x0B\x08\x09\x0A"
        "\x0A\x0A\x0A\x0A\x06\x08\x0B\x0C\x0B\x0A\x0C\x09\x0A\x0A\x0A\xFF\xDB\x00\x43\x01\x02\x02\x02\x02"
        "\x02\x02\x05\x03\x03\x05\x0A\x07\x06\x07\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A"
        "\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A"
        "\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\xFF\xC0\x00\x14\x08\x00\x04\x00\x04\x04\x01\x11"
        "\x00\x02\x11\x01\x03\x11\x01\x04\x11\x00\xFF\xC4\x00\x15\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00"
        "\x00\x00\x00\x00\x00\x00\x00\x06\x08\xFF\xC4\x00\x1C\x10\x00\x00\x06\x03\x00\x00\x00\x00\x00\x00"
        "\x00\x00\x00\x00\x00\x00\x00\x02\x05\x16\xA3\xD1\x06\x54\x55\xFF\xC4\x00\x15\x01\x01\x01\x00\x00"
        "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x05\x08\xFF\xC4\x00\x1B\x11\x00\x00\x07\x01\x00"
        "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x04\x07\x18\x55\xA3\xD3\xA4\xFF\xDA\x00\x0E\x04"
        "\x01\x00\x02\x11\x03\x11\x04\x00\x00\x3F\x00\x5A\xD8\x43\xD1\x94\xD6\x23\xA7\x3C\xB9\x4B\x50\x5B"
        "\x10\xEB\x57\x41\xA1\xFA\x0D\x6E\x2E\x47\x9E\x4B\xD2\x84\x94\x3F\xFF\xD9";
    const std::string magick(kMagick, sizeof kMagick - 1);
    const std::vector<uint8_t> djpegRows[4] = {{200, 60, 38}, {200, 60, 42}, {39, 81, 179}, {39, 79, 178}};
    testsupport::JpegOptions cmyk;
    cmyk.cmyk = true;
    testsupport::JpegOptions ycck = cmyk;
    ycck.ycck = true;
    testsupport::JpegOptions progressiveCmyk = cmyk;
    progressiveCmyk.progressive = true;
    const std::vector<uint8_t> inks = gradient(32, 16, 4);
    const std::string written = testsupport::jpegBytes(32, 16, inks, cmyk);
    const std::pair<const char*, std::string> cases[] = {
        {"ImageMagick's", magick},
        {"CMYK", written},
        {"YCCK", testsupport::jpegBytes(32, 16, inks, ycck)},
        {"progressive CMYK", testsupport::jpegBytes(32, 16, inks, progressiveCmyk)},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        std::string error;
        auto image = Ref<CGImage>::adopt(
            platform::decodeImageData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &error));
        EXPECT_EQ(error, "");
        EXPECT_TRUE(image);
        if (!image) continue;
        EXPECT_EQ(image->alphaInfo(), kCGImageAlphaNoneSkipLast);
        EXPECT_EQ(image->pixels()[3], 255);
        EXPECT_EQ(rgbOf(image), libjpegRgb(bytes));
    }
    auto image = decode(magick);
    ASSERT_TRUE(image);
    for (size_t y = 0; y < 4; ++y) {
        SCOPED_TRACE(y);
        const std::vector<uint8_t> pixels = row(image, y);
        EXPECT_EQ(std::vector<uint8_t>(pixels.begin(), pixels.begin() + 3), djpegRows[y]);
    }
    // Cut short, it is refused as any other JPEG.
    std::string error;
    const std::string cut = written.substr(0, (written.find("\xFF\xDA") + written.size()) / 2);
    EXPECT_EQ(platform::decodeImageData(reinterpret_cast<const uint8_t*>(cut.data()), cut.size(), &error), nullptr);
    EXPECT_EQ(error, "the file is cut short");
}

namespace {

// Sets value `index` of a SHORT or LONG field in a little-endian TIFF's first directory.
std::string setTiffField(std::string tif, uint16_t tag, size_t index, uint32_t value) {
    auto u16 = [&](size_t at) { return size_t(uint8_t(tif[at])) | size_t(uint8_t(tif[at + 1])) << 8; };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    const size_t ifd = u32(4);
    for (size_t i = 0; i < u16(ifd); ++i) {
        const size_t at = ifd + 2 + 12 * i;
        if (u16(at) != tag) continue;
        const size_t size = u16(at + 2) == 3 ? 2 : 4;
        const size_t where = u32(at + 4) * size <= 4 ? at + 8 : u32(at + 8);
        for (size_t b = 0; b < size; ++b) tif[where + index * size + b] = char(value >> (8 * b));
        return tif;
    }
    ADD_FAILURE() << "no field " << tag;
    return tif;
}

std::string setTiffFields(std::string tif, std::initializer_list<std::pair<uint16_t, uint32_t>> fields) {
    for (const auto& [tag, value] : fields) tif = setTiffField(tif, tag, 0, value);
    return tif;
}

// A TIFF of one colour as libtiff writes it, one row at a time: `bits` 1 (a page, 0 white) or 8
// a sample, a strip every `rowsPerStrip` rows (0: one strip); `setup` sets the codec's own fields.
// Empty when libtiff here lacks the codec.
std::string flatTiffBytes(uint32_t width, uint32_t height, uint16_t channels, uint16_t bits, uint8_t value,
                          uint16_t compression, uint32_t rowsPerStrip = 0, void (*setup)(TIFF*) = nullptr) {
    if (!TIFFIsCODECConfigured(compression)) return "";
    testsupport::TempDir dir;
    const std::string path = dir.file("flat.tif");
    TIFF* tif = TIFFOpen(path.c_str(), "wl");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, channels);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
                 bits == 1 ? PHOTOMETRIC_MINISWHITE : channels >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    if (channels == 4) {
        uint16_t kind = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(1), &kind);
    }
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip ? rowsPerStrip : height);
    if (setup) setup(tif);
    const size_t rowBytes = (size_t(width) * channels * bits + 7) / 8;
    if (compression == COMPRESSION_JBIG) {  // encodes whole strips only
        std::vector<uint8_t> strip(rowBytes * height, value);
        if (TIFFWriteEncodedStrip(tif, 0, strip.data(), tmsize_t(strip.size())) < 0) ADD_FAILURE() << "write failed";
    } else {
        const std::vector<uint8_t> row(rowBytes, value);
        for (uint32_t y = 0; y < height; ++y)
            if (TIFFWriteScanline(tif, const_cast<uint8_t*>(row.data()), y, 0) < 0) {
                ADD_FAILURE() << "write failed";
                break;
            }
    }
    TIFFClose(tif);
    return testsupport::readFile(path);
}

}  // namespace

// Zstd, LZMA and the fax codes store flat areas far past deflate's 1:1032, so one ratio for every
// codec refused pictures libtiff reads whole (a transparent layer in Zstd, a blank page in Group 4).
// Each codec has the bound it can reach on flat data (WebP, LERC and JBIG none: the pixel budget
// holds what they cost); files cut short or relabelled larger are still refused, before the picture
// is allocated, and a strip that a codec fills when its data runs out is cut short.
TEST(ImageDecode, FlatTiffsReadAsLibtiffReadsThemAndCutOnesAreRefused) {
    // convert -size 1024x1024 xc:none -depth 8 -compress Zstd: gray and alpha, 384 bytes.
    static const char kMagick[] =
        "\x49\x49\x2A\x00\x6A\x00\x00\x00\x28\xB5\x2F\xFD\x00\x60\x4C\x00\x00\x08\x00\x01\x00\xFC\xFF\xE4"
        "\x4E\x08\x02\x00\x10\x00\x02\x00\x10\x00\x02\x00\x10\x00\x02\x00\x10\x00\x02\x00\x10\x00\x02\x00"
        "\x10\x00\x02\x00\x10\x00\x01\x00\x00\x28\xB5\x2F\xFD\x00\x60\x4C\x00\x00\x08\x00\x01\x00\xFC\xFF"
        "\xE4\x4E\x08\x02\x00\x10\x00\x02\x00\x10\x00\x02\x00\x10\x00\x02\x00\x10\x00\x02\x00\x10\x00\x02"
        "\x00\x10\x00\x02\x00\x10\x00\x01\x00\x00\x10\x00\x00\x01\x03\x00\x01\x00\x00\x00\x00\x04\x00\x00"
        "\x01\x01\x03\x00\x01\x00\x00\x00\x00\x04\x00\x00\x02\x01\x03\x00\x02\x00\x00\x00\x08\x00\x08\x00"
        "\x03\x01\x03\x00\x01\x00\x00\x00\x50\xC3\x00\x00\x06\x01\x03\x00\x01\x00\x00\x00\x01\x00\x00\x00"
        "\x0A\x01\x03\x00\x01\x00\x00\x00\x01\x00\x00\x00\x11\x01\x04\x00\x02\x00\x00\x00\x38\x01\x00\x00"
        "\x12\x01\x03\x00\x01\x00\x00\x00\x01\x00\x00\x00\x15\x01\x03\x00\x01\x00\x00\x00\x02\x00\x00\x00"
        "\x16\x01\x03\x00\x01\x00\x00\x00\x00\x02\x00\x00\x17\x01\x04\x00\x02\x00\x00\x00\x30\x01\x00\x00"
        "\x1C\x01\x03\x00\x01\x00\x00\x00\x01\x00\x00\x00\x29\x01\x03\x00\x02\x00\x00\x00\x00\x00\x01\x00"
        "\x3E\x01\x05\x00\x02\x00\x00\x00\x70\x01\x00\x00\x3F\x01\x05\x00\x06\x00\x00\x00\x40\x01\x00\x00"
        "\x52\x01\x03\x00\x01\x00\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x31\x00\x00\x00\x31\x00\x00\x00"
        "\x08\x00\x00\x00\x39\x00\x00\x00\x85\xEB\x51\x00\x00\x00\x80\x00\xC3\xF5\xA8\x00\x00\x00\x00\x02"
        "\xCD\xCC\x4C\x00\x00\x00\x00\x01\xCD\xCC\x4C\x00\x00\x00\x80\x00\xCD\xCC\x4C\x00\x00\x00\x00\x02"
        "\x8F\xC2\xF5\x00\x00\x00\x00\x10\x37\x1A\xA0\x00\x00\x00\x00\x02\x2B\x87\x0A\x00\x00\x00\x20\x00";
    const std::string magick(kMagick, sizeof kMagick - 1);
    const std::vector<uint8_t> oneColour(size_t(1024) * 768 * 3, 0x66);
    const std::string zstd = testsupport::tiffBytes(1024, 768, 3, oneColour, false, COMPRESSION_ZSTD, 160);
    const std::string lzma = testsupport::tiffBytes(1024, 768, 3, oneColour, false, COMPRESSION_LZMA, 160);
    // The top of an A4 page at 600 dpi (4960 pixels wide), blank, and with a few dark lines across it.
    const int pageWidth = 4960, topHeight = 1200;
    const size_t pageRow = (pageWidth + 7) / 8;
    std::vector<uint8_t> bits(pageRow * topHeight, 0);
    const std::string blank = testsupport::bilevelTiffBytes(pageWidth, topHeight, bits, COMPRESSION_CCITTFAX4);
    for (int y = 100; y < topHeight; y += 100)
        for (size_t x = 50; x < pageRow - 50; ++x) bits[y * pageRow + x] = 0xFF;
    const std::string lined = testsupport::bilevelTiffBytes(pageWidth, topHeight, bits, COMPRESSION_CCITTFAX4);
    const std::string group3 = testsupport::bilevelTiffBytes(pageWidth, topHeight, bits, COMPRESSION_CCITTFAX3);
    const std::string jpegTiff = testsupport::tiffBytes(64, 48, 3, gradient(64, 48, 3), false, COMPRESSION_JPEG);
    const uint16_t kCounts = TIFFTAG_STRIPBYTECOUNTS;
    // Lossless WebP (as `tiffcp -c webp:p100` writes it: 2048 x 1536 in 328 bytes), LERC and JBIG
    // store one colour in a few bytes at any size: tiffcp's files of 2048 x 1536 are 238-328 bytes.
    const std::string webp = flatTiffBytes(2048, 1536, 3, 8, 0x66, COMPRESSION_WEBP, 0,
                                           [](TIFF* t) { TIFFSetField(t, TIFFTAG_WEBP_LOSSLESS, 1); });
    const std::string webpAlpha = flatTiffBytes(2048, 1536, 4, 8, 0x66, COMPRESSION_WEBP, 0,
                                                [](TIFF* t) { TIFFSetField(t, TIFFTAG_WEBP_LOSSLESS, 1); });
    const std::string webpLossy = flatTiffBytes(2048, 1536, 3, 8, 0x66, COMPRESSION_WEBP, 0,
                                                [](TIFF* t) { TIFFSetField(t, TIFFTAG_WEBP_LEVEL, 100); });
    const std::string lerc = flatTiffBytes(2048, 1536, 3, 8, 0x66, COMPRESSION_LERC);
    const std::string jbig = flatTiffBytes(2048, 1536, 1, 1, 0, COMPRESSION_JBIG);
    // 480 x 320 in one strip, relabelled 480 x 1000: the fax and JPEG codecs fill rows 320-999 in one
    // colour and only warn.
    std::vector<uint8_t> smallPage(60 * 320, 0);
    for (int y = 10; y < 320; y += 20)
        for (size_t x = 5; x < 55; ++x) smallPage[y * 60 + x] = 0xF0;
    const std::string group4Small = testsupport::bilevelTiffBytes(480, 320, smallPage, COMPRESSION_CCITTFAX4);
    const std::string jpegSmall = testsupport::tiffBytes(480, 320, 3, gradient(480, 320, 3), false, COMPRESSION_JPEG);

    struct Case {
        const char* name;
        std::string bytes;
        bool decodes;
        bool relabelled = false;  // refused before anything is allocated for the claimed picture
    };
    const Case cases[] = {
        {"ImageMagick's transparent 1024 x 1024 in Zstd", magick, true},
        {"1024 x 768 of one colour in Zstd", zstd, true},
        {"1024 x 768 of one colour in LZMA", lzma, true},
        {"a blank page in Group 4", blank, true},
        {"a page of lines in Group 4", lined, true},
        {"a page of lines in Group 3", group3, true},
        {"JPEG-compressed", jpegTiff, true},
        {"2048 x 1536 of one colour in lossless WebP", webp, true},
        {"2048 x 1536 of one colour with alpha in lossless WebP", webpAlpha, true},
        {"2048 x 1536 of one colour in WebP at level 100", webpLossy, true},
        {"2048 x 1536 of one colour in LERC", lerc, true},
        {"a blank 2048 x 1536 page in JBIG", jbig, true},
        {"Group 4, 480 x 320 relabelled 480 x 1000", setTiffFields(group4Small, {{257, 1000}, {278, 1000}}), false},
        {"JPEG-compressed, 480 x 320 relabelled 480 x 1000", setTiffFields(jpegSmall, {{257, 1000}, {278, 1000}}),
         false},
        {"WebP, its strip cut", webp.empty() ? "" : setTiffField(webp, kCounts, 0, 60), false},
        {"Zstd, its second strip cut", setTiffField(zstd, kCounts, 1, 20), false},
        {"JPEG-compressed, its strip cut", setTiffField(jpegTiff, kCounts, 0, 400), false},
        {"LZMA, its second strip cut", setTiffField(lzma, kCounts, 1, 60), false},
        {"Zstd relabelled 4096 x 4096", setTiffFields(magick, {{256, 4096}, {257, 4096}, {278, 4096}}), false, true},
        {"blank page, its strip cut below a bit a row", setTiffField(blank, kCounts, 0, 100), false},
        {"page of lines, its strip cut", setTiffField(lined, kCounts, 0, 200), false},
        {"page of lines in Group 3, its strip cut", setTiffField(group3, kCounts, 0, 2000), false},
        {"blank page relabelled 4096 x 4096", setTiffFields(blank, {{256, 4096}, {257, 4096}, {278, 4096}}), false,
         true},
    };
    std::string missingCodec;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.bytes.empty()) {
            missingCodec = c.name;
            continue;
        }
        std::string error;
        testsupport::AllocationProbe probe;
        auto image = Ref<CGImage>::adopt(
            platform::decodeImageData(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), &error));
        if (!c.decodes) {
            EXPECT_FALSE(image);
            EXPECT_NE(error.find("cut short"), std::string::npos) << error;
            if (c.relabelled && testsupport::AllocationProbe::available()) {
                EXPECT_LT(probe.peak(), size_t(1) << 20);
            }
            continue;
        }
        EXPECT_EQ(error, "");
        EXPECT_TRUE(image);
        if (!image) continue;
        EXPECT_EQ(image->pixels(), testsupport::libtiffRgba(c.bytes));
    }
    if (!missingCodec.empty()) GTEST_SKIP() << "libtiff here lacks the codec of: " << missingCodec;
}

// One pixel budget holds every picture, the game's own and particle lists' embedded ones too: a few
// kilobytes written by libtiff decoded to 1-2 GB in 15-53 s on that route. Each is refused on the
// size its header gives, before anything is allocated; real pictures up to the budget decode.
TEST(ImageDecode, EveryPictureIsHeldToOnePixelBudget) {
    // A blank 16384 x 16384 page in Group 4 (2,174 bytes), and a flat 16384 x 16384 RGBA picture in
    // 16 Zstd strips (33 kB), each strip the one libtiff writes for 1024 rows.
    const std::string page = flatTiffBytes(16384, 16384, 1, 1, 0, COMPRESSION_CCITTFAX4);
    std::string zstd;
    {
        const std::string strip = flatTiffBytes(16384, 1024, 4, 8, 0, COMPRESSION_ZSTD);
        testsupport::TempDir dir;
        const std::string in = dir.file("strip.tif"), out = dir.file("flat.tif");
        testsupport::writeFile(in, strip);
        TIFF* source = TIFFOpen(in.c_str(), "r");
        ASSERT_TRUE(source);
        std::vector<uint8_t> raw(TIFFRawStripSize(source, 0));
        ASSERT_EQ(TIFFReadRawStrip(source, 0, raw.data(), tmsize_t(raw.size())), tmsize_t(raw.size()));
        TIFFClose(source);
        TIFF* tif = TIFFOpen(out.c_str(), "wl");
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 16384u);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 16384u);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(4));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        uint16_t kind = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(1), &kind);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ZSTD);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1024u);
        for (uint32_t i = 0; i < 16; ++i) TIFFWriteRawStrip(tif, i, raw.data(), tmsize_t(raw.size()));
        TIFFClose(tif);
        zstd = testsupport::readFile(out);
    }
    ASSERT_LT(page.size(), 4096u);
    ASSERT_LT(zstd.size(), 40000u);
    testsupport::PngFixture png;
    png.width = png.height = 4;
    png.samples.assign(64, 0x80);
    std::string pngClaims = testsupport::pngBytes(png);
    pngClaims.replace(16, 8, std::string("\0\0\x40\0\0\0\x40\0", 8));
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(pngClaims.data() + 12), 17);
    for (int i = 0; i < 4; ++i) pngClaims[29 + i] = char(crc >> (24 - 8 * i));
    // At the budget a blank page decodes; a row more is refused.
    const std::string atBudget = flatTiffBytes(4096, 4096, 1, 1, 0, COMPRESSION_CCITTFAX4);
    const std::string pastBudget = setTiffFields(atBudget, {{257, 4097}, {278, 4097}});

    struct Case {
        const char* name;
        std::string bytes;
        const char* error;  // nullptr: decodes
    };
    const char* const kOver = "16384 x 16384 pixels, more than the 16777216 (4096 x 4096) a picture may have";
    const Case cases[] = {
        {"blank 16384 x 16384 page in Group 4", page, kOver},
        {"flat 16384 x 16384 RGBA in 16 Zstd strips", zstd, kOver},
        {"PNG claiming 16384 x 16384", pngClaims, kOver},
        {"blank 4096 x 4097 page in Group 4", pastBudget,
         "4096 x 4097 pixels, more than the 16777216 (4096 x 4096) a picture may have"},
        {"blank 4096 x 4096 page in Group 4", atBudget, nullptr},
    };
    testsupport::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("picture");
        testsupport::writeFile(path, c.bytes);
        // The bundle's route (from a file) and particle lists' (from bytes inflated in memory).
        for (const bool fromFile : {true, false}) {
            SCOPED_TRACE(fromFile ? "file" : "bytes");
            std::string error;
            testsupport::AllocationProbe probe;
            auto image = Ref<CGImage>::adopt(
                fromFile ? platform::decodeImageFile(path, &error)
                         : platform::decodeImageData(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), &error));
            if (!c.error) {
                EXPECT_EQ(error, "");
                ASSERT_TRUE(image);
                EXPECT_EQ(image->width() * image->height(), platform::kMaxDecodedImagePixels);
                continue;
            }
            EXPECT_FALSE(image);
            EXPECT_EQ(error, c.error);
            if (testsupport::AllocationProbe::available()) {
                EXPECT_LT(probe.peak(), c.bytes.size() + (size_t(1) << 20));
            }
        }
    }
}
