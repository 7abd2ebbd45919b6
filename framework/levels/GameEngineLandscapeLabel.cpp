/*
 * Turns a text description into a bitmap-font label that exists only while the node is active.
 * initWithDict reads the font's file name, the text, placement, opacity and hex colour. onCreate
 * builds the label from them and joins it to the landscape's layer, and onRemove takes it out
 * again. setVisible keeps the flag and passes it on to a live label.
 */
#include "framework/levels/GameEngineLandscapeLabel.h"

#include <cctype>

#include "engine/labels/QNLabelBMFont.h"
#include "engine/layers/QNLayer.h"
#include "engine/textures/QNFileUtils.h"
#include "framework/levels/GameEngineLandscape.h"

using platform::PlistValue;

GameEngineLandscapeLabel* GameEngineLandscapeLabel::nodeWithDict(const PlistValue& dict,
                                                                 GameEngineLandscape* landscape) {
    auto* node = new GameEngineLandscapeLabel();
    return autoreleasedIf(node, node->initWithDict(dict, landscape));
}

GameEngineLandscapeLabel::~GameEngineLandscapeLabel() = default;

bool GameEngineLandscapeLabel::initWithDict(const PlistValue& dict, GameEngineLandscape* landscape) {
    if (!GameEngineLandscapeNode::initWithDict(dict, kTypeSprite, landscape)) return false;
    const std::string* font = dict["fontPath"].string();
    // A description without a font path is refused, so the factory answers nullptr.
    if (!font) return false;
    _path = gameEngineLandscapeFileName(*font);
    _text = dict["text"].stringValue();
    // The editor stores line breaks as the two characters backslash and n.
    for (size_t at = 0; (at = _text.find("\\n", at)) != std::string::npos; ++at) _text.replace(at, 2, "\n");
    setPosition(CGPointMake(halvedInt(dict, "position.x"), halvedInt(dict, "position.y")));
    setSize(CGSizeMake(halvedInt(dict, "size.x"), halvedInt(dict, "size.y")));
    setRotation(-dict["rotation"].floatValue());
    // The cast keeps the low eight bits: 255 stays 255, and 300 becomes 44.
    _opacity = static_cast<uint8_t>(dict["opacity"].intValue());
    _color = colorFromHexRGB(dict["color"].stringValue());
    parseTags(dict);
    return true;
}

bool GameEngineLandscapeLabel::setValueForKey(const std::string& name, const PlistValue& value) {
    if (name == "path") setPath(gameEngineLandscapeFileName(value.stringValue()));
    else if (name == "text") setText(value.stringValue());
    else if (name == "opacity") setOpacity(static_cast<uint8_t>(value.intValue()));
    else return GameEngineLandscapeNode::setValueForKey(name, value);
    return true;
}

_qnColor3B GameEngineLandscapeLabel::colorFromHexRGB(const std::string& text) {
    // Accepts leading spaces and an optional 0x or 0X prefix, then reads hex digits up to the
    // first other character; empty or digitless text gives black.
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) i += 2;
    uint32_t value = 0;
    for (; i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])); ++i) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
        // Past 32 bits the value holds at all ones, as the platform's hex scanner does.
        if (value > 0x0FFFFFFFu) {
            value = 0xFFFFFFFFu;
            continue;
        }
        value = value * 16 + static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10);
    }
    // Only the low 24 bits count: "0xFF8000" gives red 255, green 128 and blue 0, and the first
    // byte of "0x11223344" is dropped.
    return _qnColor3B{static_cast<uint8_t>((value >> 16) & 0xFF), static_cast<uint8_t>((value >> 8) & 0xFF),
                      static_cast<uint8_t>(value & 0xFF)};
}

void GameEngineLandscapeLabel::setLabel(QNLabelBMFont* v) { _label = v; }

void GameEngineLandscapeLabel::setVisible(bool visible) {
    _visible = visible;
    if (_label) _label->setVisible(visible);
}

QNLabelBMFont* GameEngineLandscapeLabel::createLabel() {
    // A font path with no plain file name leaves _path empty, and then no label is made.
    if (_path.empty()) return nullptr;
    QNLabelBMFont* label = QNLabelBMFont::labelWithString(_text, _path);
    if (!label) return nullptr;
    label->setPosition(position_);
    label->setColor(_color);
    label->setOpacity(_opacity);
    label->setRotation(rotation_);
    return label;
}

void GameEngineLandscapeLabel::onCreate() {
    GameEngineLandscapeNode::onCreate();
    _label = createLabel();
    if (!_label) return;
    // Without a layer the label is still kept in _label but never joins a scene; its z-order is
    // the node's.
    if (_landscape && _landscape->layer()) _landscape->layer()->addChild(_label.get(), _zOrder);
    // The label follows the landscape's visibility and is shown when there is no landscape.
    _label->setVisible(_landscape ? _landscape->visible() : true);
}

void GameEngineLandscapeLabel::onRemove() {
    if (_label) {
        // The label is taken out of its parent and dropped before the base onRemove runs, which
        // reverses onCreate's order.
        _label->removeFromParentAndCleanup(true);
        _label = nullptr;
    }
    GameEngineLandscapeNode::onRemove();
}
