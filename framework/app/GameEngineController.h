#pragma once
// The scene cache: framework scenes by name, made on first show from the menu data "menu" through
// the scene classes registered by name.
#include <functional>
#include <map>
#include <string>

#include "platform/foundation/NSObject.h"

class GameEngineScene;

class GameEngineController : public NSObject {
public:
    // Makes an initialised scene (owned) from a menu-data file and a scene name, or nullptr.
    using SceneFactory = std::function<GameEngineScene*(const std::string& file, const std::string& sceneName)>;

    // First call: creates it into gameEngineController.
    static GameEngineController* Instance();
    // The scene class of that name; a scene name with no class cannot be shown.
    static void registerSceneClass(const std::string& name, SceneFactory factory);
    static void unregisterSceneClass(const std::string& name);

    // Shows the named scene: through a white fade when one runs, after the start-up scene when none.
    void showScene(const std::string& name, bool transition);
    // The cached scene or nullptr; create is not used.
    GameEngineScene* getSceneWithName(const std::string& name, bool create) const;

protected:
    ~GameEngineController() override;

private:
    std::map<std::string, Ref<GameEngineScene>> _scenes;
};

extern GameEngineController* gameEngineController;
