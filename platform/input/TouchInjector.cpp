/*
 * Builds SDL events by hand, each zero-initialised, and hands every one to an SDLInput through
 * send. Each event goes out with the window size taken once from the device profile and with the
 * frame driver's last timestamp. The mouse calls track whether the left button is down, so moves
 * between mouseDown and mouseUp carry the left-button mask. Every finger comes from touch device
 * 1.
 */
#include "platform/input/TouchInjector.h"

namespace platform {

// The profile's size and points are copied here, so later changes to the profile do not reach
// events sent afterwards.
TouchInjector::TouchInjector(InputQueue& queue, const DeviceProfile& profile, const DisplayLinkDriver& frames)
    : _input(queue), _frames(frames) {
    _window.width = profile.windowWidth;
    _window.height = profile.windowHeight;
    _window.points = profile.points;
}

// Each event takes the driver's last timestamp at the moment it is sent, so events sent before the
// driver steps again share one time.
void TouchInjector::send(const SDL_Event& event) { _input.handle(event, _window, _frames.lastTimestamp()); }

void TouchInjector::mouseDown(int x, int y, int clicks) {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = SDL_PRESSED;
    e.button.clicks = static_cast<Uint8>(clicks);
    e.button.x = x;
    e.button.y = y;
    // Set before sending so that every mouseMove until mouseUp reports the button held.
    _mouseHeld = true;
    send(e);
}

void TouchInjector::mouseMove(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    // Before any mouseDown or after mouseUp the state is 0, a move with no button down.
    e.motion.state = _mouseHeld ? SDL_BUTTON_LMASK : 0;
    e.motion.x = x;
    e.motion.y = y;
    send(e);
}

void TouchInjector::mouseUp(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    _mouseHeld = false;
    send(e);
}

namespace {
SDL_Event fingerEvent(Uint32 type, int64_t finger, float fx, float fy) {
    SDL_Event e{};
    e.type = type;
    // Only fingerId tells injected fingers apart, since they all share one touch device.
    e.tfinger.touchId = 1;
    e.tfinger.fingerId = finger;
    e.tfinger.x = fx;
    e.tfinger.y = fy;
    return e;
}
}  // namespace

void TouchInjector::fingerDown(int64_t finger, float fx, float fy) { send(fingerEvent(SDL_FINGERDOWN, finger, fx, fy)); }
void TouchInjector::fingerMove(int64_t finger, float fx, float fy) { send(fingerEvent(SDL_FINGERMOTION, finger, fx, fy)); }
void TouchInjector::fingerUp(int64_t finger, float fx, float fy) { send(fingerEvent(SDL_FINGERUP, finger, fx, fy)); }

void TouchInjector::wheel(int steps) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    // Only the vertical amount is set; x stays 0, and the normal direction leaves the sign of
    // steps as given.
    e.wheel.y = steps;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    send(e);
}

void TouchInjector::focusLost() {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    send(e);
}

void TouchInjector::keyDown(SDL_Keycode key, bool repeat) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.sym = key;
    send(e);
}

void TouchInjector::keyUp(SDL_Keycode key) {
    SDL_Event e{};
    e.type = SDL_KEYUP;
    e.key.state = SDL_RELEASED;
    e.key.keysym.sym = key;
    send(e);
}

void TouchInjector::controllerButton(int sdlButton, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
    // No controller instance id is set, so the event names controller 0.
    e.cbutton.button = static_cast<Uint8>(sdlButton);
    send(e);
}

void TouchInjector::controllerAxis(int sdlAxis, int value) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.axis = static_cast<Uint8>(sdlAxis);
    // The cast does not clamp; callers keep value within an SDL axis's range, -32768 to 32767.
    e.caxis.value = static_cast<Sint16>(value);
    send(e);
}

}  // namespace platform
