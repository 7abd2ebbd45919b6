/*
 * Checks the node tree against worked numbers: transforms and space conversions, child draw order
 * by z and arrival, matrix-stack balance during visit, enter and exit callbacks, timers and
 * actions across removal and re-entry, the scene's window size, and colour and opacity cascading.
 * Probe appends its name, or name plus a life-cycle suffix, to a shared log and counts its own
 * destruction through the freed pointer. Recorder keeps the t values an interval action receives.
 * Objects come from factories that autorelease them, so tests drain the current pool before any
 * freed count can reach one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/base/QNNode.h"
#include "engine/base/QNNodeRGBA.h"
#include "engine/base/QNScene.h"
#include "engine/actions/QNAction.h"
#include "engine/fixtures/NodeFixture.h"
#include "tests/support/TestSupport.h"

namespace {
// Records draws and life-cycle calls into a shared log.
class Probe : public QNNode {
public:
    // The probe is autoreleased, so the caller does not own it. It lives until the pool drains
    // unless a parent, a timer, an action or a Ref also holds it.
    static Probe* make(const std::string& name, std::vector<std::string>* log, int* freed = nullptr) {
        auto* p = new Probe();
        p->init();
        p->name = name;
        p->log = log;
        p->freed = freed;
        return autoreleased(p);
    }
    void draw() override {
        if (log) log->push_back(name);
        mxMat4 m;
        // Elements 12 and 13 of the column-major 4x4 modelview matrix are the x and y translation,
        // so drawnAt is where the node's origin was drawn.
        getMatrixForMode(QN_GL_MODELVIEW, &m);
        drawnAt = {m.mat[12], m.mat[13]};
        if (onDraw) onDraw();
    }
    void onEnter() override {
        // The base call runs first, so a node's own log line comes after the lines its children
        // logged during the same call. The test expecting "child.enter" before "stopped.enter"
        // relies on this.
        QNNode::onEnter();
        if (log) log->push_back(name + ".enter");
    }
    void onEnterTransitionDidFinish() override {
        QNNode::onEnterTransitionDidFinish();
        if (log) log->push_back(name + ".finish");
    }
    void onExit() override {
        QNNode::onExit();
        if (log) log->push_back(name + ".exit");
    }
    void tick(float) {
        ++ticks;
        if (onTick) onTick();
    }
    // Exposes the protected dirty flag so a test can see whether a setter invalidated the cached
    // transform.
    bool transformDirty() const { return _isTransformDirty; }

    std::string name;
    std::vector<std::string>* log = nullptr;
    int* freed = nullptr;
    int ticks = 0;
    CGPoint drawnAt{};
    std::function<void()> onDraw, onTick;

protected:
    // The destructor is protected, so a probe can only go away through its reference count. The
    // freed counter is how tests see when that happens.
    ~Probe() override {
        if (freed) ++*freed;
    }
};

// An interval action that records the t values it is given.
class Recorder : public QNActionInterval {
public:
    static Recorder* make(float d, std::vector<float>* ts = nullptr) {
        auto* r = new Recorder();
        r->initWithDuration(d);
        r->ts = ts;
        return autoreleased(r);
    }
    // Records t before any hook runs, so ts holds every value the action manager passed, including
    // the last one before the action finishes.
    void update(float t) override {
        if (ts) ts->push_back(t);
        if (onUpdate) onUpdate(t);
    }
    void stop() override {
        ++stops;
        QNActionInterval::stop();
    }
    std::vector<float>* ts = nullptr;
    std::function<void(float)> onUpdate;
    int stops = 0;
};

void expectPoint(CGPoint p, float x, float y, const char* what) {
    // The tolerance of 1e-4 absorbs float rounding in the trigonometric cases. The label names the
    // failing case.
    EXPECT_NEAR(p.x, x, 1e-4) << what;
    EXPECT_NEAR(p.y, y, 1e-4) << what;
}
}  // namespace

// Worked case "anchor centre, scale 2": the anchor in points is (10, 5), so the point (0, 0) sits
// at (-10, -5) from it. Scaled by 2 that is (-20, -10), and adding the position (100, 50) gives
// (80, 40). When the anchor is ignored, the position gains the unscaled anchor: 110 - 2*10 = 90
// and 55 - 2*5 = 45.
TEST_F(NodeTest, TransformTable) {
    struct Case {
        const char* name;
        CGPoint position, anchor;
        CGSize size;
        float scale, rotation, skewX;
        bool ignoreAnchor;
        CGPoint in, want;
    } cases[] = {
        {"anchor centre, scale 2", {100, 50}, {0.5f, 0.5f}, {20, 10}, 2, 0, 0, false, {0, 0}, {80, 40}},
        {"ignoring the anchor", {100, 50}, {0.5f, 0.5f}, {20, 10}, 2, 0, 0, true, {0, 0}, {90, 45}},
        {"ignoring the anchor at scale 1", {100, 50}, {0.5f, 0.5f}, {20, 10}, 1, 0, 0, true, {0, 0}, {100, 50}},
        {"rotation 90 is clockwise", {10, 10}, {0, 0}, {0, 0}, 1, 90, 0, false, {1, 0}, {10, 9}},
        {"rotation about the anchor", {10, 10}, {0.5f, 0.5f}, {2, 2}, 1, 90, 0, false, {2, 1}, {10, 9}},
        {"skew x 45", {5, 0}, {0, 0}, {0, 0}, 1, 0, 45, false, {0, 1}, {6, 1}},
        {"skew with anchor", {5, 0}, {0.5f, 0.5f}, {2, 2}, 1, 0, 45, false, {1, 2}, {6, 1}},
    };
    for (const auto& c : cases) {
        QNNode* n = QNNode::node();
        n->setContentSize(c.size);
        n->setAnchorPoint(c.anchor);
        n->setPosition(c.position);
        n->setScale(c.scale);
        n->setRotation(c.rotation);
        n->setSkewX(c.skewX);
        n->setIgnoreAnchorPointForPosition(c.ignoreAnchor);
        // Each case is checked both ways. The inverse must map want back to in, which catches a
        // forward transform that is right but an inverse that is not.
        expectPoint(n->convertToWorldSpace(c.in), c.want.x, c.want.y, c.name);
        expectPoint(n->convertToNodeSpace(c.want), c.in.x, c.in.y, c.name);
    }
}

TEST_F(NodeTest, WorldRoundTripThroughThreeLevels) {
    QNNode* a = QNNode::node();
    QNNode* b = QNNode::node();
    QNNode* c = QNNode::node();
    a->setPosition({100, 100});
    a->setScale(2);
    a->setRotation(30);
    b->setPosition({10, -5});
    b->setScaleX(0.5f);
    c->setContentSize({8, 8});
    c->setAnchorPoint({0.5f, 0.5f});
    c->setPosition({3, 4});
    c->setRotation(-45);
    a->addChild(b);
    b->addChild(c);
    for (CGPoint p : {CGPoint{0, 0}, CGPoint{8, 8}, CGPoint{-3, 7}}) {
        CGPoint w = c->convertToWorldSpace(p);
        expectPoint(c->convertToNodeSpace(w), p.x, p.y, "round trip");
    }
    // The anchor point of c lands on its position in b, which b and a carry on to the world.
    const CGPoint bInA = b->convertToWorldSpace({3, 4});
    expectPoint(c->convertToWorldSpaceAR({0, 0}), bInA.x, bInA.y, "anchor maps to position");
    // The point (3, 4) in b becomes (1.5, 4) under b's x scale of 0.5, then (11.5, -1) after b's
    // position. a scales that by 2, turns it clockwise by pi/6 radians (x cos + y sin, -x sin + y
    // cos) and adds (100, 100).
    expectPoint(bInA, 100 + (10 + 1.5f) * 2 * std::cos(0.5235988f) + (-5 + 4) * 2 * std::sin(0.5235988f),
                100 - (10 + 1.5f) * 2 * std::sin(0.5235988f) + (-5 + 4) * 2 * std::cos(0.5235988f),
                "a turned 30 degrees clockwise and scaled 2");
    expectPoint(c->convertToNodeSpaceAR(c->convertToWorldSpaceAR({1, 2})), 1, 2, "AR round trip");
    // Only y is compared, since converting to the UI flips the vertical axis. Both routes must
    // agree on it.
    EXPECT_EQ(director.convertToUI(c->convertToWorldSpace({0, 0})).y,
              c->convertToWindowSpace({0, 0}).y);
}

TEST_F(NodeTest, UnchangedAnchorKeepsTheCachedTransform) {
    Probe* p = Probe::make("p", nullptr);
    p->setContentSize({10, 10});
    p->setAnchorPoint({0.5f, 0.5f});
    p->nodeToParentTransform();
    EXPECT_FALSE(p->transformDirty());
    // Setting the values a node already has must leave the cache clean. Only a real change, here
    // the anchor moving to (0, 0), marks it dirty.
    p->setAnchorPoint({0.5f, 0.5f});
    p->setContentSize({10, 10});
    p->setIgnoreAnchorPointForPosition(false);
    EXPECT_FALSE(p->transformDirty());
    p->setAnchorPoint({0, 0});
    EXPECT_TRUE(p->transformDirty());
    EXPECT_EQ(p->anchorPointInPoints(), (CGPoint{0, 0}));
    CGRect box = p->boundingBox();
    EXPECT_EQ(box, (CGRect{{0, 0}, {10, 10}}));
    p->setRotation(45);
    box = p->boundingBox();
    // A 10 by 10 box turned 45 degrees spans 10cos45 + 10sin45 = 10*sqrt(2) across.
    EXPECT_NEAR(box.size.width, 10 * std::sqrt(2.0f), 1e-4);
}

TEST_F(NodeTest, DrawOrderByZThenArrival) {
    std::vector<std::string> log;
    Probe* self = Probe::make("self", &log);
    Probe* a = Probe::make("a", &log);
    Probe* b = Probe::make("b", &log);
    Probe* c = Probe::make("c", &log);
    self->addChild(a, 0);
    self->addChild(b, -1);
    self->addChild(c, 0);
    self->visit();
    // b has negative z, so it is drawn before the parent's own draw. a and c share z 0 and follow
    // the parent in order of arrival.
    EXPECT_EQ(log, (std::vector<std::string>{"b", "self", "a", "c"}));
    log.clear();
    a->setZOrder(0);  // same z, but it arrives again
    self->visit();
    EXPECT_EQ(log, (std::vector<std::string>{"b", "self", "c", "a"}));
    log.clear();
    b->setZOrder(5);
    self->visit();
    // Raising b to z 5 puts it after both nodes at z 0.
    EXPECT_EQ(log, (std::vector<std::string>{"self", "c", "a", "b"}));
}

namespace {
// Sorts `self`'s children and compares them with a stable sort by z, ties in order of arrival.
testing::AssertionResult sortsStably(QNNode* self) {
    // Builds the oracle from the current child order. Ties in both z and arrival keep that order,
    // which is what a stable sort gives.
    std::vector<QNNode*> expected;
    for (uint32_t i = 0; i < self->children()->count(); ++i)
        expected.push_back(static_cast<QNNode*>(self->children()->objectAtIndex(i)));
    std::stable_sort(expected.begin(), expected.end(), [](QNNode* a, QNNode* b) {
        return a->zOrder() < b->zOrder() || (a->zOrder() == b->zOrder() && a->orderOfArrival() < b->orderOfArrival());
    });
    // The engine's sort runs after the snapshot is taken, so the comparison is against the order
    // before sorting.
    self->sortAllChildren();
    for (uint32_t i = 0; i < expected.size(); ++i)
        if (self->children()->objectAtIndex(i) != expected[i]) return testing::AssertionFailure() << "place " << i;
    return testing::AssertionSuccess();
}
}  // namespace

// Many children, a few moved each round (as a batch of figures is): the order is the stable one by
// z, ties in order of arrival, whatever the moves.
TEST_F(NodeTest, SortAfterScatteredMovesIsTheStableOrder) {
    QNNode* self = QNNode::node();
    std::vector<QNNode*> kids;
    // Seven z bands, 0 to 6, dealt in turn. Each band starts with many children at equal z whose
    // relative order must survive.
    for (int i = 0; i < 300; ++i) {
        QNNode* k = QNNode::node();
        self->addChild(k, i % 7);
        kids.push_back(k);
    }
    uint32_t seed = 7;
    // A linear congruential step. Shifting right by 8 drops the low bits, whose cycles are short.
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    for (int round = 0; round < 20; ++round) {
        // Between 1 and 12 moves per round, so both single moves and scattered batches are
        // covered.
        for (int m = 0; m < 1 + round % 12; ++m) {
            QNNode* k = kids[next() % kids.size()];
            // z runs from -1 to 7, one band beyond each end of the starting range.
            const int z = int(next() % 9) - 1;
            k->setZOrder(next() % 3 == 0 ? k->zOrder() : z);  // a third arrive again at the same z
        }
        ASSERT_TRUE(sortsStably(self)) << "round " << round;
        if (round % 2) self->visit();  // arrival back to 0: ties keep their place
    }
}

// Blocks of neighbours moved together, to the front, to the end or reversed: however many move side by
// side, the order is the stable one.
TEST_F(NodeTest, SortAfterBlockMovesIsTheStableOrder) {
    struct Case {
        const char* name;
        // With step 0 the whole block gets one z. With step -1 and z 80 across all 80 children,
        // the order is fully reversed.
        int first, count, z, step;  // children first.. first+count-1 go to z, z+step, z+2*step...
    };
    const Case cases[] = {
        {"first raised", 0, 1, 3, 0},        {"last lowered", 79, 1, -1, 0},  {"eight raised", 5, 8, 3, 0},
        {"nine raised", 5, 9, 3, 0},         {"thirty raised", 3, 30, 1, 0},  {"twelve lowered", 60, 12, 0, 0},
        {"first eight lowered", 0, 8, -1, 0}, {"all to one z", 0, 80, 1, 0},  {"ten raised apart", 20, 10, 3, 1},
        {"all reversed", 0, 80, 80, -1},
    };
    for (const Case& c : cases) {
        QNNode* self = QNNode::node();
        std::vector<QNNode*> kids;
        for (int i = 0; i < 80; ++i) {
            QNNode* k = QNNode::node();
            // Two bands, children 0 to 39 at z 0 and 40 to 79 at z 2, so a move can land inside a
            // band, between the bands or beyond them.
            self->addChild(k, i < 40 ? 0 : 2);
            kids.push_back(k);
        }
        self->visit();  // sorted, arrival back to 0
        for (int i = 0; i < c.count; ++i) kids[size_t(c.first + i)]->setZOrder(c.z + i * c.step);
        ASSERT_TRUE(sortsStably(self)) << c.name;
    }
}

TEST_F(NodeTest, VisitTransformsAndRestoresTheStack) {
    std::vector<std::string> log;
    Probe* root = Probe::make("root", &log);
    Probe* child = Probe::make("child", &log);
    Probe* hidden = Probe::make("hidden", &log);
    Probe* under = Probe::make("under", &log);
    root->setPosition({10, 20});
    child->setPosition({1, 2});
    root->addChild(child);
    root->addChild(hidden);
    hidden->addChild(under);
    hidden->setVisible(false);
    // Taken before the visit, to show that an invisible node's arrival is left as it was.
    const uint32_t hiddenArrival = hidden->orderOfArrival();
    const int depth = currentMatrixStackDepth();
    root->visit();
    EXPECT_EQ(currentMatrixStackDepth(), depth);
    // The hidden node and the child below it never draw, so the whole invisible subtree is
    // skipped.
    EXPECT_EQ(log, (std::vector<std::string>{"root", "child"}));
    // The child is drawn at its parent's position plus its own: (10 + 1, 20 + 2).
    expectPoint(child->drawnAt, 11, 22, "child drawn in its parent's space");
    // Visiting resets a drawn child's arrival to 0, while the hidden node keeps its arrival.
    EXPECT_EQ(child->orderOfArrival(), 0u);
    EXPECT_EQ(hidden->orderOfArrival(), hiddenArrival);

    // A camera moves what is drawn after the node's own transform.
    root->camera()->setEyeX(5, 0, 1);
    root->camera()->setCenterX(5, 0, 0);
    root->visit();
    // With the eye and centre at x 5, the drawing shifts left by 5, from 11 to 6, while y stays at
    // 22.
    expectPoint(child->drawnAt, 6, 22, "camera offset");
    EXPECT_EQ(currentMatrixStackDepth(), depth);
}

TEST_F(NodeTest, ChildrenAddedDuringVisitAreSafe) {
    std::vector<std::string> log;
    Probe* root = Probe::make("root", &log);
    Probe* a = Probe::make("a", &log);
    root->addChild(a);
    int freed = 0;
    Probe* b = Probe::make("b", &log, &freed);
    root->addChild(b);
    // The Ref keeps root alive through the drain below. After the drain, parents are the only
    // holders of a and b.
    Ref<Probe> keepRoot(root);
    a->onDraw = [&] {
        // Eight additions during iteration make the child storage grow while visit is walking it.
        for (int i = 0; i < 8; ++i) root->addChild(Probe::make("x", nullptr));  // grows the storage
    };
    b->onDraw = [&] { b->removeFromParent(); };
    NSAutoreleasePool::drainCurrent();
    root->visit();
    EXPECT_EQ(freed, 1);  // b went away after its own draw returned
    // a plus the eight new children. b is no longer counted after removing itself.
    EXPECT_EQ(root->children()->count(), 9u);
}

TEST_F(NodeTest, EnterAndExitFollowTheRunningState) {
    std::vector<std::string> log;
    Probe* running = Probe::make("running", &log);
    // Calling onEnter directly makes this probe running, so children added to it are entered
    // straight away.
    running->onEnter();
    Probe* stopped = Probe::make("stopped", &log);
    Probe* child = Probe::make("child", &log);
    stopped->addChild(child);
    EXPECT_TRUE(log == std::vector<std::string>{"running.enter"});
    log.clear();
    running->addChild(stopped);
    // Enter runs over the whole subtree first, then the finish callbacks, each child before its
    // parent.
    EXPECT_EQ(log, (std::vector<std::string>{"child.enter", "stopped.enter", "child.finish", "stopped.finish"}));
    EXPECT_TRUE(child->isRunning());
    log.clear();
    running->removeChild(stopped, false);
    EXPECT_EQ(log, (std::vector<std::string>{"child.exit", "stopped.exit"}));  // logged after the base
    EXPECT_FALSE(child->isRunning());
    EXPECT_EQ(stopped->parent(), nullptr);

    // No parent: nothing to do. A node with a parent cannot be added again.
    stopped->removeFromParentAndCleanup(true);
    child->removeFromParent();
    running->addChild(child);
    {
        testsupport::LogCapture capture;
        running->addChild(child);
        // A second add of a node that already has a parent writes one log line. The count below
        // shows the child was not added twice.
        EXPECT_EQ(capture.lines().size(), 1u);
    }
    EXPECT_EQ(running->children()->count(), 1u);
    // Tag -1 finds the child although no tag was set on it.
    EXPECT_EQ(running->getChildByTag(-1), child);
    EXPECT_EQ(running->getChildByTag(7), nullptr);
    running->removeChildByTag(-1);
    EXPECT_EQ(running->children()->count(), 0u);
}

TEST_F(NodeTest, RemovedWithoutCleanupResumesOnReentry) {
    Probe* scene = Probe::make("scene", nullptr);
    scene->onEnter();
    Probe* n = Probe::make("n", nullptr);
    scene->addChild(n);
    n->schedule(&Probe::tick);
    std::vector<float> ts;
    n->runAction(Recorder::make(10, &ts));
    // Over two steps the action is updated twice, but the timer fires once.
    tick(0.1f, 2);
    EXPECT_EQ(n->ticks, 1);
    EXPECT_EQ(ts.size(), 2u);

    scene->removeChild(n, false);  // kept alive by its timer and action
    tick(0.1f, 3);
    // While the node is out of the running tree, neither its timer nor its action advances.
    EXPECT_EQ(n->ticks, 1);
    EXPECT_EQ(ts.size(), 2u);
    // Re-adding resumes both, each going one step further on the next tick.
    scene->addChild(n);
    tick(0.1f);
    EXPECT_EQ(n->ticks, 2);
    EXPECT_EQ(ts.size(), 3u);

    int freed = 0;
    n->freed = &freed;
    // Removal with cleanup stops the timer and the action, so after the drain nothing holds n and
    // it is freed.
    scene->removeChild(n, true);
    NSAutoreleasePool::drainCurrent();
    EXPECT_EQ(freed, 1);  // nothing holds it any more
}

TEST_F(NodeTest, NodeStoppedWhileNotRunningSchedulesPaused) {
    Probe* n = Probe::make("n", nullptr);
    n->scheduleUpdate();
    n->schedule(&Probe::tick, 0.5f);
    n->runAction(Recorder::make(1));
    // A node that is not running has everything it schedules paused, so nothing fires during the
    // three ticks that follow.
    EXPECT_TRUE(director._scheduler->isTargetPaused(n));
    tick(1, 3);
    EXPECT_EQ(n->ticks, 0);
    n->onEnter();
    tick(1, 2);
    // After onEnter, the 0.5 s timer fires once across two 1 s steps.
    EXPECT_EQ(n->ticks, 1);
    EXPECT_EQ(n->numberOfRunningActions(), 0u);  // the 1 s action finished
    n->cleanup();
    // cleanup does not take the node out of the running state, so a timer scheduled afterwards
    // runs. It adds one tick over four steps.
    n->scheduleOnce(&Probe::tick, 1);
    tick(1, 4);
    EXPECT_EQ(n->ticks, 2);
}

TEST_F(NodeTest, NodeRemovingItselfFromItsTimer) {
    int freed = 0;
    Probe* scene = Probe::make("scene", nullptr);
    Ref<Probe> keepScene(scene);
    scene->onEnter();
    Probe* n = Probe::make("n", nullptr, &freed);
    scene->addChild(n);
    n->schedule(&Probe::tick);
    n->onTick = [&] {
        n->removeFromParent();
        // Writing to a member after removing itself shows the node is still alive while its own
        // tick is running.
        n->name = "still here";
    };
    NSAutoreleasePool::drainCurrent();
    tick(0.1f, 2);
    // Freed once the tick returns, because the drain left the parent and the timer as its only
    // holders.
    EXPECT_EQ(freed, 1);
}

TEST_F(NodeTest, SceneFillsTheWindow) {
    ASSERT_TRUE(director.useWindow({480, 320}));
    QNScene* s = QNScene::node();
    EXPECT_EQ(s->contentSize(), (CGSize{480, 320}));
    EXPECT_EQ(s->anchorPointInPoints(), (CGPoint{240, 160}));
    // Since the anchor is ignored, the scene's origin maps to (0, 0) even with the centre of 480
    // by 320 as its anchor.
    EXPECT_TRUE(s->ignoreAnchorPointForPosition());
    expectPoint(s->convertToWorldSpace({0, 0}), 0, 0, "scene origin");
}

TEST_F(NodeTest, ColourCascade) {
    QNNodeRGBA* parent = QNNodeRGBA::node();
    QNNodeRGBA* child = QNNodeRGBA::node();
    QNNodeRGBA* grandchild = QNNodeRGBA::node();
    parent->addChild(child);
    child->addChild(grandchild);
    parent->setCascadeOpacityEnabled(true);
    parent->setCascadeColorEnabled(true);
    // child is set before the parent. The parent's later setOpacity pushes its value down to
    // child.
    child->setOpacity(128);
    grandchild->setOpacity(200);
    parent->setOpacity(128);
    EXPECT_EQ(child->displayedOpacity(), 64);  // 128 x 128 / 255, truncated
    EXPECT_EQ(grandchild->displayedOpacity(), 200);  // the middle node does not cascade
    child->setCascadeOpacityEnabled(true);
    parent->setOpacity(128);
    EXPECT_EQ(grandchild->displayedOpacity(), 50);  // 200 x 64 / 255

    parent->setColor({255, 128, 0});
    EXPECT_EQ(child->displayedColor(), (_qnColor3B{255, 128, 0}));
    // The cascade changes only the displayed colour. The node's own colour stays white.
    EXPECT_EQ(child->color(), qnWHITE);
    // Its own flag off: a new value shows as set, whatever the parent cascades.
    child->setCascadeOpacityEnabled(false);
    child->setOpacity(255);
    // With cascading off, the child shows exactly the 255 it was given.
    EXPECT_EQ(child->displayedOpacity(), 255);
    // A cascading node under a non-cascading parent uses 255.
    parent->setCascadeOpacityEnabled(false);
    child->setCascadeOpacityEnabled(true);
    child->setOpacity(90);
    EXPECT_EQ(child->displayedOpacity(), 90);
    // 200 x 90 / 255 is 70.6, truncated to 70.
    EXPECT_EQ(grandchild->displayedOpacity(), 70);
}
