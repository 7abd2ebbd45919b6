#pragma once
// For tests: makes SDL events by hand and feeds them through the same translation the application
// loop uses, into an input queue. Mouse positions are in window pixels of the device profile, as
// SDL reports them for our window; fingers in fractions of the window. Timestamps are the stepped
// time of the frames (the driver's last refresh), as a headless run stamps its input.
#include <SDL.h>

#include "platform/display/DeviceProfile.h"
#include "platform/display/DisplayLink.h"
#include "platform/input/SDLInput.h"

namespace platform {

class TouchInjector {
public:
    // `frames`: the driver that steps the frames the input goes with.
    TouchInjector(InputQueue& queue, const DeviceProfile& profile, const DisplayLinkDriver& frames = DisplayLinkDriver::main());

    void mouseDown(int x, int y, int clicks = 1);
    void mouseMove(int x, int y);
    void mouseUp(int x, int y);
    void fingerDown(int64_t finger, float fx, float fy);
    void fingerMove(int64_t finger, float fx, float fy);
    void fingerUp(int64_t finger, float fx, float fy);
    void focusLost();
    // The mouse wheel turned by steps (positive away from the user).
    void wheel(int steps);
    void keyDown(SDL_Keycode key, bool repeat = false);
    void keyUp(SDL_Keycode key);
    void controllerButton(int sdlButton, bool down);
    void controllerAxis(int sdlAxis, int value);

    // Feeds any SDL event.
    void send(const SDL_Event& event);

private:
    SDLInput _input;
    const DisplayLinkDriver& _frames;
    WindowMetrics _window;
    bool _mouseHeld = false;
};

}  // namespace platform
