/*
 * Caches scenes by name and shows them through the shared director. On the first request it makes
 * a scene from the menu data "menu", through the factory registered under that name. showScene
 * chooses one of four ways to start or swap, depending on whether a transition is wanted and
 * whether a scene is already running.
 */
#include "framework/app/GameEngineController.h"

#include "engine/base/QNDirector.h"
#include "engine/transitions/QNTransition.h"
#include "framework/menus/GameEngineScene.h"
#include "platform/foundation/Log.h"

GameEngineController* gameEngineController = nullptr;

namespace {
// A function-local static, so the map exists on first use whatever order static initialisers run
// in.
std::map<std::string, GameEngineController::SceneFactory>& sceneClasses() {
    static std::map<std::string, GameEngineController::SceneFactory> classes;
    return classes;
}
}  // namespace

GameEngineController* GameEngineController::Instance() {
    if (!gameEngineController) gameEngineController = new GameEngineController();
    return gameEngineController;
}

GameEngineController::~GameEngineController() {
    if (gameEngineController == this) gameEngineController = nullptr;
}

void GameEngineController::registerSceneClass(const std::string& name, SceneFactory factory) {
    sceneClasses()[name] = std::move(factory);
}

void GameEngineController::unregisterSceneClass(const std::string& name) { sceneClasses().erase(name); }

void GameEngineController::showScene(const std::string& name, bool transition) {
    GameEngineScene* scene = getSceneWithName(name, true);
    if (!scene) {
        auto it = sceneClasses().find(name);
        // A registered but empty factory counts as no class; a null result is logged and not
        // cached, so the next showScene tries again.
        GameEngineScene* made = it != sceneClasses().end() && it->second ? it->second("menu", name) : nullptr;
        if (!made) {
            QNLog("showScene: scene '%s' not found", name.c_str());
            return;
        }
        // adopt takes over the reference the factory hands back.
        _scenes[name] = Ref<GameEngineScene>::adopt(made);
        scene = made;
    }
    QNDirector* director = QNDirector::sharedDirector();
    const bool running = director->runningScene() != nullptr;
    // transition with a running scene: one-second white fade; transition with nothing running: the
    // start-up scene, told to run this one; no transition: direct replace, or run when nothing
    // runs.
    if (transition && running) {
        director->replaceScene(QNTransitionFade::transitionWithDuration(1.0f, scene, _qnColor3B{255, 255, 255}));
    } else if (transition) {
        GameEngineSceneDefault* start = GameEngineSceneDefault::node();
        start->setRunScene(scene);
        director->runWithScene(start);
    } else if (running) {
        director->replaceScene(scene);
    } else {
        director->runWithScene(scene);
    }
}

GameEngineScene* GameEngineController::getSceneWithName(const std::string& name, bool) const {
    auto it = _scenes.find(name);
    return it != _scenes.end() ? it->second.get() : nullptr;
}
