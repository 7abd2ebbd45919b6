// The screens this folder builds, by the names the screens change to.
#include "game/screens/IntroLayer.h"
#include "game/screens/LoadingLayer.h"
#include "game/screens/MenuLayer.h"
#include "game/screens/ScreenFlow.h"

void registerGameScreens() {
    registerScreen("IntroLayer", &IntroLayer::scene);
    registerScreen("MenuLayer", &MenuLayer::scene);
    registerScreen("LoadingLayer", &LoadingLayer::scene);
}
