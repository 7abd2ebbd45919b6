// Reading character-map descriptions (a property list naming the map image and its cells) from
// arbitrary bytes through a file.
#include <cstdint>
#include <string>

#include "engine/labels/QNLabelAtlas.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::ScratchFile file(data, size, "charmap.plist");
    if (file.path().empty()) return 0;
    if (auto map = QNLabelAtlas::readCharMapDescription(file.path())) {
        // The image is the description's folder joined with a name that stays below it.
        const std::string folder = file.path().substr(0, file.path().rfind('/') + 1);
        if (map->image.compare(0, folder.size(), folder) != 0 || map->image.find("/../") != std::string::npos)
            __builtin_trap();
    }
    return 0;
}
