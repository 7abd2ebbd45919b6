/*
 * Translates SDL events into InputEvents on _queue, in window points and controller key codes.
 * Mouse, finger and wheel events become pointer and wheel events. Keyboard keys, controller
 * buttons and triggers all pass through key(), which records per source which codes are down. A
 * removed controller can then report only the keys no other source still holds. Controllers are
 * opened when SDL adds them and closed on removal or by closeControllers; trigger and stick state
 * is kept per controller instance id.
 */
#include "platform/input/SDLInput.h"

namespace platform {
namespace {
// Pointer ids: the mouse has its own, fingers are keyed by device and finger.
constexpr int64_t kMousePointer = -1;

int64_t fingerPointer(SDL_TouchID device, SDL_FingerID finger) {
    // The device id goes in the high half with the finger id XORed over it, and the sign bit is
    // cleared. The result is never negative and so never equals kMousePointer. Example: device 2,
    // finger 5 gives 0x200000005.
    return static_cast<int64_t>((static_cast<uint64_t>(device) << 32) ^ static_cast<uint64_t>(finger)) & INT64_MAX;
}

CGPoint windowToPoints(int x, int y, const WindowMetrics& w) {
    // Without a positive size the coordinates pass through unchanged.
    if (w.width <= 0 || w.height <= 0) return CGPointMake(static_cast<float>(x), static_cast<float>(y));
    // Scales by points over size per axis; example: width 1600 with points.width 800 maps x = 400
    // to 200.
    return CGPointMake(static_cast<float>(x) * w.points.width / static_cast<float>(w.width),
                       static_cast<float>(y) * w.points.height / static_cast<float>(w.height));
}

// Triggers count as pressed from half way.
constexpr int kTriggerThreshold = 16384;
}  // namespace

// Several keys share a code (Z and Space both give A). Keys with no code give 0, which key()
// discards.
int controllerKeyForKeycode(SDL_Keycode key) {
    switch (key) {
        case SDLK_z:
        case SDLK_SPACE: return kControllerKeyA;
        case SDLK_x:
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return kControllerKeyB;
        case SDLK_c: return kControllerKeyX;
        case SDLK_v: return kControllerKeyY;
        case SDLK_e: return kControllerKeyRightShoulder;
        case SDLK_r: return kControllerKeyRightTrigger;
        case SDLK_q: return kControllerKeyLeftShoulder;
        case SDLK_w: return kControllerKeyLeftTrigger;
        case SDLK_ESCAPE:
        case SDLK_p: return kControllerKeyPause;
        case SDLK_LEFT: return kControllerKeyLeft;
        case SDLK_UP: return kControllerKeyUp;
        case SDLK_DOWN: return kControllerKeyDown;
        case SDLK_RIGHT: return kControllerKeyRight;
        default: return 0;
    }
}

// Unmapped buttons give 0 and are dropped by key(). SDL reports triggers as axes, which trigger()
// turns into keys.
int controllerKeyForButton(int button) {
    switch (button) {
        case SDL_CONTROLLER_BUTTON_A: return kControllerKeyA;
        case SDL_CONTROLLER_BUTTON_B: return kControllerKeyB;
        case SDL_CONTROLLER_BUTTON_X: return kControllerKeyX;
        case SDL_CONTROLLER_BUTTON_Y: return kControllerKeyY;
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: return kControllerKeyRightShoulder;
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: return kControllerKeyLeftShoulder;
        case SDL_CONTROLLER_BUTTON_START: return kControllerKeyPause;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return kControllerKeyLeft;
        case SDL_CONTROLLER_BUTTON_DPAD_UP: return kControllerKeyUp;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return kControllerKeyDown;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return kControllerKeyRight;
        default: return 0;
    }
}

SDLInput::~SDLInput() { closeControllers(); }

// Closes every open controller and drops its held keys, trigger state and sticks, without queuing
// key-ups or disconnections; the keyboard's held keys stay.
void SDLInput::closeControllers() {
    for (auto& [id, gc] : _controllers)
        if (gc) SDL_GameControllerClose(gc);
    for (auto& [id, gc] : _controllers) _held.erase(id);
    _controllers.clear();
    _triggerDown.clear();
    _sticks.clear();
}

// `source` is kKeyboard or a controller instance id; both key the same _held map.
void SDLInput::key(int64_t source, int code, bool down, double timestamp) {
    if (code == 0) return;
    InputEvent e;
    e.key = code;
    e.keyboard = source == kKeyboard;
    e.timestamp = timestamp;
    if (code == kControllerKeyPause) {
        // The pause button reports a press only: a down and an up at once.
        if (!down) return;
        e.type = InputEvent::Type::KeyDown;
        _queue.push(e);
        e.type = InputEvent::Type::KeyUp;
        _queue.push(e);
        return;
    }
    // Held codes are tracked per source so releaseHeldKeys can tell whether another device still
    // holds the same code; the pause key is never tracked.
    if (down)
        _held[source].insert(code);
    else
        _held[source].erase(code);
    e.type = down ? InputEvent::Type::KeyDown : InputEvent::Type::KeyUp;
    _queue.push(e);
}

// True only for a controller still open here that SDL no longer reports as attached.
bool SDLInput::isDetached(SDL_JoystickID id) const {
    auto it = _controllers.find(id);
    return it != _controllers.end() && it->second && !SDL_GameControllerGetAttached(it->second);
}

// The stored state per controller and axis changes only when the value crosses kTriggerThreshold.
// Example: 20000 after 0 sends a down, then 30000 sends nothing, then 10000 sends an up.
void SDLInput::trigger(SDL_JoystickID id, int axis, int value, double timestamp) {
    int code = axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT ? kControllerKeyRightTrigger : kControllerKeyLeftTrigger;
    bool down = value >= kTriggerThreshold;
    bool& was = _triggerDown[{id, axis}];
    if (down == was) return;
    if (!down && isDetached(id)) return;  // released by the removal that follows
    was = down;
    key(id, code, down, timestamp);
}

void SDLInput::stick(SDL_JoystickID id, int axis, int value, double timestamp) {
    // Dividing by 32767 maps SDL's highest value to 1, but its lowest, -32768, falls just below
    // -1, hence the clamp.
    float v = static_cast<float>(value) / 32767.0f;
    if (v < -1.0f) v = -1.0f;
    const int which = axis == SDL_CONTROLLER_AXIS_LEFTX || axis == SDL_CONTROLLER_AXIS_LEFTY ? kControllerStickLeft
                                                                                             : kControllerStickRight;
    // Both axes are kept per stick and controller because SDL reports one axis at a time while
    // every StickMoved carries the whole point.
    CGPoint& s = _sticks[id][which];
    if (axis == SDL_CONTROLLER_AXIS_LEFTX || axis == SDL_CONTROLLER_AXIS_RIGHTX)
        s.x = v;
    else
        s.y = -v;  // SDL's y grows downwards
    InputEvent e;
    e.type = InputEvent::Type::StickMoved;
    e.key = which;
    e.location = s;
    e.timestamp = timestamp;
    _queue.push(e);
}

// Example: controller 3 holds A and Up while the keyboard holds A. Only Up is returned, controller
// 3's entry goes, and the keyboard's A stays held.
std::vector<int> SDLInput::releaseHeldKeys(SDL_JoystickID id) {
    std::vector<int> released;
    auto it = _held.find(id);
    if (it == _held.end()) return released;
    for (int code : it->second) {
        bool elsewhere = false;
        for (const auto& [source, keys] : _held)
            if (source != id && keys.count(code)) elsewhere = true;
        if (!elsewhere) released.push_back(code);
    }
    _held.erase(it);
    return released;
}

// True when the event was input and is fully handled here; false when the caller should handle it
// too.
bool SDLInput::handle(const SDL_Event& ev, const WindowMetrics& window, double timestamp) {
    InputEvent e;
    e.timestamp = timestamp;
    switch (ev.type) {
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            // Touch screens also report as a mouse; those arrive as finger events already.
            if (ev.button.which == SDL_TOUCH_MOUSEID || ev.button.button != SDL_BUTTON_LEFT) return true;
            e.type = ev.type == SDL_MOUSEBUTTONDOWN ? InputEvent::Type::PointerDown : InputEvent::Type::PointerUp;
            e.pointer = kMousePointer;
            e.location = windowToPoints(ev.button.x, ev.button.y, window);
            // SDL's click count becomes the tap count, at least 1.
            e.tapCount = ev.button.clicks > 0 ? ev.button.clicks : 1;
            _queue.push(e);
            return true;
        case SDL_MOUSEMOTION:
            // Motion counts only while the left button is down, matching the left-button filter on
            // downs and ups.
            if (ev.motion.which == SDL_TOUCH_MOUSEID || !(ev.motion.state & SDL_BUTTON_LMASK)) return true;
            e.type = InputEvent::Type::PointerMove;
            e.pointer = kMousePointer;
            e.location = windowToPoints(ev.motion.x, ev.motion.y, window);
            _queue.push(e);
            return true;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP:
            // Fingers carry no click count, so the tap count stays 1.
            e.type = ev.type == SDL_FINGERDOWN   ? InputEvent::Type::PointerDown
                     : ev.type == SDL_FINGERUP ? InputEvent::Type::PointerUp
                                               : InputEvent::Type::PointerMove;
            e.pointer = fingerPointer(ev.tfinger.touchId, ev.tfinger.fingerId);
            // Finger positions are fractions of the window.
            e.location = CGPointMake(ev.tfinger.x * window.points.width, ev.tfinger.y * window.points.height);
            _queue.push(e);
            return true;
        case SDL_MOUSEWHEEL: {
            // A purely horizontal scroll sends nothing. A flipped direction is turned back so
            // positive always means away from the user.
            if (ev.wheel.which == SDL_TOUCH_MOUSEID || ev.wheel.y == 0) return true;
            e.type = InputEvent::Type::WheelMoved;
            const int steps = ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -ev.wheel.y : ev.wheel.y;
            e.location = CGPointMake(0, float(steps));
            _queue.push(e);
            return true;
        }
        case SDL_WINDOWEVENT:
            // Losing focus or being minimised cancels every touch, so no touch stays live across
            // it.
            if (ev.window.event == SDL_WINDOWEVENT_FOCUS_LOST || ev.window.event == SDL_WINDOWEVENT_MINIMIZED) {
                e.type = InputEvent::Type::CancelTouches;
                _queue.push(e);
            }
            return false;  // also a life-cycle event
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            // Auto-repeat is dropped: each physical press gives one down.
            if (ev.key.repeat) return true;
            key(kKeyboard, controllerKeyForKeycode(ev.key.keysym.sym), ev.type == SDL_KEYDOWN, timestamp);
            return true;
        case SDL_CONTROLLERDEVICEADDED: {
            // `which` is a device index here, an instance id in every later event.
            SDL_GameController* gc = SDL_GameControllerOpen(ev.cdevice.which);
            if (!gc) return true;
            SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(gc));
            // A controller reported twice keeps its first handle. The new one is closed and no
            // second connection is queued, keeping the queue's controller count in step.
            if (_controllers.count(id)) {
                SDL_GameControllerClose(gc);
                return true;
            }
            _controllers[id] = gc;
            e.type = InputEvent::Type::ControllerConnected;
            _queue.push(e);
            return true;
        }
        case SDL_CONTROLLERDEVICEREMOVED: {
            auto it = _controllers.find(ev.cdevice.which);
            // Removal of a controller never opened here queues nothing.
            if (it == _controllers.end()) return true;
            SDL_GameControllerClose(it->second);
            _controllers.erase(it);
            // Its trigger and stick state goes with it.
            for (int axis : {SDL_CONTROLLER_AXIS_TRIGGERLEFT, SDL_CONTROLLER_AXIS_TRIGGERRIGHT})
                _triggerDown.erase({ev.cdevice.which, axis});
            _sticks.erase(ev.cdevice.which);
            e.type = InputEvent::Type::ControllerDisconnected;
            // The button-ups SDL sent just before were skipped, so the keys this controller alone
            // held reach the handler here, after the connection change.
            e.keys = releaseHeldKeys(ev.cdevice.which);
            _queue.push(e);
            return true;
        }
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
            // SDL lets go of a removed controller's buttons just before it reports the removal;
            // the removal releases them itself, after the connection change.
            if (ev.type == SDL_CONTROLLERBUTTONUP && isDetached(ev.cbutton.which)) return true;
            key(ev.cbutton.which, controllerKeyForButton(ev.cbutton.button), ev.type == SDL_CONTROLLERBUTTONDOWN,
                timestamp);
            return true;
        case SDL_CONTROLLERAXISMOTION: {
            const int axis = ev.caxis.axis;
            // Triggers become key presses; every other axis is half of a stick.
            if (axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT || axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT) {
                trigger(ev.caxis.which, axis, ev.caxis.value, timestamp);
            } else {
                stick(ev.caxis.which, axis, ev.caxis.value, timestamp);
            }
            return true;
        }
        // Anything else is left to the caller.
        default: return false;
    }
}

}  // namespace platform
