#pragma once
// Hands audio completions to the main thread.
#include <functional>

namespace platform {
void audioRunOnMainThread(std::function<void()> fn);
// Runs what is waiting; the main loop (and tests) call it on the main thread.
void audioDrainMainThread();
}  // namespace platform
