#pragma once
// A text of a level: while active, a bitmap-font label in the landscape's layer.
#include <string>

#include "engine/base/QNTypes.h"
#include "framework/levels/GameEngineLandscapeNode.h"

class QNLabelBMFont;

class GameEngineLandscapeLabel : public GameEngineLandscapeNode {
public:
    // nullptr when the description has no "fontPath".
    static GameEngineLandscapeLabel* nodeWithDict(const platform::PlistValue& dict, GameEngineLandscape* landscape);
    virtual bool initWithDict(const platform::PlistValue& dict, GameEngineLandscape* landscape);
    using GameEngineLandscapeNode::initWithDict;

    bool setValueForKey(const std::string& name, const platform::PlistValue& value) override;

    // RRGGBB in hexadecimal (an optional "0x" before it); black when there is no number.
    static _qnColor3B colorFromHexRGB(const std::string& text);
    // The label at the node's transform, or nullptr when the font does not load.
    QNLabelBMFont* createLabel();

    void setVisible(bool visible) override;
    void onCreate() override;
    void onRemove() override;

    const std::string& path() const { return _path; }
    void setPath(const std::string& v) { _path = v; }
    QNLabelBMFont* label() const { return _label.get(); }
    void setLabel(QNLabelBMFont* v);
    const std::string& text() const { return _text; }
    void setText(const std::string& v) { _text = v; }
    uint8_t opacity() const { return _opacity; }
    void setOpacity(uint8_t v) { _opacity = v; }
    _qnColor3B color() const { return _color; }
    void setColor(_qnColor3B v) { _color = v; }

protected:
    ~GameEngineLandscapeLabel() override;

    std::string _path;
    Ref<QNLabelBMFont> _label;
    std::string _text;
    uint8_t _opacity = 0;
    _qnColor3B _color{0, 0, 0};
};
