/*
 * Tests NSObject reference counting: retain and release, autorelease pools and their nesting, the
 * Ref smart pointer's copy, move and assignment, and autoreleasedIf on a failed init. Counted adds
 * one to a caller-owned int when it is destroyed, so each test can check exactly when an object is
 * freed.
 */
#include <gtest/gtest.h>

#include "platform/foundation/NSObject.h"

namespace {
struct Counted : NSObject {
    explicit Counted(int* freed) : _freed(freed) {}
    ~Counted() override { ++*_freed; }
    int* _freed;
};
}  // namespace

TEST(NSObject, FreedExactlyOnceWhenLastReferenceGoes) {
    int freed = 0;
    auto* o = new Counted(&freed);
    o->retain();
    EXPECT_EQ(o->retainCount(), 2u);
    // The count drops from 2 to 1, so the object is still alive.
    o->release();
    EXPECT_EQ(freed, 0);
    o->release();
    EXPECT_EQ(freed, 1);
}

TEST(NSObject, AutoreleasedObjectSurvivesUntilPoolDrains) {
    int freed = 0;
    {
        NSAutoreleasePool pool;
        auto* o = autoreleased(new Counted(&freed));
        EXPECT_EQ(NSAutoreleasePool::pendingCount(), 1u);
        EXPECT_EQ(o->retainCount(), 1u);
        EXPECT_EQ(freed, 0);
        {
            NSAutoreleasePool inner;  // a nested pool leaves outer objects alone
        }
        EXPECT_EQ(freed, 0);
        // Draining the current pool frees its pending object before the pool goes out of scope;
        // the inner pool drained nothing of the outer one.
        NSAutoreleasePool::drainCurrent();
        EXPECT_EQ(freed, 1);
    }
}

TEST(NSObject, RefRetainsOnCopyAndReleasesOnDestruction) {
    int freed = 0;
    auto* o = new Counted(&freed);
    {
        Ref<Counted> a = Ref<Counted>::adopt(o);
        Ref<Counted> b = a;
        EXPECT_EQ(o->retainCount(), 2u);
        Ref<NSObject> c = a;
        EXPECT_EQ(o->retainCount(), 3u);
        b = nullptr;
        // Self-assignment keeps the count at 2, held by a and c, since b was already cleared.
        a = a;  // self-assignment keeps the object
        EXPECT_EQ(o->retainCount(), 2u);
        // A move passes on the reference with no retain and leaves a empty.
        Ref<Counted> moved = std::move(a);
        EXPECT_EQ(o->retainCount(), 2u);
        EXPECT_FALSE(a);
    }
    EXPECT_EQ(freed, 1);
}

TEST(NSObject, FailedInitReleasesAndYieldsNull) {
    int freed = 0;
    {
        NSAutoreleasePool pool;
        // With false, the new object is released at once and null comes back; with true, it waits
        // in the pool until the pool ends.
        EXPECT_EQ(autoreleasedIf(new Counted(&freed), false), nullptr);
        EXPECT_EQ(freed, 1);
        EXPECT_NE(autoreleasedIf(new Counted(&freed), true), nullptr);
    }
    EXPECT_EQ(freed, 2);
}
