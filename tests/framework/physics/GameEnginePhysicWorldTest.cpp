// The framework's physics world: sub-steps, sprite synchronisation, contact dispatch, ray casts,
// edge angles and renewal.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/sprites/QNSprite.h"
#include "framework/physics/GameEnginePhysic.h"
#include "framework/physics/GameEnginePhysicObject.h"
#include "framework/physics/GameEnginePhysicWorld.h"

namespace {

// Records the arguments of each sub-step that the world takes.
struct Step {
    float dt;
    int32_t velocityIterations, positionIterations;
};

// Records every stepWorld call and still forwards it, so the bodies really move.
class RecordingWorld : public GameEnginePhysicWorld {
public:
    std::vector<Step> steps;

protected:
    void stepWorld(float dt, int32_t vi, int32_t pi) override {
        steps.push_back({dt, vi, pi});
        GameEnginePhysicWorld::stepWorld(dt, vi, pi);
    }
};

class PhysicWorldTest : public ::testing::Test {
protected:
    // Swaps the global gameEnginePhysic for a fresh instance, which TearDown restores. The world's
    // gravity of (0, -50) acts on bodies in metres per second squared, as the fall check below
    // relies on.
    void SetUp() override {
        savedPhysic = gameEnginePhysic;
        physic = new GameEnginePhysic();
        gameEnginePhysic = physic;
        world = new RecordingWorld();
        world->initWithGravity(CGPointMake(0, -50));
    }
    void TearDown() override {
        for (GameEnginePhysicObject* o : objects) o->release();  // before the world goes
        world->release();
        gameEnginePhysic = savedPhysic;
        physic->release();
    }
    // A physic object on a new body at (x, y) metres.
    GameEnginePhysicObject* object(b2BodyType type, float x, float y, NSObject* delegate = nullptr) {
        b2BodyDef def;
        def.type = type;
        def.position.Set(x, y);
        b2Body* body = world->world()->CreateBody(&def);
        auto* o = new GameEnginePhysicObject();
        // Ties the new body to the world and the optional collision delegate, and the object is
        // kept for release in TearDown.
        o->initWithDelegate(delegate, world, body);
        objects.push_back(o);
        return o;
    }

    GameEnginePhysic* savedPhysic = nullptr;
    GameEnginePhysic* physic = nullptr;
    RecordingWorld* world = nullptr;
    std::vector<GameEnginePhysicObject*> objects;
    NSAutoreleasePool pool;
};

TEST_F(PhysicWorldTest, ATickIsTwoEqualStepsAndMovesTheSprites) {
    GameEnginePhysicObject* falling = object(b2_dynamicBody, 1, 2);
    b2CircleShape circle;
    circle.m_radius = 0.5f;
    falling->body()->CreateFixture(&circle, 1);
    falling->setSprite(QNSprite::node());

    // One tick of 1/60 s is split into two sub-steps of 1/120 s, each with 8 velocity and 10
    // position iterations.
    world->tick(1.0f / 60);
    ASSERT_EQ(world->steps.size(), 2u);
    for (const Step& s : world->steps) {
        EXPECT_EQ(s.dt, 1.0f / 60 / 2);
        EXPECT_EQ(s.velocityIterations, 8);
        EXPECT_EQ(s.positionIterations, 10);
    }
    // Two steps of h under g: 3 g h^2 down (one step of 2h would give 4 g h^2).
    const float h = 1.0f / 120;
    // With h = 1/120 and g = 50, the body drops 3 * 50 / 14400 ≈ 0.0104 m below its start of 2 m.
    EXPECT_NEAR(falling->body()->GetPosition().y, 2 - 3 * 50 * h * h, 1e-6);
    // The sprite follows the body scaled by 8 points per metre, so x = 1 m becomes 8 points.
    EXPECT_NEAR(falling->sprite()->position().y, (2 - 3 * 50 * h * h) * 8, 1e-4);
    EXPECT_FLOAT_EQ(falling->sprite()->position().x, 8);

    // No steps, but the sprites still follow their bodies.
    world->steps.clear();
    // Zero steps per tick skips stepWorld entirely, but the sprites are still synchronised. The
    // body teleported to (3, 3) m puts the sprite at (24, 24).
    world->setStepsPerTick(0);
    falling->body()->SetTransform(b2Vec2(3, 3), 0);
    world->tick(1.0f / 60);
    EXPECT_TRUE(world->steps.empty());
    EXPECT_EQ(falling->sprite()->position(), CGPointMake(24, 24));
}

TEST_F(PhysicWorldTest, SpriteRotationFollowsTheBodyUnlessSwitchedOff) {
    GameEnginePhysicObject* turned = object(b2_staticBody, 0, 0);
    turned->setSprite(QNSprite::node());
    // A body angle of π/2, which is 90 degrees, combined with this offset of 90 leaves the sprite
    // at rotation 0.
    turned->setSpriteRotationOffset(90);
    turned->body()->SetTransform(b2Vec2(0, 0), float(M_PI) / 2);
    GameEnginePhysicObject* fixed = object(b2_staticBody, 1, 0);
    fixed->setSprite(QNSprite::node());
    fixed->sprite()->setRotation(33);
    // With rotation switched off, the body's angle of 1 rad does not touch the sprite's own 33
    // degrees.
    fixed->setEnableSpriteRotation(false);
    fixed->body()->SetTransform(b2Vec2(1, 0), 1);
    GameEnginePhysicObject* bare = object(b2_staticBody, 2, 0);  // no sprite: left alone

    world->tick(1.0f / 60);
    EXPECT_NEAR(turned->sprite()->rotation(), 0, 1e-4);
    EXPECT_EQ(fixed->sprite()->rotation(), 33);
    EXPECT_EQ(bare->sprite(), nullptr);
}

// Only collisionWith is overridden, which is why the ball below reports respondsEndCollision as
// false.
struct ContactLog : NSObject, GameEnginePhysicCollisionDelegate {
    void collisionWith(GameEnginePhysicObject* other, b2Contact*) override { others.push_back(other); }
    std::vector<GameEnginePhysicObject*> others;
};

TEST_F(PhysicWorldTest, AContactWithABodyWithoutAnObjectReachesOnlyTheObject) {
    auto* log = new ContactLog();
    // The ball's bottom starts at 0.7 m and the ground's top is at 0.5 m, so it falls into contact
    // well within the 30-tick limit.
    GameEnginePhysicObject* ball = object(b2_dynamicBody, 0, 1.2f, log);
    b2CircleShape circle;
    circle.m_radius = 0.5f;
    ball->body()->CreateFixture(&circle, 1);
    EXPECT_TRUE(ball->respondsCollision());
    EXPECT_FALSE(ball->respondsEndCollision());
    b2BodyDef groundDef;
    b2Body* ground = world->world()->CreateBody(&groundDef);
    b2PolygonShape box;
    box.SetAsBox(5, 0.5f);
    ground->CreateFixture(&box, 0);

    for (int i = 0; i < 30 && log->others.empty(); ++i) world->tick(1.0f / 60);
    ASSERT_EQ(log->others.size(), 1u);
    // The ground body has no physic object, so the delegate receives nullptr as the other party.
    EXPECT_EQ(log->others[0], nullptr);
    // The objects are released and the list is cleared before the delegate goes, so TearDown does
    // not release them a second time.
    for (GameEnginePhysicObject* o : objects) o->release();
    objects.clear();
    log->release();
}

struct Ray : NSObject, GameEnginePhysicRaycastCallbackDelegate {
    // Returning 0 ends the Box2D ray cast at this fixture. The recorded point is in points, not
    // metres.
    float raycastCallback(b2Fixture* f, CGPoint p, const b2Vec2&, float) override {
        fixture = f;
        point = p;
        return 0;
    }
    b2Fixture* fixture = nullptr;
    CGPoint point;
};

TEST_F(PhysicWorldTest, RayCastsEdgeAnglesAndRenewal) {
    GameEnginePhysicObject* wall = object(b2_staticBody, 0, 0);
    b2CircleShape circle;
    circle.m_radius = 1;
    b2Fixture* round = wall->body()->CreateFixture(&circle, 0);
    auto* ray = new Ray();
    // The ray runs from (-5, 0) m to the origin and hits the 1 m circle at x = -1 m, which is -8
    // points.
    world->raycastFrom(CGPointMake(-40, 0), CGPointMake(0, 0), ray);  // in points
    EXPECT_EQ(ray->fixture, round);
    EXPECT_NEAR(ray->point.x, -8, 1e-4);
    ray->fixture = nullptr;
    // A ray whose start equals its end is not cast, so the callback never runs.
    world->raycastFrom(CGPointMake(1, 1), CGPointMake(1, 1), ray);  // zero length: nothing
    EXPECT_EQ(ray->fixture, nullptr);
    ray->release();

    // A circle fixture with a straight-up normal gives an angle of 0.
    EXPECT_NEAR(world->getEdgeAngleForRaycastedFixture(round, b2Vec2(0, 1)), 0, 1e-4);
    GameEnginePhysicObject* slope = object(b2_staticBody, 5, 0);
    b2EdgeShape edge;
    b2SetEdge(edge, b2Vec2(0, 0), b2Vec2(1, 1));
    b2Fixture* edgeFixture = slope->body()->CreateFixture(&edge, 0);
    slope->body()->SetTransform(b2Vec2(5, 0), float(M_PI) / 2);
    // The edge slopes at 45 degrees, and the body's 90-degree turn brings the angle to 135.
    EXPECT_NEAR(world->getEdgeAngleForRaycastedFixture(edgeFixture, b2Vec2(0, 1)), 135, 1e-3);

    // The objects let go of their bodies first, because renew replaces the Box2D world and the old
    // bodies go with it.
    for (GameEnginePhysicObject* o : objects) o->setBody(nullptr);  // the bodies go with the world
    world->setStepsPerTick(5);
    world->renew();
    // After renew the new world has no bodies, gravity of (0, -60), and the steps per tick set to
    // 5 just before are back at 2.
    EXPECT_EQ(world->world()->GetGravity(), b2Vec2(0, -60));
    EXPECT_EQ(world->world()->GetBodyCount(), 0);
    EXPECT_EQ(world->stepsPerTick(), 2);
}

TEST(GameEnginePhysic, EightPointsToTheMetre) {
    auto* units = new GameEnginePhysic();
    // At 8 points per metre, (16, -4) points is (2, -0.5) m, and the conversion back is exact.
    EXPECT_EQ(units->convertPointsToMeters(CGPointMake(16, -4)), b2Vec2(2, -0.5f));
    EXPECT_EQ(units->convertMetersToPoints(b2Vec2(2, -0.5f)), CGPointMake(16, -4));
    units->release();
}

}  // namespace
