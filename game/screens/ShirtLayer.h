#pragma once
// Home or away shirts for both teams before a match: the two flags, four of the match's own
// figures in the chosen colours on a world of the screen's own (never stepped), and four buttons.
#include <memory>

#include "game/match/CGRolm.h"
#include "game/screens/ScreenFlow.h"

class b2World;

class ShirtLayer : public ScreenLayer {
public:
    static QNScene* scene() { return screenLayerScene<ShirtLayer>(); }
    static ShirtLayer* node();
    bool init() override;
    // Glows on the chosen shirts, the figures' frame and their idle poses.
    void update(float dt) override;

    const CGRolm& figure(int i) const { return rolm[i]; }
    b2World* world() const { return _world.get(); }
    QNMenuItemSprite* buttonWithTag(int tag) const { return tag >= 1 && tag <= 6 ? item[tag] : nullptr; }

protected:
    // The figures' world goes with the screen.
    ~ShirtLayer() override;
    void onButton(int tag) override;
    QNMenuItem* backButton() const override;

private:
    QNMenuItemSprite* item[7] = {};  // by tag, 1 to 6
    CGRolm rolm[4];
    QNSprite* glow1 = nullptr;
    QNSprite* glow2 = nullptr;
    std::unique_ptr<b2World> _world;
};
