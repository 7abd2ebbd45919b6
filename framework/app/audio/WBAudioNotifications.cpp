/*
 * Keeps one process-wide list of audio observers, each tagged with a notification name and an
 * owner, under one mutex.
 */
#include "framework/app/audio/WBAudioNotifications.h"

#include <mutex>
#include <vector>

const std::string kWBN_AudioManagerInitialised = "kWBN_AudioManagerInitialised";
const std::string kWBN_BadAlContext = "kWBN_BadAlContext";
const std::string kWBN_AsynchLoadComplete = "kWBN_AsynchLoadComplete";

namespace {
struct Observer {
    std::string name;
    const void* owner;
    std::function<void()> fn;
};
std::mutex gMutex;
std::vector<Observer> gObservers;
}  // namespace

// Matching callbacks are copied under the lock and run after it is released, so a callback may add
// or remove observers without deadlocking; an observer removed during the walk still gets this
// post.
void wbPostAudioNotification(const std::string& name) {
    std::vector<std::function<void()>> calls;
    {
        std::lock_guard lock(gMutex);
        for (auto& o : gObservers)
            if (o.name == name) calls.push_back(o.fn);
    }
    for (auto& fn : calls) fn();
}

void wbAddAudioObserver(const std::string& name, const void* owner, std::function<void()> fn) {
    std::lock_guard lock(gMutex);
    // Duplicates are kept, and each entry is called once per post.
    gObservers.push_back({name, owner, std::move(fn)});
}

void wbRemoveAudioObserver(const void* owner) {
    std::lock_guard lock(gMutex);
    std::erase_if(gObservers, [owner](const Observer& o) { return o.owner == owner; });
}
