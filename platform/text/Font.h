#pragma once
// Platform fonts through FreeType: a registry that maps the font names the game uses to TTF files,
// text measuring and drawing of 8-bit coverage with word wrap, alignment and truncation.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Geometry.h"

namespace platform {

// The platform's line-break modes, values as the engine passes them.
enum LineBreakMode {
    kLineBreakWordWrap = 0,
    kLineBreakCharacterWrap = 1,
    kLineBreakClip = 2,
    kLineBreakTruncateHead = 3,
    kLineBreakTruncateTail = 4,
    kLineBreakTruncateMiddle = 5,
};
enum TextAlignment { kTextAlignLeft = 0, kTextAlignCenter = 1, kTextAlignRight = 2 };

class FontFace;  // one loaded TTF, shared by every size

// A font of a given size; size is the em size in bitmap pixels.
class Font {
public:
    Font(std::shared_ptr<FontFace> face, float size) : _face(std::move(face)), _size(size) {}
    float size() const { return _size; }
    FontFace& face() const { return *_face; }
    // Height of one line: ascender to descender.
    float lineHeight() const;
    float ascender() const;

private:
    std::shared_ptr<FontFace> _face;
    float _size;
};

// The TTF file for a font name: the bundle first, then the system's DejaVu folder. "" when the name
// is unknown or its file is missing.
std::string fontFilePath(const std::string& name);
// nullptr when the name is unknown, the file is unreadable or the size is not positive.
std::shared_ptr<Font> fontWithName(const std::string& name, float size);

// Size of the text laid out in a box of the given size (use a huge value for "unlimited"):
// width of the widest line, height of the lines that fit (always at least one line).
CGSize sizeWithFont(const std::string& text, const Font& font, CGSize constrainedTo, int lineBreakMode);
// The lines of the text laid out in such a box, as drawTextInRect draws them: only those whose whole
// height fits (always at least one).
std::vector<std::string> linesOfText(const std::string& text, const Font& font, CGSize box, int lineBreakMode);
// Width of the text on one line, no wrapping; -1 for an unknown font.
float textWidth(const std::string& text, const std::string& fontName, float size);

// Draws white coverage into an 8-bit buffer (row stride in bytes, y down from the top): the text
// laid out as sizeWithFont does, in the rectangle, each line aligned in the rectangle's width.
void drawTextInRect(const std::string& text, const Font& font, CGRect rect, int lineBreakMode, int alignment,
                    uint8_t* coverage, int stride, int bitmapWidth, int bitmapHeight);

}  // namespace platform
