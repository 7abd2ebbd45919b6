#pragma once
// The choice of both teams for a quick or a street match: two flag strips, each with its team's
// skills. Quick and street matches keep their teams in keys of their own (11, 12 and 21, 22). By
// keys the strips are focused as the buttons are: Left and Right move the focused one.
#include "game/screens/FlagScroller.h"
#include "game/screens/ScreenFlow.h"

class FastLayer1 : public ScreenLayer {
public:
    static QNScene* scene() { return screenLayerScene<FastLayer1>(); }
    static FastLayer1* node();
    bool init() override;
    void update(float dt) override;
    // Writes changed teams through and shows their skills.
    void updateInfo();
    void qnTouchesBegan(const QNTouchSet& touches, UIEvent* event) override;
    void qnTouchesMoved(const QNTouchSet& touches, UIEvent* event) override;
    void qnTouchesEnded(const QNTouchSet& touches, UIEvent* event) override;
    bool onControllerKeyDown(int32_t key) override;

    FlagScroller& strip(int i) { return flags[i]; }

protected:
    ~FastLayer1() override = default;
    void onButton(int tag) override;
    QNMenuItem* backButton() const override;

private:
    // The strips a logical height belongs to: bit 0 strip 0 (team 1), bit 1 strip 1 (team 2).
    int stripsAt(float y) const;
    void showSkills();
    int keyBase() const;

    QNMenuItemSprite* item1 = nullptr;
    QNMenuItemSprite* item5 = nullptr;
    QNLabelBMFont* label[8] = {};
    QNSprite* bar[6] = {};
    FlagScroller flags[2];
    QNNode* stripFocus[2] = {};
};
