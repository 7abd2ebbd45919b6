#pragma once
// Pictures from outside the game in tests: the texture cache's decoder of them replaced by one that
// records the thread of each decode (and may hold each until released), and the director's queue run
// until a load has reported.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/textures/QNTextureCache.h"
#include "platform/foundation/TaskQueue.h"
#include "platform/image/Image.h"

namespace testsupport {

// Runs the director's queue until `done`, however long the loading thread takes on a busy machine;
// the deadline only ends a hang (a load that never reports fails the test rather than hanging it).
template <class Pred>
inline bool runQueueUntil(Pred done) {
    const auto hang = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!done() && std::chrono::steady_clock::now() < hang) {
        platform::MainThreadQueue::shared().runPending();
        if (!done()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return done();
}

// Returns once the loading thread has done everything queued before, and the director's queue has
// run their reports: the thread is serial, so a load queued now reports after them. The load asks for
// a file that is not there, and logs so.
inline bool waitForLoadingThread(const std::string& missingFile) {
    bool done = false;
    QNTextureCache::sharedTextureCache()->addOutsideImageAsync(missingFile, "", true,
                                                               [&](const QNTextureCache::OutsideLoad&) { done = true; });
    return runQueueUntil([&] { return done; });
}

// The decoder of pictures from outside, counted by thread. A held one lets each decode through only
// when allowed to. Its state outlives it in the loads already queued.
class RecordingDecoder {
public:
    explicit RecordingDecoder(bool held = false) : _s(std::make_shared<State>()) {
        if (!held) _s->allowed = SIZE_MAX;
        QNTextureCache::sharedTextureCache()->setOutsideDecoder(
            [s = _s](const uint8_t* bytes, size_t length, platform::DecodeMeter& meter, std::string* error) {
                {
                    std::unique_lock lock(s->mutex);
                    const size_t index = s->threads.size();
                    s->threads.push_back(std::this_thread::get_id());
                    s->changed.wait(lock, [&] { return s->allowed > index; });
                }
                return platform::decodeOutsidePictureData(bytes, length, meter, error);
            });
    }
    ~RecordingDecoder() {
        release();
        if (sharedTextureCacheInstance) sharedTextureCacheInstance->setOutsideDecoder(nullptr);
    }
    size_t decodes() const {
        std::lock_guard lock(_s->mutex);
        return _s->threads.size();
    }
    size_t decodesOnTheMainThread() const {
        std::lock_guard lock(_s->mutex);
        return size_t(std::count(_s->threads.begin(), _s->threads.end(), _main));
    }
    // Lets the next decode held through.
    void allowOne() {
        std::lock_guard lock(_s->mutex);
        if (_s->allowed != SIZE_MAX) ++_s->allowed;
        _s->changed.notify_all();
    }
    // Lets every decode through.
    void release() {
        std::lock_guard lock(_s->mutex);
        _s->allowed = SIZE_MAX;
        _s->changed.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        size_t allowed = 0;
        std::vector<std::thread::id> threads;
    };
    std::shared_ptr<State> _s;
    std::thread::id _main = std::this_thread::get_id();
};

}  // namespace testsupport
