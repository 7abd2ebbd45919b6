#pragma once
// A text drawn with glyphs of a bitmap font: a sprite batch node holding one glyph sprite per
// character that has a glyph (tag and z order = the character's index in the displayed text), so
// the whole label draws in one call. Lays out with kerning, wraps at a width, aligns lines, and
// passes colour and opacity to its glyphs. Texts index UTF-16 code units.
// A character the font lacks shows the font's replacement glyph (U+FFFD) when it has one, unless
// it is a control, a blank, a mark that joins the letter before it or the second half of a pair.
// The label holds the sprites of the glyphs it shows and no others: those a new text no longer
// shows are released, so a long text once shown costs nothing after a short one replaced it.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/labels/QNLabelProtocol.h"
#include "engine/base/QNNodeRGBA.h"
#include "engine/sprites/QNSpriteBatchNode.h"
#include "engine/base/QNTypes.h"
#include "engine/labels/QNBMFontConfiguration.h"

class QNSprite;

enum { kQNLabelBMFontAlignmentLeft = 0, kQNLabelBMFontAlignmentCenter = 1, kQNLabelBMFontAlignmentRight = 2 };

class QNLabelBMFont : public QNColoured<QNSpriteBatchNode>, public QNLabelProtocol {
public:
    using QNSpriteBatchNode::addChild;
    using QNSpriteBatchNode::removeChild;

    static void purgeCachedData() { purgeFontConfigurationCache(); }

    // Autoreleased; nullptr when the font cannot be read.
    static QNLabelBMFont* labelWithString(const std::string& string, const std::string& fntFile);
    static QNLabelBMFont* labelWithString(const std::string& string, const std::string& fntFile, float width,
                                          int alignment);
    static QNLabelBMFont* labelWithString(const std::string& string, const std::string& fntFile, float width,
                                          int alignment, CGPoint imageOffset);

    QNLabelBMFont() = default;
    // No text and no font.
    bool init() override;
    bool initWithString(const std::string& string, const std::string& fntFile);
    bool initWithString(const std::string& string, const std::string& fntFile, float width, int alignment);
    bool initWithString(const std::string& string, const std::string& fntFile, float width, int alignment,
                        CGPoint imageOffset);

    // ---- text and layout ----
    void setString(const std::string& string) override { setString(string, true); }
    // Update off replaces the displayed text only (no wrapping or alignment pass).
    void setString(const std::string& string, bool updateLabel);
    std::string string() const override { return qnUTF8FromUTF16(_string); }
    const std::u16string& string16() const { return _string; }
    void createFontChars();
    void updateLabel();
    int kerningAmountForFirst(uint16_t first, uint16_t second) const;
    // The content size the label would take showing `text`, wrapped at `width` when that is above
    // 0, without placing a glyph: what fitting a text to a box measures with.
    CGSize measure(const std::u16string& text, float width) const;
    // One character's place in a layout.
    struct GlyphPlace;
    // Blanks and tabs: where wrapping breaks lines, dropping them at the break.
    static bool isWhitespace(char16_t c);
    void setWidth(float width);
    float width() const { return _width; }
    void setAlignment(int alignment);
    int alignment() const { return _alignment; }
    // A font that cannot be read leaves the current one in place.
    void setFntFile(const std::string& fntFile);
    const std::string& fntFile() const { return _fntFile; }
    QNBMFontConfiguration* configuration() const { return _configuration; }
    CGPoint imageOffset() const { return _imageOffset; }
    void setAnchorPoint(CGPoint anchorPoint) override;

    // ---- colour and opacity: the glyphs always follow the label ----
    void updateDisplayedColor(_qnColor3B parentColor) override;
    void updateDisplayedOpacity(uint8_t parentOpacity) override;
    void setOpacityModifyRGB(bool modify) override;
    bool doesOpacityModifyRGB() const override { return _opacityModifyRGB; }

protected:
    ~QNLabelBMFont() override = default;
    void applyString(const std::u16string& string, bool updateLabel);

    // Where each character of the text goes (in `places`, one per index); the content size.
    CGSize placeGlyphs(const std::u16string& text, std::vector<GlyphPlace>& places) const;
    // The displayed text's glyph sprites where `places` puts them: reused by index, made where
    // missing; every other glyph sprite is released.
    void showGlyphs(const std::vector<GlyphPlace>& places);

    std::u16string _string;
    std::string _fntFile;
    std::u16string _initialString;
    float _width = -1;
    int _alignment = kQNLabelBMFontAlignmentLeft;
    Ref<QNBMFontConfiguration> _configuration;
    bool _opacityModifyRGB = false;
    CGPoint _imageOffset{};
};
