/*
 * Tests for two label kinds: QNLabelAtlas, which maps each character to a fixed-size cell of one
 * image, and QNLabelTTF, which renders a system font into a texture. The atlas tests share a
 * fixture that writes a plain 120 x 32 white map into the test bundle before each test and resets
 * the global content scale after it. Checks read quad vertices, texture coordinates, content sizes
 * and log lines.
 */
#include <gtest/gtest.h>

#include "engine/labels/LabelTestFixture.h"
#include "engine/labels/QNLabelAtlas.h"
#include "engine/labels/QNLabelTTF.h"
#include "platform/foundation/PropertyList.h"
#include "support/ImageFixtures.h"

extern float globalContentScale;

namespace {

class LabelAtlasTest : public LabelTest {
protected:
    void SetUp() override {
        LabelTest::SetUp();
        // Ten 12 x 32 cells in one row ('0' to '9').
        std::filesystem::create_directories(bundle.file("maps"));
        // 120 / 12 gives ten cells across, and the map is one cell tall, so v spans the whole
        // height.
        testsupport::writeSolidPng(bundle.file("maps/digits.png"), 120, 32, 255, 255, 255, 255);
    }
    void TearDown() override {
        // One test raises the scale to 2; resetting it keeps later tests measuring cells at one
        // point per pixel.
        globalContentScale = 1;
        LabelTest::TearDown();
    }
};

}  // namespace

TEST_F(LabelAtlasTest, EachCharacterIsOneCellOfTheMap) {
    QNLabelAtlas* l = QNLabelAtlas::labelWithString("12", "maps/digits.png", 12, 32, '0');
    ASSERT_TRUE(l);
    EXPECT_TRUE(CGSizeEqualToSize(l->contentSize(), CGSizeMake(24, 32)));
    EXPECT_EQ(l->quadsToDraw(), 2u);
    const _qnV3F_C4B_T2F_Quad* q = l->textureAtlas()->quadsForReading();
    struct Expect {
        float x, left;
    };
    for (int i : {0, 1}) {
        SCOPED_TRACE(i);
        // '1' is cell 1, so its u runs from 12/120 to 24/120 and it sits at x 0. '2' is cell 2, at
        // u 24/120 and x 12.
        const Expect e = i == 0 ? Expect{0, 12 / 120.f} : Expect{12, 24 / 120.f};
        EXPECT_FLOAT_EQ(q[i].tl.vertices.x, e.x);
        // Quads run from y 32 at the top to y 0 at the bottom, while v runs from 0 at the top to 1
        // at the bottom.
        EXPECT_FLOAT_EQ(q[i].tl.vertices.y, 32);
        EXPECT_FLOAT_EQ(q[i].br.vertices.x, e.x + 12);
        EXPECT_FLOAT_EQ(q[i].br.vertices.y, 0);
        EXPECT_FLOAT_EQ(q[i].tl.texCoords.u, e.left);
        EXPECT_FLOAT_EQ(q[i].br.texCoords.u, e.left + 12 / 120.f);
        EXPECT_FLOAT_EQ(q[i].tl.texCoords.v, 0);
        EXPECT_FLOAT_EQ(q[i].br.texCoords.v, 1);
        EXPECT_EQ(q[i].tl.colors, (_qnColor4B{255, 255, 255, 255}));
    }

    // A longer text grows the atlas; the content size follows the text.
    l->setString("0123456789.");
    // Eleven characters need at least eleven quads, and the width becomes 11 * 12 = 132.
    EXPECT_GE(l->textureAtlas()->capacity(), 11u);
    EXPECT_TRUE(CGSizeEqualToSize(l->contentSize(), CGSizeMake(132, 32)));
    EXPECT_EQ(l->string(), "0123456789.");
}

TEST_F(LabelAtlasTest, CharactersNotBytesTakeTheCells) {
    // A map starting at U+00E0: "\u00e9" is its cell 9, one cell, not two bytes' worth.
    QNLabelAtlas* l = QNLabelAtlas::labelWithString("\xc3\xa9", "maps/digits.png", 12, 32, 0xE0);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->quadsToDraw(), 1u);
    EXPECT_TRUE(CGSizeEqualToSize(l->contentSize(), CGSizeMake(12, 32)));
    // U+00E9 - U+00E0 = 9, so u = 9 * 12 / 120 = 108/120.
    EXPECT_FLOAT_EQ(l->textureAtlas()->quadsForReading()[0].tl.texCoords.u, 108 / 120.f);
    l->setString("\xc3\xa0\xc3\xa1\xc3\xa2");
    EXPECT_EQ(l->quadsToDraw(), 3u);
    EXPECT_TRUE(CGSizeEqualToSize(l->contentSize(), CGSizeMake(36, 32)));
    // The third character, U+00E2, is cell 2: u is 24/120 and x is 2 * 12, placing it after two
    // 12-wide cells.
    EXPECT_FLOAT_EQ(l->textureAtlas()->quadsForReading()[2].tl.texCoords.u, 24 / 120.f);
    EXPECT_FLOAT_EQ(l->textureAtlas()->quadsForReading()[2].tl.vertices.x, 24);
}

TEST_F(LabelAtlasTest, ADescriptionGivesTheMapAndItsCellsInPoints) {
    // At scale 2, the 24 x 64 pixel cells of the 240 x 64 map measure 12 x 32 points.
    globalContentScale = 2;
    testsupport::writeSolidPng(bundle.file("maps/digits2x.png"), 240, 64, 255, 255, 255, 255);
    platform::PlistValue d;
    // The image is named relative to the description's own folder, which is where the map is
    // written.
    d.set("textureFilename", "digits2x.png");
    d.set("itemWidth", 24);
    d.set("itemHeight", 64);
    d.set("firstChar", 48);
    ASSERT_TRUE(platform::writePlistFile(bundle.file("maps/digits.plist"), d));
    QNLabelAtlas* l = QNLabelAtlas::labelWithString("7", "maps/digits.plist");
    ASSERT_TRUE(l);
    EXPECT_EQ(l->mapStartChar(), 48u);
    EXPECT_TRUE(CGSizeEqualToSize(l->contentSize(), CGSizeMake(12, 32)));
}

TEST_F(LabelAtlasTest, MapsWhoseCellsCannotBeCountedAreRefused) {
    testsupport::LogCapture log;
    struct Case {
        const char* name;
        unsigned w, h;
    };
    // Each case is either zero in size or larger than the 120 x 32 map, and each must log exactly
    // one line.
    for (Case c : {Case{"empty width", 0, 32}, Case{"empty height", 12, 0}, Case{"wider than the map", 200, 32},
                   Case{"taller than the map", 12, 64}}) {
        SCOPED_TRACE(c.name);
        log.clear();
        EXPECT_EQ(QNLabelAtlas::labelWithString("1", "maps/digits.png", c.w, c.h, '0'), nullptr);
        EXPECT_EQ(log.lines().size(), 1u);
    }
    EXPECT_EQ(QNLabelAtlas::labelWithString("1", "maps/missing.png", 12, 32, '0'), nullptr);
    EXPECT_EQ(QNLabelAtlas::labelWithString("1", "maps/missing.plist"), nullptr);
}

TEST_F(LabelAtlasTest, TheMapImageStaysBelowTheDescriptionsFolder) {
    std::filesystem::create_directories(bundle.file("maps/img"));
    testsupport::writeSolidPng(bundle.file("maps/img/digits.png"), 120, 32, 255, 255, 255, 255);
    platform::PlistValue d;
    d.set("itemWidth", 12);
    d.set("itemHeight", 32);
    d.set("firstChar", 48);
    testsupport::LogCapture log;
    // Only the path that stays under maps/ loads; the parent step, the absolute path and the empty
    // name are each refused with one log line.
    for (const char* image : {"img/digits.png", "../maps/digits.png", "/tmp/digits.png", ""}) {
        SCOPED_TRACE(image);
        log.clear();
        d.set("textureFilename", image);
        ASSERT_TRUE(platform::writePlistFile(bundle.file("maps/map.plist"), d));
        // Converting to std::string compares text rather than pointers.
        const bool below = image == std::string("img/digits.png");
        EXPECT_EQ(QNLabelAtlas::labelWithString("7", "maps/map.plist") != nullptr, below);
        EXPECT_EQ(log.lines().size(), below ? 0u : 1u);
    }
}

TEST_F(LabelTest, SystemFontLabelsRenderOnlyOnChange) {
    QNLabelTTF* l = QNLabelTTF::labelWithString("Goal", "Helvetica", 12);
    ASSERT_TRUE(l);
    // Holding a Ref keeps the first texture alive, so the pointer comparisons below stay
    // meaningful.
    Ref<QNTexture2D> first = l->texture();
    ASSERT_TRUE(first);
    EXPECT_GT(l->contentSize().width, 0);
    EXPECT_TRUE(CGSizeEqualToSize(l->contentSize(), first->contentSize()));
    EXPECT_EQ(first->resolutionType(), kQNResolutioniPhone);

    // Setting an equal text leaves the texture as it was, while any different text renders a new
    // one.
    l->setString("Goal");
    EXPECT_EQ(l->texture(), first);
    l->setString("laoG");  // the same letters: a different text all the same
    EXPECT_NE(l->texture(), first);
    EXPECT_EQ(l->string(), "laoG");

    // A box with no height sizes the texture to the text, as no box does.
    QNLabelTTF* boxed = QNLabelTTF::labelWithString("Goal", "Helvetica", 12, CGSizeMake(200, 0), kQNTextAlignmentCenter);
    EXPECT_TRUE(CGSizeEqualToSize(boxed->texture()->contentSize(), first->contentSize()));
    boxed->setDimensions(CGSizeMake(200, 40));
    EXPECT_TRUE(CGSizeEqualToSize(boxed->contentSize(), CGSizeMake(200, 40)));

    // An unknown font renders nothing and the label keeps what it showed.
    Ref<QNTexture2D> before = l->texture();
    // The failed render leaves the old texture in place, and updateTexture reports false.
    l->setFontName("No Such Font");
    EXPECT_EQ(l->texture(), before);
    EXPECT_FALSE(l->updateTexture());
    // The description still carries the font size, formatted with one decimal place.
    EXPECT_NE(l->description().find("| FontSize = 12.0>"), std::string::npos);
}
