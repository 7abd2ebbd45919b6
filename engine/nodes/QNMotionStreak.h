#pragma once
// A fading ribbon behind a moving position: the position is sampled each frame, samples fade out
// over the fade time, and the sample polyline is drawn as a textured triangle strip. The node
// itself stays at the origin; setPosition() moves the sampled point.
#include <GLES2/gl2.h>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/QNNodeRGBA.h"
#include "engine/base/QNProtocols.h"
#include "engine/base/QNTypes.h"

class QNTexture2D;

class QNMotionStreak : public QNNodeRGBA, public QNTextureProtocol {
public:
    static QNMotionStreak* streakWithFade(float fade, float minSeg, float stroke, _qnColor3B color,
                                          const std::string& path);
    static QNMotionStreak* streakWithFade(float fade, float minSeg, float stroke, _qnColor3B color,
                                          QNTexture2D* texture);
    bool initWithFade(float fade, float minSeg, float stroke, _qnColor3B color, const std::string& path);
    // A fade time that is not positive is refused (it would size the sample arrays from it).
    bool initWithFade(float fade, float minSeg, float stroke, _qnColor3B color, QNTexture2D* texture);

    void setPosition(CGPoint position) override;
    void tintWithColor(_qnColor3B color);
    // The ribbon's alpha is its samples' age.
    void setOpacity(uint8_t) override {}
    uint8_t opacity() const override { return 0; }

    void update(float delta) override;
    void reset();
    void draw() override;

    QNTexture2D* texture() const override { return _texture; }
    void setTexture(QNTexture2D* texture) override;
    _qnBlendFunc blendFunc() const override { return _blendFunc; }
    void setBlendFunc(_qnBlendFunc blendFunc) override { _blendFunc = blendFunc; }
    bool isFastMode() const { return _fastMode; }
    void setFastMode(bool fastMode) { _fastMode = fastMode; }

    // Read-only views of the samples and the strip.
    uint32_t maxPoints() const { return _maxPoints; }
    uint32_t nuPoints() const { return _nuPoints; }
    float minSeg() const { return _minSeg; }
    const _qnVertex2F* vertices() const { return _vertices.data(); }
    const uint8_t* colorPointer() const { return _colorPointer.data(); }
    const _qnTex2F* texCoords() const { return _texCoords.data(); }
    const float* pointState() const { return _pointState.data(); }

protected:
    ~QNMotionStreak() override = default;

private:
    Ref<QNTexture2D> _texture;
    CGPoint _positionR{};
    _qnBlendFunc _blendFunc{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
    float _stroke = 0;
    float _fadeDelta = 0;
    float _minSeg = 0;
    uint32_t _maxPoints = 0;
    uint32_t _nuPoints = 0;
    uint32_t _previousNuPoints = 0;
    std::vector<CGPoint> _pointVertexes;
    std::vector<float> _pointState;
    std::vector<_qnVertex2F> _vertices;
    std::vector<uint8_t> _colorPointer;
    std::vector<_qnTex2F> _texCoords;
    bool _fastMode = true;
    bool _startingPositionInitialized = false;
};
