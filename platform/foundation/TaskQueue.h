#pragma once
// Work handed to the main thread: any thread posts, the main loop runs what is pending once per
// loop turn. Engine state is main-thread only, so loader threads report back through here.
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace platform {

class MainThreadQueue {
public:
    // The process's queue, run by the application loop.
    static MainThreadQueue& shared();

    // The thread that ran static initialisation, i.e. the one that entered main().
    static bool isMainThread();

    // Queues a task; callable from any thread.
    void post(std::function<void()> task);
    // Runs the tasks queued before this call, in order; tasks they post wait for the next call.
    // Returns how many ran. Main thread only.
    size_t runPending();
    // Runs the task on the main thread and returns when it has finished. On the main thread it runs
    // inline (waiting for the loop would deadlock). An exception thrown by the task is rethrown here.
    void runSync(const std::function<void()>& task);
    size_t pendingCount() const;

private:
    mutable std::mutex _mutex;
    std::deque<std::function<void()>> _tasks;
};

}  // namespace platform
