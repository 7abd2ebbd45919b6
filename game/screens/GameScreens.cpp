// The screens this folder builds, by the names the screens change to.
#include "game/match/GameLayer.h"
#include "game/screens/FastLayer1.h"
#include "game/screens/HelpLayer.h"
#include "game/screens/IntroLayer.h"
#include "game/screens/LoadingLayer.h"
#include "game/screens/MenuLayer.h"
#include "game/screens/OptionsLayer.h"
#include "game/screens/OtherLayer.h"
#include "game/screens/SeasonLayer1.h"
#include "game/screens/SeasonLayer2.h"
#include "game/screens/ShirtLayer.h"
#include "game/screens/ScreenFlow.h"

// Pairs each screen name with the static function that builds its scene. The names are the strings
// the screens hand to changeScreen, such as "LoadingLayer" from the menu and "GameLayer" from the
// loading screen. GameEngine::init calls this before the base initialisation.
void registerGameScreens() {
    // The match scene, reached from LoadingLayer after its picture has faded in.
    registerScreenScene("GameLayer", &GameLayer::scene);
    registerScreenScene("IntroLayer", &IntroLayer::scene);
    registerScreenScene("MenuLayer", &MenuLayer::scene);
    registerScreenScene("LoadingLayer", &LoadingLayer::scene);
    registerScreenScene("SeasonLayer1", &SeasonLayer1::scene);
    registerScreenScene("SeasonLayer2", &SeasonLayer2::scene);
    registerScreenScene("FastLayer1", &FastLayer1::scene);
    registerScreenScene("OptionsLayer", &OptionsLayer::scene);
    registerScreenScene("ShirtLayer", &ShirtLayer::scene);
    registerScreenScene("HelpLayer", &HelpLayer::scene);
    registerScreenScene("OtherLayer", &OtherLayer::scene);
}
