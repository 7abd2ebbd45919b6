#pragma once
// Layers: nodes that take part in input. A layer receives touches through the director's touch
// dispatcher (all at once, or one by one with claiming) and can be the accelerometer's delegate,
// but only while it is running. QNLayerRGBA adds colour and opacity with the cascade,
// QNLayerColor draws a solid rectangle, QNLayerGradient a gradient along a vector, and
// QNLayerMultiplex shows one of several layers at a time.
#include <GLES2/gl2.h>

#include <cstdint>
#include <vector>

#include "engine/base/QNNode.h"
#include "engine/base/QNNodeRGBA.h"
#include "engine/base/QNProtocols.h"
#include "engine/input/QNTouchDelegateProtocol.h"
#include "engine/base/QNTypes.h"

class UIAccelerometer;
class UIAcceleration;

// The accelerometer's delegate interface; the callback is optional.
class QNAccelerometerDelegate {
public:
    virtual ~QNAccelerometerDelegate() = default;
    virtual void accelerometer(UIAccelerometer*, UIAcceleration*) {}
};

// The platform accelerometer's delegate and update interval. This platform has no accelerometer:
// the slot records who listens, and a source of readings may call the delegate.
QNAccelerometerDelegate* qnAccelerometerDelegate();
void qnSetAccelerometerDelegate(QNAccelerometerDelegate* delegate);
double qnAccelerometerUpdateInterval();
void qnSetAccelerometerUpdateInterval(double seconds);

enum {
    QNTouchModeAllAtOnce = 0,
    QNTouchModeOneByOne = 1,
};

class QNLayer : public QNNode,
                public QNAccelerometerDelegate,
                public QNTouchAllAtOnceDelegate,
                public QNTouchOneByOneDelegate {
public:
    static QNLayer* node();
    // Window-sized; half the window size in both directions on a tablet.
    bool init() override;

    // Registers with the director's touch dispatcher in the layer's mode and priority.
    virtual void registerWithTouchDispatcher();
    void onEnter() override;
    void onEnterTransitionDidFinish() override;
    void onExit() override;
    // Claims every touch.
    bool qnTouchBegan(UITouch* touch, UIEvent* event) override;

    bool isTouchEnabled() const { return _touchEnabled; }
    void setTouchEnabled(bool enabled);
    void setIsTouchEnabled(bool enabled) { setTouchEnabled(enabled); }
    int touchPriority() const { return _touchPriority; }
    void setTouchPriority(int priority);
    int touchMode() const { return _touchMode; }
    void setTouchMode(int mode);
    bool isAccelerometerEnabled() const { return _accelerometerEnabled; }
    void setAccelerometerEnabled(bool enabled);
    void setIsAccelerometerEnabled(bool enabled) { setAccelerometerEnabled(enabled); }
    void setAccelerometerInterval(float interval);

protected:
    ~QNLayer() override = default;

    bool _touchEnabled = false;
    int _touchPriority = 0;
    uint8_t _touchMode = QNTouchModeAllAtOnce;
    bool _accelerometerEnabled = false;
};

// A layer with colour and opacity, cascading exactly as QNNodeRGBA does.
class QNLayerRGBA : public QNColoured<QNLayer> {
public:
    static QNLayerRGBA* node();
    bool init() override;

protected:
    ~QNLayerRGBA() override = default;
};

// A solid rectangle of the layer's content size.
class QNLayerColor : public QNLayerRGBA, public QNBlendProtocol {
public:
    static QNLayerColor* layerWithColor(_qnColor4B color, GLfloat width, GLfloat height);
    static QNLayerColor* layerWithColor(_qnColor4B color);
    static QNLayerColor* node();

    // Transparent black, window-sized.
    bool init() override;
    // Window-sized (on tablets too).
    bool initWithColor(_qnColor4B color);
    virtual bool initWithColor(_qnColor4B color, GLfloat width, GLfloat height);

    void setContentSize(CGSize size) override;
    void changeWidth(GLfloat width, GLfloat height) { setContentSize(CGSizeMake(width, height)); }
    void changeWidth(GLfloat width);
    void changeHeight(GLfloat height);

    void setColor(_qnColor3B color) override;
    void setOpacity(uint8_t opacity) override;
    // A cascading parent changes what the layer shows, so its vertices follow.
    void updateDisplayedColor(_qnColor3B parentColor) override;
    void updateDisplayedOpacity(uint8_t parentOpacity) override;

    _qnBlendFunc blendFunc() const override { return _blendFunc; }
    void setBlendFunc(_qnBlendFunc blendFunc) override { _blendFunc = blendFunc; }

    void draw() override;

    const _qnVertex2F* squareVertices() const { return _squareVertices; }
    const _qnColor4F* squareColors() const { return _squareColors; }

protected:
    ~QNLayerColor() override = default;
    virtual void updateColor();

    _qnVertex2F _squareVertices[4] = {};
    _qnColor4F _squareColors[4] = {};
    _qnBlendFunc _blendFunc = {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
};

// A rectangle whose colour runs from the start colour (the layer's own) to the end colour along
// a vector.
class QNLayerGradient : public QNLayerColor {
public:
    static QNLayerGradient* layerWithColor(_qnColor4B start, _qnColor4B end);
    static QNLayerGradient* layerWithColor(_qnColor4B start, _qnColor4B end, CGPoint v);
    static QNLayerGradient* node();

    // Opaque black to opaque black.
    bool init() override;
    using QNLayerColor::initWithColor;
    // Top to bottom.
    bool initWithColor(_qnColor4B start, _qnColor4B end);
    bool initWithColor(_qnColor4B start, _qnColor4B end, CGPoint v);

    _qnColor3B startColor() const { return _realColor; }
    void setStartColor(_qnColor3B color) { setColor(color); }
    _qnColor3B endColor() const { return _endColor; }
    void setEndColor(_qnColor3B color);
    uint8_t startOpacity() const { return _startOpacity; }
    void setStartOpacity(uint8_t opacity);
    uint8_t endOpacity() const { return _endOpacity; }
    void setEndOpacity(uint8_t opacity);
    CGPoint vector() const { return _vector; }
    void setVector(CGPoint v);
    bool compressedInterpolation() const { return _compressedInterpolation; }
    void setCompressedInterpolation(bool compress);

protected:
    ~QNLayerGradient() override = default;
    void updateColor() override;

    _qnColor3B _endColor = {0, 0, 0};
    uint8_t _startOpacity = 255;
    uint8_t _endOpacity = 255;
    CGPoint _vector = CGPointMake(0, -1);
    bool _compressedInterpolation = true;
};

// Shows one of its layers at a time.
class QNLayerMultiplex : public QNLayer {
public:
    static QNLayerMultiplex* layerWithArray(const std::vector<QNLayer*>& layers);
    static QNLayerMultiplex* layerWithLayers(std::initializer_list<QNLayer*> layers);
    bool initWithArray(const std::vector<QNLayer*>& layers);
    bool initWithLayers(std::initializer_list<QNLayer*> layers);

    // n must index a layer that is still held; anything else is refused with a log line.
    void switchTo(unsigned int n);
    // As switchTo, and the layer switched away from is let go.
    void switchToAndReleaseMe(unsigned int n);

    unsigned int enabledLayer() const { return _enabledLayer; }
    const std::vector<Ref<QNLayer>>& layers() const { return _layers; }

protected:
    ~QNLayerMultiplex() override = default;

private:
    bool canSwitchTo(unsigned int n) const;

    unsigned int _enabledLayer = 0;
    std::vector<Ref<QNLayer>> _layers;
};
