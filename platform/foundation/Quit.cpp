/*
 * Keeps the application's quit in process-wide atomics: one int moves from running to begun and,
 * while begun, to waiting on the disk, and two flags mark waits for the display and the player.
 * startThread reads the begun state, so no thread starts once the quit has begun.
 */
#include "platform/foundation/Quit.h"

#include <pthread.h>

#include <atomic>
#include <string>

namespace platform {

namespace {
enum QuitState : int { kRunning, kBegun, kWaitsForTheDisk };
// Read by a signal handler too.
std::atomic<int> gQuit{kRunning};
// A signal handler may only touch atomics that need no lock, so the build stops wherever these
// would take one.
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<bool> gQuitWaitsForPlayer{false};
static_assert(std::atomic<bool>::is_always_lock_free);
std::atomic<bool> gQuitWaitsForTheDisplay{false};  // read by a signal handler too
}  // namespace

bool quitHasBegun() { return gQuit.load(std::memory_order_acquire) != kRunning; }

void setQuitHasBegun(bool begun) { gQuit.store(begun ? kBegun : kRunning, std::memory_order_release); }

bool quitWaitsForTheDisk() { return gQuit.load(std::memory_order_acquire) == kWaitsForTheDisk; }

void setQuitWaitsForTheDisk(bool waits) {
    // Only begun and disk-waiting trade places: set while still running, the exchange fails and
    // the state stays running; cleared, it returns to begun, never to running.
    int from = waits ? kBegun : kWaitsForTheDisk;
    gQuit.compare_exchange_strong(from, waits ? kWaitsForTheDisk : kBegun, std::memory_order_acq_rel);
}

std::thread startThread(const char* name, std::function<void()> body) {
    if (quitHasBegun()) return {};
    std::thread thread(std::move(body));
    // Named before anyone can look for it.
    pthread_setname_np(thread.native_handle(), std::string(name).substr(0, 15).c_str());
    return thread;
}

bool quitWaitsForTheDisplay() { return gQuitWaitsForTheDisplay.load(std::memory_order_acquire); }

void setQuitWaitsForTheDisplay(bool waits) { gQuitWaitsForTheDisplay.store(waits, std::memory_order_release); }

bool quitWaitsForPlayer() { return gQuitWaitsForPlayer.load(std::memory_order_acquire); }

void setQuitWaitsForPlayer(bool waits) { gQuitWaitsForPlayer.store(waits, std::memory_order_release); }

}  // namespace platform
