/*
 * Passes colour and opacity down the node tree. A setter stores the real value in both fields.
 * When cascading is on, it folds in the parent's displayed value, if that parent also cascades,
 * and pushes the result to coloured children, each of which recurses.
 */
#include "engine/QNNodeRGBA.h"

#include "engine/QNArray.h"

namespace {
// Scales by parent/255 and truncates: own 200 under parent 128 gives 100.39, stored as 100. Parent
// 255 leaves own unchanged.
uint8_t modulate(uint8_t own, uint8_t parent) { return static_cast<uint8_t>(own * parent / 255.0); }

template <class F>
void forEachColouredChild(QNArray* children, F f) {
    // Children that are not QNRGBAProtocol are skipped, along with their whole subtrees.
    if (!children) return;
    for (uint32_t i = 0; i < children->count(); ++i)
        if (auto* c = dynamic_cast<QNRGBAProtocol*>(children->objectAtIndex(i))) f(c);
}
}  // namespace

QNNodeRGBA* QNNodeRGBA::node() {
    auto* n = new QNNodeRGBA();
    return autoreleasedIf(n, n->init());
}

bool QNNodeRGBA::init() {
    if (!QNNode::init()) return false;
    _displayedOpacity = _realOpacity = 255;
    _displayedColor = _realColor = qnWHITE;
    _cascadeOpacityEnabled = _cascadeColorEnabled = false;
    return true;
}

void QNNodeRGBA::setOpacity(uint8_t opacity) {
    _displayedOpacity = _realOpacity = opacity;
    if (_cascadeOpacityEnabled) {
        uint8_t parentOpacity = 255;
        auto* parent = dynamic_cast<QNRGBAProtocol*>(_parent);
        // A parent that does not cascade counts as 255, so the node shows its own value.
        if (parent && parent->isCascadeOpacityEnabled()) parentOpacity = parent->displayedOpacity();
        updateDisplayedOpacity(parentOpacity);
    }
}

void QNNodeRGBA::updateDisplayedOpacity(uint8_t parentOpacity) {
    _displayedOpacity = modulate(_realOpacity, parentOpacity);
    // Reached only when this node cascades; each child's own flag decides whether the value goes
    // deeper.
    if (_cascadeOpacityEnabled)
        forEachColouredChild(_children, [&](QNRGBAProtocol* c) { c->updateDisplayedOpacity(_displayedOpacity); });
}

void QNNodeRGBA::setColor(_qnColor3B color) {
    _displayedColor = _realColor = color;
    if (_cascadeColorEnabled) {
        _qnColor3B parentColor = qnWHITE;
        auto* parent = dynamic_cast<QNRGBAProtocol*>(_parent);
        if (parent && parent->isCascadeColorEnabled()) parentColor = parent->displayedColor();
        updateDisplayedColor(parentColor);
    }
}

void QNNodeRGBA::updateDisplayedColor(_qnColor3B parentColor) {
    _displayedColor = {modulate(_realColor.r, parentColor.r), modulate(_realColor.g, parentColor.g),
                       modulate(_realColor.b, parentColor.b)};
    if (_cascadeColorEnabled)
        forEachColouredChild(_children, [&](QNRGBAProtocol* c) { c->updateDisplayedColor(_displayedColor); });
}
