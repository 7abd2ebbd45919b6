#include "platform/foundation/Quit.h"

#include <atomic>

namespace platform {

namespace {
// Read by a signal handler too.
std::atomic<bool> gQuitHasBegun{false};
std::atomic<bool> gQuitWaitsForPlayer{false};
static_assert(std::atomic<bool>::is_always_lock_free);
}  // namespace

bool quitHasBegun() { return gQuitHasBegun.load(std::memory_order_acquire); }

void setQuitHasBegun(bool begun) { gQuitHasBegun.store(begun, std::memory_order_release); }

bool quitWaitsForPlayer() { return gQuitWaitsForPlayer.load(std::memory_order_acquire); }

void setQuitWaitsForPlayer(bool waits) { gQuitWaitsForPlayer.store(waits, std::memory_order_release); }

}  // namespace platform
