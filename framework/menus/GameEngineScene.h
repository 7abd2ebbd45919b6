#pragma once
// Stand-ins for the framework's scenes until the menu framework is built.
// GameEngineScene: a data-driven screen holding named menu layers (kept by name, walked in name
// order). GameEngineSceneDefault: the start-up scene that hands over to the scene it was given.
#include <map>
#include <string>

#include "engine/base/QNScene.h"
#include "framework/menus/GameEngineMenuLayer.h"

class GameEngineScene : public QNScene {
public:
    static GameEngineScene* node();
    // Names the scene; the menu data file is not read yet.
    bool initFromDict(const std::string& file, const std::string& sceneName);

    const std::string& sceneName() const { return _sceneName; }
    const std::map<std::string, Ref<GameEngineMenuLayer>>& layers() const { return _layers; }
    // Keeps the layer under the name and shows it in the scene.
    void addLayerWithName(const std::string& name, GameEngineMenuLayer* layer);

private:
    std::string _sceneName;
    std::map<std::string, Ref<GameEngineMenuLayer>> _layers;
};

class GameEngineSceneDefault : public QNScene {
public:
    static GameEngineSceneDefault* node();
    QNScene* runScene() const { return _runScene.get(); }
    void setRunScene(QNScene* scene) { _runScene = scene; }
    // Hands over to the run scene once on stage.
    void onEnterTransitionDidFinish() override;

private:
    Ref<QNScene> _runScene;
};
