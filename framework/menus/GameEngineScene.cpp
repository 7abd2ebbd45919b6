#include "framework/menus/GameEngineScene.h"

#include "engine/base/QNDirector.h"

GameEngineScene* GameEngineScene::node() {
    auto* s = new GameEngineScene();
    return autoreleasedIf(s, s->init());
}

bool GameEngineScene::initFromDict(const std::string& file, const std::string& sceneName) {
    (void)file;
    if (!QNScene::init()) return false;
    _sceneName = sceneName;
    _layers.clear();
    return true;
}

void GameEngineScene::addLayerWithName(const std::string& name, GameEngineMenuLayer* layer) {
    if (!layer) return;
    if (auto it = _layers.find(name); it != _layers.end() && it->second->parent() == this)
        removeChild(it->second.get(), true);
    _layers[name] = layer;
    if (!layer->parent()) addChild(layer);
}

GameEngineSceneDefault* GameEngineSceneDefault::node() {
    auto* s = new GameEngineSceneDefault();
    return autoreleasedIf(s, s->init());
}

void GameEngineSceneDefault::onEnterTransitionDidFinish() {
    QNScene::onEnterTransitionDidFinish();
    if (_runScene) QNDirector::sharedDirector()->replaceScene(_runScene.get());
}
