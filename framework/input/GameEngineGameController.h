#pragma once
// Game controllers (and the keyboard, which gives the same key codes) as the program's own key
// events: each key event goes to the layers of the running scene until one uses it, a connection
// change is broadcast to them, and the left stick and button images are at hand. Main thread.
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "platform/foundation/NSObject.h"
#include "platform/input/ControllerKeys.h"

class QNNode;
class QNSprite;

// Posted (platform notification centre) when the focus mark changes kind: the first key, a key of
// another device than the last, a controller come or gone.
extern const char* const kGameEngineFocusMarkChangedNotification;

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
    void notifyKeyEvent(int32_t code, bool down, platform::KeySource source = platform::KeySource::Controller);
    // What a key means to a screen's buttons: A presses the focused one, and so does a keyboard's B
    // (Return); a controller's B goes back, as pause (Escape, Start) does. Asked of the key being
    // dispatched; without the service a B goes back.
    static bool keyPresses(int32_t code);
    static bool keyGoesBack(int32_t code);
    // The key being dispatched (or the last) came from the keyboard.
    bool keyFromKeyboard() const { return _keySource == platform::KeySource::Keyboard; }
    void notifyControllerChange();
    // A layer over the screen that takes every key while it shows (the news picture): keys go to the
    // last one added that shows, alone, and to none of the running scene's layers. A release goes
    // where its press went: to the screen, or, for a press an owner took, to the owner showing then
    // (none once it has gone). Not retained; it leaves before it goes.
    void addKeyOwner(QNNode* owner);
    void removeKeyOwner(QNNode* owner);
    // The key owner that takes the keys now; nullptr when none shows.
    QNNode* shownKeyOwner() const;
    bool isKeyDown(int32_t code) const { return _dictKeysDown.count(code) > 0; }
    // The left stick, x right and y up, in [-1, 1]; 0 without a controller.
    float leftStickX() const;
    float leftStickY() const;
    // A new sprite of the button's image for the connected controller; nullptr without one.
    QNSprite* getImageForButton(int32_t code) const;
    // A new sprite that marks the focused button: the controller's A button while a controller is
    // connected and the last key was not the keyboard's; otherwise, once a key has been pressed, the
    // keyboard's Return key; nullptr before. It is drawn whole whatever the opacity of its parent.
    QNSprite* focusMark() const;
    // The image focusMark makes ("" for none).
    const char* focusMarkImage() const;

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
    void controllerKeyDown(int code, platform::KeySource source) override { notifyKeyEvent(code, true, source); }
    void controllerKeyUp(int code, platform::KeySource source) override { notifyKeyEvent(code, false, source); }
    // A key a box took still tells which device the player uses: the screen under the box shows
    // that device's mark when the box goes.
    void controllerKeyCaptured(int code, platform::KeySource source) override;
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
    // A key pressed on the device: the focus is marked from now on, with that device's mark.
    void noteKeyDevice(platform::KeySource source);
    // Tells the focus mark's watchers when its kind is no longer `before`.
    void markMayHaveChanged(const char* before);

    std::set<int32_t> _dictKeysDown;
    int32_t _connectedController = kControllerNone;
    int32_t _connectedControllerLast = kControllerNone;
    bool _emulateDigitalPads = false;
    bool _controllerSupportAvailable = false;
    bool _registered = false;
    bool _keysPressed = false;  // since the service began
    std::vector<QNNode*> _keyOwners;
    std::map<int32_t, bool> _pressedOnOwner;  // the keys down, and whether a key owner took the press
    platform::KeySource _keySource = platform::KeySource::Controller;
    bool _keyboardLast = false;  // the last key pressed came from the keyboard
};

extern GameEngineGameController* gameEngineGameController;
