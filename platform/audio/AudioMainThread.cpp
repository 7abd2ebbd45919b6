/*
 * Queues callbacks from any thread and runs them in order on drain.
 */
#include "platform/audio/AudioMainThread.h"

#include <mutex>
#include <vector>

namespace platform {
namespace {
std::mutex gMutex;
std::vector<std::function<void()>> gPending;
}  // namespace

void audioRunOnMainThread(std::function<void()> fn) {
    std::lock_guard lock(gMutex);
    gPending.push_back(std::move(fn));
}

// Swapping the batch out runs callbacks without the lock; any queued meanwhile wait for the next
// drain.
void audioDrainMainThread() {
    std::vector<std::function<void()>> batch;
    {
        std::lock_guard lock(gMutex);
        batch.swap(gPending);
    }
    for (auto& fn : batch) fn();
}
}  // namespace platform
