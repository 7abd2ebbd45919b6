#pragma once
// Running a block on the director's thread (the main thread), where GL objects that contexts cannot
// share must be made. From the main thread itself the block runs at once, since waiting for the
// loop there would never end.
#include <functional>

#include "platform/foundation/NSObject.h"

// A block and its argument, kept alive until the block has run.
class QNObjectWith2Params : public NSObject {
public:
    std::function<void(NSObject*)> block;
    Ref<NSObject> param;
};

void performBlock(std::function<void()> block);
void performBlock(std::function<void()> block, bool waitUntilDone);
void performBlock(std::function<void(NSObject*)> block, NSObject* object, bool waitUntilDone);
void executeBlock(const std::function<void()>& block);
void executeBlock2(QNObjectWith2Params* package);
