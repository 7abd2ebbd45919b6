#pragma once
// The connection of the window to its display, watched for its end from before the window is made:
// an X server that goes away (killed, the session ended, the game's client dropped) leaves the game
// without a screen. Xlib would end the process at once, unsaved, from inside whatever call met the
// end; told to go on instead, it hands the caller (SDL) empty answers, on which SDL's event pump
// crashed. So every call into the window system's libraries goes through run(): when Xlib meets the
// end inside one, its I/O error handler does not return into them but jumps back to run(), and from
// then on nothing calls into Xlib, SDL's video or EGL on that display again (a swap on a broken
// connection also spun for many seconds). The application loop asks lost() before each turn's
// events and quits as at a close.
#include <type_traits>
#include <utility>

struct SDL_Window;

namespace platform {

class DisplayConnection {
public:
    // Takes Xlib's I/O errors from now on (before SDL opens the display). Main thread.
    static void prepare();
    // Watches the display of `window` (X11 only; any other display is not watched). Main thread.
    static void watch(SDL_Window* window);
    // Whether the watched display went away: Xlib met the connection's end, or the server hung up
    // its end of the socket (looked at now).
    static bool lost();
    // Whether it is already known to have gone, without looking (a frame's cheap question).
    static bool knownLost();

    // Runs `call`, which calls into SDL's video, Xlib or EGL on the window's display, unless the
    // display is known lost; answers whether it ran to its end. When the connection ends inside it,
    // `call` is left where it was (a jump: it must hold nothing that needs destroying, and what it
    // set is not to be trusted) and nothing of those libraries runs on. Main thread.
    template <class Call>
    static bool run(Call&& call) {
        return runCall([](void* c) { (*static_cast<std::remove_reference_t<Call>*>(c))(); }, &call);
    }

    // What was written to the display and not read there yet (the socket's own count of it, 0 when
    // all was read); -1 when no display is watched. A display that stopped answering leaves it there.
    // Any thread.
    static long unreadOutput();

    // For tests: the socket to watch (not owned), as a display's; forget() watches none again.
    static void watchSocket(int fd);
    static void forget();
    // For tests: what Xlib does when it meets the connection's end (inside run(), the jump).
    static void meetTheEnd();

private:
    static bool runCall(void (*body)(void*), void* data);
};

}  // namespace platform
