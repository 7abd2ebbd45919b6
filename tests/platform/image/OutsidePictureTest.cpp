#include <gtest/gtest.h>
#include <stdio.h>
#include <jpeglib.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/image/Image.h"
#include "support/HeavyImages.h"
#include "support/ImageFixtures.h"
#include "support/JpegWriter.h"

namespace outsidepicture {

using platform::DecodeMeter;

// Clocks the tests give the meter, so that no outcome rests on the machine's speed: one that never
// moves (only the bytes decide: the format, the bounds and the work), and one that moves a second at
// every reading (its guard is then a number of readings).
DecodeMeter stillMeter(uint64_t work = platform::kOutsideDecodeWork) {
    return DecodeMeter(platform::kOutsideDecodeSeconds, [] { return 0.0; }, nullptr, work);
}
DecodeMeter countingMeter(double guard, const std::atomic<bool>* stop = nullptr) {
    return DecodeMeter(guard, [n = 0.0]() mutable { return n++; }, stop);
}

struct Outcome {
    Ref<CGImage> image;
    std::string error;
};
Outcome decodeOutside(const std::string& bytes, DecodeMeter& meter) {
    Outcome out;
    out.image = Ref<CGImage>::adopt(platform::decodeOutsidePictureData(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                                       bytes.size(), meter, &out.error));
    return out;
}
Ref<CGImage> decodeBundle(const std::string& bytes, std::string* error = nullptr) {
    return Ref<CGImage>::adopt(platform::decodeImageData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), error));
}

// `jpeg` with `segment` (marker and all) put in after its start marker, or before its end marker.
std::string withSegment(const std::string& jpeg, const std::string& segment, bool atTheEnd = false) {
    std::string out = jpeg;
    return atTheEnd ? out.insert(out.size() - 2, segment) : out.insert(2, segment);
}

std::vector<uint8_t> rampRgb(int w, int h) {
    std::vector<uint8_t> s;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) s.insert(s.end(), {uint8_t(x * 4), uint8_t(y * 5), uint8_t(128)});
    return s;
}

}  // namespace outsidepicture

// A picture from outside is a PNG or a Huffman-coded JPEG, as browsers read them. Arithmetic-coded
// JPEGs (whose cost follows coefficients a few bytes describe: the files of 1-9 kB cost
// seconds), TIFF (its codecs, JBIG and libtiff's own libjpeg among them) and everything else are
// refused before any decoder sees a byte: the meter is never read. The game's own files still read.
TEST(OutsidePicture, OnlyPngAndHuffmanJpegPassTheDoor) {
    using namespace outsidepicture;
    using namespace heavyimages;
    const std::string baseline = testsupport::jpegBytes(64, 48, rampRgb(64, 48));
    ASSERT_NE(baseline.find("\xFF\xC0"), std::string::npos);
    std::string lossless = baseline;
    lossless[lossless.find("\xFF\xC0") + 1] = char(0xC3);
    // What the arithmetic frame headers carry besides, a DAC segment (conditioning for table 0).
    const std::string dac("\xFF\xCC\x00\x04\x00\x10", 6);
    const std::string arithmeticNoise = noiseJpeg(2048, 1536, false, true, 95);
    const std::string tiff = testsupport::tiffBytes(4, 4, 3, std::vector<uint8_t>(48, 0x40));
    const char* const kArithmetic = "an arithmetic-coded, lossless or hierarchical JPEG: only PNG and Huffman-coded JPEG";
    const char* const kTiff = "a TIFF picture: only PNG and Huffman-coded JPEG";
    struct Case {
        const char* name;
        std::string bytes;
        const char* error;
    };
    const Case cases[] = {
        {"8,696 B: grey 2048 x 1536, arithmetic, a DC scan and 126 scans of every block's 63rd coefficient",
         lateCoefficientJpeg(2048, 1536, 126, true), kArithmetic},
        {"4,491 B: colour 2048 x 1536, sequential arithmetic, the third component's scan 61 times",
         repeatedScanJpeg(2048, 1536, RepeatedScan::Sequential, 63, true), kArithmetic},
        {"1,362 B: arithmetic, 127 empty scans under a restart interval of one block",
         restartResyncJpeg(2048, 1536, 127, true), kArithmetic},
        {"cjpeg -arithmetic -quality 95 of 2048 x 1536 noise", arithmeticNoise, kArithmetic},
        {"progressive arithmetic noise", noiseJpeg(256, 192, true, true, 95), kArithmetic},
        {"a Huffman JPEG with a DAC segment", withSegment(baseline, dac), kArithmetic},
        {"a Huffman JPEG with an arithmetic frame header after its scan",
         withSegment(baseline, std::string("\xFF\xC9\x00\x0B\x08\x00\x30\x00\x40\x01\x01\x11\x00", 13), true), kArithmetic},
        {"a lossless JPEG", lossless, kArithmetic},
        {"166 B: TIFF, one JBIG strip of 2048 x 1536 without typical prediction", jbigPageWithoutTypicalPrediction(2048, 1536),
         kTiff},
        {"1,220 B: TIFF, one JPEG tile of twice the picture, 99 scans, a restart interval of one block",
         jpegInTiff(restartResyncJpeg(2048, 3072, 98, true), 2048, 1536, 2048, 3072), kTiff},
        {"6,926 B: TIFF, one JPEG strip of a DC scan and 98 late-coefficient scans",
         jpegInTiff(lateCoefficientJpeg(2048, 1536, 98, true), 2048, 1536), kTiff},
        {"an RGB TIFF", tiff, kTiff},
        {"a BigTIFF's header", std::string("II+\0\x08\0\0\0", 8) + std::string(16, '\0'), kTiff},
        {"a GIF", "GIF89a\x01\0\x01\0\0\0\0", "not a PNG or JPEG picture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.bytes.empty()) continue;  // libtiff here lacks the codec
        DecodeMeter meter = countingMeter(1e9);
        const Outcome out = decodeOutside(c.bytes, meter);
        EXPECT_FALSE(out.image);
        EXPECT_EQ(out.error.rfind(c.error, 0), 0u) << out.error;
        EXPECT_EQ(meter.readings(), 0u);
    }

    // Huffman coding in every frame libjpeg reads it in passes, PNG too.
    testsupport::JpegOptions progressive;
    progressive.progressive = true;
    // Quantisation past 8 bits: libjpeg writes an extended sequential frame.
    const std::string extended = testsupport::libjpegBytes(64, 48, 3, JCS_RGB, rampRgb(64, 48),
                                                           [](jpeg_compress_struct& c) { jpeg_set_quality(&c, 1, FALSE); });
    ASSERT_NE(extended.find("\xFF\xC1"), std::string::npos);
    // Bytes between two segments that libjpeg skips with a warning: padding after a segment whose
    // length came out short, as some writers leave it.
    std::string padded = baseline;
    ASSERT_EQ(padded.substr(2, 2), "\xFF\xE0");
    padded.insert(4 + (size_t(uint8_t(padded[4])) << 8 | uint8_t(padded[5])), std::string("\0\0\xFF\x00", 4));
    testsupport::PngFixture png;
    png.width = png.height = 2;
    png.samples.assign(16, 0x80);
    const std::pair<const char*, std::string> reads[] = {
        {"baseline", baseline},
        {"extended sequential", extended},
        {"progressive", testsupport::jpegBytes(64, 48, rampRgb(64, 48), progressive)},
        {"PNG", testsupport::pngBytes(png)},
        {"padding between segments", padded},
    };
    for (const auto& [name, bytes] : reads) {
        SCOPED_TRACE(name);
        DecodeMeter meter = stillMeter();
        const Outcome out = decodeOutside(bytes, meter);
        EXPECT_TRUE(out.image) << out.error;
        EXPECT_EQ(out.error, "");
        EXPECT_GT(meter.readings(), 0u);
    }
    // The game's own files keep every format.
    for (const std::string* own : {&arithmeticNoise, &tiff}) {
        std::string error;
        EXPECT_TRUE(decodeBundle(*own, &error)) << error;
    }
}

// Real pictures of the largest screen read on the outside route; the Huffman files are held
// by the bounds every JPEG has (the scans' work: no more than a script of 100 scans does over the
// picture, 150.4 passes over each of a grey picture's blocks) or read, their millions of warnings
// counted, not worded. The meter's clock here never moves: only the bytes decide.
TEST(OutsidePicture, RealPicturesReadAndHuffmanFilesMeetTheirBounds) {
    using namespace outsidepicture;
    using namespace heavyimages;
    const char* const kTooMuchWork =
        "scans doing more than 7391232 block passes in all, the most a script of 100 scans does over its picture";
    const char* const kResynced = "damaged JPEG data, decoded as libjpeg repairs it (Corrupt JPEG data: premature end of data segment; ";
    struct Case {
        const char* name;
        std::string bytes;
        const char* error;  // what the error starts with; "": reads with no word
        bool reads;
    };
    const Case cases[] = {
        {"cjpeg -progressive of 2048 x 1536 noise", noiseJpeg(2048, 1536, true), "", true},
        {"cjpeg of 2048 x 1536 noise", noiseJpeg(2048, 1536, false), "", true},
        {"2048 x 1536 RGB noise as PNG", noisePng(2048, 1536), "", true},
        {"Huffman, 149 empty scans under a restart interval of one block", restartResyncJpeg(2048, 1536, 149, false),
         kTooMuchWork, false},
        {"the same with 126, its last scan meeting the end marker", restartResyncJpeg(2048, 1536, 126, false),
         "the file is cut short", false},
        {"the same with 125 and a whole scan, at the scans' bound", restartResyncJpeg(2048, 1536, 125, false, true), kResynced,
         true},
        {"Huffman, a DC scan and 149 scans of every block's 63rd coefficient", lateCoefficientJpeg(2048, 1536, 149, false),
         kTooMuchWork, false},
        {"the same with 148, at the scans' bound", lateCoefficientJpeg(2048, 1536, 148, false), "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodeMeter meter = stillMeter();
        const Outcome out = decodeOutside(c.bytes, meter);
        EXPECT_EQ(out.error.rfind(c.error, 0), 0u) << out.error;
        if (*c.error == '\0') {
            EXPECT_EQ(out.error, "");
        }
        ASSERT_EQ(bool(out.image), c.reads) << out.error;
        if (!out.image) continue;
        EXPECT_EQ(out.image->width() * out.image->height(), platform::kOutsidePictureMaxPixels);
        // As the game's own route reads it.
        std::string error;
        Ref<CGImage> own = decodeBundle(c.bytes, &error);
        ASSERT_TRUE(own);
        EXPECT_EQ(error, out.error);
        EXPECT_EQ(own->pixels(), out.image->pixels());
    }
    // A warning a block of 125 scans (the first block meets the marker, every other one resyncs):
    // counted, the first worded.
    DecodeMeter meter = stillMeter();
    const Outcome resynced = decodeOutside(restartResyncJpeg(2048, 1536, 125, false, true), meter);
    EXPECT_EQ(resynced.error, std::string(kResynced) + std::to_string(125 * 49152 - 1) + " more warnings)");
}

// The slowest real pictures of the largest screen: noise as cjpeg -quality 100 -sample 1x1
// -progressive writes it, CMYK in the same script (as ImageMagick's progressive CMYK), and an
// interlaced RGBA PNG. What refuses a picture is its bytes, not the machine: on one where every
// reading of the clock finds 2 ms gone (a batch of work between two readings takes 50-200 us here:
// a machine 10-40 times slower, or as loaded) they read all the same.
TEST(OutsidePicture, TheSlowestRealPicturesReadOnAMachineManyTimesSlower) {
    using namespace outsidepicture;
    using namespace heavyimages;
    const std::pair<const char*, std::string> cases[] = {
        {"colour noise, quality 100, full resolution, progressive", progressiveNoiseJpeg(2048, 1536, 3)},
        {"CMYK noise, quality 100, progressive", progressiveNoiseJpeg(2048, 1536, 4)},
        {"RGBA noise, interlaced PNG", interlacedNoisePng(2048, 1536)},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        DecodeMeter slow(platform::kOutsideDecodeSeconds, [t = 0.0]() mutable { return t += 0.002; });
        const Outcome out = decodeOutside(bytes, slow);
        EXPECT_TRUE(out.image) << out.error;
        EXPECT_EQ(out.error, "");
        // A small share of the work a picture may do (2-13%).
        EXPECT_LT(slow.work(), platform::kOutsideDecodeWork / 6);
    }
}

namespace outsidepicture {

// `png` with `chunks` empty ancillary chunks before its end chunk, which libpng never reads: the
// decoder checks them itself.
std::string pngWithChunksAfterItsData(const std::string& png, unsigned chunks) {
    const std::string chunk = heavyimages::pngChunk("teSt", 0);
    std::string tail;
    tail.reserve(chunk.size() * chunks);
    for (unsigned i = 0; i < chunks; ++i) tail += chunk;
    std::string out = png;
    return out.insert(out.size() - 12, tail);
}

// `jpeg` with its first Huffman table segment written `times` times over.
std::string withTablesRepeated(const std::string& jpeg, unsigned times) {
    const size_t at = jpeg.find("\xFF\xC4");
    const size_t length = 2 + (size_t(uint8_t(jpeg[at + 2])) << 8 | uint8_t(jpeg[at + 3]));
    std::string tables;
    tables.reserve(length * times);
    for (unsigned i = 0; i < times; ++i) tables.append(jpeg, at, length);
    std::string out = jpeg;
    return out.insert(at, tables);
}

}  // namespace outsidepicture

// Every decode of outside bytes runs under the meter, charged with its work from the decoders' own
// callbacks (libpng's reads and rows, libjpeg's progress, messages and reads of data) and from our own
// loops over bytes and pixels: each file here costs in one such path. The work decides, whatever the
// clock: the decode stops at the first charge past the budget, and the picture is refused with one
// line. The clock is read once a batch of work has gathered, on every path.
TEST(OutsidePicture, TheMetersWorkIsChargedOnEveryPathAndStopsTheDecodeAtOnce) {
    using namespace outsidepicture;
    using namespace heavyimages;
    testsupport::PngFixture rgba;
    rgba.width = 1024, rgba.height = 768;
    rgba.samples = noiseSamples(1024, 768, 4);
    const std::string smallJpeg = testsupport::jpegBytes(8, 8, rampRgb(8, 8));
    struct Case {
        const char* name;
        std::string bytes;
        uint64_t leastReadings;
    };
    const Case cases[] = {
        // libpng's rows and reads, the premultiplying of its alpha.
        {"2048 x 1536 noise as PNG", noisePng(2048, 1536), 100},
        {"1024 x 768 RGBA noise as PNG", testsupport::pngBytes(rgba), 40},
        // Reads of a few bytes: three a chunk.
        {"a million empty chunks before the image data", pngWithChunks("teSt", 1000000, 0), 1000},
        {"a million empty chunks after the image data", pngWithChunksAfterItsData(pngWithChunks("tEXt", 0, 0), 1000000), 900},
        // What libpng inflates after the last row, 1,032 bytes a byte (refused past 17 kB), and the
        // empty chunks it reads there looking for the stream's end.
        {"1 x 1 with 100 MB of zeros past its row", pngWithDataPastRows(100000000), 50},
        {"1.1 million empty image data chunks before the stream's end", pngWithEmptyDataChunksBeforeItsEnd(noisePng(64, 48), 1100000),
         1000},
        // libjpeg's progress through the scans and the rows, and its reads of data.
        {"cjpeg -progressive of 2048 x 1536 noise", noiseJpeg(2048, 1536, true), 300},
        // Warnings: a resync at every block of 126 scans.
        {"Huffman, 125 empty scans under a restart interval of one block", restartResyncJpeg(2048, 1536, 125, false, true),
         6000},
        // The data libjpeg walks: 8 MB skipped before the end marker, which jpeg_finish_decompress
        // reads to, and 100,000 table segments before the frame.
        {"8 x 8 with 8 MB before its end marker", withSegment(smallJpeg, std::string(8u << 20, 'j'), true), 100},
        {"8 x 8 with 100,000 table segments", withTablesRepeated(smallJpeg, 100000), 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodeMeter unbounded = stillMeter(UINT64_MAX);
        const Outcome read = decodeOutside(c.bytes, unbounded);
        EXPECT_FALSE(read.error.rfind("its decoding", 0) == 0) << read.error;
        const uint64_t work = unbounded.work();
        EXPECT_GE(unbounded.readings(), c.leastReadings);
        // A reading for each batch, one before the decoder and one after it.
        EXPECT_LE(unbounded.readings(), work / DecodeMeter::kWorkBetweenReadings + 2);
        // The same work, to the unit, whatever the clock says.
        DecodeMeter exact(1e12, [n = 0.0]() mutable { return n += 1000; }, nullptr, work);
        const Outcome same = decodeOutside(c.bytes, exact);
        EXPECT_EQ(same.error, read.error);
        EXPECT_EQ(bool(same.image), bool(read.image));
        EXPECT_EQ(exact.work(), work);
        // A unit less, or half of it: refused at the first charge past the budget, nothing done after.
        for (const uint64_t budget : {work - 1, work / 2}) {
            DecodeMeter meter = stillMeter(budget);
            const Outcome refused = decodeOutside(c.bytes, meter);
            EXPECT_FALSE(refused.image);
            EXPECT_EQ(refused.error, "its decoding needed more than the " + std::to_string(budget) +
                                         " units of work a picture from outside may take");
            EXPECT_FALSE(meter.timedOut());
            EXPECT_GT(meter.work(), budget);
            EXPECT_LE(meter.readings(), budget / DecodeMeter::kWorkBetweenReadings + 1);
        }
    }
}

// The meter's clock is a guard only, for a cost the count of work misses: it is read once a batch of
// work has gathered, and a decode is refused at the first reading past it, as the machine's verdict,
// not the bytes'.
TEST(OutsidePicture, TheClockGuardsAtItsReadings) {
    using namespace outsidepicture;
    const std::string picture = heavyimages::noiseJpeg(2048, 1536, true);
    DecodeMeter meter = countingMeter(20);
    const Outcome out = decodeOutside(picture, meter);
    EXPECT_FALSE(out.image);
    EXPECT_EQ(out.error, "its decoding took longer than the 20 s of processor time a picture from outside may take");
    EXPECT_TRUE(meter.timedOut());
    EXPECT_EQ(meter.readings(), 22u);
}

// Past a PNG's last row libpng reads the image data chunks left one after the other, looking for the
// stream's end: the clock is read once a batch of work has gathered there too, not at every chunk
// (1.1 million empty chunks took 800,000 readings and 1.6 s, where the decode alone took 0.1-0.25 s).
TEST(OutsidePicture, PastAPngsLastRowTheClockIsReadOncePerBatchOfWork) {
    using namespace outsidepicture;
    const std::string png = heavyimages::pngWithEmptyDataChunksBeforeItsEnd(heavyimages::noisePng(64, 48), 1100000);
    DecodeMeter meter = countingMeter(1e12);
    const Outcome out = decodeOutside(png, meter);
    EXPECT_TRUE(out.image) << out.error;
    EXPECT_LT(meter.readings(), 1100000u / 100);
}

// Quitting sets the stop flag: a decode ends at the meter's next reading, however little it spent.
TEST(OutsidePicture, AStopEndsTheDecodeAtTheNextReading) {
    using namespace outsidepicture;
    const std::string picture = heavyimages::noiseJpeg(2048, 1536, true);
    std::atomic<bool> stop{true};
    DecodeMeter stopped = countingMeter(1e12, &stop);
    Outcome out = decodeOutside(picture, stopped);
    EXPECT_FALSE(out.image);
    EXPECT_EQ(out.error, "its decoding was stopped");
    EXPECT_EQ(stopped.readings(), 1u);

    // Set while the decoder works (by the clock, at its fifth reading).
    stop = false;
    double now = 0;
    DecodeMeter meter(1e12, [&] {
        if (++now == 5) stop = true;
        return now;
    }, &stop);
    out = decodeOutside(picture, meter);
    EXPECT_FALSE(out.image);
    EXPECT_EQ(out.error, "its decoding was stopped");
    EXPECT_EQ(meter.readings(), 5u);
}
