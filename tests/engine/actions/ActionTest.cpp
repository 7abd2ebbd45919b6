/*
 * Tests the action classes and the action manager. It covers interval timing driven by raw steps,
 * and how the manager steps, stops, releases and accepts actions while a frame is being walked. It
 * also covers repeat, speed, copy, reverse and instant actions, and the camera and profiler.
 * Recorder is the probe: it logs each t it receives, counts updates and stops, and runs an
 * optional callback from inside update so a test can change the manager in the middle of its walk.
 * Frames are advanced with the NodeTest fixture's tick. The run() helper gives a recorder to a
 * node and drops the creating reference, so the manager's hold is the only one left.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "engine/base/QNCamera.h"
#include "engine/base/QNNode.h"
#include "engine/base/QNProfiler.h"
#include "engine/actions/QNAction.h"
#include "engine/actions/QNActionManager.h"
#include "engine/fixtures/NodeFixture.h"
#include "tests/support/TestSupport.h"

namespace {
// Probe action. ts is optional and is written only when set. The update and stop counters let a
// test check exactly how often the manager called in.
class Recorder : public QNActionInterval {
public:
    // Owned by the caller.
    static Recorder* create(float d, std::vector<float>* ts = nullptr) {
        auto* r = new Recorder();
        // The duration is set before the recorder is handed out, and a requested 0 is stored as
        // epsilon (see the check after the case loop below).
        r->initWithDuration(d);
        r->ts = ts;
        return r;
    }
    // The value is recorded and counted before onUpdate runs, so a callback that removes this or
    // other actions acts after the current update is already counted.
    void update(float t) override {
        if (ts) ts->push_back(t);
        ++updates;
        if (onUpdate) onUpdate(t);
    }
    void stop() override {
        ++stops;
        // The base stop must run: it is what clears target() once a finished action is stopped, as
        // the manager test below expects.
        QNActionInterval::stop();
    }
    // Returns a new autoreleased recorder with the same duration and no ts, so the caller does not
    // own it.
    QNActionInterval* reverse() const override { return autoreleased(create(_duration)); }
    std::vector<float>* ts = nullptr;
    std::function<void(float)> onUpdate;
    int updates = 0;
    int stops = 0;
};

class Instant : public QNActionInstant {
public:
    // Keeps every t it is updated with, so a test can see both whether an update happened and with
    // what value.
    void update(float t) override { got.push_back(t); }
    std::vector<float> got;
};

class ActionTest : public NodeTest {
protected:
    // Reaches into the director so tests can call manager APIs with an explicit target.
    QNActionManager* manager() { return director._actionManager; }
    // Runs a fresh recorder owned only by the manager.
    Recorder* run(QNNode* n, float d, std::vector<float>* ts = nullptr) {
        // create leaves the caller with one reference and runAction adds the manager's. After the
        // release below, the manager's hold keeps the pointer valid only while the action is still
        // managed.
        Recorder* r = Recorder::create(d, ts);
        n->runAction(r);
        r->release();
        return r;
    }
};
}  // namespace

TEST_F(ActionTest, IntervalStepsFromTheFirstTick) {
    // The first step always yields t = 0, and later steps add dt to elapsed. With duration 2 and
    // steps of 0.5, elapsed is 0, 0.5, 1, 1.5, giving 0, 0.25, 0.5, 0.75; the fifth step reaches
    // 2, gives 1 and finishes. The result is clamped to 1, and a 0 step leaves elapsed where it
    // was.
    struct Case {
        const char* name;
        float duration;
        std::vector<float> steps;
        std::vector<float> want;
        bool doneAtEnd;
    } cases[] = {
        {"duration 2, dt 0.5", 2, {0.5f, 0.5f, 0.5f, 0.5f}, {0, 0.25f, 0.5f, 0.75f}, false},
        {"fifth step finishes", 2, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, {0, 0.25f, 0.5f, 0.75f, 1}, true},
        {"zero duration: t 0 then 1", 0, {0.1f, 0.1f}, {0, 1}, true},
        {"zero duration stays on a zero step", 0, {0.1f, 0}, {0, 0}, false},
        {"a zero step keeps elapsed", 1, {0.3f, 0.5f, 0, 0.25f}, {0, 0.5f, 0.5f, 0.75f}, false},
        {"overshoot clamps to 1", 1, {0, 5}, {0, 1}, true},
    };
    for (const auto& c : cases) {
        std::vector<float> ts;
        Recorder* r = Recorder::create(c.duration, &ts);
        QNNode* n = QNNode::node();
        // The action is started directly, without the manager, so the step calls below are its
        // only driver.
        r->startWithTarget(n);
        for (float dt : c.steps) r->step(dt);
        EXPECT_EQ(ts, c.want) << c.name;
        EXPECT_EQ(r->isDone(), c.doneAtEnd) << c.name;
        r->release();
    }
    // A zero duration is stored as epsilon. That is why a 0.1 step after the first pushes t to 1
    // (clamped), while a 0 step keeps t at 0.
    Recorder* z = Recorder::create(0);
    EXPECT_EQ(z->duration(), std::numeric_limits<float>::epsilon());
    z->release();
}

TEST_F(ActionTest, ManagerStopsAndDropsFinishedActions) {
    QNNode* n = runningNode();
    std::vector<float> ts;
    Recorder* r = Recorder::create(2, &ts);
    n->runAction(r);
    // Four frames of 0.5 give t of 0, 0.25, 0.5 and 0.75, so the action is still managed. The
    // fifth frame reaches elapsed 2.
    tick(0.5f, 4);
    EXPECT_EQ(n->numberOfRunningActions(), 1u);
    tick(0.5f);
    EXPECT_EQ(ts, (std::vector<float>{0, 0.25f, 0.5f, 0.75f, 1}));
    EXPECT_EQ(n->numberOfRunningActions(), 0u);
    // The manager calls stop exactly once on finish. stop clears target() but keeps
    // originalTarget().
    EXPECT_EQ(r->stops, 1);
    EXPECT_EQ(r->target(), nullptr);
    EXPECT_EQ(r->originalTarget(), n);
    // Only the test's reference is left, so the manager released exactly the one it took.
    EXPECT_EQ(r->retainCount(), 1u);
    // Finished actions may run again: starting resets them.
    n->runAction(r);
    tick(0.5f);
    // Running it again restarts elapsed, so the first new tick reports 0 instead of continuing
    // past 1.
    EXPECT_EQ(ts.back(), 0);
    r->release();
}

TEST_F(ActionTest, ActionStoppingAllActionsOfItsNode) {
    int freed = 0;
    // Counts its own destruction, so the test can tell the node was freed exactly once and not
    // twice.
    struct Node : QNNode {
        int* freed;
        ~Node() override { ++*freed; }
    };
    auto* n = new Node();
    n->freed = &freed;
    n->init();
    n->onEnter();
    Recorder* a = run(n, 5);
    Recorder* b = run(n, 5);
    // Runs inside a's own update, during the manager's walk of this node, and removes both a and b
    // from under that walk.
    a->onUpdate = [&](float) {
        n->stopAllActions();
        a->ts = nullptr;  // still alive here
    };
    n->release();  // only the manager holds it now
    tick(0.1f);
    // After the tick, dropping every action of the node lets go of the node too, exactly once.
    EXPECT_EQ(freed, 1);
    (void)b;
}

TEST_F(ActionTest, FinishedActionWhoseStopClearsItsNode) {
    // The stop a finished action receives may remove every action of its node, itself included.
    struct StoppingAll : Recorder {
        // The target is read before the base stop, because that stop clears target().
        void stop() override {
            QNNode* node = dynamic_cast<QNNode*>(target());
            Recorder::stop();
            if (node) node->stopAllActions();
        }
    };
    QNNode* n = runningNode();
    auto* a = new StoppingAll();
    a->initWithDuration(0.1f);
    Recorder* other = run(n, 5);
    // An extra reference so its count and stop counter can still be read after the manager drops
    // it.
    other->retain();
    n->runAction(a);
    // The first frame steps a to 0. The second reaches elapsed 0.1, equal to the duration, so a
    // finishes and its stop empties the node while the manager is still finishing a.
    tick(0.1f, 2);
    EXPECT_EQ(a->stops, 1);
    EXPECT_EQ(n->numberOfRunningActions(), 0u);
    EXPECT_EQ(a->retainCount(), 1u);  // only this test holds it: none is left behind
    EXPECT_EQ(other->retainCount(), 1u);
    // Removal through stopAllActions does not call other's stop.
    EXPECT_EQ(other->stops, 0);
    a->release();
    other->release();
}

TEST_F(ActionTest, ActionsAddedDuringUpdate) {
    QNNode* first = runningNode();
    QNNode* second = runningNode();
    QNNode* later = runningNode();
    std::vector<float> cur, nextT, prev;
    Recorder* a = run(first, 5);
    run(second, 5);
    Recorder* trigger = run(second, 5);
    bool added = false;
    // The guard makes the three additions happen in the first frame only.
    trigger->onUpdate = [&](float) {
        if (added) return;
        added = true;
        run(second, 5, &cur);   // same element: stepped later in this loop
        run(later, 5, &nextT);  // element not yet visited: this frame
        run(first, 5, &prev);   // element already visited: next frame
    };
    (void)a;
    tick(0.1f);
    // cur and nextT each got their first step (t = 0) in the same frame they were added. prev
    // waits for the next frame.
    EXPECT_EQ(cur, (std::vector<float>{0}));
    EXPECT_EQ(nextT, (std::vector<float>{0}));
    EXPECT_TRUE(prev.empty());
    tick(0.1f);
    EXPECT_EQ(prev, (std::vector<float>{0}));
    // By the second frame the action added on the same element has been stepped twice.
    EXPECT_EQ(cur.size(), 2u);
}

TEST_F(ActionTest, RemovingAnEarlierActionRewindsTheWalk) {
    QNNode* n = runningNode();
    Recorder* a = run(n, 5);
    Recorder* b = run(n, 5);
    Recorder* c = run(n, 5);
    // b removes a, which sits before it in the node's list, so the entries after it shift while
    // the walk is between them.
    b->onUpdate = [&](float) {
        if (a) n->stopAction(a);
        a = nullptr;
    };
    tick(0.1f);
    // c is stepped exactly once and b is not stepped again: the walk must adjust for the removed
    // earlier entry instead of skipping or repeating one.
    EXPECT_EQ(c->updates, 1);
    EXPECT_EQ(b->updates, 1);
    EXPECT_EQ(n->numberOfRunningActions(), 2u);
    // Removing itself: no stop, released after its step, the next one still runs.
    b->onUpdate = [&](float) { n->stopAction(b); };
    tick(0.1f);
    EXPECT_EQ(c->updates, 2);
    EXPECT_EQ(n->numberOfRunningActions(), 1u);
}

TEST_F(ActionTest, RunningActionIsNotAddedTwice) {
    QNNode* n = runningNode();
    QNNode* other = runningNode();
    Recorder* r = Recorder::create(5);
    n->runAction(r);
    // Captures the two refused runAction calls below, one line each.
    testsupport::LogCapture log;
    n->runAction(r);
    other->runAction(r);
    EXPECT_EQ(log.lines().size(), 2u);
    EXPECT_EQ(n->numberOfRunningActions(), 1u);
    // A second node cannot take over an action that is still running elsewhere.
    EXPECT_EQ(other->numberOfRunningActions(), 0u);
    tick(0.1f, 2);
    EXPECT_EQ(r->updates, 2);  // once per frame
    n->stopAction(r);
    // After stopAction the action is free, and running it on another node rebinds its target.
    other->runAction(r);  // no longer running: allowed
    EXPECT_EQ(other->numberOfRunningActions(), 1u);
    EXPECT_EQ(r->target(), other);
    r->release();
}

TEST_F(ActionTest, ManagerLookupsAndPause) {
    QNNode* n = runningNode();
    QNNode* m = runningNode();
    Recorder* r = run(n, 5);
    r->setTag(7);
    Recorder* unstarted = Recorder::create(1);
    // Removing an action the manager never received must be harmless.
    manager()->removeAction(unstarted);
    unstarted->release();
    EXPECT_EQ(n->getActionByTag(7), r);
    // A tag lookup is limited to the given target, so m finds nothing and m's stopActionByTag
    // leaves n's action alone.
    EXPECT_EQ(manager()->getActionByTag(7, m), nullptr);
    m->stopActionByTag(7);
    EXPECT_EQ(n->numberOfRunningActions(), 1u);
    n->stopActionByTag(7);
    EXPECT_EQ(n->numberOfRunningActions(), 0u);

    // A paused add to a target that already runs unpaused leaves it running.
    run(n, 5);
    std::vector<float> ts;
    Recorder* second = Recorder::create(5, &ts);
    // The last argument asks for a paused add. n is already running unpaused, so the new action is
    // stepped on the next tick.
    manager()->addAction(second, n, true);
    second->release();
    tick(0.1f);
    EXPECT_EQ(ts.size(), 1u);
    // Returns the targets it paused. Only n has actions here, hence one.
    auto paused = manager()->pauseAllRunningActions();
    EXPECT_EQ(paused.size(), 1u);
    tick(0.1f);
    EXPECT_EQ(ts.size(), 1u);
    // Resuming the returned targets brings their actions back on the next tick.
    manager()->resumeTargets(paused);
    tick(0.1f);
    EXPECT_EQ(ts.size(), 2u);
    EXPECT_NE(manager()->description().find("QNActionManager"), std::string::npos);
}

TEST_F(ActionTest, RepeatForeverAndSpeed) {
    QNNode* n = runningNode();
    std::vector<float> ts;
    Recorder* inner = Recorder::create(1, &ts);
    // The repeat keeps the inner action, so the test's reference is dropped right after.
    QNRepeatForever* forever = QNRepeatForever::actionWithAction(inner);
    inner->release();
    n->runAction(forever);
    // Six ticks of 0.25: ticks one to four give 0 to 0.75 and the fifth gives 1. The inner action
    // then restarts in the same tick, adding 0 from its first step and 0 from the carried
    // overshoot. The sixth tick gives 0.25.
    tick(0.25f, 6);
    // 0 .. 1, then the restart shows its first tick and the carried overshoot (0).
    EXPECT_EQ(ts, (std::vector<float>{0, 0.25f, 0.5f, 0.75f, 1, 0, 0, 0.25f}));
    EXPECT_FALSE(forever->isDone());
    EXPECT_NE(forever->reverse(), nullptr);
    n->stopAllActions();

    // At speed 2, each 0.25 tick advances 0.5: the first step gives 0, then 0.5, then 1, so it
    // finishes in 3 ticks. At speed 1 it takes 5 ticks. At speed 0 it never finishes, written as
    // -1.
    struct Case { float speed; int stepsToFinish; } cases[] = {{2, 3}, {1, 5}, {0, -1}};
    for (auto c : cases) {
        Recorder* r = Recorder::create(1);
        QNSpeed* s = QNSpeed::actionWithAction(r, c.speed);
        r->release();
        n->runAction(s);
        int steps = 0;
        // The cap of 20 ticks ends the loop for speed 0.
        while (n->numberOfRunningActions() > 0 && steps < 20) {
            tick(0.25f);
            ++steps;
        }
        EXPECT_EQ(n->numberOfRunningActions() ? -1 : steps, c.stepsToFinish) << c.speed;
        // Only a finished inner action receives its stop. The unfinished one is just removed.
        EXPECT_EQ(r->stops, c.stepsToFinish > 0 ? 1 : 0) << c.speed;
        n->stopAllActions();
    }
}

TEST_F(ActionTest, CopiesReversesAndInstants) {
    Recorder* r = Recorder::create(3);
    r->setTag(4);
    QNActionInterval* plain = QNActionInterval::actionWithDuration(3);
    plain->setTag(4);
    QNActionInterval* copy = plain->copy();
    // An interval copy keeps the duration but not the tag, while the base action's copy below
    // keeps the tag.
    EXPECT_EQ(copy->tag(), -1);
    EXPECT_EQ(copy->duration(), 3);
    EXPECT_EQ(plain->reverse(), nullptr);
    copy->release();
    QNAction* base = QNAction::action();
    base->setTag(4);
    QNAction* baseCopy = base->copy();
    EXPECT_EQ(baseCopy->tag(), 4);
    baseCopy->release();
    auto* interval = new QNActionInterval();
    // init without a duration fails for an interval.
    EXPECT_FALSE(interval->init());
    interval->release();

    QNNode* n = runningNode();
    auto* instant = new Instant();
    instant->init();
    EXPECT_EQ(instant->duration(), 0);
    n->runAction(instant);
    // Starting an instant action does not update it. Its only update, with t = 1, comes on the
    // first tick, and then it is removed.
    EXPECT_TRUE(instant->got.empty());  // nothing happens at start
    tick(0.1f);
    EXPECT_EQ(instant->got, (std::vector<float>{1}));
    EXPECT_EQ(n->numberOfRunningActions(), 0u);
    QNActionInstant* back = instant->reverse();
    EXPECT_NE(back, nullptr);
    // Reversing gives a new instant action, not this one.
    EXPECT_NE(back, instant);
    instant->release();
    r->release();
}

TEST_F(ActionTest, CameraAndProfiler) {
    QNCamera* cam = new QNCamera();
    cam->init();
    EXPECT_FALSE(cam->dirty());
    float x, y, z;
    cam->eyeX(&x, &y, &z);
    EXPECT_EQ(z, QNCamera::getZEye());
    mxMat4 before, after;
    getMatrixForMode(QN_GL_MODELVIEW, &before);
    cam->locate();
    getMatrixForMode(QN_GL_MODELVIEW, &after);
    // locate on a camera that is not dirty leaves the modelview matrix as it was.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(before.mat[i], after.mat[i]);
    cam->setEyeX(0, 0, 100);
    EXPECT_TRUE(cam->dirty());
    cam->locate();
    EXPECT_FALSE(cam->dirty());
    getMatrixForMode(QN_GL_MODELVIEW, &after);
    // With the eye at z = 100 looking at the origin, locate leaves -100 in element 14, the z
    // translation slot in OpenGL's column-major layout.
    EXPECT_EQ(after.mat[14], -100);
    EXPECT_NE(cam->description().find("center = (0.00,0.00,0.00)"), std::string::npos);
    cam->release();

    QNProfiler* p = QNProfiler::sharedProfiler();
    QNProfilingTimer* t = p->createAndAddTimerWithName("draw");
    // A timer that has just been created and has no calls yet.
    EXPECT_NE(t->description().find("draw ::\tavg: 0.000000ms,\tmin: 10000.000000ms"), std::string::npos);
    EXPECT_NE(t->description().find("nr calls: 0"), std::string::npos);
    p->releaseAllTimers();
    EXPECT_TRUE(p->activeTimers.empty());
}
