// Reading TMX maps from arbitrary text, through a map file and, in a second pass, from the text
// itself; every layer that reads is also cut into tile rectangles.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/tilemaps/QNTMXMapInfo.h"

namespace {
void touch(QNTMXMapInfo* info) {
    if (!info) return;
    volatile uint32_t sum = 0;
    for (QNTMXLayerInfo* layer : info->layers()) {
        for (uint32_t gid : layer->tiles()) sum = sum + gid;
        for (QNTMXTilesetInfo* set : info->tilesets()) {
            set->setImageSize(CGSizeMake(64, 64));
            if (!layer->tiles().empty()) set->rectForGID(layer->tiles().front());
        }
    }
    for (QNTMXObjectGroup* group : info->objectGroups()) group->objectNamed("a");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A folder of its own: names in the map resolve below it, where the map is the only file (so a
    // tileset naming "map.tmx" reads the map itself, which must be refused one level down).
    static const std::string folder = [] {
        std::string f = "/tmp/brondix_fuzz_tmx_" + std::to_string(getpid());
        mkdir(f.c_str(), 0700);
        return f;
    }();
    const std::string path = folder + "/map.tmx";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    const bool written = std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) != 0 || !written) return 0;

    NSAutoreleasePool pool;
    touch(QNTMXMapInfo::formatWithTMXFile(path));
    touch(QNTMXMapInfo::formatWithXML(std::string(reinterpret_cast<const char*>(data), size), folder));
    return 0;
}
