/*
 * Keeps, for each notification name, a list of shared entries that hold an observer identity and a
 * callback. A post copies the list under a recursive mutex and calls each entry not flagged as
 * removed. Removal both erases entries and flags them, so a post already holding a copy skips
 * them. The recursive mutex lets callbacks add, remove or post on the same thread.
 */
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>

namespace platform {

NotificationCenter& NotificationCenter::defaultCenter() {
    // Function-local static initialisation runs once, even when first calls race.
    static NotificationCenter* center = new NotificationCenter();  // lives until exit, after every observer
    return *center;
}

void NotificationCenter::addObserver(const void* observer, const std::string& name, Callback callback) {
    // An empty callback is never stored, so a post never calls one.
    if (!callback) return;
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    // Shared so a post's copy and this list point at the same entry and see its removed flag.
    _observers[name].push_back(std::make_shared<Entry>(Entry{observer, std::move(callback)}));
}

void NotificationCenter::removeObserver(const void* observer) {
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    for (auto it = _observers.begin(); it != _observers.end();) {
        auto& list = it->second;
        std::erase_if(list, [&](const std::shared_ptr<Entry>& e) {
            if (e->observer != observer) return false;
            e->removed = true;
            return true;
        });
        // Names left without observers are dropped, so the map holds only names that have some.
        it = list.empty() ? _observers.erase(it) : std::next(it);
    }
}

void NotificationCenter::removeObserver(const void* observer, const std::string& name) {
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    auto it = _observers.find(name);
    if (it == _observers.end()) return;
    std::erase_if(it->second, [&](const std::shared_ptr<Entry>& e) {
        if (e->observer != observer) return false;
        e->removed = true;
        return true;
    });
    if (it->second.empty()) _observers.erase(it);
}

void NotificationCenter::postNotification(const std::string& name, const void* sender, const PlistValue& userInfo) {
    // Held through the callbacks, so an observer removed on another thread is not called after its
    // removal returns.
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    auto it = _observers.find(name);
    if (it == _observers.end()) return;
    // Iterating a copy lets callbacks add to this name's vector without disturbing the loop;
    // entries added now wait for the next post.
    EntryList snapshot = it->second;
    Notification note{name, sender, userInfo};
    for (const auto& entry : snapshot) {
        // Flagged by a removal made during this post, after the copy was taken.
        if (entry->removed) continue;
        entry->callback(note);
    }
}

size_t NotificationCenter::observerCount(const std::string& name) const {
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    auto it = _observers.find(name);
    // Counts registrations, so one observer added twice for a name counts 2.
    return it == _observers.end() ? 0 : it->second.size();
}

}  // namespace platform
