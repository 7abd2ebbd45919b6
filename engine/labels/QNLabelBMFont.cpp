#include "engine/labels/QNLabelBMFont.h"

#include <vector>

#include "engine/sprites/QNSprite.h"

extern float globalContentScale;

namespace {

bool isNewline(char16_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

// Blanks and tabs (the space separators), not line ends.
bool isWhitespace(char16_t c) {
    return c == u' ' || c == u'\t' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::u16string trimmed(const std::u16string& s) {
    size_t b = 0, e = s.size();
    while (b < e && isWhitespace(s[b])) ++b;
    while (e > b && isWhitespace(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// In place: a copy of the whole text at every break made wrapping quadratic.
void trimInPlace(std::u16string& s) {
    while (!s.empty() && isWhitespace(s.back())) s.pop_back();
    size_t b = 0;
    while (b < s.size() && isWhitespace(s[b])) ++b;
    if (b > 0) s.erase(0, b);
}

// The label's glyph sprites by tag (the first child with a tag, as getChildByTag finds it), read
// once per pass: a search of every child for each character made long texts quadratic.
class GlyphIndex {
public:
    GlyphIndex(const QNNode* label, size_t count) : _byTag(count, nullptr) {
        QNArray* kids = label->children();
        for (uint32_t i = 0; kids && i < kids->count(); ++i) {
            auto* child = static_cast<QNNode*>(kids->objectAtIndex(i));
            if (child->tag() >= 0 && size_t(child->tag()) < count && !_byTag[size_t(child->tag())])
                _byTag[size_t(child->tag())] = child;
        }
    }
    QNNode* at(size_t index) const { return index < _byTag.size() ? _byTag[index] : nullptr; }

private:
    std::vector<QNNode*> _byTag;
};

// The font's atlas, kept by its configuration; an empty texture when the image does not load, so
// the batch always has one.
QNTexture2D* atlasTexture(QNBMFontConfiguration* configuration) {
    QNTexture2D* texture = configuration ? configuration->atlasTexture() : nullptr;
    return texture ? texture : autoreleased(new QNTexture2D());
}

}  // namespace

QNLabelBMFont* QNLabelBMFont::labelWithString(const std::string& string, const std::string& fntFile) {
    return labelWithString(string, fntFile, -1, kQNLabelBMFontAlignmentLeft, CGPointZero);
}

QNLabelBMFont* QNLabelBMFont::labelWithString(const std::string& string, const std::string& fntFile, float width,
                                              int alignment) {
    return labelWithString(string, fntFile, width, alignment, CGPointZero);
}

QNLabelBMFont* QNLabelBMFont::labelWithString(const std::string& string, const std::string& fntFile, float width,
                                              int alignment, CGPoint imageOffset) {
    auto* label = new QNLabelBMFont();
    return autoreleasedIf(label, label->initWithString(string, fntFile, width, alignment, imageOffset));
}

bool QNLabelBMFont::init() { return initWithString("", "", -1, kQNLabelBMFontAlignmentLeft, CGPointZero); }

bool QNLabelBMFont::initWithString(const std::string& string, const std::string& fntFile) {
    return initWithString(string, fntFile, -1, kQNLabelBMFontAlignmentLeft, CGPointZero);
}

bool QNLabelBMFont::initWithString(const std::string& string, const std::string& fntFile, float width,
                                   int alignment) {
    return initWithString(string, fntFile, width, alignment, CGPointZero);
}

bool QNLabelBMFont::initWithString(const std::string& string, const std::string& fntFile, float width,
                                   int alignment, CGPoint imageOffset) {
    QNTexture2D* texture;
    if (!fntFile.empty()) {
        QNBMFontConfiguration* configuration = loadFontConfiguration(fntFile);
        if (!configuration) return false;
        _configuration = configuration;
        _fntFile = fntFile;
        texture = atlasTexture(configuration);
    } else {
        texture = autoreleased(new QNTexture2D());
    }
    std::u16string text = qnUTF16FromUTF8(string);
    if (!QNSpriteBatchNode::initWithTexture(texture, unsigned(text.size()))) return false;

    _width = width;
    _alignment = alignment;
    _displayedOpacity = _realOpacity = 255;
    _displayedColor = _realColor = qnWHITE;
    _cascadeOpacityEnabled = true;
    _cascadeColorEnabled = true;
    _contentSize = CGSizeZero;
    _opacityModifyRGB = texture->hasPremultipliedAlpha();
    QNNode::setAnchorPoint(CGPointMake(0.5f, 0.5f));
    _imageOffset = imageOffset;

    _initialString = text;
    applyString(text, true);
    return true;
}

// ---- text and layout ----

struct QNLabelBMFont::GlyphPlace {
    const _BMFontDef* def = nullptr;  // none: the character shows no glyph
    CGRect rect{};                    // in the atlas, points
    CGPoint position{};               // the glyph's centre in the label
    float left() const { return position.x - rect.size.width / 2; }
    float right() const { return position.x + rect.size.width / 2; }
};

namespace {

using GlyphPlaces = std::vector<QNLabelBMFont::GlyphPlace>;

// One layout's places, kept from call to call: labels lay out on the main thread only.
GlyphPlaces& scratchPlaces() {
    static GlyphPlaces kept;
    return kept;
}

// Breaks lines between words where a glyph would end past the width. Characters without a glyph
// stay in their word, and a word that alone is wider than the width gets one break before it.
std::u16string wrapped(const std::u16string& text, const GlyphPlaces& places, float width) {
    std::u16string result, word;
    float lineStart = 0, wordStart = 0;
    bool hasLineStart = false, hasWordStart = false;
    bool wordOpensLine = false;

    for (size_t j = 0; j < text.size(); ++j) {
        const char16_t ch = text[j];
        const QNLabelBMFont::GlyphPlace* glyph = places[j].def ? &places[j] : nullptr;
        if (glyph) {
            if (!hasWordStart) {
                wordStart = glyph->left();
                hasWordStart = true;
                wordOpensLine = !hasLineStart;
            }
            if (!hasLineStart) {
                lineStart = wordStart;
                hasLineStart = true;
            }
        }

        if (isNewline(ch)) {
            result += trimmed(word);
            result += ch;
            word.clear();
            hasWordStart = hasLineStart = false;
        } else if (isWhitespace(ch)) {
            result += word;
            result += ch;
            word.clear();
            hasWordStart = false;
        } else {
            word += ch;
            if (glyph && !wordOpensLine && glyph->right() - lineStart > width) {
                trimInPlace(result);
                result += u'\n';
                // The pending word opens the next line.
                hasLineStart = false;
                wordOpensLine = true;
            }
        }
    }
    result += word;
    return result;
}

// Each line moved by the alignment against the label's width, measured on its own glyphs.
void align(const std::u16string& text, GlyphPlaces& places, int alignment, float labelWidth) {
    size_t lineStart = 0;
    for (size_t end = 0; end <= text.size(); ++end) {
        if (end < text.size() && !isNewline(text[end])) continue;
        // The right edge of the line's last glyph.
        int lineWidth = 0;
        for (size_t m = end; m > lineStart; --m)
            if (places[m - 1].def) {
                lineWidth = int(places[m - 1].right());
                break;
            }
        float shift = 0;
        if (alignment == kQNLabelBMFontAlignmentCenter) shift = labelWidth / 2 - float(lineWidth / 2);
        else if (alignment == kQNLabelBMFontAlignmentRight) shift = labelWidth - float(lineWidth);
        if (shift != 0)
            for (size_t m = lineStart; m < end; ++m) places[m].position.x += shift;
        lineStart = end + 1;
    }
}

}  // namespace

void QNLabelBMFont::setString(const std::string& string, bool update) { applyString(qnUTF16FromUTF8(string), update); }

void QNLabelBMFont::applyString(const std::u16string& string, bool update) {
    // With the update the text is laid out once, wrapped and aligned: a layout of the text shown
    // before would be replaced at once.
    if (update) {
        _initialString = string;
        updateLabel();
    } else {
        _string = string;
        createFontChars();
    }
}

bool QNLabelBMFont::isWhitespace(char16_t c) { return ::isWhitespace(c); }

int QNLabelBMFont::kerningAmountForFirst(uint16_t first, uint16_t second) const {
    return _configuration ? _configuration->kerningAmount(first, second) : 0;
}

CGSize QNLabelBMFont::placeGlyphs(const std::u16string& text, std::vector<GlyphPlace>& places) const {
    const size_t n = text.size();
    places.assign(n, GlyphPlace{});
    const float s = globalContentScale;
    const int H = _configuration->commonHeight();

    int lines = 1;
    for (size_t i = 0; i + 1 < n; ++i)
        if (text[i] == u'\n') ++lines;

    const int totalHeight = H * lines;
    int nextX = 0;
    int nextY = totalHeight - H;
    int longestLine = 0;
    uint16_t prev = 0xFFFF;
    const _BMFontDef* lastPlaced = nullptr;
    const bool kerns = _configuration->hasKernings();

    for (size_t i = 0; i < n; ++i) {
        if (text[i] == u'\n') {
            nextX = 0;
            nextY -= H;
            continue;
        }
        const int shown = _configuration->shownCharacter(text, i);
        if (shown < 0) continue;
        const auto ch = uint16_t(shown);
        const int kerning = kerns ? _configuration->kerningAmount(prev, ch) : 0;
        const _BMFontDef* def = _configuration->fontDefForCharacter(ch);
        if (!def) continue;

        GlyphPlace& place = places[i];
        place.def = def;
        place.rect = CGRectMake(def->rect.origin.x / s + _imageOffset.x, def->rect.origin.y / s + _imageOffset.y,
                                def->rect.size.width / s, def->rect.size.height / s);
        place.position = CGPointMake((nextX + def->xOffset + def->rect.size.width * 0.5f + kerning) / s,
                                     (nextY + H - def->yOffset - def->rect.size.height * 0.5f) / s);

        nextX += def->xAdvance + kerning;
        if (nextX > longestLine) longestLine = nextX;
        prev = ch;
        lastPlaced = def;
    }

    float width = float(longestLine);
    if (lastPlaced && lastPlaced->xAdvance < lastPlaced->rect.size.width)
        width = longestLine + lastPlaced->rect.size.width - lastPlaced->xAdvance;
    return CGSizeMake(width / s, totalHeight / s);
}

void QNLabelBMFont::showGlyphs(const std::vector<GlyphPlace>& places) {
    const size_t n = places.size();
    // Sprites of glyphs no longer shown go: a long text's would be walked and drawn every frame.
    if (QNArray* kids = children()) {
        std::vector<bool> taken(n, false);
        std::vector<Ref<QNNode>> gone;
        for (uint32_t i = 0; i < kids->count(); ++i) {
            auto* child = static_cast<QNNode*>(kids->objectAtIndex(i));
            const int tag = child->tag();
            if (tag >= 0 && size_t(tag) < n && places[size_t(tag)].def && !taken[size_t(tag)]) taken[size_t(tag)] = true;
            else if (tag >= 0) gone.emplace_back(child);
            else child->setVisible(false);
        }
        for (auto it = gone.rbegin(); it != gone.rend(); ++it) removeChild(it->get(), true);
    }

    QNTexture2D* atlas = texture();
    GlyphIndex glyphs(this, n);
    for (size_t i = 0; i < n; ++i) {
        const GlyphPlace& place = places[i];
        if (!place.def) continue;
        auto* glyph = static_cast<QNSprite*>(glyphs.at(i));
        if (glyph) {
            glyph->setVisible(true);
        } else {
            auto made = Ref<QNSprite>::adopt(new QNSprite());
            made->initWithTexture(atlas, place.rect);
            addChild(made, int(i), int(i));
            // A batch that cannot grow any more refuses the glyph (logged): the text ends here.
            if (made->parent() != this) break;
            glyph = made;
            glyph->setOpacityModifyRGB(_opacityModifyRGB);
            glyph->updateDisplayedColor(_displayedColor);
            glyph->updateDisplayedOpacity(_displayedOpacity);
        }
        glyph->setTextureRect(place.rect, false, place.rect.size);
        glyph->setPosition(place.position);
    }
}

void QNLabelBMFont::createFontChars() {
    if (!_configuration) return;
    GlyphPlaces& places = scratchPlaces();
    const CGSize size = placeGlyphs(_string, places);
    showGlyphs(places);
    if (!_string.empty()) setContentSize(size);
}

CGSize QNLabelBMFont::measure(const std::u16string& text, float width) const {
    if (!_configuration || text.empty()) return contentSize();
    GlyphPlaces& places = scratchPlaces();
    CGSize size = placeGlyphs(text, places);
    if (width > 0) size = placeGlyphs(wrapped(text, places, width), places);
    return size;
}

// The initial text laid out, wrapped at the width and aligned; its glyph sprites placed once.
void QNLabelBMFont::updateLabel() {
    _string = _initialString;
    if (!_configuration) return;
    GlyphPlaces& places = scratchPlaces();
    CGSize size = placeGlyphs(_string, places);
    if (_width > 0) {
        _string = wrapped(_string, places, _width);
        size = placeGlyphs(_string, places);
    }
    if (!_string.empty()) setContentSize(size);
    if (_alignment != kQNLabelBMFontAlignmentLeft) align(_string, places, _alignment, contentSize().width);
    showGlyphs(places);
}

void QNLabelBMFont::setWidth(float width) {
    _width = width;
    updateLabel();
}

void QNLabelBMFont::setAlignment(int alignment) {
    _alignment = alignment;
    updateLabel();
}

void QNLabelBMFont::setFntFile(const std::string& fntFile) {
    if (fntFile == _fntFile && _configuration) return;
    // An unreadable font has been logged by the reader; the label keeps what it has.
    QNBMFontConfiguration* configuration = loadFontConfiguration(fntFile);
    if (!configuration) return;
    _fntFile = fntFile;
    _configuration = configuration;
    setTexture(atlasTexture(configuration));
    createFontChars();
}

void QNLabelBMFont::setAnchorPoint(CGPoint anchorPoint) {
    if (CGPointEqualToPoint(anchorPoint, _anchorPoint)) return;
    QNSpriteBatchNode::setAnchorPoint(anchorPoint);
    createFontChars();
}

// ---- colour and opacity ----

void QNLabelBMFont::updateDisplayedOpacity(uint8_t parentOpacity) {
    modulateOpacity(parentOpacity);
    passOpacityToChildren();
}

void QNLabelBMFont::updateDisplayedColor(_qnColor3B parentColor) {
    modulateColor(parentColor);
    passColorToChildren();
}

void QNLabelBMFont::setOpacityModifyRGB(bool modify) {
    _opacityModifyRGB = modify;
    QNArray* kids = children();
    for (uint32_t i = 0; kids && i < kids->count(); ++i)
        if (auto* c = dynamic_cast<QNRGBAProtocol*>(kids->objectAtIndex(i))) c->setOpacityModifyRGB(modify);
}
