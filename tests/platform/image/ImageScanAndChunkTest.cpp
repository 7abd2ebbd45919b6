#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "platform/image/Image.h"
#include "support/AllocationProbe.h"
#include "support/HeavyImages.h"
#include "support/ImageFixtures.h"
#include "support/JpegWriter.h"

namespace imagecost {

constexpr size_t kOutside = 2048 * 1536;

// libjpeg's progressive script over grey noise, as cjpeg -progressive -grayscale writes it.
std::string progressiveGrey(unsigned width, unsigned height) {
    return testsupport::libjpegBytes(width, height, 1, JCS_GRAYSCALE, heavyimages::noiseSamples(width, height, 1),
                                     [](jpeg_compress_struct& c) { jpeg_simple_progression(&c); });
}

// The most scans cjpeg -scans takes (100), every coefficient in a scan of its own, as far as they go:
// the DC of all three components, then each AC coefficient of the luma alone, then the chroma's in
// 18 bands each; full-resolution colour noise.
std::string hundredScans(unsigned width, unsigned height) {
    std::vector<jpeg_scan_info> script;
    auto add = [&](int comps, int component, int ss, int se) {
        jpeg_scan_info s{};
        s.comps_in_scan = comps;
        for (int c = 0; c < comps; ++c) s.component_index[c] = comps == 1 ? component : c;
        s.Ss = ss, s.Se = se;
        script.push_back(s);
    };
    add(3, 0, 0, 0);
    for (int k = 1; k < 64; ++k) add(1, 0, k, k);
    for (int c = 1; c < 3; ++c)
        for (int band = 0; band < 18; ++band) add(1, c, 1 + band * 63 / 18, (band + 1) * 63 / 18);
    return testsupport::libjpegBytes(width, height, 3, JCS_RGB, heavyimages::noiseSamples(width, height, 3), [&](jpeg_compress_struct& c) {
        for (int i = 0; i < c.num_components; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
        c.scan_info = script.data();
        c.num_scans = int(script.size());
    });
}

// Every scan of a JPEG passes over all the blocks of its components again, whatever its bytes: a
// few bytes of arithmetic or Huffman data say "nothing new" for a whole component. 1,000 such scans
// over a flat 4096 x 4096 grey took 2.6-4 s; a component's 24-byte scan repeated 10,000 times over a
// 2048 x 1536 picture 5.1 s; the longest legal script libjpeg writes (2,090 scans) 1.7 s there. The
// scans' work (block passes; DC scans and refinements weigh more) is held to what the costliest
// script of 100 scans does over the picture itself (over a grey one's blocks 150.4 passes each: a
// DC scan and 148 AC scans, or 75 DC scans), on either route. Real scripts read, over the smallest
// pictures too, whose blocks the picture does not fill.
TEST(ImageDecode, JpegScansAreHeldToTheWorkTheBudgetAllows) {
    using namespace heavyimages;
    const char* const kTooMuchWork = "scans doing more than ";
    struct Case {
        const char* name;
        std::string bytes;
        size_t budget;       // 0: the game's own pictures
        const char* error;   // what the error starts with; nullptr: decodes
    };
    const std::string longest1024 = longestScriptJpeg(1024, 768);
    const Case cases[] = {
        {"1,000 identical AC scans over a flat 4096 x 4096 grey, arithmetic", repeatedScanJpeg(4096, 4096, RepeatedScan::AcFirst, 1001, true), 0,
         kTooMuchWork},
        {"the same in Huffman", repeatedScanJpeg(4096, 4096, RepeatedScan::AcFirst, 1001, false), 0, kTooMuchWork},
        {"1,000 identical AC scans over a flat 2048 x 1536 grey", repeatedScanJpeg(2048, 1536, RepeatedScan::AcFirst, 1001, true), kOutside,
         kTooMuchWork},
        {"sequential, a component's scan repeated 1,000 times, 2048 x 1536", repeatedScanJpeg(2048, 1536, RepeatedScan::Sequential, 1003, true),
         kOutside, kTooMuchWork},
        {"sequential, a component's scan repeated 1,000 times, 4096 x 4096", repeatedScanJpeg(4096, 4096, RepeatedScan::Sequential, 1003, true), 0,
         kTooMuchWork},
        {"the longest legal script over 1024 x 768, from outside", longest1024, kOutside, kTooMuchWork},
        // The count is a last bound: a scan passes at least once over a component's blocks, so no
        // file reaches 3,584 scans within what 100 scans can do.
        {"the longest legal script, every scan written 5 times", longestScriptJpeg(64, 48, 5), kOutside, kTooMuchWork},
        {"the same as the game's own", longestScriptJpeg(64, 48, 5), 0, kTooMuchWork},
        // Every picture gets the work of its own frame at most: 17.7 passes a pixel are refused
        // whatever the route's budget.
        {"the longest legal script over 1024 x 768, the game's own", longest1024, 0, kTooMuchWork},
        {"the longest legal script over 256 x 192", longestScriptJpeg(256, 192), kOutside, kTooMuchWork},
        {"a flat 2048 x 1536 grey in 150 scans, the game's own", repeatedScanJpeg(2048, 1536, RepeatedScan::AcFirst, 150, true), 0,
         kTooMuchWork},
        {"a flat 2048 x 1536 grey in 149 scans, the game's own, at the bound",
         repeatedScanJpeg(2048, 1536, RepeatedScan::AcFirst, 149, true), 0, nullptr},
        {"76 DC scans over a flat 1024 x 768 grey, the game's own", repeatedScanJpeg(1024, 768, RepeatedScan::DcFirst, 76, false), 0,
         kTooMuchWork},
        {"75 DC scans over a flat 1024 x 768 grey, from outside, at the bound",
         repeatedScanJpeg(1024, 768, RepeatedScan::DcFirst, 75, false), kOutside, nullptr},
        // Real scripts over the smallest pictures, whose blocks the picture does not fill.
        {"cjpeg -progressive, 8 x 8 colour", noiseJpeg(8, 8, true), 0, nullptr},
        {"cjpeg -progressive, 1 x 1 colour, from outside", noiseJpeg(1, 1, true), kOutside, nullptr},
        {"cjpeg -progressive, 17 x 9 colour", noiseJpeg(17, 9, true), 0, nullptr},
        {"cjpeg -progressive, 1 x 1 grey", progressiveGrey(1, 1), 0, nullptr},
        {"cjpeg -progressive, 1 x 1 CMYK", simpleProgressionJpeg(1, 1, 4), 0, nullptr},
        {"cjpeg -progressive, 3 x 2 CMYK, from outside", simpleProgressionJpeg(3, 2, 4), kOutside, nullptr},
        {"cjpeg -scans of 100 scans, each coefficient of its own, 64 x 48 colour", hundredScans(64, 48), 0, nullptr},
        {"the same, 8 x 8", hundredScans(8, 8), kOutside, nullptr},
        {"64 refinements of every AC coefficient over a flat 4096 x 4096 grey",
         repeatedScanJpeg(4096, 4096, RepeatedScan::AcRefinement, 66, true), 0, kTooMuchWork},
        {"76 DC scans over a flat 4096 x 4096 grey", repeatedScanJpeg(4096, 4096, RepeatedScan::DcFirst, 76, false), 0,
         kTooMuchWork},
        {"a flat 4096 x 4096 grey in 150 scans", repeatedScanJpeg(4096, 4096, RepeatedScan::AcFirst, 150, true), 0,
         kTooMuchWork},
        {"a flat 4096 x 4096 grey in 149 scans, at the bound", repeatedScanJpeg(4096, 4096, RepeatedScan::AcFirst, 149, true),
         0, nullptr},
        {"cjpeg -progressive, full-resolution colour at the budget", simpleProgressionJpeg(4096, 4096, 3), 0, nullptr},
        {"cjpeg -progressive, full-resolution colour from outside", simpleProgressionJpeg(2048, 1536, 3), kOutside, nullptr},
        {"cjpeg -progressive, CMYK at the budget", simpleProgressionJpeg(4096, 4096, 4), 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        auto image = Ref<CGImage>::adopt(platform::decodeImageDataWithin(
            reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), c.budget, &error));
        if (c.error) {
            EXPECT_FALSE(image);
            EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        } else {
            EXPECT_TRUE(image) << error;
            EXPECT_EQ(error, "");
        }
    }
}

// Every scan script cjpeg and jpegtran -scans take (at most 100 scans, each coefficient's bits from
// bit 10 down, a bit a refinement) reads on both routes as djpeg reads it, the costliest of them too
// (in libjpeg's time, about 2.35 passes over a pixel's blocks in grey, 4.3 in colour at full
// resolution, 5.2 in CMYK); a file doing more than such a script can over its picture is refused
// before the scan past it is decoded, on both routes.
TEST(ImageDecode, EveryScanScriptCjpegAndJpegtranTakeReads) {
    using heavyimages::costliestLegalScriptJpeg;
    struct Case {
        const char* name;
        std::string bytes;
        size_t scans;
        bool reads;
        bool bundleToo;  // the game's own route as well as the outside one
    };
    const Case cases[] = {
        {"grey 256 x 192", costliestLegalScriptJpeg(256, 192, 1), 100, true, true},
        {"grey 256 x 192, 99 scans", costliestLegalScriptJpeg(256, 192, 1, false, 99), 99, true, true},
        {"colour 1760 x 1520", costliestLegalScriptJpeg(1760, 1520, 3), 100, true, true},
        {"colour 64 x 48 at full resolution", costliestLegalScriptJpeg(64, 48, 3, true), 100, true, true},
        {"CMYK 2048 x 1536", costliestLegalScriptJpeg(2048, 1536, 4), 100, true, false},
        {"grey 256 x 192 and a scan more", costliestLegalScriptJpeg(256, 192, 1, false, 100, 1), 101, false, true},
        {"CMYK 64 x 48 and a scan more", costliestLegalScriptJpeg(64, 48, 4, false, 100, 1), 101, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(heavyimages::jpegScanCount(c.bytes), c.scans);
        platform::DecodeMeter meter(platform::kOutsideDecodeSeconds, [] { return 0.0; });
        std::string error;
        auto outside = Ref<CGImage>::adopt(
            platform::decodeOutsidePictureData(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), meter, &error));
        if (!c.reads) {
            EXPECT_FALSE(outside);
            EXPECT_EQ(error.rfind("scans doing more than ", 0), 0u) << error;
        } else {
            ASSERT_TRUE(outside) << error;
            EXPECT_EQ(error, "");
        }
        if (!c.bundleToo) continue;
        std::string ownError;
        auto own = Ref<CGImage>::adopt(
            platform::decodeImageData(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), &ownError));
        ASSERT_EQ(bool(own), c.reads) << ownError;
        EXPECT_EQ(ownError.rfind(c.reads ? "" : "scans doing more than ", 0), 0u) << ownError;
        if (own && outside) {
            EXPECT_EQ(own->pixels(), outside->pixels());
        }
    }
}

// libpng inflated and kept every text chunk (up to 1,000 of 8 MB each) and inflated every colour
// profile, though the game reads neither: 129 zTXt chunks of 7.7 kB took 14 s and 991 MB, 120 iCCP
// chunks 4.7 s. Ancillary chunks are skipped unread now, so a PNG costs what its pixels do; the
// transparency chunk is still read, and the pixels are those of the file without the others.
TEST(ImageDecode, PngChunksTheGameDoesNotUseAreSkipped) {
    using heavyimages::pngWithChunks;
    const std::string plain = pngWithChunks("tEXt", 0, 0);
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"129 zTXt chunks of 7.7 MB of text", pngWithChunks("zTXt", 129, 7700000)},
        {"120 iCCP chunks of an 8 MB profile", pngWithChunks("iCCP", 120, 7999000)},
        {"an iTXt chunk of 9 MB", pngWithChunks("iTXt", 1, 9000000)},
    };
    auto plainImage = Ref<CGImage>::adopt(
        platform::decodeImageData(reinterpret_cast<const uint8_t*>(plain.data()), plain.size()));
    ASSERT_TRUE(plainImage);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        testsupport::AllocationProbe probe;
        auto image = Ref<CGImage>::adopt(
            platform::decodeImageData(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), &error));
        ASSERT_TRUE(image) << error;
        EXPECT_EQ(image->pixels(), plainImage->pixels());
        if (testsupport::AllocationProbe::available()) {
            EXPECT_LT(probe.peak(), size_t(1) << 20);
        }
    }

    // What follows the rows is read to the end chunk, the checksums of critical chunks too, but image
    // data past the rows is refused, not inflated: libpng took 2.9 s over 1 MB of it (1 GB inflated).
    std::string lastCrc = plain;
    lastCrc[lastCrc.size() - 13] ^= 1;
    for (const auto& [name, bytes, expected] :
         {std::tuple{"the image data's checksum damaged", lastCrc, "damaged PNG data (IDAT: CRC error)"},
          std::tuple{"no end chunk", plain.substr(0, plain.size() - 12), "the file is cut short"},
          std::tuple{"cut inside the end chunk", plain.substr(0, plain.size() - 2), "the file is cut short"},
          std::tuple{"image data going on for 100 MB past the rows", heavyimages::pngWithDataPastRows(100000000),
                     "damaged PNG data (image data going on past its rows)"}}) {
        SCOPED_TRACE(name);
        std::string error;
        EXPECT_FALSE(Ref<CGImage>::adopt(
            platform::decodeImageData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &error)));
        EXPECT_EQ(error, expected);
    }

    // Only image data is inflated: the chunks' framing around the last row is not counted, however
    // small the chunks are cut.
    testsupport::PngFixture noisy;
    noisy.width = 4096;
    noisy.height = 2;
    for (uint32_t i = 0, x = 1; i < 4096u * 2 * 4; ++i, x = x * 1103515245 + 12345) noisy.samples.push_back(uint8_t(x >> 23));
    const std::string whole = testsupport::pngBytes(noisy);
    auto wholeImage = Ref<CGImage>::adopt(platform::decodeImageData(reinterpret_cast<const uint8_t*>(whole.data()), whole.size()));
    ASSERT_TRUE(wholeImage);
    for (const size_t chunkBytes : {1, 7, 1000}) {
        SCOPED_TRACE(chunkBytes);
        const std::string cut = heavyimages::pngWithImageDataIn(whole, chunkBytes);
        std::string error;
        auto image = Ref<CGImage>::adopt(platform::decodeImageData(reinterpret_cast<const uint8_t*>(cut.data()), cut.size(), &error));
        ASSERT_TRUE(image) << error;
        EXPECT_EQ(image->pixels(), wholeImage->pixels());
    }

    // A palette picture with its transparency and the chunks editors add around it reads as without them.
    testsupport::PngFixture palette;
    palette.width = 2;
    palette.colorType = 3;
    palette.samples = {0, 1};
    palette.palette = {255, 0, 0, 0, 0, 255};
    palette.paletteAlpha = {128, 255};
    const std::string bare = testsupport::pngBytes(palette);
    ASSERT_EQ(bare.substr(12, 4), "IHDR");
    // Profile and gamma before the palette, text after the image data, where writers put them.
    std::string dressed = bare;
    dressed.insert(dressed.size() - 12, heavyimages::pngChunk("zTXt", 1000) + heavyimages::pngChunk("tEXt", 100));
    dressed.insert(33, heavyimages::pngChunk("gAMA", 4) + heavyimages::pngChunk("iCCP", 4000) +
                           heavyimages::pngChunk("sBIT", 3));
    auto expected = Ref<CGImage>::adopt(platform::decodeImageData(reinterpret_cast<const uint8_t*>(bare.data()), bare.size()));
    auto image = Ref<CGImage>::adopt(platform::decodeImageData(reinterpret_cast<const uint8_t*>(dressed.data()), dressed.size()));
    ASSERT_TRUE(expected);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->alphaInfo(), kCGImageAlphaPremultipliedLast);
    EXPECT_EQ(image->pixels(), expected->pixels());
}

}  // namespace imagecost
