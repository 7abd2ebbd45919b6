/*
 * Implements the layer family: a base layer that takes part in touch and accelerometer input, a
 * coloured variant, a solid-colour quad, a gradient quad and a layer that shows one of several
 * layers. Touch and accelerometer flags are stored at once, but they reach the shared touch
 * dispatcher or the global delegate slot only while _isRunning is set. onEnter,
 * onEnterTransitionDidFinish and onExit apply those registrations or withdraw them. QNLayerColor
 * keeps four corner positions and four corner colours, which setContentSize and updateColor
 * rebuild and draw streams as one triangle strip. QNLayerGradient only replaces updateColor, so
 * that each corner gets its own mix of the start and end colours.
 */
#include "engine/layers/QNLayer.h"

#include <cmath>

#include "engine/base/QNDirector.h"
#include "engine/gl/QNGLProgram.h"
#include "engine/gl/QNGLStateCache.h"
#include "engine/gl/QNShaderCache.h"
#include "engine/input/QNTouchDispatcher.h"
#include "platform/display/DeviceProfile.h"
#include "platform/foundation/Log.h"

namespace {
// One delegate slot for the whole process. The last layer to claim it wins, and a layer leaving
// the stage clears it even if another layer has claimed it since.
QNAccelerometerDelegate* gAccelerometerDelegate = nullptr;
// Recorded in seconds and handed back by qnAccelerometerUpdateInterval; it is zero until set.
double gAccelerometerInterval = 0;
}  // namespace

QNAccelerometerDelegate* qnAccelerometerDelegate() { return gAccelerometerDelegate; }
void qnSetAccelerometerDelegate(QNAccelerometerDelegate* delegate) { gAccelerometerDelegate = delegate; }
double qnAccelerometerUpdateInterval() { return gAccelerometerInterval; }
void qnSetAccelerometerUpdateInterval(double seconds) { gAccelerometerInterval = seconds; }

// ---- QNLayer ----

QNLayer* QNLayer::node() {
    auto* l = new QNLayer();
    return autoreleasedIf(l, l->init());
}

bool QNLayer::init() {
    if (!QNNode::init()) return false;
    // Example: a 1024x768 window on a tablet gives a 512x384 content size. Every other idiom keeps
    // the full window size.
    CGSize s = QNDirector::sharedDirector()->winSize();
    // Tablets work in a phone-sized logical space.
    if (platform::currentDeviceProfile().idiom == platform::DeviceIdiom::Tablet) {
        s.width *= 0.5f;
        s.height *= 0.5f;
    }
    setAnchorPoint(CGPointMake(0.5f, 0.5f));
    setContentSize(s);
    setIgnoreAnchorPointForPosition(true);
    // These are the same values as the member defaults: touch and accelerometer off, priority 0,
    // all-at-once delivery.
    _touchEnabled = false;
    _touchPriority = 0;
    _touchMode = QNTouchModeAllAtOnce;
    _accelerometerEnabled = false;
    return true;
}

// The dispatcher call depends on the mode. All-at-once layers join as standard delegates, and any
// other mode value joins as a targeted delegate with claiming on. Without a dispatcher nothing
// happens. Callers reach this only while the layer is running, from onEnter or setTouchEnabled.
void QNLayer::registerWithTouchDispatcher() {
    QNTouchDispatcher* dispatcher = QNTouchDispatcher::sharedDispatcher();
    if (!dispatcher) return;
    if (_touchMode == QNTouchModeAllAtOnce)
        dispatcher->addStandardDelegate(this, _touchPriority);
    else
        dispatcher->addTargetedDelegate(this, _touchPriority, true);
}

void QNLayer::setTouchEnabled(bool enabled) {
    // The early return on an unchanged value is what lets setTouchPriority and setTouchMode
    // re-register by switching to false and then back to true.
    if (_touchEnabled == enabled) return;
    _touchEnabled = enabled;
    // A stopped layer only records the flag; onEnter registers it later.
    if (!_isRunning) return;
    if (enabled) {
        registerWithTouchDispatcher();
    } else if (QNTouchDispatcher* dispatcher = QNTouchDispatcher::sharedDispatcher()) {
        dispatcher->removeDelegate(this);
    }
}

// A live priority change is applied by unregistering and registering again, so the dispatcher
// receives the new value. When the layer is not running, that pair only flips the flag off and on.
void QNLayer::setTouchPriority(int priority) {
    if (_touchPriority == priority) return;
    _touchPriority = priority;
    if (_touchEnabled) {
        setTouchEnabled(false);
        setTouchEnabled(true);
    }
}

void QNLayer::setTouchMode(int mode) {
    if (_touchMode == mode) return;
    // Stored as a byte. A change re-registers as in setTouchPriority, so the call chosen in
    // registerWithTouchDispatcher matches the new mode.
    _touchMode = uint8_t(mode);
    if (_touchEnabled) {
        setTouchEnabled(false);
        setTouchEnabled(true);
    }
}

void QNLayer::setAccelerometerEnabled(bool enabled) {
    if (_accelerometerEnabled == enabled) return;
    _accelerometerEnabled = enabled;
    // While stopped only the flag changes, and onEnterTransitionDidFinish claims the slot later.
    // Disabling while running clears the global slot whether or not this layer holds it.
    if (_isRunning) qnSetAccelerometerDelegate(enabled ? this : nullptr);
}

// Writes the process-wide interval, so it affects all layers whether or not they are enabled; the
// float widens to double.
void QNLayer::setAccelerometerInterval(float interval) { qnSetAccelerometerUpdateInterval(interval); }

void QNLayer::onEnter() {
    // Touch registration happens before the base onEnter. The accelerometer slot is claimed only
    // once the enter transition has finished.
    if (_touchEnabled) registerWithTouchDispatcher();
    QNNode::onEnter();
}

void QNLayer::onEnterTransitionDidFinish() {
    if (_accelerometerEnabled) qnSetAccelerometerDelegate(this);
    QNNode::onEnterTransitionDidFinish();
}

void QNLayer::onExit() {
    // Both registrations are undone before the base onExit. The flags stay set, so the next
    // onEnter restores them.
    if (_touchEnabled)
        if (QNTouchDispatcher* dispatcher = QNTouchDispatcher::sharedDispatcher()) dispatcher->removeDelegate(this);
    if (_accelerometerEnabled) qnSetAccelerometerDelegate(nullptr);
    QNNode::onExit();
}

// Claims every touch that reaches it in one-by-one mode; QNMenu overrides this to claim a touch
// only when it lands on an item.
bool QNLayer::qnTouchBegan(UITouch*, UIEvent*) { return true; }

// ---- QNLayerRGBA ----

QNLayerRGBA* QNLayerRGBA::node() {
    auto* l = new QNLayerRGBA();
    return autoreleasedIf(l, l->init());
}

bool QNLayerRGBA::init() {
    if (!QNLayer::init()) return false;
    resetColour();
    return true;
}

// ---- QNLayerColor ----

QNLayerColor* QNLayerColor::layerWithColor(_qnColor4B color, GLfloat width, GLfloat height) {
    auto* l = new QNLayerColor();
    return autoreleasedIf(l, l->initWithColor(color, width, height));
}

QNLayerColor* QNLayerColor::layerWithColor(_qnColor4B color) {
    auto* l = new QNLayerColor();
    return autoreleasedIf(l, l->initWithColor(color));
}

QNLayerColor* QNLayerColor::node() {
    auto* l = new QNLayerColor();
    return autoreleasedIf(l, l->init());
}

bool QNLayerColor::init() { return initWithColor(_qnColor4B{0, 0, 0, 0}); }

bool QNLayerColor::initWithColor(_qnColor4B color) {
    CGSize s = QNDirector::sharedDirector()->winSize();
    return initWithColor(color, s.width, s.height);
}

bool QNLayerColor::initWithColor(_qnColor4B color, GLfloat width, GLfloat height) {
    // Colour and opacity go straight into the real and displayed fields, bypassing setColor and
    // setOpacity, so updateColor must be called by hand. For a QNLayerGradient this virtual call
    // already reaches the gradient version, whose fields are filled before this init runs.
    if (!QNLayerRGBA::init()) return false;
    _blendFunc = {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
    _displayedColor = _realColor = _qnColor3B{color.r, color.g, color.b};
    _displayedOpacity = _realOpacity = color.a;
    // All corners start at zero. setContentSize then fills in the far edges, and corner 0 stays at
    // the origin.
    for (auto& v : _squareVertices) v = {0, 0};
    updateColor();
    // This size replaces the one QNLayer::init chose, so the tablet halving does not carry over
    // here.
    setContentSize(CGSizeMake(width, height));
    setShaderProgram(QNShaderCache::sharedShaderCache()->programForKey(kQNShader_PositionColor));
    return true;
}

// Corner order is (0,0), (w,0), (0,h), (w,h), the zig-zag a triangle strip needs to cover the
// rectangle with two triangles. Corner 1's y and corner 2's x are never written here and stay zero
// from init. Example: 200x100 gives (0,0), (200,0), (0,100), (200,100).
void QNLayerColor::setContentSize(CGSize size) {
    _squareVertices[1].x = size.width;
    _squareVertices[2].y = size.height;
    _squareVertices[3].x = size.width;
    _squareVertices[3].y = size.height;
    QNLayerRGBA::setContentSize(size);
}

// Keeps the current height, just as changeHeight keeps the current width.
void QNLayerColor::changeWidth(GLfloat width) { setContentSize(CGSizeMake(width, _contentSize.height)); }

void QNLayerColor::changeHeight(GLfloat height) { setContentSize(CGSizeMake(_contentSize.width, height)); }

// Converts the displayed, already cascaded, colour and opacity from 0–255 bytes to 0–1 floats, the
// same for all four corners. Example: colour (255,128,0) with opacity 51 gives (1.0, 0.502, 0.0,
// 0.2).
void QNLayerColor::updateColor() {
    for (auto& c : _squareColors) {
        c.r = _displayedColor.r / 255.0f;
        c.g = _displayedColor.g / 255.0f;
        c.b = _displayedColor.b / 255.0f;
        c.a = _displayedOpacity / 255.0f;
    }
}

// Every colour or opacity change, whether the layer's own or inherited from a parent, ends in
// updateColor, so the corner colours never lag behind what the base class stores.
void QNLayerColor::setColor(_qnColor3B color) {
    QNLayerRGBA::setColor(color);
    updateColor();
}

void QNLayerColor::setOpacity(uint8_t opacity) {
    QNLayerRGBA::setOpacity(opacity);
    updateColor();
}

void QNLayerColor::updateDisplayedColor(_qnColor3B parentColor) {
    QNLayerRGBA::updateDisplayedColor(parentColor);
    updateColor();
}

void QNLayerColor::updateDisplayedOpacity(uint8_t parentOpacity) {
    QNLayerRGBA::updateDisplayedOpacity(parentOpacity);
    updateColor();
}

// Nothing is drawn without a shader. Positions and colours are passed as tightly packed
// client-side arrays (stride 0): two floats per position, four per colour. The four corners are
// drawn as one strip, and drawCallsThisFrame counts one call.
void QNLayerColor::draw() {
    QNGLProgram* program = shaderProgram();
    if (!program) return;
    glCacheEnableServerState(_glServerState);
    program->use();
    program->setUniformsForBuiltins();
    glCacheEnableVertexAttribs(kQNVertexAttribFlag_Position | kQNVertexAttribFlag_Color);
    glVertexAttribPointer(kQNVertexAttrib_Position, 2, GL_FLOAT, GL_FALSE, 0, _squareVertices);
    glVertexAttribPointer(kQNVertexAttrib_Color, 4, GL_FLOAT, GL_FALSE, 0, _squareColors);
    glCacheBlendFunc(_blendFunc.src, _blendFunc.dst);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    drawCallsThisFrame++;
}

// ---- QNLayerGradient ----

QNLayerGradient* QNLayerGradient::layerWithColor(_qnColor4B start, _qnColor4B end) {
    auto* l = new QNLayerGradient();
    return autoreleasedIf(l, l->initWithColor(start, end));
}

QNLayerGradient* QNLayerGradient::layerWithColor(_qnColor4B start, _qnColor4B end, CGPoint v) {
    auto* l = new QNLayerGradient();
    return autoreleasedIf(l, l->initWithColor(start, end, v));
}

QNLayerGradient* QNLayerGradient::node() {
    auto* l = new QNLayerGradient();
    return autoreleasedIf(l, l->init());
}

// Opaque black at both ends, with the vector pointing straight down through the two-colour
// initWithColor.
bool QNLayerGradient::init() { return initWithColor(_qnColor4B{0, 0, 0, 255}, _qnColor4B{0, 0, 0, 255}); }

bool QNLayerGradient::initWithColor(_qnColor4B start, _qnColor4B end) {
    return initWithColor(start, end, CGPointMake(0, -1));
}

bool QNLayerGradient::initWithColor(_qnColor4B start, _qnColor4B end, CGPoint v) {
    // The gradient fields are set before the base init because that init calls updateColor, which
    // reads them. The start alpha is kept as _startOpacity while the layer's own opacity becomes
    // 255, so the layer opacity later scales both ends evenly.
    _endColor = {end.r, end.g, end.b};
    _endOpacity = end.a;
    _startOpacity = start.a;
    _vector = v;
    _compressedInterpolation = true;
    return QNLayerColor::initWithColor(_qnColor4B{start.r, start.g, start.b, 255});
}

void QNLayerGradient::updateColor() {
    QNLayerColor::updateColor();

    float h = std::sqrt(_vector.x * _vector.x + _vector.y * _vector.y);
    // A zero-length vector leaves the flat fill from QNLayerColor::updateColor in place.
    if (h == 0) return;

    const float c = std::sqrt(2.0f);
    CGPoint u = CGPointMake(_vector.x / h, _vector.y / h);
    // A diagonal vector is stretched to reach the corners.
    if (_compressedInterpolation) {
        // Compression multiplies u by sqrt2/(|u.x|+|u.y|). Example: (0,-1) becomes (0,-1.414),
        // while the diagonal (0.707,0.707) stays as it is, because its |u.x|+|u.y| is already
        // sqrt2.
        float h2 = 1 / (std::fabs(u.x) + std::fabs(u.y));
        u = CGPointMake(u.x * (h2 * c), u.y * (h2 * c));
    }

    // The layer's displayed opacity scales both ends. Example: start opacity 255, end opacity 0
    // and layer opacity 128 give a start alpha of about 0.502 and an end alpha of 0.
    const float opacityf = _displayedOpacity / 255.0f;
    const _qnColor4F S = {_displayedColor.r / 255.0f, _displayedColor.g / 255.0f, _displayedColor.b / 255.0f,
                          _startOpacity * opacityf / 255.0f};
    const _qnColor4F E = {_endColor.r / 255.0f, _endColor.g / 255.0f, _endColor.b / 255.0f,
                          _endOpacity * opacityf / 255.0f};
    const float twoC = 2.0f * c;
    // t[i] is the start colour's share at corner i, in _squareVertices order. It equals (c -
    // u·d)/(2c), where d is the corner's direction from the centre, such as (-1,-1) for corner 0.
    // Example: with the default vector, compressed to (0,-1.414), the bottom corners get t 0 (end
    // colour) and the top corners t 1 (start colour).
    const float t[4] = {(c + u.x + u.y) / twoC, (c - u.x + u.y) / twoC, (c + u.x - u.y) / twoC,
                        (c - u.x - u.y) / twoC};
    // A linear mix per channel: t 1 gives the start colour S and t 0 the end colour E.
    for (int i = 0; i < 4; ++i) {
        _squareColors[i] = {E.r + (S.r - E.r) * t[i], E.g + (S.g - E.g) * t[i], E.b + (S.b - E.b) * t[i],
                            E.a + (S.a - E.a) * t[i]};
    }
}

// Each gradient setter stores its value and recomputes the corner colours at once; none of them
// checks for an unchanged value.
void QNLayerGradient::setEndColor(_qnColor3B color) {
    _endColor = color;
    updateColor();
}

void QNLayerGradient::setStartOpacity(uint8_t opacity) {
    _startOpacity = opacity;
    updateColor();
}

void QNLayerGradient::setEndOpacity(uint8_t opacity) {
    _endOpacity = opacity;
    updateColor();
}

void QNLayerGradient::setVector(CGPoint v) {
    _vector = v;
    updateColor();
}

void QNLayerGradient::setCompressedInterpolation(bool compress) {
    _compressedInterpolation = compress;
    updateColor();
}

// ---- QNLayerMultiplex ----

QNLayerMultiplex* QNLayerMultiplex::layerWithArray(const std::vector<QNLayer*>& layers) {
    auto* l = new QNLayerMultiplex();
    return autoreleasedIf(l, l->initWithArray(layers));
}

QNLayerMultiplex* QNLayerMultiplex::layerWithLayers(std::initializer_list<QNLayer*> layers) {
    auto* l = new QNLayerMultiplex();
    return autoreleasedIf(l, l->initWithLayers(layers));
}

bool QNLayerMultiplex::initWithArray(const std::vector<QNLayer*>& layers) {
    if (!QNLayer::init()) return false;
    _layers.clear();
    _layers.reserve(layers.size() < 5 ? 5 : layers.size());
    // Null entries keep their place so indices match the caller's list; switching to them is
    // refused.
    for (QNLayer* layer : layers) _layers.emplace_back(layer);
    _enabledLayer = 0;
    // Only the first layer becomes a child. _enabledLayer is 0 even when the list is empty or
    // starts with null.
    if (!_layers.empty() && _layers[0]) addChild(_layers[0]);
    return true;
}

bool QNLayerMultiplex::initWithLayers(std::initializer_list<QNLayer*> layers) {
    return initWithArray(std::vector<QNLayer*>(layers));
}

bool QNLayerMultiplex::canSwitchTo(unsigned int n) const {
    // Refuses an index past the end, or a null slot, whether it was null from the start or emptied
    // by switchToAndReleaseMe.
    if (n >= _layers.size() || !_layers[n]) {
        QNLog("quarnel: QNLayerMultiplex: no layer at index %u", n);
        return false;
    }
    return true;
}

void QNLayerMultiplex::switchTo(unsigned int n) {
    if (!canSwitchTo(n)) return;
    // Switching to the layer already shown removes it with cleanup and adds it back; the local
    // reference keeps it alive between the two steps.
    Ref<QNLayer> target = _layers[n];
    // The bounds and null check cover a shown slot that has already been released.
    if (_enabledLayer < _layers.size() && _layers[_enabledLayer]) removeChild(_layers[_enabledLayer], true);
    _enabledLayer = n;
    addChild(target);
}

void QNLayerMultiplex::switchToAndReleaseMe(unsigned int n) {
    if (!canSwitchTo(n)) return;
    Ref<QNLayer> target = _layers[n];  // switching to the shown layer itself must not lose it
    if (_enabledLayer < _layers.size() && _layers[_enabledLayer]) {
        removeChild(_layers[_enabledLayer], true);
        // The old layer's slot is emptied, so its index can no longer be switched to. That
        // includes n itself when n is the index already shown.
        _layers[_enabledLayer] = nullptr;
    }
    _enabledLayer = n;
    addChild(target);
}
