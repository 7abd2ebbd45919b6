/*
 * Tests the main-thread queue, the serial queue, the clock override and the device profile table.
 * A runSync call on the main thread runs its task inline, while one made from another thread waits
 * until the main thread's runPending runs it, and an exception thrown in the task reaches that
 * caller. Each runPending runs only the tasks queued when it began. A serial queue runs tasks in
 * order away from the caller, drops tasks not yet begun when it is destroyed, and refuses posts
 * once stopped. Profiles are found by exact name, and an unknown name falls back to "retina-phone"
 * with a log line.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/display/DeviceProfile.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/foundation/TaskQueue.h"
#include "support/TestSupport.h"

namespace {

using platform::MainThreadQueue;

TEST(MainThreadQueue, RunSyncRunsInlineOnTheMainThread) {
    MainThreadQueue q;
    // The inline path depends on the caller being the main thread, so the test stops here if it is
    // not.
    ASSERT_TRUE(MainThreadQueue::isMainThread());
    int ran = 0;
    q.runSync([&] { ++ran; });  // would deadlock if it waited for runPending
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(q.pendingCount(), 0u);
}

TEST(MainThreadQueue, RunSyncFromAnotherThreadWaitsForTheMainThread) {
    MainThreadQueue q;
    std::atomic<bool> done{false}, ranOnMain{false}, threw{false};
    std::thread worker([&] {
        q.runSync([&] { ranOnMain = MainThreadQueue::isMainThread(); });
        try {
            // The task throws on the main thread inside runPending, and runSync hands the
            // exception back to the worker, which sets threw.
            q.runSync([] { throw std::runtime_error("boom"); });
        } catch (const std::runtime_error&) {
            threw = true;
        }
        done = true;
    });
    // Stand in for the main loop until the worker is through.
    while (!done) q.runPending();
    worker.join();
    EXPECT_TRUE(ranOnMain);
    EXPECT_TRUE(threw);
}

TEST(MainThreadQueue, TasksPostedWhileRunningWaitForTheNextTurn) {
    MainThreadQueue q;
    std::vector<int> order;
    q.post([&] {
        order.push_back(1);
        q.post([&] { order.push_back(3); });
    });
    q.post([&] { order.push_back(2); });
    // The task posted inside task 1 is held for the next turn: the first call runs tasks 1 and 2
    // and returns 2, and the second call runs task 3 and returns 1.
    EXPECT_EQ(q.runPending(), 2u);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(q.runPending(), 1u);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

// A serial queue runs its tasks in order on a thread of its own, and lets go of what a task holds
// there too (the main thread hands it large trees to free); a queue that goes drops the tasks it
// has not begun and waits for the one running.
TEST(SerialQueue, RunsInOrderOffTheCallerAndFreesWhatItsTasksHoldThere) {
    // Each posted task holds a Held through a shared_ptr, so the destructor runs wherever the
    // queue drops that task and counts whether that was the main thread.
    struct Held {
        explicit Held(std::atomic<int>* freed) : freedOnMain(freed) {}
        ~Held() { *freedOnMain += MainThreadQueue::isMainThread(); }
        std::atomic<int>* freedOnMain;
    };
    std::atomic<int> freedOnMain{0};
    std::vector<int> order;
    std::atomic<int> onMain{0};
    {
        platform::SerialQueue queue("test");
        for (int i = 0; i < 50; ++i)
            queue.post([&, i, held = std::make_shared<Held>(&freedOnMain)] {
                order.push_back(i);
                onMain += MainThreadQueue::isMainThread();
            });
        queue.waitUntilIdle();
        EXPECT_EQ(order.size(), 50u);
        EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
        EXPECT_EQ(onMain, 0);
        // No task's capture has been freed on the main thread by the time the queue is idle.
        EXPECT_EQ(freedOnMain, 0);

        // The running task waits for the next one to be let go unrun, which only the queue's end does.
        struct Releases {
            std::promise<void> release;
            ~Releases() { release.set_value(); }
        };
        // The second task holds the only Releases, so the first task's wait ends only when that
        // second task is destroyed. Had the queue waited for the running task before dropping the
        // pending one, its end would hang.
        auto releases = std::make_shared<Releases>();
        std::shared_future<void> released = releases->release.get_future().share();
        std::atomic<bool> began{false};
        queue.post([&began, released] {
            began = true;
            released.wait();
        });
        queue.post([&order, releases = std::move(releases)] { order.push_back(-1); });
        while (!began) std::this_thread::yield();
    }
    // If the task that pushes -1 had run, the size would be 51.
    EXPECT_EQ(order.size(), 50u) << "a task not begun when the queue went ran";

    // Its owner may end it before it goes: the thread is joined there, and later tasks are refused
    // (the caller hears it) and start no thread again.
    platform::SerialQueue stopped("stopped queue");
    EXPECT_TRUE(stopped.post([] {}));
    stopped.stop();
    EXPECT_EQ(testsupport::threadsNamed("stopped queue", 0), 0u);
    bool ranAfter = false;
    EXPECT_FALSE(stopped.post([&] { ranAfter = true; }));
    EXPECT_TRUE(stopped.stopped());
    // On a stopped queue this returns at once instead of waiting for the refused task.
    stopped.waitUntilIdle();
    EXPECT_FALSE(ranAfter);
    EXPECT_EQ(testsupport::threadsNamedNow("stopped queue"), 0u);
}

TEST(Clock, ManualClockReplacesTheSystemClockInScope) {
    double real = platform::clock().now();
    EXPECT_GT(real, 0.0);
    {
        platform::ManualClock manual(42.0);
        platform::ScopedClock use(manual);
        manual.advance(0.25);
        // 42 + 0.25 is exact in a double, so an exact comparison holds.
        EXPECT_EQ(platform::clock().now(), 42.25);
    }
    // Outside the ScopedClock's scope the system clock is back, so time is at least the earlier
    // reading.
    EXPECT_GE(platform::clock().now(), real);
}

// Window sizes are points times scale for the phones (480 × 2 = 960), but retina-tablet keeps
// 1024×768 and content scale 1.
TEST(DeviceProfile, ProfilesGiveTheTablesSizes) {
    struct Case {
        const char* name;
        platform::DeviceIdiom idiom;
        float scale;
        float pw, ph;
        int ww, wh;
        float content;
    } cases[] = {
        {"phone", platform::DeviceIdiom::Phone, 1, 480, 320, 480, 320, 1},
        {"retina-phone", platform::DeviceIdiom::Phone, 2, 480, 320, 960, 640, 2},
        {"tall-phone", platform::DeviceIdiom::Phone, 2, 568, 320, 1136, 640, 2},
        {"tablet", platform::DeviceIdiom::Tablet, 1, 1024, 768, 1024, 768, 1},
        {"retina-tablet", platform::DeviceIdiom::Tablet, 2, 1024, 768, 1024, 768, 1},
    };
    ASSERT_EQ(platform::allDeviceProfiles().size(), std::size(cases));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto* p = platform::findDeviceProfile(c.name);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->idiom, c.idiom);
        EXPECT_EQ(p->screenScale, c.scale);
        EXPECT_EQ(p->points, CGSizeMake(c.pw, c.ph));
        EXPECT_EQ(p->windowWidth, c.ww);
        EXPECT_EQ(p->windowHeight, c.wh);
        EXPECT_EQ(p->directorContentScale, c.content);
        // The portrait rectangle swaps the point sides: phone's 480×320 points gives a 320-wide,
        // 480-high rectangle.
        EXPECT_EQ(p->screenBoundsPortrait(), CGRectMake(0, 0, c.ph, c.pw));
    }
    // Lookup matches exact names, and every table name is lower case.
    EXPECT_EQ(platform::findDeviceProfile("Phone"), nullptr);
}

TEST(DeviceProfile, UnknownNameFallsBackToTheDefaultWithALogLine) {
    testsupport::LogCapture log;
    std::string before = platform::currentDeviceProfile().name;
    platform::setCurrentDeviceProfile("toaster");
    EXPECT_EQ(platform::currentDeviceProfile().name, "retina-phone");
    EXPECT_TRUE(log.contains("toaster"));
    platform::setCurrentDeviceProfile("tablet");
    EXPECT_EQ(platform::currentDeviceProfile().name, "tablet");
    // Restores the global profile so later tests see the one they started with.
    platform::setCurrentDeviceProfile(before);
}

TEST(DeviceProfile, SystemStrings) {
    EXPECT_EQ(platform::systemVersion(), "7.1");
    EXPECT_FALSE(platform::machineString().empty());

    struct Case {
        const char* lang;
        const char* country;
    } cases[] = {{"en_US.UTF-8", "US"}, {"de_DE@euro", "DE"}, {"pt_br", "BR"}, {"C", ""},
                 {"C.UTF-8", ""},       {"en_", ""},           {"en_U", ""},    {"en_USA", ""}};
    const char* old = std::getenv("LANG");
    std::string saved = old ? old : "";
    for (const auto& c : cases) {
        setenv("LANG", c.lang, 1);
        EXPECT_EQ(platform::currentCountryCode(), c.country) << c.lang;
    }
    unsetenv("LANG");
    EXPECT_EQ(platform::currentCountryCode(), "");
    // LANG is restored after the cases, and set again only if it existed before.
    if (old) setenv("LANG", saved.c_str(), 1);
}

}  // namespace
