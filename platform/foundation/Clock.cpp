#include "platform/foundation/Clock.h"

#include <atomic>
#include <chrono>

namespace platform {
namespace {
const auto gOrigin = std::chrono::steady_clock::now();
SystemClock gSystemClock;
std::atomic<Clock*> gClock{nullptr};
}  // namespace

double SystemClock::now() const {
    // Offset by one second so a real reading is never 0, which callers use as "no reading yet".
    return 1.0 + std::chrono::duration<double>(std::chrono::steady_clock::now() - gOrigin).count();
}

Clock& clock() {
    Clock* c = gClock.load(std::memory_order_acquire);
    return c ? *c : gSystemClock;
}

void setClock(Clock* c) { gClock.store(c, std::memory_order_release); }

}  // namespace platform
