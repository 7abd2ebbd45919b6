// The physics switch of a keyframed character against the real library: bodies where the figure
// stands, mirrored parts and their joint limits, sprites-only switching, joint breaking, a falling
// figure, and the way back to animation.
#include <gtest/gtest.h>

#include <optional>

#include <cmath>

#include "CharacterFixture.h"
#include "engine/fixtures/NodeFixture.h"
#include "engine/textures/QNFileUtils.h"
#include "engine/textures/QNTextureCache.h"
#include "framework/characters/GameEngineAnimatedCharacter.h"
#include "framework/physics/GameEnginePhysic.h"
#include "framework/render/GameEngineCamera.h"
#include "framework/physics/GameEnginePhysicWorld.h"
#include "framework/services/GameEngineMath.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Random.h"
#include "support/ImageFixtures.h"

using namespace chartest;

namespace {

// Converts a Box2D angle in radians to degrees (180 over pi), so body angles and joint limits can
// be compared with the file's degrees.
constexpr float kDegrees = 57.29578f;

// Each test runs against its own physics service, world, camera and math objects, placed in the
// engine's globals. It also gets a bundle holding only this test's images and the "figure"
// character. TearDown puts every global back.
class AnimatedCharacterPhysicsTest : public NodeTest {
protected:
    void SetUp() override {
        NodeTest::SetUp();
        ASSERT_TRUE(testsupport::ensureGLContext());
        // The lookup is held in an optional so TearDown can restore the earlier search paths and
        // purge the file and texture caches before NodeTest tears down, not later when members are
        // destroyed.
        lookup.emplace(bundle.path());
        for (const char* name : {"part.png", "part-hd.png"})  // whichever the lookup searches for
            testsupport::writeSolidPng(bundle.file(name), 40, 20, 200, 0, 0, 255);
        // Each global is saved before it is replaced and written back in TearDown, so later tests
        // see the objects they had before.
        savedPhysic = gameEnginePhysic;
        physic = Ref<GameEnginePhysic>::adopt(new GameEnginePhysic());
        gameEnginePhysic = physic;
        savedWorld = gameEngineDefaultPhysicWorld;
        world = Ref<GameEnginePhysicWorld>::adopt(new GameEnginePhysicWorld());
        // Gravity pulls down along y, which is what lets the falling test see the body drop below
        // where it started.
        world->initWithGravity(CGPointMake(0, -50));
        gameEngineDefaultPhysicWorld = world;
        savedCamera = gameEngineCamera;
        camera = Ref<GameEngineCamera>::adopt(new GameEngineCamera());
        camera->init();
        gameEngineCamera = camera;
        savedMath = gameEngineMath;
        math = Ref<GameEngineMath>::adopt(new GameEngineMath());
        gameEngineMath = math;
        // A fixed seed makes chance-based joint breaking repeat the same way on every run;
        // TearDown reseeds with 1.
        platform::qnSrandom(77);

        // A body (box, scale 2) with a mirrored, turned arm (circle) jointed to it.
        PlistValue arm = component("arm", {keyframe(0, {{"relativeImagePath", "part.png"},
                                                        {"anchorPoint.x", 40.0},
                                                        {"anchorPoint.y", 20.0},
                                                        {"position.x", 40.0},
                                                        {"scale.x", -1.0},
                                                        {"rotation", -30.0},
                                                        {"physicType", 1},
                                                        {"physicSize.x", 20.0},
                                                        {"density", 1.0},
                                                        {"hasJoint", true},
                                                        {"hasLimit", true},
                                                        {"lowerLimit", 20.0},
                                                        {"upperLimit", 60.0},
                                                        {"categoryBits", 2},
                                                        {"maskBits", 0xFFFF}})});
        // The animation is 1000 ms long with a 100 ms frame time. Going by the assertions below,
        // physicType 2 gives the body a box and physicType 1 gives the arm a circle. The arm is
        // the body's child, so it is the one that carries the joint.
        writeCharacter(bundle.path(), "figure",
                       animation(1000, 100, component("body", {keyframe(0, {{"relativeImagePath", "part.png"},
                                                                             {"anchorPoint.x", 40.0},
                                                                             {"anchorPoint.y", 20.0},
                                                                             {"scale.x", 2.0},
                                                                             {"scale.y", 2.0},
                                                                             {"physicType", 2},
                                                                             {"physicSize.x", 40.0},
                                                                             {"physicSize.y", 20.0},
                                                                             {"density", 1.0}})},
                                                      {arm})));
        // The layer is the character's parent, and the first test expects the substitute sprites
        // to be placed under it.
        layer = Ref<QNNode>(QNNode::node());
        character = Ref<GameEngineAnimatedCharacter>(GameEngineAnimatedCharacter::character());
        layer->addChild(character);
        // The body's anchor sits in the middle of its picture, so the body's middle starts here in
        // world space, at (100, 50).
        character->setPosition(CGPointMake(100, 50));
        character->playAnimation("figure");
        ASSERT_TRUE(character->activeAnimation());
        // Borrowed pointers into the active animation; the fixture does not own them.
        body = character->activeAnimation()->findComponentByName("body");
        arm_ = character->activeAnimation()->findComponentByName("arm");
    }
    void TearDown() override {
        character->reset();  // its bodies go before the world
        // The character is released before the world it built bodies in is dropped.
        layer = nullptr;
        character = nullptr;
        gameEngineDefaultPhysicWorld = savedWorld;
        world = nullptr;
        gameEnginePhysic = savedPhysic;
        gameEngineMath = savedMath;
        gameEngineCamera = savedCamera;
        platform::qnSrandom(1);
        // Restores the earlier search paths and bundle and purges both caches, so this bundle's
        // files answer for no later test.
        lookup.reset();
        NodeTest::TearDown();
    }
    // Counted in the Box2D world itself, so these see every body and joint, whatever the character
    // keeps in its own lists.
    int bodies() const { return world->world()->GetBodyCount(); }
    int joints() const { return world->world()->GetJointCount(); }

    testsupport::TempDir bundle;
    std::optional<BundleLookup> lookup;
    // Earlier values of the engine globals, not owned here; TearDown writes them back.
    GameEnginePhysic* savedPhysic = nullptr;
    GameEnginePhysicWorld* savedWorld = nullptr;
    GameEngineMath* savedMath = nullptr;
    GameEngineCamera* savedCamera = nullptr;
    // The test's own replacements, kept alive through Ref for as long as the fixture lives.
    Ref<GameEngineCamera> camera;
    Ref<GameEnginePhysic> physic;
    Ref<GameEnginePhysicWorld> world;
    Ref<GameEngineMath> math;
    Ref<QNNode> layer;
    Ref<GameEngineAnimatedCharacter> character;
    // Both point into the active animation and are set at the end of SetUp.
    GameEngineAnimatedCharacterComponent* body = nullptr;
    GameEngineAnimatedCharacterComponent* arm_ = nullptr;
    // Declared last, so it is the first member destroyed, before the references above are
    // released.
    NSAutoreleasePool pool;
};

TEST_F(AnimatedCharacterPhysicsTest, BodiesTakeThePlaceSizeAndAngleShownOnScreen) {
    // The body goes to the middle of the picture as shown (the figure's anchor sits there).
    const CGSize size = body->contentSize();
    // Read before the switch, because afterwards the component no longer has its own sprite.
    const CGPoint middle = body->convertToWorldSpace(CGPointMake(size.width / 2, size.height / 2));
    character->toPhysic();
    ASSERT_TRUE(character->isPhysics());
    // One body for each component that has a physics type and a size: the body and the arm.
    EXPECT_EQ(bodies(), 2);
    ASSERT_EQ(character->physicObjects().size(), 2u);
    ASSERT_TRUE(body->physicObject() && arm_->physicObject());

    // Its box is the file's size at scale 2.
    b2Body* b = body->physicObject()->body();
    // The test takes 8 points per Box2D unit, so positions and sizes are multiplied by 8 before
    // being compared with points.
    EXPECT_NEAR(b->GetPosition().x * 8, middle.x, 1e-3);
    EXPECT_NEAR(b->GetPosition().y * 8, middle.y, 1e-3);
    const auto* box = static_cast<const b2PolygonShape*>(b->GetFixtureList()->GetShape());
    b2Vec2 half(0, 0);
    // The largest absolute vertex coordinates give the half extents of a box centred on the body.
    // physicSize 40 by 20 file units is 20 by 10 points, doubled by scale 2 to 40 by 20, so the
    // half extents are 20 by 10.
    for (int i = 0; i < box->m_count; ++i) half = b2Max(half, b2Abs(box->m_vertices[i]));
    EXPECT_NEAR(half.x * 8, 20, 1e-3);
    EXPECT_NEAR(half.y * 8, 10, 1e-3);
    // The substitute sprite is placed under the character's parent layer, and the component gives
    // up its own sprite.
    EXPECT_EQ(body->physicObject()->sprite()->parent(), layer.get());
    EXPECT_FALSE(body->sprite());

    // The mirrored arm: sprite -30, body +30 degrees, limits 20 below / 60 above become -60..20.
    EXPECT_TRUE(arm_->physicFlipped());
    EXPECT_FALSE(body->physicFlipped());
    b2Body* a = arm_->physicObject()->body();
    EXPECT_NEAR(arm_->physicObject()->sprite()->rotation(), -30, 1e-3);
    EXPECT_NEAR(a->GetAngle() * kDegrees, 30, 1e-3);
    EXPECT_NEAR(a->GetFixtureList()->GetShape()->m_radius * 8, 10, 1e-3);  // mirrored, same size
    EXPECT_EQ(a->GetFixtureList()->GetFilterData().categoryBits, 2);
    ASSERT_TRUE(arm_->joint());
    EXPECT_NEAR(arm_->joint()->GetLowerLimit() * kDegrees, -60, 1e-3);
    EXPECT_NEAR(arm_->joint()->GetUpperLimit() * kDegrees, 20, 1e-3);
    EXPECT_TRUE(arm_->joint()->IsLimitEnabled());
    EXPECT_EQ(joints(), 1);

    // A second switch changes nothing; plays are refused while switched.
    character->doToPhysics();
    EXPECT_EQ(bodies(), 2);
    // Captures log lines for as long as it lives, so the refusal of the play below can be checked.
    testsupport::LogCapture log;
    character->playAnimation("figure");
    EXPECT_TRUE(log.contains("GameEngineAnimatedCharacter: can't play animation while physics active"));
}

TEST_F(AnimatedCharacterPhysicsTest, ASwitchedFigureFallsBreaksApartAndResets) {
    character->toPhysic();
    // A chance of 0 breaks no joint and reports false.
    EXPECT_FALSE(character->solveJointsWithChance(0));
    EXPECT_EQ(joints(), 1);
    character->setLinearVelocity(CGPointMake(3, 4), 50, 150, true);
    character->applyForce(CGPointMake(0, 10), 100, 100, false);
    // 120 steps of 1/60 s simulate two seconds under the fixture's gravity.
    for (int i = 0; i < 120; ++i) world->tick(1 / 60.0f);
    // After the velocity and force pushes, every body and its substitute sprite must keep finite
    // numbers.
    for (const auto& o : character->physicObjects()) {
        const b2Vec2 p = o->body()->GetPosition();
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(o->body()->GetAngle()));
        EXPECT_TRUE(std::isfinite(o->sprite()->position().x) && std::isfinite(o->sprite()->position().y));
    }
    // The body's middle started at y 50 points, so a smaller value shows it fell.
    EXPECT_LT(body->physicObject()->body()->GetPosition().y * 8, 50);

    // A chance of 100 breaks every joint and reports true; after that the arm no longer holds a
    // joint.
    EXPECT_TRUE(character->solveJointsWithChance(100));
    EXPECT_EQ(joints(), 0);
    EXPECT_FALSE(arm_->joint());

    // Kept alive past reset so the test can check that reset took it off the layer.
    Ref<QNSprite> substitute(arm_->physicObject()->sprite());
    character->reset();
    EXPECT_FALSE(character->isPhysics());
    EXPECT_EQ(bodies(), 0);
    EXPECT_TRUE(character->physicObjects().empty());
    EXPECT_FALSE(substitute->parent());
    // reset also moves the character back to the origin.
    expectPoint(character->position(), 0, 0, "reset");
    character->playAnimation("figure");
    // One 0.1 s tick moves the clock 100 ms, which shows the figure animates again after leaving
    // physics.
    character->tick(0.1f);
    EXPECT_EQ(character->internalAnimationTime(), 100);
    // The same components can be switched a second time, and again they give two bodies.
    character->toPhysic();
    EXPECT_EQ(bodies(), 2);
}

TEST_F(AnimatedCharacterPhysicsTest, SpritesOnlyMakesNoBodies) {
    // A parent for the substitutes that is no ancestor of the character.
    Ref<QNNode> elsewhere(QNNode::node());
    // Scaled by 3, yet the arm's substitute placed under it still keeps its own rotation of -30,
    // as checked below.
    elsewhere->setScale(3);
    character->setPhysicSpriteParent(elsewhere);
    // Sprites only: the character counts as switched, but it builds no bodies or joints, and the
    // components hold their substitute sprites themselves.
    character->toSprites();
    EXPECT_TRUE(character->isPhysics());
    EXPECT_EQ(bodies(), 0);
    EXPECT_EQ(joints(), 0);
    EXPECT_TRUE(character->physicObjects().empty());
    ASSERT_TRUE(body->sprite() && arm_->sprite());
    EXPECT_EQ(arm_->sprite()->parent(), elsewhere.get());
    EXPECT_NEAR(arm_->sprite()->rotation(), -30, 1e-3);
    // No joints exist, so nothing can break and the call reports false.
    EXPECT_FALSE(character->solveJointsWithChance(100));
    // Called with no bodies at all; the test needs only that it returns.
    character->setLinearVelocity(CGPointMake(1, 1));

    // Kept alive past reset so the test can check that reset took it away from its parent.
    Ref<QNSprite> substitute(arm_->sprite());
    character->reset();
    // reset takes the substitute from the component as well as from its parent.
    EXPECT_FALSE(arm_->sprite());
    EXPECT_FALSE(substitute->parent());
}

TEST_F(AnimatedCharacterPhysicsTest, ASizelessShapeWithDensityGetsNoBody) {
    // A box with zero width and a circle with no size key both carry density, so each would need a
    // body with no size.
    writeCharacter(bundle.path(), "flat",
                   animation(1000, 100, component("flat", {keyframe(0, {{"relativeImagePath", "part.png"},
                                                                        {"physicType", 2},
                                                                        {"physicSize.x", 0.0},
                                                                        {"physicSize.y", 20.0},
                                                                        {"density", 1.0}})},
                                                  {component("disc", {keyframe(0, {{"relativeImagePath", "part.png"},
                                                                                   {"physicType", 1},
                                                                                   {"density", 1.0},
                                                                                   {"hasJoint", true}})})})));
    character->playAnimation("flat");
    testsupport::LogCapture log;
    character->toPhysic();
    // Neither component gets a body, so the disc's hasJoint has nothing to join to.
    EXPECT_EQ(bodies(), 0);
    EXPECT_EQ(joints(), 0);
    EXPECT_TRUE(character->physicObjects().empty());
    EXPECT_TRUE(log.contains("physics size 0.000000 of 'flat' refused, no body"));
    EXPECT_TRUE(log.contains("physics size 0.000000 of 'disc' refused, no body"));
    // The world must step with nothing from the character in it, and reset must work on a figure
    // that got no bodies.
    for (int i = 0; i < 10; ++i) world->tick(1 / 60.0f);
    character->reset();
}

}  // namespace
