// A callback or action that throws out of the per-frame loop: the exception reaches the caller,
// and the scheduler and action manager carry on afterwards as between two frames (nothing stays
// marked current, nothing is kept alive by the interrupted tick).
#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/actions/QNAction.h"
#include "engine/actions/QNActionManager.h"
#include "engine/base/QNScheduler.h"

namespace {

struct Target : NSObject {
    explicit Target(int* freed) : freed(freed) {}
    ~Target() override { ++*freed; }
    void tick(float) {
        if (throwing) throw std::runtime_error("tick");
    }
    void update(float) {
        if (throwing) throw std::runtime_error("update");
    }
    int* freed;
    bool throwing = true;
};

struct ThrowingAction : QNActionInterval {
    void update(float) override { throw std::runtime_error("action"); }
};

struct Freed {
    int count = 0;
};

}  // namespace

// Unscheduling right after a throw takes effect at once: the target is let go straight away.
TEST(LoopException, SchedulerLetsGoOfTargetsAfterAThrow) {
    for (const bool timer : {true, false}) {
        SCOPED_TRACE(timer ? "timer" : "update");
        auto s = Ref<QNScheduler>::adopt(new QNScheduler());
        s->init();
        Freed freed;
        auto* target = new Target(&freed.count);
        if (timer)
            s->scheduleSelector(qnScheduleSelector(&Target::tick), target, 0, false);
        else
            s->scheduleUpdateForTarget(target, 0, false);
        target->release();  // the scheduler holds it now
        if (timer) s->update(0.1f);  // a timer's first step only starts it
        EXPECT_THROW(s->update(0.1f), std::runtime_error);
        s->unscheduleAllForTarget(target);
        EXPECT_EQ(freed.count, 1);
        s->update(0.1f);
    }
}

// The action that threw is dropped (its target let go with it); other targets' actions go on.
TEST(LoopException, ActionManagerDropsTheActionThatThrew) {
    auto manager = Ref<QNActionManager>::adopt(new QNActionManager());
    manager->init();
    Freed freed;
    auto* target = new Target(&freed.count);
    auto* other = new Target(&freed.count);
    auto thrower = Ref<ThrowingAction>::adopt(new ThrowingAction());
    thrower->initWithDuration(1);
    auto steady = Ref<QNActionInterval>::adopt(new QNActionInterval());
    steady->initWithDuration(1);
    manager->addAction(thrower, target, false);
    manager->addAction(steady, other, false);
    target->release();
    other->release();

    EXPECT_THROW(manager->update(0.25f), std::runtime_error);
    EXPECT_EQ(freed.count, 1);
    EXPECT_EQ(thrower->retainCount(), 1u);
    manager->update(0.25f);
    manager->update(0.25f);
    EXPECT_FLOAT_EQ(steady->elapsed(), 0.25f);
    manager->removeAllActions();
    EXPECT_EQ(freed.count, 2);
}
