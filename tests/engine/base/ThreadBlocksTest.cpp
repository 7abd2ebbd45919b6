#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/support/sendBlockToBackground.h"
#include "platform/foundation/TaskQueue.h"

namespace {
struct Param : NSObject {
    explicit Param(int* freed) : freed(freed) {}
    ~Param() override { ++*freed; }
    int* freed;
};
}  // namespace

TEST(ThreadBlocks, RunOnTheMainThread) {
    platform::MainThreadQueue& queue = platform::MainThreadQueue::shared();
    queue.runPending();

    // From the main thread, waiting runs the block at once; not waiting queues it.
    int ran = 0;
    performBlock([&] { ++ran; }, true);
    EXPECT_EQ(ran, 1);
    performBlock([&] { ++ran; });
    EXPECT_EQ(ran, 1);
    queue.runPending();
    EXPECT_EQ(ran, 2);

    // From another thread, waiting: the worker resumes once the main loop has run the block.
    std::atomic<bool> ranOnMain{false};
    std::atomic<bool> workerDone{false};
    std::thread waiter([&] {
        performBlock([&] { ranOnMain = platform::MainThreadQueue::isMainThread(); }, true);
        workerDone = true;
    });
    while (!workerDone) queue.runPending();
    waiter.join();
    EXPECT_TRUE(ranOnMain);

    // Not waiting: the package keeps the argument alive after the worker let go of it.
    int freed = 0;
    NSObject* seen = nullptr;
    std::thread poster([&] {
        auto* param = new Param(&freed);
        performBlock([&](NSObject* p) { seen = p; }, param, false);
        param->release();
    });
    poster.join();
    EXPECT_EQ(freed, 0);
    queue.runPending();
    EXPECT_NE(seen, nullptr);
    EXPECT_EQ(freed, 1);
}
