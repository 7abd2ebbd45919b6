#include "platform/foundation/SerialQueue.h"

#include "platform/foundation/Quit.h"

namespace platform {

SerialQueue::SerialQueue(std::string name) : _name(std::move(name)) {}

SerialQueue::~SerialQueue() { stop(); }

void SerialQueue::stop() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _stop = true;
        dropped.swap(_tasks);
    }
    _wake.notify_all();
    dropped.clear();  // what they hold goes before the wait, in case the running task waits for it
    if (_thread.joinable()) _thread.join();
}

bool SerialQueue::post(std::function<void()> task) {
    if (!task) return true;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_stop) return false;
        if (!_thread.joinable()) {
            _thread = startThread(_name.c_str(), [this] { run(); });
            // The quit has begun: no thread now, nor later, as for a queue stopped.
            if (!_thread.joinable()) _stop = true;
        }
        if (_stop) return false;
        _tasks.push_back(std::move(task));
    }
    _wake.notify_one();
    return true;
}

bool SerialQueue::stopped() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _stop;
}

void SerialQueue::waitUntilIdle() {
    std::unique_lock<std::mutex> lock(_mutex);
    _idle.wait(lock, [this] { return _tasks.empty() && !_running; });
}

void SerialQueue::run() {
    std::unique_lock<std::mutex> lock(_mutex);
    for (;;) {
        _wake.wait(lock, [this] { return _stop || !_tasks.empty(); });
        if (_stop) break;
        std::function<void()> task = std::move(_tasks.front());
        _tasks.pop_front();
        _running = true;
        lock.unlock();
        task();
        task = nullptr;  // what it held goes here, not on the thread that posted it
        lock.lock();
        _running = false;
        if (_tasks.empty()) _idle.notify_all();
    }
    _running = false;
    _idle.notify_all();
}

}  // namespace platform
