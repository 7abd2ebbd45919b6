#pragma once
// SDL events to platform input: the mouse (left button) is one touch, every SDL finger is a touch
// of its own, losing window focus cancels live touches, and the keyboard and game controllers give
// controller key codes.
#include <SDL.h>

#include <map>
#include <set>
#include <vector>

#include "platform/foundation/Geometry.h"
#include "platform/input/InputQueue.h"

namespace platform {

// The window the events refer to: its size in SDL window coordinates (what mouse events use) and
// in points.
struct WindowMetrics {
    int width = 0, height = 0;
    CGSize points;
};

// Keyboard keys of the controller codes (0 for other keys): Z or Space A, X or Return B, C X, V Y,
// E right shoulder, R right trigger, Q left shoulder, W left trigger, Escape or P pause (also back),
// arrows the d-pad. A controller's left stick also gives the d-pad's codes.
int controllerKeyForKeycode(SDL_Keycode key);
// Controller buttons (0 for unmapped ones); the triggers are axes and handled apart.
int controllerKeyForButton(int sdlControllerButton);

class SDLInput {
public:
    explicit SDLInput(InputQueue& queue) : _queue(queue) {}
    ~SDLInput();
    SDLInput(const SDLInput&) = delete;
    SDLInput& operator=(const SDLInput&) = delete;

    // Queues what the event means for input; answers whether it was an input event.
    bool handle(const SDL_Event& event, const WindowMetrics& window, double timestamp);
    // Closes the controllers opened so far; call before SDL's controller subsystem shuts down.
    void closeControllers();

private:
    // source: kKeyboard or a controller's instance id.
    void key(int64_t source, int code, bool down, double timestamp);
    void trigger(SDL_JoystickID id, int axis, int value, double timestamp);
    void stick(SDL_JoystickID id, int axis, int value, double timestamp);
    // The keys the controller held that no other source holds; forgets what it held.
    std::vector<int> releaseHeldKeys(SDL_JoystickID id);
    // The controller was opened here and is gone from SDL (its removal is still queued).
    bool isDetached(SDL_JoystickID id) const;

    static constexpr int64_t kKeyboard = -1;
    // The directions a controller's left stick holds, as keys of a source of their own.
    static int64_t stickSource(SDL_JoystickID id) { return -2 - int64_t(id); }

    InputQueue& _queue;
    std::map<SDL_JoystickID, SDL_GameController*> _controllers;
    std::map<std::pair<SDL_JoystickID, int>, bool> _triggerDown;
    std::map<SDL_JoystickID, CGPoint[2]> _sticks;
    std::map<int64_t, std::set<int>> _held;  // per source
};

}  // namespace platform
