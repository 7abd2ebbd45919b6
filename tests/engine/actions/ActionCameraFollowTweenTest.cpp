/*
 * Tests the orbit camera, follow and tween actions on nodes run by the fixture's own scheduler and
 * action manager. The orbit test starts each action by hand, calls update with a progress fraction
 * and reads the eye back from the node's camera. The follow and tween tests run actions on running
 * nodes and advance them by ticking the scheduler. Copies and reverses are checked against the
 * actions they come from.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/base/QNCamera.h"
#include "engine/base/QNNodeRGBA.h"
#include "engine/actions/QNActionCamera.h"
#include "engine/actions/QNActionInterval.h"
#include "engine/actions/QNActionTween.h"
#include "engine/actions/QNFollow.h"
#include "engine/fixtures/NodeFixture.h"
#include "tests/support/TestSupport.h"

namespace {
class SpecialActionTest : public NodeTest {};

}  // namespace

TEST_F(SpecialActionTest, OrbitSwingsTheEyeAroundTheCentre) {
    // Eye positions in units of the default eye distance.
    const float z = QNCamera::getZEye();
    struct Case {
        float t, x, y, z;
    } cases[] = {{0, 0, 0, 1}, {0.5f, 1, 0, 0}, {1, 0, 0, -1}};
    for (const auto& c : cases) {
        QNNode* n = QNNode::node();
        QNOrbitCamera* orbit = QNOrbitCamera::actionWithDuration(1, 1, 0, 0, 180, 0, 0);
        orbit->startWithTarget(n);
        orbit->update(c.t);
        float ex, ey, ez;
        n->camera()->eyeX(&ex, &ey, &ez);
        EXPECT_NEAR(ex / z, c.x, 1e-5) << c.t;
        EXPECT_NEAR(ey / z, c.y, 1e-5) << c.t;
        EXPECT_NEAR(ez / z, c.z, 1e-5) << c.t;
        float radius, zenith, azimuth;
        orbit->sphericalRadius(&radius, &zenith, &azimuth);
        EXPECT_NEAR(radius, 1, 1e-5) << c.t;
        // The zenith is in radians, so t 0.5 expects about 1.5708.
        EXPECT_NEAR(zenith, c.t * 3.1415927f, 1e-5) << c.t;
    }
    // The reverse starts at the orbit's end.
    QNNode* n = QNNode::node();
    // At progress 0 the reverse puts the eye at -z, where the forward orbit ends at t 1.
    QNActionInterval* back = QNOrbitCamera::actionWithDuration(1, 1, 0, 0, 180, 0, 0)->reverse();
    back->startWithTarget(n);
    back->update(0);
    float ex, ey, ez;
    n->camera()->eyeX(&ex, &ey, &ez);
    EXPECT_NEAR(ez / z, -1, 1e-5);
    // A copy orbits the same way.
    QNOrbitCamera* copy = QNOrbitCamera::actionWithDuration(1, 2, 0, 90, 0, 0, 0)->copy();
    QNNode* m = QNNode::node();
    copy->startWithTarget(m);
    copy->update(0);
    m->camera()->eyeX(&ex, &ey, &ez);
    EXPECT_NEAR(ex / z, 2, 1e-5);
    copy->release();
}

TEST_F(SpecialActionTest, FollowKeepsTheNodeCentredWithinTheWorld) {
    ASSERT_TRUE(director.useWindow({480, 320}));
    // The window's centre is (240,160). Unbounded, following (100,40) moves the layer to
    // (140,120). A 960x320 world keeps x between -480 and 0 and y at 0, so (600,200) gives
    // (-360,0), (100,200) gives 0 in place of 140 and (950,10) gives -480 in place of -710. A
    // world smaller than the screen leaves the layer at (7,7).
    struct Case {
        const char* name;
        bool bounded;
        CGRect world;
        CGPoint followed;
        CGPoint want;
    } cases[] = {
        {"no boundary", false, {}, {100, 40}, {140, 120}},
        {"960x320 world: scrolls horizontally", true, {{0, 0}, {960, 320}}, {600, 200}, {-360, 0}},
        {"960x320 world: left edge", true, {{0, 0}, {960, 320}}, {100, 200}, {0, 0}},
        {"960x320 world: right edge", true, {{0, 0}, {960, 320}}, {950, 10}, {-480, 0}},
        {"world smaller than the screen", true, {{0, 0}, {100, 100}}, {600, 200}, {7, 7}},
    };
    for (const auto& c : cases) {
        QNNodeRGBA* layer = runningNode<QNNodeRGBA>();
        // Starting at (7,7) tells a layer left in place apart from one moved to the origin.
        layer->setPosition({7, 7});
        QNNode* followed = QNNode::node();
        layer->addChild(followed);
        followed->setPosition(c.followed);
        QNFollow* f = c.bounded ? QNFollow::actionWithTarget(followed, c.world) : QNFollow::actionWithTarget(followed);
        // Only the copy runs, so the boundary flag and the world rect have to survive copying.
        QNFollow* copy = f->copy();
        EXPECT_EQ(copy->boundarySet(), c.bounded) << c.name;
        layer->runAction(copy);
        copy->release();
        tick(0.1f);
        expectPoint(layer->position(), c.want.x, c.want.y, c.name);
        // Done as soon as the followed node leaves the running scene.
        followed->removeFromParent();
        tick(0.1f);
        EXPECT_EQ(layer->numberOfRunningActions(), 0u) << c.name;
    }
}

TEST_F(SpecialActionTest, TweenSetsANamedProperty) {
    QNNodeRGBA* n = runningNode<QNNodeRGBA>();
    QNActionTween* tween = QNActionTween::actionWithDuration(2, "opacity", 0, 100);
    n->runAction(tween);
    // The expected 50 after ticks of 0.1 and 1 means the first tick counts no elapsed time: one
    // second of two gives 100 * 0.5 = 50.
    tick(0.1f);
    tick(1);
    EXPECT_EQ(n->opacity(), 50);
    tick(1);
    EXPECT_EQ(n->opacity(), 100);

    // The reverse runs from 100 to 0; a copy keeps key and values.
    QNActionTween* back = tween->reverse();
    back->startWithTarget(n);
    // Reversed at a quarter: 100 - 100 * 0.25 = 75.
    back->update(0.25f);
    EXPECT_EQ(n->opacity(), 75);
    QNActionTween* copy = QNActionTween::actionWithDuration(1, "scaleY", 1, 3)->copy();
    copy->startWithTarget(n);
    copy->update(0.5f);
    // 1 + (3 - 1) * 0.5 = 2, and the tween touches only the named axis.
    EXPECT_FLOAT_EQ(n->scaleY(), 2);
    EXPECT_FLOAT_EQ(n->scaleX(), 1);
    copy->release();

    // An unknown key logs exactly one line, which names the key.
    testsupport::LogCapture logs;
    QNActionTween* unknown = QNActionTween::actionWithDuration(1, "wobble", 0, 1);
    unknown->startWithTarget(n);
    unknown->update(0.5f);
    EXPECT_EQ(logs.lines().size(), 1u);
    EXPECT_TRUE(logs.contains("wobble"));
}
