/*
 * Draws one tile-map layer as a sprite batch over one tileset texture, with one quad per non-empty
 * cell. initWithTilesetInfo validates the layer and loads the image, and setupTiles adds the quads
 * once, in cell order. Edits keep three things in step: _tiles (raw gid and flip bits per cell,
 * indexed x + y * width), the atlas quads, and _atlasIndexArray. That array holds each quad's cell
 * index in ascending order, so a quad's atlas position is its cell's position there. tileAt
 * promotes a quad to a child sprite tagged with its cell, whose atlas index every insert or
 * removal must shift.
 */
#include "engine/tilemaps/QNTMXLayer.h"

#include <algorithm>
#include <cmath>

#include "engine/base/QNDirector.h"
#include "engine/gl/QNGLProgram.h"
#include "engine/gl/QNShaderCache.h"
#include "engine/textures/QNTextureCache.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"

namespace {
// Tileset rects are in pixels; dividing by the content scale gives points, so a 64 x 64 rect at
// scale 2 becomes 32 x 32.
CGRect scaledRect(CGRect r) {
    const float s = globalContentScale;
    return CGRectMake(r.origin.x / s, r.origin.y / s, r.size.width / s, r.size.height / s);
}
}  // namespace

QNTMXLayer* QNTMXLayer::layerWithTilesetInfo(QNTMXTilesetInfo* tilesetInfo, QNTMXLayerInfo* layerInfo,
                                             QNTMXMapInfo* mapInfo) {
    auto* layer = new QNTMXLayer();
    return autoreleasedIf(layer, layer->initWithTilesetInfo(tilesetInfo, layerInfo, mapInfo));
}

bool QNTMXLayer::initWithTilesetInfo(QNTMXTilesetInfo* tilesetInfo, QNTMXLayerInfo* layerInfo,
                                     QNTMXMapInfo* mapInfo) {
    if (!layerInfo || !mapInfo) return false;
    const std::string map = mapInfo->sourceName();
    const CGSize size = layerInfo->layerSize();
    // The cell count is computed in double so large sizes cannot wrap. The tile list must hold
    // exactly one entry per cell: a 100 x 50 layer needs 5000 entries.
    const double cells = double(size.width) * double(size.height);
    if (!layerInfo->hasTiles() || cells != double(layerInfo->tiles().size())) {
        QNLog("quarnel: QNTMXLayer: %s: layer \"%s\" has no tiles to draw", map.c_str(), layerInfo->name().c_str());
        return false;
    }
    if (!tilesetInfo) {
        QNLog("quarnel: QNTMXLayer: %s: layer \"%s\" uses no tileset", map.c_str(), layerInfo->name().c_str());
        return false;
    }
    QNTexture2D* texture = tilesetInfo->sourceImage().empty()
                               ? nullptr
                               : QNTextureCache::sharedTextureCache()->addImage(tilesetInfo->sourceImage());
    if (!texture) {
        QNLog("quarnel: QNTMXLayer: %s: layer \"%s\": cannot load the tileset image \"%s\"", map.c_str(),
              layerInfo->name().c_str(), tilesetInfo->sourceImage().c_str());
        return false;
    }
    // The atlas starts at about a third of the cells plus one, capped at one atlas: 100 cells give
    // 36 quads. setupTiles grows it when the layer needs more.
    const unsigned capacity = unsigned(std::min(cells * 0.35 + 1, double(kQNTextureAtlasMaxQuads)));
    if (!QNSpriteBatchNode::initWithTexture(texture, capacity)) return false;

    _mapName = map;
    _layerName = layerInfo->name();
    _layerSize = size;
    _tiles = layerInfo->tiles();
    _minGID = layerInfo->minGID();
    _maxGID = layerInfo->maxGID();
    _opacity = layerInfo->opacity();
    _properties = layerInfo->properties();
    _tileset = tilesetInfo;
    _mapTileSize = mapInfo->tileSize();
    _layerOrientation = unsigned(mapInfo->orientation());

    const CGPoint offset = calculateLayerOffset(layerInfo->offset());
    // Divided by the content scale, like every position this class gives its nodes.
    setPosition(CGPointMake(offset.x / globalContentScale, offset.y / globalContentScale));
    // No layer ever holds more quads than one atlas.
    _atlasIndexArray = valueArrayNew(unsigned(std::min(cells, double(kQNTextureAtlasMaxQuads))));
    setContentSize(CGSizeMake(_mapTileSize.width * _layerSize.width / globalContentScale,
                              _mapTileSize.height * _layerSize.height / globalContentScale));
    // These defaults hold until parseInternalProperties reads qn_vertexz during setupTiles.
    _useAutomaticVertexZ = false;
    _vertexZvalue = 0;
    return true;
}

QNTMXLayer::~QNTMXLayer() { valueArrayFree(_atlasIndexArray); }

void QNTMXLayer::releaseMap() {
    // Swapping with an empty vector releases the storage, which clear() would keep.
    std::vector<uint32_t>().swap(_tiles);
    valueArrayFree(_atlasIndexArray);
    // Nulled so later calls see the released state: tileIndexAt and setupTiles refuse, and atlas
    // lookups report no index.
    _atlasIndexArray = nullptr;
}

std::string QNTMXLayer::propertyNamed(const std::string& name) const {
    auto it = _properties.find(name);
    // A missing property yields an empty string, not an error.
    return it == _properties.end() ? std::string() : it->second;
}

// ---- building ----

bool QNTMXLayer::setupTiles() {
    // Must run once, after init; a non-empty index array means quads were already added. Cells are
    // counted as non-zero raw values, flags included, and the atlas is grown once to that count
    // before any quad goes in.
    if (!_atlasIndexArray) return false;
    if (_atlasIndexArray->num != 0) {
        QNLog("quarnel: QNTMXLayer: %s: layer \"%s\" is set up already", _mapName.c_str(), _layerName.c_str());
        return false;
    }
    const size_t tilesWithQuads = _tiles.size() - size_t(std::count(_tiles.begin(), _tiles.end(), 0u));
    if (tilesWithQuads > kQNTextureAtlasMaxQuads) {
        QNLog("quarnel: QNTMXLayer: %s: layer \"%s\" has %zu tiles, more than the %u one layer can draw; not drawn",
              _mapName.c_str(), _layerName.c_str(), tilesWithQuads, kQNTextureAtlasMaxQuads);
        return false;
    }
    if (tilesWithQuads > _textureAtlas->capacity()) _textureAtlas->resizeCapacity(unsigned(tilesWithQuads));

    QNTexture2D* texture = this->texture();
    _tileset->setImageSize(texture->contentSizeInPixels());
    texture->setAliasTexParameters();
    // Called before the loop because vertexZForPos, used for every tile, depends on the z settings
    // it makes.
    parseInternalProperties();

    const unsigned w = unsigned(_layerSize.width), h = unsigned(_layerSize.height);
    // Rows outer and columns inner visits cells in ascending index order. That lets
    // appendTileForGID append each quad while the index array stays sorted.
    for (unsigned y = 0; y < h; ++y) {
        for (unsigned x = 0; x < w; ++x) {
            const uint32_t gid = _tiles[x + size_t(y) * w];
            if (gid == 0) continue;
            // One failing tile stops the build and leaves the quads added so far.
            if (!appendTileForGID(gid, CGPointMake(float(x), float(y)))) return false;
            _minGID = std::min(gid, _minGID);
            _maxGID = std::max(gid, _maxGID);
        }
    }
    return true;
}

void QNTMXLayer::parseInternalProperties() {
    // qn_vertexz is either "automatic", which derives each tile's z from its position, or a number
    // used as the fixed z of every tile.
    auto it = _properties.find("qn_vertexz");
    if (it == _properties.end()) return;
    if (it->second == "automatic") {
        _useAutomaticVertexZ = true;
        QNGLProgram* program =
            QNShaderCache::sharedShaderCache()->programForKey(kQNShader_PositionTextureColorAlphaTest);
        // Without the alpha-test program, the layer keeps automatic z but also keeps its current
        // shader.
        if (!program) return;
        setShaderProgram(program);
        // The program is shared: the value holds for every node drawing with it.
        const float alpha = platform::PlistValue(propertyNamed("qn_alpha_func")).floatValue();
        // The program is made current first, since GL sets a uniform on the program in use.
        program->use();
        program->setUniformLocationWithF1(program->uniformLocationForName(kQNUniformAlphaTestValue), alpha);
    } else {
        _vertexZvalue = platform::PlistValue(it->second).intValue();
    }
}

// ---- positions ----

CGPoint QNTMXLayer::positionAt(CGPoint pos) {
    // Gives the cell's lower-left corner in points for the layer's orientation; an unknown
    // orientation yields the origin.
    CGPoint p{};
    switch (_layerOrientation) {
        case QNTMXOrientationOrtho:
            p = positionForOrthoAt(pos);
            break;
        case QNTMXOrientationIso:
            p = positionForIsoAt(pos);
            break;
        case QNTMXOrientationHex:
            p = positionForHexAt(pos);
            break;
        default:
            break;
    }
    return CGPointMake(p.x / globalContentScale, p.y / globalContentScale);
}

CGPoint QNTMXLayer::positionForOrthoAt(CGPoint pos) {
    // Rows are flipped so row 0 is at the top: with 10 rows of 32 pixels, row 0 sits at y = 288
    // and row 9 at y = 0.
    return CGPointMake(pos.x * _mapTileSize.width, (_layerSize.height - pos.y - 1) * _mapTileSize.height);
}

CGPoint QNTMXLayer::positionForIsoAt(CGPoint pos) {
    // With 64 x 32 tiles on a 10 x 10 layer, cell (0, 0) lands at (32*9, 16*18) = (288, 288), and
    // cell (9, 9) lands at (288, 0).
    return CGPointMake(_mapTileSize.width / 2 * (_layerSize.width + pos.x - pos.y - 1),
                       _mapTileSize.height / 2 * (_layerSize.height * 2 - pos.x - pos.y - 2));
}

CGPoint QNTMXLayer::positionForHexAt(CGPoint pos) {
    // Odd columns drop by half a tile, and columns are spaced three quarters of a tile apart:
    // column 1 of 64-pixel tiles sits at x = 48.
    const float diffY = int(pos.x) % 2 == 1 ? -_mapTileSize.height / 2 : 0;
    return CGPointMake(pos.x * _mapTileSize.width * 3 / 4, (_layerSize.height - pos.y - 1) * _mapTileSize.height + diffY);
}

CGPoint QNTMXLayer::calculateLayerOffset(CGPoint offset) {
    const float W = _mapTileSize.width, H = _mapTileSize.height;
    switch (_layerOrientation) {
        case QNTMXOrientationOrtho:
            // Offsets count in tiles; ortho y is negated to match the row flip in
            // positionForOrthoAt, and hex layers get no offset.
            return CGPointMake(offset.x * W, -offset.y * H);
        case QNTMXOrientationIso:
            return CGPointMake((W / 2) * (offset.x - offset.y), (H / 2) * (-offset.x - offset.y));
        default:
            return CGPointZero;
    }
}

int QNTMXLayer::vertexZForPos(CGPoint pos) {
    // Without automatic z, every tile gets the fixed value parsed from qn_vertexz, or 0.
    if (!_useAutomaticVertexZ) return _vertexZvalue;
    float z = 0;
    switch (_layerOrientation) {
        case QNTMXOrientationIso: {
            const unsigned maxVal = unsigned(_layerSize.width + _layerSize.height);
            // Farther cells get lower z: on a 10 x 10 layer, cell (0, 0) gives -20 and cell (9, 9)
            // gives -2.
            z = -(float(maxVal) - (pos.x + pos.y));
            break;
        }
        case QNTMXOrientationOrtho:
            // The top row gets -height and the bottom row gets -1.
            z = -(_layerSize.height - pos.y);
            break;
        default:
            break;
    }
    return int(z);
}

// ---- tile machinery ----

bool QNTMXLayer::tileIndexAt(CGPoint pos, const char* caller, unsigned* index) {
    // Shared guard for the tile calls: it refuses after releaseMap and outside the layer, logging
    // the caller's name. The test is written negated so NaN coordinates are refused too. Fractions
    // truncate: (2.7, 1.2) on a 10-wide layer is cell 12.
    if (!_atlasIndexArray) {
        QNLog("quarnel: QNTMXLayer: %s on layer \"%s\" after releaseMap ignored", caller, _layerName.c_str());
        return false;
    }
    if (!(pos.x >= 0 && pos.y >= 0 && pos.x < _layerSize.width && pos.y < _layerSize.height)) {
        QNLog("quarnel: QNTMXLayer: %s at (%g, %g) outside layer \"%s\" of %gx%g tiles ignored", caller, pos.x, pos.y,
              _layerName.c_str(), _layerSize.width, _layerSize.height);
        return false;
    }
    *index = unsigned(pos.x) + unsigned(pos.y) * unsigned(_layerSize.width);
    return true;
}

// One scratch sprite fills every new or rewritten quad. The sprite that appendTileForGID,
// insertTileForGID and updateTileForGID return is this same object, and the next such call
// reconfigures it.
QNSprite* QNTMXLayer::reusedTileWithRect(CGRect rect) {
    if (!_reusedTile) {
        _reusedTile = Ref<QNSprite>::adopt(new QNSprite());
        _reusedTile->initWithTexture(texture(), rect, false);
    } else {
        _reusedTile->setBatchNode(nullptr);
        _reusedTile->setTextureRect(rect, false, rect.size);
    }
    _reusedTile->setBatchNode(this);
    return _reusedTile;
}

void QNTMXLayer::setupTileSprite(QNSprite* sprite, CGPoint pos, uint32_t gid) {
    sprite->setPosition(positionAt(pos));
    sprite->setVertexZ(float(vertexZForPos(pos)));
    sprite->setAnchorPoint(CGPointZero);
    sprite->setOpacity(_opacity);
    // Flips and rotation are reset first because the sprite may be the reused one, still set up
    // for another tile.
    sprite->setFlipX(false);
    sprite->setFlipY(false);
    sprite->setRotation(0);

    if (gid & kQNTMXTileDiagonalFlag) {
        // Turned about the tile's centre.
        sprite->setAnchorPoint(CGPointMake(0.5f, 0.5f));
        const CGPoint p = positionAt(pos);
        const CGSize size = sprite->contentSize();
        // The half-size offset swaps width and height because the sprite is turned by 90 or 270
        // degrees about its centre.
        sprite->setPosition(CGPointMake(p.x + size.height / 2, p.y + size.width / 2));
        // Diagonal with horizontal gives 90 degrees, with vertical 270, with both 90 plus a
        // mirror, and alone 270 plus a mirror.
        const uint32_t flips = gid & (kQNTMXTileHorizontalFlag | kQNTMXTileVerticalFlag);
        if (flips == kQNTMXTileHorizontalFlag) {
            sprite->setRotation(90);
        } else if (flips == kQNTMXTileVerticalFlag) {
            sprite->setRotation(270);
        } else if (flips == (kQNTMXTileHorizontalFlag | kQNTMXTileVerticalFlag)) {
            sprite->setRotation(90);
            sprite->setFlipX(true);
        } else {
            sprite->setRotation(270);
            sprite->setFlipX(true);
        }
    } else {
        if (gid & kQNTMXTileHorizontalFlag) sprite->setFlipX(true);
        if (gid & kQNTMXTileVerticalFlag) sprite->setFlipY(true);
    }
}

bool QNTMXLayer::insertQuadAt(unsigned k, unsigned tileIndex) {
    // There are two caps: the most quads one atlas holds, and the size the index array was
    // allocated with in init.
    if (_atlasIndexArray->num >= kQNTextureAtlasMaxQuads || _atlasIndexArray->num >= _atlasIndexArray->max) {
        QNLog("quarnel: QNTMXLayer: %s: layer \"%s\" already draws %u tiles, the most one layer can; tile refused",
              _mapName.c_str(), _layerName.c_str(), _atlasIndexArray->num);
        return false;
    }
    const unsigned before = _textureAtlas->totalQuads();
    insertQuadFromSprite(_reusedTile, k);
    // The batch logs when its atlas cannot grow.
    if (_textureAtlas->totalQuads() != before + 1) return false;
    // The cell index goes in at the same position k as its quad, keeping the array parallel to the
    // atlas.
    valueArrayInsertAt(_atlasIndexArray, tileIndex, k);
    return true;
}

void QNTMXLayer::shiftChildAtlasIndices(unsigned from, int by) {
    if (!_children) return;
    for (uint32_t i = 0; i < _children->count(); ++i) {
        auto* sprite = static_cast<QNSprite*>(_children->objectAtIndex(i));
        // Children at or past the changed position move with the quads: inserting at 3 turns child
        // indices 3 and 5 into 4 and 6.
        if (sprite->atlasIndex() >= from) sprite->setAtlasIndex(unsigned(int(sprite->atlasIndex()) + by));
    }
}

QNSprite* QNTMXLayer::appendTileForGID(uint32_t gid, CGPoint pos) {
    const unsigned z = unsigned(pos.x) + unsigned(pos.y) * unsigned(_layerSize.width);
    QNSprite* tile = reusedTileWithRect(scaledRect(_tileset->rectForGID(gid)));
    setupTileSprite(tile, pos, gid);
    // Building walks the tiles in index order: every new quad goes last.
    if (!insertQuadAt(_atlasIndexArray->num, z)) return nullptr;
    return tile;
}

QNSprite* QNTMXLayer::insertTileForGID(uint32_t gid, CGPoint pos) {
    const unsigned z = unsigned(pos.x) + unsigned(pos.y) * unsigned(_layerSize.width);
    QNSprite* tile = reusedTileWithRect(scaledRect(_tileset->rectForGID(gid)));
    setupTileSprite(tile, pos, gid);
    // The insert position falls after any equal entry: with cells [2, 5, 9], a new cell 7 gets k =
    // 2 and the array becomes [2, 5, 7, 9].
    const unsigned k = atlasIndexForNewZ(z);
    if (!insertQuadAt(k, z)) return nullptr;
    // The tile sprites behind it moved up by one quad.
    shiftChildAtlasIndices(k, 1);
    _tiles[z] = gid;
    return tile;
}

QNSprite* QNTMXLayer::updateTileForGID(uint32_t gid, CGPoint pos) {
    const unsigned z = unsigned(pos.x) + unsigned(pos.y) * unsigned(_layerSize.width);
    const unsigned k = atlasIndexForExistantZ(z);
    if (k == kQNTMXNoAtlasIndex) return nullptr;
    QNSprite* tile = reusedTileWithRect(scaledRect(_tileset->rectForGID(gid)));
    setupTileSprite(tile, pos, gid);
    // Only cells that already have a quad reach this point; the quad at k is rewritten in place
    // through updateTransform.
    tile->setAtlasIndex(k);
    tile->setDirty(true);
    tile->updateTransform();
    _tiles[z] = gid;
    return tile;
}

unsigned QNTMXLayer::atlasIndexForExistantZ(unsigned z) {
    if (!_atlasIndexArray) return kQNTMXNoAtlasIndex;
    const uint32_t* begin = _atlasIndexArray->arr;
    const uint32_t* end = begin + _atlasIndexArray->num;
    // Binary search works because the array stays sorted: with [2, 5, 9], cell 5 gives 1 and cell
    // 6 gives kQNTMXNoAtlasIndex.
    const uint32_t* at = std::lower_bound(begin, end, z);
    return at != end && *at == z ? unsigned(at - begin) : kQNTMXNoAtlasIndex;
}

unsigned QNTMXLayer::atlasIndexForNewZ(unsigned z) {
    // Before setup or after releaseMap, the answer is 0.
    if (!_atlasIndexArray) return 0;
    const uint32_t* begin = _atlasIndexArray->arr;
    return unsigned(std::upper_bound(begin, begin + _atlasIndexArray->num, z) - begin);
}

// ---- tiles ----

uint32_t QNTMXLayer::tileGIDAt(CGPoint pos, uint32_t* flags) {
    // Flags are cleared first so a refused position reports gid 0 with no flags; the raw cell is
    // then split into its flip bits and its gid.
    if (flags) *flags = 0;
    unsigned index;
    if (!tileIndexAt(pos, "tileGIDAt", &index)) return 0;
    const uint32_t raw = _tiles[index];
    if (flags) *flags = raw & kQNTMXFlippedAll;
    return raw & kQNTMXFlippedMask;
}

QNSprite* QNTMXLayer::tileAt(CGPoint pos) {
    unsigned index;
    if (!tileIndexAt(pos, "tileAt", &index)) return nullptr;
    const uint32_t gid = _tiles[index];
    if ((gid & kQNTMXFlippedMask) == 0) return nullptr;
    // A cell promoted earlier is found by its tag, which is the cell index.
    if (auto* existing = dynamic_cast<QNSprite*>(getChildByTag(int(index)))) return existing;

    const unsigned k = atlasIndexForExistantZ(index);
    if (k == kQNTMXNoAtlasIndex) return nullptr;
    Ref<QNSprite> tile = Ref<QNSprite>::adopt(new QNSprite());
    tile->initWithTexture(texture(), scaledRect(_tileset->rectForGID(gid)));
    tile->setBatchNode(this);
    // Flips and turns too, so that the sprite's quad shows the tile as it was.
    setupTileSprite(tile, CGPointMake(std::floor(pos.x), std::floor(pos.y)), gid);
    // The new child takes over quad k rather than adding one, so the atlas and the index array
    // stay as they were.
    addSpriteWithoutQuad(tile, k, int(index));
    return tile;
}

void QNTMXLayer::setTileGID(uint32_t gid, CGPoint pos, uint32_t flags) {
    unsigned index;
    if (!tileIndexAt(pos, "setTileGID", &index)) return;
    // Floored so the tile sprite sits on the cell's corner, since positionAt expects whole cells.
    pos = CGPointMake(std::floor(pos.x), std::floor(pos.y));
    uint32_t currentFlags;
    const uint32_t currentGID = tileGIDAt(pos, &currentFlags);
    // Setting the same gid and flags does nothing.
    if (currentGID == gid && currentFlags == flags) return;
    const uint32_t gidAndFlags = gid | flags;

    // There are four cases: clearing the cell, filling an empty cell with a new quad, changing a
    // promoted child sprite, or rewriting the quad in place.
    if (gid == 0) {
        removeTileAt(pos);
    } else if (currentGID == 0) {
        insertTileForGID(gidAndFlags, pos);
    } else if (auto* sprite = dynamic_cast<QNSprite*>(getChildByTag(int(index)))) {
        const CGRect rect = scaledRect(_tileset->rectForGID(gid));
        sprite->setTextureRect(rect, false, rect.size);
        // Always set up again: new flags of 0 must clear the old flips.
        setupTileSprite(sprite, pos, gidAndFlags);
        _tiles[index] = gidAndFlags;
    } else {
        updateTileForGID(gidAndFlags, pos);
    }
}

void QNTMXLayer::removeTileAt(CGPoint pos) {
    unsigned index;
    if (!tileIndexAt(pos, "removeTileAt", &index)) return;
    // Empty cells, flag bits aside, have no quad to remove.
    if ((_tiles[index] & kQNTMXFlippedMask) == 0) return;
    const unsigned k = atlasIndexForExistantZ(index);
    if (k == kQNTMXNoAtlasIndex) return;
    _tiles[index] = 0;
    valueArrayRemoveAt(_atlasIndexArray, k);
    if (auto* sprite = dynamic_cast<QNSprite*>(getChildByTag(int(index)))) {
        // This calls the batch's own removeChild, because this class's removeChild would remove
        // the index array entry a second time.
        QNSpriteBatchNode::removeChild(sprite, true);
    } else {
        _textureAtlas->removeQuadAtIndex(k);
        // Children behind the removed quad move down by one.
        shiftChildAtlasIndices(k, -1);
    }
}

// ---- children ----

void QNTMXLayer::addChild(QNNode*, int, int) {
    // Child sprites enter only through tileAt, which ties each one to a quad and a cell; any other
    // node is refused with a log.
    QNLog("quarnel: QNTMXLayer: addChild is not supported on a tile layer; use tileAt");
}

void QNTMXLayer::removeChild(QNNode* child, bool cleanup) {
    if (!child || !_children || !_children->containsObject(child)) return;
    auto* sprite = static_cast<QNSprite*>(child);
    // A child's atlas index leads back to its cell through the index array. That cell is emptied
    // and the entry removed before the batch drops the quad.
    if (_atlasIndexArray && sprite->atlasIndex() < _atlasIndexArray->num) {
        const unsigned k = sprite->atlasIndex();
        const uint32_t index = _atlasIndexArray->arr[k];
        if (index < _tiles.size()) _tiles[index] = 0;
        valueArrayRemoveAt(_atlasIndexArray, k);
    }
    QNSpriteBatchNode::removeChild(child, cleanup);
}

void QNTMXLayer::removeAllChildrenWithCleanup(bool cleanup) {
    while (_children && _children->count() > 0) {
        // Removing the last child each time sends every child through removeChild's cell
        // bookkeeping.
        removeChild(static_cast<QNNode*>(_children->lastObject()), cleanup);
    }
}
