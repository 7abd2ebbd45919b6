#include "platform/foundation/LogThrottle.h"

#include <cstdarg>
#include <cstdio>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"

namespace platform {

long LogThrottle::admit() {
    const double now = clock().now();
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

long LogThrottle::due() {
    if (_held == 0 || clock().now() - _last < _interval) return 0;
    return takeHeld();
}

long LogThrottle::takeHeld() {
    const long held = _held;
    _held = 0;
    return held;
}

void LogThrottle::vlog(const char* what, const char* format, va_list args) {
    const long held = admit();
    if (held < 0) return;
    char line[512];
    std::vsnprintf(line, sizeof line, format, args);
    if (held == 0) QNLog("%s", line);
    else QNLog("%s (and %ld more %s since the last line)", line, held, what);
}

}  // namespace platform
