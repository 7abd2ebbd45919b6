/*
 * Queues blocks on the main-thread queue, posted to run later or run through runSync when the
 * caller waits; a block that takes an argument is packed with a counted reference to that
 * argument.
 */
#include "engine/support/sendBlockToBackground.h"

#include "platform/foundation/TaskQueue.h"

void performBlock(std::function<void()> block) { performBlock(std::move(block), false); }

void performBlock(std::function<void()> block, bool waitUntilDone) {
    if (!block) return;
    platform::MainThreadQueue& queue = platform::MainThreadQueue::shared();
    // Waiting captures block by reference and relies on runSync returning only after the block has
    // run; posting moves the block into its closure instead.
    if (waitUntilDone)
        queue.runSync([&] { executeBlock(block); });
    else
        queue.post([b = std::move(block)] { executeBlock(b); });
}

void performBlock(std::function<void(NSObject*)> block, NSObject* object, bool waitUntilDone) {
    if (!block) return;
    auto package = Ref<QNObjectWith2Params>::adopt(new QNObjectWith2Params());
    package->block = std::move(block);
    package->param = object;
    platform::MainThreadQueue& queue = platform::MainThreadQueue::shared();
    if (waitUntilDone)
        queue.runSync([&] { executeBlock2(package); });
    else
        queue.post([package] { executeBlock2(package); });
}

void executeBlock(const std::function<void()>& block) { block(); }

void executeBlock2(QNObjectWith2Params* package) { package->block(package->param); }
