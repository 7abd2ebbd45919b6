// The framework camera: its arithmetic, bounds, inertia and lock, and a timed move run as actions.
#include <gtest/gtest.h>

#include "engine/base/QNNode.h"
#include "engine/fixtures/NodeFixture.h"
#include "framework/render/GameEngineCamera.h"
#include "framework/services/GameEngineDevice.h"

namespace {

class CameraTest : public NodeTest {
protected:
    void SetUp() override {
        NodeTest::SetUp();
        // Each test gets a fresh camera with default state.
        camera = new GameEngineCamera();
        camera->init();
    }
    void TearDown() override {
        camera->release();
        NodeTest::TearDown();
    }
    GameEngineCamera* camera = nullptr;
};

TEST_F(CameraTest, Arithmetic) {
    struct Case {
        const char* what;
        std::function<CGPoint(GameEngineCamera*)> run;
        CGPoint want;
    };
    const Case cases[] = {
        {"scale 2 then position: the layer offset doubles",
         [](GameEngineCamera* c) { c->setScale(2); c->setPosition({100, 50}); return c->positionIntern(); }, {200, 100}},
        {"a new scale keeps the layer offset and moves the position",
         [](GameEngineCamera* c) { c->setScale(2); c->setPosition({100, 50}); c->setScale(4); return c->position(); },
         {50, 25}},
        {"the lower bound holds setPosition",
         [](GameEngineCamera* c) { c->setMinPositionYActive(true); c->setMinPositionY(0); c->setPosition({10, -5});
             return c->position(); }, {10, 0}},
        {"the lower bound is a world y for setPositionIntern too",
         [](GameEngineCamera* c) { c->setScale(2); c->setMinPositionYActive(true); c->setMinPositionY(10);
             // The bound is a world y: the intern (40, 12) at scale 2 is world (20, 6), which is
             // below 10 and so is raised to (20, 10). The intern (40, 24) is world y 12 and is
             // left alone.
             c->setPositionIntern({40, 12}); return c->position(); }, {20, 10}},
        {"a y above the bound in world units stays",
         [](GameEngineCamera* c) { c->setScale(2); c->setMinPositionYActive(true); c->setMinPositionY(10);
             c->setPositionIntern({40, 24}); return c->positionIntern(); }, {40, 24}},
        {"inertia 0.25",
         [](GameEngineCamera* c) { c->setInertia(0.25f); c->moveTo(CGPoint{100, 0}); return c->position(); }, {25, 0}},
        {"inertia 2 is held to 1",
         [](GameEngineCamera* c) { c->setInertia(2); c->moveTo(CGPoint{100, 0}); return c->position(); }, {100, 0}},
        {"locked: moveBy is ignored",
         [](GameEngineCamera* c) { c->setLocked(true); c->moveBy({5, 5}); return c->position(); }, {0, 0}},
        {"locked: setPosition is not",
         [](GameEngineCamera* c) { c->setLocked(true); c->setPosition({5, 5}); return c->position(); }, {5, 5}},
        {"screen position uses scaleX for y as well",
         [](GameEngineCamera* c) { c->setScale(2); c->setScaleY(3); c->setPosition({10, 10});
             return c->getScreenPos({20, 20}); }, {20, 20}},
        {"world position with scale",
         [](GameEngineCamera* c) { c->setScale(2); c->setPosition({10, 10}); return c->getWorldPos({20, 20}, true); },
         {20, 20}},
    };
    for (const Case& c : cases) {
        // The bound and inertia are switched off explicitly before reset, so one case's settings
        // cannot leak into the next.
        camera->setMinPositionYActive(false);
        camera->setInertia(0);
        camera->reset();
        expectPoint(c.run(camera), c.want.x, c.want.y, c.what);
    }
    camera->reset();
    camera->setPosition({7, 3});
    EXPECT_EQ(camera->getWorldX(5, false), camera->getWorldX(5));
    EXPECT_EQ(camera->getScreenY(10), 7);

    // Applying moves and scales a layer, unless locked.
    QNNode* layer = QNNode::node();
    camera->setScale(2);
    // applyToLayer places the layer at the negated layer offset. Position (7, 3) taken at scale 1
    // keeps its offset when the scale becomes 2, so the layer sits at (-7, -3) and is scaled by 2.
    camera->applyToLayer(layer, 1);
    expectPoint(layer->position(), -7, -3, "applied");  // the new scale kept the layer offset
    EXPECT_EQ(layer->scaleX(), 2);
    // When locked, the camera still takes setPosition, but applyToLayer leaves the layer where it
    // was.
    camera->setLocked(true);
    camera->setPosition({0, 0});
    camera->applyToLayer(layer, 1);
    expectPoint(layer->position(), -7, -3, "locked");
}

TEST_F(CameraTest, RectAndVisibilityFollowTheScreenAndTheZoom) {
    GameEngineDevice* saved = gameEngineDevice;
    // A device with a 480x320 logical screen is installed globally for this test and swapped back
    // at the end.
    auto* device = new GameEngineDevice();
    device->setLogicalScreenSize(CGSizeMake(480, 320));
    gameEngineDevice = device;
    camera->setScale(2);
    camera->setPosition({100, 100});
    // At scale 2 the view covers half the screen in world units, 240x160, starting at the
    // position.
    const CGRect r = camera->rect();
    EXPECT_EQ(r, CGRectMake(100, 100, 240, 160));
    // The edges count: x 340 and y 260 are visible, and x 341 is not. A margin of 10 widens the
    // rect, so x 92 passes (it is at least 90).
    EXPECT_TRUE(camera->isVisibleOnScreen({340, 260}));
    EXPECT_FALSE(camera->isVisibleOnScreen({341, 200}));
    EXPECT_TRUE(camera->isVisibleOnScreen({92, 200}, 10));
    gameEngineDevice = saved;
    device->release();
}

TEST_F(CameraTest, TimedMoveEndsWithThePointAtTheCornerAndCallsBack) {
    struct Target : NSObject {
        void arrived() { ++calls; }
        int calls = 0;
    };
    auto* target = new Target();
    // Move to (100, 50) at scale 2 over 1 s after a 0.5 s delay, then call `arrived` on the
    // target.
    camera->moveTo({100, 50}, 2, 1.0f, 0.5f, target, static_cast<void (NSObject::*)()>(&Target::arrived));
    tick(0);     // the first frame shows the start
    tick(0.5f);  // the delay
    expectPoint(camera->position(), 0, 0, "after the delay");
    EXPECT_EQ(target->calls, 0);
    tick(0.5f);  // half way: the layer offset and the zoom move together
    // Half way the layer offset is half of the target's (200, 100), and the scale is half way from
    // 1 to 2.
    expectPoint(camera->positionIntern(), 100, 50, "half way");
    EXPECT_FLOAT_EQ(camera->scale(), 1.5f);
    tick(0.5f);
    expectPoint(camera->position(), 100, 50, "arrived");
    EXPECT_EQ(camera->scale(), 2.0f);
    // The callback runs once, on arrival.
    EXPECT_EQ(target->calls, 1);

    // reset stops a running move.
    camera->moveTo({300, 300}, 2.0f);
    tick(0.5f);
    camera->reset();
    // After reset a full 2 s passes with no movement, showing the earlier move was stopped.
    tick(2.0f);
    expectPoint(camera->position(), 0, 0, "reset");
    target->release();
}

}  // namespace
