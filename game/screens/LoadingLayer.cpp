/*
 * Shows the loading picture, chosen by streetMode. Once the fade into this screen has finished, it
 * waits 0.1 s and then changes to the match scene by name.
 */
#include "game/screens/LoadingLayer.h"

#include "game/match/CGOptions.h"

LoadingLayer* LoadingLayer::node() {
    auto* layer = new LoadingLayer();
    return autoreleasedIf(layer, layer->init());
}

bool LoadingLayer::init() {
    if (!QNLayer::init()) return false;
    prepareScreen("Menu");
    const ScreenMetrics m = ScreenMetrics::current();
    addPicture(streetMode ? "Menu_Street_Loading.jpg" : "MenuLoading.jpg", float(m.W / 2), float(m.H / 2), 0, 0);
    return true;
}

void LoadingLayer::onEnterTransitionDidFinish() {
    QNLayer::onEnterTransitionDidFinish();
    scheduleOnce(&LoadingLayer::showNext, 0.1f);
}

void LoadingLayer::showNext(float) { changeScreen("GameLayer"); }
