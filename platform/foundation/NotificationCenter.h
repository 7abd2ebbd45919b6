#pragma once
// Named notifications posted to every observer of that name, in the order they registered.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/foundation/PropertyList.h"

namespace platform {

struct Notification {
    std::string name;
    const void* sender = nullptr;
    PlistValue userInfo;
};

class NotificationCenter {
public:
    using Callback = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    // `observer` is only an identity for removal; it is never dereferenced. Adding the same observer
    // twice for one name makes it hear each post twice.
    void addObserver(const void* observer, const std::string& name, Callback callback);
    // Every registration of `observer`, or only those for `name`.
    void removeObserver(const void* observer);
    void removeObserver(const void* observer, const std::string& name);

    // Calls the observers registered for `name` when the post starts. Callbacks may add and remove
    // observers: one removed during the post is not called afterwards, one added waits for the next post.
    void postNotification(const std::string& name, const void* sender = nullptr, const PlistValue& userInfo = {});

    size_t observerCount(const std::string& name) const;

private:
    struct Entry {
        const void* observer;
        Callback callback;
        bool removed = false;
    };
    using EntryList = std::vector<std::shared_ptr<Entry>>;

    mutable std::recursive_mutex _mutex;
    std::unordered_map<std::string, EntryList> _observers;
};

}  // namespace platform
