#pragma once
// A quit held by a display that stopped answering (an X server stopped, a hung desktop): the main
// thread waits inside a call on the display (a swap, the GL driver asking about the window, the
// event pump) for as long as the display does not read what it was sent, and the terminate signals
// that come meanwhile are only recorded. Nothing on the main thread can tell, so a thread of the
// application loop's own looks while a quit is asked (a signal recorded, or the quit begun): once
// the main thread has waited for a second (asleep, no CPU time spent) with what it wrote to the
// display still unread there, the watch says so, once a run, and a further signal ends the process
// at once (platform::quitWaitsForTheDisplay), as for a disk that stopped answering. The display
// answering again takes that back. X11 only: the display DisplayConnection watches.
#include <cstdint>

namespace platform {

class DisplayWatch {
public:
    static constexpr double kPatience = 1.0;  // seconds

    // What one look sees.
    struct Look {
        double time = 0;          // seconds, any steady origin
        bool quitAsked = false;   // a terminate signal recorded, or the quit begun
        bool mainAsleep = false;  // the main thread waits (neither running nor runnable)
        uint64_t mainCpu = 0;     // the main thread's CPU time so far, in any unit
        long unread = -1;         // what the display has not read (0: nothing); -1 when none is watched
    };
    // What a look decides: the display holds the quit now, and whether that is to be said now.
    struct Verdict {
        bool holds = false;
        bool say = false;
    };

    explicit DisplayWatch(double patience = kPatience) : _patience(patience) {}
    Verdict look(const Look& now);

    // The thread, started by the application loop when a run in a window launches (the main thread's
    // is the one watched) and stopped at the run's end, after its last call on the display; none
    // once the quit has begun. Main thread.
    static void start();
    static void stop();
    // For tests: the patience of the watches started from now on (kPatience again with a negative).
    static void setPatience(double seconds);

private:
    double _patience;
    bool _waiting = false;  // the main thread has been seen waiting since `_since`, its CPU at `_cpu`
    double _since = 0;
    uint64_t _cpu = 0;
    bool _said = false;
};

}  // namespace platform
