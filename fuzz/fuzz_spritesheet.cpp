// Reading sprite-sheet lists from arbitrary bytes: through a file (the list's own texture name and
// folder rules) and as a dictionary, then looking every frame and alias up and removing them again.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/sprites/QNSpriteFrameCache.h"
#include "fuzz/FuzzSupport.h"
#include "platform/foundation/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::ScratchFile file(data, size, "sheet.plist");
    if (file.path().empty()) return 0;
    NSAutoreleasePool pool;
    QNSpriteFrameCache* cache = QNSpriteFrameCache::sharedSpriteFrameCache();
    // The frame cache is shared across inputs, so it is emptied before and after each one.
    cache->removeSpriteFrames();
    cache->addSpriteFramesWithFile(file.path());

    // The same bytes are parsed directly so the dictionary path runs too. It runs only when they
    // form a property list.
    auto list = platform::parsePlist(std::string(reinterpret_cast<const char*>(data), size));
    if (list) {
        cache->addSpriteFramesWithDictionary(*list, std::string("sheet.png"));
        std::vector<std::string> names;
        // Names come from the keys of "frames" and from each frame's "aliases" array, so the
        // lookups below also try aliases.
        if (const auto* frames = (*list)["frames"].dict()) {
            for (const auto& [name, frame] : *frames) {
                names.push_back(name);
                if (const auto* aliases = frame["aliases"].array())
                    for (const auto& alias : *aliases) names.push_back(alias.stringValue());
            }
        }
        for (const std::string& name : names) {
            // A name may not have been added, in which case the lookup gives null and is skipped.
            if (QNSpriteFrame* frame = cache->spriteFrameByName(name)) {
                volatile float sink = frame->rect().size.width + frame->offset().x + frame->originalSize().height;
                (void)sink;
                frame->description();
            }
        }
        // One name is removed on its own first, so the dictionary removal then meets an entry
        // already gone.
        if (!names.empty()) cache->removeSpriteFrameByName(names.back());
        cache->removeSpriteFramesFromDictionary(*list);
    }
    cache->removeSpriteFramesFromFile(file.path());
    cache->removeSpriteFrames();
    return 0;
}
