#pragma once
// A text from outside in a bitmap-font label, held to a column: at most kGameEngineLabelFitMaxBytes
// of it are considered (cut where a character starts), wrapped at the column's width into at most
// `maxLines` lines, made smaller down to `minScale` when that is not enough, and at last ended with
// "..." where it no longer fits. The label's width, scale and text are set; its box, times its
// scale, then lies within `width` and `maxLines` lines. The texts tried are measured; only the one
// chosen is laid out, and the cost follows what it shows, not the length of the text given.
#include <cstddef>
#include <string>

class QNLabelBMFont;

// More than the widest column shows in two lines of the smallest font.
inline constexpr size_t kGameEngineLabelFitMaxBytes = 1024;

// The longest start of `text` of at most `most` bytes that ends where a UTF-8 character starts.
std::string gameEngineUTF8Prefix(const std::string& text, size_t most);

// What a fit chose: the text the label lays out (wrapping at the width / scale) and the scale.
struct GameEngineFittedText {
    std::string text;
    float scale = 1;
};

GameEngineFittedText gameEngineFitLabel(QNLabelBMFont* label, const std::string& text, float width, int maxLines,
                                        float minScale = 1);
// Shows what a fit chose in a label of the same font, at the same width, without fitting again.
void gameEngineShowFitted(QNLabelBMFont* label, const GameEngineFittedText& fitted, float width);
