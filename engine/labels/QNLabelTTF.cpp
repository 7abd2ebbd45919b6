/*
 * Every factory and init form fills in its defaults and funnels into the seven-argument
 * initWithString. That form sets the shader, stores the layout settings and calls setString, so
 * the first texture is rendered during init. Each setter compares the new value with the stored
 * one. When they differ and a text has been set, it calls updateTexture, which renders a fresh
 * texture at the global content scale and swaps it in. lines() repeats the texture's sizing rule
 * so that it reports the breaks the texture shows.
 */
#include "engine/labels/QNLabelTTF.h"

#include <cfloat>
#include <cstdio>
#include <memory>

#include "engine/textures/QNFileUtils.h"
#include "engine/gl/QNShaderCache.h"
#include "platform/display/DeviceProfile.h"
#include "platform/text/Font.h"

extern float globalContentScale;

QNLabelTTF* QNLabelTTF::labelWithString(const std::string& string, const std::string& fontName, float fontSize) {
    return labelWithString(string, fontName, fontSize, CGSizeZero, kQNTextAlignmentLeft, kQNVerticalTextAlignmentTop,
                           kQNLineBreakModeWordWrap);
}

QNLabelTTF* QNLabelTTF::labelWithString(const std::string& string, const std::string& fontName, float fontSize,
                                        CGSize dimensions, QNTextAlignment hAlignment) {
    return labelWithString(string, fontName, fontSize, dimensions, hAlignment, kQNVerticalTextAlignmentTop,
                           kQNLineBreakModeWordWrap);
}

QNLabelTTF* QNLabelTTF::labelWithString(const std::string& string, const std::string& fontName, float fontSize,
                                        CGSize dimensions, QNTextAlignment hAlignment,
                                        QNVerticalTextAlignment vAlignment) {
    return labelWithString(string, fontName, fontSize, dimensions, hAlignment, vAlignment, kQNLineBreakModeWordWrap);
}

QNLabelTTF* QNLabelTTF::labelWithString(const std::string& string, const std::string& fontName, float fontSize,
                                        CGSize dimensions, QNTextAlignment hAlignment, QNLineBreakMode lineBreakMode) {
    return labelWithString(string, fontName, fontSize, dimensions, hAlignment, kQNVerticalTextAlignmentTop,
                           lineBreakMode);
}

// All factory forms end here. The label is passed to autoreleasedIf together with the result of
// its init.
QNLabelTTF* QNLabelTTF::labelWithString(const std::string& string, const std::string& fontName, float fontSize,
                                        CGSize dimensions, QNTextAlignment hAlignment,
                                        QNVerticalTextAlignment vAlignment, QNLineBreakMode lineBreakMode) {
    auto* label = new QNLabelTTF();
    return autoreleasedIf(label,
                          label->initWithString(string, fontName, fontSize, dimensions, hAlignment, vAlignment,
                                                lineBreakMode));
}

bool QNLabelTTF::init() { return initWithString("", "Helvetica", 12); }

bool QNLabelTTF::initWithString(const std::string& string, const std::string& fontName, float fontSize) {
    return initWithString(string, fontName, fontSize, CGSizeZero, kQNTextAlignmentLeft, kQNVerticalTextAlignmentTop,
                          kQNLineBreakModeWordWrap);
}

bool QNLabelTTF::initWithString(const std::string& string, const std::string& fontName, float fontSize,
                                CGSize dimensions, QNTextAlignment hAlignment) {
    return initWithString(string, fontName, fontSize, dimensions, hAlignment, kQNVerticalTextAlignmentTop,
                          kQNLineBreakModeWordWrap);
}

bool QNLabelTTF::initWithString(const std::string& string, const std::string& fontName, float fontSize,
                                CGSize dimensions, QNTextAlignment hAlignment, QNVerticalTextAlignment vAlignment) {
    return initWithString(string, fontName, fontSize, dimensions, hAlignment, vAlignment, kQNLineBreakModeWordWrap);
}

bool QNLabelTTF::initWithString(const std::string& string, const std::string& fontName, float fontSize,
                                CGSize dimensions, QNTextAlignment hAlignment, QNLineBreakMode lineBreakMode) {
    return initWithString(string, fontName, fontSize, dimensions, hAlignment, kQNVerticalTextAlignmentTop,
                          lineBreakMode);
}

bool QNLabelTTF::initWithString(const std::string& string, const std::string& fontName, float fontSize,
                                CGSize dimensions, QNTextAlignment hAlignment, QNVerticalTextAlignment vAlignment,
                                QNLineBreakMode lineBreakMode) {
    // The sprite must be initialised before the shader and the texture can be set on it.
    if (!QNSprite::init()) return false;
    setShaderProgram(QNShaderCache::sharedShaderCache()->programForKey(kQNShader_PositionTextureColor));
    _dimensions = dimensions;
    _hAlignment = hAlignment;
    _vAlignment = vAlignment;
    _fontName = getFontName(fontName);
    _fontSize = fontSize;
    _lineBreakMode = lineBreakMode;
    // Clearing the text and the flag makes the equality check in setString miss, so even an empty
    // text, or a re-init with the same text, renders a texture.
    _string.clear();
    _hasString = false;
    setString(string);
    return true;
}

std::string QNLabelTTF::description() const {
    char buf[96];
    // If a very large font size makes the text longer, snprintf cuts it to fit the 96-byte buffer.
    std::snprintf(buf, sizeof buf, "<QNLabelTTF = %p | FontSize = %.1f>", (const void*)this, _fontSize);
    return buf;
}

void QNLabelTTF::setString(const std::string& string) {
    // Equal texts only: two texts that merely hash alike are still different.
    if (_hasString && string == _string) return;
    // The text is stored even when updateTexture then fails. The label then reports a text that
    // the old texture does not show.
    _string = string;
    _hasString = true;
    updateTexture();
}

void QNLabelTTF::setFontName(const std::string& fontName) {
    // getFontName returns its argument unchanged, so names are compared exactly as the caller
    // gives them.
    std::string name = getFontName(fontName);
    if (name == _fontName) return;
    _fontName = name;
    if (_hasString) updateTexture();
}

void QNLabelTTF::setFontSize(float fontSize) {
    // This is an exact float comparison, so 12.0 and 12.0001 count as different and the texture is
    // rendered again.
    if (fontSize == _fontSize) return;
    _fontSize = fontSize;
    if (_hasString) updateTexture();
}

void QNLabelTTF::setDimensions(CGSize dimensions) {
    // Before any text is set, a changed setting is only stored; the next setString renders with
    // it.
    if (CGSizeEqualToSize(dimensions, _dimensions)) return;
    _dimensions = dimensions;
    if (_hasString) updateTexture();
}

void QNLabelTTF::setHorizontalAlignment(QNTextAlignment alignment) {
    if (alignment == _hAlignment) return;
    _hAlignment = alignment;
    if (_hasString) updateTexture();
}

void QNLabelTTF::setVerticalAlignment(QNVerticalTextAlignment alignment) {
    if (alignment == _vAlignment) return;
    _vAlignment = alignment;
    if (_hasString) updateTexture();
}

std::vector<std::string> QNLabelTTF::lines() const {
    const float s = globalContentScale;
    // The font is loaded at the pixel size the texture uses, so the line breaks match what is
    // drawn.
    const std::shared_ptr<platform::Font> font = platform::fontWithName(_fontName, _fontSize * s);
    if (!font || !_hasString) return {};
    // As the texture lays it out: a box of no width or height takes the size of the text.
    if (_dimensions.width == 0 || _dimensions.height == 0)
        return platform::linesOfText(_string, *font, CGSizeMake(FLT_MAX, FLT_MAX), kQNLineBreakModeWordWrap);
    return platform::linesOfText(_string, *font, CGSizeMake(_dimensions.width * s, _dimensions.height * s),
                                 _lineBreakMode);
}

bool QNLabelTTF::updateTexture() {
    // Sizes are in points and are scaled into pixels: font size 12 and a 100x40 box at scale 2
    // render at 24 inside 200x80.
    const float s = globalContentScale;
    auto texture = Ref<QNTexture2D>::adopt(new QNTexture2D());
    bool ok;
    // A box with a zero side makes the texture take the size of the text. The alignments and the
    // line-break mode are then not passed.
    if (_dimensions.width == 0 || _dimensions.height == 0) {
        ok = texture->initWithString(_string, _fontName, _fontSize * s);
    } else {
        ok = texture->initWithString(_string, _fontName, _fontSize * s,
                                     CGSizeMake(_dimensions.width * s, _dimensions.height * s), _hAlignment,
                                     _vAlignment, _lineBreakMode);
    }
    // On failure the label keeps its current texture, and the unused new texture is released when
    // the Ref goes out of scope.
    if (!ok) return false;

    const bool tablet = platform::currentDeviceProfile().idiom == platform::DeviceIdiom::Tablet;
    // Only a scale of exactly 2 is tagged as a retina resolution; any other scale, such as 3, gets
    // the non-retina type.
    if (tablet) texture->setResolutionType(s == 2 ? kQNResolutioniPadRetinaDisplay : kQNResolutioniPad);
    else texture->setResolutionType(s == 2 ? kQNResolutioniPhoneRetinaDisplay : kQNResolutioniPhone);

    setTexture(texture);
    // The rect covers the whole new texture, so the sprite's size follows the rendered text.
    setTextureRect(CGRect{CGPointZero, texture->contentSize()});
    return true;
}
