#pragma once
// The program-wide controller key codes, and the receiver of controller input.
#include <vector>

namespace platform {

enum ControllerKey : int {
    kControllerKeyA = 1,
    kControllerKeyB = 2,
    kControllerKeyX = 3,
    kControllerKeyY = 4,
    kControllerKeyRightShoulder = 5,
    kControllerKeyRightTrigger = 6,
    kControllerKeyLeftShoulder = 7,
    kControllerKeyLeftTrigger = 8,
    kControllerKeyPause = 9,
    kControllerKeyLeft = 11,
    kControllerKeyUp = 12,
    kControllerKeyDown = 13,
    kControllerKeyRight = 14,
};

// Where a key event came from: menus read a keyboard's Return (which sends B) as a press, and a
// controller's B as the way back.
enum class KeySource { Controller, Keyboard };

enum ControllerStick : int {
    kControllerStickLeft = 0,
    kControllerStickRight = 1,
};

// Implemented by the game-controller service. Key events come from the keyboard and from game
// controllers; the pause key arrives as a down immediately followed by an up.
class ControllerHandler {
public:
    virtual ~ControllerHandler() = default;
    virtual void controllerKeyDown(int code, KeySource source) { (void)code, (void)source; }
    virtual void controllerKeyUp(int code, KeySource source) { (void)code, (void)source; }
    // A key pressed on a capture (a box on top), which takes it: told only that it was pressed.
    virtual void controllerKeyCaptured(int code, KeySource source) { (void)code, (void)source; }
    virtual void controllerConnected() {}
    // releasedKeys: the keys the controller held that nothing else (keyboard, other controllers)
    // holds; no key-ups follow for them.
    virtual void controllerDisconnected(const std::vector<int>& releasedKeys) { (void)releasedKeys; }
    // A thumbstick moved: x right and y up, each in [-1, 1].
    virtual void controllerStickMoved(int stick, float x, float y) { (void)stick, (void)x, (void)y; }
    // The mouse wheel turned by that many steps, positive away from the user.
    virtual void wheelMoved(float steps) { (void)steps; }
};

}  // namespace platform
