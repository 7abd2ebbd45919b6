/*
 * Fires each DisplayLink's callback on the refreshes of the DisplayLinkDriver it was added to, and
 * supplies the timestamps of those refreshes. The driver holds a reference to each added link and
 * numbers its refreshes. Each link stores the refresh number from which it may fire next, and its
 * frame interval pushes that number forward after every firing. A pacer picks the timestamp:
 * either a real-time 60 Hz grid with sleeping, or nominal k/60 steps.
 */
#include "platform/display/DisplayLink.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace platform {

DisplayLink::DisplayLink(Callback callback) : _callback(std::move(callback)) {}

DisplayLink::~DisplayLink() = default;

void DisplayLink::addToRunLoop(DisplayLinkDriver& driver) {
    // Refused once invalidated or already added, so a link never appears twice in a driver's list.
    if (_invalid || _driver) return;
    driver.add(this);
}

void DisplayLink::addToMainRunLoop() { addToRunLoop(DisplayLinkDriver::main()); }

void DisplayLink::invalidate() {
    if (_invalid) return;
    _invalid = true;
    if (_driver) _driver->remove(this);  // may free this when the driver held the last reference
}

void DisplayLink::setFrameInterval(int n) {
    if (n >= 1) _frameInterval = n;
}

double DisplayLink::duration() const { return 1.0 / DisplayLinkDriver::kRefreshRate; }

DisplayLinkDriver::~DisplayLinkDriver() {
    // Moving the list out first and clearing each link's driver means a link outliving the driver
    // never calls remove() on it.
    auto links = std::move(_links);
    for (auto& l : links) {
        l->_driver = nullptr;
        l->_invalid = true;
    }
}

DisplayLinkDriver& DisplayLinkDriver::main() {
    static DisplayLinkDriver driver;
    return driver;
}

void DisplayLinkDriver::add(DisplayLink* link) {
    link->_driver = this;
    // Fires from the next refresh. A link added during refresh 5, inside a callback, is due at 6,
    // so the snapshot walk skips it.
    link->_dueRefresh = _refreshes + 1;
    _links.emplace_back(link);
}

void DisplayLinkDriver::remove(DisplayLink* link) {
    link->_driver = nullptr;
    auto it = std::find_if(_links.begin(), _links.end(), [link](const Ref<DisplayLink>& l) { return l.get() == link; });
    if (it != _links.end()) _links.erase(it);
}

int DisplayLinkDriver::refresh(double timestamp) {
    const uint64_t number = ++_refreshes;
    _lastTimestamp = timestamp;
    // Callbacks may add or invalidate links (restarting the animation does both); walk a snapshot
    // that keeps each link alive through its own callback.
    std::vector<Ref<DisplayLink>> snapshot = _links;
    int fired = 0;
    for (auto& link : snapshot) {
        if (link->_invalid || link->_driver != this || link->_paused) continue;
        if (number < link->_dueRefresh) continue;
        // With an interval of 2, firing at refresh 6 makes the link due next at 8.
        link->_dueRefresh = number + static_cast<uint64_t>(link->_frameInterval);
        link->_timestamp = timestamp;
        ++fired;
        if (link->_callback) link->_callback(timestamp);
    }
    return fired;
}

RealTimePacer::RealTimePacer(const Clock& clock, Sleep sleep) : _clock(clock), _sleep(std::move(sleep)) {
    if (!_sleep)
        _sleep = [](double seconds) {
            if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        };
}

double RealTimePacer::nextRefresh() {
    const double period = 1.0 / DisplayLinkDriver::kRefreshRate;
    double now = _clock.now();
    if (!_anchored) {
        _anchored = true;
        _origin = now;
        _lastIndex = 0;
    }
    // The first grid point strictly after now, and never the same one twice.
    int64_t index = static_cast<int64_t>(std::floor((now - _origin) * DisplayLinkDriver::kRefreshRate)) + 1;
    index = std::max(index, _lastIndex + 1);
    _lastIndex = index;
    double target = _origin + static_cast<double>(index) * period;
    if (target > now) _sleep(target - now);
    return target;
}

double NominalPacer::nextRefresh() {
    ++_index;
    return static_cast<double>(_index) / DisplayLinkDriver::kRefreshRate;
}

}  // namespace platform
