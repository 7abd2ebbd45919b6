#include "engine/labels/QNLabelBMFont.h"

#include <vector>

#include "engine/sprites/QNSprite.h"
#include "engine/textures/QNTextureCache.h"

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

// The label's children by tag, read once per pass: a search of every child for each character made
// long texts quadratic. The first child with a tag is the one found, as getChildByTag finds it.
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
    QNSprite* at(size_t index) const { return index < _byTag.size() ? dynamic_cast<QNSprite*>(_byTag[index]) : nullptr; }
    void added(size_t index, QNNode* child) {
        if (index < _byTag.size() && !_byTag[index]) _byTag[index] = child;
    }

private:
    std::vector<QNNode*> _byTag;
};

// The font's atlas through the texture cache; an empty texture when the image does not load, so
// the batch always has one.
QNTexture2D* atlasTexture(QNBMFontConfiguration* configuration) {
    QNTexture2D* texture = nullptr;
    if (configuration && !configuration->atlasName().empty())
        texture = QNTextureCache::sharedTextureCache()->addImage(configuration->atlasName());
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

void QNLabelBMFont::setString(const std::string& string, bool update) { applyString(qnUTF16FromUTF8(string), update); }

void QNLabelBMFont::applyString(const std::u16string& string, bool update) {
    if (update) _initialString = string;
    else _string = string;

    QNArray* kids = children();
    for (uint32_t i = 0; kids && i < kids->count(); ++i) static_cast<QNNode*>(kids->objectAtIndex(i))->setVisible(false);

    createFontChars();
    if (update) updateLabel();
}

int QNLabelBMFont::kerningAmountForFirst(uint16_t first, uint16_t second) const {
    return _configuration ? _configuration->kerningAmount(first, second) : 0;
}

void QNLabelBMFont::createFontChars() {
    const size_t n = _string.size();
    if (n == 0 || !_configuration) return;
    const float s = globalContentScale;
    const int H = _configuration->commonHeight();

    int lines = 1;
    for (size_t i = 0; i + 1 < n; ++i)
        if (_string[i] == u'\n') ++lines;

    const int totalHeight = H * lines;
    int nextX = 0;
    int nextY = totalHeight - H;
    int longestLine = 0;
    uint16_t prev = 0xFFFF;
    const _BMFontDef* lastPlaced = nullptr;
    QNTexture2D* atlas = texture();
    GlyphIndex glyphs(this, n);

    for (size_t i = 0; i < n; ++i) {
        char16_t ch = _string[i];
        if (ch == u'\n') {
            nextX = 0;
            nextY -= H;
            continue;
        }
        if (!_configuration->characterSet().test(ch)) continue;
        int kerning = kerningAmountForFirst(prev, ch);
        const _BMFontDef* def = _configuration->fontDefForCharacter(ch);
        if (!def) continue;

        CGRect rect = CGRectMake(def->rect.origin.x / s + _imageOffset.x, def->rect.origin.y / s + _imageOffset.y,
                                 def->rect.size.width / s, def->rect.size.height / s);

        QNSprite* glyph = glyphs.at(i);
        if (glyph) {
            glyph->setVisible(true);
        } else {
            auto made = Ref<QNSprite>::adopt(new QNSprite());
            made->initWithTexture(atlas, rect);
            addChild(made, int(i), int(i));
            // A batch that cannot grow any more refuses the glyph (logged): the text ends here.
            if (made->parent() != this) break;
            glyphs.added(i, made);
            glyph = made;
            glyph->setOpacityModifyRGB(_opacityModifyRGB);
            glyph->updateDisplayedColor(_displayedColor);
            glyph->updateDisplayedOpacity(_displayedOpacity);
        }
        glyph->setTextureRect(rect, false, rect.size);

        float x = (nextX + def->xOffset + def->rect.size.width * 0.5f + kerning) / s;
        float y = (nextY + H - def->yOffset - def->rect.size.height * 0.5f) / s;
        glyph->setPosition(CGPointMake(x, y));

        nextX += def->xAdvance + kerning;
        if (nextX > longestLine) longestLine = nextX;
        prev = ch;
        lastPlaced = def;
    }

    float width = float(longestLine);
    if (lastPlaced && lastPlaced->xAdvance < lastPlaced->rect.size.width)
        width = longestLine + lastPlaced->rect.size.width - lastPlaced->xAdvance;
    setContentSize(CGSizeMake(width / s, totalHeight / s));
}

void QNLabelBMFont::updateLabel() {
    applyString(_initialString, false);
    if (_width > 0) wrapText();
    if (_alignment != kQNLabelBMFontAlignmentLeft) alignLines();
}

// Breaks lines between words where a glyph would end past the width. Characters without a glyph
// stay in their word, and a word that alone is wider than the width gets one break before it.
void QNLabelBMFont::wrapText() {
    std::u16string result, word;
    float lineStart = 0, wordStart = 0;
    bool hasLineStart = false, hasWordStart = false;
    bool wordOpensLine = false;
    GlyphIndex glyphs(this, _string.size());

    for (size_t j = 0; j < _string.size(); ++j) {
        char16_t ch = _string[j];
        QNSprite* glyph = glyphs.at(j);
        if (glyph && !glyph->visible()) glyph = nullptr;

        if (glyph) {
            float left = glyph->position().x - glyph->contentSize().width / 2;
            if (!hasWordStart) {
                wordStart = left;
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
            if (glyph && !wordOpensLine &&
                glyph->position().x + glyph->contentSize().width / 2 - lineStart > _width) {
                trimInPlace(result);
                result += u'\n';
                // The pending word opens the next line.
                hasLineStart = false;
                wordOpensLine = true;
            }
        }
    }
    result += word;
    applyString(result, false);
}

void QNLabelBMFont::alignLines() {
    std::vector<std::u16string> lines(1);
    for (char16_t c : _string) {
        if (isNewline(c)) lines.emplace_back();
        else lines.back() += c;
    }

    const float labelWidth = contentSize().width;
    GlyphIndex glyphs(this, _string.size());
    size_t base = 0, line = 0;
    for (const std::u16string& text : lines) {
        const size_t L = text.size();
        // The right edge of the line's last glyph.
        int lineWidth = 0;
        for (size_t m = L; m > 0; --m) {
            QNSprite* last = glyphs.at(base + line + m - 1);
            if (last && last->visible()) {
                lineWidth = int(last->position().x + last->contentSize().width / 2);
                break;
            }
        }

        float shift = 0;
        if (_alignment == kQNLabelBMFontAlignmentCenter) shift = labelWidth / 2 - float(lineWidth / 2);
        else if (_alignment == kQNLabelBMFontAlignmentRight) shift = labelWidth - float(lineWidth);

        if (shift != 0) {
            for (size_t m = 0; m < L; ++m) {
                QNSprite* glyph = glyphs.at(base + line + m);
                if (glyph) glyph->setPosition(CGPointMake(glyph->position().x + shift, glyph->position().y));
            }
        }
        base += L;
        ++line;
    }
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
