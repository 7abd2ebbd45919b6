/*
 * Draws a tile grid described by a TGA image, where each pixel is one cell. Every pixel whose
 * first byte is not zero gets one quad in the atlas, and that byte chooses the tile in the tile
 * image. initWithTileFile must run its steps in order: load the TGA, count the non-empty cells,
 * size the atlas to that count, then fill the quads. _posToAtlasIndex maps "x,y" to each quad so
 * setTile can redraw one cell later. releaseMap frees the pixels; after that tileAt and setTile
 * only log.
 */
#include "engine/tilemaps/QNTileMapAtlas.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "engine/base/QNDirector.h"
#include "engine/textures/QNFileUtils.h"
#include "platform/foundation/Log.h"

namespace {
// This turns a cell into a key such as "3,7" for (3, 7). 48 bytes hold two longs of at most 20
// characters each, plus the comma.
std::string cellKey(long x, long y) {
    char key[48];
    std::snprintf(key, sizeof key, "%ld,%ld", x, y);
    return key;
}
}  // namespace

QNTileMapAtlas* QNTileMapAtlas::tileMapAtlasWithTileFile(const std::string& tile, const std::string& mapFile,
                                                         unsigned tileWidth, unsigned tileHeight) {
    auto* atlas = new QNTileMapAtlas();
    // loadTGAfile throws when the map cannot be loaded. The atlas is released before the exception
    // goes on to the caller.
    try {
        return autoreleasedIf(atlas, atlas->initWithTileFile(tile, mapFile, tileWidth, tileHeight));
    } catch (...) {
        atlas->release();
        throw;
    }
}

bool QNTileMapAtlas::initWithTileFile(const std::string& tile, const std::string& mapFile, unsigned tileWidth,
                                      unsigned tileHeight) {
    // The quad count comes from the map, so it is read first.
    loadTGAfile(mapFile);
    calculateItemsToRender();
    if (!QNAtlasNode::initWithTileFile(tile, tileWidth, tileHeight, unsigned(_itemsToRender))) {
        QNLog("quarnel: QNTileMapAtlas: cannot make the tiles of %s from %s", mapFile.c_str(), tile.c_str());
        return false;
    }
    // A tile image narrower than one tile gives no columns. Without this check, updateAtlasValueAt
    // would divide by zero.
    if (_itemsPerRow == 0) {
        QNLog("quarnel: QNTileMapAtlas: tile image %s is narrower than one tile of %u points", tile.c_str(),
              tileWidth);
        return false;
    }
    _posToAtlasIndex.clear();
    // The index holds one entry for each quad.
    _posToAtlasIndex.reserve(size_t(_itemsToRender));
    updateAtlasValues();
    // The size is cells times tile size. For example, a 10x5 map of 32x32 tiles is 320x160 points.
    setContentSize(CGSizeMake(float(_tgaInfo->width) * float(_itemWidth), float(_tgaInfo->height) * float(_itemHeight)));
    return true;
}

QNTileMapAtlas::~QNTileMapAtlas() { freeTGAImage(_tgaInfo); }

void QNTileMapAtlas::loadTGAfile(const std::string& file) {
    // Any earlier image is freed first, so a second load replaces the first.
    freeTGAImage(_tgaInfo);
    _mapFile = file;
    const std::string path = QNFileUtils::sharedFileUtils()->fullPathForFilename(file);
    _tgaInfo = loadTGAFile(path.c_str());
    int status = _tgaInfo ? _tgaInfo->status : TGA_ERROR_MEMORY;
    // Cells are read as whole pixels of three or four bytes.
    if (status == TGA_OK) {
        if (_tgaInfo->pixelDepth == 24 || _tgaInfo->pixelDepth == 32) {
            _bytesPerPixel = _tgaInfo->pixelDepth / 8u;
        } else {
            // -1 marks a pixel depth that cannot be read, which is separate from the loader's own
            // status codes.
            status = -1;
        }
    }
    if (status != TGA_OK) {
        if (status == -1) {
            QNLog("quarnel: QNTileMapAtlas: map image %s has %u-bit pixels; 24 or 32 are needed", file.c_str(),
                  unsigned(_tgaInfo->pixelDepth));
        } else {
            QNLog("quarnel: QNTileMapAtlas: cannot load the map image %s (TGA status %d)", file.c_str(), status);
        }
        freeTGAImage(_tgaInfo);
        _tgaInfo = nullptr;
        // _tgaInfo is already null when this throws, so the destructor does not free the image a
        // second time.
        throw QNTileMapAtlasLoadTGAException();
    }
}

void QNTileMapAtlas::calculateItemsToRender() {
    _itemsToRender = 0;
    if (!_tgaInfo) return;
    // width x height cells, each _bytesPerPixel bytes apart.
    const size_t cells = size_t(_tgaInfo->width) * _tgaInfo->height;
    size_t count = 0;
    for (size_t i = 0; i < cells; ++i) {
        // Only the first byte of a pixel decides whether the cell is drawn.
        if (_tgaInfo->imageData[i * _bytesPerPixel] != 0) ++count;
    }
    // Far more than any atlas holds: the atlas then refuses it.
    _itemsToRender = int(std::min<size_t>(count, INT_MAX));
}

void QNTileMapAtlas::updateAtlasValues() {
    if (!_tgaInfo) return;
    unsigned total = 0;
    // The quad indices go down each column before moving right. For example, on a 2x2 map with all
    // cells set, (0,0)=0, (0,1)=1, (1,0)=2 and (1,1)=3.
    for (int x = 0; x < _tgaInfo->width; ++x) {
        for (int y = 0; y < _tgaInfo->height; ++y) {
            // The atlas was made for _itemsToRender quads, so no index goes past that count.
            if (total >= unsigned(_itemsToRender)) return;
            const unsigned char* cell = _tgaInfo->imageData + (x + size_t(y) * _tgaInfo->width) * _bytesPerPixel;
            if (cell[0] == 0) continue;
            updateAtlasValueAt(CGPointMake(float(x), float(y)), _qnColor3B{cell[0], cell[1], cell[2]}, total);
            _posToAtlasIndex[cellKey(x, y)] = total;
            ++total;
        }
    }
}

void QNTileMapAtlas::updateAtlasValueAt(CGPoint pos, _qnColor3B value, unsigned index) {
    QNTexture2D* texture = this->texture();
    if (!texture || _itemsPerRow == 0) return;
    // The texture is measured in pixels while tile sizes are in points, so the tile size is scaled
    // before dividing. For example, with a scale of 2, a 16-point tile and a 256-pixel-wide
    // texture, column 3 spans 96/256 = 0.375 to 0.5.
    const float s = globalContentScale;
    const float textureWide = float(texture->pixelsWide());
    const float textureHigh = float(texture->pixelsHigh());
    const float itemWidthInPixels = float(_itemWidth) * s;
    const float itemHeightInPixels = float(_itemHeight) * s;

    // The first byte numbers the tile row by row in the tile image. With 8 tiles per row, 19
    // selects column 3 of row 2.
    const unsigned column = value.r % _itemsPerRow;
    const unsigned row = value.r / _itemsPerRow;
    const float left = float(column) * itemWidthInPixels / textureWide;
    const float right = left + itemWidthInPixels / textureWide;
    const float top = float(row) * itemHeightInPixels / textureHigh;
    const float bottom = top + itemHeightInPixels / textureHigh;

    // Vertices are in points, with cell (x, y) placed at x times the tile width and y times the
    // tile height.
    const float x = float(int(pos.x)) * float(_itemWidth);
    const float y = float(int(pos.y)) * float(_itemHeight);
    const float W = float(_itemWidth), H = float(_itemHeight);
    _qnV3F_C4B_T2F_Quad quad{};
    quad.bl.vertices = {x, y, 0};
    quad.br.vertices = {x + W, y, 0};
    quad.tl.vertices = {x, y + H, 0};
    quad.tr.vertices = {x + W, y + H, 0};
    // The top vertices take the top of the tile in the image, at the smaller t value.
    quad.tl.texCoords = {left, top};
    quad.tr.texCoords = {right, top};
    quad.bl.texCoords = {left, bottom};
    quad.br.texCoords = {right, bottom};
    // Each quad takes the node's displayed color and opacity at the time it is written.
    const _qnColor4B color{_displayedColor.r, _displayedColor.g, _displayedColor.b, _displayedOpacity};
    quad.tl.colors = quad.tr.colors = quad.bl.colors = quad.br.colors = color;
    _textureAtlas->updateQuad(&quad, index);
}

unsigned char* QNTileMapAtlas::cellAt(CGPoint pos, const char* caller) {
    if (!_tgaInfo) {
        QNLog("quarnel: QNTileMapAtlas: %s after releaseMap ignored", caller);
        return nullptr;
    }
    // The test is written in negated form so that a NaN coordinate, which fails every comparison,
    // is also refused.
    if (!(pos.x >= 0 && pos.y >= 0 && pos.x < _tgaInfo->width && pos.y < _tgaInfo->height)) {
        QNLog("quarnel: QNTileMapAtlas: %s at (%g, %g) outside the %ux%u map %s ignored", caller, pos.x, pos.y,
              unsigned(_tgaInfo->width), unsigned(_tgaInfo->height), _mapFile.c_str());
        return nullptr;
    }
    return _tgaInfo->imageData + (size_t(pos.x) + size_t(pos.y) * _tgaInfo->width) * _bytesPerPixel;
}

void QNTileMapAtlas::setTile(_qnColor3B tile, CGPoint pos) {
    unsigned char* cell = cellAt(pos, "setTile");
    // Only cells that own a quad can change.
    if (!cell || cell[0] == 0) return;
    cell[0] = tile.r;
    cell[1] = tile.g;
    cell[2] = tile.b;
    auto it = _posToAtlasIndex.find(cellKey(long(pos.x), long(pos.y)));
    if (it != _posToAtlasIndex.end()) updateAtlasValueAt(pos, tile, it->second);
}

_qnColor3B QNTileMapAtlas::tileAt(CGPoint pos) {
    const unsigned char* cell = cellAt(pos, "tileAt");
    // Black {0, 0, 0} is returned both for a position outside the map and after releaseMap.
    return cell ? _qnColor3B{cell[0], cell[1], cell[2]} : _qnColor3B{0, 0, 0};
}

void QNTileMapAtlas::releaseMap() {
    // Only the pixels and the index are dropped. The quads already in the atlas are left as they
    // are, so the map keeps drawing but can no longer be read or changed.
    freeTGAImage(_tgaInfo);
    _tgaInfo = nullptr;
    _posToAtlasIndex.clear();
}
