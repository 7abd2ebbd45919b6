// Reading TMX maps from arbitrary text, through a map file and, in a second pass, from the text
// itself; every layer that reads is also cut into tile rectangles.
#include <cstdint>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "engine/tilemaps/QNTMXMapInfo.h"

namespace {
// The text's tree, read twice (file and text), and each map's cells (4 MiB of GIDs at most, each layer
// inflated to exactly its cells) with the decoded and inflated buffers beside them.
size_t budget(size_t size) { return 64 * size + 2 * 3 * 4 * size_t(kQNTMXMapMaxCells) + (1u << 20); }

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
    // The scratch folder: names in the map resolve below it, where the map is the only file (so a
    // tileset naming "map.tmx" reads the map itself, which must be refused one level down).
    const fuzzsupport::ScratchFile map(data, size, "map.tmx");
    if (map.path().empty()) return 0;

    fuzzsupport::CostMeter meter(size, budget(size), "reading TMX maps");
    {
        NSAutoreleasePool pool;
        touch(QNTMXMapInfo::formatWithTMXFile(map.path()));
        touch(QNTMXMapInfo::formatWithXML(std::string(reinterpret_cast<const char*>(data), size),
                                          fuzzsupport::scratchFolder()));
    }
    return 0;
}
