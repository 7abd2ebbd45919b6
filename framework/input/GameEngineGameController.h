#pragma once
// Game controllers (and the keyboard, which gives the same key codes) as the program's own key
// events: each key event goes to the layers of the running scene until one uses it, a connection
// change is broadcast to them, and the left stick and button images are at hand. Main thread.
#include <cstdint>
#include <set>
#include <vector>

#include "platform/foundation/NSObject.h"
#include "platform/input/ControllerKeys.h"

class QNSprite;

class GameEngineGameController : public NSObject, public platform::ControllerHandler {
public:
    // Controller kinds.
    static constexpr int32_t kControllerNone = 0;
    static constexpr int32_t kControllerGamepad = 3;

    // First call: creates it into gameEngineGameController.
    static GameEngineGameController* Instance();

    // Takes the shared input queue's controller events.
    bool init();
    // Picks up controllers that were connected before this service existed.
    void configureConnectedControllers();
    void gameControllerDidConnect();
    // releasedKeys: the keys the controller held that nothing else holds. They stop being held
    // before the connection change is broadcast and their key-ups are sent after it.
    void gameControllerDidDisconnect(const std::vector<int>& releasedKeys);

    // Records and dispatches one key event; a second down of a held key is dropped.
    void notifyKeyEvent(int32_t code, bool down);
    void notifyControllerChange();
    bool isKeyDown(int32_t code) const { return _dictKeysDown.count(code) > 0; }
    // The left stick, x right and y up, in [-1, 1]; 0 without a controller.
    float leftStickX() const;
    float leftStickY() const;
    // A new sprite of the button's image for the connected controller; nullptr without one.
    QNSprite* getImageForButton(int32_t code) const;
    // A new sprite that marks the focused button: the controller's A button, or once a key has been
    // pressed without a controller (a keyboard's), the keyboard's Return key; nullptr before.
    QNSprite* focusMark() const;

    const std::set<int32_t>& dictKeysDown() const { return _dictKeysDown; }
    int32_t connectedController() const { return _connectedController; }
    void setConnectedController(int32_t kind) { _connectedController = kind; }
    int32_t connectedControllerLast() const { return _connectedControllerLast; }
    void setConnectedControllerLast(int32_t kind) { _connectedControllerLast = kind; }
    bool emulateDigitalPads() const { return _emulateDigitalPads; }
    void setEmulateDigitalPads(bool v) { _emulateDigitalPads = v; }
    bool controllerSupportAvailable() const { return _controllerSupportAvailable; }
    void setControllerSupportAvailable(bool v) { _controllerSupportAvailable = v; }

    // ---- platform::ControllerHandler ----
    void controllerKeyDown(int code) override { notifyKeyEvent(code, true); }
    void controllerKeyUp(int code) override { notifyKeyEvent(code, false); }
    void controllerConnected() override { gameControllerDidConnect(); }
    void controllerDisconnected(const std::vector<int>& releasedKeys) override {
        gameControllerDidDisconnect(releasedKeys);
    }
    void controllerStickMoved(int stick, float x, float y) override;
    // Goes to every visible menu layer of the running scene as qnWheel, kWheelPointsPerStep a step.
    void wheelMoved(float steps) override;
    static constexpr float kWheelPointsPerStep = 40;

protected:
    ~GameEngineGameController() override;

private:
    void dispatchKey(int32_t code, bool down);

    std::set<int32_t> _dictKeysDown;
    int32_t _connectedController = kControllerNone;
    int32_t _connectedControllerLast = kControllerNone;
    bool _emulateDigitalPads = false;
    bool _controllerSupportAvailable = false;
    bool _registered = false;
    bool _keysPressed = false;  // since the service began
};

extern GameEngineGameController* gameEngineGameController;
