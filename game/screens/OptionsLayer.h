#pragma once
// Running mode, difficulty and match length, kept apart for seasons, quick and street matches;
// inside a running season also the reset of the season, with a confirmation.
#include "game/screens/ScreenFlow.h"

class OptionsLayer : public ScreenLayer {
public:
    static QNScene* scene() { return screenLayerScene<OptionsLayer>(); }
    static OptionsLayer* node();
    bool init() override;
    // Writes the three settings through and marks the chosen buttons.
    void updateInfo();

    // Keys of the settings: 20 street, 10 quick, 0 season (plus 3, 4, 5).
    static int keyBase();
    QNMenuItemSprite* buttonWithTag(int tag) const { return tag >= 1 && tag <= 13 ? item[tag] : nullptr; }

protected:
    ~OptionsLayer() override = default;
    void onButton(int tag) override;
    QNMenuItem* backButton() const override;

private:
    void confirmReset();

    QNMenuItemSprite* item[14] = {};  // by tag, 1 to 13
    QNSprite* glow1 = nullptr;
    QNSprite* glow2 = nullptr;
    QNSprite* glow3 = nullptr;
};
