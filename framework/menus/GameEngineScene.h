#pragma once
// The framework's scenes.
// GameEngineScene: a data-driven screen. Its background comes from a scene entry of a menu data
// file; it loads named menu layers on demand (the layer's name selects its class from a closed
// registry, and the layer is built from the file "menu"), adds and removes them as they are shown
// and hidden, and tells them of menu, pause and application events.
// GameEngineSceneDefault: the start-up splash; two images slide away while a white fade leads to
// the scene that follows.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/QNScene.h"
#include "engine/layers/QNLayer.h"
#include "engine/sprites/QNSprite.h"
#include "framework/menus/GameEngineMenuLayer.h"
#include "platform/foundation/PropertyList.h"

class GameEngineScene : public QNScene {
public:
    // Makes a new, owned, not yet initialised layer of one class.
    using LayerFactory = std::function<GameEngineMenuLayer*()>;
    // Loaded layers by name, in the order they were loaded (the controller service walks them).
    using LayerList = std::vector<std::pair<std::string, Ref<GameEngineMenuLayer>>>;

    // The layer class for a layer name; an empty factory removes it. "GameEngineMenuLayer" and the
    // framework's other layer classes are there from the start.
    static void registerLayerClass(const std::string& name, LayerFactory factory);
    static bool hasLayerClass(const std::string& name);

    static GameEngineScene* node();
    // Plain scene, named, no layers, then the file's scene entry of that name.
    bool initFromDict(const std::string& file, const std::string& sceneName);
    void parseFile(const std::string& file);
    void parseDict(const platform::PlistValue& root);
    void parseSceneDict();

    // The loaded layer, loading it (not adding it) when needed; nullptr when the name has no class.
    GameEngineMenuLayer* preLoadLayerWithName(const std::string& name);
    GameEngineMenuLayer* showLayerWithName(const std::string& name);
    // Hides each listed layer in order, then shows the named one.
    GameEngineMenuLayer* showLayerWithName(const std::string& name, const std::vector<std::string>& hideLayers);
    void hideLayerWithName(const std::string& name);
    // Loaded layer or nullptr; loads nothing.
    GameEngineMenuLayer* getLayerWithName(const std::string& name) const;
    bool isLayerShown(const std::string& name) const;

    void showMenu(const std::string& layerName);
    void hideMenu();
    void pauseGame(const std::string& layerName);
    void resumeGame();
    void onApplicationResume();
    void onApplicationSuspend();
    QNLayer* addLayerWithZ(int z);
    void showMenuBackground(bool shown);

    void onEnter() override;

    const std::string& sceneName() const { return _sceneName; }
    void setSceneName(const std::string& name) { _sceneName = name; }
    QNSprite* backgroundImage() const { return _backgroundImage; }
    void setBackgroundImage(QNSprite* sprite) { _backgroundImage = sprite; }
    const LayerList& layers() const { return _layers; }
    const platform::PlistValue& dictScene() const { return _dictScene; }
    const platform::PlistValue* dictFile() const { return _dictFile; }

    bool isMenuActive() const { return _isMenuActive; }
    void setIsMenuActive(bool v) { _isMenuActive = v; }
    bool isPause() const { return _isPause; }
    void setIsPause(bool v) { _isPause = v; }
    bool isTutorialActive() const { return _isTutorialActive; }
    void setIsTutorialActive(bool v) { _isTutorialActive = v; }
    bool isRestartRequested() const { return _isRestartRequested; }
    void setIsRestartRequested(bool v) { _isRestartRequested = v; }
    bool isNewLevelRequested() const { return _isNewLevelRequested; }
    void setIsNewLevelRequested(bool v) { _isNewLevelRequested = v; }

protected:
    // Clears the current-scene global when it still names this scene, and unhooks the layers,
    // which a pending handler may keep alive longer.
    ~GameEngineScene() override;

private:
    // The layers as they are now, each kept alive while it is called.
    LayerList layersSnapshot() const { return _layers; }

    std::string _sceneName;
    platform::PlistValue _dictScene;
    const platform::PlistValue* _dictFile = nullptr;
    Ref<QNSprite> _backgroundImage;
    LayerList _layers;
    bool _isMenuActive = false;
    bool _isPause = false;
    bool _isTutorialActive = false;
    bool _isRestartRequested = false;
    bool _isNewLevelRequested = false;
};

// The GameEngineScene whose onEnter ran last (not retained); nullptr once that scene is freed.
extern GameEngineScene* gameEngineCurrentScene;

class GameEngineSceneDefault : public QNScene {
public:
    static GameEngineSceneDefault* node();
    bool init() override;
    // Slides the images away and fades (0.4 s, white) to the run scene.
    void onEnter() override;

    QNScene* runScene() const { return _runScene.get(); }
    void setRunScene(QNScene* scene) { _runScene = scene; }
    QNSprite* puzzle() const { return _puzzle; }
    QNSprite* text() const { return _text; }
    QNLayerColor* background() const { return _background; }

protected:
    ~GameEngineSceneDefault() override = default;

private:
    Ref<QNSprite> _puzzle;
    Ref<QNSprite> _text;
    Ref<QNScene> _runScene;
    Ref<QNLayerColor> _background;
};
