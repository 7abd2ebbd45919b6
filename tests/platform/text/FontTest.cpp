#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/text/Font.h"
#include "platform/text/TrueTypeFixture.h"
#include "support/TestSupport.h"

using namespace platform;

namespace {
const CGSize kUnlimited = CGSizeMake(FLT_MAX, FLT_MAX);

// Columns [x0, x1) of the coverage bitmap that hold any ink.
std::pair<int, int> inkColumns(const std::vector<uint8_t>& bmp, int w, int h) {
    int x0 = w, x1 = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (bmp[y * w + x]) x0 = std::min(x0, x), x1 = std::max(x1, x + 1);
    return {x0, x1};
}
int inkRows(const std::vector<uint8_t>& bmp, int w, int h) {
    int last = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (bmp[y * w + x]) last = y;
    return last + 1;
}
}  // namespace

TEST(Font, RegistryKnowsTheGamesNamesOnly) {
    for (const char* name : {"Helvetica", "Marker Felt", "HelveticaNeue-Bold", "DejaVu Sans", "DejaVuSans-Bold"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(fontFilePath(name), "");
        EXPECT_TRUE(fontWithName(name, 12));
    }
    for (const char* name : {"NoSuchFont", "", "DejaVu../../etc/passwd", "DejaVuSans/x"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(fontWithName(name, 12), nullptr);
    }
    EXPECT_EQ(fontWithName("Helvetica", 0), nullptr);
    EXPECT_EQ(textWidth("abc", "NoSuchFont", 12), -1);
}

// A bundle font that is not a regular file is named once and passed over for the system's.
TEST(Font, SpecialFilesInTheBundleAreNamedOnceAndPassedOver) {
    const char* saved = std::getenv("BRONDIX_RESOURCES");
    const std::string savedResources = saved ? saved : "";
    for (testsupport::SpecialFile::Kind kind : {testsupport::SpecialFile::Fifo, testsupport::SpecialFile::DeviceLink}) {
        SCOPED_TRACE(testsupport::SpecialFile::kindName(kind));
        testsupport::TempDir bundle;
        setenv("BRONDIX_RESOURCES", bundle.path().c_str(), 1);
        testsupport::SpecialFile special(kind, bundle.file("DejaVuSans.ttf"));
        testsupport::LogCapture log;
        EXPECT_TRUE(fontWithName("DejaVu Sans", 12));
        EXPECT_TRUE(fontWithName("DejaVu Sans", 14));
        EXPECT_EQ(log.lines(), std::vector<std::string>{"platform: cannot read the font " + bundle.file("DejaVuSans.ttf") +
                                                        ": not a regular file"});
        EXPECT_FALSE(special.opened());
    }
    if (saved) {
        setenv("BRONDIX_RESOURCES", savedResources.c_str(), 1);
    } else {
        unsetenv("BRONDIX_RESOURCES");
    }
}

TEST(Font, MeasuresLinesAndWraps) {
    auto font = fontWithName("Helvetica", 20);
    ASSERT_TRUE(font);
    float lh = font->lineHeight();
    ASSERT_GT(lh, 20);
    float oneLine = textWidth("Hello world", "Helvetica", 20);
    ASSERT_GT(oneLine, 50);

    CGSize single = sizeWithFont("Hello world", *font, kUnlimited, kLineBreakWordWrap);
    EXPECT_EQ(single.width, std::ceil(oneLine));
    EXPECT_EQ(single.height, std::ceil(lh));
    EXPECT_EQ(sizeWithFont("", *font, kUnlimited, 0), CGSizeZero);
    EXPECT_EQ(sizeWithFont("a\nb\nc", *font, kUnlimited, 0).height, std::ceil(3 * lh));

    float box = oneLine * 0.75f;
    struct Case {
        const char* text;
        int mode;
        float height;
        int lines;
    };
    const Case cases[] = {
        {"Hello world", kLineBreakWordWrap, FLT_MAX, 2},          // breaks at the space
        {"Helloworlds", kLineBreakWordWrap, FLT_MAX, 2},     // one long word: character wrap
        {"Hello world", kLineBreakCharacterWrap, FLT_MAX, 2},
        {"Hello world", kLineBreakClip, FLT_MAX, 1},
        {"Hello world", kLineBreakTruncateTail, FLT_MAX, 1},
        {"Hello world", kLineBreakTruncateHead, FLT_MAX, 1},
        {"Hello world", kLineBreakTruncateMiddle, FLT_MAX, 1},
        {"a b c d e f g h i j k l m n o p", kLineBreakWordWrap, lh * 1.5f, 1},  // only whole lines that fit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " mode " + std::to_string(c.mode));
        CGSize s = sizeWithFont(c.text, *font, CGSizeMake(box, c.height), c.mode);
        EXPECT_LE(s.width, std::ceil(box));
        EXPECT_EQ(s.height, std::ceil(c.lines * lh));
    }
}

TEST(Font, DrawsAlignedCoverageInsideTheBox) {
    auto font = fontWithName("Helvetica", 16);
    ASSERT_TRUE(font);
    const int W = 128, H = 32;
    float width = textWidth("Hi", "Helvetica", 16);
    struct Case {
        int align;
        float expectedLeft;
    };
    for (Case c : {Case{kTextAlignLeft, 0}, Case{kTextAlignCenter, (W - width) / 2}, Case{kTextAlignRight, W - width}}) {
        SCOPED_TRACE(c.align);
        std::vector<uint8_t> bmp(W * H, 0);
        drawTextInRect("Hi", *font, CGRectMake(0, 0, W, H), kLineBreakWordWrap, c.align, bmp.data(), W, W, H);
        auto [x0, x1] = inkColumns(bmp, W, H);
        ASSERT_LT(x0, x1);
        EXPECT_NEAR(x0, c.expectedLeft, 4);
        EXPECT_LE(x1, W);
        EXPECT_EQ(*std::max_element(bmp.begin(), bmp.end()), 255);
    }

    // Clipping keeps ink inside the box; the bitmap beyond it stays empty.
    std::vector<uint8_t> bmp(W * H, 0);
    drawTextInRect("WWWWWWWWWWWWWWW", *font, CGRectMake(0, 0, 40, H), kLineBreakClip, kTextAlignLeft, bmp.data(), W,
                   W, H);
    EXPECT_LE(inkColumns(bmp, W, H).second, 40);

    // Lines below the box are not drawn.
    std::vector<uint8_t> tall(W * 4 * H, 0);
    drawTextInRect("a\nb\nc\nd", *font, CGRectMake(0, 0, W, font->lineHeight() * 2), kLineBreakWordWrap,
                   kTextAlignLeft, tall.data(), W, W, 4 * H);
    EXPECT_LE(inkRows(tall, W, 4 * H), int(std::ceil(font->lineHeight() * 2)));
}

namespace {
std::string repeated(const std::string& unit, size_t count) {
    std::string s;
    for (size_t i = 0; i < count; ++i) s += unit;
    return s;
}

// Lines that greedy character wrap gives, each candidate measured whole.
int referenceCharacterWrapLines(const std::string& ascii, const char* fontName, float size, float box) {
    int lines = 0;
    std::string line;
    for (char c : ascii) {
        if (!line.empty() && textWidth(line + c, fontName, size) > box) {
            ++lines;
            line = std::string(1, c);
        } else {
            line += c;
        }
    }
    return lines + (line.empty() ? 0 : 1);
}

std::vector<uint8_t> drawn(const std::string& text, const Font& font, float box, int mode) {
    const int W = 256, H = 32;
    std::vector<uint8_t> bmp(W * H, 0);
    drawTextInRect(text, font, CGRectMake(0, 0, box, H), mode, kTextAlignLeft, bmp.data(), W, W, H);
    return bmp;
}
}  // namespace

// Long texts from outside: truncation keeps only the ends it shows, so a long text gives the same
// line as a short one with the same ends; wrapping keeps to the box, kerning included.
TEST(Font, LongTextsTruncateAndWrapAsShortOnes) {
    auto font = fontWithName("Helvetica", 20);
    ASSERT_TRUE(font);
    const float box = 199;
    const std::string head = "AVAWAY Tomorrow, To Yo ", tail = " LT Te WAVE finishing line";
    const std::string shortText = head + repeated("Wo", 20) + tail;
    const std::string longText = head + repeated("Wo", 5000) + tail;
    for (int mode : {kLineBreakTruncateHead, kLineBreakTruncateTail, kLineBreakTruncateMiddle}) {
        SCOPED_TRACE(mode);
        CGSize s = sizeWithFont(longText, *font, CGSizeMake(box, 32), mode);
        EXPECT_EQ(s, sizeWithFont(shortText, *font, CGSizeMake(box, 32), mode));
        EXPECT_LE(s.width, box);
        EXPECT_GT(s.width, box - 40);
        EXPECT_EQ(drawn(longText, *font, box, mode), drawn(shortText, *font, box, mode));
    }

    const std::string wrapped = repeated("AVAWAY To Wo. ", 30);
    const float lh = font->lineHeight();
    for (float width : {box, 57.0f}) {
        SCOPED_TRACE(width);
        CGSize s = sizeWithFont(wrapped, *font, CGSizeMake(width, FLT_MAX), kLineBreakCharacterWrap);
        EXPECT_LE(s.width, width);
        EXPECT_EQ(s.height, std::ceil(referenceCharacterWrapLines(wrapped, "Helvetica", 20, width) * lh));
    }

    // Marks that take no room all stay on one line.
    const std::string marks = repeated("\xCC\x81", 10000);
    EXPECT_EQ(sizeWithFont("a" + marks, *font, CGSizeMake(box, FLT_MAX), kLineBreakCharacterWrap).height,
              std::ceil(lh));
    EXPECT_EQ(sizeWithFont(marks + "\n" + marks, *font, CGSizeMake(box, FLT_MAX), kLineBreakWordWrap).height,
              std::ceil(2 * lh));
}

// Word wrap in a box a given number of monospaced characters wide: lines break at spaces and after
// a path's separators ('/' ends its line); a word wider than the box is broken by character, and its
// last piece is followed by its space like any other word.
TEST(Font, WordWrapBreaksAtSpacesAndSeparatorsThenByCharacter) {
    const char* const mono = "DejaVu Sans Mono";
    auto font = fontWithName(mono, 20);
    ASSERT_TRUE(font);
    const float advance = textWidth("x", mono, 20);
    ASSERT_GT(advance, 0);
    struct Case {
        const char* text;
        int columns;
        const char* lines;  // the expected lines, one per '\n'
    };
    const Case cases[] = {
        {"xxxxxxxxxx yy", 4, "xxxx\nxxxx\nxx\nyy"},
        {"xxxxxxx yy", 5, "xxxxx\nxx yy"},
        {"xxxxxxxxx  yy zz", 4, "xxxx\nxxxx\nx\nyy\nzz"},
        {"xxxxxxxxxx yy", 5, "xxxxx\nxxxxx\nyy"},
        {"ab xxxxxxxxx", 4, "ab\nxxxx\nxxxx\nx"},
        {"xxxxxxxxxx ", 4, "xxxx\nxxxx\nxx"},
        {"ab/cd/ef", 4, "ab/\ncd/\nef"},
        {"to /aa/bbbbbb: no", 7, "to /aa/\nbbbbbb:\nno"},
        {"/home/a/game.plist.bad", 14, "/home/a/\ngame.plist.bad"},
        {"x/yyyyyyyyy z", 4, "x/\nyyyy\nyyyy\ny z"},
        {"a / b", 3, "a /\nb"},
    };
    const float lh = font->lineHeight();
    const int W = 256, H = int(std::ceil(6 * lh));
    auto draw = [&](const std::string& text, float box) {
        std::vector<uint8_t> bmp(size_t(W) * H, 0);
        drawTextInRect(text, *font, CGRectMake(0, 0, box, float(H)), kLineBreakWordWrap, kTextAlignLeft, bmp.data(), W,
                       W, H);
        return bmp;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " in " + std::to_string(c.columns) + " columns");
        const float box = c.columns * advance + 0.5f;
        const int expectedLines = 1 + int(std::count(c.lines, c.lines + std::strlen(c.lines), '\n'));
        EXPECT_EQ(sizeWithFont(c.text, *font, CGSizeMake(box, FLT_MAX), kLineBreakWordWrap).height,
                  std::ceil(expectedLines * lh));
        EXPECT_EQ(draw(c.text, box), draw(c.lines, box));
    }
}

namespace {
// Serves the font bytes as the bundle's "DejaVuSans.ttf" for as long as it lives.
class BundleFont {
public:
    explicit BundleFont(const std::string& bytes) {
        const char* saved = std::getenv("BRONDIX_RESOURCES");
        _saved = saved ? std::optional<std::string>(saved) : std::nullopt;
        testsupport::writeFile(_bundle.file("DejaVuSans.ttf"), bytes);
        setenv("BRONDIX_RESOURCES", _bundle.path().c_str(), 1);
    }
    ~BundleFont() {
        if (_saved) setenv("BRONDIX_RESOURCES", _saved->c_str(), 1);
        else unsetenv("BRONDIX_RESOURCES");
    }
    std::string path() const { return _bundle.file("DejaVuSans.ttf"); }

private:
    testsupport::TempDir _bundle;
    std::optional<std::string> _saved;
};
}  // namespace

// What one glyph of a font may cost: components that name others many times multiply the records a
// load reads (and the hinting programs it runs); a program that loops runs to FreeType's limit. Both
// are counts, so a font draws the same on a slow or busy machine: parts that each run long but stay
// within the limit keep their hinting. Each refusal is one line naming the font.
TEST(Font, GlyphsThatMultiplyTheirCostAreBounded) {
    struct Case {
        const char* name;
        std::string font;
        bool ink;
        const char* line;
    };
    const Case cases[] = {
        {"2^30 empty parts", testfonts::compositeTower(30, 2, 0), false,
         "a glyph is built of more than 32 parts; such glyphs are not drawn"},
        {"900 looping parts", testfonts::compositeTower(2, 30, 20), false,
         "a glyph is built of more than 32 parts; such glyphs are not drawn"},
        {"a looping program", testfonts::compositeTower(0, 0, 20), true,
         "its hinting runs too long; drawn without hinting"},
        {"a looping size program", testfonts::loopingSizeProgram(20), true,
         "its hinting runs too long; drawn without hinting"},
        {"20 parts each running just short of the limit", testfonts::compositeTower(1, 19, 16), true, nullptr},
        {"21 parts", testfonts::compositeTower(2, 4, 1), true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BundleFont bundle(c.font);
        testsupport::LogCapture log;
        auto font = fontWithName("DejaVu Sans", 20);
        ASSERT_TRUE(font);
        const int W = 64, H = 32;
        std::vector<uint8_t> bmp(W * H, 0);
        for (int i = 0; i < 3; ++i)
            drawTextInRect("A", *font, CGRectMake(0, 0, W, H), kLineBreakWordWrap, kTextAlignLeft, bmp.data(), W, W, H);
        EXPECT_EQ(*std::max_element(bmp.begin(), bmp.end()) > 0, c.ink);
        const std::vector<std::string> expected =
            c.line ? std::vector<std::string>{"platform: the font " + bundle.path() + ": " + c.line}
                   : std::vector<std::string>{};
        EXPECT_EQ(log.lines(), expected);
    }
}
