/*
 * Builds a label from fixed-size cells of a character-map image, one quad per UTF-16 code unit.
 * The cell size and first character come either from the caller or from a property-list
 * description read by readCharMapDescription, which turns its pixel sizes into points. Both routes
 * end in the texture overload of initWithString, which checks the cells, sizes the atlas and
 * writes the quads through updateAtlasValues. setString repeats that last step for a new text on
 * the same map.
 */
#include "engine/labels/QNLabelAtlas.h"

#include "engine/textures/QNFileUtils.h"
#include "engine/textures/QNTextureCache.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"

// The content scale. Cell sizes in points times it give texture pixels, and a description's pixel
// sizes divided by it give points.
extern float globalContentScale;

QNLabelAtlas* QNLabelAtlas::labelWithString(const std::string& string, const std::string& charMapFile,
                                            unsigned itemWidth, unsigned itemHeight, unsigned startCharMap) {
    auto* label = new QNLabelAtlas();
    return autoreleasedIf(label, label->initWithString(string, charMapFile, itemWidth, itemHeight, startCharMap));
}

QNLabelAtlas* QNLabelAtlas::labelWithString(const std::string& string, const std::string& fntFile) {
    auto* label = new QNLabelAtlas();
    return autoreleasedIf(label, label->initWithString(string, fntFile));
}

bool QNLabelAtlas::initWithString(const std::string& string, const std::string& charMapFile, unsigned itemWidth,
                                  unsigned itemHeight, unsigned startCharMap) {
    // A map that does not load gives nullptr, which the texture overload refuses.
    QNTexture2D* texture = QNTextureCache::sharedTextureCache()->addImage(charMapFile);
    return initWithString(string, texture, itemWidth, itemHeight, startCharMap);
}

bool QNLabelAtlas::initWithString(const std::string& string, QNTexture2D* texture, unsigned itemWidth,
                                  unsigned itemHeight, unsigned startCharMap) {
    // Cells are found by dividing by their size and by the cells per row: both must be non-zero.
    if (!texture) return false;
    if (itemWidth == 0 || itemHeight == 0) {
        QNLog("quarnel: QNLabelAtlas: character map cells of %ux%u points are empty", itemWidth, itemHeight);
        return false;
    }
    const std::u16string characters = qnUTF16FromUTF8(string);
    if (!QNAtlasNode::initWithTexture(texture, itemWidth, itemHeight, unsigned(characters.size()))) return false;
    // Zero cells per row or column means a cell is larger than the texture, and updateAtlasValues
    // would divide by zero.
    if (_itemsPerRow == 0 || _itemsPerColumn == 0) {
        QNLog("quarnel: QNLabelAtlas: character map cells of %ux%u points do not fit a %gx%g texture", itemWidth,
              itemHeight, texture->contentSize().width, texture->contentSize().height);
        return false;
    }
    _mapStartChar = startCharMap;
    // The first text always lays out, even an empty one.
    _string = string;
    _characters = characters;
    // One quad per code unit must fit before updateAtlasValues writes them.
    if (_textureAtlas->capacity() < _characters.size()) _textureAtlas->resizeCapacity(unsigned(_characters.size()));
    updateAtlasValues();
    // For example, 5 code units in 16-point cells give a width of 80 points.
    setContentSize(CGSizeMake(float(_characters.size() * _itemWidth), float(_itemHeight)));
    _quadsToDraw = unsigned(_characters.size());
    return true;
}

std::optional<QNCharMapDescription> QNLabelAtlas::readCharMapDescription(const std::string& fntFile) {
    std::string path = QNFileUtils::sharedFileUtils()->fullPathForFilename(fntFile);
    // The message logged when no path is found for the name.
    std::string error = "no such file";
    std::optional<platform::PlistValue> dict;
    if (!path.empty()) dict = platform::readPlistDictFile(path, &error);
    if (!dict) {
        QNLog("quarnel: QNLabelAtlas: cannot read the character map description %s: %s",
              (path.empty() ? fntFile : path).c_str(), error.c_str());
        return std::nullopt;
    }
    const platform::PlistValue& d = *dict;
    std::string textureFilename = d["textureFilename"].stringValue();
    // The map image sits in or below the description's folder.
    if (!platform::isPathBelowFolder(textureFilename)) {
        QNLog("quarnel: QNLabelAtlas: %s names the image \"%s\", which is outside its folder", path.c_str(),
              textureFilename.c_str());
        return std::nullopt;
    }
    QNCharMapDescription map;
    // The image is joined to the folder of fntFile as passed, not to the resolved path. With no
    // folder, the image name is used as it stands.
    std::string folder = qnpath::deletingLastPathComponent(fntFile);
    map.image = folder.empty() ? textureFilename : qnpath::appendingPathComponent(folder, textureFilename);
    const float s = globalContentScale;
    // The description gives pixels, so at scale 2 an itemWidth of 33 gives 16 points, since the
    // fraction is dropped.
    map.itemWidth = unsigned(unsigned(d["itemWidth"].intValue()) / s);
    map.itemHeight = unsigned(unsigned(d["itemHeight"].intValue()) / s);
    map.firstChar = unsigned(d["firstChar"].intValue());
    return map;
}

bool QNLabelAtlas::initWithString(const std::string& string, const std::string& fntFile) {
    std::optional<QNCharMapDescription> map = readCharMapDescription(fntFile);
    if (!map) return false;
    return initWithString(string, map->image, map->itemWidth, map->itemHeight, map->firstChar);
}

void QNLabelAtlas::setString(const std::string& string) {
    // Skipping an unchanged text saves a full rewrite of the quads.
    if (string == _string) return;
    std::u16string characters = qnUTF16FromUTF8(string);
    const size_t n = characters.size();
    // When the atlas cannot grow, the old text, quads and size all stay as they were.
    if (_textureAtlas->capacity() < n && !_textureAtlas->resizeCapacity(unsigned(n))) return;
    _string = string;
    _characters = std::move(characters);
    updateAtlasValues();
    setContentSize(CGSizeMake(float(n * _itemWidth), float(_itemHeight)));
    _quadsToDraw = unsigned(n);
}

void QNLabelAtlas::updateAtlasValues() {
    QNTexture2D* texture = this->texture();
    // _itemsPerRow divides the cell index below, so zero must stop here.
    if (!texture || _itemsPerRow == 0) return;
    const size_t n = _characters.size();
    const float s = globalContentScale;
    const float tw = float(texture->pixelsWide());
    const float th = float(texture->pixelsHigh());
    const float W = float(_itemWidth), H = float(_itemHeight);
    const _qnColor4B color{_displayedColor.r, _displayedColor.g, _displayedColor.b, _displayedOpacity};

    // The capacity bound keeps every quad index inside the atlas.
    for (size_t i = 0; i < n && i < _textureAtlas->capacity(); ++i) {
        // Codes below the first cell wrap round, as do codes beyond the 256 a map can hold.
        unsigned k = (unsigned(_characters[i]) - _mapStartChar) % 256u;
        // With a first cell of 32 (a space), 'A' (65) gives k = 33; at 16 cells per row that is
        // column 1, row 2.
        unsigned column = k % _itemsPerRow;
        unsigned row = k / _itemsPerRow;

        // Texture coordinates come from the cell's pixel offset over the texture's pixel size. W =
        // 16, s = 2 and tw = 256 give 0.125 per cell.
        float left = column * W * s / tw;
        float right = left + W * s / tw;
        float top = row * H * s / th;
        float bottom = top + H * s / th;

        _qnV3F_C4B_T2F_Quad quad{};
        // Cell i sits at x = i·W and spans y from 0 to H in the label's points.
        const float x = float(i) * W;
        quad.tl.vertices = {x, H, 0};
        quad.bl.vertices = {x, 0, 0};
        quad.tr.vertices = {x + W, H, 0};
        quad.br.vertices = {x + W, 0, 0};
        quad.tl.texCoords = {left, top};
        quad.bl.texCoords = {left, bottom};
        quad.tr.texCoords = {right, top};
        quad.br.texCoords = {right, bottom};
        // All four corners take the displayed colour with the displayed opacity as alpha.
        quad.tl.colors = quad.bl.colors = quad.tr.colors = quad.br.colors = color;
        _textureAtlas->updateQuad(&quad, unsigned(i));
    }
}
