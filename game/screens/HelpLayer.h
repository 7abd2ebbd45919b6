#pragma once
// Help and training: the controls for manual and automatic running (with the keys beside the
// manual picture's buttons, and the connected controller's buttons on them), the running mode for
// training (key 33), and the training match, Spain in home against USA in away shirts on the
// easiest level. The training match returns here.
#include "game/screens/ScreenFlow.h"

class HelpLayer : public ScreenLayer {
public:
    static QNScene* scene() { return screenLayerScene<HelpLayer>(); }
    static HelpLayer* node();
    bool init() override;
    // Writes key 33 through and shows the chosen mode: glow, opacities, picture.
    void updateInfo();

    QNMenuItemSprite* buttonWithTag(int tag) const { return tag >= 1 && tag <= 4 ? item[tag] : nullptr; }
    QNSprite* helpPicture(int n) const { return n == 1 ? help1 : n == 2 ? help2 : nullptr; }
    QNSprite* glow() const { return glow1; }

protected:
    ~HelpLayer() override = default;
    void onButton(int tag) override;
    QNMenuItem* backButton() const override;

private:
    void addControllerImages();
    void addKeyNames();

    QNMenuItemSprite* item[5] = {};  // by tag, 1 to 4
    QNSprite* help1 = nullptr;
    QNSprite* help2 = nullptr;
    QNSprite* glow1 = nullptr;
    QNSprite* ctrl1_stick = nullptr;
    QNSprite* ctrl1_A = nullptr;
    QNSprite* ctrl1_B = nullptr;
    QNSprite* ctrl2_stick = nullptr;
    QNSprite* ctrl2_A = nullptr;
    QNSprite* ctrl2_B = nullptr;
    QNNode* keys1 = nullptr;  // the key names, over help1 in its own points
};
