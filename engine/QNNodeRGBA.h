#pragma once
// Colour and opacity that can pass down a subtree: each node keeps the value it was given (real)
// and the value it shows (displayed = real modulated by a cascading parent's displayed value).
#include <cstdint>

#include "engine/QNNode.h"
#include "engine/QNTypes.h"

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

class QNNodeRGBA : public QNNode, public QNRGBAProtocol {
public:
    static QNNodeRGBA* node();
    bool init() override;

    _qnColor3B color() const override { return _realColor; }
    void setColor(_qnColor3B color) override;
    _qnColor3B displayedColor() const override { return _displayedColor; }
    bool isCascadeColorEnabled() const override { return _cascadeColorEnabled; }
    void setCascadeColorEnabled(bool enabled) override { _cascadeColorEnabled = enabled; }
    void updateDisplayedColor(_qnColor3B parentColor) override;
    uint8_t opacity() const override { return _realOpacity; }
    void setOpacity(uint8_t opacity) override;
    uint8_t displayedOpacity() const override { return _displayedOpacity; }
    bool isCascadeOpacityEnabled() const override { return _cascadeOpacityEnabled; }
    void setCascadeOpacityEnabled(bool enabled) override { _cascadeOpacityEnabled = enabled; }
    void updateDisplayedOpacity(uint8_t parentOpacity) override;

protected:
    uint8_t _displayedOpacity = 255;
    uint8_t _realOpacity = 255;
    _qnColor3B _displayedColor = qnWHITE;
    _qnColor3B _realColor = qnWHITE;
    bool _cascadeColorEnabled = false;
    bool _cascadeOpacityEnabled = false;
};
