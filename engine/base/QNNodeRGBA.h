#pragma once
// Colour and opacity that can pass down a subtree: each node keeps the value it was given (real)
// and the value it shows (displayed = real modulated by a cascading parent's displayed value).
#include <cstdint>

#include "engine/base/QNArray.h"
#include "engine/base/QNNode.h"
#include "engine/base/QNTypes.h"

// What every coloured node offers, so a parent can talk to children of any coloured kind.
class QNRGBAProtocol {
public:
    virtual ~QNRGBAProtocol() = default;
    virtual _qnColor3B color() const = 0;
    virtual void setColor(_qnColor3B color) = 0;
    virtual _qnColor3B displayedColor() const = 0;
    virtual bool isCascadeColorEnabled() const = 0;
    virtual void setCascadeColorEnabled(bool enabled) = 0;
    virtual void updateDisplayedColor(_qnColor3B parentColor) = 0;
    virtual uint8_t opacity() const = 0;
    virtual void setOpacity(uint8_t opacity) = 0;
    virtual uint8_t displayedOpacity() const = 0;
    virtual bool isCascadeOpacityEnabled() const = 0;
    virtual void setCascadeOpacityEnabled(bool enabled) = 0;
    virtual void updateDisplayedOpacity(uint8_t parentOpacity) = 0;
    // Optional; sprites and labels implement them.
    virtual void setOpacityModifyRGB(bool) {}
    virtual bool doesOpacityModifyRGB() const { return false; }
};

// The colour state and its cascade, over any node class: plain nodes, layers and labels share it.
template <class Base>
class QNColoured : public Base, public QNRGBAProtocol {
public:
    _qnColor3B color() const override { return _realColor; }
    void setColor(_qnColor3B color) override {
        _displayedColor = _realColor = color;
        if (!_cascadeColorEnabled) return;
        _qnColor3B parentColor = qnWHITE;
        auto* parent = dynamic_cast<QNRGBAProtocol*>(this->_parent);
        if (parent && parent->isCascadeColorEnabled()) parentColor = parent->displayedColor();
        updateDisplayedColor(parentColor);
    }
    _qnColor3B displayedColor() const override { return _displayedColor; }
    bool isCascadeColorEnabled() const override { return _cascadeColorEnabled; }
    void setCascadeColorEnabled(bool enabled) override { _cascadeColorEnabled = enabled; }
    void updateDisplayedColor(_qnColor3B parentColor) override {
        modulateColor(parentColor);
        if (_cascadeColorEnabled) passColorToChildren();
    }
    uint8_t opacity() const override { return _realOpacity; }
    void setOpacity(uint8_t opacity) override {
        _displayedOpacity = _realOpacity = opacity;
        if (!_cascadeOpacityEnabled) return;
        uint8_t parentOpacity = 255;
        auto* parent = dynamic_cast<QNRGBAProtocol*>(this->_parent);
        if (parent && parent->isCascadeOpacityEnabled()) parentOpacity = parent->displayedOpacity();
        updateDisplayedOpacity(parentOpacity);
    }
    uint8_t displayedOpacity() const override { return _displayedOpacity; }
    bool isCascadeOpacityEnabled() const override { return _cascadeOpacityEnabled; }
    void setCascadeOpacityEnabled(bool enabled) override { _cascadeOpacityEnabled = enabled; }
    void updateDisplayedOpacity(uint8_t parentOpacity) override {
        modulateOpacity(parentOpacity);
        if (_cascadeOpacityEnabled) passOpacityToChildren();
    }

protected:
    // Opaque white, cascading neither colour nor opacity.
    void resetColour() {
        _displayedOpacity = _realOpacity = 255;
        _displayedColor = _realColor = qnWHITE;
        _cascadeOpacityEnabled = _cascadeColorEnabled = false;
    }
    static uint8_t modulate(uint8_t own, uint8_t parent) { return static_cast<uint8_t>(own * parent / 255.0); }
    void modulateColor(_qnColor3B parentColor) {
        _displayedColor = {modulate(_realColor.r, parentColor.r), modulate(_realColor.g, parentColor.g),
                           modulate(_realColor.b, parentColor.b)};
    }
    void modulateOpacity(uint8_t parentOpacity) { _displayedOpacity = modulate(_realOpacity, parentOpacity); }
    template <class F>
    void forEachColouredChild(F f) {
        QNArray* children = this->_children;
        // Re-read the count each step: a child's callback may change the list.
        for (uint32_t i = 0; children && i < children->count(); ++i)
            if (auto* c = dynamic_cast<QNRGBAProtocol*>(children->objectAtIndex(i))) f(c);
    }
    void passColorToChildren() {
        forEachColouredChild([this](QNRGBAProtocol* c) { c->updateDisplayedColor(_displayedColor); });
    }
    void passOpacityToChildren() {
        forEachColouredChild([this](QNRGBAProtocol* c) { c->updateDisplayedOpacity(_displayedOpacity); });
    }

    uint8_t _displayedOpacity = 255;
    uint8_t _realOpacity = 255;
    _qnColor3B _displayedColor = qnWHITE;
    _qnColor3B _realColor = qnWHITE;
    bool _cascadeColorEnabled = false;
    bool _cascadeOpacityEnabled = false;
};

class QNNodeRGBA : public QNColoured<QNNode> {
public:
    static QNNodeRGBA* node();
    bool init() override;
};
