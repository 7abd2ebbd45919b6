/*
 * Draws a screen-covering darkness into a render texture on each tick and cuts holes in it with
 * light sprites. Adding a light as a child both attaches it to the layer and records it in a list.
 * tick clears the texture to the background colour and draws each light's burn sprite into it
 * upside down. The texture's sprite is scaled up by the layer scale to cover the screen.
 */
#include "framework/scenery/GameEngineDarknessLayer.h"

#include <algorithm>
#include <cmath>

#include "engine/gl/QNRenderTexture.h"
#include "engine/sprites/QNSprite.h"
#include "engine/textures/QNTexture2D.h"
#include "framework/services/GameEngineDevice.h"
#include "platform/foundation/Log.h"

// ---- GameEngineDarknessLayerLight ----

GameEngineDarknessLayerLight* GameEngineDarknessLayerLight::lightWithSprite(const std::string& frameName) {
    auto* light = new GameEngineDarknessLayerLight();
    return autoreleasedIf(light, light->initWithSprite(frameName));
}

bool GameEngineDarknessLayerLight::initWithSprite(const std::string& frameName) {
    if (!QNNode::init()) return false;
    _spBurn = QNSprite::spriteWithSpriteFrameName(frameName);
    if (!_spBurn) {
        QNLog("GameEngineDarknessLayerLight: unknown sprite frame %s", frameName.c_str());
        return false;
    }
    _spBurn->setAnchorPoint(CGPointMake(0.5f, 0.5f));
    // Drawing it multiplies the darkness by one minus its alpha.
    _spBurn->setBlendFunc({GL_ZERO, GL_ONE_MINUS_SRC_ALPHA});
    return true;
}

void GameEngineDarknessLayerLight::setSpBurn(QNSprite* sprite) { _spBurn = sprite; }
void GameEngineDarknessLayerLight::setSpVisibleLight(QNSprite* sprite) { _spVisibleLight = sprite; }

// ---- GameEngineDarknessLayer ----

GameEngineDarknessLayer* GameEngineDarknessLayer::darknessLayerWithScale(float scale) {
    auto* layer = new GameEngineDarknessLayer();
    return autoreleasedIf(layer, layer->initWithScale(scale));
}

bool GameEngineDarknessLayer::initWithScale(float scale) {
    // Refuses zero, negative, NaN and infinite scales before any sizing divides by them.
    if (!(scale > 0) || !std::isfinite(scale)) {
        QNLog("GameEngineDarknessLayer: invalid scale %g", double(scale));
        return false;
    }
    if (!QNLayer::init()) return false;
    _backgroundColor = {0, 0, 0, 1};
    _scale = scale;
    _lights.clear();

    const CGSize screen = gameEngineDevice ? gameEngineDevice->logicalScreenSize() : CGSizeZero;
    const int w = int((screen.width + 10) / scale);
    // The texture is the screen plus a 10-point margin, divided by the scale: a 480 x 320 screen
    // at scale 2 gives 245 x 165, which the sprite scaled by 2 stretches back to 490 x 330.
    const int h = int((screen.height + 10) / scale);
    _renderTexture = QNRenderTexture::renderTextureWithWidth(w, h);
    if (!_renderTexture) return false;
    _renderTexture->sprite()->setScale(scale);
    _renderTexture->setPosition(gameEngineDevice ? gameEngineDevice->logicalScreenCenter() : CGPointZero);
    // Clamping keeps edge pixels from wrapping round when the stretched texture is sampled.
    const _qnTexParams params{GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE};
    _renderTexture->sprite()->texture()->setTexParameters(&params);
    QNLayer::addChild(_renderTexture, 0, _renderTexture->tag());
    return true;
}

void GameEngineDarknessLayer::setRenderTexture(QNRenderTexture* texture) { _renderTexture = texture; }

QNSprite* GameEngineDarknessLayer::sprite() const { return _renderTexture ? _renderTexture->sprite() : nullptr; }

void GameEngineDarknessLayer::addChild(QNNode* child, int z, int tag) {
    QNLayer::addChild(child, z, tag);
    if (auto* light = dynamic_cast<GameEngineDarknessLayerLight*>(child)) {
        _lights.emplace_back(light);
        // Lights are drawn into the smaller texture, so their scale is divided to keep their
        // on-screen size: scale 1 at layer scale 2 becomes 0.5.
        light->setScaleX(light->scaleX() / _scale);
        light->setScaleY(light->scaleY() / _scale);
    }
}

void GameEngineDarknessLayer::removeChild(QNNode* child, bool cleanup) {
    // Holds the child so it stays alive through the base removal for the dynamic_cast below.
    Ref<QNNode> keep(child);
    QNLayer::removeChild(child, cleanup);
    if (auto* light = dynamic_cast<GameEngineDarknessLayerLight*>(child)) {
        forgetLight(light);
    }
}

// Removes only the first matching entry, so a light added twice stays listed once more.
void GameEngineDarknessLayer::forgetLight(GameEngineDarknessLayerLight* light) {
    auto it = std::find_if(_lights.begin(), _lights.end(), [light](const auto& l) { return l.get() == light; });
    if (it != _lights.end()) _lights.erase(it);
}

void GameEngineDarknessLayer::removeLight(GameEngineDarknessLayerLight* light) {
    if (!light) return;
    Ref<GameEngineDarknessLayerLight> keep(light);
    forgetLight(light);
    // Only the list entry and the visible-light sprite are removed here; the light node itself
    // stays a child of the layer.
    if (light->spVisibleLight()) QNLayer::removeChild(light->spVisibleLight(), true);
}

void GameEngineDarknessLayer::tick(float) {
    if (!_renderTexture) return;
    const float screenHeight = gameEngineDevice ? gameEngineDevice->logicalScreenSize().height : 0.0f;
    _renderTexture->beginWithClear(_backgroundColor.r, _backgroundColor.g, _backgroundColor.b, _backgroundColor.a);
    // The texture's sprite shows it unflipped, so the lights burn upside down.
    const std::vector<Ref<GameEngineDarknessLayerLight>> lights = _lights;
    for (const auto& light : lights) {
        QNSprite* burn = light->spBurn();
        if (!burn) continue;
        // Example: screen height 320, a light at (100, 80) and scale 2 put the burn at (50, 120).
        burn->setPosition(CGPointMake(light->position().x / _scale, (screenHeight - light->position().y) / _scale));
        burn->setScaleX(light->scaleX());
        // The negative y scale mirrors the burn to match the flipped y position.
        burn->setScaleY(-light->scaleY());
        // Drawn while the render texture is active, so the burn blends into the darkness rather
        // than onto the screen.
        burn->visit();
    }
    _renderTexture->end();
}
