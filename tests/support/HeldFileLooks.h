#pragma once
// A slow disk at one file: through platform::setFileStepHook, every step on `path` (a look, an open,
// a read) waits until the test lets go, whatever thread takes it. Steps on other files run.
#include <condition_variable>
#include <mutex>
#include <string>

#include "platform/foundation/Paths.h"

namespace testsupport {

class HeldFileLooks {
public:
    explicit HeldFileLooks(std::string path) {
        std::lock_guard<std::mutex> lock(mutex());
        state().path = std::move(path);
        state().held = true;
        platform::setFileStepHook(step);
    }
    ~HeldFileLooks() {
        letGo();
        platform::setFileStepHook(nullptr);
    }
    HeldFileLooks(const HeldFileLooks&) = delete;
    HeldFileLooks& operator=(const HeldFileLooks&) = delete;
    void letGo() {
        std::lock_guard<std::mutex> lock(mutex());
        state().held = false;
        changed().notify_all();
    }

private:
    struct State {
        std::string path;
        bool held = false;
    };
    static State& state() {
        static State s;
        return s;
    }
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::condition_variable& changed() {
        static std::condition_variable c;
        return c;
    }
    static bool step(const char*, const std::string& path) {
        std::unique_lock<std::mutex> lock(mutex());
        if (path == state().path) changed().wait(lock, [] { return !state().held; });
        return true;
    }
};

}  // namespace testsupport
