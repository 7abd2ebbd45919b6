/*
 * Builds a tile map node from a parsed QNTMXMapInfo. Both init paths run QNNode::init, zero the
 * content size, parse the map and then call buildWithMapInfo. buildWithMapInfo copies the sizes,
 * orientation, object groups and properties, then turns each visible layer into a QNTMXLayer child
 * through parseLayer. parseLayer uses tilesetForLayer to choose the layer's tileset. Lookups by
 * name or GID afterwards read only the children and the copied fields.
 */
#include "engine/tilemaps/QNTMXTiledMap.h"

#include <algorithm>

#include "platform/foundation/Log.h"

QNTMXTiledMap* QNTMXTiledMap::tiledMapWithTMXFile(const std::string& tmxFile) {
    auto* map = new QNTMXTiledMap();
    return autoreleasedIf(map, map->initWithTMXFile(tmxFile));
}

QNTMXTiledMap* QNTMXTiledMap::tiledMapWithXML(const std::string& tmxString, const std::string& resourcePath) {
    auto* map = new QNTMXTiledMap();
    return autoreleasedIf(map, map->initWithXML(tmxString, resourcePath));
}

bool QNTMXTiledMap::initWithTMXFile(const std::string& tmxFile) {
    if (!QNNode::init()) return false;
    setContentSize(CGSizeZero);
    QNTMXMapInfo* mapInfo = QNTMXMapInfo::formatWithTMXFile(tmxFile);
    if (!mapInfo) return false;
    buildWithMapInfo(mapInfo);
    return true;
}

bool QNTMXTiledMap::initWithXML(const std::string& tmxString, const std::string& resourcePath) {
    if (!QNNode::init()) return false;
    setContentSize(CGSizeZero);
    QNTMXMapInfo* mapInfo = QNTMXMapInfo::formatWithXML(tmxString, resourcePath);
    if (!mapInfo) return false;
    buildWithMapInfo(mapInfo);
    return true;
}

void QNTMXTiledMap::buildWithMapInfo(QNTMXMapInfo* mapInfo) {
    _mapSize = mapInfo->mapSize();
    _tileSize = mapInfo->tileSize();
    _mapOrientation = mapInfo->orientation();
    _objectGroups = mapInfo->objectGroups();
    _properties = mapInfo->properties();
    _tileProperties = mapInfo->tileProperties();

    // idx counts only the layers that were added, so z order and tag stay 0, 1, 2, ... even when a
    // layer is skipped.
    int idx = 0;
    for (QNTMXLayerInfo* layerInfo : mapInfo->layers()) {
        if (!layerInfo->visible()) continue;
        QNTMXLayer* child = parseLayer(layerInfo, mapInfo);
        if (!child) continue;
        addChild(child, idx, idx);
        const CGSize childSize = child->contentSize();
        const CGSize size = contentSize();
        // The map is as large as its largest layer in each direction. For example, layers of
        // 320x160 and 200x400 give 320x400.
        setContentSize(CGSizeMake(std::max(size.width, childSize.width), std::max(size.height, childSize.height)));
        ++idx;
    }
}

QNTMXLayer* QNTMXTiledMap::parseLayer(QNTMXLayerInfo* layerInfo, QNTMXMapInfo* mapInfo) {
    const std::string map = mapInfo->sourceName();
    if (!layerInfo->hasTiles()) {
        QNLog("quarnel: QNTMXTiledMap: %s: layer \"%s\" has no tile data that was read, skipped", map.c_str(),
              layerInfo->name().c_str());
        return nullptr;
    }
    QNTMXTilesetInfo* tileset = tilesetForLayer(layerInfo, mapInfo);
    if (!tileset) {
        QNLog("quarnel: QNTMXTiledMap: %s: layer \"%s\" has no tile of any tileset, skipped", map.c_str(),
              layerInfo->name().c_str());
        return nullptr;
    }
    QNTMXLayer* layer = QNTMXLayer::layerWithTilesetInfo(tileset, layerInfo, mapInfo);
    if (!layer) return nullptr;
    // The layer holds the tiles now.
    layerInfo->setOwnTiles(false);
    // If setupTiles fails, the layer is dropped, but the flag above has already been cleared.
    if (!layer->setupTiles()) return nullptr;
    return layer;
}

QNTMXTilesetInfo* QNTMXTiledMap::tilesetForLayer(QNTMXLayerInfo* layerInfo, QNTMXMapInfo* mapInfo) {
    // A tileset is picked by the tile that reaches furthest: the largest tile number decides.
    uint32_t largest = 0;
    bool any = false;
    for (uint32_t raw : layerInfo->tiles()) {
        // The flip bits are masked off first so that a flipped tile counts by its tile number.
        const uint32_t gid = raw & kQNTMXFlippedMask;
        if (gid == 0) continue;
        any = true;
        largest = std::max(largest, gid);
    }
    // A layer whose cells are all 0 (no tile) has no tileset.
    if (!any) return nullptr;
    std::vector<Ref<QNTMXTilesetInfo>>& tilesets = mapInfo->tilesets();
    // This scans from the last tileset backwards. For example, with first GIDs 1 and 65, a largest
    // GID of 70 picks the second tileset and a largest of 40 picks the first.
    for (auto it = tilesets.rbegin(); it != tilesets.rend(); ++it) {
        if (largest >= (*it)->firstGid()) return *it;
    }
    return nullptr;
}

QNTMXLayer* QNTMXTiledMap::layerNamed(const std::string& layerName) const {
    // _children may be null before any child is added. Children that are not QNTMXLayer are passed
    // over, and the first layer with the name wins.
    for (uint32_t i = 0; _children && i < _children->count(); ++i) {
        auto* layer = dynamic_cast<QNTMXLayer*>(_children->objectAtIndex(i));
        if (layer && layer->layerName() == layerName) return layer;
    }
    return nullptr;
}

QNTMXObjectGroup* QNTMXTiledMap::objectGroupNamed(const std::string& groupName) const {
    // The first group with that name is returned, in the order the map info listed them.
    for (QNTMXObjectGroup* group : _objectGroups) {
        if (group->groupName() == groupName) return group;
    }
    return nullptr;
}

std::string QNTMXTiledMap::propertyNamed(const std::string& propertyName) const {
    auto it = _properties.find(propertyName);
    return it == _properties.end() ? std::string() : it->second;
}

const QNTMXProperties* QNTMXTiledMap::propertiesForGID(uint32_t gid) const {
    // This is an exact key lookup and the gid is not masked here. The pointer stays valid until
    // _tileProperties is changed.
    auto it = _tileProperties.find(gid);
    return it == _tileProperties.end() ? nullptr : &it->second;
}
