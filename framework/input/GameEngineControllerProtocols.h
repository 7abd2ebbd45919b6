#pragma once
// What the game-controller service asks of the screens and layers it talks to. Each answer is
// optional: a node without the interface is passed over.
#include <cstdint>

// Key codes of the controller (see platform/input/ControllerKeys.h); YES when the key was used.
class GameEngineControllerKeyDelegate {
public:
    virtual ~GameEngineControllerKeyDelegate() = default;
    virtual bool onControllerKeyDown(int32_t key) = 0;
    virtual bool onControllerKeyUp(int32_t key) = 0;
};

// A controller came or went.
class GameEngineControllerConnectionDelegate {
public:
    virtual ~GameEngineControllerConnectionDelegate() = default;
    virtual void gameControllerConnectionChanged() = 0;
};
