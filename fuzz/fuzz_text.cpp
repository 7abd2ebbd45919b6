// Text layout from arbitrary strings, boxes and modes: measured, drawn into a small coverage bitmap
// and measured on one line, then shortened as player names are. Six header bytes, then the text:
//   0: line-break mode (0..5) and alignment (0..2);
//   1: font and size (size 0 gives no font);
//   2-3: box width in eighths of a point, from -16; 0xFFFF: unlimited; 0xFFFE: not a number;
//   4: box height in lines' worth of 4 points; 0: unlimited;
//   5: where the box starts in the bitmap.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/services/GameEngineMisc.h"
#include "platform/foundation/Log.h"
#include "platform/text/Font.h"

namespace {

void quiet(const std::string&, void*) {}

const char* const kFonts[] = {"Helvetica", "Marker Felt", "DejaVu Serif", "DejaVu Sans Mono"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    platform::setLogSink(quiet, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6) return 0;
    const int mode = data[0] % 6, alignment = (data[0] / 6) % 3;
    const char* fontName = kFonts[data[1] % 4];
    const float fontSize = float(data[1] / 4);
    const unsigned widthCode = unsigned(data[2]) << 8 | data[3];
    const float width = widthCode == 0xFFFF ? FLT_MAX : widthCode == 0xFFFE ? NAN : float(widthCode) / 8 - 16;
    const float height = data[4] == 0 ? FLT_MAX : float(data[4]) * 4;
    const float originX = float(int(data[5] & 0x0F) - 4), originY = float(int(data[5] >> 4) - 4);
    const std::string text(reinterpret_cast<const char*>(data + 6), size - 6);

    std::shared_ptr<platform::Font> font = platform::fontWithName(fontName, fontSize);
    if (font) {
        const CGSize measured = platform::sizeWithFont(text, *font, CGSizeMake(width, height), mode);
        if (!text.empty() && !(measured.height > 0)) __builtin_trap();
        const int W = 256, H = 64;
        std::vector<uint8_t> coverage(size_t(W) * H);
        platform::drawTextInRect(text, *font, CGRectMake(originX, originY, width, height), mode, alignment,
                                 coverage.data(), W, W, H);
    }
    platform::textWidth(text, fontName, fontSize);

    GameEngineMisc* misc = GameEngineMisc::Instance();
    const int limit = int(std::isfinite(width) ? std::clamp(width, -1e6f, 1e6f) : 1e6f);
    misc->getShortPlayerName(text, fontName, int(fontSize), limit, data[0] & 1);
    return 0;
}
