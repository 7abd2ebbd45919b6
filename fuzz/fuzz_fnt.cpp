// Reading a bitmap-font description from arbitrary bytes, then looking up every glyph and pair.
#include <cstdint>
#include <string>

#include "engine/actions/QNBMFontConfiguration.h"
#include "fuzz/FuzzSupport.h"
#include "platform/foundation/NSObject.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = fuzzsupport::writeScratch(data, size, ".fnt");
    if (path.empty()) return 0;
    NSAutoreleasePool pool;
    QNBMFontConfiguration* c = QNBMFontConfiguration::configurationWithFNTFile(path);
    if (!c) return 0;
    for (const auto& [id, def] : c->fontDefDictionary()) {
        const _BMFontDef* found = c->fontDefForCharacter(uint16_t(id));
        if (!found || !c->characterSet().test(found->charID)) __builtin_trap();
    }
    for (const auto& [key, amount] : c->kerningDictionary()) {
        (void)amount;
        c->kerningAmount(uint16_t(uint32_t(key) >> 16), uint16_t(key));
    }
    (void)c->description();
    return 0;
}
