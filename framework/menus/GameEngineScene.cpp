/*
 * Loads menu layers by name through a registry of factory functions, builds each one from the
 * "menu" file, and keeps it in load order with this scene as its delegate. Showing and hiding add
 * and remove the layer as a child of the scene. The background comes from the entry under the
 * file's project whose Name matches the scene name. Menu, pause and application events go to every
 * loaded layer through a copy of the list. The splash scene places two images by device type,
 * slides them off on enter and fades to its run scene.
 */
#include "framework/menus/GameEngineScene.h"

#include <map>

#include "engine/actions/QNActionInterval.h"
#include "engine/base/QNDirector.h"
#include "engine/transitions/QNTransition.h"
#include "framework/menus/GameEngineMenuData.h"
#include "framework/menus/GameEngineMenuCoinShopLayer.h"
#include "framework/menus/GameEngineMenuLayerMissions.h"
#include "framework/menus/GameEngineMenuMoreGamesLayer.h"
#include "framework/services/GameEngineDevice.h"
#include "platform/foundation/Log.h"

// Set in onEnter and cleared by the destructor; not retained.
GameEngineScene* gameEngineCurrentScene = nullptr;

namespace {
template <class L>
GameEngineMenuLayer* makeLayer() {
    return new L();
}

// A function-local static, so the registry is built on first use, whoever calls first.
std::map<std::string, GameEngineScene::LayerFactory>& layerClasses() {
    static std::map<std::string, GameEngineScene::LayerFactory> classes = {
        {"GameEngineMenuLayer", &makeLayer<GameEngineMenuLayer>},
        {"GameEngineMenuMoreGamesLayer", &makeLayer<GameEngineMenuMoreGamesLayer>},
        {"GameEngineMenuCoinShopLayer", &makeLayer<GameEngineMenuCoinShopLayer>},
        {"GameEngineMenuLayerMissions", &makeLayer<GameEngineMenuLayerMissions>},
    };
    return classes;
}
}  // namespace

void GameEngineScene::registerLayerClass(const std::string& name, LayerFactory factory) {
    // A set factory replaces any class under that name; an empty one removes it, so later loads of
    // that name return nullptr.
    if (factory)
        layerClasses()[name] = std::move(factory);
    else
        layerClasses().erase(name);
}

bool GameEngineScene::hasLayerClass(const std::string& name) { return layerClasses().count(name) != 0; }

GameEngineScene* GameEngineScene::node() {
    auto* s = new GameEngineScene();
    return autoreleasedIf(s, s->init());
}

GameEngineScene::~GameEngineScene() {
    if (gameEngineCurrentScene == this) gameEngineCurrentScene = nullptr;
    // Only layers still pointing to this scene are unhooked.
    for (const auto& [name, layer] : _layers)
        if (layer->sceneDelegate() == this) layer->setSceneDelegate(nullptr);
}

bool GameEngineScene::initFromDict(const std::string& file, const std::string& sceneName) {
    if (!QNScene::init()) return false;
    _sceneName = sceneName;
    // Layers from any earlier init are dropped.
    _layers.clear();
    parseFile(file);
    return true;
}

void GameEngineScene::parseFile(const std::string& file) {
    const platform::PlistValue* root = gameEngineMenuDataFile(file);
    if (!root) {
        QNLog("parseFile: invalid menudata file %s", _sceneName.c_str());
        return;
    }
    parseDict(*root);
}

void GameEngineScene::parseDict(const platform::PlistValue& root) {
    // The project is the root's children dict, and its children array holds the scenes. The first
    // dict whose Name equals _sceneName is used and the rest are skipped.
    const platform::PlistValue& project = root["children"];
    if (!project.isDict()) return;
    // A pointer into the loaded data, not a copy of it.
    _dictFile = &project;
    const platform::PlistValue::Array* scenes = project["children"].array();
    if (!scenes) return;
    for (const platform::PlistValue& scene : *scenes) {
        const std::string* name = gameEngineMenuString(scene["Name"]);
        if (!name || *name != _sceneName || !scene.isDict()) continue;
        _dictScene = scene;
        parseSceneDict();
        return;
    }
}

void GameEngineScene::parseSceneDict() {
    const std::string* image = gameEngineMenuString(_dictScene["backgroundImage"]);
    if (!image || image->empty()) return;
    const std::string name = gameEngineMenuReducedName(*image);
    // Tries the .pvr name first: "bg.png" tries "bg.pvr", then "bg.png". A name without ".png" is
    // tried only once.
    const std::string pvr = gameEngineMenuReplacingAll(name, ".png", ".pvr");
    QNSprite* sprite = pvr != name ? QNSprite::spriteWithFile(pvr) : nullptr;
    if (!sprite) sprite = QNSprite::spriteWithFile(name);
    if (!sprite) return;
    _backgroundImage = sprite;
    QNDirector* director = QNDirector::currentDirector();
    // Centre from the device service, else half the director's window size, else 240,160.
    const CGPoint centre = gameEngineDevice ? gameEngineDevice->logicalScreenCenter()
                           : director       ? CGPointMake(director->winSize().width / 2, director->winSize().height / 2)
                                            : CGPointMake(240, 160);
    sprite->setPosition(centre);
    sprite->setScale(gameEngineDevice ? gameEngineDevice->backgroundImageScaleFactor() : 1.0f);
    addChild(sprite, 0);
}

// ---- layers ----

GameEngineMenuLayer* GameEngineScene::getLayerWithName(const std::string& name) const {
    for (const auto& [n, layer] : _layers)
        if (n == name) return layer.get();
    return nullptr;
}

GameEngineMenuLayer* GameEngineScene::preLoadLayerWithName(const std::string& name) {
    // Each name is loaded once; later calls return that same layer whatever its state.
    if (GameEngineMenuLayer* loaded = getLayerWithName(name)) return loaded;
    auto it = layerClasses().find(name);
    if (it == layerClasses().end()) return nullptr;
    GameEngineMenuLayer* made = it->second();
    if (!made) return nullptr;
    auto layer = Ref<GameEngineMenuLayer>::adopt(made);
    // A layer whose init fails is dropped unlisted, so a later call builds it again.
    if (!layer->initFromDict("menu", name)) return nullptr;
    _layers.emplace_back(name, layer);
    layer->setSceneDelegate(this);
    // initLayer runs once per load, after the layer is listed and has its scene.
    layer->initLayer();
    return layer.get();
}

GameEngineMenuLayer* GameEngineScene::showLayerWithName(const std::string& name) {
    const Ref<GameEngineMenuLayer> layer(preLoadLayerWithName(name));
    if (!layer) {
        QNLog("showLayer: layer '%s' not found", name.c_str());
        return nullptr;
    }
    // isAdded keeps the layer from being added twice; it goes in at its initialZOrder.
    if (!layer->isAdded()) {
        addChild(layer.get(), layer->initialZOrder());
        layer->setIsAdded(true);
    }
    // show runs on every call, even for a layer already added.
    layer->show();
    return layer.get();
}

GameEngineMenuLayer* GameEngineScene::showLayerWithName(const std::string& name, const std::vector<std::string>& hideLayers) {
    for (const std::string& hidden : hideLayers) hideLayerWithName(hidden);
    return showLayerWithName(name);
}

void GameEngineScene::hideLayerWithName(const std::string& name) {
    // A name never loaded is loaded here first, only to be hidden.
    const Ref<GameEngineMenuLayer> layer(preLoadLayerWithName(name));
    if (!layer) {
        QNLog("hideLayer: layer '%s' not found", name.c_str());
        return;
    }
    // hide runs whether or not the layer is a child; removal follows only if it was added.
    layer->hide();
    if (layer->isAdded()) {
        layer->setIsAdded(false);
        removeChild(layer.get(), true);
    }
}

bool GameEngineScene::isLayerShown(const std::string& name) const {
    GameEngineMenuLayer* layer = getLayerWithName(name);
    // Shown means loaded, added and visible; nothing is loaded here.
    return layer && layer->isAdded() && layer->visible();
}

// ---- events ----

void GameEngineScene::showMenu(const std::string& layerName) {
    _isMenuActive = true;
    // The flag is set before the layers are told, and the named layer is shown last.
    for (const auto& [name, layer] : layersSnapshot()) layer->onMenuShow(true);
    showLayerWithName(layerName);
}

void GameEngineScene::hideMenu() {
    _isMenuActive = false;
    for (const auto& [name, layer] : layersSnapshot()) layer->onMenuShow(false);
}

void GameEngineScene::pauseGame(const std::string& layerName) {
    _isPause = true;
    // Every loaded layer hears of the pause before the pause layer is shown.
    for (const auto& [name, layer] : layersSnapshot()) layer->onPause(true);
    showLayerWithName(layerName);
}

void GameEngineScene::resumeGame() {
    _isPause = false;
    for (const auto& [name, layer] : layersSnapshot()) layer->onPause(false);
}

void GameEngineScene::onApplicationResume() {
    for (const auto& [name, layer] : layersSnapshot()) layer->onApplicationResume();
}

void GameEngineScene::onApplicationSuspend() {
    for (const auto& [name, layer] : layersSnapshot()) layer->onApplicationSuspend();
}

QNLayer* GameEngineScene::addLayerWithZ(int z) {
    QNLayer* layer = QNLayer::node();
    if (layer) addChild(layer, z);
    return layer;
}

void GameEngineScene::showMenuBackground(bool shown) {
    if (_backgroundImage) _backgroundImage->setVisible(shown);
}

void GameEngineScene::onEnter() {
    QNScene::onEnter();
    // Set after the base onEnter, so this scene counts as current only once it has entered.
    gameEngineCurrentScene = this;
}

// ---- the start-up splash ----

GameEngineSceneDefault* GameEngineSceneDefault::node() {
    auto* s = new GameEngineSceneDefault();
    return autoreleasedIf(s, s->init());
}

bool GameEngineSceneDefault::init() {
    if (!QNScene::init()) return false;
    _background = QNLayerColor::layerWithColor(_qnColor4B{255, 255, 255, 255});
    if (_background) addChild(_background.get());

    struct Place {
        const char* puzzle;
        const char* text;
        CGPoint puzzleAt, textAt;
    };
    const bool tablet = gameEngineDevice && gameEngineDevice->isIPad();
    const bool tall = gameEngineDevice && gameEngineDevice->is4InchDevice();
    const bool retina = gameEngineDevice && gameEngineDevice->isRetinaDevice();
    static constexpr const char* kPhonePuzzle = "gameEngineDefaultScreenPuzzle_iPhoneLandscape.png";
    static constexpr const char* kPhoneText = "gameEngineDefaultScreenText_iPhoneLandscape.png";
    // Tablet is tested before tall, and tall before retina, so the first match picks the images
    // and places.
    const Place place = tablet   ? Place{"gameEngineDefaultScreenPuzzle_iPadLandscape.png",
                                       "gameEngineDefaultScreenText_iPadLandscape.png", {112, 190.5f}, {319.5f, 190}}
                        : tall   ? Place{kPhonePuzzle, kPhoneText, {151, 170}, {341, 169.5f}}
                        : retina ? Place{kPhonePuzzle, kPhoneText, {107, 169.5f}, {297, 169}}
                                 : Place{kPhonePuzzle, kPhoneText, {108, 170}, {298, 170}};
    _puzzle = QNSprite::spriteWithFile(place.puzzle);
    _text = QNSprite::spriteWithFile(place.text);
    if (_puzzle) _puzzle->setPosition(place.puzzleAt);
    if (_text) _text->setPosition(place.textAt);
    QNLog("Startup flicker code not implemented");
    if (_puzzle) addChild(_puzzle.get());
    if (_text) addChild(_text.get());
    return true;
}

void GameEngineSceneDefault::onEnter() {
    QNScene::onEnter();
    QNDirector* director = QNDirector::sharedDirector();
    const float width = gameEngineDevice ? gameEngineDevice->logicalScreenSize().width : director->winSize().width;
    // Over 0.3 s the puzzle slides to x -100 and the text to 200 past the right edge, while the
    // 0.4 s fade starts at once.
    if (_puzzle) _puzzle->runAction(QNMoveTo::actionWithDuration(0.3f, CGPointMake(-100, _puzzle->position().y)));
    if (_text) _text->runAction(QNMoveTo::actionWithDuration(0.3f, CGPointMake(width + 200, _text->position().y)));
    // Without a run scene the splash stays on screen.
    if (_runScene)
        director->replaceScene(QNTransitionFade::transitionWithDuration(0.4f, _runScene.get(), _qnColor3B{255, 255, 255}));
}
