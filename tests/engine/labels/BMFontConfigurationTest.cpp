#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>

#include "engine/textures/QNFileUtils.h"
#include "engine/labels/QNBMFontConfiguration.h"
#include "platform/foundation/Paths.h"
#include "support/AllocationProbe.h"
#include "support/TestSupport.h"

namespace {

// The shared lookup pointed at a temporary bundle (plain phone: no suffixes) and an empty cache.
class FontConfigurationTest : public ::testing::Test {
protected:
    void SetUp() override {
        QNFileUtils* fu = QNFileUtils::sharedFileUtils();
        fu->setBundle(bundle.path());
        fu->buildSearchResolutionsOrder(kQNDeviceiPhone);
        fu->purgeCachedEntries();
        purgeFontConfigurationCache();
        std::filesystem::create_directories(bundle.file("fonts"));
    }
    void TearDown() override {
        purgeFontConfigurationCache();
        QNFileUtils* fu = QNFileUtils::sharedFileUtils();
        fu->setBundle(platform::bundlePath());
        fu->buildSearchResolutionsOrder();
        fu->purgeCachedEntries();
    }
    testsupport::TempDir bundle;
    NSAutoreleasePool pool;
};

// CRLF line ends, a padded info line, the count lines, a negative offset, a glyph whose advance is
// below its width, and a kerning pair.
const char* kFont =
    "info face=\"Test\" size=32 bold=0 italic=0 charset=\"\" unicode=1 stretchH=100 smooth=1 aa=1 "
    "padding=2,2,2,2 spacing=1,1\r\n"
    "common lineHeight=20 base=16 scaleW=64 scaleH=64 pages=1 packed=0\r\n"
    "page id=0 file=\"test.png\"\r\n"
    "chars count=3\r\n"
    "char id=65   x=1     y=2     width=10    height=12    xoffset=-1    yoffset=3     xadvance=9     page=0  chnl=15\r\n"
    "char id=66   x=12    y=2     width=8     height=12    xoffset=0     yoffset=3     xadvance=9     page=0  chnl=15\r\n"
    "char id=8364 x=21    y=2     width=14    height=14    xoffset=0     yoffset=2     xadvance=10    page=0  chnl=15\r\n"
    "kernings count=1\r\n"
    "kerning first=65  second=66  amount=-2\r\n";

}  // namespace

TEST_F(FontConfigurationTest, ReadsGlyphsKerningAndThePageBesideTheFont) {
    testsupport::writeFile(bundle.file("fonts/test.fnt"), kFont);
    QNBMFontConfiguration* c = loadFontConfiguration("fonts/test.fnt");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->atlasName(), "fonts/test.png");
    EXPECT_EQ(c->commonHeight(), 20);
    EXPECT_EQ(c->fontDefDictionary().size(), 3u);  // the count line is no glyph

    struct Glyph {
        uint16_t id;
        CGRect rect;
        short xOffset, yOffset, xAdvance;
    };
    for (const Glyph& g : {Glyph{65, {{1, 2}, {10, 12}}, -1, 3, 9}, Glyph{66, {{12, 2}, {8, 12}}, 0, 3, 9},
                           Glyph{8364, {{21, 2}, {14, 14}}, 0, 2, 10}}) {
        SCOPED_TRACE(g.id);
        const _BMFontDef* d = c->fontDefForCharacter(g.id);
        ASSERT_TRUE(d);
        EXPECT_TRUE(CGRectEqualToRect(d->rect, g.rect));
        EXPECT_EQ(d->xOffset, g.xOffset);
        EXPECT_EQ(d->yOffset, g.yOffset);
        EXPECT_EQ(d->xAdvance, g.xAdvance);
        EXPECT_TRUE(c->characterSet().test(g.id));
    }
    EXPECT_FALSE(c->characterSet().test('C'));
    EXPECT_EQ(c->fontDefForCharacter('C'), nullptr);
    EXPECT_EQ(c->kerningAmount(65, 66), -2);
    EXPECT_EQ(c->kerningAmount(66, 65), 0);
    EXPECT_EQ(c->kerningDictionary().count(int32_t((65u << 16) | 66u)), 1u);
    EXPECT_NE(c->description().find("| Glphys:3 Kernings:1 | Image = fonts/test.png>"), std::string::npos);

    // Shared by name until purged.
    EXPECT_EQ(loadFontConfiguration("fonts/test.fnt"), c);
}

TEST_F(FontConfigurationTest, ValuesAreTakenByPosition) {
    // The keys of a char line are read in their fixed order whatever they are called; a page line
    // without a quote and a later page line: the last readable one names the image.
    testsupport::writeFile(bundle.file("pos.fnt"),
                           "common lineHeight=7\n"
                           "page id=0 file=\"first.png\"\n"
                           "page id=1 file=broken.png\n"
                           "page id=2 file=\"second.png\"\n"
                           "char a=33 b=4 c=5 d=6 e=7 f=8 g=9 h=10\n"
                           "char id=34\n");
    QNBMFontConfiguration* c = loadFontConfiguration("pos.fnt");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->atlasName(), "second.png");
    const _BMFontDef* d = c->fontDefForCharacter(33);
    ASSERT_TRUE(d);
    EXPECT_TRUE(CGRectEqualToRect(d->rect, CGRectMake(4, 5, 6, 7)));
    EXPECT_EQ(d->xOffset, 8);
    EXPECT_EQ(d->yOffset, 9);
    EXPECT_EQ(d->xAdvance, 10);
    const _BMFontDef* bare = c->fontDefForCharacter(34);  // missing keys read 0
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->xAdvance, 0);
}

TEST_F(FontConfigurationTest, FailuresAreLoggedAndNotCached) {
    testsupport::LogCapture log;
    EXPECT_EQ(loadFontConfiguration("missing.fnt"), nullptr);
    EXPECT_TRUE(log.contains("quarnel: Error parsing FNTfile missing.fnt: ")) << (log.lines().empty() ? "" : log.lines()[0]);

    // The file read is named.
    testsupport::writeFile(bundle.file("latin1.fnt"), "common lineHeight=1 \xE9\n");
    EXPECT_EQ(loadFontConfiguration("latin1.fnt"), nullptr);
    EXPECT_TRUE(log.contains("quarnel: Error parsing FNTfile " + bundle.file("latin1.fnt") + ": "));

    // Empty or foreign text is no font, and says so once.
    struct Case {
        const char* name;
        std::string text;
        const char* reason;
    };
    const Case cases[] = {
        {"empty.fnt", "", "the file is empty"},
        {"blank.fnt", "\n\r\n", "no font lines"},
        {"other.fnt", "hello world\nchars count=3\n", "no font lines"},
        // Cut after the info line, and cut inside the glyph list.
        {"info.fnt", "info face=\"Test\" size=32\n", "no glyphs"},
        {"cut.fnt", std::string(kFont).substr(0, std::string(kFont).find("char id=66")), "1 of 3 glyphs"},
    };
    for (const Case& c : cases) {
        log.clear();
        testsupport::writeFile(bundle.file(c.name), c.text);
        // Asked for again and again (every label text), it is read and reported once.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(loadFontConfiguration(c.name), nullptr) << c.name;
        ASSERT_EQ(log.lines().size(), 1u) << c.name;
        EXPECT_NE(log.lines()[0].find(bundle.file(c.name)), std::string::npos) << log.lines()[0];
        EXPECT_NE(log.lines()[0].find(c.reason), std::string::npos) << log.lines()[0];
    }

    // What is not a regular file is refused without being opened (a FIFO nobody writes would hang).
    for (testsupport::SpecialFile::Kind kind : {testsupport::SpecialFile::Fifo, testsupport::SpecialFile::DeviceLink}) {
        const std::string name = "special" + std::to_string(int(kind)) + ".fnt";
        SCOPED_TRACE(name);
        testsupport::SpecialFile special(kind, bundle.file(name));
        log.clear();
        for (int i = 0; i < 3; ++i) EXPECT_EQ(loadFontConfiguration(name), nullptr);
        EXPECT_EQ(log.lines(), std::vector<std::string>{"quarnel: Error parsing FNTfile " + bundle.file(name) +
                                                        ": not a regular file"});
        EXPECT_FALSE(special.opened());
    }

    // A device variant that stands in for the name is the file named.
    log.clear();
    QNFileUtils::sharedFileUtils()->buildSearchResolutionsOrder(kQNDeviceiPhoneRetinaDisplay);
    testsupport::writeFile(bundle.file("Impact-hd.fnt"), "\xff\xfe");
    testsupport::writeFile(bundle.file("Impact.fnt"), kFont);
    EXPECT_EQ(loadFontConfiguration("Impact.fnt"), nullptr);
    EXPECT_TRUE(log.contains("quarnel: Error parsing FNTfile " + bundle.file("Impact-hd.fnt") + ": "));
    QNFileUtils::sharedFileUtils()->buildSearchResolutionsOrder(kQNDeviceiPhone);

    // Not cached: once the file exists it is read.
    testsupport::writeFile(bundle.file("missing.fnt"), "common lineHeight=3\nchar id=65\n");
    QNFileUtils::sharedFileUtils()->purgeCachedEntries();
    QNBMFontConfiguration* c = loadFontConfiguration("missing.fnt");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->commonHeight(), 3);
}

// A file that ends inside a kerning line was cut and is refused with one line. One that ends at a
// line end with fewer pairs than its "kernings count" cannot be told from one whose count is wrong
// (tools write such counts): its pairs are kept, with one line naming the file; more are taken.
TEST_F(FontConfigurationTest, KerningCountTellsAWholeFileFromACutOne) {
    const std::string glyphs = std::string(kFont).substr(0, std::string(kFont).find("kernings count"));
    const std::string pairs = "kerning first=65  second=66  amount=-2\r\n"
                              "kerning first=66  second=65  amount=-1\r\n"
                              "kerning first=65  second=8364  amount=1\r\n";
    const std::string twoPairs = pairs.substr(0, pairs.find("kerning first=65  second=8364"));
    const std::string shortOf = "holds 2 of the 3 kerning pairs it announces; the pairs it holds are used";
    const std::string cutInside = "cut short inside a kerning line after 2 of 3 kerning pairs";
    struct Case {
        const char* name;
        std::string text;
        size_t pairs;             // read
        std::string line;         // the one line logged after the file's name; "" for none
        bool refused;
    };
    const Case cases[] = {
        {"whole.fnt", glyphs + "kernings count=3\r\n" + pairs, 3, "", false},
        {"uncounted.fnt", glyphs + pairs, 3, "", false},
        {"more.fnt", glyphs + "kernings count=2\r\n" + pairs, 3, "", false},
        {"none.fnt", glyphs + "kernings count=0\r\n", 0, "", false},
        {"lastLineUnended.fnt", glyphs + "kernings count=3\r\n" + pairs.substr(0, pairs.size() - 2), 3, "", false},
        // Cut at a line end, or a count larger than the lines: the same file.
        {"cutAtALineEnd.fnt", glyphs + "kernings count=3\r\n" + twoPairs, 2, shortOf, false},
        {"cutAfterTheCount.fnt", glyphs + "kernings count=86\r\n", 0,
         "holds 0 of the 86 kerning pairs it announces; the pairs it holds are used", false},
        {"cutInsideTheKeyword.fnt", glyphs + "kernings count=3\r\n" + twoPairs + "kerning fir", 0, cutInside, true},
        {"cutInsideAValue.fnt", glyphs + "kernings count=3\r\n" + twoPairs + "kerning first=65  second=8364  amount=",
         0, cutInside, true},
        {"cutAfterASign.fnt", glyphs + "kernings count=3\r\n" + twoPairs + "kerning first=65  second=8364  amount=-\r",
         0, cutInside, true},
    };
    testsupport::LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        testsupport::writeFile(bundle.file(c.name), c.text);
        QNBMFontConfiguration* font = loadFontConfiguration(c.name);
        const std::string path = bundle.file(c.name);
        if (c.refused) {
            EXPECT_EQ(font, nullptr);
            EXPECT_EQ(log.lines(), std::vector<std::string>{"quarnel: Error parsing FNTfile " + path + ": " + c.line});
            continue;
        }
        ASSERT_TRUE(font);
        EXPECT_EQ(font->kerningDictionary().size(), c.pairs);
        EXPECT_EQ(font->fontDefDictionary().size(), 3u);
        if (c.line.empty()) EXPECT_TRUE(log.lines().empty()) << log.lines()[0];
        else EXPECT_EQ(log.lines(), std::vector<std::string>{"quarnel: FNTfile " + path + " " + c.line});
    }
}

// A font as a bitmap-font tool writes it, announcing twice the kerning lines it holds: every glyph
// and every pair it holds reads as in the same font with the true count.
TEST_F(FontConfigurationTest, AFontWithALargerKerningCountKeepsItsGlyphsAndPairs) {
    const std::optional<std::string> real = platform::readFileBytes(platform::bundlePath() + "/Tahoma.fnt", 1 << 20);
    ASSERT_TRUE(real) << "the generated Tahoma.fnt";
    const size_t at = real->find("kernings count=");
    ASSERT_NE(at, std::string::npos);
    const size_t digits = at + std::strlen("kernings count=");
    const size_t end = real->find_first_not_of("0123456789", digits);
    const int count = std::stoi(real->substr(digits, end - digits));
    ASSERT_GT(count, 0);
    std::string doubled = *real;
    doubled.replace(digits, end - digits, std::to_string(count * 2));

    testsupport::writeFile(bundle.file("Tahoma.fnt"), *real);
    testsupport::writeFile(bundle.file("Doubled.fnt"), doubled);
    testsupport::LogCapture log;
    QNBMFontConfiguration* whole = loadFontConfiguration("Tahoma.fnt");
    QNBMFontConfiguration* counted = loadFontConfiguration("Doubled.fnt");
    ASSERT_TRUE(whole);
    ASSERT_TRUE(counted);
    EXPECT_EQ(int(counted->kerningDictionary().size()), count);
    for (const auto& [key, amount] : whole->kerningDictionary())
        EXPECT_EQ(counted->kerningAmount(uint16_t(uint32_t(key) >> 16), uint16_t(key)), amount) << key;
    ASSERT_EQ(counted->fontDefDictionary().size(), whole->fontDefDictionary().size());
    for (const auto& [id, def] : whole->fontDefDictionary()) {
        const _BMFontDef* other = counted->fontDefForCharacter(uint16_t(id));
        ASSERT_TRUE(other) << id;
        EXPECT_TRUE(CGRectEqualToRect(other->rect, def.rect)) << id;
        EXPECT_EQ(other->xAdvance, def.xAdvance) << id;
    }
    EXPECT_EQ(log.lines(), std::vector<std::string>{"quarnel: FNTfile " + bundle.file("Doubled.fnt") + " holds " +
                                                    std::to_string(count) + " of the " + std::to_string(count * 2) +
                                                    " kerning pairs it announces; the pairs it holds are used"});
}

TEST_F(FontConfigurationTest, PageNamesBelowTheFontsFolderAreTaken) {
    testsupport::writeFile(bundle.file("fonts/paged.fnt"), "page id=0 file=\"img/p.png\"\nchar id=65\n");
    testsupport::LogCapture log;
    QNBMFontConfiguration* c = loadFontConfiguration("fonts/paged.fnt");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->atlasName(), "fonts/img/p.png");
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(FontConfigurationTest, PageNamesThatLeaveTheFontsFolderAreRefused) {
    testsupport::writeFile(bundle.file("fonts/evil.fnt"), "page id=0 file=\"../../etc/x.png\"\npage id=0 file=\"/abs.png\"\nchar id=65\n");
    testsupport::LogCapture log;
    QNBMFontConfiguration* c = loadFontConfiguration("fonts/evil.fnt");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->atlasName(), "");
    EXPECT_EQ(log.lines().size(), 2u);
}

// A line is cut into as many pieces as it has "=": only the pieces a line's kind reads are kept, so a
// line of a million of them costs what its bytes do.
TEST_F(FontConfigurationTest, LinesOfManyPiecesCostTheirBytes) {
    const std::string many(size_t(2) << 20, '=');
    for (const char* line : {"char id=65 x=1 y=2 width=3 height=4 xoffset=5 yoffset=6 xadvance=7",
                             "kerning first=65 second=65 amount=-1", "common lineHeight=9", "page id=0 file=\"a.png\""}) {
        SCOPED_TRACE(line);
        purgeFontConfigurationCache();
        const std::string text = std::string("char id=65 x=1 y=2 width=3 height=4 xoffset=5 yoffset=6 xadvance=7\n") +
                                 "common lineHeight=9\n" + line + many + "\n";
        testsupport::writeFile(bundle.file("many.fnt"), text);
        testsupport::AllocationProbe probe;
        QNBMFontConfiguration* c = loadFontConfiguration("many.fnt");
        ASSERT_TRUE(c);
        const _BMFontDef* d = c->fontDefForCharacter(65);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->xAdvance, 7);
        EXPECT_EQ(c->commonHeight(), 9);
        EXPECT_EQ(c->kerningAmount(65, 65), std::strncmp(line, "kerning", 7) == 0 ? -1 : 0);
        if (testsupport::AllocationProbe::available()) {
            EXPECT_LT(probe.peak(), 8 * text.size());
        }
    }
}
