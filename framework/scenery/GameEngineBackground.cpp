/*
 * Loads a property-list description of a parallax background and draws it. initFromFile picks the
 * device's configuration, loads its sprite sheet and sets the texture to repeat, turns each listed
 * strip into a layer info, then sizes the vertex arrays and applies layout, scale and clear
 * colour. Each layer info owns a fixed six-entry slice of three shared arrays. draw asks every
 * layer to rewrite its slice from the camera position, then issues one triangle draw over all of
 * them. Scale and opacity set on the node are pushed down to each layer and colour entry.
 */
#include "framework/scenery/GameEngineBackground.h"

#include <cmath>
#include <cstdlib>

#include "engine/gl/QNGLProgram.h"
#include "engine/gl/QNGLStateCache.h"
#include "engine/gl/QNShaderCache.h"
#include "engine/sprites/QNSpriteBatchNode.h"
#include "engine/textures/QNTexture2D.h"
#include "engine/textures/QNTextureCache.h"
#include "framework/render/GameEngineCamera.h"
#include "framework/render/GameEngineSpriteSheet.h"
#include "framework/services/GameEngineDevice.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"

namespace {

// 2 where the art is made at twice the pixels: retina devices and tablets.
float deviceRetinaFactor() {
    // Without a device service, all art is treated as 1x.
    if (!gameEngineDevice) return 1;
    return gameEngineDevice->isRetinaDevice() || gameEngineDevice->isIPad() ? 2.0f : 1.0f;
}

// 480 points is the width assumed when no device is known.
float logicalScreenWidth() { return gameEngineDevice ? gameEngineDevice->logicalScreenSize().width : 480.0f; }

// Zero is excluded explicitly; otherwise n & (n - 1) clears the lowest set bit and is zero only
// for a single bit, e.g. 512 & 511 = 0 but 768 & 767 = 512.
bool isPowerOfTwo(unsigned n) { return n && !(n & (n - 1)); }

}  // namespace

// ---- GameEngineBackgroundLayerInfo ----

GameEngineBackgroundLayerInfo* GameEngineBackgroundLayerInfo::infoWithName(const std::string& frameName,
                                                                           GameEngineSpriteSheet* sheet, int index) {
    auto* info = new GameEngineBackgroundLayerInfo();
    return autoreleasedIf(info, info->initWithName(frameName, sheet, index));
}

bool GameEngineBackgroundLayerInfo::initWithName(const std::string& frameName, GameEngineSpriteSheet* sheet,
                                                 int index) {
    // Fails without a texture behind the sheet, so every layer info has a texture to size itself
    // from.
    if (!sheet || !sheet->spriteBatchNode() || !sheet->spriteBatchNode()->texture()) return false;
    _texture = sheet->spriteBatchNode()->texture();
    _retinaFactor = deviceRetinaFactor();
    const float r = _retinaFactor;
    const float W = float(_texture->pixelsWide()), H = float(_texture->pixelsHigh());
    _textureSizePX = CGSizeMake(W, H);
    const CGRect frame = sheet->getRectForFrame(frameName);
    // Frame rectangles are multiplied by r to give texture pixels, e.g. a 240 x 128 frame at r 2
    // becomes 480 x 256.
    _sizeInSheetPX = CGSizeMake(frame.size.width * r, frame.size.height * r);
    // Distance from the frame's bottom edge to the texture's bottom edge, in pixels.
    _originInTexturePX = CGPointMake(0, H - (frame.origin.y + frame.size.height) * r);
    // Each layer owns six consecutive array entries, forming two triangles; layer 2 writes entries
    // 12 to 17.
    _arrayStartIndex = index * 6;
    _textureUnitGL = CGSizeMake(1 / W, 1 / H);
    return true;
}

void GameEngineBackgroundLayerInfo::setTexture(QNTexture2D* texture) { _texture = texture; }

void GameEngineBackgroundLayerInfo::setScale(float scale) {
    _scale = scale;
    // The strip covers the screen width in texture pixels, widened by r and narrowed by the scale:
    // 480 points at r 2 and scale 1 give 960 pixels, and scale 2 gives 480.
    _spriteWidthPX = logicalScreenWidth() * _retinaFactor / scale;
}

void GameEngineBackgroundLayerInfo::setOffset(CGPoint offset) {
    // y is negated before it is added to the vertical sample offset in drawToColorArray.
    _offset = CGPointMake(offset.x * _retinaFactor, -offset.y * _retinaFactor);
}

void GameEngineBackgroundLayerInfo::setCameraScaleFactor(CGPoint factor) {
    _cameraScaleFactor = CGPointMake(factor.x * _retinaFactor, factor.y * _retinaFactor);
}

void GameEngineBackgroundLayerInfo::drawToColorArray(_qnColor4B*, GLFloatPoint* texCoords, GLFloatPoint* vertices) {
    // The drift accumulates once per call, so its speed is per drawn frame, not per second.
    _autoScrollOffset.x += _autoScrollSpeed.x;
    _autoScrollOffset.y += _autoScrollSpeed.y;
    const CGPoint camera = gameEngineCamera ? gameEngineCamera->position() : CGPointZero;
    // sx and sy are the texture-pixel offsets of the sampled area: camera, shift and drift summed,
    // times the strip's camera factor, plus the fixed offset. A factor of 0.2 at r 2 is stored as
    // 0.4, so a camera at x 100 gives sx 40 before the offset.
    const float sx = (camera.x + _positionShift.x + _autoScrollOffset.x) * _cameraScaleFactor.x + _offset.x;
    const float sy = (camera.y + _positionShift.y + _autoScrollOffset.y) * _cameraScaleFactor.y + _offset.y;
    const float Hs = _sizeInSheetPX.height, Oy = _originInTexturePX.y;
    const float W = _textureSizePX.width, H = _textureSizePX.height;
    const float w = _spriteWidthPX;
    // The visible height is what remains of the frame above sy, halved; e.g. Hs 256 and sy 56 give
    // h 100. Once sy passes the frame's top by more than a pixel, the height is pinned at -0.5.
    const float h = Hs - sy < -1 ? -0.5f : (Hs - sy) / 2;
    const float px = _position.x, py = _position.y;

    GLFloatPoint* v = vertices + _arrayStartIndex;
    // Two triangles: top-left, top-right, bottom-left, then top-right, bottom-left, bottom-right.
    // The quad is w/2 wide and h is halved, so both axes map two texture pixels to one unit.
    v[0] = {px, py + h};
    v[1] = {px + w / 2, py + h};
    v[2] = {px, py};
    v[3] = v[1];
    v[4] = v[2];
    v[5] = {px + w / 2, py};

    // The texture repeats across: u runs from u0 down by the strip's width.
    const float u0 = 1 - sx / W, u1 = 1 - (sx + w) / W;
    // Example: W 1024, sx 100 and w 960 give u0 ≈ 0.902 and u1 ≈ -0.035, which repeat wrapping
    // turns into a continuous span. With H 1024, Hs 256, Oy 768 and sy 0, vt is 0 and vb is 0.25.
    const float vt = 1 - (Hs + Oy) / H, vb = 1 - (sy + Oy) / H;
    GLFloatPoint* t = texCoords + _arrayStartIndex;
    t[0] = {u0, vt};
    t[1] = {u1, vt};
    t[2] = {u0, vb};
    t[3] = t[1];
    t[4] = t[2];
    t[5] = {u1, vb};
}

// ---- GameEngineBackground ----

GameEngineBackground* GameEngineBackground::backgroundFromFile(const std::string& file) {
    auto* b = new GameEngineBackground();
    return autoreleasedIf(b, b->initFromFile(file));
}

bool GameEngineBackground::initFromFile(const std::string& file) {
    // Node initialisation must succeed before anything else is set.
    if (!QNNode::init()) return false;
    _file = file;
    const std::string path = platform::resourcePath(file);
    // An empty resource path skips reading, so a missing file and an unreadable one end in the
    // same logged failure.
    std::optional<platform::PlistValue> root = path.empty() ? std::nullopt : platform::readPlistDictFile(path);
    if (!root) {
        QNLog("GameEngineBackground: invalid background file %s", file.c_str());
        return false;
    }
    _layers.clear();
    const platform::PlistValue* config =
        gameEngineDevice ? gameEngineDevice->getDeviceSpecificDictionaryFromDictionary(*root, "DeviceConfigurations")
                         : nullptr;
    // Without a device, or without a sheet name in the chosen configuration, there are no strips;
    // init still succeeds and draw then does nothing.
    if (config && config->contains("spriteSheetName")) {
        setupTexture((*config)["spriteSheetName"].stringValue());
        const platform::PlistValue& layers = (*config)["Layers"];
        // A missing or refused texture stops the loop before any strip is added.
        for (size_t i = 0; _texture && i < layers.size(); ++i) addLayerFromDict(layers[i]);
    }
    // Runs after the strips so the arrays get six entries for each one, and before setupLayout so
    // that its setOpacity fills the colour entries.
    setupOpenGL();
    // setupLayout resets the scale to 1 or to the file's root scale. The configuration's scale
    // then overrides it, and on a tablet the device factor multiplies whichever one won.
    setupLayout(*root);
    if (config && config->contains("scale")) {
        const float scale = (*config)["scale"].floatValue();
        // Zero, infinite and NaN scales are refused; a zero would divide the strip width in
        // setScale.
        if (scale != 0 && std::isfinite(scale))
            setScale(scale);
        else
            QNLog("GameEngineBackground: ignoring scale %g in %s", double(scale), file.c_str());
    }
    if (gameEngineDevice && gameEngineDevice->isIPad()) setScale(scale() * gameEngineDevice->backgroundImageScaleFactorY());
    if (config && config->contains("backgroundColor"))
        setBackgroundColorByString((*config)["backgroundColor"].stringValue());
    return true;
}

GameEngineBackground::~GameEngineBackground() {
    // Releases during teardown may autorelease objects; the local pool drains them before the
    // destructor returns.
    NSAutoreleasePool pool;
    _layers.clear();
    _spriteSheet = nullptr;
    QNTexture2D* texture = _texture.get();
    if (!texture) return;
    // The local reference keeps the texture alive after _texture is cleared, so the count checked
    // below is the cache's reference plus this one.
    Ref<QNTexture2D> keep(texture);
    _texture = nullptr;
    // Only the cache and this hold left: nobody else draws with it.
    if (keep->retainCount() == 2) QNTextureCache::sharedTextureCache()->removeTexture(texture);
}

void GameEngineBackground::setupTexture(const std::string& sheetName) {
    // The name comes from the file: a plain name in the bundle.
    if (!platform::isPlainFileName(sheetName)) {
        QNLog("GameEngineBackground: refusing sprite sheet name %s in %s", sheetName.c_str(), _file.c_str());
        return;
    }
    _spriteSheet = GameEngineSpriteSheet::spriteSheetWithFile(sheetName);
    QNTexture2D* texture =
        _spriteSheet && _spriteSheet->spriteBatchNode() ? _spriteSheet->spriteBatchNode()->texture() : nullptr;
    if (!texture) {
        QNLog("GameEngineBackground: no sprite sheet %s for %s", sheetName.c_str(), _file.c_str());
        return;
    }
    // GL ES 2 repeats only textures whose sides are powers of two.
    if (!isPowerOfTwo(texture->pixelsWide()) || !isPowerOfTwo(texture->pixelsHigh()))
        QNLog("GameEngineBackground: sprite sheet %s is %u x %u pixels, not powers of two: strips will not repeat",
              sheetName.c_str(), texture->pixelsWide(), texture->pixelsHigh());
    // Linear filtering and repeat wrapping on both axes. This changes the cached texture itself,
    // so anything else drawing with it sees the same settings.
    const _qnTexParams params{GL_LINEAR, GL_LINEAR, GL_REPEAT, GL_REPEAT};
    texture->setTexParameters(&params);
    _texture = texture;
}

void GameEngineBackground::setupOpenGL() {
    const size_t n = _layers.size() * 6;
    // The colours start transparent until setOpacity fills them.
    _colors.assign(n, _qnColor4B{0, 0, 0, 0});
    _spriteCoords.assign(n, GLFloatPoint{0, 0});
    _textureCoords.assign(n, GLFloatPoint{0, 0});
    // The program comes from the shared shader cache by key, so every background uses the same
    // one.
    setShaderProgram(QNShaderCache::sharedShaderCache()->programForKey(kQNShader_PositionTextureColor));
}

void GameEngineBackground::setupLayout(const platform::PlistValue& root) {
    // Anchored at the origin, so the node's placement refers to its bottom-left corner.
    setPosition(CGPointZero);
    setAnchorPoint(CGPointZero);
    setOpacity(255);
    setScale(1);
    if (root.contains("scale")) {
        const float scale = root["scale"].floatValue();
        if (scale != 0 && std::isfinite(scale))
            setScale(scale);
        else
            QNLog("GameEngineBackground: ignoring scale %g in %s", double(scale), _file.c_str());
    }
    // Premultiplied-alpha blending: the source is added as is, and the destination is scaled by
    // one minus the source alpha.
    _blendFunc = {GL_ONE, GL_ONE_MINUS_SRC_ALPHA};
}

void GameEngineBackground::addLayerFromDict(const platform::PlistValue& dict) {
    if (!_spriteSheet || !dict.contains("FrameName")) return;
    const std::string frameName = dict["FrameName"].stringValue();
    // Frames the sheet cannot find, or frames with zero size, are skipped silently, so layer
    // indices stay dense.
    if (!_spriteSheet->containsFrameName(frameName)) return;
    GameEngineBackgroundLayerInfo* info =
        GameEngineBackgroundLayerInfo::infoWithName(frameName, _spriteSheet, int(_layers.size()));
    if (!info) return;
    // Plist positions are halved on a device that is neither retina nor a tablet, e.g. (200, 80)
    // becomes (100, 40).
    const bool halve = !(gameEngineDevice && (gameEngineDevice->isRetinaDevice() || gameEngineDevice->isIPad()));
    CGPoint position = CGPointFromString(dict["Position"].stringValue());
    if (halve) position = CGPointMake(position.x / 2, position.y / 2);
    info->setPosition(position);
    info->setCameraScaleFactor(dict.contains("cameraScaleFactor")
                                   ? CGPointFromString(dict["cameraScaleFactor"].stringValue())
                                   : CGPointMake(0.2f, 0.2f));
    info->setOffset(CGPointFromString(dict["offset"].stringValue()));
    info->setAutoScrollSpeed(CGPointFromString(dict["autoScrollSpeed"].stringValue()));
    // The strip width uses the node's current x scale, or 1 when that scale is zero.
    info->setScale(_scaleX != 0 ? _scaleX : 1);
    _layers.push_back(info);
    // Added after set-up: the arrays grow with it.
    if (!_colors.empty() || _shaderProgram) {
        _colors.resize(_layers.size() * 6, _qnColor4B{_opacity, _opacity, _opacity, _opacity});
        _spriteCoords.resize(_layers.size() * 6, GLFloatPoint{0, 0});
        _textureCoords.resize(_layers.size() * 6, GLFloatPoint{0, 0});
    }
}

void GameEngineBackground::setBackgroundColorByString(const std::string& colour) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t comma = colour.find(',', start);
        // Splits on every comma and keeps empty pieces: "1,,2" gives three parts, and an empty
        // string gives one.
        parts.push_back(colour.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (parts.size() != 4) {
        // A wrong count sets opaque white but leaves the defined flag as it was.
        _backgroundColor = {255, 255, 255, 255};
        return;
    }
    _backgroundColorDefined = true;
    uint8_t c[4];
    for (size_t i = 0; i < 4; ++i) {
        std::string digits;
        for (char ch : parts[i])
            if (ch != ' ') digits += ch;
        // Spaces are removed before parsing. strtol stops at the first non-digit and yields 0 when
        // there are no digits, and the mask keeps the low byte, so 300 becomes 44.
        c[i] = uint8_t(std::strtol(digits.c_str(), nullptr, 10) & 0xFF);
    }
    _backgroundColor = {c[0], c[1], c[2], c[3]};
}

void GameEngineBackground::setOpacity(uint8_t opacity) {
    _opacity = opacity;
    for (_qnColor4B& c : _colors) c = {opacity, opacity, opacity, opacity};
}

void GameEngineBackground::setScale(float scale) {
    QNNode::setScale(scale);
    // Each layer recomputes its strip width from the new scale.
    for (auto& layer : _layers) layer->setScale(scale);
}

void GameEngineBackground::setCameraScaleFactor(CGPoint factor, int layer) {
    // Out-of-range indices, including negative ones, are ignored.
    if (layer >= 0 && size_t(layer) < _layers.size()) _layers[size_t(layer)]->setCameraScaleFactor(factor);
}

void GameEngineBackground::setParent(QNNode* parent) {
    QNNode::setParent(parent);
    if (!gameEngineDevice) return;
    // This runs on every parent change, so whichever background was attached or detached last
    // decides the device's clear colour.
    if (_backgroundColorDefined && parent)
        gameEngineDevice->setBackgroundColor(
            {_backgroundColor.r, _backgroundColor.g, _backgroundColor.b, _backgroundColor.a});
    else
        gameEngineDevice->setBackgroundColor({0, 0, 0, 0});
}

void GameEngineBackground::draw() {
    // Nothing is drawn without strips, a texture or a program.
    if (_layers.empty() || !_texture || !_shaderProgram) return;
    glCacheEnableServerState(_glServerState);
    _shaderProgram->use();
    _shaderProgram->setUniformsForBuiltins();
    glCacheBlendFunc(_blendFunc.src, _blendFunc.dst);
    glCacheBindTexture(_texture->name());
    // Every strip rewrites its slice before the pointers are handed to GL, so all vertices reflect
    // this frame's camera position.
    for (auto& layer : _layers) layer->drawToColorArray(_colors.data(), _textureCoords.data(), _spriteCoords.data());
    glCacheEnableVertexAttribs(kQNVertexAttribFlag_PosColorTex);
    glVertexAttribPointer(kQNVertexAttrib_Position, 2, GL_FLOAT, GL_FALSE, 0, _spriteCoords.data());
    glVertexAttribPointer(kQNVertexAttrib_Color, 4, GL_UNSIGNED_BYTE, GL_TRUE, 0, _colors.data());
    glVertexAttribPointer(kQNVertexAttrib_TexCoords, 2, GL_FLOAT, GL_FALSE, 0, _textureCoords.data());
    // One call draws every strip, six vertices each.
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(_layers.size() * 6));
    ++drawCallsThisFrame;
}

void GameEngineBackground::setPositionShift(CGPoint shift) {
    for (auto& layer : _layers) layer->setPositionShift(shift);
    // Also stored on the node so the getter reports it; strips added later do not receive it.
    _positionShift = shift;
}

void GameEngineBackground::setTexture(QNTexture2D* texture) { _texture = texture; }
void GameEngineBackground::setSpriteSheet(GameEngineSpriteSheet* sheet) { _spriteSheet = sheet; }
