#include "platform/foundation/LogThrottle.h"

#include "platform/foundation/Clock.h"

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

}  // namespace platform
