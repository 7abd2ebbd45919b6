#include <gtest/gtest.h>

#include <filesystem>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>
#include <zlib.h>

#include "engine/textures/QNFileUtils.h"
#include "engine/gl/QNGLStateCache.h"
#include "engine/textures/QNRefusedPictures.h"
#include "engine/textures/QNTextureCache.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/TaskQueue.h"
#include "platform/image/Image.h"
#include "platform/image/ReducedImage.h"
#include "engine/textures/OutsidePictureProbe.h"
#include "support/GLTestContext.h"
#include "support/ImageFixtures.h"
#include "support/AllocationProbe.h"
#include "support/TestSupport.h"

namespace {

// The shared lookup pointed at a temporary bundle as on a retina phone, and a fresh cache.
class TextureCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testsupport::ensureGLContext());
        QNFileUtils* fu = QNFileUtils::sharedFileUtils();
        fu->setBundle(bundle.path());
        fu->setiPhoneRetinaDisplaySuffix("-hd");
        fu->buildSearchResolutionsOrder(kQNDeviceiPhoneRetinaDisplay);
        fu->purgeCachedEntries();
        QNTextureCache::purgeSharedTextureCache();
    }
    void TearDown() override {
        QNTextureCache::purgeSharedTextureCache();
        QNFileUtils* fu = QNFileUtils::sharedFileUtils();
        fu->setBundle(platform::bundlePath());
        fu->buildSearchResolutionsOrder();
        fu->purgeCachedEntries();
    }
    QNTextureCache* cache() { return QNTextureCache::sharedTextureCache(); }

    testsupport::TempDir bundle;
};

}  // namespace

TEST_F(TextureCacheTest, ImageAndItsRetinaFileShareOneEntry) {
    testsupport::writeSolidPng(bundle.file("Ball.png"), 4, 4, 255, 0, 0, 255);
    testsupport::writeSolidPng(bundle.file("Ball-hd.png"), 8, 8, 0, 255, 0, 255);
    NSAutoreleasePool pool;
    QNTexture2D* a = cache()->addImage("Ball.png");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->pixelsWide(), 8u);  // the retina file was loaded
    EXPECT_EQ(a->resolutionType(), kQNResolutioniPhoneRetinaDisplay);
    EXPECT_EQ(cache()->addImage("Ball-hd.png"), a);
    EXPECT_EQ(cache()->textureForKey("Ball.png"), a);
    EXPECT_EQ(cache()->textureForKey("Ball-hd.png"), nullptr);
    EXPECT_NE(cache()->description().find("num of textures =  1 |"), std::string::npos);

    // A hit touches no file: removing the files changes nothing.
    std::remove(bundle.file("Ball.png").c_str());
    std::remove(bundle.file("Ball-hd.png").c_str());
    EXPECT_EQ(cache()->addImage("Ball.png"), a);
}

// Alpha comes from the file kind: an RGBA PNG is premultiplied even when every pixel is opaque.
TEST_F(TextureCacheTest, AlphaKindDecidesPremultiplication) {
    testsupport::writeSolidPng(bundle.file("Rgba.png"), 2, 2, 10, 20, 30, 255);
    testsupport::PngFixture rgb;
    rgb.colorType = 2;
    rgb.samples = {10, 20, 30};
    testsupport::writePng(bundle.file("Rgb.png"), rgb);
    testsupport::writeFile(bundle.file("Photo.jpg"), testsupport::jpegBytes(8, 8, std::vector<uint8_t>(192, 90)));
    const std::pair<const char*, bool> cases[] = {{"Rgba.png", true}, {"Rgb.png", false}, {"Photo.jpg", false}};
    NSAutoreleasePool pool;
    for (const auto& [name, premultiplied] : cases) {
        SCOPED_TRACE(name);
        QNTexture2D* t = cache()->addImage(name);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->hasPremultipliedAlpha(), premultiplied);
        EXPECT_EQ(t->pixelFormat(), kQNTexture2DPixelFormat_RGBA8888);
    }
}

TEST_F(TextureCacheTest, FailuresStoreNothing) {
    testsupport::writeFile(bundle.file("Broken.png"), "\x89PNG\r\n\x1a\n garbage");
    testsupport::writeFile(bundle.file("Broken.pvr"), "not a pvr file at all, but long enough to hold a header....");
    testsupport::LogCapture log;
    NSAutoreleasePool pool;
    EXPECT_EQ(cache()->addImage("Missing.png"), nullptr);
    EXPECT_EQ(cache()->addImage("Broken.png"), nullptr);
    EXPECT_EQ(cache()->addImage("Broken.pvr"), nullptr);
    EXPECT_EQ(cache()->textureForKey("Broken.png"), nullptr);
    EXPECT_NE(cache()->description().find("num of textures =  0 |"), std::string::npos);
    // One line each, naming the file: the missing one, the damaged PNG, the unreadable PVR.
    ASSERT_EQ(log.lines().size(), 3u);
    EXPECT_NE(log.lines()[0].find(bundle.file("Missing.png") + ": file not found"), std::string::npos) << log.lines()[0];
    EXPECT_NE(log.lines()[1].find(bundle.file("Broken.png")), std::string::npos) << log.lines()[1];
    EXPECT_NE(log.lines()[2].find(bundle.file("Broken.pvr") + ": not a readable PVR file"), std::string::npos) << log.lines()[2];
}

TEST_F(TextureCacheTest, SpecialFilesAreNamedOnceWithoutBeingOpened) {
    using testsupport::SpecialFile;
    SpecialFile fifo(SpecialFile::Fifo, bundle.file("Fifo.png"));
    SpecialFile zeros(SpecialFile::DeviceLink, bundle.file("Zeros.png"));
    SpecialFile fifoPvr(SpecialFile::Fifo, bundle.file("Fifo.pvr.gz"));
    SpecialFile zerosPvr(SpecialFile::DeviceLink, bundle.file("Zeros.pvr"));
    testsupport::LogCapture log;
    NSAutoreleasePool pool;
    for (const char* name : {"Fifo.png", "Zeros.png", "Fifo.pvr.gz", "Zeros.pvr"}) {
        SCOPED_TRACE(name);
        log.clear();
        cache()->decodeAhead(name);
        EXPECT_EQ(cache()->addImage(name), nullptr);
        EXPECT_EQ(cache()->addImage(name), nullptr);
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_NE(log.lines()[0].find(bundle.file(name) + ": "), std::string::npos) << log.lines()[0];
    }
    EXPECT_FALSE(fifo.opened());
    EXPECT_FALSE(fifoPvr.opened());
}

// A picture decoded ahead loads as it would have, and a bad file is named once, when asked for; one
// nobody asks for goes with the cache's textures (the leak checker would see it otherwise).
TEST_F(TextureCacheTest, PicturesDecodedAheadLoadAsTheyWould) {
    testsupport::writeSolidPng(bundle.file("Ball.png"), 4, 4, 255, 0, 0, 255);
    testsupport::writeSolidPng(bundle.file("Ball-hd.png"), 8, 8, 0, 255, 0, 255);
    testsupport::writeSolidPng(bundle.file("Unasked.png"), 4, 4, 0, 0, 255, 255);
    testsupport::writeFile(bundle.file("Broken.png"), "\x89PNG\r\n\x1a\n garbage");
    testsupport::LogCapture log;
    NSAutoreleasePool pool;
    for (const char* name : {"Ball.png", "Broken.png", "Missing.png", "Unasked.png"}) cache()->decodeAhead(name);
    EXPECT_TRUE(log.lines().empty());

    QNTexture2D* ball = cache()->addImage("Ball.png");
    ASSERT_TRUE(ball);
    EXPECT_EQ(ball->pixelsWide(), 8u);  // the retina file, as without decoding ahead
    EXPECT_EQ(ball->resolutionType(), kQNResolutioniPhoneRetinaDisplay);
    cache()->decodeAhead("Ball-hd.png");  // cached under its key: nothing more to decode
    EXPECT_EQ(cache()->addImage("Ball-hd.png"), ball);
    EXPECT_EQ(cache()->addImage("Broken.png"), nullptr);
    EXPECT_EQ(cache()->addImage("Missing.png"), nullptr);
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_NE(log.lines()[0].find(bundle.file("Broken.png") + ": "), std::string::npos) << log.lines()[0];
    EXPECT_NE(log.lines()[1].find(bundle.file("Missing.png") + ": file not found"), std::string::npos) << log.lines()[1];
    cache()->removeAllTextures();
}

TEST_F(TextureCacheTest, DamagedImagesAreNamedOnceWithWhatIsWrong) {
    testsupport::PngFixture image;
    image.width = image.height = 2;
    image.samples.assign(16, 200);
    const std::string png = testsupport::pngBytes(image);
    const std::string jpg = testsupport::jpegBytes(16, 16, std::vector<uint8_t>(768, 90));
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"Empty.png", "", "the file is empty"},
        {"Cut.png", png.substr(0, png.size() - 20), "cut short"},
        {"Garbage.png", std::string(64, 'x'), "not a PNG, JPEG or TIFF image"},
        {"Damaged.png", png.substr(0, 40) + std::string(png.size() - 40, '\x55'), "damaged PNG data"},
        {"Empty.jpg", "", "the file is empty"},
        {"Cut.jpg", jpg.substr(0, jpg.size() / 2), "cut short"},
        {"Garbage.jpg", "\xFF\xD8\xFF" + std::string(64, 'x'), "damaged JPEG data"},
    };
    testsupport::LogCapture log;
    NSAutoreleasePool pool;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::writeFile(bundle.file(c.name), c.bytes);
        log.clear();
        EXPECT_EQ(cache()->addImage(c.name), nullptr);
        EXPECT_EQ(cache()->addImage(c.name), nullptr);  // asked again: not logged again
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_NE(log.lines()[0].find(bundle.file(c.name)), std::string::npos) << log.lines()[0];
        EXPECT_NE(log.lines()[0].find(c.reason), std::string::npos) << log.lines()[0];
    }
}

// A whole picture with damage the decoder repairs (here a JPEG without its end marker) is drawn,
// and the file is named once with the damage.
TEST_F(TextureCacheTest, RepairedImagesLoadWithOneLine) {
    const std::string jpg = testsupport::jpegBytes(16, 16, std::vector<uint8_t>(768, 90));
    testsupport::writeFile(bundle.file("Unended.jpg"), jpg.substr(0, jpg.size() - 2));
    testsupport::LogCapture log;
    NSAutoreleasePool pool;
    QNTexture2D* texture = cache()->addImage("Unended.jpg");
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->contentSizeInPixels(), CGSizeMake(16, 16));
    EXPECT_EQ(cache()->addImage("Unended.jpg"), texture);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"quarnel: QNTextureCache: the image " + bundle.file("Unended.jpg") +
                                                    ": damaged JPEG data, decoded as libjpeg repairs it (the "
                                                    "end-of-image marker is missing)"});
    cache()->removeAllTextures();
}

TEST_F(TextureCacheTest, PVRFamilyGoesThroughThePVRLoader) {
    // 1x1 RGBA8888 version-2 file.
    auto le = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    std::string pvr = le(52) + le(1) + le(1) + le(0) + le(0x12) + le(4) + le(32) + le(0) + le(0) + le(0) + le(0xFF) +
                      le(0x21525650) + le(1) + "\x10\x20\x30\xFF";
    testsupport::writeFile(bundle.file("Tiles-hd.pvr"), pvr);
    NSAutoreleasePool pool;
    QNTexture2D* t = cache()->addImage("Tiles.pvr");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->pixelsWide(), 1u);
    EXPECT_EQ(cache()->addPVRImage("Tiles-hd.pvr"), t);
}

TEST_F(TextureCacheTest, RemovalKeepsOnlyTexturesHeldElsewhere) {
    testsupport::writeSolidPng(bundle.file("A.png"), 2, 2, 1, 2, 3, 255);
    testsupport::writeSolidPng(bundle.file("B.png"), 2, 2, 1, 2, 3, 255);
    Ref<QNTexture2D> held;
    {
        NSAutoreleasePool pool;
        held = cache()->addImage("A.png");
        ASSERT_TRUE(cache()->addImage("B.png"));
    }
    cache()->removeUnusedTextures();
    EXPECT_EQ(cache()->textureForKey("A.png"), held.get());
    EXPECT_EQ(cache()->textureForKey("B.png"), nullptr);

    // One texture under two keys goes under both; a nil key stores nothing.
    auto img = Ref<CGImage>::adopt(CGImage::create(1, 1, kCGImageAlphaNoneSkipLast, true, {9, 9, 9, 255}));
    NSAutoreleasePool pool;
    QNTexture2D* t = cache()->addCGImage(img, "one");
    ASSERT_TRUE(t);
    EXPECT_EQ(cache()->addCGImage(img, "one"), t);
    cache()->removeTexture(t);
    EXPECT_EQ(cache()->textureForKey("one"), nullptr);
    QNTexture2D* loose = cache()->addCGImage(img, "");
    ASSERT_TRUE(loose);
    EXPECT_EQ(loose->retainCount(), 1u);  // only the autorelease pool holds it

    cache()->removeTextureForKey("A.png");
    EXPECT_EQ(cache()->textureForKey("A.png"), nullptr);
    EXPECT_GT(held->retainCount(), 0u);
}

TEST_F(TextureCacheTest, DumpsSizesToTheLog) {
    testsupport::writeSolidPng(bundle.file("A.png"), 64, 32, 1, 2, 3, 255);
    NSAutoreleasePool pool;
    ASSERT_TRUE(cache()->addImage("A.png"));
    testsupport::LogCapture log;
    cache()->dumpCachedTextureInfo();
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_NE(log.lines()[0].find("quarnel: \"A.png\"\trc=2\tid="), std::string::npos);
    EXPECT_NE(log.lines()[0].find("\t64 x 32\t@ 32 bpp =>\t8 KB"), std::string::npos);
    EXPECT_EQ(log.lines()[1], "quarnel: QNTextureCache dumpDebugInfo:\t1 textures,\tfor 8 KB (0.01 MB)");
}

TEST_F(TextureCacheTest, AsynchronousLoadsReportOnTheMainThread) {
    testsupport::writeSolidPng(bundle.file("Async.png"), 4, 2, 0, 0, 255, 255);
    testsupport::writeSolidPng(bundle.file("Ready.png"), 2, 2, 0, 0, 255, 255);
    {
        NSAutoreleasePool pool;
        ASSERT_TRUE(cache()->addImage("Ready.png"));
    }
    // A cached key reports before the call returns.
    QNTexture2D* ready = nullptr;
    cache()->addImageAsync("Ready-hd.png", [&](QNTexture2D* t) { ready = t; });
    EXPECT_EQ(ready, cache()->textureForKey("Ready.png"));

    // The main context has the ready texture bound through the state cache.
    glCacheBindTexture(ready->name());
    int reports = 0;
    QNTexture2D* loaded = nullptr;
    QNTexture2D* missing = reinterpret_cast<QNTexture2D*>(1);
    QNTexture2D* broken = reinterpret_cast<QNTexture2D*>(1);
    testsupport::writeFile(bundle.file("Broken.pvr"), "not a pvr file at all, but long enough to hold a header....");
    testsupport::LogCapture log;
    cache()->addImageAsync("Async.png", [&](QNTexture2D* t) { loaded = t, ++reports; });
    cache()->addImageAsync("Nothing.png", [&](QNTexture2D* t) { missing = t, ++reports; });
    cache()->addImageAsync("Broken.pvr", [&](QNTexture2D* t) { broken = t, ++reports; });
    EXPECT_EQ(reports, 0);  // nothing reports until the main loop runs the queue
    while (reports < 3) {
        platform::MainThreadQueue::shared().runPending();
        std::this_thread::yield();
    }
    ASSERT_TRUE(loaded);
    EXPECT_EQ(missing, nullptr);
    EXPECT_EQ(broken, nullptr);
    // The failures are named, one line each.
    EXPECT_EQ(log.lines().size(), 2u);
    EXPECT_TRUE(log.contains(bundle.file("Nothing.png") + ": file not found"));
    EXPECT_TRUE(log.contains(bundle.file("Broken.pvr") + ": not a readable PVR file"));
    EXPECT_EQ(cache()->textureForKey("Async.png"), loaded);
    // The texture made on the loading context is usable on the main one.
    EXPECT_EQ(glIsTexture(loaded->name()), GL_TRUE);
    EXPECT_EQ(loaded->pixelsWide(), 4u);
    // The loading thread's binds did not reach the main context's state mirror.
    glCacheBindTexture(loaded->name());
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(GLuint(bound), loaded->name());
}

namespace {

// A small file whose header claims a larger picture: the PNG's header is rewritten (with its
// checksum), the JPEG's frame header patched.
std::string pngClaiming(uint32_t width, uint32_t height) {
    testsupport::PngFixture image;
    image.width = image.height = 2;
    image.samples.assign(16, 200);
    std::string png = testsupport::pngBytes(image);
    for (int i = 0; i < 4; ++i) png[16 + i] = char(width >> (24 - 8 * i)), png[20 + i] = char(height >> (24 - 8 * i));
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17);
    for (int i = 0; i < 4; ++i) png[29 + i] = char(crc >> (24 - 8 * i));
    return png;
}

std::string jpegClaiming(uint16_t width, uint16_t height) {
    std::string jpg = testsupport::jpegBytes(8, 8, std::vector<uint8_t>(192, 50));
    const size_t sof = jpg.find("\xFF\xC0");
    jpg[sof + 5] = char(height >> 8), jpg[sof + 6] = char(height);
    jpg[sof + 7] = char(width >> 8), jpg[sof + 8] = char(width);
    return jpg;
}

// A little-endian TIFF whose first directory gives another width and length.
std::string tiffClaiming(uint32_t width, uint32_t height) {
    std::string tif = testsupport::tiffBytes(4, 4, 1, std::vector<uint8_t>(16, 9));
    const size_t ifd = uint8_t(tif[4]) | uint8_t(tif[5]) << 8;
    const size_t entries = uint8_t(tif[ifd]) | uint8_t(tif[ifd + 1]) << 8;
    for (size_t i = 0; i < entries; ++i) {
        const size_t at = ifd + 2 + 12 * i;
        const unsigned tag = uint8_t(tif[at]) | uint8_t(tif[at + 1]) << 8;
        if (tag != 256 && tag != 257) continue;
        const uint32_t v = tag == 256 ? width : height;
        tif[at + 2] = 4, tif[at + 3] = 0;  // a long, whatever the writer chose
        for (int b = 0; b < 4; ++b) tif[at + 8 + b] = char(v >> (8 * b));
    }
    return tif;
}

// One load of a picture from outside, waited for on the director's queue.
QNTextureCache::OutsideLoad loadOutside(const std::string& path, const std::string& address = "",
                                        bool downloadedNow = false, size_t widthDrawn = 0) {
    std::optional<QNTextureCache::OutsideLoad> answer;
    QNTextureCache::sharedTextureCache()->addOutsideImageAsync(
        path, address, downloadedNow, [&](const QNTextureCache::OutsideLoad& load) { answer = load; }, widthDrawn);
    EXPECT_FALSE(answer) << "reported before the call returned";
    EXPECT_TRUE(testsupport::runQueueUntil([&] { return answer.has_value(); })) << path;
    return answer.value_or(QNTextureCache::OutsideLoad{});
}

}  // namespace

// A downloaded picture is drawn at most full screen, yet was decoded up to the bundle's 16384 pixels
// a side: a 261 kB PNG of 16384 x 16384 took 3 GB, and a 56 kB one of 4096 x 4096 still 190 MB.
// Pictures from outside the bundle get the largest screen's pixels (2048 x 1536, either way round),
// checked from the header before anything is decoded; the bundle's keep every picture's budget.
TEST_F(TextureCacheTest, PicturesFromOutsideTheBundleKeepToAPixelBudget) {
    testsupport::TempDir documents;
    testsupport::ScopedEnv docs("BRONDIX_DOCUMENTS", documents.path());
    auto grayPng = [](int side) {
        testsupport::PngFixture gray;
        gray.width = gray.height = side;
        gray.colorType = 0;
        gray.samples.assign(size_t(side) * side, 0);
        return testsupport::pngBytes(gray);
    };
    const int kOver = 4097;
    const std::string overPng = grayPng(kOver);
    struct Case {
        const char* name;
        std::string bytes;
        const char* size;
    };
    const Case cases[] = {
        {"Over.png", overPng, "4097 x 4097"},
        {"Desktop.png", grayPng(4096), "4096 x 4096"},
        {"Wider.png", pngClaiming(2049, 1536), "2049 x 1536"},
        {"Taller.png", pngClaiming(1536, 2049), "1536 x 2049"},
        {"Wide.png", pngClaiming(16384, 1025), "16384 x 1025"},
        {"Claims.png", pngClaiming(16384, 16384), "16384 x 16384"},
        {"Claims.jpg", jpegClaiming(8192, 8192), "8192 x 8192"},
    };
    NSAutoreleasePool pool;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = documents.file(c.name);
        testsupport::writeFile(path, c.bytes);
        testsupport::LogCapture log;
        QNTextureCache::OutsideLoad load;
        size_t largest;
        {
            testsupport::AllocationProbe probe;
            load = loadOutside(path);
            largest = probe.largest();
        }
        EXPECT_EQ(load.texture, nullptr);
        EXPECT_EQ(log.lines(), std::vector<std::string>{"quarnel: QNTextureCache: cannot load the image " + path + ": " +
                                                        c.size + " pixels, more than the 3145728 a picture from "
                                                        "outside the game may have"});
        if (testsupport::AllocationProbe::available()) {
            EXPECT_LT(largest, c.bytes.size() + (1u << 20));
        }
    }
    // Within the budget it loads, the whole screen either way round; in the bundle, a picture past
    // it loads, up to every picture's budget (4096 x 4096).
    const struct {
        const char* name;
        int width, height;
    } fitting[] = {{"Small.png", 64, 32}, {"Landscape.png", 2048, 1536}, {"Portrait.png", 1536, 2048}};
    for (const auto& f : fitting) {
        SCOPED_TRACE(f.name);
        testsupport::writeSolidPng(documents.file(f.name), f.width, f.height, 1, 2, 3, 255);
        QNTexture2D* fits = loadOutside(documents.file(f.name)).texture;
        ASSERT_TRUE(fits);
        EXPECT_EQ(fits->contentSizeInPixels().width, float(f.width));
        EXPECT_EQ(fits->contentSizeInPixels().height, float(f.height));
    }
    testsupport::writeFile(bundle.file("Desktop.png"), grayPng(4096));
    QNTexture2D* inBundle = cache()->addImage("Desktop.png");
    ASSERT_TRUE(inBundle);
    EXPECT_EQ(inBundle->contentSizeInPixels().width, 4096.f);
    testsupport::writeFile(bundle.file("Over.png"), overPng);
    testsupport::LogCapture log;
    EXPECT_EQ(cache()->addImage("Over.png"), nullptr);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("Over.png: 4097 x 4097 pixels, more than the 16777216 (4096 x 4096)"), std::string::npos)
        << log.lines()[0];
    cache()->removeAllTextures();
}

// A whole picture wider or taller than any decoder takes is refused for its size, not as damaged,
// and remembered so: the same bytes are refused the same way on any machine.
TEST_F(TextureCacheTest, AWholePicturePastTheDecodersSidesIsRefusedForItsSize) {
    testsupport::TempDir documents;
    testsupport::ScopedEnv docs("BRONDIX_DOCUMENTS", documents.path());
    // Grey, its rows of zeros deflated: as no writer held to libpng's limits makes it.
    auto wholeGreyPng = [](uint32_t width, uint32_t height) {
        std::string png("\x89PNG\r\n\x1A\n", 8);
        auto big32 = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
        auto chunk = [&](const char* type, const std::string& data) {
            const std::string typed = std::string(type, 4) + data;
            png += big32(uint32_t(data.size())) + typed +
                   big32(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()))));
        };
        chunk("IHDR", big32(width) + big32(height) + std::string("\x08\x00\x00\x00\x00", 5));
        const std::string rows(size_t(height) * (size_t(width) + 1), '\0');
        uLongf packed = compressBound(uLong(rows.size()));
        std::string data(packed, '\0');
        compress2(reinterpret_cast<Bytef*>(data.data()), &packed, reinterpret_cast<const Bytef*>(rows.data()),
                  uLong(rows.size()), 9);
        data.resize(packed);
        chunk("IDAT", data);
        chunk("IEND", "");
        return png;
    };
    const struct {
        const char* name;
        uint32_t width, height;
    } cases[] = {{"Wide.png", 3145728, 1}, {"Tall.png", 1, 3145728}, {"Line.png", 16385, 1}};
    NSAutoreleasePool pool;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = documents.file(c.name);
        testsupport::writeFile(path, wholeGreyPng(c.width, c.height));
        const std::string reason = std::to_string(c.width) + " x " + std::to_string(c.height) +
                                   " pixels, wider or taller than the 16384 a side a picture may have";
        testsupport::LogCapture log;
        EXPECT_EQ(loadOutside(path).texture, nullptr);
        EXPECT_EQ(log.lines(), std::vector<std::string>{"quarnel: QNTextureCache: cannot load the image " + path + ": " +
                                                        reason});
        const auto list = platform::readPlistDictFile(documents.file(QNRefusedPictures::kFileName));
        ASSERT_TRUE(list);
        const platform::PlistValue::Array* refused = (*list)["Refused"].array();
        ASSERT_TRUE(refused);
        const auto entry = std::find_if(refused->begin(), refused->end(),
                                        [&](const platform::PlistValue& e) { return e["Name"].stringValue() == c.name; });
        ASSERT_NE(entry, refused->end());
        EXPECT_EQ((*entry)["Reason"].stringValue(), reason);
    }
}

// Bytes from outside are never decoded on the director's thread, whichever way they are asked for:
// the outside route, the asynchronous load, or a synchronous addImage, which answers nil at once
// (one line) and finds the texture cached once the loading thread is done. Only the texture is made
// on the director's thread, when its queue runs.
TEST_F(TextureCacheTest, PicturesFromOutsideAreDecodedOnTheLoadingThreadOnly) {
    testsupport::TempDir documents;
    testsupport::ScopedEnv docs("BRONDIX_DOCUMENTS", documents.path());
    for (const char* name : {"Route.png", "Async.png", "Sync.png"})
        testsupport::writeSolidPng(documents.file(name), 16, 8, 0, 0, 255, 255);
    testsupport::RecordingDecoder decoder(true);
    testsupport::LogCapture log;
    NSAutoreleasePool pool;

    std::optional<QNTextureCache::OutsideLoad> routed;
    cache()->addOutsideImageAsync(documents.file("Route.png"), "", false,
                                  [&](const QNTextureCache::OutsideLoad& load) { routed = load; });
    ASSERT_TRUE(testsupport::runQueueUntil([&] { return decoder.decodes() == 1; }));
    // Held in the decoder: nothing is there yet, whatever the director's thread does meanwhile.
    for (int i = 0; i < 3; ++i) platform::MainThreadQueue::shared().runPending();
    EXPECT_FALSE(routed);
    EXPECT_EQ(cache()->textureForKey(documents.file("Route.png")), nullptr);
    decoder.release();
    ASSERT_TRUE(testsupport::runQueueUntil([&] { return routed.has_value(); }));
    EXPECT_EQ(routed->result, QNTextureCache::OutsideResult::Loaded);
    ASSERT_TRUE(routed->texture);
    EXPECT_EQ(routed->texture->contentSizeInPixels(), CGSizeMake(16, 8));
    EXPECT_EQ(cache()->textureForKey(documents.file("Route.png")), routed->texture);
    EXPECT_EQ(glIsTexture(routed->texture->name()), GL_TRUE) << "made on the loading context, drawn on the main one";

    QNTexture2D* async = nullptr;
    cache()->addImageAsync(documents.file("Async.png"), [&](QNTexture2D* t) { async = t; });
    ASSERT_TRUE(testsupport::runQueueUntil([&] { return async != nullptr; }));
    EXPECT_EQ(async->contentSizeInPixels(), CGSizeMake(16, 8));

    const std::string sync = documents.file("Sync.png");
    EXPECT_EQ(cache()->addImage(sync), nullptr);
    EXPECT_EQ(cache()->addImage(sync), nullptr);  // asked again before it is there: one load, one line
    ASSERT_TRUE(testsupport::runQueueUntil([&] { return cache()->textureForKey(sync) != nullptr; }));
    EXPECT_EQ(cache()->addImage(sync), cache()->textureForKey(sync));
    EXPECT_EQ(decoder.decodes(), 3u);
    EXPECT_EQ(decoder.decodesOnTheMainThread(), 0u);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"quarnel: QNTextureCache: the image " + sync +
                                                    " comes from outside the game: it is decoded in the background"});

    // A path naming no file fails with one line naming it: a bare name is a file of the working
    // folder, never one of the bundle's.
    log.clear();
    EXPECT_EQ(loadOutside("Nowhere.png").result, QNTextureCache::OutsideResult::Failed);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"quarnel: QNTextureCache: cannot load the image " +
                                                    std::filesystem::absolute("Nowhere.png").string() +
                                                    ": file not found"});

    // A refused one asked for every frame is read and named once. The loading thread is serial: a
    // load queued after it reports after it.
    testsupport::writeFile(documents.file("Refused.png"), pngClaiming(4096, 4096));
    log.clear();
    for (int frame = 0; frame < 5; ++frame) {
        EXPECT_EQ(cache()->addImage(documents.file("Refused.png")), nullptr);
        loadOutside(documents.file("Route.png"), "", true);
    }
    EXPECT_EQ(decoder.decodes(), 3u + 1 + 5);
    EXPECT_EQ(decoder.decodesOnTheMainThread(), 0u);
    EXPECT_EQ(log.lines().size(), 2u) << testing::PrintToString(log.lines());
    EXPECT_EQ(log.count("Refused.png"), 2);
    cache()->removeAllTextures();
}

// A picture from outside that was refused is remembered by its bytes in the documents folder: at the
// next start (a new cache) it is not decoded again, whatever its name, and the address it came from
// is kept, a fresh download of the same bytes taking the new address. Other bytes at the same path
// are decoded afresh.
TEST_F(TextureCacheTest, ARefusalIsRememberedAcrossARestartByItsBytes) {
    const std::string png = [] {
        testsupport::PngFixture image;
        image.width = image.height = 4;
        image.samples.assign(64, 200);
        return testsupport::pngBytes(image);
    }();
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"Page.png", tiffClaiming(8192, 8192)},  // not a format of the web, named as one
        {"Large.png", pngClaiming(4096, 4096)},
        {"Cut.png", png.substr(0, png.size() - 20)},
        {"Garbage.jpg", "\xFF\xD8\xFF" + std::string(64, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir documents;
        testsupport::ScopedEnv docs("BRONDIX_DOCUMENTS", documents.path());
        const std::string path = documents.file(c.name);
        testsupport::writeFile(path, c.bytes);
        testsupport::LogCapture log;
        {
            testsupport::RecordingDecoder decoder;
            const QNTextureCache::OutsideLoad load = loadOutside(path, "http://a.example/p", true);
            EXPECT_EQ(load.result, QNTextureCache::OutsideResult::Failed);
            EXPECT_EQ(decoder.decodes(), 1u);
            ASSERT_EQ(log.lines().size(), 1u);
            EXPECT_EQ(log.lines()[0].rfind("quarnel: QNTextureCache: cannot load the image " + path + ": ", 0), 0u)
                << log.lines()[0];
        }
        const std::string skipped = "quarnel: QNTextureCache: skipped the image " + path + ", refused before: ";
        const std::string copy = documents.file("Copy.png");
        testsupport::writeFile(copy, c.bytes);
        for (int start = 0; start < 2; ++start) {
            SCOPED_TRACE(start);
            QNTextureCache::purgeSharedTextureCache();
            testsupport::RecordingDecoder decoder;
            log.clear();
            QNTextureCache::OutsideLoad load = loadOutside(path, "http://a.example/p");
            EXPECT_EQ(load.result, QNTextureCache::OutsideResult::Skipped);
            EXPECT_EQ(load.refusedAddress, start == 0 ? "http://a.example/p" : "http://b.example/q");
            ASSERT_EQ(log.lines().size(), 1u);
            EXPECT_EQ(log.lines()[0].rfind(skipped, 0), 0u) << log.lines()[0];
            // The same bytes fetched now from another address: skipped, and remembered as from there.
            load = loadOutside(copy, "http://b.example/q", true);
            EXPECT_EQ(load.result, QNTextureCache::OutsideResult::Skipped);
            EXPECT_EQ(load.refusedAddress, "http://b.example/q");
            EXPECT_EQ(decoder.decodes(), 0u);
        }
        testsupport::writeFile(path, png);
        testsupport::RecordingDecoder decoder;
        EXPECT_EQ(loadOutside(path, "http://b.example/q", true).result, QNTextureCache::OutsideResult::Loaded);
        EXPECT_EQ(decoder.decodes(), 1u);
        QNTextureCache::purgeSharedTextureCache();
    }
}

// The meter's count of the work is the bytes' verdict, remembered like any refusal; its clock only
// guards against a cost the count misses, and a refusal by the clock speaks of the machine and its
// load: it is named once, and not remembered, so the next start decodes the picture again (here on a
// machine that is not slow any more).
TEST_F(TextureCacheTest, ARefusalByTheMetersClockIsNotRememberedButOneByItsWorkIs) {
    struct Case {
        const char* name;
        std::function<platform::DecodeMeter()> meter;
        const char* reason;
        bool remembered;
    };
    const Case cases[] = {
        // Every reading of the clock finds another 100 s gone.
        {"a stalled machine", [] { return platform::DecodeMeter(platform::kOutsideDecodeSeconds, [t = 0.0]() mutable { return t += 100; }); },
         "its decoding took longer than the 15 s of processor time a picture from outside may take", false},
        {"more work than its budget",
         [] { return platform::DecodeMeter(platform::kOutsideDecodeSeconds, [] { return 0.0; }, nullptr, 100); },
         "its decoding needed more than the 100 units of work a picture from outside may take", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir documents;
        testsupport::ScopedEnv docs("BRONDIX_DOCUMENTS", documents.path());
        const std::string path = documents.file("Picture.png");
        testsupport::writeSolidPng(path, 64, 64, 10, 20, 30, 255);
        testsupport::LogCapture log;
        cache()->setOutsideDecoder([&](const uint8_t* bytes, size_t length, platform::DecodeMeter& meter, std::string* error) {
            meter = c.meter();
            return platform::decodeOutsidePictureData(bytes, length, meter, error);
        });
        EXPECT_EQ(loadOutside(path, "http://a.example/p", true).result, QNTextureCache::OutsideResult::Failed);
        cache()->setOutsideDecoder(nullptr);
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.lines()[0], "quarnel: QNTextureCache: cannot load the image " + path + ": " + c.reason);
        EXPECT_EQ(platform::fileExists(documents.file(QNRefusedPictures::kFileName)), c.remembered);
        QNTextureCache::purgeSharedTextureCache();
        EXPECT_EQ(loadOutside(path).result, c.remembered ? QNTextureCache::OutsideResult::Skipped : QNTextureCache::OutsideResult::Loaded);
        QNTextureCache::purgeSharedTextureCache();
    }
}

// The list of refusals is the player's file: a damaged one is named once and counts as empty, and the
// next refusal writes it whole again. It was written over, the damaged bytes lost; it is moved aside
// first now, as a damaged store is.
TEST_F(TextureCacheTest, ADamagedListOfRefusalsCountsAsEmpty) {
    const char* cases[] = {
        "not a list at all",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Refused</key><array><dict>",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Refused</key><string>x</string></dict></plist>",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Refused</key><array><dict><key>Size</key>"
        "<integer>-1</integer><key>Hash</key><string>0</string></dict></array></dict></plist>",
    };
    for (const char* bytes : cases) {
        SCOPED_TRACE(bytes);
        testsupport::TempDir documents;
        testsupport::ScopedEnv docs("BRONDIX_DOCUMENTS", documents.path());
        const std::string list = documents.file(QNRefusedPictures::kFileName);
        testsupport::writeFile(list, bytes);
        testsupport::writeFile(documents.file("Bad.png"), pngClaiming(4096, 4096));
        testsupport::LogCapture log;
        QNTextureCache::purgeSharedTextureCache();
        EXPECT_EQ(loadOutside(documents.file("Bad.png")).result, QNTextureCache::OutsideResult::Failed);
        EXPECT_EQ(log.count(list), 1);
        EXPECT_EQ(log.count("damaged"), 1);
        QNTextureCache::purgeSharedTextureCache();
        log.clear();
        EXPECT_EQ(loadOutside(documents.file("Bad.png")).result, QNTextureCache::OutsideResult::Skipped);
        EXPECT_EQ(log.lines().size(), 1u);
        QNTextureCache::purgeSharedTextureCache();
        EXPECT_EQ(testsupport::readFile(list + ".corrupt"), bytes);
    }
}

// Each picture from outside looked up the list of refusals' path on the director's thread, which
// made the documents folder again: a stat the frame waited on, 50 ms on a slow network home. The
// path is known without the disk; reading and writing the list is the loader's. So is the look
// that remembers a picture that failed or is not there yet as its file was (a feed's picture not
// downloaded yet, asked for at every rebuild).
TEST_F(TextureCacheTest, APictureFromOutsideCostsTheDirectorsThreadNoFileCall) {
    testsupport::TempDir documents;
    testsupport::ScopedEnv docs("BRONDIX_DOCUMENTS", documents.path());
    // As the launch names it.
    ASSERT_EQ(platform::documentsPath(), documents.path());
    testsupport::writeFile(documents.file("Bad.png"), pngClaiming(4096, 4096));
    static std::string folder;
    static std::atomic<int> onDirector;
    folder = documents.path();
    onDirector = 0;
    platform::setFileStepHook([](const char*, const std::string& path) {
        if (platform::MainThreadQueue::isMainThread() && path.compare(0, folder.size(), folder) == 0) ++onDirector;
        return true;
    });
    testsupport::LogCapture log;
    QNTextureCache::purgeSharedTextureCache();
    EXPECT_EQ(loadOutside(documents.file("Bad.png"), "http://a.example/bad.png").result,
              QNTextureCache::OutsideResult::Failed);
    EXPECT_EQ(loadOutside(documents.file("NotYet.png"), "http://a.example/notyet.png").result,
              QNTextureCache::OutsideResult::Missing);
    cache()->rememberRefusedAddress(documents.file("Huge.png"), "http://a.example/huge.png", "too large");
    QNTextureCache::purgeSharedTextureCache();
    platform::setFileStepHook(nullptr);
    EXPECT_EQ(onDirector, 0);
    EXPECT_TRUE(platform::fileExists(documents.file(QNRefusedPictures::kFileName)));
}

// What a caller hands an asynchronous load (its block, and what the block holds: a node, a screen)
// is copied and let go on the director's thread only. A copy let go on the loading thread after the
// report was posted could be the last, and would end a node there, beside the director's frame.
TEST_F(TextureCacheTest, WhatACallerHandsOverIsKeptOnTheDirectorsThreadOnly) {
    struct Record {
        std::mutex lock;
        std::vector<std::thread::id> copied, ended;
        void add(std::vector<std::thread::id>& to) {
            std::lock_guard guard(lock);
            to.push_back(std::this_thread::get_id());
        }
    };
    // Held by the block: where it was copied, and where a copy that still held the record ended.
    struct Held {
        std::shared_ptr<Record> record;
        explicit Held(std::shared_ptr<Record> r) : record(std::move(r)) {}
        Held(const Held& o) : record(o.record) { record->add(record->copied); }
        Held(Held&&) noexcept = default;
        Held& operator=(const Held&) = delete;
        ~Held() {
            if (record) record->add(record->ended);
        }
    };
    testsupport::TempDir documents;
    testsupport::ScopedEnv docs("BRONDIX_DOCUMENTS", documents.path());
    testsupport::writeSolidPng(documents.file("Outside.png"), 16, 8, 0, 0, 255, 255);
    testsupport::writeSolidPng(bundle.file("Own.png"), 4, 2, 0, 0, 255, 255);
    const std::thread::id director = std::this_thread::get_id();
    for (const bool outside : {true, false}) {
        SCOPED_TRACE(outside ? "a picture from outside" : "one of the game's own");
        auto record = std::make_shared<Record>();
        bool reported = false;
        {
            Held held(record);
            if (outside)
                cache()->addOutsideImageAsync(documents.file("Outside.png"), "", false,
                                              [held = std::move(held), &reported](const QNTextureCache::OutsideLoad& l) {
                                                  reported = l.texture != nullptr;
                                              });
            else
                cache()->addImageAsync("Own.png", [held = std::move(held), &reported](QNTexture2D* t) {
                    reported = t != nullptr;
                });
        }
        ASSERT_TRUE(testsupport::runQueueUntil([&] { return reported; }));
        // Until every copy has ended, wherever it is.
        ASSERT_TRUE(testsupport::runQueueUntil([&] { return record.use_count() == 1; }));
        std::lock_guard guard(record->lock);
        for (const auto& id : record->copied) EXPECT_EQ(id, director) << "copied on another thread";
        ASSERT_FALSE(record->ended.empty());
        for (const auto& id : record->ended) EXPECT_EQ(id, director) << "let go on another thread";
    }
    cache()->removeAllTextures();
}

// Quitting while a picture from outside decodes waits for no meter: the cache's end tells the decode
// to stop at its next reading before it waits for the loading thread; a stopped decode is no refusal
// and nobody hears of it.
TEST_F(TextureCacheTest, QuittingDuringALongDecodeStopsIt) {
    testsupport::TempDir documents;
    testsupport::ScopedEnv docs("BRONDIX_DOCUMENTS", documents.path());
    testsupport::writeSolidPng(documents.file("Long.png"), 16, 8, 0, 0, 255, 255);
    std::atomic<bool> started{false}, stopped{false};
    // Reads its meter the way a decoder does, for as long as the meter lets it; its clock never
    // passes the budget here, so only the stop flag can end it (a bounded wait fails the test).
    cache()->setOutsideDecoder([&](const uint8_t*, size_t, platform::DecodeMeter& meter, std::string* error) -> CGImage* {
        started = true;
        for (int i = 0; i < 20000 && !meter.stopped(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stopped = meter.stopped();
        if (error) *error = "stopped";
        return nullptr;
    });
    bool reported = false;
    testsupport::LogCapture log;
    cache()->addOutsideImageAsync(documents.file("Long.png"), "", false,
                                  [&](const QNTextureCache::OutsideLoad&) { reported = true; });
    for (int i = 0; i < 20000 && !started; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(started) << "not decoded on the loading thread";
    QNTextureCache::purgeSharedTextureCache();
    EXPECT_TRUE(stopped) << "the decode was not told to stop";
    platform::MainThreadQueue::shared().runPending();
    EXPECT_FALSE(reported);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_FALSE(platform::fileExists(documents.file(QNRefusedPictures::kFileName)));
}

// Quitting while a load waits for room on the loading thread ends the wait; the cache's end lets go of
// what the loader reads (its reports' token) only after the loader has stopped (under the thread
// sanitizer, an order the other way round is a race). Nobody hears of the load.
TEST_F(TextureCacheTest, QuittingWhileALoadWaitsForRoomEndsTheWait) {
    testsupport::TempDir documents;
    testsupport::ScopedEnv docs("BRONDIX_DOCUMENTS", documents.path());
    const size_t kTexture = 64 * 64 * 4;
    for (int i = 0; i < 2; ++i) testsupport::writeSolidPng(documents.file(std::to_string(i) + ".png"), 64, 64, 9, 9, 9, 255);
    QNTextureCache::purgeSharedTextureCache();
    cache()->setOutsideTextureBudget(kTexture + 1024);
    NSAutoreleasePool pool;
    Ref<QNTexture2D> held = loadOutside(documents.file("0.png")).texture;
    ASSERT_TRUE(held);
    bool reported = false;
    testsupport::LogCapture log;
    cache()->addOutsideImageAsync(documents.file("1.png"), "", false,
                                  [&](const QNTextureCache::OutsideLoad&) { reported = true; });
    // Ended as soon as the loader says it waits, with nothing else between the two threads (the
    // director's queue is not run), as a quit may come at any moment of the loader's.
    for (int i = 0; i < 20000 && !log.count(" waits for room: "); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(log.count(" waits for room: "), 1);
    QNTextureCache::purgeSharedTextureCache();
    EXPECT_EQ(testsupport::threadsNamedNow("texture loader"), 0u);
    platform::MainThreadQueue::shared().runPending();
    EXPECT_FALSE(reported);
    held = nullptr;
}

// The textures made of pictures from outside hold the budget together, whoever holds them. A load
// past it first lets go of those only the cache holds, then waits on the loading thread (one line)
// until a holder lets one go; it is never refused for the room others take, so what is drawn does
// not hang on when a holder let go.
TEST_F(TextureCacheTest, PicturesFromOutsideHoldOneBudgetTogether) {
    testsupport::TempDir documents;
    testsupport::ScopedEnv docs("BRONDIX_DOCUMENTS", documents.path());
    const size_t kTexture = 64 * 64 * 4;
    // Four such textures, and the room a load sets aside before it knows its texture's layout.
    const size_t kBudget = 4 * kTexture + 1024;
    for (int i = 0; i < 5; ++i) testsupport::writeSolidPng(documents.file(std::to_string(i) + ".png"), 64, 64, 9, 9, 9, 255);
    struct Case {
        const char* name;
        bool holderLetsGo;  // else the holder keeps it and only the cache holds one
    };
    for (const Case c : {Case{"a holder lets one go", true}, Case{"one only the cache holds", false}}) {
        SCOPED_TRACE(c.name);
        QNTextureCache::purgeSharedTextureCache();
        cache()->setOutsideTextureBudget(kBudget);
        testsupport::LogCapture log;
        NSAutoreleasePool pool;
        std::vector<Ref<QNTexture2D>> held;
        for (int i = 0; i < 4; ++i) {
            held.push_back(loadOutside(documents.file(std::to_string(i) + ".png")).texture);
            ASSERT_TRUE(held.back());
            EXPECT_LE(cache()->outsideTextureBytes(), kBudget);
        }
        EXPECT_EQ(cache()->outsideTextureBytes(), 4 * kTexture);
        if (!c.holderLetsGo) {
            // Let go by its holder without a word to the cache: the cache alone holds it.
            held.front() = nullptr;
        }
        std::optional<QNTextureCache::OutsideLoad> fifth;
        const std::string path = documents.file("4.png");
        cache()->addOutsideImageAsync(path, "", false, [&](const QNTextureCache::OutsideLoad& l) { fifth = l; });
        if (c.holderLetsGo) {
            ASSERT_TRUE(testsupport::runQueueUntil([&] { return fifth || cache()->outsideLoadWaits(); }));
            EXPECT_FALSE(fifth) << "loaded past the budget";
            EXPECT_EQ(log.count("quarnel: QNTextureCache: the image " + path + " waits for room: "), 1);
            for (int i = 0; i < 3; ++i) platform::MainThreadQueue::shared().runPending();
            EXPECT_FALSE(fifth);
            cache()->removeTexture(held.front().get());
            held.front() = nullptr;
        }
        ASSERT_TRUE(testsupport::runQueueUntil([&] { return fifth.has_value(); }));
        ASSERT_TRUE(fifth->texture);
        EXPECT_EQ(cache()->outsideTextureBytes(), 4 * kTexture);
        held.clear();
        cache()->removeAllTextures();
        EXPECT_EQ(cache()->outsideTextureBytes(), 0u);
    }
    // A picture that could never fit is refused with one line, and not remembered: the bytes are fine.
    cache()->setOutsideTextureBudget(kTexture / 2);
    testsupport::LogCapture log;
    EXPECT_EQ(loadOutside(documents.file("0.png")).result, QNTextureCache::OutsideResult::Failed);
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_FALSE(platform::fileExists(documents.file(QNRefusedPictures::kFileName)));
}

// A picture drawn smaller than it is (a preview) is reduced on the loading thread to the pixels it
// is drawn at, its height in proportion, each pixel the mean of those it covers, and cached apart from
// the picture at its own size; one no wider is kept as it is.
TEST_F(TextureCacheTest, PicturesFromOutsideAreReducedToTheWidthTheyAreDrawnAt) {
    testsupport::TempDir documents;
    testsupport::ScopedEnv docs("BRONDIX_DOCUMENTS", documents.path());
    // Columns alternating black and white: a reduced pixel covering both is grey.
    testsupport::PngFixture stripes;
    stripes.width = 960;
    stripes.height = 720;
    for (int y = 0; y < 720; ++y)
        for (int x = 0; x < 960; ++x) stripes.samples.insert(stripes.samples.end(), 4, uint8_t(x % 2 ? 255 : 0));
    testsupport::writePng(documents.file("Shot.png"), stripes);
    testsupport::writeSolidPng(documents.file("Small.png"), 100, 300, 1, 2, 3, 255);
    struct Case {
        const char* file;
        size_t widthDrawn;
        float width, height;
    };
    const Case cases[] = {
        {"Shot.png", 240, 240, 180},
        {"Shot.png", 0, 960, 720},
        {"Shot.png", 120, 120, 90},
        {"Small.png", 240, 100, 300},
    };
    NSAutoreleasePool pool;
    std::vector<Ref<QNTexture2D>> textures;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " at " + std::to_string(c.widthDrawn));
        testsupport::RecordingDecoder decoder;
        const QNTextureCache::OutsideLoad load = loadOutside(documents.file(c.file), "", false, c.widthDrawn);
        ASSERT_TRUE(load.texture);
        EXPECT_EQ(load.texture->contentSizeInPixels(), CGSizeMake(c.width, c.height));
        EXPECT_EQ(decoder.decodesOnTheMainThread(), 0u);
        textures.push_back(load.texture);
    }
    // Each its own texture; asked again, the reduced one is found.
    EXPECT_NE(textures[0].get(), textures[1].get());
    EXPECT_EQ(loadOutside(documents.file("Shot.png"), "", false, 240).texture, textures[0].get());
    auto reduced = Ref<CGImage>::adopt(platform::decodeImageFile(documents.file("Shot.png")));
    ASSERT_TRUE(reduced);
    auto small = Ref<CGImage>::adopt(platform::reducedImage(*reduced, 240));
    ASSERT_TRUE(small);
    for (uint8_t v : small->pixels()) EXPECT_EQ(v, 128);
    EXPECT_EQ(platform::reducedImage(*reduced, 960), nullptr) << "no wider: kept as it is";
    textures.clear();
    cache()->removeAllTextures();
}

// A picture from outside is the file its path names, on every device and wherever its folder lies
// (in the bundle's own folder, or named from the working folder): a device suffix in its name
// ("Shot-hd.png", as a server names its large picture) is part of that name, never a variant of
// another file, so each file is its own texture and the one asked for is the one decoded.
TEST_F(TextureCacheTest, APictureFromOutsideIsTheFileItsPathNames) {
    enum class Folder { Apart, InTheBundlesFolder, NamedRelative };
    struct Case {
        const char* what;
        bool withPlainFile;
        Folder folder;
    };
    for (const Case& c : {Case{"beside its plain-named picture", true, Folder::Apart},
                          Case{"alone", false, Folder::Apart},
                          Case{"beside its plain-named picture, in the bundle's folder", true, Folder::InTheBundlesFolder},
                          Case{"alone, in the bundle's folder", false, Folder::InTheBundlesFolder},
                          Case{"alone, named relative", false, Folder::NamedRelative}}) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir apart;
        std::string folder = apart.path();
        if (c.folder == Folder::InTheBundlesFolder) {
            folder = bundle.file("Documents");
            std::filesystem::create_directory(folder);
        }
        testsupport::writeSolidPng(folder + "/Shot-hd.png", 16, 8, 0, 0, 255, 255);
        if (c.withPlainFile) testsupport::writeSolidPng(folder + "/Shot.png", 8, 4, 255, 0, 0, 255);
        if (c.folder == Folder::NamedRelative) folder = std::filesystem::relative(folder).string();
        NSAutoreleasePool pool;
        const QNTextureCache::OutsideLoad hd = loadOutside(folder + "/Shot-hd.png");
        ASSERT_TRUE(hd.texture);
        EXPECT_EQ(hd.texture->contentSizeInPixels(), CGSizeMake(16, 8));
        EXPECT_EQ(loadOutside(folder + "/Shot-hd.png").texture, hd.texture) << "not found again in the cache";
        if (c.withPlainFile) {
            const QNTextureCache::OutsideLoad sd = loadOutside(folder + "/Shot.png");
            ASSERT_TRUE(sd.texture);
            EXPECT_EQ(sd.texture->contentSizeInPixels(), CGSizeMake(8, 4));
        }
        cache()->removeAllTextures();
    }
}

// A file that is not there, asked for with the address it would come from, is no failure: the caller
// hears it may fetch it (no line), unless that address was refused by itself (a download stopped at
// its cap), which is remembered across starts like a refusal of bytes, until another address is named.
TEST_F(TextureCacheTest, AnAddressRefusedByItselfIsRememberedWhenItsFileIsMissing) {
    testsupport::TempDir documents;
    testsupport::ScopedEnv docs("BRONDIX_DOCUMENTS", documents.path());
    const std::string path = documents.file("Promo.png");
    testsupport::LogCapture log;
    QNTextureCache::OutsideLoad load = loadOutside(path, "http://a.example/p");
    EXPECT_EQ(load.result, QNTextureCache::OutsideResult::Missing);
    EXPECT_TRUE(log.lines().empty());
    cache()->rememberRefusedAddress(path, "http://a.example/p", "response larger than 14680064 bytes");
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        log.clear();
        load = loadOutside(path, "http://a.example/p");
        EXPECT_EQ(load.result, QNTextureCache::OutsideResult::Skipped);
        EXPECT_EQ(load.refusedAddress, "http://a.example/p");
        EXPECT_EQ(log.lines(), std::vector<std::string>{"quarnel: QNTextureCache: skipped the image " + path +
                                                        ", refused before: response larger than 14680064 bytes"});
        EXPECT_EQ(loadOutside(path, "http://b.example/q").result, QNTextureCache::OutsideResult::Missing);
        QNTextureCache::purgeSharedTextureCache();
    }
    // Bytes of a picture there are decoded whatever its address was refused for.
    testsupport::writeSolidPng(path, 4, 4, 1, 2, 3, 255);
    EXPECT_EQ(loadOutside(path, "http://a.example/p").result, QNTextureCache::OutsideResult::Loaded);
    cache()->removeAllTextures();
}
