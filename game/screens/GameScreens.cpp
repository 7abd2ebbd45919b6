// The screens this folder builds, by the names the screens change to.
#include "game/screens/FastLayer1.h"
#include "game/screens/IntroLayer.h"
#include "game/screens/LoadingLayer.h"
#include "game/screens/MenuLayer.h"
#include "game/screens/OptionsLayer.h"
#include "game/screens/SeasonLayer1.h"
#include "game/screens/SeasonLayer2.h"
#include "game/screens/ShirtLayer.h"
#include "game/screens/ScreenFlow.h"

void registerGameScreens() {
    registerScreen("IntroLayer", &IntroLayer::scene);
    registerScreen("MenuLayer", &MenuLayer::scene);
    registerScreen("LoadingLayer", &LoadingLayer::scene);
    registerScreen("SeasonLayer1", &SeasonLayer1::scene);
    registerScreen("SeasonLayer2", &SeasonLayer2::scene);
    registerScreen("FastLayer1", &FastLayer1::scene);
    registerScreen("OptionsLayer", &OptionsLayer::scene);
    registerScreen("ShirtLayer", &ShirtLayer::scene);
}
