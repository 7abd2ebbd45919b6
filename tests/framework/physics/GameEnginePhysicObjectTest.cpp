// Physic objects against the real library: sizes, motion, fixtures, joints, contacts in a ticked
// world, bodies from shape definitions, and what is refused before Box2D can abort on it.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "framework/physics/GameEnginePhysic.h"
#include "framework/physics/GameEnginePhysicContact.h"
#include "framework/physics/GameEnginePhysicObject.h"
#include "framework/physics/GameEnginePhysicShapeDefinition.h"
#include "framework/physics/GameEnginePhysicWorld.h"
#include "engine/fixtures/NodeFixture.h"
#include "engine/sprites/QNSprite.h"
#include "engine/sprites/QNSpriteFrame.h"
#include "engine/sprites/QNSpriteFrameCache.h"
#include "engine/textures/QNTexture2D.h"
#include "framework/render/GameEngineSpriteSheet.h"
#include "tests/support/TestSupport.h"

namespace {

class PhysicObjectTest : public ::testing::Test {
protected:
    // The global physic is swapped for a fresh one before the world is made; the previous global
    // is kept so TearDown can put it back.
    void SetUp() override {
        savedPhysic = gameEnginePhysic;
        physic = new GameEnginePhysic();
        gameEnginePhysic = physic;
        world = new GameEnginePhysicWorld();
        // Gravity points down the y axis, so dynamic boxes placed above a ground box fall onto it
        // during the ticked tests.
        world->initWithGravity(CGPointMake(0, -50));
    }
    void TearDown() override {
        // The previous global is restored only after the world is released, and the physic that
        // was installed for the test is released last.
        for (GameEnginePhysicObject* o : objects) o->release();  // before the world goes
        world->release();
        gameEnginePhysic = savedPhysic;
        physic->release();
    }
    // Creates and initialises an object of type T and records it so that TearDown releases it.
    // Callers must not release it themselves, or TearDown would release it a second time.
    template <class T = GameEnginePhysicObject>
    T* make(NSObject* delegate = nullptr) {
        auto* o = new T();
        o->initWithDelegate(delegate);
        objects.push_back(o);
        return o;
    }
    // Counts the bodies in the underlying Box2D world, so tests can see when a body is added,
    // replaced or destroyed.
    int bodies() const { return world->world()->GetBodyCount(); }
    // Delegates are not retained by their objects: they live until the objects are gone.
    template <class T>
    T* keep(T* delegate) {
        // adopt takes over the reference from new, so the vector holds the only owner. The vector
        // is destroyed with the fixture, after TearDown has already released the objects that
        // point to these delegates.
        delegates.push_back(Ref<NSObject>::adopt(delegate));
        return delegate;
    }

    GameEnginePhysic* savedPhysic = nullptr;
    GameEnginePhysic* physic = nullptr;
    GameEnginePhysicWorld* world = nullptr;
    std::vector<GameEnginePhysicObject*> objects;
    std::vector<Ref<NSObject>> delegates;
    // Declared last, so it is destroyed first with the fixture. It drains what the tests
    // autoreleased, such as the shape storages built by storageWith.
    NSAutoreleasePool pool;
};

// Takes the largest absolute x and y over the polygon's vertices. For a box centred on the body
// this gives its half-width and half-height in metres. The fixture must hold a polygon shape.
b2Vec2 halfExtents(b2Fixture* f) {
    const auto* p = static_cast<const b2PolygonShape*>(f->GetShape());
    b2Vec2 m(0, 0);
    for (int i = 0; i < p->m_count; ++i) m = b2Max(m, b2Abs(p->m_vertices[i]));
    return m;
}

// At the default ratio of 8 points per metre, a radius of 16 gives 2 m and x = 80 gives 10 m. A
// new fixture collides with every category (mask 0xFFFF), and b2BodyObject maps the body back to
// its object.
TEST_F(PhysicObjectTest, SizesFollowPointsAndTheirRatios) {
    auto* circle = make();
    circle->createCircleBody(world, CGPointMake(80, 40), 16, 1, 0.5f, 0.2f, false, false);
    ASSERT_TRUE(circle->hasBody());
    EXPECT_FLOAT_EQ(circle->getLastAddedFixture()->GetShape()->m_radius, 2);
    EXPECT_FLOAT_EQ(circle->body()->GetPosition().x, 10);
    EXPECT_EQ(circle->getLastAddedFixture()->GetFilterData().maskBits, 0xFFFF);
    EXPECT_EQ(b2BodyObject(circle->body()), circle);

    auto* box = make();
    box->setPtmRatio(16);
    // The box's half-extents come from width and height divided by 8: 16/8 = 2 m and 8/8 = 1 m.
    // The ratio of 16 set just above plays no part here.
    box->createBoxBody(world, CGPointZero, 16, 8, 1, 0.5f, 0.2f, true, false, -3);
    b2Vec2 e = halfExtents(box->getLastAddedFixture());
    EXPECT_FLOAT_EQ(e.x, 2);  // 8 points per metre whatever the ratio
    EXPECT_FLOAT_EQ(e.y, 1);
    EXPECT_EQ(box->getLastAddedFixture()->GetFilterData().groupIndex, -3);
    // A fixture added to an existing body uses the object's own ratio of 16: 16/16 = 1 m and 8/16
    // = 0.5 m.
    e = halfExtents(box->addBoxWithWidth(16, 8, 1, 0.5f, 0.2f, false));
    EXPECT_FLOAT_EQ(e.x, 1);  // the object's ratio
    EXPECT_FLOAT_EQ(e.y, 0.5f);
}

TEST_F(PhysicObjectTest, PositionAndAngle) {
    auto* o = make();
    o->createDynamicBodyInWorld(world, CGPointMake(8, 16));
    // The angle is given in degrees and stored in radians: 90 becomes pi/2.
    o->setPos(CGPointMake(16, 24), 90);
    EXPECT_FLOAT_EQ(o->getAngleInRadians(), b2_pi / 2);
    EXPECT_NEAR(o->getAngleD(), 90, 1e-4);
    // Moving keeps the angle and adds to the position: (16, 24) + (8, -8) = (24, 16).
    o->moveBy(CGPointMake(8, -8));
    EXPECT_FLOAT_EQ(o->getPosX(), 24);
    EXPECT_FLOAT_EQ(o->getPosY(), 16);
    EXPECT_NEAR(o->getAngleD(), 90, 1e-4);
    // Rotation is relative: 90 - 45 = 45 degrees.
    o->rotateByDegress(-45);
    EXPECT_NEAR(o->getAngleD(), 45, 1e-4);
    // A velocity straight up the y axis has a heading of 90 degrees.
    o->setVelocity(b2Vec2(0, 3));
    EXPECT_NEAR(o->getMovingAngleInDegrees(), 90, 1e-4);
    EXPECT_TRUE(o->isMovingUp());
}

// With a step of 0.2 and a floor of 0.5, restitution drops only when the result stays above the
// floor. 0.8 becomes 0.6, while 0.6 (which would fall to 0.4) and 0.7 (which would land on the
// floor) are left as they are.
TEST_F(PhysicObjectTest, RestitutionOnlyDropsWhileAboveTheFloor) {
    const struct {
        float start, expected;
    } cases[] = {{0.6f, 0.6f}, {0.8f, 0.6f}, {0.7f, 0.7f}};
    for (const auto& c : cases) {
        auto* o = make();
        o->createCircleBody(world, CGPointZero, 8, 1, 0, c.start, false, false);
        o->decreaseRestitutionBy(0.2f, 0.5f);
        EXPECT_FLOAT_EQ(o->getLastAddedFixture()->GetRestitution(), c.expected) << c.start;
    }
}

TEST_F(PhysicObjectTest, RevoluteLimitsRunFromMinusLeftToRight) {
    const struct {
        float left, right;
        bool limited;
        float lower, upper;
    } cases[] = {{30, 45, true, -30, 45}, {-30, 45, true, -30, 45}, {0, 0, false, 0, 0}};
    for (const auto& c : cases) {
        auto* a = make();
        auto* b = make();
        a->createCircleBody(world, CGPointZero, 8, 1, 0, 0, false, false);
        b->createCircleBody(world, CGPointMake(16, 0), 8, 1, 0, 0, false, false);
        b2RevoluteJoint* j = a->createRevoluteJointTo(b, true, c.left, c.right);
        ASSERT_NE(j, nullptr);
        EXPECT_EQ(j->IsLimitEnabled(), c.limited);
        if (c.limited) {
            // 57.29578 converts Box2D's radians to degrees.
            EXPECT_NEAR(j->GetLowerLimit() * 57.29578f, c.lower, 1e-3);
            EXPECT_NEAR(j->GetUpperLimit() * 57.29578f, c.upper, 1e-3);
        }
        // Body b sits at 16 points, which is 2 m at 8 points per metre.
        EXPECT_FLOAT_EQ(j->GetAnchorA().x, 2);  // the other body's centre
        // Removing the object's joints must also remove them from the world, or the next case
        // would find an extra joint there.
        a->removeAllJoints();
        EXPECT_EQ(world->world()->GetJointCount(), 0);
    }
    auto* self = make();
    self->createCircleBody(world, CGPointZero, 8, 1, 0, 0, false, false);
    testsupport::LogCapture log;
    // A joint from a body to itself is refused: the call returns null and logs exactly one line.
    EXPECT_EQ(self->createRevoluteJointTo(self, false), nullptr);
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(PhysicObjectTest, ASecondBodyReplacesTheFirst) {
    auto* o = make();
    o->createCircleBody(world, CGPointZero, 8, 1, 0, 0, false, false);
    // Creating a second body destroys the first, so the world keeps one body and that body still
    // maps back to the same object.
    o->createBoxBody(world, CGPointZero, 8, 8, 1, 0, 0, false, false);
    EXPECT_EQ(bodies(), 1);
    EXPECT_EQ(b2BodyObject(world->world()->GetBodyList()), o);
}

TEST_F(PhysicObjectTest, DestroyingAFixtureForgetsItOnlyWhenItWasTheLast) {
    auto* o = make();
    o->createDynamicBodyInWorld(world, CGPointZero);
    b2Fixture* first = o->addCircleAtPosition(CGPointZero, 8, 1, 0, 0, false);
    b2Fixture* second = o->addBoxWithWidth(8, 8, 1, 0, 0, false);
    // Destroying a fixture other than the last-added one leaves the last-added pointer alone.
    // Destroying the last-added one clears it to null.
    o->destroyFixture(first);
    EXPECT_EQ(o->getLastAddedFixture(), second);
    o->destroyFixture(second);
    EXPECT_EQ(o->getLastAddedFixture(), nullptr);
    o->setLastAddedFixtureUserData(5);  // nothing left to tag
    o->addEdgeFrom(CGPointZero, CGPointMake(8, 0), true, 0, 0, 0, false);
    // The second edge starts where the first began, and the edge grows to the new end point
    // instead of adding a second fixture. The count of 1 and the end x of 16 show this.
    o->addEdgeFrom(CGPointZero, CGPointMake(16, 0), true, 0, 0, 0, false);
    int fixtures = 0;
    for (b2Fixture* f = o->body()->GetFixtureList(); f; f = f->GetNext()) ++fixtures;
    EXPECT_EQ(fixtures, 1);  // the edge grew
    EXPECT_EQ(o->lastAddedEdgeEndPoint().x, 16);
}

TEST_F(PhysicObjectTest, ShapesTheLibraryWouldAbortOnAreRefusedWithALine) {
    auto* o = make();
    o->createDynamicBodyInWorld(world, CGPointZero);
    const b2Vec2 two[] = {{0, 0}, {1, 0}};
    const b2Vec2 nine[] = {{1, 0}, {0.8f, 0.6f}, {0.3f, 0.9f}, {-0.3f, 0.9f}, {-0.8f, 0.6f},
                           {-1, 0}, {-0.8f, -0.6f}, {0, -1}, {0.8f, -0.6f}};
    const b2Vec2 collinear[] = {{0, 0}, {1, 1}, {2, 2}};
    const b2Vec2 welded[] = {{0, 0}, {0.001f, 0}, {0, 0.001f}};
    const b2Vec2 nan[] = {{0, 0}, {1, 0}, {NAN, 1}};
    const struct {
        const b2Vec2* points;
        int count;
    } polygons[] = {{two, 2}, {nine, 9}, {collinear, 3}, {welded, 3}, {nan, 3}};
    for (const auto& p : polygons) {
        testsupport::LogCapture log;
        EXPECT_EQ(o->addPolygon(p.points, p.count, 1, 0, 0, false), nullptr) << p.count;
        EXPECT_EQ(log.lines().size(), 1u) << p.count;
    }
    auto* zero = make();
    testsupport::LogCapture log;
    // A 0 x 0 box with density 1 on a dynamic body gets no fixture. This call, the negative
    // radius, the negative density and setDensityToFixtures(-1) each log one line, four in all.
    zero->createBoxBody(world, CGPointZero, 0, 0, 1, 0, 0, false, false);
    EXPECT_EQ(zero->getLastAddedFixture(), nullptr);
    zero->addCircleAtPosition(CGPointZero, -4, 0, 0, 0, false);
    zero->addBoxWithWidth(4, 4, -1, 0, 0, false);
    zero->setDensityToFixtures(-1);
    EXPECT_EQ(log.lines().size(), 4u);
    // The same zero box without density on a static body is harmless and made.
    auto* sensor = make();
    sensor->createBoxBody(world, CGPointZero, 0, 0, 0, 0, 0, true, true);
    EXPECT_NE(sensor->getLastAddedFixture(), nullptr);
}

// ---- a ticked world ----

class Recorder : public NSObject, public GameEnginePhysicCollisionDelegate, public GameEnginePhysicEndCollisionDelegate {
public:
    std::vector<GameEnginePhysicObject*> begins, ends;
    GameEnginePhysicObject* destroyOnBegin = nullptr;
    void collisionWith(GameEnginePhysicObject* other, b2Contact*) override {
        begins.push_back(other);
        if (destroyOnBegin) destroyOnBegin->destroyBody();
    }
    void endCollisionWith(GameEnginePhysicObject* other, b2Contact*) override { ends.push_back(other); }
};
// Implements only the begin interface, so the ground here can be told when a contact begins but
// not when it ends.
class BeginOnly : public NSObject, public GameEnginePhysicCollisionDelegate {
public:
    int begins = 0;
    void collisionWith(GameEnginePhysicObject*, b2Contact*) override { ++begins; }
};

TEST_F(PhysicObjectTest, ATickedWorldReportsOneBeginAndOneEnd) {
    auto* boxDelegate = keep(new Recorder());
    auto* groundDelegate = keep(new BeginOnly());
    auto* ground = make(groundDelegate);
    ground->createBoxBody(world, CGPointMake(0, 0), 80, 8, 0, 0.5f, 0, true, false);
    auto* box = make(boxDelegate);
    box->createBoxBody(world, CGPointMake(0, 24), 8, 8, 1, 0.5f, 0, false, false);
    // One second of ticks lets the box, starting 24 points up, fall onto the ground and settle. It
    // must report one begin, not one per step while it rests there.
    for (int i = 0; i < 60; ++i) world->tick(1.0f / 60);
    ASSERT_EQ(boxDelegate->begins.size(), 1u);
    EXPECT_EQ(boxDelegate->begins[0], ground);
    EXPECT_EQ(groundDelegate->begins, 1);
    EXPECT_TRUE(box->hasContact(false));

    // Lifted away and woken (a sleeping body keeps its contacts).
    box->setPos(CGPointMake(0, 400));
    box->setVelocity(b2Vec2(0, 1));
    world->tick(1.0f / 60);
    EXPECT_EQ(boxDelegate->ends.size(), 1u);
    EXPECT_FALSE(box->hasContact(false));
}

TEST_F(PhysicObjectTest, ABodyWithoutAnObjectArrivesAsNil) {
    auto* delegate = keep(new Recorder());
    b2BodyDef def;
    // This body is made directly through Box2D, so no object is attached to it. The contact
    // callback then hands the delegate a null other object.
    b2Body* bare = world->world()->CreateBody(&def);
    b2PolygonShape floor;
    floor.SetAsBox(10, 1);
    bare->CreateFixture(&floor, 0);
    auto* box = make(delegate);
    box->createBoxBody(world, CGPointMake(0, 16), 8, 8, 1, 0, 0, false, false);
    for (int i = 0; i < 30; ++i) world->tick(1.0f / 60);
    ASSERT_EQ(delegate->begins.size(), 1u);
    EXPECT_EQ(delegate->begins[0], nullptr);
}

TEST_F(PhysicObjectTest, ADestroyFromABeginCallbackWaitsForTheStepsEnd) {
    auto* delegate = keep(new Recorder());
    auto* ground = make();
    ground->createBoxBody(world, CGPointZero, 80, 8, 0, 0, 0, true, false);
    auto* box = make(delegate);
    box->createBoxBody(world, CGPointMake(0, 17), 8, 8, 1, 0, 0, false, false);
    delegate->destroyOnBegin = box;
    // The loop stops at the first begin, so the destroy requested inside that step is checked as
    // soon as the step has ended.
    for (int i = 0; i < 30 && delegate->begins.empty(); ++i) world->tick(1.0f / 60);
    ASSERT_EQ(delegate->begins.size(), 1u);
    EXPECT_FALSE(box->hasBody());
    // Only the ground's body is left once the step has finished.
    EXPECT_EQ(bodies(), 1);
    // Changes asked for inside the step wait for it too: a new body appears after it.
    delegate->destroyOnBegin = nullptr;
    // Outside a step the new body is created at once.
    box->createBoxBody(world, CGPointMake(0, 17), 8, 8, 1, 0, 0, false, false);
    EXPECT_EQ(bodies(), 2);
}

TEST_F(PhysicObjectTest, ReleasingAnObjectInsideAStepLeavesNoDanglingUserData) {
    // Releases its victim from inside the begin callback and then clears it, so later begins in
    // the same or following steps do not release it again.
    class Releaser : public NSObject, public GameEnginePhysicCollisionDelegate {
    public:
        GameEnginePhysicObject* victim = nullptr;
        void collisionWith(GameEnginePhysicObject*, b2Contact*) override {
            if (victim) victim->release();
            victim = nullptr;
        }
    };
    auto* delegate = keep(new Releaser());
    auto* ground = make(delegate);
    ground->createBoxBody(world, CGPointZero, 80, 8, 0, 0, 0, true, false);
    // Created without make so that TearDown does not release it; the delegate's release is its
    // only release.
    auto* box = new GameEnginePhysicObject();
    box->initWithDelegate(nullptr);
    box->createBoxBody(world, CGPointMake(0, 17), 8, 8, 1, 0, 0, false, false);
    delegate->victim = box;
    const int32_t live = GameEnginePhysicObject::liveObjects();
    // The ticks keep going after the release. The remaining steps must not reach the released
    // object through its body's user data.
    for (int i = 0; i < 30; ++i) world->tick(1.0f / 60);
    EXPECT_EQ(delegate->victim, nullptr);
    // The released object is gone and its body has been taken out of the world with it.
    EXPECT_EQ(GameEnginePhysicObject::liveObjects(), live - 1);
    EXPECT_EQ(bodies(), 1);
}

TEST_F(PhysicObjectTest, AContactSnapshotIsInPointsOnBothPaths) {
    auto* ground = make();
    ground->createBoxBody(world, CGPointZero, 80, 8, 0, 0, 0, true, false);
    auto* box = make();
    box->createBoxBody(world, CGPointMake(0, 16), 8, 8, 1, 0, 0, false, false);
    for (int i = 0; i < 60; ++i) world->tick(1.0f / 60);
    b2ContactEdge* edge = box->body()->GetContactList();
    ASSERT_NE(edge, nullptr);
    b2Contact* contact = edge->contact;
    // Both the non-sensor and the sensor construction paths must give the same snapshot in points.
    for (bool sensor : {false, true}) {
        GameEnginePhysicContact* c = GameEnginePhysicContact::contactFromContact(contact, sensor);
        // A box resting flat on the ground touches it at two manifold points.
        EXPECT_EQ(c->contactPoints(), 2) << sensor;
        // The normal runs from fixture A to B; whichever that is, it is vertical and 8 long.
        EXPECT_NEAR(std::fabs(c->normals()[0].y), 8, 1e-3) << sensor;
        EXPECT_NEAR(c->normals()[0].x, 0, 1e-3) << sensor;
        // The ground's half-height is 1 m, so its top face is at 8 points; the 0.2 tolerance
        // covers how far the resting box sinks in.
        EXPECT_NEAR(c->points()[0].y, 8, 0.2) << sensor;
        EXPECT_EQ(c->points()[1].x, 0);
        // The box is at rest after a second of ticks, so the impact force is close to zero.
        EXPECT_NEAR(c->impactForce(), 0, 0.5) << sensor;
    }
    GameEnginePhysicContact* c = GameEnginePhysicContact::contactFromContact(contact, false);
    b2Fixture* groundFixture = ground->getLastAddedFixture();
    const float angle = c->getContactEdgeAngleForFixture(groundFixture);
    // The edge angle is measured from the given fixture's side, so it is 0 when the ground is
    // fixture A and 180 when it is fixture B.
    EXPECT_NEAR(std::fabs(angle), contact->GetFixtureA() == groundFixture ? 0 : 180, 1e-3);
}

TEST_F(PhysicObjectTest, ATaggedFixtureNearbyIsFoundButDoesNotTouch) {
    auto* a = make();
    a->createBoxBody(world, CGPointZero, 8, 8, 0, 0, 0, true, false);
    auto* b = make();
    // 16.4 points is 2.05 m, and each box is 1 m to either side of its centre.
    b->createDynamicBodyInWorld(world, CGPointMake(16.4f, 0));  // 0.05 m apart: boxes overlap only fattened
    b->addBoxWithWidth(8, 8, 1, 0, 0, false);
    b->setLastAddedFixtureUserData(42);
    // With no gravity, b stays beside a during the tick instead of falling away.
    b->body()->SetGravityScale(0);
    world->tick(1.0f / 60);
    // The lookup walks the contact list, which includes contacts that are not touching, so the
    // tagged fixture is found.
    EXPECT_EQ(a->getContactFixtureWithUserData(42), b->getLastAddedFixture());
    // Checks that need touching fail whichever value the flag has, because the shapes never meet.
    EXPECT_FALSE(a->hasContactWithFixtureWithUserData(42, false));
    EXPECT_FALSE(a->hasContactWithFixtureWithUserData(42, true));
    // A tag that no fixture carries yields null.
    EXPECT_EQ(a->getContactFixtureWithUserData(41), nullptr);
}

// ---- bodies from shape definitions ----

class PolygonRecorder : public GameEnginePhysicObject {
public:
    // Records every vertex list the definition loader hands to addPolygon, then forwards the call,
    // so tests can check order and scale.
    std::vector<std::vector<b2Vec2>> polygons;
    b2Fixture* addPolygon(const b2Vec2* v, int32_t count, float density, float friction, float restitution,
                          bool isSensor) override {
        polygons.emplace_back(v, v + count);
        return GameEnginePhysicObject::addPolygon(v, count, density, friction, restitution, isSensor);
    }
};

// Builds an in-memory definition with one image, piece.png, holding a tagged polygon, a circle and
// an 8 x 8 rect. Coordinates and radius are written doubled and the loader halves them: 16 points
// is stored as 32 and arrives as 2 m at 8 points per metre.
GameEnginePhysicShapeDefinitionStorage* storageWith(std::vector<CGPoint> points, int32_t tag, float radius) {
    auto* storage = new GameEnginePhysicShapeDefinitionStorage();
    // Autoreleased, so the fixture's pool frees it at the end of the test.
    storage->autorelease();
    auto* definition = new GameEnginePhysicShapeDefinition();
    definition->init();
    platform::PlistValue::Array shapes;
    platform::PlistValue::Array strings;
    for (CGPoint p : points) {
        char s[64];
        snprintf(s, sizeof s, "{%g, %g}", p.x * 2, p.y * 2);
        strings.push_back(s);
    }
    shapes.push_back(platform::PlistValue(platform::PlistValue::Dict{
        {"type", "poly"}, {"points", strings}, {"fixtureTag", tag}}));
    shapes.push_back(platform::PlistValue(platform::PlistValue::Dict{{"type", "circle"}, {"radius", radius * 2}}));
    shapes.push_back(platform::PlistValue(platform::PlistValue::Dict{{"type", "rect"}, {"size.x", 8}, {"size.y", 8}}));
    storage->initWithDictionary(
        platform::PlistValue(platform::PlistValue::Dict{
            {"images", platform::PlistValue::Array{platform::PlistValue(
                           platform::PlistValue::Dict{{"image", "piece.png"}, {"shapes", shapes}})}}}),
        "test");
    definition->release();
    return storage;
}

TEST_F(PhysicObjectTest, DefinitionPolygonsReachBoxTwoDCounterClockwise) {
    // Counter-clockwise in points (y up).
    const std::vector<CGPoint> ccw = {{0, 0}, {16, 0}, {16, 16}};
    const struct {
        CGPoint scale;
        bool reversed;
    } cases[] = {{{1, 1}, false}, {{-1, 1}, true}, {{1, -1}, true}, {{-1, -1}, false}};
    for (const auto& c : cases) {
        auto* o = make<PolygonRecorder>();
        ASSERT_TRUE(o->createFromDefintion(storageWith(ccw, 0, 8), "piece.png", world, CGPointZero, CGPointZero,
                                           c.scale, 1, 0, 0, false, false, 9));
        ASSERT_EQ(o->polygons.size(), 1u);
        const std::vector<b2Vec2>& v = o->polygons[0];
        EXPECT_FLOAT_EQ(v[1].x, 2 * c.scale.x) << c.scale.x << c.scale.y;
        // A reversed list starts at the scaled (16, 16) corner, so its first y is 2 times scale.y.
        // An unreversed one starts at the origin.
        EXPECT_FLOAT_EQ(v[0].y, c.reversed ? 2 * c.scale.y : 0) << c.scale.x << c.scale.y;
        // Whatever the scale, Box2D is handed a counter-clockwise list.
        EXPECT_GT(b2Cross(v[1] - v[0], v[2] - v[0]), 0) << c.scale.x << c.scale.y;
        int fixtures = 0;
        for (b2Fixture* f = o->body()->GetFixtureList(); f; f = f->GetNext()) {
            ++fixtures;
            EXPECT_EQ(b2FixtureTag(f), 9);  // tag 0 in the file takes the argument
            if (f->GetShape()->GetType() == b2Shape::e_circle) {
                EXPECT_FLOAT_EQ(f->GetShape()->m_radius, 1);
            }
        }
        // Only the polygon and the circle become fixtures.
        EXPECT_EQ(fixtures, 2);  // the rectangle is skipped
        EXPECT_EQ(b2BodyObject(o->body()), o);
    }
    auto* missing = make();
    // An image name the storage does not hold makes creation fail, and the object's body is left
    // without a mapping to it.
    EXPECT_FALSE(missing->createFromDefintion(storageWith(ccw, 0, 8), "other.png", world, CGPointZero, CGPointZero,
                                              CGPointMake(1, 1), 1, 0, 0, false, false));
    EXPECT_EQ(b2BodyObject(missing->body()), nullptr);
}

TEST_F(PhysicObjectTest, LongDefinitionOutlinesBecomeTaggedTriangles) {
    std::vector<CGPoint> ring;
    for (int i = 0; i < 12; ++i)
        ring.push_back(CGPointMake(40 * std::cos(i * b2_pi / 6), 40 * std::sin(i * b2_pi / 6)));
    auto* o = make();
    ASSERT_TRUE(o->createFromDefintion(storageWith(ring, 4, 0), "piece.png", world, CGPointZero, CGPointZero,
                                       CGPointMake(1, 1), 0, 0, 0, true, false));
    int triangles = 0;
    for (b2Fixture* f = o->body()->GetFixtureList(); f; f = f->GetNext()) {
        if (f->GetShape()->GetType() != b2Shape::e_polygon) continue;
        ++triangles;
        EXPECT_EQ(static_cast<const b2PolygonShape*>(f->GetShape())->m_count, 3);
        EXPECT_EQ(b2FixtureTag(f), 4);
    }
    // An outline of 12 vertices splits into 12 - 2 = 10 triangles, and each one carries the tag
    // from the file.
    EXPECT_EQ(triangles, 10);
}

TEST_F(PhysicObjectTest, AFreshObjectAndTheLiveCount) {
    const int32_t before = GameEnginePhysicObject::liveObjects();
    auto* o = new GameEnginePhysicObject();
    o->init();
    // A new object uses 8 points per metre, updates and rotates its sprite, does not react to
    // position changes, and has physic type 0.
    EXPECT_EQ(o->ptmRatio(), 8);
    EXPECT_TRUE(o->enableSpriteUpdate());
    EXPECT_TRUE(o->enableSpriteRotation());
    EXPECT_FALSE(o->reactOnPositionChange());
    EXPECT_EQ(o->physicType(), 0);
    EXPECT_EQ(GameEnginePhysicObject::liveObjects(), before + 1);
    testsupport::LogCapture log;
    GameEnginePhysicObject::dumpStatistics();
    // dumpStatistics logs the same live count that liveObjects returns.
    EXPECT_TRUE(log.contains("GameEnginePhysicObject: Active physic objects " + std::to_string(before + 1)));
    o->release();
    EXPECT_EQ(GameEnginePhysicObject::liveObjects(), before);
}

// A body can be refused (a position out of range) or destroyed; the object then answers zeros and
// ignores changes instead of reaching a null body.
TEST_F(PhysicObjectTest, WithoutABodyQueriesAnswerZeroAndChangesDoNothing) {
    auto* o = make();
    // 2e9 points is far outside the range a body may be placed in, so no body is made.
    o->createDynamicBodyInWorld(world, CGPointMake(2e9f, 0));
    // Every setter below must do nothing and every getter must answer zero, with no body to reach.
    EXPECT_EQ(o->body(), nullptr);
    o->setPos(CGPointMake(1, 2));
    o->setXPos(1);
    o->setYPos(1);
    o->moveBy(CGPointMake(1, 1));
    o->setRot(30);
    o->setAngleR(1);
    o->rotateByDegress(10);
    o->setLinearVelocity(CGPointMake(1, 1));
    o->adjustVelocityBy(b2Vec2(1, 1));
    o->accelerateYBy(1);
    o->reduceSpeedXBy(1);
    o->multiplySpeedBy(2);
    o->dampSpeedByFactorX(0.5f, 0.5f);
    o->setAngularVelocity(1);
    o->setBullet(true);
    o->setRestitution(0.5f);
    o->setFriction(0.5f);
    o->decreaseRestitutionBy(0.1f, 0);
    o->setSensor(true);
    o->setGroupIndex(-1);
    o->setFixturesUserData(nullptr);
    EXPECT_EQ(o->getPosX(), 0);
    EXPECT_EQ(o->getPos().y, 0);
    EXPECT_EQ(o->getPosition().x, 0);
    EXPECT_EQ(o->getAngleInDegress(), 0);
    EXPECT_EQ(o->getSpeed(), 0);
    EXPECT_EQ(o->getAngularVelocity(), 0);
}

TEST_F(PhysicObjectTest, ShapesTooThinForTheirDistanceFromTheOriginAreRefusedOnDynamicBodies) {
    // The library takes the body's inertia about its centre as the inertia about the origin less
    // m * d^2; for a tiny shape far out that is rounding, and it asserts on 0 or below.
    const struct {
        // x and radius are in points: 800 is 100 m, 0.008 is 1 mm, 80 is 10 m and 8 is 1 m.
        float x, radius;
        bool dynamic, made;
    } cases[] = {
        {800, 0.008f, true, false},  // 1 mm at 100 m
        {800, 0.008f, false, true},  // a static body has no mass to compute
        {80, 8, true, true},         // 1 m at 10 m
    };
    for (const auto& c : cases) {
        auto* o = make();
        if (c.dynamic)
            o->createDynamicBodyInWorld(world, CGPointZero);
        else
            o->createRawBodyInWorld(world, CGPointZero);
        testsupport::LogCapture log;
        b2Fixture* f = o->addCircleAtPosition(CGPointMake(c.x, 0), c.radius, 1, 0, 0, false);
        EXPECT_EQ(f != nullptr, c.made) << c.x << " " << c.radius << " " << c.dynamic;
        // Each refusal logs this exact line, and an accepted fixture logs nothing.
        EXPECT_EQ(log.contains("GameEnginePhysicObject: fixture refused (too thin for its distance from the body's origin)"),
                  !c.made);
    }
    // The world must step with the shapes that were accepted.
    world->tick(1.0f / 60);
}

// ---- pieces of a sprite ----

class PiecesTest : public PhysicObjectTest {
protected:
    void SetUp() override {
        PhysicObjectTest::SetUp();
        // Content scale 1 makes one texel one point, so texture rects and positions can be
        // compared directly.
        director.install();
        savedScale = globalContentScale;  // texels are points here
        globalContentScale = 1;
        // Building the texture needs a GL context.
        ASSERT_TRUE(testsupport::ensureGLContext());
        // 32 x 8 texels; frame "piece<k>.png" is the k-th 8 x 8 square.
        std::vector<uint8_t> texels(32 * 8 * 4, 255);
        texture = Ref<QNTexture2D>::adopt(new QNTexture2D());
        ASSERT_TRUE(texture->initWithData(texels.data(), kQNTexture2DPixelFormat_RGBA8888, 32, 8, CGSizeMake(32, 8)));
        for (int k = 0; k < 4; ++k)
            QNSpriteFrameCache::sharedSpriteFrameCache()->addSpriteFrame(
                QNSpriteFrame::frameWithTexture(texture, CGRectMake(8 * k, 0, 8, 8)), frameName(k));
        savedSheet = gameEngineDefaultSpriteSheet;
        sheet = Ref<GameEngineSpriteSheet>(GameEngineSpriteSheet::spriteSheetWithTexture(texture));
        // The default sprite sheet is swapped for one over this texture, and TearDown puts back
        // the saved one.
        gameEngineDefaultSpriteSheet = sheet;
    }
    void TearDown() override {
        // Clean-up runs in reverse order: sheet and frames first, then the objects and the world
        // in the base TearDown, and only then the scheduler and the director.
        gameEngineDefaultSpriteSheet = savedSheet;
        sheet = nullptr;
        for (int k = 0; k < 4; ++k) QNSpriteFrameCache::sharedSpriteFrameCache()->removeSpriteFrameByName(frameName(k));
        PhysicObjectTest::TearDown();
        director._scheduler->unscheduleAll();
        director.uninstall();
        globalContentScale = savedScale;
    }
    static std::string frameName(int k) { return "piece" + std::to_string(k) + ".png"; }

    TestDirector director;
    float savedScale = 1;
    Ref<QNTexture2D> texture;
    Ref<GameEngineSpriteSheet> sheet;
    GameEngineSpriteSheet* savedSheet = nullptr;
};

TEST_F(PiecesTest, PiecesComeColumnByColumnWithTheirFrames) {
    const struct {
        float scaleY;
        int frames[4];
    } cases[] = {{1, {0, 2, 1, 3}}, {-1, {3, 1, 2, 0}}};
    for (const auto& c : cases) {
        NSAutoreleasePool inner;  // the pieces go before the world
        auto* o = make();
        o->setWorld(world);
        QNSprite* own = QNSprite::spriteWithTexture(texture);
        own->setPosition(CGPointMake(100, 100));
        own->setScaleY(c.scaleY);
        o->setSprite(own);
        const CGRect box = own->boundingBox();  // (84, 96, 32, 8)
        // A 2 x 2 grid over the 32 x 8 bounding box gives cells of 16 x 4. Frames are named with
        // the prefix plus a number.
        QNArray* pieces = o->objectsFromSprite(o, nullptr, 2, 2, box, 1, 0, 0, false, "piece");
        ASSERT_NE(pieces, nullptr);
        ASSERT_EQ(pieces->count(), 4u);
        // Columns first, each from the top down: cells of 16 x 4 points.
        const CGPoint centres[] = {{92, 102}, {92, 98}, {108, 102}, {108, 98}};
        for (size_t n = 0; n < 4; ++n) {
            auto* piece = static_cast<GameEnginePhysicObject*>(pieces->objectAtIndex(n));
            ASSERT_TRUE(piece->sprite()) << n;
            EXPECT_FLOAT_EQ(piece->sprite()->textureRect().origin.x, 8.0f * c.frames[n]) << c.scaleY << " " << n;
            // Each piece's sprite carries the opposite of the sprite's y scale.
            EXPECT_FLOAT_EQ(piece->sprite()->scaleY(), -c.scaleY);
            EXPECT_NEAR(piece->getPosX(), centres[n].x, 1e-3) << n;
            EXPECT_NEAR(piece->getPosY(), centres[n].y, 1e-3) << n;
            EXPECT_EQ(piece->body()->GetType(), b2_dynamicBody);
        }
    }
    // Only the cells whose centres lie in the rectangle, borders included: the left column.
    NSAutoreleasePool inner;
    auto* o = make();
    o->setWorld(world);
    QNSprite* own = QNSprite::spriteWithTexture(texture);
    own->setPosition(CGPointMake(100, 100));
    o->setSprite(own);
    // The left column's centres have x = 92, which lies on the right border of this 8-wide
    // rectangle, so those two cells are included.
    QNArray* left = o->objectsFromSprite(o, nullptr, 2, 2, CGRectMake(84, 96, 8, 8), 1, 0, 0, false, nullptr);
    ASSERT_EQ(left->count(), 2u);
    // Without a prefix each piece cuts its cell from the texture: (16 i, 4 j, 16, 4).
    EXPECT_EQ(static_cast<GameEnginePhysicObject*>(left->objectAtIndex(1))->sprite()->textureRect(),
              CGRectMake(0, 4, 16, 4));
    testsupport::LogCapture log;
    // Without a sprite to cut up, the call returns null and logs the line checked below.
    EXPECT_EQ(o->objectsFromSprite(nullptr, nullptr, 2, 2, CGRectZero, 1, 0, 0, false, nullptr), nullptr);
    EXPECT_TRUE(log.contains("objectsFromSpriteWithXElements: object has no sprite!"));
}

}  // namespace
