// The GL helpers' point arithmetic, their unported drawing calls and the node dump.
#include <gtest/gtest.h>

#include "engine/base/QNNode.h"
#include "framework/render/GameEngineGL.h"
#include "support/TestSupport.h"

namespace {

TEST(GameEngineGL, PointsAnglesAndDistances) {
    auto* gl = new GameEngineGL();
    gl->init();
    const CGRect r = CGRectMake(3, 4, 10, 10);
    struct Case {
        CGPoint p;
        float want;
    } cases[] = {
        {{5, 5}, -1},   // inside
        {{0, 0}, 5},    // below left: to the corner (3, 4)
        {{8, 16}, 2},   // above, inside the span
        {{8, 1}, 3},    // below, inside the span
        {{1, 8}, 2},    // left
        {{16, 8}, 3},   // right
        {{16, 18}, 5},  // above right: to (13, 14)
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(gl->getDistanceFromPoint(c.p, r), c.want) << c.p.x << "," << c.p.y;

    const CGPoint moved = gl->movePoint(CGPointZero, 10, 90);  // clockwise
    EXPECT_NEAR(moved.x, 0, 1e-5);
    EXPECT_NEAR(moved.y, -10, 1e-5);
    EXPECT_FLOAT_EQ(gl->getAngleFrom(CGPointZero, CGPointMake(0, 5)), 90);
    EXPECT_TRUE(gl->isPointZero(CGPointZero));
    EXPECT_FALSE(gl->isPointZero(CGPointMake(0, 1e-6f)));
    EXPECT_EQ(gl->drawRatio(), 8);  // no device service: ratio 1

    testsupport::LogCapture log;
    gl->glDrawBorderFrom(CGPointZero, CGPointMake(10, 10), _qnColor4B{}, 1);
    EXPECT_EQ(log.lines(), std::vector<std::string>(4, "QUARNELPORT: UNIMPLEMTEND"));
    gl->release();
}

TEST(GameEngineDebug, DumpIndentsEachLevelByThree) {
    QNNode* root = QNNode::node();
    root->addChild(QNNode::node());
    testsupport::LogCapture log;
    GameEngineDebug::dumpNodes(root, 0);
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_EQ(log.lines()[0].find(' '), 8u);  // "%08X QNNode"
    EXPECT_EQ(log.lines()[1].substr(0, 3), "   ");
    EXPECT_NE(log.lines()[1][3], ' ');
}

}  // namespace
