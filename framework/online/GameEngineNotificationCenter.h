#pragma once
// The banner-notification queue: banners that slide in one after another. Until the screens that
// draw them exist, queued banners are kept and logged.
#include <deque>
#include <string>

#include "platform/foundation/NSObject.h"

class GameEngineNotificationCenter : public NSObject {
public:
    struct Banner {
        std::string title;
        std::string message;
    };

    static GameEngineNotificationCenter* defaultCenter();

    void notifyWithTitle(const std::string& title, const std::string& message);
    const std::deque<Banner>& queue() const { return _queue; }
    // The next banner to show, taken off the queue; false when empty.
    bool takeNext(Banner& banner);

protected:
    ~GameEngineNotificationCenter() override = default;

private:
    std::deque<Banner> _queue;
};
