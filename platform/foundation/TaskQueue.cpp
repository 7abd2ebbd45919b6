#include "platform/foundation/TaskQueue.h"

#include <exception>
#include <future>
#include <thread>

namespace platform {
namespace {
// Static initialisation runs on the thread that goes on to call main().
const std::thread::id gMainThreadId = std::this_thread::get_id();
}  // namespace

MainThreadQueue& MainThreadQueue::shared() {
    // Never destroyed: a thread that posts while the process exits must not find a freed list.
    static MainThreadQueue* queue = new MainThreadQueue();
    return *queue;
}

bool MainThreadQueue::isMainThread() { return std::this_thread::get_id() == gMainThreadId; }

void MainThreadQueue::post(std::function<void()> task) {
    if (!task) return;
    std::lock_guard<std::mutex> lock(_mutex);
    _tasks.push_back(std::move(task));
}

size_t MainThreadQueue::runPending() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        batch.swap(_tasks);
    }
    size_t ran = 0;
    while (!batch.empty()) {
        auto task = std::move(batch.front());
        batch.pop_front();
        task();
        ++ran;
    }
    return ran;
}

void MainThreadQueue::runSync(const std::function<void()>& task) {
    if (!task) return;
    if (isMainThread()) {
        task();
        return;
    }
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    post([task, done] {
        try {
            task();
            done->set_value();
        } catch (...) {
            done->set_exception(std::current_exception());
        }
    });
    finished.get();
}

size_t MainThreadQueue::pendingCount() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _tasks.size();
}

}  // namespace platform
