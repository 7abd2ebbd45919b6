#include <gtest/gtest.h>

#include "engine/fixtures/GLTestHelpers.h"
#include "engine/labels/LabelTestFixture.h"
#include "engine/sprites/QNSprite.h"
#include "engine/labels/QNLabelBMFont.h"
#include "support/ImageFixtures.h"

namespace {

// Line height 20. 'A' is kerned +3 at the start of a text and -2 before 'B'; 'W' advances less
// than it is wide; the space has an empty glyph.
const char* kFont =
    "info face=\"T\" size=20 padding=9,9,9,9 spacing=1,1\r\n"
    "common lineHeight=20 base=16 scaleW=64 scaleH=16 pages=1\r\n"
    "page id=0 file=\"atlas.png\"\r\n"
    "chars count=4\r\n"
    "char id=65 x=0  y=0 width=10 height=12 xoffset=1 yoffset=2 xadvance=12 page=0 chnl=15\r\n"
    "char id=66 x=10 y=0 width=8  height=12 xoffset=0 yoffset=2 xadvance=9  page=0 chnl=15\r\n"
    "char id=87 x=20 y=0 width=16 height=14 xoffset=0 yoffset=0 xadvance=12 page=0 chnl=15\r\n"
    "char id=32 x=40 y=0 width=0  height=0  xoffset=0 yoffset=0 xadvance=6  page=0 chnl=15\r\n"
    "kernings count=2\r\n"
    "kerning first=65 second=66 amount=-2\r\n"
    "kerning first=65535 second=65 amount=3\r\n";

class LabelBMFontTest : public LabelTest {
protected:
    void SetUp() override {
        LabelTest::SetUp();
        write("fonts/t.fnt", kFont);
        testsupport::writeSolidPng(bundle.file("fonts/atlas.png"), 64, 16, 255, 255, 255, 255);
    }
    QNLabelBMFont* label(const std::string& text, float width = -1, int alignment = 0) {
        return QNLabelBMFont::labelWithString(text, "fonts/t.fnt", width, alignment);
    }
    static QNSprite* glyph(QNLabelBMFont* l, int tag) { return dynamic_cast<QNSprite*>(l->getChildByTag(tag)); }
    // Visible glyph centres, by tag.
    static std::vector<std::tuple<int, float, float>> glyphs(QNLabelBMFont* l) {
        std::vector<std::tuple<int, float, float>> out;
        for (int tag = 0; tag < 16; ++tag)
            if (QNSprite* g = glyph(l, tag); g && g->visible()) out.emplace_back(tag, g->position().x, g->position().y);
        return out;
    }
    using G = std::vector<std::tuple<int, float, float>>;
};

}  // namespace

TEST_F(LabelBMFontTest, PlacesGlyphsWithKerningAndSizesTheLabel) {
    struct Case {
        const char* text;
        G glyphs;
        CGSize size;
    };
    const Case cases[] = {
        // The first glyph is kerned as the second of a pair opened by 0xFFFF.
        {"AB", {{0, 9, 12}, {1, 17, 12}}, {22, 20}},
        // A last glyph that advances less than its width widens the label.
        {"AW", {{0, 9, 12}, {1, 23, 13}}, {31, 20}},
        // A leading newline adds an empty first line; a trailing one adds nothing.
        {"\nA", {{1, 9, 12}}, {15, 40}},
        {"A\n", {{0, 9, 12}}, {15, 20}},
        {"A\nB", {{0, 9, 32}, {2, 2, 12}}, {15, 40}},  // kerning runs on across the line end
        // A character the font lacks keeps its index; the pair around it still kerns.
        {"AXB", {{0, 9, 12}, {2, 17, 12}}, {22, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QNLabelBMFont* l = label(c.text);
        ASSERT_TRUE(l);
        EXPECT_EQ(glyphs(l), c.glyphs);
        EXPECT_TRUE(CGSizeEqualToSize(l->contentSize(), c.size))
            << l->contentSize().width << "x" << l->contentSize().height;
    }
}

TEST_F(LabelBMFontTest, GlyphSpritesAreReusedAndEmptyTextKeepsTheSize) {
    QNLabelBMFont* l = label("ABW");
    ASSERT_TRUE(l);
    ASSERT_EQ(l->children()->count(), 3u);
    QNSprite* first = glyph(l, 0);
    EXPECT_TRUE(CGRectEqualToRect(first->textureRect(), CGRectMake(0, 0, 10, 12)));

    l->setString("BA");
    EXPECT_EQ(l->children()->count(), 2u);  // no new sprites; the one past the text is let go
    EXPECT_EQ(glyph(l, 0), first);
    EXPECT_TRUE(CGRectEqualToRect(first->textureRect(), CGRectMake(10, 0, 8, 12)));
    EXPECT_EQ(glyph(l, 2), nullptr);
    EXPECT_EQ(l->string(), "BA");

    CGSize before = l->contentSize();
    l->setString("");
    EXPECT_EQ(glyphs(l), G{});
    EXPECT_TRUE(CGSizeEqualToSize(l->contentSize(), before));
}

// A label holds a sprite for each glyph it shows and no other, whatever it showed before: a long
// text's sprites would otherwise be walked and drawn hidden every frame.
TEST_F(LabelBMFontTest, OnlyTheGlyphsShownHaveSprites) {
    const std::string longText(1500, 'A');
    struct Case {
        std::vector<std::string> texts;
        float width;
        size_t sprites;
    };
    const Case cases[] = {
        {{longText, "AB"}, -1, 2},
        {{"ABW", "BA"}, -1, 2},
        {{longText, "AB AB"}, 25, 4},  // "AB\nAB": the line end shows nothing
        {{"AB AB", "A\nB"}, -1, 2},
        {{"ABAB", "AXB"}, -1, 2},  // no glyph for X, nor a replacement in this font
        {{longText, ""}, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.texts.back() + " after " + c.texts.front().substr(0, 8));
        QNLabelBMFont* l = label("", c.width);
        ASSERT_TRUE(l);
        for (const std::string& t : c.texts) l->setString(t);
        QNArray* kids = l->children();
        size_t hidden = 0;
        for (uint32_t i = 0; kids && i < kids->count(); ++i)
            hidden += static_cast<QNNode*>(kids->objectAtIndex(i))->visible() ? 0 : 1;
        EXPECT_EQ(kids ? kids->count() : 0u, c.sprites);
        EXPECT_EQ(hidden, 0u);
        EXPECT_LE(l->textureAtlas()->totalQuads(), c.sprites);
    }
}

// What the label measures for a text is the size it takes when it shows it.
TEST_F(LabelBMFontTest, AMeasureIsTheSizeTheTextTakes) {
    struct Case {
        const char* text;
        float width;
    };
    const Case cases[] = {
        {"AB", -1}, {"AW", -1}, {"\nA", -1}, {"AB AB", 25}, {"AB ABABAB AB", 25}, {"AB  AB\nW W", 30}, {"AXB B", 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + std::string(" @") + std::to_string(c.width));
        QNLabelBMFont* l = label("W");
        ASSERT_TRUE(l);
        const CGSize measured = l->measure(qnUTF16FromUTF8(c.text), c.width);
        EXPECT_EQ(l->string(), "W");  // measuring lays nothing out
        l->setWidth(c.width);
        l->setString(c.text);
        EXPECT_TRUE(CGSizeEqualToSize(measured, l->contentSize()))
            << measured.width << "x" << measured.height << " against " << l->contentSize().width << "x"
            << l->contentSize().height;
    }
}

// A character the font lacks shows the font's replacement glyph, one for a pair of UTF-16 units;
// controls, blanks and marks joining the letter before them show nothing, as they would anyway.
TEST_F(LabelBMFontTest, CharactersTheFontLacksShowItsReplacementGlyph) {
    write("fonts/m.fnt",
          "common lineHeight=20 base=16 scaleW=64 scaleH=16 pages=1\n"
          "page id=0 file=\"atlas.png\"\n"
          "char id=65 x=0 y=0 width=10 height=12 xoffset=1 yoffset=2 xadvance=12\n"
          "char id=32 x=40 y=0 width=0 height=0 xoffset=0 yoffset=0 xadvance=6\n"
          "char id=65533 x=48 y=0 width=10 height=14 xoffset=0 yoffset=0 xadvance=11\n");
    const CGRect mark = CGRectMake(48, 0, 10, 14);
    struct Case {
        const char* text;
        std::vector<int> marks, letters;  // tags
        float width;
    };
    const Case cases[] = {
        {"A\xD0\x96" "A", {1}, {0, 2}, 35},                  // U+0416
        {"\xD0\xA4\xD1\x83\xD1\x82\xD0\xB1\xD0\xBE\xD0\xBB", {0, 1, 2, 3, 4, 5}, {}, 66},  // six Cyrillic letters
        {"A\xF0\x9F\x98\x80" "A", {1}, {0, 3}, 35},          // U+1F600: two units, one mark
        {"A\tA", {}, {0, 2}, 24},
        {"A\xCC\x81" "A", {}, {0, 2}, 24},                   // U+0301
        {"A\xE2\x80\x8B" "A", {}, {0, 2}, 24},              // U+200B
        {"A\x01" "A", {}, {0, 2}, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QNLabelBMFont* l = QNLabelBMFont::labelWithString(c.text, "fonts/m.fnt");
        ASSERT_TRUE(l);
        std::vector<int> marks, letters;
        for (int tag = 0; tag < 16; ++tag)
            if (QNSprite* g = glyph(l, tag); g && g->visible())
                (CGRectEqualToRect(g->textureRect(), mark) ? marks : letters).push_back(tag);
        EXPECT_EQ(marks, c.marks);
        EXPECT_EQ(letters, c.letters);
        EXPECT_FLOAT_EQ(l->contentSize().width, c.width);
    }
    // Replacement glyphs wrap as letters.
    QNLabelBMFont* l = QNLabelBMFont::labelWithString("\xD0\x96\xD0\x96 \xD0\x96\xD0\x96", "fonts/m.fnt", 25, 0);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->string(), "\xD0\x96\xD0\x96\n\xD0\x96\xD0\x96");
}

TEST_F(LabelBMFontTest, WrapsBetweenWordsAndKeepsEveryCharacter) {
    struct Case {
        const char* text;
        float width;
        const char* wrapped;
    };
    const Case cases[] = {
        {"AB AB", 25, "AB\nAB"},
        {"AB AB", 0, "AB AB"},   // no wrapping
        {"AB AB", -1, "AB AB"},  // no wrapping
        {"AB AB", 100, "AB AB"},
        // Characters without a glyph stay where they were.
        {"AXB", 100, "AXB"},
        {"AB XA", 25, "AB\nXA"},
        // A word wider than the width gets one break before it, none inside it.
        {"ABABAB", 25, "ABABAB"},
        {"AB ABABAB", 25, "AB\nABABAB"},
        // Newlines of the text stay.
        {"AB\nAB", 25, "AB\nAB"},
        {"\nAB", 25, "\nAB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + std::string(" @") + std::to_string(c.width));
        QNLabelBMFont* l = label(c.text, c.width);
        ASSERT_TRUE(l);
        EXPECT_EQ(l->string(), c.wrapped);
    }

    // The wrapped text is laid out again: the second line starts at the left edge, one line down.
    QNLabelBMFont* l = label("AB AB", 25);
    EXPECT_EQ(glyphs(l), (G{{0, 9, 32}, {1, 17, 32}, {3, 6, 12}, {4, 14, 12}}));
    EXPECT_TRUE(CGSizeEqualToSize(l->contentSize(), CGSizeMake(22, 40)));

    // Changing the width rebuilds from the text as it was set.
    l->setWidth(100);
    EXPECT_EQ(l->string(), "AB AB");
}

TEST_F(LabelBMFontTest, AlignsEachLineOnItsOwnGlyphs) {
    struct Case {
        const char* text;
        int alignment;
        G glyphs;
    };
    const Case cases[] = {
        // Label width 22; "AB" ends at 21, "A" (on the second line, unkerned) at 11.
        {"AB\nA", 1, {{0, 10, 32}, {1, 18, 32}, {3, 12, 12}}},
        {"AB\nA", 2, {{0, 10, 32}, {1, 18, 32}, {3, 17, 12}}},
        {"AB\nA", 3, {{0, 9, 32}, {1, 17, 32}, {3, 6, 12}}},  // unknown values lay out as left
        {"\nAB", 1, {{1, 10, 12}, {2, 18, 12}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + std::to_string(c.alignment));
        QNLabelBMFont* l = label(c.text, -1, c.alignment);
        ASSERT_TRUE(l);
        EXPECT_EQ(glyphs(l), c.glyphs);
    }

    // A new anchor point lays the glyphs out again without the alignment pass.
    QNLabelBMFont* l = label("AB\nA", -1, 2);
    l->setAnchorPoint(CGPointMake(0, 0));
    EXPECT_EQ(glyphs(l), (G{{0, 9, 32}, {1, 17, 32}, {3, 6, 12}}));
}

TEST_F(LabelBMFontTest, ColourAndOpacityReachTheGlyphsWhileCascading) {
    QNLabelBMFont* l = label("AB");
    ASSERT_TRUE(l);
    l->setOpacity(128);
    l->setColor({255, 0, 100});
    EXPECT_EQ(glyph(l, 1)->displayedOpacity(), 128);
    EXPECT_EQ(glyph(l, 1)->displayedColor(), (_qnColor3B{255, 0, 100}));

    // A cascading parent modulates what the label shows.
    QNNodeRGBA* parent = QNNodeRGBA::node();
    parent->setCascadeOpacityEnabled(true);
    parent->addChild(l);
    parent->setOpacity(128);
    EXPECT_EQ(l->displayedOpacity(), 64);  // truncate(128 * 128 / 255)
    EXPECT_EQ(glyph(l, 0)->displayedOpacity(), 64);

    // Without cascading the glyphs keep their last values.
    l->setCascadeOpacityEnabled(false);
    l->setOpacity(10);
    EXPECT_EQ(l->opacity(), 10);
    EXPECT_EQ(glyph(l, 0)->displayedOpacity(), 64);

    // New glyphs take the label's current values.
    l->setCascadeOpacityEnabled(true);
    l->setOpacity(255);
    l->setString("ABAB");
    EXPECT_EQ(glyph(l, 3)->displayedOpacity(), 128);
    EXPECT_EQ(glyph(l, 3)->displayedColor(), (_qnColor3B{255, 0, 100}));
}

TEST_F(LabelBMFontTest, UnreadableFontsAreRefusedAndReplacementsKeepTheOldFont) {
    testsupport::LogCapture log;
    EXPECT_EQ(QNLabelBMFont::labelWithString("A", "missing.fnt"), nullptr);
    EXPECT_TRUE(log.contains("quarnel: Error parsing FNTfile missing.fnt: "));

    QNLabelBMFont* l = label("AB");
    ASSERT_TRUE(l);
    log.clear();
    l->setFntFile("missing.fnt");
    EXPECT_TRUE(log.lines().empty());  // a known failure is not reported again
    EXPECT_EQ(l->fntFile(), "fonts/t.fnt");
    ASSERT_TRUE(l->configuration());
    l->setString("AW");
    EXPECT_EQ(glyphs(l), (G{{0, 9, 12}, {1, 23, 13}}));

    // A label made without a font shows nothing and keeps its size.
    auto empty = Ref<QNLabelBMFont>::adopt(new QNLabelBMFont());
    ASSERT_TRUE(empty->init());
    empty->setString("AB");
    EXPECT_EQ(empty->children() ? empty->children()->count() : 0u, 0u);
    EXPECT_TRUE(CGSizeEqualToSize(empty->contentSize(), CGSizeZero));
    // and takes one later
    empty->setFntFile("fonts/t.fnt");
    EXPECT_EQ(glyphs(empty), (G{{0, 9, 12}, {1, 17, 12}}));
}

// Screens let go of unused textures as they open; a font still cached keeps its page, so a label
// made after that finds it in the texture cache rather than reading the file again. The director's
// purge (a memory warning) lets both go.
TEST_F(LabelBMFontTest, AFontsPageIsReadOnceWhileTheFontIsCached) {
    auto make = [] {
        auto l = Ref<QNLabelBMFont>::adopt(new QNLabelBMFont());
        return l->initWithString("AB", "fonts/t.fnt") ? l : nullptr;
    };
    QNTextureCache* cache = QNTextureCache::sharedTextureCache();
    Ref<QNLabelBMFont> l = make();
    ASSERT_TRUE(l);
    ASSERT_EQ(l->texture()->pixelsWide(), 64u);
    QNTexture2D* page = l->texture();
    l = nullptr;  // the screen that showed it is gone, its glyphs too
    NSAutoreleasePool::drainCurrent();
    cache->removeUnusedTextures();
    // A changed file shows whether the page is read again.
    testsupport::writeSolidPng(bundle.file("fonts/atlas.png"), 32, 16, 255, 255, 255, 255);
    EXPECT_EQ(cache->textureForKey("fonts/atlas.png"), page);
    l = make();
    ASSERT_TRUE(l);
    EXPECT_EQ(l->texture(), page);
    EXPECT_EQ(l->texture()->pixelsWide(), 64u) << "the page was read again";

    l = nullptr;
    NSAutoreleasePool::drainCurrent();
    QNDirector::sharedDirector()->purgeCachedData();
    EXPECT_EQ(cache->textureForKey("fonts/atlas.png"), nullptr);
    l = make();
    ASSERT_TRUE(l);
    EXPECT_EQ(l->texture()->pixelsWide(), 32u);
}

TEST_F(LabelBMFontTest, ALabelDrawsItsGlyphsInOneCall) {
    REQUIRE_GL(64, 32);
    QNLabelBMFont* l = label("AW");
    ASSERT_TRUE(l);
    l->setAnchorPoint(CGPointZero);
    l->setPosition(CGPointMake(2, 2));
    uint32_t before = drawCallsThisFrame;
    l->visit();
    EXPECT_EQ(drawCallsThisFrame - before, 1u);
    // 'A' covers x 2+(9-5 .. 9+5) and y 2+(12-6 .. 12+6); between the glyphs nothing is drawn.
    EXPECT_EQ(gltest::pixelAt(11, 14), (std::array<uint8_t, 4>{255, 255, 255, 255}));
    EXPECT_EQ(gltest::pixelAt(25, 15), (std::array<uint8_t, 4>{255, 255, 255, 255}));  // 'W'
    EXPECT_EQ(gltest::pixelAt(11, 26), (std::array<uint8_t, 4>{0, 0, 0, 255}));
    EXPECT_EQ(gltest::pixelAt(50, 14), (std::array<uint8_t, 4>{0, 0, 0, 255}));
}

// A long text wraps and aligns every line as a short one, also with glyphs reused from an earlier text.
TEST_F(LabelBMFontTest, LongTextsWrapAndAlignEveryLineAlike) {
    std::string text, expected;
    for (int i = 0; i < 1500; ++i) {
        text += i ? " AB" : "AB";
        expected += i ? "\nAB" : "AB";
    }
    QNLabelBMFont* l = label("AB AB", 25, kQNLabelBMFontAlignmentCenter);
    ASSERT_TRUE(l);
    for (const std::string& t : {text, std::string("AB AB AB"), text}) {
        l->setString(t);
        ASSERT_EQ(l->string(), t.size() == text.size() ? expected : "AB\nAB\nAB");
        const std::u16string& shown = l->string16();
        size_t placed = 0;
        for (size_t i = 0; i < shown.size(); ++i) {
            QNSprite* g = glyph(l, int(i));
            if (shown[i] == u'\n') continue;
            ASSERT_TRUE(g && g->visible()) << i;
            // Label width 22: the first line (kerned at the start) ends at 21, the others at 18.
            const float left = i < 3 ? 10 : 8;
            EXPECT_EQ(g->position().x, shown[i] == u'A' ? left : left + 8) << i;
            EXPECT_EQ(g->position().y, 20.0f * float((shown.size() - i) / 3) + 12) << i;
            ++placed;
        }
        EXPECT_EQ(placed, t.size() == text.size() ? 3000u : 6u);
    }
}

TEST_F(LabelBMFontTest, ATextLongerThanABatchCanHoldStopsWhereTheBatchIsFull) {
    QNLabelBMFont* l = label("A");
    ASSERT_TRUE(l);
    testsupport::LogCapture log;
    l->setString(std::string(16400, 'A'));
    EXPECT_EQ(l->children()->count(), 16384u);
    EXPECT_FALSE(log.lines().empty());
}
