#pragma once
// The connection of the window to its display, watched for its end: an X server that goes away
// (killed, the session ended) leaves the game without a screen. Xlib would end the process at once,
// unsaved, from inside whatever call met the end, and the screen's swap, on a connection that broke
// unknown to Xlib, could spin for many seconds. Instead the end is noticed: nothing more is shown
// or given back to the display, and the application loop quits as at a close.
struct SDL_Window;

namespace platform {

class DisplayConnection {
public:
    // Watches the display of `window` (X11 only; any other display is not watched). Main thread.
    static void watch(SDL_Window* window);
    // Whether the watched display went away: Xlib met the connection's end, or the server hung up
    // its end of the socket.
    static bool lost();

    // For tests: the socket to watch (not owned), as a display's; forget() watches none again.
    static void watchSocket(int fd);
    static void forget();
};

}  // namespace platform
