#pragma once
// The game's registry: the framework's services plus the hook that starts the first scene.
#include "framework/app/GameEngineBase.h"

class GameEngine : public GameEngineBase {
public:
    static GameEngine* Instance() { return static_cast<GameEngine*>(GameEngineBase::Instance()); }
    // Makes GameEngine the registry's class and GameEngineAppDelegate known by name.
    static void registerClasses();

    bool init() override;
    // Runs the first scene. Until the intro screen exists that is a plain pitch-marking scene.
    void runGame() override;
    void initMissions() override {}
    void applicationDidBecomeActive() override { GameEngineBase::applicationDidBecomeActive(); }
    // Hands the back key to the running scene's first child when that is a layer that takes it.
    bool onBackKey() override;

protected:
    ~GameEngine() override = default;
};
