/*
 * Checks QNScheduler on a fresh instance per test, which TearDown releases. Target records the dt
 * of each tick, other and update call, can log its name, and runs optional hooks so a test can
 * schedule or unschedule from inside a callback. It also counts its own destruction. Tests release
 * their own reference once a target is scheduled, then use freed counts and retainCount to show
 * when the scheduler lets go. The cases cover timer firing by interval, repeat and delay, float
 * accumulation, rescheduling, removal during a tick, update priority order, time scale, pausing
 * and removal by priority, and keyed block timers.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/QNScheduler.h"

namespace {
struct Target : NSObject {
    explicit Target(std::string name = "", std::vector<std::string>* log = nullptr, int* freed = nullptr)
        : name(std::move(name)), log(log), freed(freed) {}
    ~Target() override {
        if (freed) ++*freed;
    }
    // Appends dt before calling the hook, so even a tick that unschedules itself is recorded.
    void tick(float dt) {
        ticks.push_back(dt);
        if (log) log->push_back(name + ".tick");
        if (onTick) onTick(dt);
    }
    void other(float dt) {
        others.push_back(dt);
        if (log) log->push_back(name + ".other");
        if (onOther) onOther(dt);
    }
    void update(float dt) {
        updates.push_back(dt);
        if (log) log->push_back(name);
        if (onUpdate) onUpdate(dt);
    }
    std::string name;
    std::vector<std::string>* log;
    int* freed;
    std::vector<float> ticks, others, updates;
    std::function<void(float)> onTick, onOther, onUpdate;
};

const SEL_SCHEDULE kTick = qnScheduleSelector(&Target::tick);
const SEL_SCHEDULE kOther = qnScheduleSelector(&Target::other);

class Scheduler : public ::testing::Test {
protected:
    void SetUp() override {
        s = new QNScheduler();
        s->init();
    }
    void TearDown() override { s->release(); }
    // Each call to update is one frame of dt seconds.
    void run(int n, float dt) {
        for (int i = 0; i < n; ++i) s->update(dt);
    }
    QNScheduler* s = nullptr;
};
}  // namespace

TEST_F(Scheduler, TimerFiringTable) {
    struct Case {
        const char* name;
        float interval;
        uint32_t repeat;
        float delay;
        float step;
        int ticks;
        // The first step only starts a timer, so no case fires on tick 1.
        std::vector<int> firingTicks;  // 1-based
    } cases[] = {
        {"interval 1, steps 0.4", 1.0f, QNTimerRepeatForever, 0, 0.4f, 8, {4, 7}},
        {"interval 0.1, step 0.5: once per tick", 0.1f, QNTimerRepeatForever, 0, 0.5f, 4, {2, 3, 4}},
        {"interval 0 fires every tick from the second", 0, QNTimerRepeatForever, 0, 0.016f, 4, {2, 3, 4}},
        {"repeat 2 fires three times", 1.0f, 2, 0, 1.0f, 8, {2, 3, 4}},
        {"once after delay 2, steps 1.5", 0, 0, 2.0f, 1.5f, 6, {3}},
        {"delay then interval", 1.0f, 1, 2.0f, 1.0f, 8, {3, 4}},
    };
    for (const auto& c : cases) {
        auto* t = new Target();
        s->scheduleSelector(kTick, t, c.interval, c.repeat, c.delay, false);
        auto* old = new Target();  // the older argument order
        // The same timer given in the other argument order must fire exactly as often.
        s->scheduleSelector(kTick, old, c.interval, false, c.repeat, c.delay);
        std::vector<int> fired;
        for (int i = 1; i <= c.ticks; ++i) {
            size_t before = t->ticks.size();
            s->update(c.step);
            if (t->ticks.size() != before) fired.push_back(i);
        }
        EXPECT_EQ(fired, c.firingTicks) << c.name;
        EXPECT_EQ(old->ticks.size(), t->ticks.size()) << c.name;
        s->unscheduleAllForTarget(t);
        s->unscheduleAllForTarget(old);
        t->release();
        old->release();
    }
}

TEST_F(Scheduler, TimeAccumulatesInFloat) {
    auto* t = new Target();
    s->scheduleSelector(kTick, t, 1.2f, false);
    run(4, 0.4f);  // start, then 0.4 + 0.4 + 0.4 which is above 1.2f
    ASSERT_EQ(t->ticks.size(), 1u);
    // The value passed is the float sum of three 0.4f steps, not the literal 1.2f. Exact equality
    // shows no rounding or clamping takes place.
    EXPECT_EQ(t->ticks[0], 0.4f + 0.4f + 0.4f);

    auto* once = new Target();
    s->scheduleSelector(kTick, once, 0, 0, 2.0f, false);
    run(3, 1.5f);
    ASSERT_EQ(once->ticks.size(), 1u);
    EXPECT_EQ(once->ticks[0], 3.0f);  // the delayed firing passes the whole elapsed time
    s->unscheduleAll();
    t->release();
    once->release();
}

TEST_F(Scheduler, ReschedulingChangesOnlyTheIntervalAndKeepsPause) {
    auto* t = new Target();
    s->scheduleSelector(kTick, t, 10.0f, 0, 0, false);
    s->update(1);
    s->update(1);
    // The selector is already scheduled, so only the interval of 1 takes effect. Repeat 0, the
    // unpaused state and the elapsed time are kept.
    s->scheduleSelector(kTick, t, 1.0f, QNTimerRepeatForever, 5.0f, true);
    EXPECT_FALSE(s->isTargetPaused(t));
    s->update(0);  // elapsed 1 >= new interval 1: fires, repeat 0 still applies
    ASSERT_EQ(t->ticks.size(), 1u);
    run(3, 1);
    // Repeat 0 has been used up, so no more firings follow.
    EXPECT_EQ(t->ticks.size(), 1u);

    auto* p = new Target();
    s->scheduleSelector(kTick, p, 0, true);
    s->scheduleSelector(kOther, p, 0, false);
    // A target paused when first scheduled stays paused when a later selector asks for unpaused.
    EXPECT_TRUE(s->isTargetPaused(p));
    run(3, 1);
    EXPECT_TRUE(p->ticks.empty());
    EXPECT_TRUE(p->others.empty());
    s->resumeTarget(p);
    run(2, 1);
    EXPECT_EQ(p->ticks.size(), 1u);
    EXPECT_EQ(p->others.size(), 1u);
    s->unscheduleAll();
    t->release();
    p->release();
}

TEST_F(Scheduler, TimerUnschedulingItselfLetsTheNextTimerRun) {
    int freed = 0;
    auto* t = new Target("t", nullptr, &freed);
    s->scheduleSelector(kTick, t, 0, false);
    s->scheduleSelector(kOther, t, 0, false);
    t->onTick = [&](float) { s->unscheduleSelector(kTick, t); };
    // After this release, the scheduler's entries are the only holders of t.
    t->release();  // only the scheduler keeps it
    run(2, 1);
    // The target stays alive, since kOther still holds it.
    EXPECT_EQ(freed, 0);
    EXPECT_EQ(t->ticks.size(), 1u);
    EXPECT_EQ(t->others.size(), 1u);
    run(1, 1);
    EXPECT_EQ(t->ticks.size(), 1u);
    EXPECT_EQ(t->others.size(), 2u);
    s->unscheduleSelector(kOther, t);
    // Removing the last selector frees t at once, because no tick is running.
    EXPECT_EQ(freed, 1);
}

TEST_F(Scheduler, UnscheduleAllFromInsideOwnTimerKeepsTargetAliveUntilItReturns) {
    int freed = 0;
    auto* t = new Target("t", nullptr, &freed);
    auto* u = new Target("u");
    s->scheduleSelector(kTick, t, 0, false);
    s->scheduleSelector(kOther, t, 0, false);
    s->scheduleUpdateForTarget(t, 0, false);
    s->scheduleSelector(kTick, u, 0, false);
    t->onTick = [&](float) {
        s->unscheduleAllForTarget(t);
        EXPECT_EQ(freed, 0);
        // Writing to t after unscheduling everything shows it is kept alive until its own callback
        // returns.
        t->ticks.push_back(-1);  // still usable
    };
    t->release();
    run(2, 1);
    EXPECT_EQ(freed, 1);
    // u's tick ran in the same frame, so removing t did not end the walk.
    EXPECT_EQ(u->ticks.size(), 1u);  // the walk went on to the next target
    // The removed target may schedule again later in the same tick.
    u->onTick = [&](float) { s->scheduleSelector(kOther, u, 0, false); };
    run(2, 1);
    // A selector added during u's own tick is picked up and fires once within the next two steps.
    EXPECT_EQ(u->others.size(), 1u);
    s->unscheduleAll();
    u->release();
}

TEST_F(Scheduler, UpdateOrderByPriority) {
    std::vector<std::string> log;
    Target* t[6];
    const char* names[] = {"a", "b", "c", "d", "m", "n"};
    for (int i = 0; i < 6; ++i) t[i] = new Target(names[i], &log);
    s->scheduleUpdateForTarget(t[3], 3, false);
    s->scheduleUpdateForTarget(t[2], 0, false);
    s->scheduleUpdateForTarget(t[0], -5, false);
    s->scheduleUpdateForTarget(t[1], -5, false);
    s->scheduleUpdateForTarget(t[4], INT_MIN, false);
    s->scheduleUpdateForTarget(t[5], 0, true);
    s->update(1);
    // INT_MIN runs first. Equal priorities keep the order they were scheduled in (a before b). The
    // paused n is skipped.
    EXPECT_EQ(log, (std::vector<std::string>{"m", "a", "b", "c", "d"}));
    s->unscheduleAll();
    for (auto* x : t) x->release();
}

TEST_F(Scheduler, UpdateUnscheduledDuringTickAndRevived) {
    std::vector<std::string> log;
    int freed = 0;
    auto* a = new Target("a", &log, &freed);
    auto* b = new Target("b", &log);
    auto* c = new Target("c", &log);
    s->scheduleUpdateForTarget(a, -1, false);
    s->scheduleUpdateForTarget(b, 1, false);
    s->scheduleUpdateForTarget(c, 2, false);
    a->onUpdate = [&](float) { s->unscheduleUpdateForTarget(a); };
    // b unschedules c (after it in the list) and brings it back at another priority.
    b->onUpdate = [&](float) {
        s->unscheduleUpdateForTarget(c);
        s->scheduleUpdateForTarget(c, -10, false);
    };
    a->release();
    s->update(1);
    // c is still updated in the frame where it was removed and scheduled again.
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));
    // a unscheduled itself during its update, but it was freed only after the frame ended.
    EXPECT_EQ(freed, 1);  // gone once the tick ends
    log.clear();
    b->onUpdate = nullptr;
    s->update(1);
    // c still runs after b, so re-adding it during the tick did not apply priority -10.
    EXPECT_EQ(log, (std::vector<std::string>{"b", "c"}));  // c kept its old priority
    s->unscheduleAll();
    b->release();
    c->release();
}

TEST_F(Scheduler, TimeScaleScalesUpdatesAndTimers) {
    auto* t = new Target();
    s->scheduleUpdateForTarget(t, 0, false);
    s->scheduleSelector(kTick, t, 0, false);
    s->setTimeScale(0.5f);
    run(2, 0.2f);
    // Each 0.2 s frame reaches the update as 0.1.
    EXPECT_EQ(t->updates, (std::vector<float>{0.1f, 0.1f}));
    // The timer's first step only starts it, so one firing of 0.1 comes from two frames.
    EXPECT_EQ(t->ticks, (std::vector<float>{0.1f}));
    s->unscheduleAll();
    t->release();
}

TEST_F(Scheduler, PauseAllAndUnscheduleByMinPriority) {
    auto* lo = new Target("lo");
    auto* zero = new Target("zero");
    auto* hi = new Target("hi");
    auto* timed = new Target("timed");
    s->scheduleUpdateForTarget(lo, -3, false);
    s->scheduleUpdateForTarget(zero, 0, false);
    s->scheduleUpdateForTarget(hi, 4, false);
    s->scheduleSelector(kTick, timed, 0, false);
    auto paused = s->pauseAllTargetsWithMinPriority(1);
    EXPECT_EQ(paused.size(), 2u);  // timer targets always, updates from priority 1
    EXPECT_TRUE(s->isTargetPaused(hi));
    EXPECT_FALSE(s->isTargetPaused(zero));
    s->resumeTargets(paused);
    EXPECT_FALSE(s->isTargetPaused(timed));
    paused.clear();

    // This removes zero and hi, and also the timer target, while lo at -3 keeps running.
    s->unscheduleAllWithMinPriority(0);
    run(2, 1);
    EXPECT_EQ(lo->updates.size(), 2u);
    EXPECT_TRUE(zero->updates.empty());
    EXPECT_TRUE(hi->updates.empty());
    EXPECT_TRUE(timed->ticks.empty());
    s->unscheduleAll();
    run(1, 1);
    EXPECT_EQ(lo->updates.size(), 2u);
    for (auto* x : {lo, zero, hi, timed}) {
        // A count of 1 means the scheduler has released every target.
        EXPECT_EQ(x->retainCount(), 1u);
        x->release();
    }
}

TEST_F(Scheduler, BlockTimersByKey) {
    auto* t = new Target();
    std::vector<float> a, b;
    s->scheduleBlockForKey("a", t, 0, QNTimerRepeatForever, 0, false, [&](float dt) { a.push_back(dt); });
    s->scheduleBlockForKey("b", t, 0, 1, 0, false, [&](float dt) { b.push_back(dt); });
    // Same key again: interval 5 takes over, and over the four steps below this block never runs.
    s->scheduleBlockForKey("a", t, 5, QNTimerRepeatForever, 0, false, [&](float) { FAIL() << "replaced"; });
    run(4, 1);
    EXPECT_TRUE(a.empty());  // interval 5 from the re-schedule
    // Repeat 1 gives two firings, after which b is finished.
    EXPECT_EQ(b.size(), 2u);
    s->unscheduleBlockForKey("a", t);
    // b has already finished, so removing "a" leaves the scheduler holding nothing on t.
    EXPECT_EQ(t->retainCount(), 1u);
    t->release();
}
