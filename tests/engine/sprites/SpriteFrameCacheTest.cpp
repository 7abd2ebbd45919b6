/*
 * Tests how QNSpriteFrameCache reads sprite-sheet lists. It covers the four list formats, how
 * pixel values become points at content scale 2, and where the texture file name comes from and
 * which folders it may reach. It also covers when a list counts as loaded, frame aliases, and how
 * damaged lists are logged once and refused. The fixture points the shared QNFileUtils at a
 * temporary bundle with a plain iPhone search order. write() stores a list there and purges cached
 * file lookups so the new file is seen. TearDown resets the content scale, both shared caches and
 * the real bundle, since all of them are process-wide.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include "engine/textures/QNFileUtils.h"
#include "engine/sprites/QNSpriteFrameCache.h"
#include "engine/textures/QNTextureCache.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "support/GLTestContext.h"
#include "support/ImageFixtures.h"
#include "support/PlistBuilders.h"
#include "support/TestSupport.h"

// The format test sets this to 2 to check the pixel-to-point conversion, and TearDown sets it back
// to 1.
extern float globalContentScale;

using platform::PlistValue;

namespace {

// Builds a dictionary PlistValue from braced key/value pairs.
PlistValue dict(std::initializer_list<std::pair<const std::string, PlistValue>> entries) {
    return PlistValue(PlistValue::Dict(entries.begin(), entries.end()));
}

// A sheet list with one frame "f.png" and the given metadata (None: no "metadata" at all).
PlistValue sheet(const PlistValue& frame, const PlistValue& metadata = PlistValue()) {
    // The frame is always named f.png, which is the name the tests look up.
    PlistValue list = dict({{"frames", dict({{"f.png", frame}})}});
    if (!metadata.isNone()) list.set("metadata", metadata);
    return list;
}

class SpriteFrameCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        QNFileUtils* fu = QNFileUtils::sharedFileUtils();
        fu->setBundle(bundle.path());
        fu->buildSearchResolutionsOrder(kQNDeviceiPhone);
        fu->purgeCachedEntries();
        QNSpriteFrameCache::purgeSharedSpriteFrameCache();
    }
    void TearDown() override {
        globalContentScale = 1;
        QNSpriteFrameCache::purgeSharedSpriteFrameCache();
        QNTextureCache::purgeSharedTextureCache();
        QNFileUtils* fu = QNFileUtils::sharedFileUtils();
        fu->setBundle(platform::bundlePath());
        fu->buildSearchResolutionsOrder();
        fu->purgeCachedEntries();
    }
    void write(const std::string& name, const PlistValue& list) {
        ASSERT_TRUE(platform::writePlistFile(bundle.file(name), list));
        // Purged after every write because lookups are cached and a rewritten or new file could
        // otherwise go unseen.
        QNFileUtils::sharedFileUtils()->purgeCachedEntries();
    }
    QNSpriteFrameCache* cache() { return QNSpriteFrameCache::sharedSpriteFrameCache(); }

    testsupport::TempDir bundle;
    NSAutoreleasePool pool;
};

}  // namespace

TEST_F(SpriteFrameCacheTest, ReadsEveryFormatInPixelsAndPointsAtScaleTwo) {
    struct Case {
        const char* what;
        PlistValue frame;
        int format;  // -1: no metadata
        CGRect rect;
        bool rotated;
        CGPoint offset;
        CGSize size;
    };
    // All case values are pixels; at content scale 2 every point value checked below is half of
    // them. Format 0 turns the negative originalWidth -40 into 40, and format 1 ignores the
    // rotated flag that format 2 honours. Format 3 takes its size from spriteSize rather than the
    // 999x999 in textureRect.
    const Case cases[] = {
        {"format 0, negative original size",
         dict({{"x", 0.0}, {"y", 0.0}, {"width", 64.0}, {"height", 32.0}, {"offsetX", 2.0}, {"offsetY", -4.0},
               {"originalWidth", -40}, {"originalHeight", 36}}),
         -1, {{0, 0}, {64, 32}}, false, {2, -4}, {40, 36}},
        {"format 1",
         dict({{"frame", "{{4,8},{64,32}}"}, {"offset", "{1,2}"}, {"sourceSize", "{70,40}"}, {"rotated", true}}),
         1, {{4, 8}, {64, 32}}, false, {1, 2}, {70, 40}},
        {"format 2, rotated",
         dict({{"frame", "{{4,8},{64,32}}"}, {"offset", "{1,2}"}, {"sourceSize", "{70,40}"}, {"rotated", true}}),
         2, {{4, 8}, {64, 32}}, true, {1, 2}, {70, 40}},
        {"format 3, size from spriteSize",
         dict({{"textureRect", "{{6,10},{999,999}}"}, {"spriteSize", "{64,32}"}, {"textureRotated", true},
               {"spriteOffset", "{-3,5}"}, {"spriteSourceSize", "{66,34}"}}),
         3, {{6, 10}, {64, 32}}, true, {-3, 5}, {66, 34}},
    };
    globalContentScale = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case uses the name f.png, so the cache is emptied first.
        cache()->removeSpriteFrames();
        const PlistValue metadata = c.format < 0 ? PlistValue() : dict({{"format", c.format}});
        // The texture name is passed in directly, so textureFilename is sheet.png in every case.
        cache()->addSpriteFramesWithDictionary(sheet(c.frame, metadata), std::string("sheet.png"));
        QNSpriteFrame* f = cache()->spriteFrameByName("f.png");
        ASSERT_TRUE(f);
        EXPECT_EQ(f->rectInPixels(), c.rect);
        EXPECT_EQ(f->rect(), (CGRect{{c.rect.origin.x / 2, c.rect.origin.y / 2}, {c.rect.size.width / 2,
                                                                                  c.rect.size.height / 2}}));
        EXPECT_EQ(f->rotated(), c.rotated);
        EXPECT_EQ(f->offsetInPixels(), c.offset);
        EXPECT_EQ(f->offset(), CGPointMake(c.offset.x / 2, c.offset.y / 2));
        EXPECT_EQ(f->originalSizeInPixels(), c.size);
        EXPECT_EQ(f->originalSize(), CGSizeMake(c.size.width / 2, c.size.height / 2));
        EXPECT_EQ(f->textureFilename(), "sheet.png");
    }

    // Unknown formats add nothing.
    testsupport::LogCapture log;
    cache()->removeSpriteFrames();
    cache()->addSpriteFramesWithDictionary(sheet(cases[0].frame, dict({{"format", 4}})), std::string("s.png"));
    EXPECT_EQ(cache()->frameCount(), 0u);
    // The log names the unknown format by its number.
    EXPECT_TRUE(log.contains("format 4"));
}

TEST_F(SpriteFrameCacheTest, TextureNameComesFromMetadataOrTheListName) {
    const PlistValue frame = dict({{"frame", "{{0,0},{8,8}}"}, {"sourceSize", "{8,8}"}});
    // plain.plist has no metadata, so its texture name is the list's own name with .png for
    // .plist.
    write("plain.plist", sheet(frame));
    ::mkdir(bundle.file("sheets").c_str(), 0755);
    write("sheets/named.plist", sheet(dict({{"frame", "{{0,0},{4,4}}"}}),
                                      dict({{"format", 1}, {"textureFileName", "atlas.png"}})));

    cache()->addSpriteFramesWithFile("plain.plist");
    EXPECT_EQ(cache()->spriteFrameByName("f.png")->textureFilename(), "plain.png");
    cache()->removeSpriteFrames();
    cache()->addSpriteFramesWithFile("sheets/named.plist");
    // textureFileName is read relative to the list's folder, giving sheets/ + atlas.png.
    EXPECT_EQ(cache()->spriteFrameByName("f.png")->textureFilename(), "sheets/atlas.png");

    // The file name's texture is loaded through the texture cache when asked for, not kept.
    ASSERT_TRUE(testsupport::ensureGLContext());
    testsupport::writeSolidPng(bundle.file("sheets/atlas.png"), 4, 4, 255, 0, 0, 255);
    QNTexture2D* t = cache()->spriteFrameByName("f.png")->texture();
    ASSERT_TRUE(t);
    EXPECT_EQ(QNTextureCache::sharedTextureCache()->textureForKey("sheets/atlas.png"), t);
    // Removing by texture drops the frame that uses it.
    cache()->removeSpriteFramesFromTexture(t);
    EXPECT_EQ(cache()->spriteFrameByName("f.png"), nullptr);

    // A texture name that leaves the list's folder is refused with the list.
    testsupport::LogCapture log;
    // The names cover a parent step, an absolute path, a climb out through a subfolder and a name
    // ending in a slash. Each is refused with one log line, 4 in all, and the list is never marked
    // loaded.
    for (const char* name : {"../atlas.png", "/tmp/atlas.png", "x/../../atlas.png", "pages/"}) {
        SCOPED_TRACE(name);
        write("escape.plist", sheet(frame, dict({{"format", 1}, {"textureFileName", name}})));
        cache()->addSpriteFramesWithFile("escape.plist");
        EXPECT_EQ(cache()->frameCount(), 0u);
        EXPECT_FALSE(cache()->isLoaded("escape.plist"));
    }
    EXPECT_EQ(log.lines().size(), 4u);

    // One in a folder below the list's own is taken.
    log.clear();
    // pages/sheet.png resolves to sheets/pages/sheet.png, below the list's folder, and logs
    // nothing.
    write("sheets/paged.plist", sheet(frame, dict({{"format", 1}, {"textureFileName", "pages/sheet.png"}})));
    cache()->addSpriteFramesWithFile("sheets/paged.plist");
    ASSERT_TRUE(cache()->spriteFrameByName("f.png"));
    EXPECT_EQ(cache()->spriteFrameByName("f.png")->textureFilename(), "sheets/pages/sheet.png");
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(SpriteFrameCacheTest, ListsLoadOnceAndOnlyWhenRead) {
    testsupport::LogCapture log;
    // Unreadable: nothing recorded, so it loads once it can be read.
    testsupport::writeFile(bundle.file("s.plist"), "<?xml version=\"1.0\"?><plist><dict><key>frames");
    cache()->addSpriteFramesWithFile("s.plist");
    EXPECT_FALSE(cache()->isLoaded("s.plist"));
    EXPECT_TRUE(log.contains("s.plist"));

    write("s.plist", sheet(dict({{"frame", "{{0,0},{8,8}}"}}), dict({{"format", 1}})));
    cache()->addSpriteFramesWithFile("s.plist");
    EXPECT_TRUE(cache()->isLoaded("s.plist"));
    ASSERT_TRUE(cache()->spriteFrameByName("f.png"));

    // Loaded: a second call adds nothing, even the frame removed meanwhile.
    cache()->removeSpriteFramesFromDictionary(sheet(dict({})));
    EXPECT_EQ(cache()->frameCount(), 0u);
    cache()->addSpriteFramesWithFile("s.plist");
    EXPECT_EQ(cache()->frameCount(), 0u);

    // removeUnusedSpriteFrames that removed something lets lists load again; a held frame stays.
    cache()->removeSpriteFramesFromFile("s.plist");
    cache()->addSpriteFramesWithFile("s.plist");
    Ref<QNSpriteFrame> held = cache()->spriteFrameByName("f.png");
    {
        // After this scope only the cache refers to unused, while held keeps f.png referenced
        // outside the cache.
        Ref<QNSpriteFrame> unused = Ref<QNSpriteFrame>::adopt(new QNSpriteFrame());
        unused->initWithTextureFilename("x.png", CGRectMake(0, 0, 1, 1));
        cache()->addSpriteFrame(unused, "unused");
    }
    cache()->removeUnusedSpriteFrames();
    EXPECT_EQ(cache()->spriteFrameByName("unused"), nullptr);
    EXPECT_EQ(cache()->spriteFrameByName("f.png"), held.get());
    EXPECT_FALSE(cache()->isLoaded("s.plist"));
}

TEST_F(SpriteFrameCacheTest, AliasesFindTheFrameUntilItIsRemoved) {
    // Format 3 frames may list aliases, and each resolves to the same frame object.
    const PlistValue frame = dict({{"textureRect", "{{0,0},{8,8}}"},
                                   {"spriteSize", "{8,8}"},
                                   {"aliases", PlistValue(PlistValue::Array{"a.png", "b.png"})}});
    cache()->addSpriteFramesWithDictionary(sheet(frame, dict({{"format", 3}})), std::string("t.png"));
    QNSpriteFrame* f = cache()->spriteFrameByName("f.png");
    ASSERT_TRUE(f);
    EXPECT_EQ(cache()->spriteFrameByName("a.png"), f);
    EXPECT_EQ(cache()->spriteFrameByName("b.png"), f);
    EXPECT_EQ(cache()->spriteFrameByName("c.png"), nullptr);

    // Removing by any alias removes the frame under all three of its names.
    cache()->removeSpriteFrameByName("a.png");
    EXPECT_EQ(cache()->spriteFrameByName("f.png"), nullptr);
    EXPECT_EQ(cache()->spriteFrameByName("a.png"), nullptr);
    EXPECT_EQ(cache()->spriteFrameByName("b.png"), nullptr);
}

TEST(QNSpriteFrame, CopyAndDescription) {
    NSAutoreleasePool pool;
    QNSpriteFrame* f =
        QNSpriteFrame::frameWithTextureFilename("s.png", CGRectMake(1, 2, 3, 4), true, CGPointMake(5, 6), CGSizeMake(7, 8));
    // The copy keeps rect, offset, original size and the rotated flag.
    Ref<QNSpriteFrame> c = Ref<QNSpriteFrame>::adopt(f->copy());
    EXPECT_EQ(c->rectInPixels(), f->rectInPixels());
    EXPECT_EQ(c->offsetInPixels(), f->offsetInPixels());
    EXPECT_EQ(c->originalSizeInPixels(), f->originalSizeInPixels());
    EXPECT_TRUE(c->rotated());
    // The description prints the rect with two decimals and rotated as 1.
    EXPECT_NE(f->description().find("| Texture=s.png, Rect = (1.00,2.00,3.00,4.00)> rotated:1 offset=(5.00,6.00)"),
              std::string::npos);
}

TEST_F(SpriteFrameCacheTest, ADamagedListIsNamedOnceAsTheFileRead) {
    // On a retina phone the "-hd" list stands in for the name given; the sheet, the animation
    // provider (through readList) and the sheet's removal all ask for it.
    QNFileUtils::sharedFileUtils()->buildSearchResolutionsOrder(kQNDeviceiPhoneRetinaDisplay);
    write("sheet.plist", sheet(dict({{"frame", "{{0,0},{8,8}}"}}), dict({{"format", 1}})));
    const std::string whole = testsupport::readFile(bundle.file("sheet.plist"));
    // The -hd list is damaged three ways: empty, all zero bytes at the full length, and cut in
    // half.
    for (const std::string& damaged : {std::string(), std::string(whole.size(), '\0'), whole.substr(0, whole.size() / 2)}) {
        SCOPED_TRACE(damaged.size());
        testsupport::writeFile(bundle.file("sheet-hd.plist"), damaged);
        QNFileUtils::sharedFileUtils()->purgeCachedEntries();
        testsupport::LogCapture log;
        cache()->addSpriteFramesWithFile("sheet.plist");
        EXPECT_FALSE(QNSpriteFrameCache::readList("sheet.plist"));
        cache()->addSpriteFramesWithFile("sheet.plist", "sheet.png");
        cache()->removeSpriteFramesFromFile("sheet.plist");
        EXPECT_EQ(cache()->frameCount(), 0u);
        // Four calls reach the damaged file, but only one line is logged, and it names the -hd
        // path.
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_NE(log.lines()[0].find("could not read " + bundle.file("sheet-hd.plist") + ": "), std::string::npos)
            << log.lines()[0];
    }
}

TEST_F(SpriteFrameCacheTest, DamagedListsAreRefusedWithALine) {
    // Two frames, a.png and b.png, let the bytes from inside the first name to inside the second
    // be zeroed while the file keeps its length.
    write("s.plist", PlistValue(dict({{"frames", dict({{"a.png", dict({{"frame", "{{0,0},{8,8}}"}})},
                                                          {"b.png", dict({{"frame", "{{8,0},{8,8}}"}})}})}})));
    std::string zeroed = testsupport::readFile(bundle.file("s.plist"));
    const size_t from = zeroed.find("a.png") + 2;
    std::fill(zeroed.begin() + long(from), zeroed.begin() + long(zeroed.find("b.png") + 2), '\0');
    // Also tried are lists nested 100000 deep, in XML and in binary form. Each must be refused,
    // logged with the file's path, and leave nothing loaded.
    for (const std::string& bytes : {zeroed, testsupport::nestedXmlList(100000), testsupport::nestedBinaryList(100000)}) {
        testsupport::writeFile(bundle.file("s.plist"), bytes);
        QNFileUtils::sharedFileUtils()->purgeCachedEntries();
        testsupport::LogCapture log;
        cache()->addSpriteFramesWithFile("s.plist");
        EXPECT_FALSE(cache()->isLoaded("s.plist"));
        EXPECT_EQ(cache()->frameCount(), 0u);
        EXPECT_TRUE(log.contains("could not read " + bundle.file("s.plist")));
    }
}
