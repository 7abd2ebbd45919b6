#include "framework/widgets/GameEngineLabelFit.h"

#include <algorithm>
#include <vector>

#include "engine/labels/QNLabelBMFont.h"
#include "platform/foundation/Utf8.h"

extern float globalContentScale;

namespace {

constexpr float kScaleStep = 0.05f;
// A box is met within this (points), as the label's sizes are sums of pixels divided by the scale.
constexpr float kSlack = 0.01f;

bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == 0xA0; }

bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// What a text can show at most, known from the glyphs' advances before anything is laid out. A
// glyph takes at least its advance plus the font's most negative kerning on its line, so a text
// whose glyphs take more than the lines hold cannot fit, whatever the wrapping. Blanks count at
// most nothing, since wrapping drops those at a break.
class Reach {
public:
    Reach(const QNBMFontConfiguration& font, const std::u16string& text, float mostRoom) {
        _share.push_back(0);
        _breaks.push_back(0);
        _keptBreaks.push_back(0);
        // Shares only grow when no glyph's share is negative: past the room, no longer start fits.
        const bool growing = font.leastAdvance() + font.leastKerning() >= 0;
        int breaks = 0, keptBreaks = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            if (!isBlank(text[i])) keptBreaks = breaks;
            if (text[i] == u'\n') ++breaks;
            _share.push_back(_share.back() + share(font, text, i));
            _breaks.push_back(breaks);
            _keptBreaks.push_back(keptBreaks);
            if (growing && float(_share.back()) > mostRoom) break;
        }
        _dots = 3 * share(font, u".", 0);
    }
    // How far the shares were counted: longer starts take more than the most room.
    size_t counted() const { return _share.size() - 1; }
    // Whether the first `length` characters may fit in `lines` lines of `room` pixels each: whole,
    // or with the blanks at their end dropped and dots after them.
    bool mayFit(size_t length, float room, int lines, bool dotted) const {
        if (length > counted()) return false;
        // Line ends that stand before a glyph: a text's last character opens no line, and dots
        // follow the last character that is no blank.
        const int breaks = dotted ? _keptBreaks[length] : length > 0 ? _breaks[length - 1] : 0;
        return breaks < lines && float(_share[length] + (dotted ? _dots : 0)) <= room * float(lines);
    }

private:
    static int share(const QNBMFontConfiguration& font, const std::u16string& text, size_t i) {
        const int shown = text[i] == u'\n' ? -1 : font.shownCharacter(text, i);
        const _BMFontDef* def = shown < 0 ? nullptr : font.fontDefForCharacter(uint16_t(shown));
        if (!def) return 0;
        const int least = def->xAdvance + font.leastKerning();
        return QNLabelBMFont::isWhitespace(text[i]) || def->rect.size.width <= 0 ? std::min(least, 0) : least;
    }

    std::vector<int> _share;       // pixels the first k characters take at least
    std::vector<int> _breaks;      // line ends among the first k characters
    std::vector<int> _keptBreaks;  // those before the last of them that is no blank
    int _dots = 0;
};

bool fits(CGSize size, float scale, float lineHeight, float width, int maxLines) {
    return size.width * scale <= width + kSlack && size.height <= lineHeight * float(maxLines) + kSlack;
}

}  // namespace

std::string gameEngineUTF8Prefix(const std::string& text, size_t most) { return platform::utf8Prefix(text, most); }

void gameEngineShowFitted(QNLabelBMFont* label, const GameEngineFittedText& fitted, float width) {
    if (!label) return;
    label->setString("");  // a new width lays out the text it holds: none
    label->setScale(fitted.scale);
    label->setWidth(width / fitted.scale);
    label->setString(fitted.text);
    if (fitted.text.empty()) label->setContentSize(CGSizeZero);  // an empty text keeps the last one's size
}

// The text is measured, never laid out, until the one that shows is known; it is laid out once.
// Only the start the glyphs' advances leave room for is measured, so the cost follows what shows.
GameEngineFittedText gameEngineFitLabel(QNLabelBMFont* label, const std::string& text, float width, int maxLines,
                                        float minScale) {
    if (!label) return {};
    const std::string bounded = gameEngineUTF8Prefix(text, kGameEngineLabelFitMaxBytes);
    const std::u16string full = qnUTF16FromUTF8(bounded);
    const bool whole = bounded.size() == text.size();
    minScale = std::clamp(minScale, kScaleStep, 1.0f);
    const QNBMFontConfiguration* font = label->configuration();
    const float contentScale = globalContentScale;
    const float lineHeight = font ? float(font->commonHeight()) / contentScale : 0;
    // A line's room in the font's pixels at a scale.
    auto room = [&](float scale) { return (width + kSlack) / scale * contentScale + 1; };

    auto show = [&](const std::u16string& shown, float scale) {
        const GameEngineFittedText fitted{qnUTF8FromUTF16(shown), scale};
        gameEngineShowFitted(label, fitted, width);
        return fitted;
    };
    if (!font) return show(full, 1);

    const Reach reach(*font, full, room(minScale) * float(maxLines));
    float scale = 1;
    for (int step = 1;; ++step) {
        if (whole && reach.mayFit(full.size(), room(scale), maxLines, false) &&
            fits(label->measure(full, width / scale), scale, lineHeight, width, maxLines))
            return show(full, scale);
        if (scale <= minScale) break;
        scale = std::max(minScale, 1 - kScaleStep * float(step));
    }

    // The longest start, cut between characters, that fits with the dots. A longer start takes no
    // less room laid out (but where the dots move a word to the next line), so halving the range
    // finds it; a start the advances rule out would not fit measured either, and is not measured.
    std::vector<size_t> cuts;
    for (size_t i = 0; i < full.size(); ++i)
        if (i == 0 || !isLowSurrogate(full[i])) cuts.push_back(i);
    auto ended = [&full](size_t cut) {
        std::u16string t = full.substr(0, cut);
        while (!t.empty() && isBlank(t.back())) t.pop_back();
        return t + u"...";
    };
    std::u16string best;
    size_t low = 0, high = cuts.size();
    while (low < high) {
        const size_t mid = low + (high - low) / 2;
        bool fitting = reach.mayFit(cuts[mid], room(scale), maxLines, true);
        std::u16string candidate;
        if (fitting) {
            candidate = ended(cuts[mid]);
            fitting = fits(label->measure(candidate, width / scale), scale, lineHeight, width, maxLines);
        }
        if (fitting) {
            best = std::move(candidate);
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return show(best, scale);
}
