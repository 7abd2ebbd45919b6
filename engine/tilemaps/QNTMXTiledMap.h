#pragma once
// The node that shows a tile map read from a TMX file or text: one QNTMXLayer child per visible
// layer that can be drawn (z order and tag 0, 1, 2, ... in file order), plus the map's object
// groups and properties.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/base/QNNode.h"
#include "engine/tilemaps/QNTMXLayer.h"
#include "engine/tilemaps/QNTMXMapInfo.h"
#include "engine/tilemaps/QNTMXObjectGroup.h"

class QNTMXTiledMap : public QNNode {
public:
    // Autoreleased; nullptr (logged) when the map cannot be read. A layer that cannot be drawn is
    // left out with a log line.
    static QNTMXTiledMap* tiledMapWithTMXFile(const std::string& tmxFile);
    static QNTMXTiledMap* tiledMapWithXML(const std::string& tmxString, const std::string& resourcePath);

    QNTMXTiledMap() = default;
    bool initWithTMXFile(const std::string& tmxFile);
    bool initWithXML(const std::string& tmxString, const std::string& resourcePath);

    void buildWithMapInfo(QNTMXMapInfo* mapInfo);
    // nullptr (logged) for a layer without tiles, without a tileset or with too many tiles.
    QNTMXLayer* parseLayer(QNTMXLayerInfo* layerInfo, QNTMXMapInfo* mapInfo);
    // The last tileset whose first GID some tile of the layer reaches; nullptr when none.
    QNTMXTilesetInfo* tilesetForLayer(QNTMXLayerInfo* layerInfo, QNTMXMapInfo* mapInfo);

    QNTMXLayer* layerNamed(const std::string& layerName) const;
    QNTMXObjectGroup* objectGroupNamed(const std::string& groupName) const;
    // "" when the map has no property of that name.
    std::string propertyNamed(const std::string& propertyName) const;
    // nullptr when the tile has no properties.
    const QNTMXProperties* propertiesForGID(uint32_t gid) const;

    CGSize mapSize() const { return _mapSize; }
    CGSize tileSize() const { return _tileSize; }
    int mapOrientation() const { return _mapOrientation; }
    const std::vector<Ref<QNTMXObjectGroup>>& objectGroups() const { return _objectGroups; }
    const QNTMXProperties& properties() const { return _properties; }

protected:
    ~QNTMXTiledMap() override = default;

private:
    CGSize _mapSize{};
    CGSize _tileSize{};
    int _mapOrientation = QNTMXOrientationOrtho;
    std::vector<Ref<QNTMXObjectGroup>> _objectGroups;
    QNTMXProperties _properties;
    std::map<uint32_t, QNTMXProperties> _tileProperties;
};
