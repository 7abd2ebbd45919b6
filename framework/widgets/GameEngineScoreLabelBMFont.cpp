/*
 * Shows a score in a bitmap-font label through the shared seven-position field. Each field
 * position owns one child sprite, tagged with that position. A sprite is created the first time
 * its position needs one; after that, a new value only re-cuts, moves and shows or hides it.
 * Layout runs only when formatting reports a changed character, and leading zeros beyond the
 * field's minimum are hidden. The label starts with two decimals.
 */
#include "framework/widgets/GameEngineScoreLabelBMFont.h"

#include <algorithm>

#include "engine/base/QNDirector.h"
#include "engine/sprites/QNSprite.h"
#include "platform/foundation/Log.h"

GameEngineScoreLabelBMFont* GameEngineScoreLabelBMFont::labelWithString(const std::string& string,
                                                                       const std::string& fntFile) {
    auto* l = new GameEngineScoreLabelBMFont();
    return autoreleasedIf(l, l->initWithString(string, fntFile));
}

GameEngineScoreLabelBMFont* GameEngineScoreLabelBMFont::labelWithString(const std::string& string,
                                                                       const std::string& fntFile, float width,
                                                                       int alignment) {
    auto* l = new GameEngineScoreLabelBMFont();
    return autoreleasedIf(l, l->initWithString(string, fntFile, width, alignment));
}

bool GameEngineScoreLabelBMFont::initWithString(const std::string& string, const std::string& fntFile) {
    // Uses width -1 and left alignment.
    return initWithString(string, fntFile, -1, kQNLabelBMFontAlignmentLeft);
}

bool GameEngineScoreLabelBMFont::initWithString(const std::string& string, const std::string& fntFile, float width,
                                                int alignment) {
    if (!QNLabelBMFont::initWithString(string, fntFile, width, alignment)) return false;
    _decimalPoints = 2;
    resetIniChars();
    return true;
}

void GameEngineScoreLabelBMFont::setDecimalPoints(int decimals) {
    if (!GameEngineScoreField::validDecimals(decimals)) {
        QNLog("GameEngineScoreLabelBMFont: %d decimals do not fit seven places", decimals);
        return;
    }
    _decimalPoints = decimals;
    resetIniChars();
}

void GameEngineScoreLabelBMFont::setScore(float value) {
    _textLen = 0;
    const bool changed = _iniChars.format(value);
    // When no character changed, the glyphs and the size from the last layout stay as they are.
    _maxDigits = _iniChars.minimumShown;
    if (changed) createScoreFontChars();
}

void GameEngineScoreLabelBMFont::createScoreFontChars() {
    if (!_configuration) return;
    const int length = GameEngineScoreField::kLength;
    int first = 0;
    // Up to length - _maxDigits leading positions may hide, and only while they hold '0'. For
    // "0012.50" with _maxDigits 4, at most 3 may hide, and first stops at 2 on the '1'.
    const int mostHidden = _maxDigits > 6 ? 0 : length - _maxDigits;
    while (first < mostHidden && _iniChars.chars[first] == u'0') ++first;

    const float s = globalContentScale;
    const int commonHeight = _configuration->commonHeight();
    int pen = 0, longest = 0;
    uint16_t previous = 0xFFFF;
    const _BMFontDef* last = nullptr;
    for (int j = 0; j < length; ++j) {
        const uint16_t ch = uint16_t(_iniChars.chars[j]);
        // A character outside the font's set is skipped: its sprite is left as it was and it adds
        // no advance.
        if (!_configuration->characterSet().test(ch)) continue;
        const _BMFontDef* def = _configuration->fontDefForCharacter(ch);
        if (!def) continue;
        // Because the tag equals the field position, the sprite laid out for this position last
        // time is found again.
        auto* glyph = dynamic_cast<QNSprite*>(getChildByTag(j));
        if (j < first) {
            if (glyph) glyph->setVisible(false);
            continue;
        }
        const int kerning = kerningAmountForFirst(previous, ch);
        const CGRect rect = CGRectMake(def->rect.origin.x / s + _imageOffset.x, def->rect.origin.y / s + _imageOffset.y,
                                       def->rect.size.width / s, def->rect.size.height / s);
        if (glyph) {
            glyph->setVisible(true);
        } else {
            auto made = Ref<QNSprite>::adopt(new QNSprite());
            made->initWithTexture(texture(), rect);
            addChild(made, j, j);
            // When addChild did not take the sprite, layout stops here, and the size covers only
            // the glyphs placed so far.
            if (made->parent() != this) break;
            glyph = made;
            glyph->setOpacityModifyRGB(_opacityModifyRGB);
            glyph->updateDisplayedColor(_displayedColor);
            glyph->updateDisplayedOpacity(_displayedOpacity);
        }
        glyph->setTextureRect(rect, false, rect.size);
        // Positions are in font pixels divided by the content scale, at the glyph's centre. With s
        // = 2, pen 0, no kerning, offset 1 and width 20, x is 11 / 2 = 5.5. y is measured down
        // from the line's top.
        glyph->setPosition(CGPointMake((kerning + pen + def->xOffset + def->rect.size.width / 2) / s,
                                       (commonHeight - def->yOffset - def->rect.size.height / 2) / s));
        glyph->updateDisplayedColor(_displayedColor);
        glyph->updateDisplayedOpacity(_displayedOpacity);
        pen += kerning + def->xAdvance;
        longest = std::max(longest, pen);
        previous = ch;
        last = def;
    }
    // Glyphs of a longer initial text show nothing of the number.
    if (QNArray* children = this->children())
        for (uint32_t i = 0; i < children->count(); ++i)
            if (auto* node = dynamic_cast<QNNode*>(children->objectAtIndex(i)); node && node->tag() >= length)
                node->setVisible(false);
    float width = float(longest);
    // A last glyph wider than its advance widens the box to its right edge. A pen of 60, a width
    // of 14 and an advance of 12 give 62.
    if (last && last->xAdvance < last->rect.size.width) width = float(longest) + last->rect.size.width - last->xAdvance;
    // The size is in points and covers one line of the font's common height.
    setContentSize(CGSizeMake(width / s, float(commonHeight) / s));
}
