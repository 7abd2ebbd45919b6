#include "engine/labels/QNLabelAtlas.h"

#include "engine/textures/QNFileUtils.h"
#include "engine/textures/QNTextureCache.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"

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
    if (!QNAtlasNode::initWithTexture(texture, itemWidth, itemHeight, unsigned(string.size()))) return false;
    if (_itemsPerRow == 0 || _itemsPerColumn == 0) {
        QNLog("quarnel: QNLabelAtlas: character map cells of %ux%u points do not fit a %gx%g texture", itemWidth,
              itemHeight, texture->contentSize().width, texture->contentSize().height);
        return false;
    }
    _mapStartChar = startCharMap;
    _string.clear();
    // The first text always lays out, even an empty one.
    _string = string;
    if (_textureAtlas->capacity() < _string.size()) _textureAtlas->resizeCapacity(unsigned(_string.size()));
    updateAtlasValues();
    setContentSize(CGSizeMake(float(_string.size() * _itemWidth), float(_itemHeight)));
    _quadsToDraw = unsigned(_string.size());
    return true;
}

bool QNLabelAtlas::initWithString(const std::string& string, const std::string& fntFile) {
    std::string path = QNFileUtils::sharedFileUtils()->fullPathForFilename(fntFile);
    std::optional<platform::PlistValue> dict;
    if (!path.empty()) dict = platform::readPlistDictFile(path);
    if (!dict) {
        QNLog("quarnel: QNLabelAtlas: cannot read the character map description %s", fntFile.c_str());
        return false;
    }
    const platform::PlistValue& d = *dict;
    std::string textureFilename = d["textureFilename"].stringValue();
    std::string folder = qnpath::deletingLastPathComponent(fntFile);
    std::string image = folder.empty() ? textureFilename : qnpath::appendingPathComponent(folder, textureFilename);
    const float s = globalContentScale;
    unsigned width = unsigned(unsigned(d["itemWidth"].intValue()) / s);
    unsigned height = unsigned(unsigned(d["itemHeight"].intValue()) / s);
    unsigned startChar = unsigned(d["firstChar"].intValue());
    return initWithString(string, image, width, height, startChar);
}

void QNLabelAtlas::setString(const std::string& string) {
    if (string == _string) return;
    const size_t n = string.size();
    if (_textureAtlas->capacity() < n && !_textureAtlas->resizeCapacity(unsigned(n))) return;
    _string = string;
    updateAtlasValues();
    setContentSize(CGSizeMake(float(n * _itemWidth), float(_itemHeight)));
    _quadsToDraw = unsigned(n);
}

void QNLabelAtlas::updateAtlasValues() {
    QNTexture2D* texture = this->texture();
    if (!texture || _itemsPerRow == 0) return;
    const size_t n = _string.size();
    const float s = globalContentScale;
    const float tw = float(texture->pixelsWide());
    const float th = float(texture->pixelsHigh());
    const float W = float(_itemWidth), H = float(_itemHeight);
    const _qnColor4B color{_displayedColor.r, _displayedColor.g, _displayedColor.b, _displayedOpacity};

    for (size_t i = 0; i < n && i < _textureAtlas->capacity(); ++i) {
        unsigned k = unsigned(uint8_t(uint8_t(_string[i]) - uint8_t(_mapStartChar)));
        unsigned column = k % _itemsPerRow;
        unsigned row = k / _itemsPerRow;

        float left = column * W * s / tw;
        float right = left + W * s / tw;
        float top = row * H * s / th;
        float bottom = top + H * s / th;

        _qnV3F_C4B_T2F_Quad quad{};
        const float x = float(i) * W;
        quad.tl.vertices = {x, H, 0};
        quad.bl.vertices = {x, 0, 0};
        quad.tr.vertices = {x + W, H, 0};
        quad.br.vertices = {x + W, 0, 0};
        quad.tl.texCoords = {left, top};
        quad.bl.texCoords = {left, bottom};
        quad.tr.texCoords = {right, top};
        quad.br.texCoords = {right, bottom};
        quad.tl.colors = quad.bl.colors = quad.tr.colors = quad.br.colors = color;
        _textureAtlas->updateQuad(&quad, unsigned(i));
    }
}
