/*
 * Tests the interval actions that change one node property: rotate, move, skew, jump, bezier,
 * scale, blink, fade and tint. PropertyActionTest::at starts an action on a node and sends it one
 * t, as a composite would. NodeState snapshots every affected property so two nodes can be
 * compared, setUp puts a node into a known state scaled by k, and propertyActions gives one
 * factory per action type for the copy and reverse sweeps. Those sweeps treat names ending in "To"
 * as actions that must have no reverse.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include "engine/base/QNNodeRGBA.h"
#include "engine/actions/QNActionInterval.h"
#include "engine/fixtures/NodeFixture.h"

namespace {
class PropertyActionTest : public NodeTest {
protected:
    // Starts the action on the node and sends it t directly, as a composite would.
    static void at(QNActionInterval* a, QNNode* n, float t) {
        a->startWithTarget(n);
        a->update(t);
    }
};

// Everything the property actions change, for comparing two nodes.
struct NodeState {
    explicit NodeState(QNNodeRGBA* n)
        : x(n->position().x), y(n->position().y), rx(n->rotationX()), ry(n->rotationY()), sx(n->scaleX()),
          sy(n->scaleY()), kx(n->skewX()), ky(n->skewY()), visible(n->visible()), opacity(n->opacity()),
          color(n->color()) {}
    // Opacity and color are 8-bit and truncate, so they may differ by 1; floats get small absolute
    // tolerances.
    void expectNear(const NodeState& o, const std::string& what) const {
        EXPECT_NEAR(x, o.x, 1e-3) << what;
        EXPECT_NEAR(y, o.y, 1e-3) << what;
        EXPECT_NEAR(rx, o.rx, 1e-3) << what;
        EXPECT_NEAR(ry, o.ry, 1e-3) << what;
        EXPECT_NEAR(sx, o.sx, 1e-4) << what;
        EXPECT_NEAR(sy, o.sy, 1e-4) << what;
        EXPECT_NEAR(kx, o.kx, 1e-3) << what;
        EXPECT_NEAR(ky, o.ky, 1e-3) << what;
        EXPECT_EQ(visible, o.visible) << what;
        EXPECT_NEAR(opacity, o.opacity, 1) << what;
        EXPECT_NEAR(color.r, o.color.r, 1) << what;
        EXPECT_NEAR(color.g, o.color.g, 1) << what;
        EXPECT_NEAR(color.b, o.color.b, 1) << what;
    }
    float x, y, rx, ry, sx, sy, kx, ky;
    bool visible;
    int opacity;
    _qnColor3B color;
};

// For k = 1: position (10, 20), rotation 15, scale 1.5, skew (5, 7), opacity 120, color (170, 40,
// 10); for k = 3: (30, 60), 45, 3.5, (15, 21), 160, (110, 40, 30).
void setUp(QNNodeRGBA* n, float k) {
    n->setPosition({10 * k, 20 * k});
    n->setRotation(15 * k);
    n->setScale(0.5f + k);
    n->setSkewX(5 * k);
    n->setSkewY(7 * k);
    n->setOpacity(static_cast<uint8_t>(100 + 20 * k));
    n->setColor({static_cast<uint8_t>(200 - 30 * k), 40, static_cast<uint8_t>(10 * k)});
}

struct Named {
    const char* name;
    std::function<QNActionInterval*()> make;
};

const std::vector<Named>& propertyActions() {
    // Built once on first call; each entry makes a new action each time, so no test shares an
    // instance.
    static const std::vector<Named> all = {
        {"RotateTo", [] { return QNRotateTo::actionWithDuration(2, 100, 50); }},
        {"RotateBy", [] { return QNRotateBy::actionWithDuration(2, 100, 50); }},
        {"MoveBy", [] { return QNMoveBy::actionWithDuration(2, {30, -40}); }},
        {"MoveTo", [] { return QNMoveTo::actionWithDuration(2, {30, -40}); }},
        {"SkewTo", [] { return QNSkewTo::actionWithDuration(2, 30, 60); }},
        {"SkewBy", [] { return QNSkewBy::actionWithDuration(2, 30, 60); }},
        {"JumpBy", [] { return QNJumpBy::actionWithDuration(2, {30, 10}, 25, 3); }},
        {"JumpTo", [] { return QNJumpTo::actionWithDuration(2, {30, 10}, 25, 3); }},
        {"BezierBy", [] { return QNBezierBy::actionWithDuration(2, {{100, 0}, {0, 100}, {100, 100}}); }},
        {"BezierTo", [] { return QNBezierTo::actionWithDuration(2, {{100, 0}, {0, 100}, {100, 100}}); }},
        {"ScaleTo", [] { return QNScaleTo::actionWithDuration(2, 3, 4); }},
        {"ScaleBy", [] { return QNScaleBy::actionWithDuration(2, 3, 4); }},
        {"Blink", [] { return QNBlink::actionWithDuration(2, 3); }},
        {"FadeIn", [] { return QNFadeIn::actionWithDuration(2); }},
        {"FadeOut", [] { return QNFadeOut::actionWithDuration(2); }},
        {"FadeTo", [] { return QNFadeTo::actionWithDuration(2, 7); }},
        {"TintTo", [] { return QNTintTo::actionWithDuration(2, 1, 2, 3); }},
        {"TintBy", [] { return QNTintBy::actionWithDuration(2, -50, 60, 70); }},
    };
    return all;
}
}  // namespace

TEST_F(PropertyActionTest, RotateToTurnsTheShortWay) {
    struct Case {
        float start, dst, mid, end;
    } cases[] = {
        {350, 10, 360, 370},     // +20
        {-350, 10, -350, -350},  // the same direction: no turn
        {720, 90, 45, 90},       // reduced to 0 first
        {10, 350, 0, -10},       // -20
    };
    for (const auto& c : cases) {
        QNNodeRGBA* n = runningNode<QNNodeRGBA>();
        n->setRotation(c.start);
        // The end is start plus the shortest turn, so it can leave 0..360: 350 -> 10 turns +20 to
        // 370, and -350 already faces 10, so it does not turn.
        QNRotateTo* r = QNRotateTo::actionWithDuration(1, c.dst);
        at(r, n, 0.5f);
        EXPECT_FLOAT_EQ(n->rotationX(), c.mid) << c.start << " -> " << c.dst;
        r->update(1);
        EXPECT_FLOAT_EQ(n->rotationX(), c.end) << c.start << " -> " << c.dst;
        // A single-angle RotateTo sets both rotations.
        EXPECT_FLOAT_EQ(n->rotationY(), c.end) << c.start << " -> " << c.dst;
    }
}

TEST_F(PropertyActionTest, MovesStackWithOtherMoves) {
    QNNodeRGBA* n = runningNode<QNNodeRGBA>();
    n->runAction(QNMoveBy::actionWithDuration(1, {100, 0}));
    n->runAction(QNMoveBy::actionWithDuration(1, {0, 50}));
    tick(0.1f);
    tick(0.5f);
    // Each move adds its share to the current position: half of (100, 0) plus half of (0, 50).
    expectPoint(n->position(), 50, 25, "halfway");
    // A jump by hand is carried along too.
    n->setPosition({n->position().x, n->position().y + 1000});
    tick(0.5f);
    // The manual +1000 in y is kept, because the moves add to the position rather than overwrite
    // it.
    expectPoint(n->position(), 100, 1050, "end");

    QNNodeRGBA* m = runningNode<QNNodeRGBA>();
    m->setPosition({40, 20});
    at(QNMoveTo::actionWithDuration(1, {100, 100}), m, 0.5f);
    // Halfway from (40, 20) to (100, 100): 40 + 60 / 2 = 70 and 20 + 80 / 2 = 60.
    expectPoint(m->position(), 70, 60, "move to (100, 100) from (40, 20)");
}

TEST_F(PropertyActionTest, JumpAndBezierPaths) {
    QNNodeRGBA* n = runningNode<QNNodeRGBA>();
    QNJumpBy* j = QNJumpBy::actionWithDuration(1, {100, 0}, 50, 2);
    at(j, n, 0.25f);
    // Two jumps over 100: at t = 0.25 the first jump is at its top, x 25 and height 50.
    expectPoint(n->position(), 25, 50, "top of the first jump");
    j->update(0.5f);
    expectPoint(n->position(), 50, 0, "between the jumps");

    // A jump-to started again aims at the end point given at creation.
    QNJumpTo* to = QNJumpTo::actionWithDuration(1, {100, 0}, 10, 1);
    n->setPosition({40, 0});
    at(to, n, 1);
    n->setPosition({0, 0});
    // Started from (40, 0) the delta was 60; restarted from (0, 0) it must cover 100 to land on
    // (100, 0).
    at(to, n, 1);
    expectPoint(n->position(), 100, 0, "jump-to restarted");

    // The reverse of a bezier started at its end retraces the curve.
    const _qnBezierConfig cfg{{100, 0}, {0, 100}, {100, 100}};
    QNBezierBy* b = QNBezierBy::actionWithDuration(1, cfg);
    n->setPosition({0, 0});
    at(b, n, 0.25f);
    const CGPoint quarter = n->position();
    b->update(1);
    expectPoint(n->position(), 100, 0, "bezier end");
    // Started at the forward end, the reverse at 0.75 stands where the forward action stood at
    // 0.25.
    at(b->reverse(), n, 0.75f);
    expectPoint(n->position(), quarter.x, quarter.y, "reverse at 0.75");

    QNBezierTo* bt = QNBezierTo::actionWithDuration(1, cfg);
    n->setPosition({50, 50});
    // A bezier-to ends at its end point whatever the start position.
    at(bt, n, 1);
    expectPoint(n->position(), 100, 0, "bezier-to end");
}

TEST_F(PropertyActionTest, ScaleSkewAndBlink) {
    QNNodeRGBA* n = runningNode<QNNodeRGBA>();
    n->setScale(0.5f);
    // Scaling 0.5 by 2 gives 1.
    at(QNScaleBy::actionWithDuration(1, 2), n, 1);
    EXPECT_FLOAT_EQ(n->scaleX(), 1);

    // A copy of a skew-by made after it started still skews by the amounts it was made with.
    n->setSkewX(30);
    n->setSkewY(40);
    QNSkewBy* sk = QNSkewBy::actionWithDuration(1, 10, 20);
    at(sk, n, 1);
    QNNodeRGBA* m = runningNode<QNNodeRGBA>();
    QNSkewBy* copy = sk->copy();
    at(copy, m, 1);
    copy->release();
    // The copy skews m by exactly the amounts it was made with, not by anything left from sk's run
    // on n.
    EXPECT_FLOAT_EQ(m->skewX(), 10);
    EXPECT_FLOAT_EQ(m->skewY(), 20);

    // Three blinks over 3 s: hidden in the first half of each second, shown in the second;
    // the visibility found at start comes back at the end.
    for (bool original : {true, false}) {
        QNNodeRGBA* b = runningNode<QNNodeRGBA>();
        b->setVisible(original);
        b->runAction(QNBlink::actionWithDuration(3, 3));
        tick(0.1f);
        std::string seen;
        for (int i = 0; i < 13; ++i) {
            // After the start tick, samples fall at 0.125, 0.375, 0.625, ... s, clear of the
            // half-second edges; the thirteenth, at 3.125 s, comes after the end, so it shows '|'.
            tick(i == 0 ? 0.125f : 0.25f);  // sample between the half-second boundaries
            seen += b->numberOfRunningActions() ? (b->visible() ? 'v' : '.') : '|';
        }
        EXPECT_EQ(seen, "..vv..vv..vv|") << original;
        // Blink puts back the visibility it found at start, shown or hidden.
        EXPECT_EQ(b->visible(), original);
    }
}

TEST_F(PropertyActionTest, FadesAndTintsTruncateAndStayInRange) {
    QNNodeRGBA* n = runningNode<QNNodeRGBA>();
    // Values truncate and clamp: 255 * 0.5 = 127.5 gives 127, fade-out at 0.25 gives 255 - 63.75 =
    // 191.25, i.e. 191, t 1.2 and -0.1 clamp to 255 and 0, and tint-by (100, -100, 300) from (255,
    // 0, 0) clamps to (255, 0, 255).
    struct Case {
        const char* name;
        std::function<QNActionInterval*()> make;
        float t;
        int opacity;
        _qnColor3B color;
    } cases[] = {
        {"fade-to 0 from 255 at 0.5", [] { return QNFadeTo::actionWithDuration(1, 0); }, 0.5f, 127, {255, 0, 0}},
        {"tint red to blue at 0.5", [] { return QNTintTo::actionWithDuration(1, 0, 0, 255); }, 0.5f, 255, {127, 0, 127}},
        {"fade-in ignores the start opacity", [] { return QNFadeIn::actionWithDuration(1); }, 0.5f, 127, {255, 0, 0}},
        {"fade-out", [] { return QNFadeOut::actionWithDuration(1); }, 0.25f, 191, {255, 0, 0}},
        {"eased past the end", [] { return QNFadeIn::actionWithDuration(1); }, 1.2f, 255, {255, 0, 0}},
        {"eased before the start", [] { return QNFadeIn::actionWithDuration(1); }, -0.1f, 0, {255, 0, 0}},
        {"tint-by", [] { return QNTintBy::actionWithDuration(1, -100, 100, 50); }, 0.5f, 255, {205, 50, 25}},
        {"tint-by overshoot", [] { return QNTintBy::actionWithDuration(1, 100, -100, 300); }, 1, 255, {255, 0, 255}},
    };
    for (const auto& c : cases) {
        // Each case starts from opaque red, so every expected value is measured from the same
        // state.
        n->setOpacity(255);
        n->setColor({255, 0, 0});
        at(c.make(), n, c.t);
        EXPECT_EQ(n->opacity(), c.opacity) << c.name;
        EXPECT_EQ(n->color(), c.color) << c.name;
    }
}

TEST_F(PropertyActionTest, CopiesCarryTheirParameters) {
    for (const auto& a : propertyActions()) {
        QNActionInterval* original = a.make();
        // Run it once first, so start-time state differs from what it was made with.
        QNNodeRGBA* scratch = runningNode<QNNodeRGBA>();
        setUp(scratch, 3);
        // The original runs first from a k = 3 state, so any start-time state it kept would differ
        // from what a fresh action computes.
        at(original, scratch, 0.6f);
        QNActionInterval* copy = original->copy();
        // The copy must keep the original's concrete type.
        EXPECT_EQ(typeid(*copy), typeid(*original)) << a.name;
        EXPECT_EQ(copy->duration(), original->duration()) << a.name;

        QNNodeRGBA* one = runningNode<QNNodeRGBA>();
        QNNodeRGBA* two = runningNode<QNNodeRGBA>();
        setUp(one, 1);
        setUp(two, 1);
        QNActionInterval* fresh = a.make();
        at(fresh, one, 0.6f);
        at(copy, two, 0.6f);
        // The copy and a fresh action, run on identical nodes, must leave identical state.
        NodeState(two).expectNear(NodeState(one), a.name);
        copy->release();
    }
}

TEST_F(PropertyActionTest, ReversesUndoAndToActionsHaveNone) {
    for (const auto& a : propertyActions()) {
        QNActionInterval* forward = a.make();
        QNNodeRGBA* n = runningNode<QNNodeRGBA>();
        setUp(n, 1);
        at(forward, n, 1);
        QNActionInterval* back = forward->reverse();
        const std::string name = a.name;
        // "To" actions are absolute, so they are expected to have no reverse.
        const bool isTo = name.size() > 2 && name.compare(name.size() - 2, 2, "To") == 0;
        if (isTo) {
            EXPECT_EQ(back, nullptr) << a.name;
            continue;
        }
        ASSERT_NE(back, nullptr) << a.name;
        EXPECT_EQ(back->duration(), forward->duration()) << a.name;
        // These reverse to absolute targets or make no net change, so they cannot return the node
        // to its start state.
        if (name == "FadeIn" || name == "FadeOut" || name == "Blink") continue;  // absolute or no change
        QNNodeRGBA* start = runningNode<QNNodeRGBA>();
        setUp(start, 1);
        // Run in full from the forward action's end, the reverse must restore the k = 1 state.
        at(back, n, 1);
        NodeState(n).expectNear(NodeState(start), a.name);
    }
    EXPECT_NE(dynamic_cast<QNFadeOut*>(QNFadeIn::actionWithDuration(1)->reverse()), nullptr);
    EXPECT_NE(dynamic_cast<QNFadeIn*>(QNFadeOut::actionWithDuration(1)->reverse()), nullptr);
}
