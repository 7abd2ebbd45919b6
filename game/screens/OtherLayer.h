#pragma once
// The maker's other titles: the framework's more-games layer (menu data "menu", layer
// "LrMoreGames") on a faded copy of the main menu's background; back leads to the main menu.
#include "framework/menus/GameEngineMenuMoreGamesLayer.h"
#include "game/screens/ScreenFlow.h"

class OtherLayer : public GameEngineMenuMoreGamesLayer {
public:
    static QNScene* scene();
    static OtherLayer* node();
    bool init() override;

    // Hides the list, fades to the main menu and leaves its scene.
    void back() override;
    void stopBackgroundMusic();
    void resumeBackgroundMusic();
    void gameControllerConnectionChanged() override;
    // A (1) goes back; nothing else is taken.
    bool onControllerKeyDown(int32_t key) override;

protected:
    ~OtherLayer() override = default;
};
