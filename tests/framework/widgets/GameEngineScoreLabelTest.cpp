// Score labels: the seven-place field, the character sprites of a strip, their layout, and the
// bitmap-font label that lays its field out only when a character changed.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "framework/menus/MenuTestSupport.h"
#include "framework/widgets/GameEngineScoreLabel.h"
#include "framework/widgets/GameEngineScoreLabelBMFont.h"

using namespace menutest;

namespace {

class ScoreLabelTest : public MenuFixture {
protected:
    void SetUp() override {
        MenuFixture::SetUp();
        writeImage("strip.png", 160, 20);
        // The texture is loaded from the strip written just above, so the image has to exist
        // before the sheet is built from it.
        sheet = GameEngineSpriteSheet::spriteSheetWithTexture(QNTextureCache::sharedTextureCache()->addImage("strip.png"));
    }
    void TearDown() override {
        // Drops the fixture's reference to the sheet before the base fixture's own teardown runs.
        sheet = nullptr;
        MenuFixture::TearDown();
    }
    // Cells 10 x 20 from "+" on, starting at (0, 0) of the strip.
    GameEngineScoreLabel* label(int decimals) {
        // Arguments: no initial text, the sheet, 10 x 20 cells, '+' as the first cell, the
        // decimals, z order 3, origin zero; "7" is 12 characters after '+', so its cell starts at
        // x = 120.
        return GameEngineScoreLabel::scoreLabelWithBatchNodeSprite("", sheet, 10, 20, '+', decimals, 3, CGPointZero);
    }
    // The text the sprites show, left to right.
    static std::string shown(GameEngineScoreLabel* l) {
        std::string s;
        // Sprite 0 holds the rightmost character (the "7" of a score of 7, the "3" of "123"), so
        // reading left to right walks the indices downwards.
        for (int k = int(l->textLen()) - 1; k >= 0; --k) s += char(GameEngineScoreLabel::characterOf(l->sprites()[size_t(k)]));
        return s;
    }

    Ref<GameEngineSpriteSheet> sheet;
};

}  // namespace

TEST_F(ScoreLabelTest, ValuesFillTheFieldWithTheirDecimals) {
    // Values are cut, not rounded (0.536 shows "0.53", 2.9 shows "2"), negatives and NaN show
    // zero, and anything too large shows all nines in seven places: 1e30 with 2 decimals gives
    // four nines, the point and two nines.
    const struct {
        int decimals;
        float value;
        const char* text;
    } cases[] = {
        {2, 0, "0.00"},          {0, 0, "0"},         {0, 1005, "1005"},     {2, 0.53f, "0.53"},
        {2, 0.536f, "0.53"},     {2, 2.1f, "2.10"},   {2, 3.5f, "3.50"},     {2, 100.5f, "100.50"},
        {0, 1234567, "1234567"}, {0, 2.9f, "2"},      {1, 0.05f, "0.0"},     {6, 0.123456f, ".123456"},
        {0, 1e12f, "9999999"},   {2, 1e30f, "9999.99"}, {2, -3, "0.00"},     {0, NAN, "0"},
        {0, INFINITY, "9999999"},
    };
    for (const auto& c : cases) {
        GameEngineScoreLabel* l = label(c.decimals);
        ASSERT_NE(l, nullptr);
        l->setScore(c.value);
        EXPECT_EQ(shown(l), c.text) << c.decimals << " " << c.value;
    }

    // A shown sprite takes its cell of the strip and sits in the sheet at the label's z order.
    GameEngineScoreLabel* l = label(0);
    l->setScore(7);
    QNSprite* seven = l->sprites()[0];
    EXPECT_EQ(seven->textureRect(), CGRectMake(10 * ('7' - '+'), 0, 10, 20));
    EXPECT_EQ(seven->parent(), sheet->spriteBatchNode());
    EXPECT_EQ(seven->zOrder(), 3);
    // A place the value does not use keeps an empty rectangle and so draws nothing.
    EXPECT_EQ(l->sprites()[1]->textureRect(), CGRectZero);

    testsupport::LogCapture capture;
    // With 7 decimals, or with -1, no label is made at all.
    EXPECT_EQ(label(7), nullptr);
    EXPECT_EQ(label(-1), nullptr);
    EXPECT_TRUE(capture.contains("GameEngineScoreLabel: 7 decimals do not fit seven places"));
}

TEST_F(ScoreLabelTest, StringsReplaceOnlyWhatChangedAndLayOutByAlignment) {
    GameEngineScoreLabel* l = label(0);
    l->setString("12345");
    EXPECT_EQ(shown(l), "12345");
    // Shrinking the text blanks the sprites it no longer needs rather than removing them.
    l->setString("12");
    EXPECT_EQ(shown(l), "12");
    for (size_t k = 2; k < 5; ++k) {
        EXPECT_EQ(GameEngineScoreLabel::characterOf(l->sprites()[k]), 0);
        EXPECT_EQ(l->sprites()[k]->textureRect(), CGRectZero);
    }
    l->setString("1234567890");  // more sprites than the field has
    EXPECT_EQ(l->sprites().size(), 10u);
    EXPECT_EQ(shown(l), "1234567890");
    // A later short value keeps all ten sprites and blanks the extra ones.
    l->setScore(5);
    EXPECT_EQ(shown(l), "5");
    EXPECT_EQ(GameEngineScoreLabel::characterOf(l->sprites()[9]), 0);

    l->setString("123");
    const struct {
        int alignment;
        float x;
    } cases[] = {{0, 105}, {1, 90}, {2, 75}};
    for (const auto& c : cases) {
        l->setAlignment(c.alignment);
        l->setPosition(CGPointMake(100, 50));
        EXPECT_EQ(l->sprites()[2]->position(), CGPointMake(c.x, 50)) << c.alignment;  // the "1"
        EXPECT_EQ(l->sprites()[0]->position().x, c.x + 20);
    }

    const struct {
        int value;
        const char* text;
    } leads[] = {{-5, "-5"}, {5, "+5"}, {0, "0"}, {INT_MIN, "-2147483648"}};
    for (const auto& c : leads) {
        l->setInt(c.value, true);
        EXPECT_EQ(shown(l), c.text);
    }
    l->setInt(-42);
    EXPECT_EQ(shown(l), "-42");

    l->setColor(_qnColor3B{255, 0, 0});
    // The sprites are expected to read back 0x80, the low byte of 0x180.
    l->setOpacity(0x180);
    l->hide();
    for (const auto& s : l->sprites()) {
        EXPECT_EQ(s->color(), (_qnColor3B{255, 0, 0}));
        EXPECT_EQ(s->opacity(), 0x80);
        EXPECT_FALSE(s->visible());
    }
    l->setString("1234567890123");
    EXPECT_EQ(l->sprites().back()->color(), (_qnColor3B{255, 0, 0}));  // colour applies to later sprites too
}

TEST_F(ScoreLabelTest, TheFontLabelLaysItsFieldOutOnlyWhenACharacterChanged) {
    GameEngineScoreLabelBMFont* l = GameEngineScoreLabelBMFont::labelWithString("0", "font.fnt");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->decimalPoints(), 2);
    // Tag j is the glyph for place j of the seven-place field.
    auto glyph = [l](int j) { return dynamic_cast<QNSprite*>(l->getChildByTag(j)); };
    auto visibleTags = [&]() {
        std::string tags;
        for (int j = 0; j < 7; ++j)
            if (glyph(j) && glyph(j)->visible()) tags += char('0' + j);
        return tags;
    };

    l->setScore(0);  // "0000.00": nothing changed yet, nothing laid out
    EXPECT_EQ(glyph(6), nullptr);
    l->setScore(12.5f);  // "0012.50"
    // Leading zeros of "0012.50" stay hidden, so only places 2 to 6 show.
    EXPECT_EQ(visibleTags(), "23456");
    EXPECT_EQ(glyph(2)->position(), CGPointMake(4, 5));
    // Places sit 8 points apart from a centre at 4, so five places make the label 40 wide.
    EXPECT_EQ(glyph(6)->position(), CGPointMake(36, 5));
    EXPECT_EQ(l->contentSize(), CGSizeMake(40, 10));

    // The glyph is moved by hand: an unchanged score must leave it there, and a changed one must
    // lay it out again.
    glyph(6)->setPosition(CGPointMake(999, 999));
    l->setScore(12.5f);
    EXPECT_EQ(glyph(6)->position(), CGPointMake(999, 999));
    l->setScore(12.75f);
    EXPECT_EQ(glyph(6)->position(), CGPointMake(36, 5));

    l->setScore(0);  // "0000.00" keeps "0.00"
    EXPECT_EQ(visibleTags(), "3456");
    EXPECT_EQ(glyph(3)->position(), CGPointMake(4, 5));

    l->setDecimalPoints(0);
    // With no decimals the field's initial characters become six zeros and a point.
    EXPECT_EQ(std::u16string(l->iniChars().chars, 7), u"000000.");
    l->setScore(1234567);
    EXPECT_EQ(visibleTags(), "0123456");
    EXPECT_EQ(glyph(0)->position(), CGPointMake(4, 5));

    testsupport::LogCapture capture;
    // Nine decimals are refused with a log line; decimalPoints still reads 0, the value set just
    // before.
    l->setDecimalPoints(9);
    EXPECT_EQ(l->decimalPoints(), 0);
    EXPECT_TRUE(capture.contains("GameEngineScoreLabelBMFont: 9 decimals do not fit seven places"));
}
