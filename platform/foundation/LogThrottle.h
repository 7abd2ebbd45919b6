#pragma once

#include <cstdarg>

// For lines that outside input can cause at will (peer packets): at most one line per interval of
// platform::clock(), the ones held back counted.

namespace platform {

class LogThrottle {
public:
    explicit LogThrottle(double interval = 1.0) : _interval(interval) {}
    // How many lines were held back since the last one let through, or -1 when this one is held
    // back too.
    long admit();
    // The lines held back once the interval since the last line let through has passed, else 0.
    long due();
    // The lines held back whatever the time (for a last summary), else 0.
    long takeHeld();
    // One line through admit(): the formatted text, and when lines were held back since the last,
    // "(and N more <what> since the last line)".
    void vlog(const char* what, const char* format, va_list args) __attribute__((format(printf, 3, 0)));

private:
    double _interval;
    double _last = 0;
    bool _logged = false;
    long _held = 0;
};

}  // namespace platform
