#pragma once
// The maker's other titles: the framework's more-games layer (menu data "menu", layer
// "LrMoreGames") on a faded copy of the main menu's background; back leads to the main menu. With no
// entry to show it says so in one line.
#include "framework/menus/GameEngineMenuMoreGamesLayer.h"
#include "game/screens/ScreenFlow.h"

class QNLabelBMFont;

class OtherLayer : public GameEngineMenuMoreGamesLayer {
public:
    static QNScene* scene();
    static OtherLayer* node();
    bool init() override;
    // The list, and the line that says it is empty when it is.
    void show() override;

    // Hides the list, fades to the main menu and leaves its scene.
    void back() override;
    void stopBackgroundMusic();
    void resumeBackgroundMusic();
    void gameControllerConnectionChanged() override;

protected:
    ~OtherLayer() override = default;

private:
    QNLabelBMFont* _emptyLine = nullptr;
};
