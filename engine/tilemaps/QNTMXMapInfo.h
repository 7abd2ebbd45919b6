#pragma once
// Reads a tile map as the Tiled editor saves it (a ".tmx" file, with tilesets inline or in their
// own ".tsx" files) into a plain description: sizes, tilesets, layers with their tile numbers,
// object groups and the properties of all of them. The tiled map node builds itself from it.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/tilemaps/QNTMXObjectGroup.h"
#include "platform/foundation/Geometry.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/NSXMLParser.h"

// A GID: the low 29 bits number the tile across all tilesets (0: no tile), the top three flip it.
inline constexpr uint32_t kQNTMXTileHorizontalFlag = 0x80000000u;
inline constexpr uint32_t kQNTMXTileVerticalFlag = 0x40000000u;
inline constexpr uint32_t kQNTMXTileDiagonalFlag = 0x20000000u;
inline constexpr uint32_t kQNTMXFlippedAll = 0xE0000000u;
// Tile cells all layers of one map may hold together (4 MiB of GIDs). One layer draws at most
// kQNTextureAtlasMaxQuads (16384) tiles, so this leaves room for layers 64 times sparser than that.
inline constexpr uint64_t kQNTMXMapMaxCells = uint64_t(1) << 20;
inline constexpr uint32_t kQNTMXFlippedMask = 0x1FFFFFFFu;
// XML one map reads, its tileset files counted at every reference: the most cells written as XML
// tiles of about 20 bytes each, with room.
inline constexpr size_t kQNTMXMapMaxBytes = size_t(32) << 20;
// What one map builds: layers, tilesets, object groups, objects, properties and tiles together (each
// some hundreds of bytes; a file of nothing but empty objects built 1.2 GB), and its layers (each
// a batch node drawn every frame).
inline constexpr size_t kQNTMXMapMaxItems = 65536;
inline constexpr size_t kQNTMXMapMaxLayers = 1024;

// Map orientations.
enum {
    QNTMXOrientationOrtho = 0,
    QNTMXOrientationHex = 1,
    QNTMXOrientationIso = 2,
};

// Encoding of the layer data being read (bits).
enum {
    QNTMXLayerAttribNone = 1 << 0,
    QNTMXLayerAttribBase64 = 1 << 1,
    QNTMXLayerAttribGzip = 1 << 2,
    QNTMXLayerAttribZlib = 1 << 3,
};

// The element that a "property" attaches to.
enum {
    QNTMXPropertyNone = 0,
    QNTMXPropertyMap = 1,
    QNTMXPropertyLayer = 2,
    QNTMXPropertyObjectGroup = 3,
    QNTMXPropertyObject = 4,
    QNTMXPropertyTile = 5,
};

class QNTMXLayerInfo : public NSObject {
public:
    QNTMXLayerInfo() = default;
    bool init() { return true; }

    const std::string& name() const { return _name; }
    void setName(const std::string& name) { _name = name; }
    CGSize layerSize() const { return _layerSize; }
    void setLayerSize(CGSize size) { _layerSize = size; }
    // width x height GIDs, row by row from the top row; empty when none were read.
    const std::vector<uint32_t>& tiles() const { return _tiles; }
    void setTiles(std::vector<uint32_t> tiles) { _tiles = std::move(tiles); }
    bool hasTiles() const { return !_tiles.empty(); }
    bool visible() const { return _visible; }
    void setVisible(bool visible) { _visible = visible; }
    uint8_t opacity() const { return _opacity; }
    void setOpacity(uint8_t opacity) { _opacity = opacity; }
    // A layer built from this info takes the tiles; clearing the flag lets them go here.
    bool ownTiles() const { return _ownTiles; }
    void setOwnTiles(bool own);
    unsigned minGID() const { return _minGID; }
    void setMinGID(unsigned gid) { _minGID = gid; }
    unsigned maxGID() const { return _maxGID; }
    void setMaxGID(unsigned gid) { _maxGID = gid; }
    QNTMXProperties& properties() { return _properties; }
    const QNTMXProperties& properties() const { return _properties; }
    // In tiles.
    CGPoint offset() const { return _offset; }
    void setOffset(CGPoint offset) { _offset = offset; }

protected:
    ~QNTMXLayerInfo() override = default;

private:
    std::string _name;
    CGSize _layerSize{};
    std::vector<uint32_t> _tiles;
    bool _visible = true;
    uint8_t _opacity = 255;
    bool _ownTiles = true;
    unsigned _minGID = 100000;
    unsigned _maxGID = 0;
    QNTMXProperties _properties;
    CGPoint _offset{};
};

class QNTMXTilesetInfo : public NSObject {
public:
    QNTMXTilesetInfo() = default;
    bool init() { return true; }

    // The tile's rectangle in the tileset image, in pixels (flag bits ignored). The zero rectangle
    // when the image holds no whole column of tiles, or the tiles have no width.
    CGRect rectForGID(uint32_t gid) const;

    const std::string& name() const { return _name; }
    void setName(const std::string& name) { _name = name; }
    unsigned firstGid() const { return _firstGid; }
    void setFirstGid(unsigned gid) { _firstGid = gid; }
    CGSize tileSize() const { return _tileSize; }
    void setTileSize(CGSize size) { _tileSize = size; }
    unsigned spacing() const { return _spacing; }
    void setSpacing(unsigned spacing) { _spacing = spacing; }
    unsigned margin() const { return _margin; }
    void setMargin(unsigned margin) { _margin = margin; }
    const std::string& sourceImage() const { return _sourceImage; }
    void setSourceImage(const std::string& image) { _sourceImage = image; }
    // Pixels; set by the layer that loads the image.
    CGSize imageSize() const { return _imageSize; }
    void setImageSize(CGSize size) { _imageSize = size; }

protected:
    ~QNTMXTilesetInfo() override = default;

private:
    std::string _name;
    unsigned _firstGid = 0;
    CGSize _tileSize{};
    unsigned _spacing = 0;
    unsigned _margin = 0;
    std::string _sourceImage;
    CGSize _imageSize{};
};

class QNTMXMapInfo : public NSObject, public NSXMLParserDelegate {
public:
    // Autoreleased; nullptr when the map cannot be read (logged).
    static QNTMXMapInfo* formatWithTMXFile(const std::string& tmxFile);
    // Files the text names are looked up below `resourcePath`.
    static QNTMXMapInfo* formatWithXML(const std::string& tmxString, const std::string& resourcePath);

    QNTMXMapInfo() = default;
    bool initWithTMXFile(const std::string& tmxFile);
    bool initWithXML(const std::string& tmxString, const std::string& resourcePath);
    void internalInit(const std::string& tmxFileName, const std::string& resourcePath);

    // Each answers NO (logged) when the text cannot be read or is not well-formed.
    bool parseXMLFile(const std::string& xmlFilename);
    bool parseXMLString(const std::string& xmlString);
    bool parseXMLData(std::string data);

    void parserDidStartElement(NSXMLParser* parser, const std::string& elementName,
                               const Attributes& attributes) override;
    void parserDidEndElement(NSXMLParser* parser, const std::string& elementName) override;
    void parserFoundCharacters(NSXMLParser* parser, const char* characters, size_t length) override;
    void parserParseErrorOccurred(NSXMLParser* parser, const std::string& error) override;

    // The name log lines give for the map (or the file being read while parsing).
    std::string sourceName() const;
    const std::string& filename() const { return _filename; }
    const std::string& resources() const { return _resources; }
    int orientation() const { return _orientation; }
    void setOrientation(int orientation) { _orientation = orientation; }
    CGSize mapSize() const { return _mapSize; }
    void setMapSize(CGSize size) { _mapSize = size; }
    CGSize tileSize() const { return _tileSize; }
    void setTileSize(CGSize size) { _tileSize = size; }
    std::vector<Ref<QNTMXLayerInfo>>& layers() { return _layers; }
    std::vector<Ref<QNTMXTilesetInfo>>& tilesets() { return _tilesets; }
    std::vector<Ref<QNTMXObjectGroup>>& objectGroups() { return _objectGroups; }
    QNTMXProperties& properties() { return _properties; }
    std::map<uint32_t, QNTMXProperties>& tileProperties() { return _tileProperties; }

protected:
    ~QNTMXMapInfo() override = default;

private:
    // A file named by the map ("source"), resolved below the map's own folder; "" (logged) when
    // the name is absolute or climbs out with "..".
    std::string pathForSource(const std::string& source, const char* what);
    void startTileset(const Attributes& a);
    void startObject(const Attributes& a);
    void endData();
    void decodeLayerData(QNTMXLayerInfo* layer);
    // Logs an element that came before the one it belongs to, once per kind and file.
    void ignoredElement(const std::string& element, const char* missing);
    // Names the map once as past one of its budgets; the map is then refused.
    void overBudget(const std::string& why);

    // Parse state.
    std::string _currentString;
    bool _storingCharacters = false;
    int _layerAttribs = QNTMXLayerAttribNone;
    int _parentElement = QNTMXPropertyNone;
    uint32_t _parentGID = 0;
    uint32_t _currentFirstGID = 0;
    std::vector<std::string> _elementStack;
    size_t _ignoreFrom = 0;        // elements this deep and deeper are skipped (0: none)
    bool _inData = false;
    bool _dataHasLayer = false;
    uint64_t _cellsRead = 0;       // tile cells of the layers read so far, against kQNTMXMapMaxCells
    bool _dataChunked = false;
    std::string _dataEncoding, _dataCompression;
    int _externalDepth = 0;        // inside a tileset file
    size_t _externalRoot = 0;      // stack depth of that file's root element
    std::string _currentFile;      // the file being read, for log lines
    bool _sawMap = false;
    size_t _bytesRead = 0;  // XML read so far, against kQNTMXMapMaxBytes
    size_t _items = 0;      // items built so far, against kQNTMXMapMaxItems
    size_t _layerCount = 0;
    bool _overBudget = false;
    std::set<std::string> _logged;

    std::string _filename;
    std::string _resources;
    int _orientation = QNTMXOrientationOrtho;
    CGSize _mapSize{};
    CGSize _tileSize{};
    std::vector<Ref<QNTMXLayerInfo>> _layers;
    std::vector<Ref<QNTMXTilesetInfo>> _tilesets;
    std::vector<Ref<QNTMXObjectGroup>> _objectGroups;
    QNTMXProperties _properties;
    std::map<uint32_t, QNTMXProperties> _tileProperties;
};
