#pragma once
// Shows the part of a sprite's image that a percentage uncovers: a pie slice swept around a
// midpoint (radial) or a rectangle grown from it (bar). Points are in alpha space: 0..1 on each
// axis across the sprite's quad, (0, 0) its bottom left. The geometry is rebuilt only when the
// percentage changes.
#include <cstdint>
#include <vector>

#include "engine/base/QNNodeRGBA.h"
#include "engine/base/QNTypes.h"

class QNSprite;

typedef enum {
    kQNProgressTimerTypeRadial = 0,
    kQNProgressTimerTypeBar = 1,
} QNProgressTimerType;

class QNProgressTimer : public QNNodeRGBA {
public:
    static QNProgressTimer* progressWithSprite(QNSprite* sprite);
    QNProgressTimer() = default;
    bool init() override;
    bool initWithSprite(QNSprite* sprite);

    float percentage() const { return _percentage; }
    // Clamped to 0..100; an unchanged value rebuilds nothing.
    void setPercentage(float percentage);
    QNSprite* sprite() const { return _sprite; }
    void setSprite(QNSprite* sprite);
    QNProgressTimerType type() const { return _type; }
    void setType(QNProgressTimerType type);
    bool reverseDirection() const { return _reverseDirection; }
    void setReverseDirection(bool reverse);
    void setReverseProgress(bool reverse) { setReverseDirection(reverse); }
    CGPoint midpoint() const { return _midpoint; }
    // Each coordinate held to 0..1.
    void setMidpoint(CGPoint midpoint);
    CGPoint barChangeRate() const { return _barChangeRate; }
    void setBarChangeRate(CGPoint rate) { _barChangeRate = rate; }
    // nullptr until the first geometry update.
    const _qnV2F_C4B_T2F* vertexData() const { return _vertexData.empty() ? nullptr : _vertexData.data(); }
    int vertexDataCount() const { return _vertexDataCount; }

    // Colour and opacity are the sprite's.
    _qnColor3B color() const override;
    void setColor(_qnColor3B color) override;
    uint8_t opacity() const override;
    void setOpacity(uint8_t opacity) override;

    void updateProgress();
    void updateColor();
    _qnTex2F textureCoordFromAlphaPoint(CGPoint alpha) const;
    _qnVertex2F vertexFromAlphaPoint(CGPoint alpha) const;
    CGPoint boundaryTexCoord(int8_t index) const;

    void draw() override;

protected:
    ~QNProgressTimer() override;
    void updateRadial();
    void updateBar();
    void discardVertexData();
    void setVertex(int index, CGPoint alpha);

    QNProgressTimerType _type = kQNProgressTimerTypeRadial;
    float _percentage = 0;
    Ref<QNSprite> _sprite;
    int _vertexDataCount = 0;
    std::vector<_qnV2F_C4B_T2F> _vertexData;
    CGPoint _midpoint{0.5f, 0.5f};
    CGPoint _barChangeRate{1, 1};
    bool _reverseDirection = false;
};
