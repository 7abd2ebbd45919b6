/*
 * Builds the more-games screen on the framework layer. init loads the layer's menu data, lays a
 * faded copy of the main menu's background and a hidden empty-list line beneath the list, and
 * shows it; show then toggles that line by whether the list has entries. back keeps the layer
 * alive while it hides the list, frees unused textures, fades to the main menu and detaches
 * itself.
 */
#include "game/screens/OtherLayer.h"

#include "engine/labels/QNLabelBMFont.h"
#include "engine/sprites/QNSprite.h"
#include "engine/textures/QNTextureCache.h"
#include "framework/audio/GameEngineAudio.h"
#include "framework/input/ButtonNavigation.h"
#include "game/match/CGOptions.h"

// Unlike screenLayerScene, this does not pass the layer to setupSceneLayer, because init does that
// itself.
QNScene* OtherLayer::scene() {
    QNScene* scene = QNScene::node();
    OtherLayer* layer = OtherLayer::node();
    if (!scene || !layer) return nullptr;
    scene->addChild(layer, 0, 0);
    return scene;
}

OtherLayer* OtherLayer::node() {
    auto* layer = new OtherLayer();
    return autoreleasedIf(layer, layer->init());
}

bool OtherLayer::init() {
    if (!initFromDict("menu", "LrMoreGames")) return false;
    ScreenLayer::prepareScreen("Menu");
    glClearColor(1, 1, 1, 0);  // stays after the screen is left
    if (QNSprite* background = QNSprite::spriteWithFile("MenuStart.jpg")) {
        background->setPosition(ScreenMetrics::current().centre());
        // An opacity of 90 out of 255 fades the background behind the list.
        background->setOpacity(90);
        addChild(background, -10);
    }
    // A new player's list is empty: the screen says so rather than showing nothing.
    if ((_emptyLine = QNLabelBMFont::labelWithString("No other games to show right now", "americanPurposeSmall.fnt"))) {
        _emptyLine->setColor(_qnColor3B{0, 0, 0});
        _emptyLine->setPosition(ScreenMetrics::current().centre());
        // It stays hidden until show has checked the list.
        _emptyLine->setVisible(false);
        addChild(_emptyLine, 1);
    }
    setupSceneLayer(this);
    show();
    return true;
}

void OtherLayer::show() {
    GameEngineMenuMoreGamesLayer::show();
    // This is checked on every show, so the line follows the list's current entries.
    if (_emptyLine) _emptyLine->setVisible(nodeMoreGames().empty());
}

void OtherLayer::back() {
    const Ref<OtherLayer> keep(this);  // the removal below may drop the last reference
    hide();
    QNTextureCache::sharedTextureCache()->removeUnusedTextures();
    changeScreen("MenuLayer");  // hides the full-screen advertisement, then a 0.25 s fade
    removeFromParentAndCleanup(true);
}

void OtherLayer::stopBackgroundMusic() {
    if (gameEngineAudio) gameEngineAudio->stopBackgroundMusic(false);
}

void OtherLayer::resumeBackgroundMusic() {
    // Starts the soundtrack only when sound is on and none is playing, so resuming never restarts
    // a running track.
    if (soundOn && gameEngineAudio && !gameEngineAudio->backgroundMusicPlaying())
        gameEngineAudio->playBackgroundMusic("soundtrack.mp3", true);
}

// A controller that connects or leaves changes what can take the focus, so the navigation is
// refreshed.
void OtherLayer::gameControllerConnectionChanged() { ButtonNavigation::Instance()->update(); }
