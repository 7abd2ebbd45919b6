#pragma once
// One tile layer of a tile map: a sprite batch whose texture is the layer's tileset image. Every
// non-empty tile is one quad in the batch's atlas, written through one reused sprite, in ascending
// tile-index order; a tile becomes a child sprite only when asked for with tileAt().
#include <cstdint>
#include <string>
#include <vector>

#include "engine/sprites/QNSprite.h"
#include "engine/sprites/QNSpriteBatchNode.h"
#include "engine/support/qnArray.h"
#include "engine/tilemaps/QNTMXMapInfo.h"

// No quad: the tile is empty.
inline constexpr unsigned kQNTMXNoAtlasIndex = 0xFFFFFFFFu;

class QNTMXLayer : public QNSpriteBatchNode {
public:
    using QNSpriteBatchNode::addChild;
    using QNSpriteBatchNode::removeChild;

    // Autoreleased; nullptr (logged) when the layer has no tileset, no tile array of its size or
    // an image that does not load.
    static QNTMXLayer* layerWithTilesetInfo(QNTMXTilesetInfo* tilesetInfo, QNTMXLayerInfo* layerInfo,
                                            QNTMXMapInfo* mapInfo);

    QNTMXLayer() = default;
    bool initWithTilesetInfo(QNTMXTilesetInfo* tilesetInfo, QNTMXLayerInfo* layerInfo, QNTMXMapInfo* mapInfo);

    // Writes a quad for every non-empty tile, once; NO (logged, nothing written) when the tiles are
    // more than one atlas holds or the layer is set up already.
    bool setupTiles();
    void parseInternalProperties();
    // "" when the layer has no property of that name.
    std::string propertyNamed(const std::string& name) const;

    // Tile coordinates are whole numbers inside the layer, row 0 at the top. Calls with coordinates
    // outside the layer, or after releaseMap(), do nothing and answer nil or 0.
    QNSprite* tileAt(CGPoint pos);
    uint32_t tileGIDAt(CGPoint pos) { return tileGIDAt(pos, nullptr); }
    uint32_t tileGIDAt(CGPoint pos, uint32_t* flags);
    void setTileGID(uint32_t gid, CGPoint pos) { setTileGID(gid, pos, 0); }
    void setTileGID(uint32_t gid, CGPoint pos, uint32_t flags);
    void removeTileAt(CGPoint pos);

    // Points; pixels for the three by orientation.
    CGPoint positionAt(CGPoint pos);
    CGPoint positionForOrthoAt(CGPoint pos);
    CGPoint positionForIsoAt(CGPoint pos);
    CGPoint positionForHexAt(CGPoint pos);
    // An offset in tiles to pixels.
    CGPoint calculateLayerOffset(CGPoint offset);
    int vertexZForPos(CGPoint pos);

    // ---- tile machinery ----
    QNSprite* reusedTileWithRect(CGRect rect);
    void setupTileSprite(QNSprite* sprite, CGPoint pos, uint32_t gid);
    QNSprite* insertTileForGID(uint32_t gid, CGPoint pos);
    QNSprite* updateTileForGID(uint32_t gid, CGPoint pos);
    QNSprite* appendTileForGID(uint32_t gid, CGPoint pos);
    // Position in atlasIndexArray of a tile that owns a quad; kQNTMXNoAtlasIndex when none does.
    unsigned atlasIndexForExistantZ(unsigned z);
    // Where a new tile's quad goes: the first position holding a larger tile index.
    unsigned atlasIndexForNewZ(unsigned z);

    // Frees the tiles and the index; the quads stay and draw.
    void releaseMap();

    // Children come only from tileAt().
    void addChild(QNNode* child, int z, int tag) override;
    // Removing a tile sprite empties its tile.
    void removeChild(QNNode* child, bool cleanup) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;

    const std::string& layerName() const { return _layerName; }
    void setLayerName(const std::string& name) { _layerName = name; }
    CGSize layerSize() const { return _layerSize; }
    void setLayerSize(CGSize size) { _layerSize = size; }
    CGSize mapTileSize() const { return _mapTileSize; }
    void setMapTileSize(CGSize size) { _mapTileSize = size; }
    const std::vector<uint32_t>& tiles() const { return _tiles; }
    QNTMXTilesetInfo* tileset() const { return _tileset; }
    void setTileset(QNTMXTilesetInfo* tileset) { _tileset = tileset; }
    unsigned layerOrientation() const { return _layerOrientation; }
    void setLayerOrientation(unsigned orientation) { _layerOrientation = orientation; }
    QNTMXProperties& properties() { return _properties; }
    const QNTMXProperties& properties() const { return _properties; }
    uint8_t opacity() const { return _opacity; }
    uint32_t minGID() const { return _minGID; }
    uint32_t maxGID() const { return _maxGID; }
    int vertexZvalue() const { return _vertexZvalue; }
    bool useAutomaticVertexZ() const { return _useAutomaticVertexZ; }
    QNSprite* reusedTile() const { return _reusedTile; }
    // Tile indices owning quads, ascending; nullptr after releaseMap().
    const qnValueArray* atlasIndexArray() const { return _atlasIndexArray; }

protected:
    ~QNTMXLayer() override;

private:
    // The tile index of whole-number coordinates inside the layer; false (logged by `caller`)
    // outside it or after releaseMap().
    bool tileIndexAt(CGPoint pos, const char* caller, unsigned* index);
    // Writes a quad at position k of the index; false (logged) when the atlas is full.
    bool insertQuadAt(unsigned k, unsigned tileIndex);
    void shiftChildAtlasIndices(unsigned from, int by);

    Ref<QNTMXTilesetInfo> _tileset;
    std::string _mapName;  // for log lines
    std::string _layerName;
    CGSize _layerSize{};
    CGSize _mapTileSize{};
    std::vector<uint32_t> _tiles;
    unsigned _layerOrientation = QNTMXOrientationOrtho;
    QNTMXProperties _properties;
    uint8_t _opacity = 255;
    uint32_t _minGID = 0, _maxGID = 0;
    int _vertexZvalue = 0;
    bool _useAutomaticVertexZ = false;
    Ref<QNSprite> _reusedTile;
    qnValueArray* _atlasIndexArray = nullptr;
};
