/*
 * The factory and init overloads differ only in which of box, alignments and line-break mode they
 * take. The box-first forms reorder their arguments and forward to the name-first forms. The
 * stored fields are the state that updateTexture and lines() read, and the setters write them. The
 * destructor is protected, so code outside the class and its subclasses cannot delete a label
 * directly.
 */
#pragma once
// A text rendered whole with a platform font into one texture and shown as a sprite. Every
// effective change of text, font, size, box or alignment renders the texture again.
#include <string>
#include <vector>

#include "engine/labels/QNLabelProtocol.h"
#include "engine/sprites/QNSprite.h"
#include "engine/textures/QNTexture2D.h"

class QNLabelTTF : public QNSprite, public QNLabelProtocol {
public:
    using QNSprite::initWithTexture;

    // Autoreleased; what a form leaves out is 0 (no box, left/top, word wrap).
    static QNLabelTTF* labelWithString(const std::string& string, const std::string& fontName, float fontSize);
    // This form leaves the vertical alignment at top and the line-break mode at word wrap.
    static QNLabelTTF* labelWithString(const std::string& string, const std::string& fontName, float fontSize,
                                       CGSize dimensions, QNTextAlignment hAlignment);
    static QNLabelTTF* labelWithString(const std::string& string, const std::string& fontName, float fontSize,
                                       CGSize dimensions, QNTextAlignment hAlignment,
                                       QNVerticalTextAlignment vAlignment);
    // This form takes a line-break mode and leaves the vertical alignment at top.
    static QNLabelTTF* labelWithString(const std::string& string, const std::string& fontName, float fontSize,
                                       CGSize dimensions, QNTextAlignment hAlignment, QNLineBreakMode lineBreakMode);
    static QNLabelTTF* labelWithString(const std::string& string, const std::string& fontName, float fontSize,
                                       CGSize dimensions, QNTextAlignment hAlignment,
                                       QNVerticalTextAlignment vAlignment, QNLineBreakMode lineBreakMode);
    // Older forms with the box first.
    static QNLabelTTF* labelWithString(const std::string& string, CGSize dimensions, QNTextAlignment hAlignment,
                                       const std::string& fontName, float fontSize) {
        return labelWithString(string, fontName, fontSize, dimensions, hAlignment);
    }
    static QNLabelTTF* labelWithString(const std::string& string, CGSize dimensions, QNTextAlignment hAlignment,
                                       QNLineBreakMode lineBreakMode, const std::string& fontName, float fontSize) {
        return labelWithString(string, fontName, fontSize, dimensions, hAlignment, lineBreakMode);
    }
    static QNLabelTTF* labelWithString(const std::string& string, CGSize dimensions, QNTextAlignment hAlignment,
                                       QNVerticalTextAlignment vAlignment, const std::string& fontName,
                                       float fontSize) {
        return labelWithString(string, fontName, fontSize, dimensions, hAlignment, vAlignment);
    }
    static QNLabelTTF* labelWithString(const std::string& string, CGSize dimensions, QNTextAlignment hAlignment,
                                       QNVerticalTextAlignment vAlignment, QNLineBreakMode lineBreakMode,
                                       const std::string& fontName, float fontSize) {
        return labelWithString(string, fontName, fontSize, dimensions, hAlignment, vAlignment, lineBreakMode);
    }

    QNLabelTTF() = default;
    // Empty text, "Helvetica", 12.
    bool init() override;
    bool initWithString(const std::string& string, const std::string& fontName, float fontSize);
    bool initWithString(const std::string& string, const std::string& fontName, float fontSize, CGSize dimensions,
                        QNTextAlignment hAlignment);
    bool initWithString(const std::string& string, const std::string& fontName, float fontSize, CGSize dimensions,
                        QNTextAlignment hAlignment, QNVerticalTextAlignment vAlignment);
    bool initWithString(const std::string& string, const std::string& fontName, float fontSize, CGSize dimensions,
                        QNTextAlignment hAlignment, QNLineBreakMode lineBreakMode);
    bool initWithString(const std::string& string, const std::string& fontName, float fontSize, CGSize dimensions,
                        QNTextAlignment hAlignment, QNVerticalTextAlignment vAlignment,
                        QNLineBreakMode lineBreakMode);
    // Only two box-first init forms exist; the forms with a vertical alignment have no box-first
    // init counterpart.
    bool initWithString(const std::string& string, CGSize dimensions, QNTextAlignment hAlignment,
                        const std::string& fontName, float fontSize) {
        return initWithString(string, fontName, fontSize, dimensions, hAlignment);
    }
    bool initWithString(const std::string& string, CGSize dimensions, QNTextAlignment hAlignment,
                        QNLineBreakMode lineBreakMode, const std::string& fontName, float fontSize) {
        return initWithString(string, fontName, fontSize, dimensions, hAlignment, lineBreakMode);
    }
    std::string description() const override;

    // Same text: nothing happens.
    void setString(const std::string& string) override;
    std::string string() const override { return _string; }
    // Setting a new font name re-renders only once a text has been set.
    void setFontName(const std::string& fontName);
    const std::string& fontName() const { return _fontName; }
    void setFontSize(float fontSize);
    float fontSize() const { return _fontSize; }
    // A box with a zero width or height means no box: the texture takes the size of the text.
    void setDimensions(CGSize dimensions);
    CGSize dimensions() const { return _dimensions; }
    void setHorizontalAlignment(QNTextAlignment alignment);
    QNTextAlignment horizontalAlignment() const { return _hAlignment; }
    void setVerticalAlignment(QNVerticalTextAlignment alignment);
    QNVerticalTextAlignment verticalAlignment() const { return _vAlignment; }
    // There is no setter for this field, so the line-break mode given at init stays in force.
    QNLineBreakMode lineBreakMode() const { return _lineBreakMode; }

    // Renders the text; false (the old texture stays) when the font gives no texture.
    bool updateTexture();
    // The lines its texture shows, as laid out in its box (none for an unknown font).
    std::vector<std::string> lines() const;

protected:
    ~QNLabelTTF() override = default;
    // Both init and setFontName store the result of this method, so it decides which name is kept
    // and compared.
    std::string getFontName(const std::string& fontName) const { return fontName; }

    // The zero default means no box until init or setDimensions sets one.
    CGSize _dimensions{};
    QNTextAlignment _hAlignment = kQNTextAlignmentLeft;
    QNVerticalTextAlignment _vAlignment = kQNVerticalTextAlignmentTop;
    std::string _fontName;
    // The size stays 0 until init sets it; updateTexture multiplies it by the content scale.
    float _fontSize = 0;
    QNLineBreakMode _lineBreakMode = kQNLineBreakModeWordWrap;
    std::string _string;
    // This stays false until the first setString. The setters check it so that no texture is
    // rendered before a text exists.
    bool _hasString = false;
};
