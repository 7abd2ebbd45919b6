#include "support/Leftovers.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/app/UIAlertView.h"
#include "platform/foundation/Quit.h"
#include "platform/input/InputQueue.h"
#include "platform/foundation/TaskQueue.h"
#include "platform/net/IOPump.h"

namespace testsupport {

namespace {

std::vector<LeftoverCheck>& checks() {
    static std::vector<LeftoverCheck> all;
    return all;
}

std::vector<void (*)()>& drains() {
    static std::vector<void (*)()> all;
    return all;
}

// Completions and transfers still queued belong to the test that queued them.
std::string queuedWork() {
    for (void (*drain)() : drains()) drain();
    std::string found;
    if (size_t n = platform::IOPump::shared().activeTransfers()) {
        found = std::to_string(n) + " transfer(s) still running";
        platform::IOPump::shared().pumpUntil([] { return platform::IOPump::shared().activeTransfers() == 0; }, 10);
    }
    if (size_t n = platform::MainThreadQueue::shared().pendingCount()) {
        found += (found.empty() ? "" : ", ") + std::to_string(n) + " main-thread task(s) still queued";
        platform::MainThreadQueue::shared().runPending();
    }
    return found;
}

// A run's quit stays begun for the rest of the process, as it should in the game; the next test is a
// new run. No fault of the test's.
std::string quitOfARun() {
    platform::setQuitHasBegun(false);
    platform::setQuitWaitsForPlayer(false);
    return "";
}

// Whatever draws the alerts or takes the input belongs to the test that set it.
std::string alertsPresented() {
    std::string found;
    if (UIAlertView::presenter()) {
        found = "an alert presenter";
        UIAlertView::setPresenter(nullptr);
    }
    if (platform::InputQueue::shared().capture()) {
        found += (found.empty() ? "" : ", ") + std::string("an input capture");
        platform::InputQueue::shared().setCapture(nullptr);
    }
    UIAlertView::setPlayerCanAnswer(std::nullopt);
    return found;
}

class LeftoverListener : public ::testing::EmptyTestEventListener {
    // Runs before the result is printed (end events go to listeners in reverse order), so what
    // is found here fails the test that left it.
    void OnTestEnd(const ::testing::TestInfo&) override {
        for (LeftoverCheck check : checks()) {
            const std::string found = check();
            if (!found.empty()) ADD_FAILURE() << "The test left behind: " << found;
        }
    }
};

}  // namespace

bool addLeftoverCheck(LeftoverCheck check) {
    checks().push_back(check);
    return true;
}

bool addWorkDrain(void (*drain)()) {
    drains().push_back(drain);
    return true;
}

void installLeftoverChecks() {
    checks().insert(checks().begin(), {&quitOfARun, &queuedWork, &alertsPresented});
    ::testing::UnitTest::GetInstance()->listeners().Append(new LeftoverListener());
}

}  // namespace testsupport
