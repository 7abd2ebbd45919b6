/*
 * Builds a tile map description from TMX XML, as the delegate of an event-driven XML parser:
 * start-element events create layers, tilesets, object groups, objects and properties, character
 * events collect layer data, and end-element events close scopes and decode that data.
 * initWithTMXFile() and initWithXML() call internalInit() first, then parse. A tileset named by a
 * source attribute is parsed by a second parser that shares this object's state, so its tileset
 * lands in _tilesets as if written inline. Caps on XML bytes, layers, items and tile cells stop
 * the parse of oversized maps. Base64 layer data, optionally gzip or zlib, becomes 32-bit
 * little-endian tile GIDs.
 */
#include "engine/tilemaps/QNTMXMapInfo.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "engine/support/ZipUtils.h"
#include "engine/support/base64.h"
#include "engine/textures/QNFileUtils.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"

namespace {

using Attributes = NSXMLParserDelegate::Attributes;

// A pointer into the map, null when the attribute is absent, so callers can tell an absent
// attribute from an empty one.
const std::string* attribute(const Attributes& a, const char* name) {
    auto it = a.find(name);
    return it == a.end() ? nullptr : &it->second;
}

std::string stringAttribute(const Attributes& a, const char* name) {
    const std::string* s = attribute(a, name);
    return s ? *s : std::string();
}

// The six C whitespace characters, tested directly rather than through the locale-dependent
// library call.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Leading decimal digits after blanks and a sign, held to the int range; 0 when absent.
int intAttribute(const Attributes& a, const char* name) {
    const std::string* s = attribute(a, name);
    if (!s) return 0;
    size_t i = 0;
    while (i < s->size() && isSpace((*s)[i])) ++i;
    bool negative = false;
    // Only one sign is consumed: "+5" reads 5, while "-" alone or "--5" reads 0.
    if (i < s->size() && ((*s)[i] == '-' || (*s)[i] == '+')) negative = (*s)[i++] == '-';
    long long v = 0;
    for (; i < s->size() && (*s)[i] >= '0' && (*s)[i] <= '9'; ++i) {
        v = v * 10 + ((*s)[i] - '0');
        // Stops once past 2^32, well beyond the int range, so any number of digits cannot overflow
        // v. For example "99999999999" stops at 9999999999 and clamps to INT_MAX.
        if (v > 1LL << 32) break;
    }
    // Negation comes after the digit loop, so "-3000000000" clamps to INT_MIN.
    if (negative) v = -v;
    return int(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

// A negative value reads as 0, so firstgid="-1" gives 0.
unsigned unsignedAttribute(const Attributes& a, const char* name) {
    return unsigned(std::max(0, intAttribute(a, name)));
}

// The leading number of the text (blanks skipped); 0 when there is none.
double floatAttribute(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && isSpace(s[i])) ++i;
    // std::from_chars accepts neither leading blanks nor a '+' sign, so both are skipped here. On
    // failure v stays 0, so "abc" reads 0 and "0.5" reads 0.5.
    if (i < s.size() && s[i] == '+') ++i;
    double v = 0;
    std::from_chars(s.data() + i, s.data() + s.size(), v);
    return v;
}

// Truncation toward zero, held to the int range (NaN reads 0).
int clampedInt(double v) {
    if (std::isnan(v)) return 0;
    // The clamp runs before the conversion because converting an out-of-range double to int is
    // undefined behaviour. Infinities become INT_MIN or INT_MAX.
    return int(std::clamp(v, double(INT_MIN), double(INT_MAX)));
}

}  // namespace

// ---- layer and tileset infos ----

void QNTMXLayerInfo::setOwnTiles(bool own) {
    _ownTiles = own;
    // Swapping with an empty vector releases the storage itself, not only the elements.
    if (!own) std::vector<uint32_t>().swap(_tiles);
}

CGRect QNTMXTilesetInfo::rectForGID(uint32_t gid) const {
    // The mask strips the flip bits, and subtracting firstGid gives the tile's number within this
    // tileset.
    const uint32_t id = (gid & kQNTMXFlippedMask) - _firstGid;
    // n tiles across have n-1 gaps, hence one spacing added back. Example: image 100 wide, margin
    // 2, spacing 1, tile 32 gives (100-4+1)/33 = 2.94, so 2 columns.
    const double across = (double(_imageSize.width) - 2.0 * _margin + _spacing) / (double(_tileSize.width) + _spacing);
    // An image narrower than one tile (or a zero tile) holds no column: nothing to cut.
    if (!(across >= 1) || std::isinf(across)) return CGRectZero;
    // Capped before the conversion, which would be undefined above UINT32_MAX.
    const uint32_t columns = across >= double(UINT32_MAX) ? UINT32_MAX : uint32_t(across);
    CGRect rect;
    // Continuing the example with 2 columns, id 5 sits in column 1, row 2, so x = 2 + 33 = 35 and
    // y = 2 + 66 = 68.
    rect.origin.x = float(_margin + (_tileSize.width + _spacing) * double(id % columns));
    rect.origin.y = float(_margin + (_tileSize.height + _spacing) * double(id / columns));
    rect.size = _tileSize;
    return rect;
}

// ---- map info ----

QNTMXMapInfo* QNTMXMapInfo::formatWithTMXFile(const std::string& tmxFile) {
    auto* info = new QNTMXMapInfo();
    return autoreleasedIf(info, info->initWithTMXFile(tmxFile));
}

QNTMXMapInfo* QNTMXMapInfo::formatWithXML(const std::string& tmxString, const std::string& resourcePath) {
    auto* info = new QNTMXMapInfo();
    return autoreleasedIf(info, info->initWithXML(tmxString, resourcePath));
}

// Clears parse state, nesting and budget counters. Both init paths call this before parsing.
void QNTMXMapInfo::internalInit(const std::string& tmxFileName, const std::string& resourcePath) {
    _layers.clear();
    _cellsRead = 0;
    _tilesets.clear();
    _objectGroups.clear();
    _properties.clear();
    _tileProperties.clear();
    _filename = tmxFileName;
    _resources = resourcePath;
    _currentString.clear();
    _currentString.reserve(1024);
    _storingCharacters = false;
    _layerAttribs = QNTMXLayerAttribNone;
    _parentElement = QNTMXPropertyNone;
    _currentFirstGID = 0;
    _elementStack.clear();
    _ignoreFrom = 0;
    _inData = false;
    _externalDepth = 0;
    _sawMap = false;
    _bytesRead = 0;
    _items = 0;
    _layerCount = 0;
    _overBudget = false;
    _logged.clear();
}

bool QNTMXMapInfo::initWithTMXFile(const std::string& tmxFile) {
    internalInit(tmxFile, "");
    // A budget breach inside a nested tileset file is recorded in _overBudget. The whole map fails
    // on it even when the outer parse reports success.
    if (!parseXMLFile(tmxFile) || _overBudget) return false;
    // Well-formed XML with no map element is still refused.
    if (!_sawMap) {
        QNLog("quarnel: QNTMXMapInfo: %s is not a TMX map (no map element)", tmxFile.c_str());
        return false;
    }
    return true;
}

bool QNTMXMapInfo::initWithXML(const std::string& tmxString, const std::string& resourcePath) {
    internalInit("", resourcePath);
    // The string counts against the byte budget, so external tileset files may read only what
    // remains of kQNTMXMapMaxBytes.
    _bytesRead = tmxString.size();
    if (!parseXMLString(tmxString) || _overBudget) return false;
    if (!_sawMap) {
        QNLog("quarnel: QNTMXMapInfo: %s is not a TMX map (no map element)", sourceName().c_str());
        return false;
    }
    return true;
}

// Prefers the file being parsed now (possibly a tileset file), then the map file, then a
// description of in-memory text.
std::string QNTMXMapInfo::sourceName() const {
    if (!_currentFile.empty()) return _currentFile;
    if (!_filename.empty()) return _filename;
    return "TMX text (resources " + (_resources.empty() ? std::string("\"\"") : _resources) + ")";
}

bool QNTMXMapInfo::parseXMLFile(const std::string& xmlFilename) {
    // Saved and restored so that messages logged after a nested tileset read name the map file
    // again.
    const std::string saved = _currentFile;
    _currentFile = xmlFilename;
    const std::string path = QNFileUtils::sharedFileUtils()->fullPathForFilename(xmlFilename);
    std::optional<std::string> bytes;
    std::string why;
    // The read limit is the budget still unused. The min keeps the subtraction from wrapping when
    // _bytesRead already exceeds the maximum. A name that resolves to no path leaves bytes empty
    // and logs "cannot read".
    if (!path.empty()) bytes = platform::readFileBytes(path, kQNTMXMapMaxBytes - std::min(_bytesRead, kQNTMXMapMaxBytes), &why);
    bool ok = false;
    // Over the limit while reading a nested tileset file means the map as a whole ran past its
    // budget. For the top-level file the failure is only logged.
    if (!bytes && platform::isOverLimit(why) && _externalDepth > 0) {
        overBudget("its tileset files, at every reference, take it past " + std::to_string(kQNTMXMapMaxBytes >> 20) +
                   " MiB of XML");
    } else if (!bytes && platform::isOverLimit(why)) {
        QNLog("quarnel: QNTMXMapInfo: cannot read %s: %s", xmlFilename.c_str(), why.c_str());
    } else if (!bytes) {
        QNLog("quarnel: QNTMXMapInfo: cannot read %s", xmlFilename.c_str());
    } else {
        _bytesRead += bytes->size();
        ok = parseXMLData(std::move(*bytes));
    }
    _currentFile = saved;
    return ok;
}

bool QNTMXMapInfo::parseXMLString(const std::string& xmlString) { return parseXMLData(xmlString); }

bool QNTMXMapInfo::parseXMLData(std::string data) {
    // Each call gets its own parser, so a nested tileset parse runs inside the outer one with the
    // same delegate.
    Ref<NSXMLParser> parser = Ref<NSXMLParser>::adopt(new NSXMLParser());
    parser->initWithData(std::move(data));
    parser->setDelegate(this);
    return parser->parse();
}

void QNTMXMapInfo::overBudget(const std::string& why) {
    // Only the first breach is logged.
    if (_overBudget) return;
    _overBudget = true;
    QNLog("quarnel: QNTMXMapInfo: %s: %s; map not read", _filename.empty() ? sourceName().c_str() : _filename.c_str(),
          why.c_str());
}

void QNTMXMapInfo::parserParseErrorOccurred(NSXMLParser*, const std::string& error) {
    // A map past its budget was named once already.
    if (_overBudget) return;
    QNLog("quarnel: QNTMXMapInfo: %s is not well-formed XML (%s)", sourceName().c_str(), error.c_str());
}

void QNTMXMapInfo::ignoredElement(const std::string& element, const char* missing) {
    // Keyed by source and element name, so each kind of ignored element is logged once per file.
    if (!_logged.insert(sourceName() + "\n" + element).second) return;
    QNLog("quarnel: QNTMXMapInfo: %s: <%s> outside %s ignored", sourceName().c_str(), element.c_str(), missing);
}

std::string QNTMXMapInfo::pathForSource(const std::string& source, const char* what) {
    bool climbs = false;
    // Walks every '/'-separated segment, including the last (hence <=). "tiles/../a.png" sets
    // climbs, while "..a.png" does not.
    for (size_t i = 0; i <= source.size();) {
        size_t j = source.find('/', i);
        if (j == std::string::npos) j = source.size();
        if (source.compare(i, j - i, "..") == 0) climbs = true;
        i = j + 1;
    }
    // Empty and absolute names are refused together with climbing ones.
    if (source.empty() || source.front() == '/' || climbs) {
        QNLog("quarnel: QNTMXMapInfo: %s: %s \"%s\" is not below the map's folder, refused", sourceName().c_str(),
              what, source.c_str());
        return "";
    }
    // Always the map's folder, also for names inside a tileset file.
    const std::string folder = _filename.empty() ? _resources : qnpath::deletingLastPathComponent(_filename);
    // With no folder known, the name is used as it stands.
    return folder.empty() ? source : qnpath::appendingPathComponent(folder, source);
}

void QNTMXMapInfo::parserFoundCharacters(NSXMLParser*, const char* characters, size_t length) {
    // Only base64 data inside a layer turns _storingCharacters on.
    if (_storingCharacters) _currentString.append(characters, length);
}

void QNTMXMapInfo::parserDidStartElement(NSXMLParser* parser, const std::string& name, const Attributes& a) {
    // Once over budget, the next element aborts the parser, including the outer one after a nested
    // breach.
    if (_overBudget) return parser->abortParsing();
    // The parent is read before the push, and elements are pushed even while ignoring, so each end
    // event pops its own entry.
    const std::string parent = _elementStack.empty() ? std::string() : _elementStack.back();
    _elementStack.push_back(name);
    if (_ignoreFrom) return;

    // _externalRoot is the stack depth where the tileset file began, so this tests that file's
    // root element. A root other than tileset ignores the whole file.
    if (_externalDepth > 0 && _elementStack.size() == _externalRoot + 1 && name != "tileset") {
        QNLog("quarnel: QNTMXMapInfo: %s is not a tileset file", sourceName().c_str());
        _ignoreFrom = _elementStack.size();
        return;
    }
    if (_inData) {
        // Tile numbers written as elements or in chunks; not read (see endData).
        if (name == "chunk") _dataChunked = true;
        return;
    }
    // A tile's own object group is its collision shape, not one of the map's groups.
    if (name == "objectgroup" && parent == "tile") {
        _ignoreFrom = _elementStack.size();
        return;
    }
    // Layers have their own cap and also count toward the item cap below.
    if (name == "layer" && ++_layerCount > kQNTMXMapMaxLayers) {
        overBudget("more than " + std::to_string(kQNTMXMapMaxLayers) + " layers");
        return parser->abortParsing();
    }
    if ((name == "layer" || name == "tileset" || name == "objectgroup" || name == "object" || name == "property" ||
         name == "tile") &&
        ++_items > kQNTMXMapMaxItems) {
        overBudget("more than " + std::to_string(kQNTMXMapMaxItems) +
                   " layers, tilesets, object groups, objects, properties and tiles in all");
        return parser->abortParsing();
    }

    if (name == "map") {
        _sawMap = true;
        const std::string orientation = stringAttribute(a, "orientation");
        if (orientation == "orthogonal") {
            _orientation = QNTMXOrientationOrtho;
        } else if (orientation == "isometric") {
            _orientation = QNTMXOrientationIso;
        } else if (orientation == "hexagonal") {
            _orientation = QNTMXOrientationHex;
        }
        // Missing or non-numeric sizes read 0.
        _mapSize = CGSizeMake(float(intAttribute(a, "width")), float(intAttribute(a, "height")));
        _tileSize = CGSizeMake(float(intAttribute(a, "tilewidth")), float(intAttribute(a, "tileheight")));
        _parentElement = QNTMXPropertyMap;
    } else if (name == "tileset") {
        startTileset(a);
    } else if (name == "tile") {
        if (_tilesets.empty()) return ignoredElement(name, "a tileset");
        // The id is local to the most recent tileset. Adding firstGid makes it global, and
        // repeating a tile element clears its earlier properties.
        _parentGID = _tilesets.back()->firstGid() + unsigned(intAttribute(a, "id"));
        _tileProperties[_parentGID] = QNTMXProperties();
        _parentElement = QNTMXPropertyTile;
    } else if (name == "layer") {
        auto layer = Ref<QNTMXLayerInfo>::adopt(new QNTMXLayerInfo());
        layer->init();
        layer->setName(stringAttribute(a, "name"));
        layer->setLayerSize(CGSizeMake(float(intAttribute(a, "width")), float(intAttribute(a, "height"))));
        // Any value except "0", and an absent attribute, mean visible.
        layer->setVisible(stringAttribute(a, "visible") != "0");
        if (const std::string* opacity = attribute(a, "opacity")) {
            // opacity="0.5" gives 127.5, truncated to 127. Values outside 0..1 clamp to 0 or 255.
            layer->setOpacity(uint8_t(std::clamp(clampedInt(255 * floatAttribute(*opacity)), 0, 255)));
        }
        layer->setOffset(CGPointMake(float(intAttribute(a, "x")), float(intAttribute(a, "y"))));
        _layers.push_back(layer);
        _parentElement = QNTMXPropertyLayer;
    } else if (name == "objectgroup") {
        auto group = Ref<QNTMXObjectGroup>::adopt(new QNTMXObjectGroup());
        group->init();
        group->setGroupName(stringAttribute(a, "name"));
        // Group offsets are in tiles and become pixels through the map's tile size.
        group->setPositionOffset(CGPointMake(float(intAttribute(a, "x")) * _tileSize.width,
                                             float(intAttribute(a, "y")) * _tileSize.height));
        _objectGroups.push_back(group);
        _parentElement = QNTMXPropertyObjectGroup;
    } else if (name == "image") {
        // Only a tileset's image; image layers and per-tile images are not drawn.
        if (parent != "tileset") return;
        if (_tilesets.empty()) return ignoredElement(name, "a tileset");
        const std::string path = pathForSource(stringAttribute(a, "source"), "image");
        if (!path.empty()) _tilesets.back()->setSourceImage(path);
    } else if (name == "data") {
        _inData = true;
        // Data outside a layer still enters the data state so its contents are skipped, but
        // nothing is stored.
        _dataHasLayer = parent == "layer" && !_layers.empty();
        if (!_dataHasLayer) ignoredElement(name, "a layer");
        // Nothing of an earlier layer's data carries over.
        _layerAttribs = QNTMXLayerAttribNone;
        _currentString.clear();
        _dataChunked = false;
        _dataEncoding = stringAttribute(a, "encoding");
        _dataCompression = stringAttribute(a, "compression");
        if (_dataEncoding == "base64") {
            _layerAttribs |= QNTMXLayerAttribBase64;
            // Only base64 text is collected; other encodings are reported as unread in endData().
            _storingCharacters = _dataHasLayer;
            if (_dataCompression == "gzip") {
                _layerAttribs |= QNTMXLayerAttribGzip;
            } else if (_dataCompression == "zlib") {
                _layerAttribs |= QNTMXLayerAttribZlib;
            }
        }
    } else if (name == "object") {
        if (_objectGroups.empty()) return ignoredElement(name, "an object group");
        startObject(a);
        _parentElement = QNTMXPropertyObject;
    } else if (name == "property") {
        const std::string key = stringAttribute(a, "name");
        const std::string value = stringAttribute(a, "value");
        switch (_parentElement) {
            case QNTMXPropertyMap:
                _properties[key] = value;
                break;
            case QNTMXPropertyLayer:
                _layers.back()->properties()[key] = value;
                break;
            case QNTMXPropertyObjectGroup:
                _objectGroups.back()->properties()[key] = value;
                break;
            case QNTMXPropertyObject:
                _objectGroups.back()->objects().back().set(key, value);
                break;
            case QNTMXPropertyTile:
                _tileProperties[_parentGID][key] = value;
                break;
            default:
                ignoredElement(name, "a map, layer, object group, object or tile");
                break;
        }
    } else if (name == "polygon" || name == "polyline") {
        if (_objectGroups.empty() || _objectGroups.back()->objects().empty()) {
            return ignoredElement(name, "an object");
        }
        // The points string is kept unparsed on the last object.
        _objectGroups.back()->objects().back().set(name == "polygon" ? "polygonPoints" : "polylinePoints",
                                                   stringAttribute(a, "points"));
    }
}

void QNTMXMapInfo::startTileset(const Attributes& a) {
    if (const std::string* source = attribute(a, "source")) {
        // Only one level of external tileset is allowed.
        if (_externalDepth > 0) {
            QNLog("quarnel: QNTMXMapInfo: %s: a tileset file cannot name another (\"%s\"), refused",
                  sourceName().c_str(), source->c_str());
            return;
        }
        const std::string path = pathForSource(*source, "tileset");
        if (path.empty()) return;
        // Held here so that startTileset(), when it meets the tileset element inside the file,
        // numbers it from the referencing element.
        _currentFirstGID = unsignedAttribute(a, "firstgid");

        // The tileset file shares this state; whatever it leaves open is closed again after it.
        const size_t tilesetsBefore = _tilesets.size();
        const size_t depth = _elementStack.size();
        const int parentElement = _parentElement;
        ++_externalDepth;
        _externalRoot = depth;
        const bool ok = parseXMLFile(path);
        --_externalDepth;
        // The inner parse may stop midway on an error or abort. Trimming the stack and clearing
        // the ignore and data flags returns the outer parse to a consistent state.
        _elementStack.resize(depth);
        _ignoreFrom = 0;
        _inData = false;
        _storingCharacters = false;
        if (!ok) {
            // Half a tileset would number tiles wrongly.
            _tilesets.resize(tilesetsBefore);
            _parentElement = parentElement;
        }
        // Cleared so that a later inline tileset does not inherit it.
        _currentFirstGID = 0;
        return;
    }
    auto tileset = Ref<QNTMXTilesetInfo>::adopt(new QNTMXTilesetInfo());
    tileset->init();
    tileset->setName(stringAttribute(a, "name"));
    // Nonzero only inside an external file. A firstgid of 0 on the referencing element falls back
    // to the file's own attribute.
    if (_currentFirstGID != 0) {
        tileset->setFirstGid(_currentFirstGID);
        _currentFirstGID = 0;
    } else {
        tileset->setFirstGid(unsignedAttribute(a, "firstgid"));
    }
    tileset->setSpacing(unsignedAttribute(a, "spacing"));
    tileset->setMargin(unsignedAttribute(a, "margin"));
    tileset->setTileSize(CGSizeMake(float(intAttribute(a, "tilewidth")), float(intAttribute(a, "tileheight"))));
    _tilesets.push_back(tileset);
}

void QNTMXMapInfo::startObject(const Attributes& a) {
    QNTMXObjectGroup* group = _objectGroups.back();
    platform::PlistValue object = platform::PlistValue::makeDict();
    for (const char* key : {"name", "type", "width", "height", "gid"}) {
        if (const std::string* v = attribute(a, key)) object.set(key, *v);
    }
    const CGPoint offset = group->positionOffset();
    // x is shifted by the group's pixel offset.
    object.set("x", clampedInt(double(intAttribute(a, "x")) + offset.x));
    // Counted up from the map's bottom edge to the object's lower edge.
    const double mapHeight = double(_mapSize.height) * _tileSize.height;
    const int top = clampedInt(double(intAttribute(a, "y")) + offset.y);
    // Example: a map 10 tiles high with 32-pixel tiles is 320 pixels. An object at y 64 and height
    // 32 gets 320 - 64 - 32 = 224.
    object.set("y", clampedInt(mapHeight - top - intAttribute(a, "height")));
    group->objects().push_back(std::move(object));
}

void QNTMXMapInfo::parserDidEndElement(NSXMLParser*, const std::string& name) {
    if (!_elementStack.empty()) _elementStack.pop_back();
    if (_ignoreFrom) {
        // Ignoring ends when the element that started it closes, which leaves the stack shorter
        // than _ignoreFrom.
        if (_elementStack.size() < _ignoreFrom) _ignoreFrom = 0;
        return;
    }
    if (name == "data") {
        if (_inData) endData();
    } else if (_inData) {
        return;
    } else if (name == "map" || name == "layer" || name == "objectgroup" || name == "object") {
        // Closing these elements ends their property scope, so a later stray property is logged as
        // ignored.
        _parentElement = QNTMXPropertyNone;
    }
}

void QNTMXMapInfo::endData() {
    _inData = false;
    _storingCharacters = false;
    if (_dataHasLayer) {
        QNTMXLayerInfo* layer = _layers.back();
        const char* unread = nullptr;
        std::string kind;
        // Chunks are tested first, so chunked base64 data is reported rather than decoded.
        if (_dataChunked) {
            unread = "infinite-map chunk";
        } else if (!(_layerAttribs & QNTMXLayerAttribBase64)) {
            kind = _dataEncoding.empty() ? std::string("XML") : _dataEncoding;
            unread = kind.c_str();
        } else if (!_dataCompression.empty() && !(_layerAttribs & (QNTMXLayerAttribGzip | QNTMXLayerAttribZlib))) {
            kind = "base64 " + _dataCompression;
            unread = kind.c_str();
        }
        if (unread) {
            QNLog("quarnel: QNTMXMapInfo: %s: layer \"%s\" holds %s data, which is not read (save the map with base64, "
                  "zlib or gzip layer data)",
                  sourceName().c_str(), layer->name().c_str(), unread);
        } else {
            decodeLayerData(layer);
        }
    }
    _currentString.clear();
    // Reset so that flags from this layer's data cannot reach the next one.
    _layerAttribs = QNTMXLayerAttribNone;
}

void QNTMXMapInfo::decodeLayerData(QNTMXLayerInfo* layer) {
    auto refuse = [&](const std::string& why) {
        QNLog("quarnel: QNTMXMapInfo: %s: layer \"%s\": %s, layer not read", sourceName().c_str(),
              layer->name().c_str(), why.c_str());
    };
    const CGSize size = layer->layerSize();
    // The negated test also refuses a NaN size.
    if (!(size.width >= 0 && size.height >= 0)) return refuse("negative size");
    // Compared as doubles before any integer multiply, against the cells left for the whole map.
    // This bounds cells for the conversions below.
    if (double(size.width) * double(size.height) > double(kQNTMXMapMaxCells - _cellsRead))
        return refuse("too many tiles (a map holds at most " + std::to_string(kQNTMXMapMaxCells) + " in all its layers)");
    const uint64_t cells = uint64_t(size.width) * uint64_t(size.height);
    // The base64 decoder takes an unsigned length.
    if (_currentString.size() > UINT_MAX) return refuse("too much data");

    unsigned char* decoded = nullptr;
    const int decodedLength = base64DecodeToNewBuffer(reinterpret_cast<const unsigned char*>(_currentString.data()),
                                                      unsigned(_currentString.size()), &decoded);
    if (!decoded) return refuse("the base64 data does not decode");
    unsigned char* bytes = decoded;
    size_t length = size_t(decodedLength);
    if (_layerAttribs & (QNTMXLayerAttribGzip | QNTMXLayerAttribZlib)) {
        unsigned char* inflated = nullptr;
        // The layer's size says how much the data may hold; inflating stops there.
        bool overLimit = false;
        // Each tile is 4 bytes: a 10 x 10 layer inflates to at most 400 bytes, and any more is
        // reported as overLimit.
        const int inflatedLength = inflateBufferWithLimit(decoded, unsigned(decodedLength), &inflated,
                                                          unsigned(cells * 4), unsigned(cells * 4), &overLimit);
        // Freed as soon as inflation has been tried, so later returns need to free only bytes.
        std::free(decoded);
        if (overLimit)
            return refuse("the compressed data holds more than " + std::to_string(uint64_t(size.width)) + " x " +
                          std::to_string(uint64_t(size.height)) + " tiles");
        if (!inflated) return refuse("the compressed data does not inflate");
        bytes = inflated;
        length = size_t(inflatedLength);
    }
    // The count must match exactly. For example, 396 bytes for a 10 x 10 layer logs "holds 99
    // tiles where 10 x 10 need 100".
    if (length != cells * 4) {
        std::free(bytes);
        return refuse("holds " + std::to_string(length / 4) + " tiles where " + std::to_string(uint64_t(size.width)) +
                      " x " + std::to_string(uint64_t(size.height)) + " need " + std::to_string(cells));
    }
    std::vector<uint32_t> tiles(cells);
    for (size_t i = 0; i < cells; ++i) {
        const unsigned char* p = bytes + 4 * i;
        // Assembled byte by byte as little-endian, whatever the host's byte order.
        tiles[i] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    std::free(bytes);
    // Only decoded layers count toward the map's cell budget.
    _cellsRead += cells;
    layer->setTiles(std::move(tiles));
}
