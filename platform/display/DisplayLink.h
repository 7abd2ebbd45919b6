#pragma once
// The display link: calls its target once per display refresh (or every n-th refresh), with the
// refresh's timestamp. Refreshes come from a DisplayLinkDriver, which the application loop steps
// on a 60 Hz grid (waiting for real time in a window, as fast as possible headless); tests step a
// driver by hand with timestamps of their choosing.
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/NSObject.h"

namespace platform {

class DisplayLinkDriver;

class DisplayLink : public NSObject {
public:
    using Callback = std::function<void(double timestamp)>;

    // Owned by the caller (new + adopt); an added link is also held by its driver until invalidated.
    explicit DisplayLink(Callback callback);

    // Starts firing on the driver's refreshes, from the next one on. A link runs on one driver.
    void addToRunLoop(DisplayLinkDriver& driver);
    // addToRunLoop on the application loop's driver.
    void addToMainRunLoop();
    // Stops for good: removed from its driver, never fires again (also from inside its callback).
    void invalidate();
    bool isValid() const { return !_invalid; }

    // Fires on every n-th refresh; values below 1 are ignored.
    int frameInterval() const { return _frameInterval; }
    void setFrameInterval(int n);
    bool isPaused() const { return _paused; }
    void setPaused(bool paused) { _paused = paused; }

    // The timestamp of the refresh that fired the link last; 0 before the first.
    double timestamp() const { return _timestamp; }
    // Seconds between two refreshes of the display.
    double duration() const;

protected:
    ~DisplayLink() override;

private:
    friend class DisplayLinkDriver;
    Callback _callback;
    DisplayLinkDriver* _driver = nullptr;
    int _frameInterval = 1;
    bool _paused = false;
    bool _invalid = false;
    double _timestamp = 0;
    uint64_t _dueRefresh = 0;  // the refresh number from which the link fires next
};

class DisplayLinkDriver {
public:
    static constexpr double kRefreshRate = 60.0;

    DisplayLinkDriver() = default;
    ~DisplayLinkDriver();
    DisplayLinkDriver(const DisplayLinkDriver&) = delete;
    DisplayLinkDriver& operator=(const DisplayLinkDriver&) = delete;

    // The driver the application loop steps.
    static DisplayLinkDriver& main();

    // One display refresh at `timestamp`: fires every running link that is due, in the order they
    // were added. Links added during the refresh first fire on the next one. Answers how many fired.
    int refresh(double timestamp);
    uint64_t refreshCount() const { return _refreshes; }
    // The stepped time: the last refresh's timestamp, 0 before the first or since restartTime().
    // What a headless run stamps its input with, so input is timed by frames, not the machine's speed.
    double lastTimestamp() const { return _lastTimestamp; }
    // A run whose frames start again from 0 (each headless run's nominal grid does).
    void restartTime() { _lastTimestamp = 0; }
    // Links added and not invalidated.
    size_t linkCount() const { return _links.size(); }

private:
    friend class DisplayLink;
    void add(DisplayLink* link);
    void remove(DisplayLink* link);

    std::vector<Ref<DisplayLink>> _links;
    uint64_t _refreshes = 0;
    double _lastTimestamp = 0;
};

// Where the next refresh falls.
class RefreshPacer {
public:
    virtual ~RefreshPacer() = default;
    // The timestamp of the next refresh, after waiting for it when the pacer keeps real time.
    virtual double nextRefresh() = 0;
};

// Real time: refreshes on a 60 Hz grid anchored at the first call, read from a clock. A late caller
// skips the grid points it missed, as a display does.
class RealTimePacer : public RefreshPacer {
public:
    using Sleep = std::function<void(double seconds)>;
    // `sleep` waits the given seconds (std::this_thread::sleep_for by default; tests advance a
    // manual clock instead).
    explicit RealTimePacer(const Clock& clock, Sleep sleep = {});
    double nextRefresh() override;

private:
    const Clock& _clock;
    Sleep _sleep;
    bool _anchored = false;
    double _origin = 0;
    int64_t _lastIndex = 0;
};

// Headless: no waiting; refresh k (from 1) has the nominal timestamp k / 60.
class NominalPacer : public RefreshPacer {
public:
    double nextRefresh() override;

private:
    int64_t _index = 0;
};

}  // namespace platform
