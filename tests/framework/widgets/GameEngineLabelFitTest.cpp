// Outside text held to a column: wrapped, made smaller, then cut with dots; never longer than its
// byte bound, and cut only between characters.
#include <gtest/gtest.h>

#include <string>

#include "engine/base/QNDirector.h"
#include "engine/labels/LabelTestFixture.h"
#include "engine/labels/QNLabelBMFont.h"
#include "framework/widgets/GameEngineLabelFit.h"
#include "support/AllocationProbe.h"
#include "support/ImageFixtures.h"

namespace {

// Every printable ASCII character and "é" 8 points wide with an advance of 8, lines 10 high; also
// the second UTF-16 unit of U+1F600, so that a cut inside that character would gain a glyph.
std::string fixedFont() {
    std::string s = "info face=\"F\" size=10\ncommon lineHeight=10 base=8 scaleW=16 scaleH=16 pages=1\n"
                    "page id=0 file=\"fixed.png\"\n";
    auto glyph = [&s](int id) {
        s += "char id=" + std::to_string(id) + " x=0 y=0 width=8 height=10 xoffset=0 yoffset=0 xadvance=8 page=0\n";
    };
    for (int c = 32; c <= 126; ++c) glyph(c);
    glyph(0xE9);
    glyph(0xDE00);
    return s;
}

// Glyphs of many advances, one of none, and kerning that draws pairs together: what bounds a text
// by its glyphs' advances must hold for such fonts too.
std::string variedFont() {
    std::string s = "common lineHeight=12 base=9 scaleW=16 scaleH=16 pages=1\npage id=0 file=\"fixed.png\"\n";
    auto glyph = [&s](int id, int width, int advance) {
        s += "char id=" + std::to_string(id) + " x=0 y=0 width=" + std::to_string(width) +
             " height=10 xoffset=0 yoffset=0 xadvance=" + std::to_string(advance) + " page=0\n";
    };
    for (int c = 33; c <= 126; ++c) glyph(c, 3 + c % 9, 2 + c % 11);
    glyph(' ', 0, 4);
    glyph('^', 4, 0);
    s += "kerning first=65 second=86 amount=-3\nkerning first=86 second=65 amount=-3\n"
         "kerning first=87 second=46 amount=-2\n";
    return s;
}

class LabelFitTest : public LabelTest {
protected:
    void SetUp() override {
        savedScale = globalContentScale;
        globalContentScale = 1;  // a glyph's 8 pixels are 8 points
        LabelTest::SetUp();
        testsupport::writeSolidPng(bundle.file("fixed.png"), 16, 16, 255, 255, 255, 255);
        write("fixed.fnt", fixedFont());
        write("varied.fnt", variedFont());
    }
    void TearDown() override {
        globalContentScale = savedScale;  // before the file lookup rebuilds its order from it
        LabelTest::TearDown();
    }
    float savedScale = 1;
    QNLabelBMFont* label(const char* font = "fixed.fnt") { return QNLabelBMFont::labelWithString("", font); }
};

size_t glyphSprites(QNLabelBMFont* l) { return l->children() ? l->children()->count() : 0; }

TEST_F(LabelFitTest, WrapsThenShrinksThenEndsWithDots) {
    struct Case {
        const char* text;
        float width;
        int lines;
        float minScale;
        const char* shown;
        float scale;
    } cases[] = {
        {"Hello", 80, 1, 1, "Hello", 1},
        {"Hello there", 80, 1, 0.8f, "Hello there", 0.9f},            // 88 points at 0.9
        {"Hello there", 80, 2, 1, "Hello\nthere", 1},
        {"one two three four five", 80, 2, 1, "one two\nthree f...", 1},
        {"one two three four five", 80, 1, 0.8f, "one two t...", 0.8f},  // 12 characters at 0.8
        {"WWWWWWWWWWWWWWWWWWWW", 80, 2, 1, "WWWWWWW...", 1},          // one word: cut, not broken
        {"abc defgh", 56, 1, 1, "abc...", 1},                          // no blank before the dots
        {"abc", 16, 1, 1, "", 1},                                      // not even the dots fit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " in " + std::to_string(c.width));
        QNLabelBMFont* l = label();
        ASSERT_NE(l, nullptr);
        gameEngineFitLabel(l, c.text, c.width, c.lines, c.minScale);
        EXPECT_EQ(l->string(), c.shown);
        EXPECT_FLOAT_EQ(l->scale(), c.scale);
        EXPECT_LE(l->contentSize().width * l->scale(), c.width);
        EXPECT_LE(l->contentSize().height, 10.0f * float(c.lines));
    }
}

// A text of any length is laid out from its first kilobyte at most, and one cut there ends with
// dots even where what is left would fit (here: characters the font has no glyph for).
TEST_F(LabelFitTest, LongTextsAreBoundedAndShowTheyWereCut) {
    std::string huge;
    while (huge.size() < (1u << 20)) huge += "ab ";
    std::string unseen;
    for (int i = 0; i < 400; ++i) unseen += "\xE4\xB8\x80";  // U+4E00, three bytes, no glyph
    for (const std::string& text : {huge, unseen}) {
        QNLabelBMFont* l = label();
        gameEngineFitLabel(l, text, 400, 2);
        const std::string shown = l->string();
        EXPECT_LE(shown.size(), kGameEngineLabelFitMaxBytes + 3);
        ASSERT_GE(shown.size(), 3u);
        EXPECT_EQ(shown.substr(shown.size() - 3), "...");
        EXPECT_EQ(shown.find("\xEF\xBF\xBD"), std::string::npos);  // no character cut in two
    }
}

TEST(LabelFitPrefix, CutsWhereACharacterStarts) {
    struct Case {
        const char* text;
        size_t most;
        const char* prefix;
    } cases[] = {
        {"abc", 10, "abc"},
        {"abc", 3, "abc"},
        {"abc", 2, "ab"},
        {"a\xC3\xA9", 2, "a"},                // "é" takes bytes 1 and 2
        {"a\xC3\xA9", 3, "a\xC3\xA9"},
        {"\xF0\x9F\x98\x80x", 3, ""},         // a four-byte character
        {"\xF0\x9F\x98\x80x", 4, "\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) EXPECT_EQ(gameEngineUTF8Prefix(c.text, c.most), c.prefix) << c.text << " " << c.most;
}

// Characters past U+FFFF come in pairs of UTF-16 units: a cut never splits one.
TEST_F(LabelFitTest, CutsNeverSplitACharacterOfTwoUnits) {
    std::string text;
    for (int i = 0; i < 40; ++i) text += "W\xF0\x9F\x98\x80";  // U+1F600
    for (float width : {40.0f, 48.0f, 56.0f, 64.0f}) {
        QNLabelBMFont* l = label();
        gameEngineFitLabel(l, text, width, 1);
        EXPECT_EQ(l->string().find("\xEF\xBF\xBD"), std::string::npos) << width;
        EXPECT_LE(l->contentSize().width, width);
    }
}

// The fit found by layouts: the whole text laid out at each scale, then the starts its halving tries
// laid out with the dots.
std::string fitByLayouts(const std::string& text, const char* font, float width, int lines, float minScale) {
    QNLabelBMFont* l = QNLabelBMFont::labelWithString("", font);
    const float lineHeight = float(l->configuration()->commonHeight()) / globalContentScale;
    auto fitsAt = [&](const std::u16string& t, float scale) {
        l->setString("");
        l->setWidth(width / scale);
        l->setString(qnUTF8FromUTF16(t));
        return l->contentSize().width * scale <= width + 0.01f && l->contentSize().height <= lineHeight * lines + 0.01f;
    };
    const std::u16string full = qnUTF16FromUTF8(text);
    float scale = 1;
    for (int step = 1;; ++step) {
        if (fitsAt(full, scale)) return l->string();
        if (scale <= minScale) break;
        scale = std::max(minScale, 1 - 0.05f * float(step));
    }
    std::vector<size_t> cuts;
    for (size_t i = 0; i < full.size(); ++i)
        if (i == 0 || full[i] < 0xDC00 || full[i] > 0xDFFF) cuts.push_back(i);
    std::string best;
    for (size_t low = 0, high = cuts.size(); low < high;) {
        const size_t mid = low + (high - low) / 2;
        std::u16string t = full.substr(0, cuts[mid]);
        while (!t.empty() && (t.back() == u' ' || t.back() == u'\n')) t.pop_back();
        if (fitsAt(t + u"...", scale)) best = l->string(), low = mid + 1;
        else high = mid;
    }
    return best;
}

}  // namespace

// The fit measures rather than lays out, and leaves starts out by their glyphs' advances: what it
// shows is what laying out each text it tries shows.
TEST_F(LabelFitTest, ShowsWhatLayingOutEachTextItTriesShows) {
    const std::string texts[] = {
        "AVAVAV WAVE. Wa^^^ve ^^^^^^ of mmmm iiii lll AV.AV.AV VAVAVAVAVA W. W. W. and a little more text",
        "one\ntwo three\n\nfour five six seven eight nine ten eleven twelve",
        "Supercalifragilisticexpialidociousfootballers and friends",
        "i i i i i i i i i i i i i i i i i i i i i i i i i i i i i i i i i i i i i i i i i i i i",
        "ab" + std::string(60, ' ') + "cd efg hij klm nop",
    };
    struct Box {
        float width;
        int lines;
        float minScale;
    };
    const Box boxes[] = {{60, 1, 0.8f}, {90, 2, 1}, {140, 2, 0.9f}, {45, 3, 1}};
    for (const char* font : {"varied.fnt", "fixed.fnt"})
        for (const std::string& text : texts)
            for (const Box& box : boxes) {
                SCOPED_TRACE(std::string(font) + " \"" + text.substr(0, 12) + "\" in " + std::to_string(box.width) + " x " +
                             std::to_string(box.lines));
                QNLabelBMFont* l = label(font);
                gameEngineFitLabel(l, text, box.width, box.lines, box.minScale);
                EXPECT_EQ(l->string(), fitByLayouts(text, font, box.width, box.lines, box.minScale));
            }
}

// Fitting a kilobyte costs what shows: no more memory held at once, nor glyph sprites made, than
// fitting the text it shows.
TEST_F(LabelFitTest, FittingALongTextCostsWhatItShows) {
    ASSERT_TRUE(testsupport::AllocationProbe::available());
    std::string words, word(1024, 'W'), lines;
    while (words.size() < 1024) words += "ab cd efg ";
    while (lines.size() < 1024) lines += "ab\n";
    gameEngineFitLabel(label(), words, 400, 2);  // what any fit keeps from call to call
    for (const std::string& text : {words, word, lines}) {
        SCOPED_TRACE(text.substr(0, 8));
        QNLabelBMFont* longLabel = label();
        size_t longPeak;
        {
            testsupport::AllocationProbe probe;
            gameEngineFitLabel(longLabel, text, 400, 2);
            longPeak = probe.peak();
        }
        const std::string shown = longLabel->string();
        QNLabelBMFont* shortLabel = label();
        size_t shortPeak;
        {
            testsupport::AllocationProbe probe;
            gameEngineFitLabel(shortLabel, shown, 400, 2);
            shortPeak = probe.peak();
        }
        EXPECT_EQ(shortLabel->string(), shown);
        EXPECT_LE(longPeak, 2 * shortPeak + 16384) << longPeak << " against " << shortPeak;
        EXPECT_LE(longLabel->textureAtlas()->capacity(), 2 * glyphSprites(shortLabel) + 8);
    }
}
