/*
 * Connects the game to the framework's registry. registerClasses installs a factory that makes
 * GameEngine, and init registers the game's screens before the base initialisation. runGame starts
 * the intro scene, and onBackKey passes the back key to the running scene's first child.
 */
#include "game/screens/GameEngine.h"

#include "engine/base/QNArray.h"
#include "engine/base/QNDirector.h"
#include "engine/base/QNScene.h"
#include "engine/layers/QNLayer.h"
#include "framework/app/GameEngineAppDelegate.h"
#include "game/screens/IntroLayer.h"
#include "game/screens/ScreenFlow.h"

void GameEngine::registerClasses() {
    GameEngineBase::setRegistryClass([]() -> GameEngineBase* { return new GameEngine(); });
    GameEngineAppDelegate::registerClass();
}

bool GameEngine::init() {
    // The launch image decodes while the services are made; the first frame shows it.
    IntroLayer::decodePictureAhead();
    // The screens are registered first, so they are known by name by the time the base
    // initialisation runs.
    registerGameScreens();
    return GameEngineBase::init();
}

void GameEngine::runGame() {
    // If the intro scene cannot be made and comes back null, no scene is run.
    if (QNScene* intro = IntroLayer::scene()) QNDirector::sharedDirector()->runWithScene(intro);
}

bool GameEngine::onBackKey() {
    QNDirector* director = QNDirector::currentDirector();
    QNScene* scene = director ? director->runningScene() : nullptr;
    // Answers false, leaving the key to the caller, when there is no director, no running scene,
    // or a scene with no children. Only child 0 is ever asked.
    if (!scene || !scene->children() || scene->children()->count() == 0) return false;
    NSObject* first = scene->children()->objectAtIndex(0);
    auto* receiver = dynamic_cast<GameEngineBackKeyDelegate*>(first);
    // The child must be both a layer and a back-key delegate. If either cast fails, the answer is
    // false.
    if (!dynamic_cast<QNLayer*>(first) || !receiver) return false;
    return receiver->onBackKey();
}
