#pragma once
// A bitmap-font text of a menu data layer, from a "Label" node entry: placed in a box by its
// alignment and margins.
#include "engine/labels/QNLabelBMFont.h"
#include "framework/menus/GameEngineNodeProtocol.h"
#include "platform/foundation/PropertyList.h"

class GameEngineMenuLayer;

class GameEngineLabel : public QNLabelBMFont, public GameEngineNodeProtocol {
public:
    // Autoreleased; nullptr when the font does not load. Without a font: a label without glyphs.
    static GameEngineLabel* labelFromDict(const platform::PlistValue& entry, GameEngineMenuLayer* target);
    // Adds the label to the target at z 0, hidden.
    bool initFromDict(const platform::PlistValue& entry, GameEngineMenuLayer* target);

    void show() override { setVisible(true); }
    void hide() override { setVisible(false); }
    void setOpacity(uint8_t opacity) override { QNLabelBMFont::setOpacity(opacity); }

    GameEngineMenuLayer* targetLayer() const { return _targetLayer; }
    void setTargetLayer(GameEngineMenuLayer* layer) { _targetLayer = layer; }

protected:
    ~GameEngineLabel() override = default;

    GameEngineMenuLayer* _targetLayer = nullptr;
};

// "color" as 0xRRGGBB.
_qnColor3B gameEngineMenuColor(int rgb);
