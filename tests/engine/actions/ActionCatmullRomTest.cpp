/*
 * Tests the point array behind the spline actions and the Catmull-Rom and cardinal spline actions
 * that follow it. The two helpers build an array from a list of points and flatten one into (x, y)
 * pairs, so a whole array can be compared and printed in one EXPECT_EQ. Some tests drive an action
 * directly with startWithTarget then update, while others run it through the manager with
 * runningNode and tick from the fixture.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/QNNode.h"
#include "engine/actions/QNActionCatmullRom.h"
#include "engine/actions/QNActionInterval.h"
#include "engine/fixtures/NodeFixture.h"
#include "tests/support/TestSupport.h"

namespace {
class SplineTest : public NodeTest {};

// Capacity 4 is only a starting size: the first test adds five points and still reads the fifth
// back.
QNPointArray* points(std::vector<CGPoint> ps) {
    QNPointArray* a = QNPointArray::arrayWithCapacity(4);
    for (CGPoint p : ps) a->addControlPoint(p);
    return a;
}

std::vector<std::pair<float, float>> pairs(const QNPointArray* a) {
    std::vector<std::pair<float, float>> out;
    for (CGPoint p : a->controlPoints()) out.emplace_back(p.x, p.y);
    return out;
}
}  // namespace

TEST_F(SplineTest, PointArrayIndexingAndReversal) {
    QNPointArray* a = points({{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}});
    // Out-of-range indices clamp to the ends: -5 reads the first point and 99 reads the last.
    expectPoint(a->getControlPointAtIndex(-5), 0, 0, "before the start");
    expectPoint(a->getControlPointAtIndex(99), 4, 4, "past the end");
    a->reverseInline();
    EXPECT_EQ(pairs(a), (std::vector<std::pair<float, float>>{{4, 4}, {3, 3}, {2, 2}, {1, 1}, {0, 0}}));
    EXPECT_EQ(pairs(a->reverse()), (std::vector<std::pair<float, float>>{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}));
    // Inserting at 1 puts (9, 9) after the current first point, so removing index 0 leaves it at
    // the front.
    a->insertControlPoint({9, 9}, 1);
    a->removeControlPointAtIndex(0);
    expectPoint(a->getControlPointAtIndex(0), 9, 9, "insert then remove");
    // The copy belongs to the caller, hence the release below, and later edits to a do not reach
    // it.
    QNPointArray* c = a->copy();
    a->replaceControlPoint({7, 7}, 0);
    expectPoint(c->getControlPointAtIndex(0), 9, 9, "the copy holds its own points");
    c->release();
    expectPoint(QNPointArray::arrayWithCapacity(0)->getControlPointAtIndex(0), 0, 0, "empty array");
}

TEST_F(SplineTest, CatmullRomPositions) {
    QNPointArray* square = points({{0, 0}, {100, 0}, {100, 100}, {0, 100}});
    // t = 0.5 is the middle of segment 1, from (100, 0) to (100, 100) with (0, 0) and (0, 100)
    // as outer points: s = 0.25, b1 = b4 = -0.03125, b2 = b3 = 0.53125.
    struct Case {
        float t, x, y;
    } cases[] = {{0, 0, 0}, {0.5f, 106.25f, 50}, {1, 0, 100}};
    for (const auto& c : cases) {
        QNNode* n = QNNode::node();
        QNCatmullRomTo* a = QNCatmullRomTo::actionWithDuration(3, square);
        a->startWithTarget(n);
        a->update(c.t);
        expectPoint(n->position(), c.x, c.y, "t = " + std::to_string(c.t));
    }
    // Tension 1 gives straight segments between the points.
    QNNode* n = QNNode::node();
    // With tension 1 the point halfway between (100, 0) and (100, 100) is exactly their midpoint
    // (100, 50).
    QNCardinalSplineTo* straight = QNCardinalSplineTo::actionWithDuration(3, square, 1);
    straight->startWithTarget(n);
    straight->update(0.5f);
    expectPoint(n->position(), 100, 50, "tension 1");
}

TEST_F(SplineTest, StacksWithOtherMovesAndRelativeReverseRetraces) {
    QNPointArray* path = points({{0, 0}, {10, 0}, {10, 10}});
    QNNode* n = runningNode();
    n->setPosition({5, 5});
    // Relative path: started at (5, 5), its last point (10, 10) lands the node on (15, 15).
    n->runAction(QNCatmullRomBy::actionWithDuration(1, path));
    tick(0.1f);
    tick(0.25f);
    n->runAction(QNMoveBy::actionWithDuration(0.25f, {10, 0}));
    tick(0.25f);
    tick(0.25f);
    tick(0.25f);
    // The four quarter-second ticks after the first add up to the curve's 1 s, ending it at (15,
    // 15), and the 0.25 s move finishes within them, adding its 10 in x to give (25, 15).
    expectPoint(n->position(), 25, 15, "10 right of the curve's end");

    // The reverse takes each point minus the last one, in reverse order: (10, 10) - (10, 10) = (0,
    // 0), (10, 0) - (10, 10) = (0, -10), (0, 0) - (10, 10) = (-10, -10).
    auto* back = dynamic_cast<QNCatmullRomBy*>(QNCatmullRomBy::actionWithDuration(1, path)->reverse());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(pairs(back->points()), (std::vector<std::pair<float, float>>{{0, 0}, {0, -10}, {-10, -10}}));
    QNNode* m = QNNode::node();
    m->setPosition({15, 15});
    back->startWithTarget(m);
    // From (15, 15), the reversed path's end (-10, -10) lands back on (5, 5).
    back->update(1);
    expectPoint(m->position(), 5, 5, "back at the start");
}

TEST_F(SplineTest, FewerThanTwoPointsAreRefused) {
    // Each refused creation below is expected to log exactly one line, three in all.
    testsupport::LogCapture logs;
    EXPECT_EQ(QNCatmullRomTo::actionWithDuration(1, points({{1, 1}})), nullptr);
    EXPECT_EQ(QNCardinalSplineBy::actionWithDuration(1, points({}), 0.5f), nullptr);
    EXPECT_EQ(QNCatmullRomBy::actionWithDuration(1, nullptr), nullptr);
    EXPECT_EQ(logs.lines().size(), 3u);
    // Points taken away after creation leave the node where it is.
    QNPointArray* shrinking = points({{1, 1}, {2, 2}});
    QNCatmullRomTo* a = QNCatmullRomTo::actionWithDuration(1, shrinking);
    // The action reads this same array at update, so the removal reaches it; with a private copy
    // the node would move toward (2, 2).
    shrinking->removeControlPointAtIndex(1);
    QNNode* n = QNNode::node();
    n->setPosition({7, 7});
    a->startWithTarget(n);
    a->update(0.5f);
    expectPoint(n->position(), 7, 7, "one point left");
}
