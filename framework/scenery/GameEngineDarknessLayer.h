#pragma once
// Darkens the whole screen with one colour, with soft holes where lights are. The darkness is an
// offscreen render texture at a reduced resolution, redrawn by tick(): cleared to the darkness
// colour, then every light's burn sprite erases alpha where it lands. The texture's sprite, scaled
// back up, is what shows.
#include <vector>

#include "engine/base/QNTypes.h"
#include "engine/layers/QNLayer.h"

class QNRenderTexture;
class QNSprite;

// A light: its node's position (screen points) and scale place its burn sprite.
class GameEngineDarknessLayerLight : public QNNode {
public:
    // nullptr (logged) when the sprite frame is unknown.
    static GameEngineDarknessLayerLight* lightWithSprite(const std::string& frameName);
    bool initWithSprite(const std::string& frameName);

    QNSprite* spBurn() const { return _spBurn; }
    void setSpBurn(QNSprite* sprite);
    QNSprite* spVisibleLight() const { return _spVisibleLight; }
    void setSpVisibleLight(QNSprite* sprite);

protected:
    ~GameEngineDarknessLayerLight() override = default;

private:
    Ref<QNSprite> _spBurn;
    Ref<QNSprite> _spVisibleLight;
};

class GameEngineDarknessLayer : public QNLayer {
public:
    using QNNode::addChild;
    using QNNode::removeChild;

    // nullptr (logged) for a scale that is not positive: the screen is divided by it.
    static GameEngineDarknessLayer* darknessLayerWithScale(float scale);
    bool initWithScale(float scale);

    // Lights added or removed as children join or leave the lights; an added light's scale is
    // divided by the layer's.
    void addChild(QNNode* child, int z, int tag) override;
    void removeChild(QNNode* child, bool cleanup) override;
    // Stops the light burning; the light node stays a child.
    void removeLight(GameEngineDarknessLayerLight* light);
    // Redraws the darkness from the lights' current placement.
    void tick(float dt);

    QNSprite* sprite() const;
    const std::vector<Ref<GameEngineDarknessLayerLight>>& lights() const { return _lights; }
    void setLights(const std::vector<Ref<GameEngineDarknessLayerLight>>& lights) { _lights = lights; }
    QNRenderTexture* renderTexture() const { return _renderTexture; }
    void setRenderTexture(QNRenderTexture* texture);
    _qnColor4F backgroundColor() const { return _backgroundColor; }
    void setBackgroundColor(_qnColor4F colour) { _backgroundColor = colour; }
    float darknessScale() const { return _scale; }

protected:
    ~GameEngineDarknessLayer() override = default;

private:
    void forgetLight(GameEngineDarknessLayerLight* light);

    float _scale = 1;
    Ref<QNRenderTexture> _renderTexture;
    std::vector<Ref<GameEngineDarknessLayerLight>> _lights;
    _qnColor4F _backgroundColor{0, 0, 0, 1};
};
