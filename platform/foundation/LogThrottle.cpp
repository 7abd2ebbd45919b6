/*
 * Lets at most one line through per interval of the platform clock. The lines held back in between
 * are counted, and the count is reported on the next line that passes or in a summary written by
 * flushDue or flush.
 */
#include "platform/foundation/LogThrottle.h"

#include <cstdarg>
#include <cstdio>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"

namespace platform {

long LogThrottle::admit() {
    const double now = clock().now();
    // The first line always passes. After it, lines inside the interval are counted and refused.
    // With an interval of 1, lines at 0, 0.2 and 0.5 leave two held, and a line at 1.1 passes with
    // "and 2 more".
    if (_logged && now - _last < _interval) {
        ++_held;
        return -1;
    }
    _logged = true;
    _last = now;
    const long held = _held;
    _held = 0;
    return held;
}

void LogThrottle::log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vlog(format, args);
    va_end(args);
}

void LogThrottle::vlog(const char* format, va_list args) {
    const long held = admit();
    if (held < 0) return;
    char line[512];
    // vsnprintf cuts lines longer than 511 bytes.
    std::vsnprintf(line, sizeof line, format, args);
    if (held == 0) QNLog("%s", line);
    else QNLog("%s (and %ld more held back since the last line)", line, held);
}

void LogThrottle::flushDue() {
    if (_held == 0) return;
    const double now = clock().now();
    // Summarises only once the interval has passed; flush summarises whatever the timing.
    if (now - _last >= _interval) summarise(now);
}

void LogThrottle::flush() {
    if (_held > 0) summarise(clock().now());
}

void LogThrottle::summarise(double now) {
    QNLog("%s: %ld more lines held back since the last line", _source, _held);
    _held = 0;
    // The summary is this interval's line: the next one waits its turn like any other.
    _logged = true;
    _last = now;
}

}  // namespace platform
