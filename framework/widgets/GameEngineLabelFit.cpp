#include "framework/widgets/GameEngineLabelFit.h"

#include <algorithm>
#include <vector>

#include "engine/labels/QNLabelBMFont.h"
#include "platform/foundation/Utf8.h"

extern float globalContentScale;

namespace {

constexpr float kScaleStep = 0.05f;

bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == 0xA0; }

bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The text laid out at the scale, wrapped at the width in the label's own units.
void layOut(QNLabelBMFont* label, const std::u16string& text, float width, float scale) {
    if (label->scale() != scale || label->width() != width / scale) {
        label->setString("");  // a new width lays out the text it holds: none
        label->setScale(scale);
        label->setWidth(width / scale);
    }
    label->setString(qnUTF8FromUTF16(text));
}

bool fits(QNLabelBMFont* label, float width, int maxLines) {
    const QNBMFontConfiguration* font = label->configuration();
    const float lineHeight = font ? float(font->commonHeight()) / globalContentScale : 0;
    const CGSize size = label->contentSize();
    return size.width * label->scale() <= width + 0.01f && size.height <= lineHeight * float(maxLines) + 0.01f;
}

}  // namespace

std::string gameEngineUTF8Prefix(const std::string& text, size_t most) { return platform::utf8Prefix(text, most); }

void gameEngineFitLabel(QNLabelBMFont* label, const std::string& text, float width, int maxLines, float minScale) {
    if (!label) return;
    const std::string bounded = gameEngineUTF8Prefix(text, kGameEngineLabelFitMaxBytes);
    const std::u16string full = qnUTF16FromUTF8(bounded);
    const bool whole = bounded.size() == text.size();
    minScale = std::clamp(minScale, kScaleStep, 1.0f);

    float scale = 1;
    for (int step = 1;; ++step) {
        layOut(label, full, width, scale);
        if (whole && fits(label, width, maxLines)) return;
        if (scale <= minScale) break;
        scale = std::max(minScale, 1 - kScaleStep * float(step));
    }

    // The longest start, cut between characters, that fits with the dots. A longer start is never
    // shorter laid out, so halving the range finds it in a few layouts.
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
        layOut(label, ended(cuts[mid]), width, scale);
        if (fits(label, width, maxLines)) {
            best = ended(cuts[mid]);
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    layOut(label, best, width, scale);
    if (best.empty()) label->setContentSize(CGSizeZero);  // an empty text keeps the last one's size
}
