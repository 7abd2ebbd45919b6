#pragma once
// The simple tile map: a TGA image in which every pixel is one cell, its first byte naming the
// tile drawn there (0: none), and one tile image cut into equal tiles. One quad per non-empty cell,
// numbered column by column, in the atlas node's atlas.
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "engine/sprites/QNAtlasNode.h"
#include "engine/support/TGAlib.h"

// Raised when the map image cannot be loaded; `name` is "TileMapAtlasLoadTGA".
struct QNTileMapAtlasLoadTGAException : std::runtime_error {
    QNTileMapAtlasLoadTGAException() : std::runtime_error("TileMapAtas cannot load TGA file") {}
    const char* name() const { return "TileMapAtlasLoadTGA"; }
};

class QNTileMapAtlas : public QNAtlasNode {
public:
    // Autoreleased. Throws QNTileMapAtlasLoadTGAException (logged) when the map image does not
    // load or holds other than 24- or 32-bit pixels; nullptr (logged) when the tile image does not
    // load or is narrower than one tile.
    static QNTileMapAtlas* tileMapAtlasWithTileFile(const std::string& tile, const std::string& mapFile,
                                                    unsigned tileWidth, unsigned tileHeight);

    QNTileMapAtlas() = default;
    bool initWithTileFile(const std::string& tile, const std::string& mapFile, unsigned tileWidth,
                          unsigned tileHeight);

    void loadTGAfile(const std::string& file);
    void calculateItemsToRender();
    void updateAtlasValues() override;
    void updateAtlasValueAt(CGPoint pos, _qnColor3B value, unsigned index);

    // Cells outside the map, or after releaseMap(), are ignored (logged) and read as 0, 0, 0.
    // Only cells that hold a tile can be changed.
    void setTile(_qnColor3B tile, CGPoint pos);
    _qnColor3B tileAt(CGPoint pos);
    void releaseMap();

    const sImageTGA* tgaInfo() const { return _tgaInfo; }
    // "x,y" to the cell's quad.
    const std::unordered_map<std::string, unsigned>& posToAtlasIndex() const { return _posToAtlasIndex; }
    int itemsToRender() const { return _itemsToRender; }

protected:
    ~QNTileMapAtlas() override;

private:
    // The cell's first byte; nullptr (logged by `caller`) outside the map or after releaseMap().
    unsigned char* cellAt(CGPoint pos, const char* caller);

    sImageTGA* _tgaInfo = nullptr;
    unsigned _bytesPerPixel = 3;
    std::string _mapFile;
    std::unordered_map<std::string, unsigned> _posToAtlasIndex;
    int _itemsToRender = 0;
};
