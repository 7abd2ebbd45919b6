#pragma once
// Work run one task at a time, in the order posted, on a thread of its own: what the main thread
// hands off (a download's parse, disk work) so that it never waits for it. The thread starts with
// the first task and ends at stop() or with the queue, whichever comes first; a queue stopped never
// starts one again, so no thread outlives the owner that stopped it. A queue whose thread has not
// started when the application's quit begins never starts it (platform/foundation/Quit.h): it is
// stopped.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace platform {

class SerialQueue {
public:
    // `name` names the thread (at most 15 characters are kept), for whoever reads the process's threads.
    explicit SerialQueue(std::string name);
    // stop().
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    // Any thread. A task is destroyed on the queue's thread once it has run, so what it holds is let
    // go there too. False once the queue has stopped: the task is refused (let go on the caller's
    // thread, unrun), and the caller says what that means.
    bool post(std::function<void()> task);
    bool stopped() const;
    // Returns once every task posted before the call has run. Never on the queue's own thread.
    void waitUntilIdle();
    bool isCurrent() const { return std::this_thread::get_id() == _thread.get_id(); }
    // Tasks not begun are dropped, the one running is waited for and the thread is joined; what is
    // posted later is refused. The owner calls it before anything its tasks touch goes. Never on the
    // queue's own thread.
    void stop();

private:
    void run();

    const std::string _name;
    mutable std::mutex _mutex;
    std::condition_variable _wake, _idle;
    std::deque<std::function<void()>> _tasks;
    bool _running = false;  // a task is being run
    bool _stop = false;
    std::thread _thread;
};

}  // namespace platform
