#pragma once
// The choice of the player's team for a new season: one flag strip and the chosen team's skills.
#include "game/screens/FlagScroller.h"
#include "game/screens/ScreenFlow.h"

class SeasonLayer1 : public ScreenLayer {
public:
    static QNScene* scene() { return screenLayerScene<SeasonLayer1>(); }
    static SeasonLayer1* node();
    bool init() override;
    // The strip's frame, then updateInfo.
    void update(float dt) override;
    // Writes a changed team through (key 1) and shows its skills.
    void updateInfo();
    void qnTouchesBegan(const QNTouchSet& touches, UIEvent* event) override;
    void qnTouchesMoved(const QNTouchSet& touches, UIEvent* event) override;
    void qnTouchesEnded(const QNTouchSet& touches, UIEvent* event) override;
    // Left and Right move the strip (focused first), as on the quick game's choice.
    bool onControllerKeyDown(int32_t key) override;

    FlagScroller& strip() { return flags[0]; }

protected:
    ~SeasonLayer1() override = default;
    void onButton(int tag) override;
    QNMenuItem* backButton() const override;

private:
    void showSkills();

    QNMenuItemSprite* item1 = nullptr;
    QNMenuItemSprite* item4 = nullptr;
    QNLabelBMFont* label[3] = {};
    QNSprite* bar[3] = {};
    FlagScroller flags[1];
    QNNode* stripFocus[1] = {};
};
