/*
 * Turns one menu-file entry into a bitmap-font label that is hooked to a target layer and starts
 * hidden. The caption's escaped line breaks are unescaped and the font name is reduced before the
 * glyphs are built. The label is then placed inside a box of size.x by size.y centred on the
 * entry's position, using the two alignment codes and margins. Colour, opacity and rotation are
 * applied, and the computed spot is saved as its initial position.
 */
#include "framework/menus/GameEngineLabel.h"

#include "framework/menus/GameEngineMenuData.h"
#include "framework/menus/GameEngineMenuLayer.h"

_qnColor3B gameEngineMenuColor(int rgb) {
    // Unpacks 0xRRGGBB one byte per channel; 0x336699 gives red 0x33, green 0x66, blue 0x99.
    return _qnColor3B{uint8_t((rgb >> 16) & 0xFF), uint8_t((rgb >> 8) & 0xFF), uint8_t(rgb & 0xFF)};
}

GameEngineLabel* GameEngineLabel::labelFromDict(const platform::PlistValue& entry, GameEngineMenuLayer* target) {
    auto* label = new GameEngineLabel();
    // initFromDict's result is handed to autoreleasedIf, which decides whether the new label is
    // returned.
    return autoreleasedIf(label, label->initFromDict(entry, target));
}

namespace {
// The file writes a line break as the two characters backslash and n.
std::string withLineBreaks(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // The bounds check keeps a backslash at the very end as a plain character; "a\\nb" becomes
        // 'a', newline, 'b'.
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out += '\n';
            // Skips the 'n' that was just consumed as part of the pair.
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}
}  // namespace

bool GameEngineLabel::initFromDict(const platform::PlistValue& entry, GameEngineMenuLayer* target) {
    // Scale starts at 1 whatever the entry says.
    _initialScale = 1.0f;
    const std::string* caption = gameEngineMenuString(entry["caption"]);
    const std::string text = caption ? withLineBreaks(*caption) : std::string();
    const std::string* font = gameEngineMenuString(entry["font"]);
    // A missing or empty font gives an empty name, and initWithString then builds a label without
    // glyphs.
    const std::string fontName = font && !font->empty() ? gameEngineMenuReducedName(*font) : std::string();
    // A font that is named but does not reduce to a usable name fails init, so labelFromDict
    // returns nullptr.
    if (font && !font->empty() && fontName.empty()) return false;
    if (!initWithString(text, fontName)) return false;

    const float marginLeft = float(gameEngineMenuInt(entry["margin.left"]));
    const float marginTop = float(gameEngineMenuInt(entry["margin.top"]));
    const float marginRight = float(gameEngineMenuInt(entry["margin.right"]));
    const float marginBottom = float(gameEngineMenuInt(entry["margin.bottom"]));
    const int alignH = gameEngineMenuInt(entry["align.horizontal"]);
    const int alignV = gameEngineMenuInt(entry["align.vertical"]);
    const float w = float(gameEngineMenuInt(entry["size.x"]));
    const float h = float(gameEngineMenuInt(entry["size.y"]));
    const CGPoint p = gameEngineMenuPosition(entry);

    // Other alignment codes anchor at 0 and keep the box centre on that axis.
    CGPoint anchor{0, 0};
    CGPoint at = p;
    switch (alignH) {
        // Left-aligned: the anchor stays at x 0, so the text starts marginLeft inside the box's
        // left edge; p.x 100, w 40, margin 4 puts it at 84.
        case 0: at.x = p.x - w / 2 + marginLeft; break;
        case 1: anchor.x = 0.5f; break;
        // Right-aligned: the anchor is the text's right end, placed marginRight inside the box's
        // right edge.
        case 2: anchor.x = 1; at.x = p.x + w / 2 - marginRight; break;
        default: break;
    }
    switch (alignV) {
        // Top-aligned: with y growing upward, the text's top sits marginTop below the box's top
        // edge.
        case 0: anchor.y = 1; at.y = p.y + h / 2 - marginTop; break;
        case 1: anchor.y = 0.5f; break;
        // Bottom-aligned: anchor y stays 0, so the text's bottom sits marginBottom above the box's
        // bottom edge.
        case 2: at.y = p.y - h / 2 + marginBottom; break;
        default: break;
    }
    setAnchorPoint(anchor);
    setPosition(at);

    // A non-zero color.useFromFont keeps the font's own colours.
    if (gameEngineMenuInt(entry["color.useFromFont"]) == 0) setColor(gameEngineMenuColor(gameEngineMenuInt(entry["color"])));
    // Only the low byte is kept, so 300 becomes 44.
    setOpacity(uint8_t(gameEngineMenuInt(entry["opacity"]) & 0xFF));
    setRotation(float(gameEngineMenuInt(entry["rotation"])));

    _targetLayer = target;
    // Without a target the label is configured but not added to any layer.
    if (target) target->addChild(this, 0);
    // The saved position is the aligned point, not the raw entry position.
    _initialPosition = at;
    hide();
    return true;
}
