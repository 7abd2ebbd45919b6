// Reading bitmap-font ".fnt" files from arbitrary bytes through a file, and the UTF-8/UTF-16
// conversions labels apply to outside text.
#include <cstdint>
#include <string>

#include "engine/labels/QNLabelProtocol.h"
#include "engine/labels/QNBMFontConfiguration.h"
#include "fuzz/FuzzSupport.h"

namespace {
// The text in UTF-8 and UTF-16 (up to 3 bytes a unit), the file read, and its glyphs (at most one per
// UTF-16 unit) and kerning pairs (one per line of the file).
size_t budget(size_t size) { return 64 * size + (4u << 20); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::CostMeter meter(size, budget(size), "reading .fnt files");
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Whatever comes in, one round trip gives text that a second leaves alone.
    const std::string once = qnUTF8FromUTF16(qnUTF16FromUTF8(text));
    if (qnUTF8FromUTF16(qnUTF16FromUTF8(once)) != once) __builtin_trap();
    std::u16string units(size / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i) units[i] = char16_t(data[2 * i] | (data[2 * i + 1] << 8));
    qnUTF16FromUTF8(qnUTF8FromUTF16(units));

    fuzzsupport::ScratchFile file(data, size, "input.fnt");
    const std::string& path = file.path();
    if (path.empty()) return 0;
    {
        NSAutoreleasePool pool;
        if (QNBMFontConfiguration* font = QNBMFontConfiguration::configurationWithFNTFile(path)) {
            for (uint16_t c : {uint16_t(0), uint16_t('A'), uint16_t(0xFFFF)}) {
                font->fontDefForCharacter(c);
                font->kerningAmount(c, uint16_t('A'));
            }
            font->description();
        }
    }
    return 0;
}
