// Physics models from enciphered files written the way a physics scene editor exports them, built
// against the real library in the shared world.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/fixtures/NodeFixture.h"
#include "engine/sprites/QNSprite.h"
#include "engine/sprites/QNSpriteBatchNode.h"
#include "engine/sprites/QNSpriteFrame.h"
#include "engine/sprites/QNSpriteFrameCache.h"
#include "engine/textures/QNTexture2D.h"
#include "framework/physics/GameEnginePhysic.h"
#include "framework/physics/GameEnginePhysicModel.h"
#include "framework/physics/GameEnginePhysicObject.h"
#include "framework/physics/GameEnginePhysicWorld.h"
#include "framework/render/GameEngineSpriteSheet.h"
#include "framework/services/GameEngineKeys.h"
#include "framework/services/NSDataExtension.h"
#include "platform/foundation/PropertyList.h"
#include "tests/support/TestSupport.h"

using platform::PlistValue;
using D = PlistValue::Dict;
using A = PlistValue::Array;

namespace {

// A point as the {x, y} dictionary used for positions, anchors and centres.
PlistValue v2(double x, double y) { return D{{"x", x}, {"y", y}}; }
// Vertices as two parallel arrays, one of x values and one of y values, with entries matched by
// index.
PlistValue vertices(A xs, A ys) { return D{{"x", std::move(xs)}, {"y", std::move(ys)}}; }
// A circle centred on the body's origin.
PlistValue circleFixture(double radius, double density = 1) {
    return D{{"circle", D{{"radius", radius}, {"center", v2(0, 0)}}}, {"density", density}};
}
// A square of half side h, corners listed counter-clockwise from (-h, -h).
PlistValue box(double h) {
    return D{{"polygon", D{{"vertices", vertices({-h, h, h, -h}, {-h, -h, h, h})}}}, {"density", 1.0}};
}
// Type 0 is a static body and 2 a dynamic one, as the checks below show. The name key is written
// only when a name is given, so unnamed bodies carry none.
PlistValue body(int type, double x, double y, A fixtures, const char* name = "") {
    D d{{"type", type}, {"position", v2(x, y)}, {"fixture", std::move(fixtures)}};
    if (*name) d["name"] = name;
    return d;
}

// Each test gets a fresh physics service and a world with gravity (0, -50) installed as the
// globals, with resources redirected to a temporary bundle. Models loaded through open are held in
// models so TearDown can free them before the world.
class PhysicModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedPhysic = gameEnginePhysic;
        physic = new GameEnginePhysic();
        gameEnginePhysic = physic;
        savedWorld = gameEngineDefaultPhysicWorld;
        world = new GameEnginePhysicWorld();
        world->initWithGravity(CGPointMake(0, -50));
        gameEngineDefaultPhysicWorld = world;
        if (const char* r = std::getenv("BRONDIX_RESOURCES")) savedResources = r;
        setenv("BRONDIX_RESOURCES", bundle.path().c_str(), 1);
    }
    void TearDown() override {
        // Models and whatever the pool still holds of them go before their world.
        models.clear();
        // Autoreleased objects from the test may still refer to bodies, so the pool drains before
        // the world is released.
        pool.reset();
        world->release();
        gameEngineDefaultPhysicWorld = savedWorld;
        gameEnginePhysic = savedPhysic;
        physic->release();
        if (savedResources.empty())
            unsetenv("BRONDIX_RESOURCES");
        else
            setenv("BRONDIX_RESOURCES", savedResources.c_str(), 1);
    }
    // Serializes the root to XML, enciphers the bytes with the given key and writes
    // "<name>.model"; the default key is the one the model loader reads with.
    void write(const std::string& name, const PlistValue& root, const char* key = kGameEngineKeyPhysicModel) {
        const std::string xml = platform::serializePlist(root);
        const std::vector<uint8_t> bytes = encrypt(std::vector<uint8_t>(xml.begin(), xml.end()), key);
        testsupport::writeFile(bundle.file(name + ".model"), std::string(bytes.begin(), bytes.end()));
    }
    template <class M = GameEnginePhysicModel>
    M* load(const std::string& name, const PlistValue& root) {
        write(name, root);
        return open<M>(name);
    }
    template <class M = GameEnginePhysicModel>
    M* open(const std::string& name) {
        auto* m = new M();
        if (!m->initFromFile(name)) {
            m->release();
            return nullptr;
        }
        models.push_back(Ref<GameEnginePhysicModel>::adopt(m));
        return m;
    }
    // The library world itself, for counting bodies and joints directly.
    b2World* b2world() const { return world->world(); }
    // Ticks the world at 60 steps a second.
    void step(int times = 10) {
        for (int i = 0; i < times; ++i) world->tick(1.0f / 60);
    }

    testsupport::TempDir bundle;
    std::string savedResources;
    GameEnginePhysic* physic = nullptr;
    GameEnginePhysic* savedPhysic = nullptr;
    GameEnginePhysicWorld* world = nullptr;
    GameEnginePhysicWorld* savedWorld = nullptr;
    std::vector<Ref<GameEnginePhysicModel>> models;
    std::unique_ptr<NSAutoreleasePool> pool = std::make_unique<NSAutoreleasePool>();
};

// The file holds only a type and a radius, so every other value comes from the loader's own
// defaults, several of which differ from the library's.
TEST_F(PhysicModelTest, AbsentKeysTakeTheFilesDefaultsNotTheLibrarys) {
    GameEnginePhysicModel* m = load(
        "plain", D{{"body", A{D{{"type", 2},
                                {"fixture", A{D{{"circle", D{{"radius", 0.5}}}, {"filter-groupIndex", 65535}}}}}}}});
    ASSERT_TRUE(m);
    ASSERT_EQ(m->getBodiesCount(), 1);
    b2Body* b = m->bodies()[0]->body();
    ASSERT_TRUE(b);
    EXPECT_EQ(b->GetType(), b2_dynamicBody);
    EXPECT_EQ(b->GetPosition(), b2Vec2(0, 0));
    // The library's body definition starts awake; the loader's default is asleep.
    EXPECT_FALSE(b->IsAwake());
    EXPECT_TRUE(b->IsSleepingAllowed());
    EXPECT_TRUE(b->IsEnabled());
    EXPECT_EQ(b->GetGravityScale(), 1);
    // The library body's user data leads back to the model's physic object at the same index.
    EXPECT_EQ(b2BodyObject(b), m->getPhysicObjectAt(0));
    b2Fixture* f = m->bodies()[0]->fixtures()[0]->fixture();
    ASSERT_TRUE(f);
    // The library's fixture definition would give 0.2.
    EXPECT_EQ(f->GetFriction(), 0);
    // 65535 is stored in a 16-bit signed field and so reads -1.
    EXPECT_EQ(f->GetFilterData().groupIndex, -1);
    EXPECT_EQ(f->GetFilterData().categoryBits, 1);
    EXPECT_EQ(f->GetFilterData().maskBits, 0xFFFF);
    EXPECT_EQ(b2FixtureTag(f), 0);
    // Indexes outside 0 to count - 1 give null rather than failing.
    EXPECT_EQ(m->getPhysicObjectAt(-1), nullptr);
    EXPECT_EQ(m->getPhysicObjectAt(1), nullptr);
}

TEST_F(PhysicModelTest, PolygonsAndChainsFollowTheirPointCounts) {
    A nineX, nineY;
    // Nine distinct points on the unit circle at angles from 0 to 5.6 radians, more than the
    // library's eight-vertex polygon allows.
    for (int i = 0; i < 9; ++i) {
        nineX.push_back(std::cos(i * 0.7));
        nineY.push_back(std::sin(i * 0.7));
    }
    // Four fixtures: too many vertices, a two-point polygon, a three-point chain and an unknown
    // shape.
    const PlistValue fixtures = A{
        D{{"name", "nine"}, {"polygon", D{{"vertices", vertices(nineX, nineY)}}}},
        D{{"name", "two"}, {"polygon", D{{"vertices", vertices({0.0, 1.0}, {0.0, 0.0})}}}},
        D{{"name", "chain"},
          {"chain", D{{"vertices", vertices({0.0, 1.0, 2.0}, {0.0, 0.5, 0.0})},
                      {"hasNextVertex", true},
                      {"nextVertex", v2(3, 1)},
                      {"hasPrevVertex", false},
                      {"prevVertex", v2(-9, -9)}}}},
        D{{"name", "odd"}, {"ellipse", D{}}},
    };
    testsupport::LogCapture log;
    GameEnginePhysicModel* m = load("shapes", D{{"body", A{D{{"type", 0}, {"fixture", fixtures}}}}});
    ASSERT_TRUE(m);
    GameEnginePhysicModelBody* b = m->bodies()[0].get();
    // All four stay in the model's list, even the two that made no library fixture.
    ASSERT_EQ(b->fixtures().size(), 4u);
    EXPECT_EQ(b->getFixture("nine"), nullptr);
    EXPECT_TRUE(log.contains("GameEnginePhysicModelFixture: Ignoring polygon fixture with too many vertices"));
    ASSERT_TRUE(b->getFixture("two"));
    EXPECT_EQ(b->getFixture("two")->GetType(), b2Shape::e_edge);
    EXPECT_TRUE(log.contains("GameEnginePhysicModelFixture: Creating edge shape instead of polygon with two vertices"));
    EXPECT_TRUE(log.contains("GameEnginePhysicModelFixture: Unsupported or Invalid fixture type"));

    // A chain is two-sided edges, one per segment; the file's neighbours are kept.
    GameEnginePhysicModelFixture* chain = b->fixtures()[2].get();
    ASSERT_EQ(chain->fixtures().size(), 2u);
    // fixture() returns the first of the chain's edges.
    EXPECT_EQ(chain->fixture(), chain->fixtures()[0]);
    for (b2Fixture* f : chain->fixtures()) {
        ASSERT_EQ(f->GetType(), b2Shape::e_edge);
        EXPECT_FALSE(static_cast<b2EdgeShape*>(f->GetShape())->m_oneSided);
    }
    EXPECT_TRUE(chain->hasNextVertex());
    EXPECT_EQ(chain->nextVertex(), b2Vec2(3, 1));
    EXPECT_FALSE(chain->hasPrevVertex());
    // With hasPrevVertex false, the file's (-9, -9) is not kept and the stored point is (0, 0).
    EXPECT_EQ(chain->prevVertex(), b2Vec2(0, 0));
    // The last segment's outer neighbour is the file's next vertex.
    EXPECT_EQ(static_cast<b2EdgeShape*>(chain->fixtures()[1]->GetShape())->m_vertex3, b2Vec2(3, 1));
    int count = 0;
    for (b2Fixture* f = b->body()->GetFixtureList(); f; f = f->GetNext()) ++count;
    // The library body holds the two chain edges plus the edge made from the two-point polygon;
    // the nine-point polygon and the ellipse added nothing.
    EXPECT_EQ(count, 3);
}

TEST_F(PhysicModelTest, AllNineJointKindsReachTheLibraryAsWritten) {
    // A static ground box at the origin and three dynamic circles at x 2, 4 and 6 for the joints
    // to connect.
    const PlistValue bodies = A{body(0, 0, 0, A{box(0.5)}), body(2, 2, 0, A{circleFixture(0.5)}),
                                body(2, 4, 0, A{circleFixture(0.5)}), body(2, 6, 0, A{circleFixture(0.5)})};
    // Ten joints of nine kinds: distance appears twice, once rigid and once with a spring.
    const PlistValue joints = A{
        D{{"type", "revolute"}, {"name", "rev"}, {"bodyA", 0}, {"bodyB", 1}, {"anchorA", v2(2, 0)},
          {"refAngle", 0.1}, {"enableLimit", true}, {"lowerLimit", -0.5}, {"upperLimit", 0.7},
          {"enableMotor", true}, {"motorSpeed", 2.0}, {"maxMotorTorque", 30.0}},
        D{{"type", "prismatic"}, {"name", "pri"}, {"bodyA", 0}, {"bodyB", 2}, {"anchorA", v2(4, 0)},
          {"localAxis1", v2(0, 1)}, {"enableLimit", true}, {"lowerLimit", -1.0}, {"upperLimit", 2.0},
          {"enableMotor", true}, {"maxMotorForce", 40.0}, {"motorSpeed", 3.0}},
        D{{"type", "distance"}, {"name", "dist"}, {"bodyA", 1}, {"bodyB", 2}, {"length", 2.0}},
        D{{"type", "distance"}, {"name", "spring"}, {"bodyA", 1}, {"bodyB", 3}, {"length", 4.0},
          {"frequency", 2.0}, {"dampingRatio", 0.5}},
        D{{"type", "pulley"}, {"name", "pul"}, {"bodyA", 1}, {"bodyB", 2}, {"groundAnchorA", v2(2, 5)},
          {"groundAnchorB", v2(4, 5)}, {"lengthA", 5.0}, {"lengthB", 5.0}, {"ratio", 2.0}},
        D{{"type", "gear"}, {"name", "gear"}, {"bodyA", 1}, {"bodyB", 2}, {"joint1", 0}, {"joint2", 1},
          {"ratio", 3.0}},
        D{{"type", "wheel"}, {"name", "wheel"}, {"bodyA", 0}, {"bodyB", 3}, {"anchorA", v2(6, 0)},
          {"localAxisA", v2(0, 1)}, {"enableMotor", true}, {"motorSpeed", 1.0}, {"maxMotorTorque", 10.0},
          {"springFrequency", 4.0}, {"springDampingRatio", 0.7}},
        D{{"type", "weld"}, {"name", "weld"}, {"bodyA", 2}, {"bodyB", 3}, {"anchorA", v2(1, 0)},
          {"anchorB", v2(-1, 0)}, {"refAngle", 0.2}, {"frequency", 3.0}, {"dampingRatio", 0.4},
          {"collideConnected", true}},
        D{{"type", "friction"}, {"name", "fric"}, {"bodyA", 0}, {"bodyB", 1}, {"maxForce", 5.0}, {"maxTorque", 6.0}},
        D{{"type", "rope"}, {"name", "rope"}, {"bodyA", 1}, {"bodyB", 3}, {"maxLength", 4.5}},
    };
    testsupport::LogCapture log;
    GameEnginePhysicModel* m = load("joints", D{{"body", bodies}, {"joint", joints}});
    ASSERT_TRUE(m);
    // Not a single log line: every value was accepted.
    EXPECT_TRUE(log.lines().empty()) << log.lines()[0];
    ASSERT_EQ(m->joints().size(), 10u);
    EXPECT_EQ(b2world()->GetJointCount(), 10);
    b2Body* ground = m->bodies()[0]->body();
    b2Body* b1 = m->bodies()[1]->body();
    b2Body* b2 = m->bodies()[2]->body();
    b2Body* b3 = m->bodies()[3]->body();

    auto* rev = static_cast<b2RevoluteJoint*>(m->getJoint("rev"));
    ASSERT_EQ(rev->GetType(), e_revoluteJoint);
    EXPECT_EQ(rev->GetBodyA(), ground);
    EXPECT_EQ(rev->GetBodyB(), b1);
    EXPECT_EQ(rev->GetLocalAnchorA(), b2Vec2(2, 0));
    EXPECT_FLOAT_EQ(rev->GetReferenceAngle(), 0.1f);
    EXPECT_TRUE(rev->IsLimitEnabled());
    EXPECT_FLOAT_EQ(rev->GetLowerLimit(), -0.5f);
    EXPECT_FLOAT_EQ(rev->GetUpperLimit(), 0.7f);
    EXPECT_TRUE(rev->IsMotorEnabled());
    EXPECT_FLOAT_EQ(rev->GetMotorSpeed(), 2);
    EXPECT_FLOAT_EQ(rev->GetMaxMotorTorque(), 30);
    EXPECT_FALSE(rev->GetCollideConnected());

    auto* pri = static_cast<b2PrismaticJoint*>(m->getJoint("pri"));
    ASSERT_EQ(pri->GetType(), e_prismaticJoint);
    EXPECT_EQ(pri->GetLocalAxisA(), b2Vec2(0, 1));  // from "localAxis1"
    EXPECT_FLOAT_EQ(pri->GetLowerLimit(), -1);
    EXPECT_FLOAT_EQ(pri->GetUpperLimit(), 2);
    EXPECT_FLOAT_EQ(pri->GetMaxMotorForce(), 40);
    EXPECT_FLOAT_EQ(pri->GetMotorSpeed(), 3);

    auto* dist = static_cast<b2DistanceJoint*>(m->getJoint("dist"));
    ASSERT_EQ(dist->GetType(), e_distanceJoint);
    EXPECT_FLOAT_EQ(dist->GetLength(), 2);
    EXPECT_FLOAT_EQ(dist->GetMinLength(), 2);  // rigid without a frequency
    EXPECT_FLOAT_EQ(dist->GetMaxLength(), 2);
    EXPECT_EQ(dist->GetStiffness(), 0);

    float stiffness, damping;
    auto* spring = static_cast<b2DistanceJoint*>(m->getJoint("spring"));
    // The library's helper turns a frequency of 2 and a damping ratio of 0.5 into stiffness and
    // damping from the two bodies' masses, so the loader must have made the same conversion.
    b2LinearStiffness(stiffness, damping, 2, 0.5f, b1, b3);
    EXPECT_GT(stiffness, 0);
    EXPECT_FLOAT_EQ(spring->GetStiffness(), stiffness);
    EXPECT_FLOAT_EQ(spring->GetDamping(), damping);
    EXPECT_FLOAT_EQ(spring->GetLength(), 4);

    auto* pul = static_cast<b2PulleyJoint*>(m->getJoint("pul"));
    ASSERT_EQ(pul->GetType(), e_pulleyJoint);
    EXPECT_EQ(pul->GetGroundAnchorA(), b2Vec2(2, 5));
    EXPECT_EQ(pul->GetGroundAnchorB(), b2Vec2(4, 5));
    EXPECT_FLOAT_EQ(pul->GetLengthA(), 5);
    EXPECT_FLOAT_EQ(pul->GetRatio(), 2);
    EXPECT_FALSE(pul->GetCollideConnected());  // the library's default would be YES

    auto* gear = static_cast<b2GearJoint*>(m->getJoint("gear"));
    ASSERT_EQ(gear->GetType(), e_gearJoint);
    // joint1 0 and joint2 1 are positions in the file's joint list, here the revolute and the
    // prismatic joint.
    EXPECT_EQ(gear->GetJoint1(), rev);
    EXPECT_EQ(gear->GetJoint2(), pri);
    EXPECT_FLOAT_EQ(gear->GetRatio(), 3);

    auto* wheel = static_cast<b2WheelJoint*>(m->getJoint("wheel"));
    ASSERT_EQ(wheel->GetType(), e_wheelJoint);
    EXPECT_EQ(wheel->GetLocalAxisA(), b2Vec2(0, 1));
    EXPECT_FLOAT_EQ(wheel->GetMaxMotorTorque(), 10);
    // The wheel's spring frequency and damping ratio go through the same linear conversion, with
    // the ground and body 3.
    b2LinearStiffness(stiffness, damping, 4, 0.7f, ground, b3);
    EXPECT_FLOAT_EQ(wheel->GetStiffness(), stiffness);
    EXPECT_FLOAT_EQ(wheel->GetDamping(), damping);

    auto* weld = static_cast<b2WeldJoint*>(m->getJoint("weld"));
    ASSERT_EQ(weld->GetType(), e_weldJoint);
    EXPECT_FLOAT_EQ(weld->GetReferenceAngle(), 0.2f);
    EXPECT_EQ(weld->GetLocalAnchorB(), b2Vec2(-1, 0));
    // A weld's frequency and damping use the angular conversion instead.
    b2AngularStiffness(stiffness, damping, 3, 0.4f, b2, b3);
    EXPECT_FLOAT_EQ(weld->GetStiffness(), stiffness);
    EXPECT_FLOAT_EQ(weld->GetDamping(), damping);
    EXPECT_TRUE(weld->GetCollideConnected());

    auto* fric = static_cast<b2FrictionJoint*>(m->getJoint("fric"));
    ASSERT_EQ(fric->GetType(), e_frictionJoint);
    EXPECT_FLOAT_EQ(fric->GetMaxForce(), 5);
    EXPECT_FLOAT_EQ(fric->GetMaxTorque(), 6);

    // The rope reaches the library as a distance joint with only a maximum length, a near-zero
    // minimum and no stiffness.
    auto* rope = static_cast<b2DistanceJoint*>(m->getJoint("rope"));
    ASSERT_EQ(rope->GetType(), e_distanceJoint);
    EXPECT_FLOAT_EQ(rope->GetMaxLength(), 4.5f);
    EXPECT_LE(rope->GetMinLength(), b2_linearSlop);
    EXPECT_EQ(rope->GetStiffness(), 0);

    // After half a second of gravity the rope still holds bodies 1 and 3 within 4.5, plus a small
    // tolerance.
    step(30);
    EXPECT_LE(b2Distance(b1->GetWorldPoint(b2Vec2(0, 0)), b3->GetWorldPoint(b2Vec2(0, 0))), 4.5f + 0.05f);
}

TEST_F(PhysicModelTest, AJointNamingNoBodyIsDroppedAndLaterGearsCountWithoutIt) {
    const PlistValue bodies = A{body(0, 0, 0, A{box(0.5)}), body(2, 2, 0, A{circleFixture(0.5)}),
                                body(2, 4, 0, A{circleFixture(0.5)})};
    // Joint indices: "lost" names body 3 of only three bodies and is dropped outright. "typeless"
    // is kept with no library joint. That leaves hinge at 0, typeless at 1, slide at 2 and gear at
    // 3, so the gear's joint2 of 2 is slide.
    const PlistValue joints = A{
        D{{"type", "revolute"}, {"name", "lost"}, {"bodyA", 0}, {"bodyB", 3}},
        D{{"type", "revolute"}, {"name", "hinge"}, {"bodyA", 0}, {"bodyB", 1}},
        D{{"type", "mystery"}, {"name", "typeless"}, {"bodyA", 0}, {"bodyB", 2}},
        D{{"type", "prismatic"}, {"name", "slide"}, {"bodyA", 0}, {"bodyB", 2}, {"localAxisA", v2(1, 0)}},
        D{{"type", "gear"}, {"name", "gear"}, {"bodyA", 1}, {"bodyB", 2}, {"joint1", 0}, {"joint2", 2},
          {"ratio", 1.0}},
    };
    GameEnginePhysicModel* m = load("dropped", D{{"body", bodies}, {"joint", joints}});
    ASSERT_TRUE(m);
    // The four joints left are hinge, typeless, slide and gear.
    ASSERT_EQ(m->joints().size(), 4u);
    EXPECT_EQ(m->getModelJoint("lost"), nullptr);
    EXPECT_EQ(m->getJoint("typeless"), nullptr);  // kept, holding its index
    auto* gear = static_cast<b2GearJoint*>(m->getJoint("gear"));
    ASSERT_TRUE(gear);
    EXPECT_EQ(gear->GetJoint1(), m->getJoint("hinge"));
    EXPECT_EQ(gear->GetJoint2(), m->getJoint("slide"));

    // The hinge goes with its body, and the gear leaning on it before that; destroying either
    // by name afterwards must not reach the library again.
    m->destroyBody("");  // the first body without a name: the ground
    EXPECT_EQ(m->getBodiesCount(), 2);
    // Hinge and slide both hang on the ground, so all three library joints, the gear included, go
    // with it.
    EXPECT_EQ(b2world()->GetJointCount(), 0);
    EXPECT_EQ(m->getJoint("hinge"), nullptr);
    // Each name whose library joint is already gone only drops its entry; the typeless entry is
    // left.
    m->destroyJoint("hinge");
    m->destroyJoint("gear");
    m->destroyJoint("slide");
    EXPECT_EQ(m->joints().size(), 1u);
    // Stepping shows the world holds no stale joints.
    step();
}

TEST_F(PhysicModelTest, DestroyingAJointAGearLeansOnTakesTheGearFirst) {
    const PlistValue bodies = A{body(0, 0, 0, A{box(0.5)}, "ground"), body(2, 2, 0, A{circleFixture(0.5)}, "a"),
                                body(2, 4, 0, A{circleFixture(0.5)}, "b")};
    const PlistValue joints = A{
        D{{"type", "revolute"}, {"name", "hinge"}, {"bodyA", 0}, {"bodyB", 1}},
        D{{"type", "revolute"}, {"name", "hinge2"}, {"bodyA", 0}, {"bodyB", 2}},
        D{{"type", "gear"}, {"name", "gear"}, {"bodyA", 1}, {"bodyB", 2}, {"joint1", 0}, {"joint2", 1},
          {"ratio", 1.0}},
    };
    // Two revolute joints on the ground and a gear that couples them.
    GameEnginePhysicModel* m = load("gears", D{{"body", bodies}, {"joint", joints}});
    ASSERT_TRUE(m);
    EXPECT_EQ(b2world()->GetJointCount(), 3);
    m->destroyJoint("hinge");
    // Destroying hinge takes the gear with it, leaving only hinge2 in the world.
    EXPECT_EQ(b2world()->GetJointCount(), 1);
    EXPECT_EQ(m->getJoint("gear"), nullptr);
    step();
    // A body destroyed by its physic object, not through the model: the joint is found gone.
    m->getPhysicObject("b")->destroyBody();
    m->destroyJoint("hinge2");
    // The library already removed hinge2 along with body b, so destroyJoint only drops the model's
    // entry.
    EXPECT_EQ(b2world()->GetJointCount(), 0);
    step();
}

// Binds named elements from a file to members; the model fills them when loading and sets them
// back to null when it destroys the element.
class CarModel : public GameEnginePhysicModel {
public:
    GameEnginePhysicModelBody* chassis = nullptr;
    GameEnginePhysicModelFixture* tyre = nullptr;
    GameEnginePhysicModelJoint* axle = nullptr;

protected:
    // The table is static, so one copy outlives every call and is shared by all CarModel objects.
    const GameEnginePhysicModelBindings& bindableNames() const override {
        static const GameEnginePhysicModelBindings table = {
            {"chassis", bind(&CarModel::chassis)},
            {"tyre", bind(&CarModel::tyre)},
            {"axle", bind(&CarModel::axle)},
        };
        return table;
    }
};

TEST_F(PhysicModelTest, NamedElementsReachOnlyTheMembersTheClassBinds) {
    // "chassis" names the first body and also the fixture on the second body, so the binding has
    // to pick the element of the member's kind.
    const PlistValue bodies = A{
        D{{"type", 2}, {"name", "chassis"}, {"fixture", A{D{{"name", "tyre"}, {"circle", D{{"radius", 0.5}}}}}}},
        D{{"type", 2}, {"name", "wheel"}, {"position", v2(2, 0)},
          {"fixture", A{D{{"name", "chassis"}, {"circle", D{{"radius", 0.5}}}}}}},
    };
    const PlistValue joints = A{D{{"type", "revolute"}, {"name", "axle"}, {"bodyA", 0}, {"bodyB", 1}},
                                D{{"type", "weld"}, {"name", "unknownName"}, {"bodyA", 0}, {"bodyB", 1}}};
    CarModel* car = load<CarModel>("car", D{{"body", bodies}, {"joint", joints}});
    ASSERT_TRUE(car);
    EXPECT_EQ(car->chassis, car->getModelBody("chassis"));  // the fixture of that name is not a body
    // "tyre" is the fixture on the chassis body.
    EXPECT_EQ(car->tyre, car->bodies()[0]->fixtures()[0].get());
    EXPECT_EQ(car->axle, car->getModelJoint("axle"));
    // A name with no binding gives null.
    EXPECT_EQ(car->valueForKey("unknownName"), nullptr);
    car->destroyJoint("axle");
    EXPECT_EQ(car->axle, nullptr);
    car->destroyBody("chassis");
    // Destroying the chassis body also nulls the member for the fixture that lived on it.
    EXPECT_EQ(car->chassis, nullptr);
    EXPECT_EQ(car->tyre, nullptr);
    // Only the second body is left in the world.
    EXPECT_EQ(b2world()->GetBodyCount(), 1);
}

TEST_F(PhysicModelTest, UnreadableFilesLogTheirNameAndGiveNil) {
    const PlistValue good = D{{"body", A{body(2, 0, 0, A{circleFixture(0.5)})}}};
    // Enciphered with the level key instead of the model key, so it cannot be read back.
    write("wrongkey", good, kGameEngineKeyLevel);
    write("notadict", A{1, 2});
    write("good", good);
    const std::string bytes = testsupport::readFile(bundle.file("good.model"));
    testsupport::writeFile(bundle.file("cut.model"), bytes.substr(0, bytes.size() / 2));
    // Each name fails differently: wrong key, a root that is an array, half the bytes, no file at
    // all, and a path leaving the bundle. Each must log its own name and give null.
    for (const char* name : {"wrongkey", "notadict", "cut", "missing", "../good"}) {
        testsupport::LogCapture log;
        EXPECT_EQ(open(name), nullptr) << name;
        EXPECT_TRUE(log.contains(std::string("GameEnginePhysicModel: Unable to load physic model from '") + name))
            << name;
    }
    // 4 × 2^20 + 1 = 4194305 bytes, one over the limit named in the log.
    testsupport::writeFile(bundle.file("huge.model"), std::string((4u << 20) + 1, ' '));
    {
        testsupport::LogCapture log;
        EXPECT_EQ(open("huge"), nullptr);
        EXPECT_TRUE(log.contains("GameEnginePhysicModel: model 'huge' is larger than 4194304 bytes, refused"));
    }
    // None of the failed loads left a body in the world.
    EXPECT_EQ(b2world()->GetBodyCount(), 0);
    // Drains the model that modelFromFile hands back autoreleased.
    NSAutoreleasePool inner;
    // With false the file is read but not parsed, so no bodies reach the world.
    GameEnginePhysicModel* unparsed = GameEnginePhysicModel::modelFromFile("good", false);
    ASSERT_TRUE(unparsed);
    EXPECT_FALSE(unparsed->isParsed());
    EXPECT_EQ(b2world()->GetBodyCount(), 0);
}

// Each case spoils one element. The model must still load, log exactly one line naming the fault,
// keep the file's body count, and step without the library aborting.
TEST_F(PhysicModelTest, WhatTheLibraryWouldAbortOnIsRefusedAndTheRestLoads) {
    const PlistValue two = A{body(0, 0, 0, A{box(0.5)}), body(2, 2, 0, A{circleFixture(0.5)})};
    // The two standard bodies plus the one joint under test.
    auto withJoint = [&](D joint) { return PlistValue(D{{"body", two}, {"joint", A{std::move(joint)}}}); };
    // The second body, at (0, 3), carries the bad fixture followed by a good circle, so it still
    // gets a shape.
    auto withFixture = [&](D fixture) {
        return PlistValue(D{{"body", A{two[0], body(2, 0, 3, A{std::move(fixture), circleFixture(0.5)})}}});
    };
    // The extra keys overwrite or add to a plain dynamic body.
    auto withBody = [&](D extra) {
        D b{{"type", 2}, {"fixture", A{circleFixture(0.5)}}};
        for (auto& [k, v] : extra) b[k] = v;
        return PlistValue(D{{"body", A{two[0], b}}});
    };
    // A valid joint from the ground to body 1, used to fill a position in the joint list.
    const D revolute{{"type", "revolute"}, {"bodyA", 0}, {"bodyB", 1}};
    // Several cases share a message: a pulley with no ratio reads 0, and a joint naming no bodies
    // has both indices equal. "No inertia left": mass 1 at centre (2, 0) with I 1 leaves 1 - 1 × 4
    // = -3 about the centre, which the library's mass data would not accept.
    const struct {
        const char* what;
        PlistValue file;
        const char* line;
    } cases[] = {
        {"pulley ratio 0", withJoint({{"type", "pulley"}, {"bodyA", 0}, {"bodyB", 1}, {"ratio", 0.0}}), "(ratio 0)"},
        {"pulley without ratio", withJoint({{"type", "pulley"}, {"bodyA", 0}, {"bodyB", 1}}), "(ratio 0)"},
        {"one body twice", withJoint({{"type", "revolute"}, {"bodyA", 1}, {"bodyB", 1}}), "the same body"},
        {"no bodies named", withJoint({{"type", "weld"}}), "the same body"},
        {"gear over nothing",
         withJoint({{"type", "gear"}, {"bodyA", 0}, {"bodyB", 1}, {"joint1", 0}, {"joint2", 0}}),
         "names no joint"},
        {"gear over a typeless joint",
         PlistValue(D{{"body", two},
                      {"joint", A{D{{"type", "rubber"}, {"bodyA", 0}, {"bodyB", 1}}, revolute,
                                  D{{"type", "gear"}, {"bodyA", 0}, {"bodyB", 1}, {"joint1", 0}, {"joint2", 1}}}}}),
         "names a joint that was not made"},
        {"gear over a distance joint",
         PlistValue(D{{"body", two},
                      {"joint", A{D{{"type", "distance"}, {"bodyA", 0}, {"bodyB", 1}}, revolute,
                                  D{{"type", "gear"}, {"bodyA", 0}, {"bodyB", 1}, {"joint1", 1}, {"joint2", 0}}}}}),
         "neither revolute nor prismatic"},
        {"gear over a joint ending on the static body",
         PlistValue(D{{"body", two},
                      {"joint", A{D{{"type", "revolute"}, {"bodyA", 1}, {"bodyB", 0}}, revolute,
                                  D{{"type", "gear"}, {"bodyA", 0}, {"bodyB", 1}, {"joint1", 0}, {"joint2", 1}}}}}),
         "second body is not dynamic"},
        {"inverted prismatic limits",
         withJoint({{"type", "prismatic"}, {"bodyA", 0}, {"bodyB", 1}, {"lowerLimit", 1.0}, {"upperLimit", -1.0}}),
         "lower limit above"},
        {"negative spring damping",
         withJoint({{"type", "distance"}, {"bodyA", 0}, {"bodyB", 1}, {"frequency", 1.0}, {"dampingRatio", -1.0}}),
         "negative frequency or damping"},
        {"infinite anchor", withJoint({{"type", "revolute"}, {"bodyA", 0}, {"bodyB", 1}, {"anchorA", v2(1e40, 0)}}),
         "anchorA not a finite number"},
        {"one-point chain", withFixture({{"chain", D{{"vertices", vertices({0.0}, {0.0})}}}}), "needs 2 points"},
        {"chain points too close",
         withFixture({{"chain", D{{"vertices", vertices({0.0, 0.004, 1.0}, {0.0, 0.0, 0.0})}}}}), "closer than"},
        {"short y", withFixture({{"polygon", D{{"vertices", vertices({0.0, 1.0, 1.0}, {0.0, 0.0})}}}}),
         "fewer y than x"},
        {"infinite radius", withFixture({{"circle", D{{"radius", 1e40}}}}), "radius not a finite number"},
        {"negative density", withFixture({{"circle", D{{"radius", 0.5}}}, {"density", -1.0}}), "density negative"},
        {"collinear polygon",
         withFixture({{"polygon", D{{"vertices", vertices({0.0, 1.0, 2.0}, {0.0, 1.0, 2.0})}}}, {"density", 1.0}}),
         "polygon refused"},
        {"negative damping", withBody({{"linearDamping", -2.0}}), "linearDamping not usable"},
        {"infinite angle", withBody({{"angle", 1e40}}), "angle not usable"},
        {"no inertia left",
         withBody({{"massData-mass", 1.0}, {"massData-center", v2(2, 0)}, {"massData-I", 1.0}}),
         "massData refused"},
    };
    int n = 0;
    for (const auto& c : cases) {
        testsupport::LogCapture log;
        GameEnginePhysicModel* m = load("bad" + std::to_string(n++), c.file);
        ASSERT_TRUE(m) << c.what;
        // Refused fixtures and body values do not drop the body itself from the count.
        EXPECT_EQ(m->getBodiesCount(), static_cast<int32_t>(c.file["body"].size())) << c.what;
        EXPECT_TRUE(log.contains(c.line)) << c.what << ": " << (log.lines().empty() ? "" : log.lines()[0]);
        EXPECT_EQ(log.lines().size(), 1u) << c.what;
        // Stepping shows that what did load runs.
        step(3);
    }
    // A body whose mass data is usable keeps it; absent inertia reads 0 and is fine.
    GameEnginePhysicModel* m = load(
        "massy", D{{"body", A{D{{"type", 2}, {"massData-mass", 3.0}, {"massData-center", v2(0.5, 0)}}}}});
    EXPECT_FLOAT_EQ(m->bodies()[0]->body()->GetMass(), 3);
    EXPECT_FLOAT_EQ(m->bodies()[0]->body()->GetLocalCenter().x, 0.5f);
}

// ---- images, clones and the model's life ----

class PhysicModelSpriteTest : public PhysicModelTest {
protected:
    // Adds a director and sets a content scale of 1. Builds a 64x16 white texture whose left 32x16
    // is registered as "arm.png" and installs it as the default sheet.
    void SetUp() override {
        PhysicModelTest::SetUp();
        director.install();
        savedScale = globalContentScale;  // texels are points here
        globalContentScale = 1;
        ASSERT_TRUE(testsupport::ensureGLContext());
        std::vector<uint8_t> texels(64 * 16 * 4, 255);
        texture = Ref<QNTexture2D>::adopt(new QNTexture2D());
        ASSERT_TRUE(texture->initWithData(texels.data(), kQNTexture2DPixelFormat_RGBA8888, 64, 16, CGSizeMake(64, 16)));
        QNSpriteFrameCache::sharedSpriteFrameCache()->addSpriteFrame(
            QNSpriteFrame::frameWithTexture(texture, CGRectMake(0, 0, 32, 16)), "arm.png");
        savedSheet = gameEngineDefaultSpriteSheet;
        sheet = Ref<GameEngineSpriteSheet>(GameEngineSpriteSheet::spriteSheetWithTexture(texture));
        gameEngineDefaultSpriteSheet = sheet;
    }
    void TearDown() override {
        // The base teardown runs first, so models and their sprites go before the sheet and the
        // director they use.
        PhysicModelTest::TearDown();
        gameEngineDefaultSpriteSheet = savedSheet;
        sheet = nullptr;
        QNSpriteFrameCache::sharedSpriteFrameCache()->removeSpriteFrameByName("arm.png");
        // Scheduled work is dropped before the director is removed.
        director._scheduler->unscheduleAll();
        director.uninstall();
        globalContentScale = savedScale;
    }
    // Counts the sprites in the sheet's batch node; a node with no children array counts 0.
    int sheetSprites() const {
        QNArray* children = sheet->spriteBatchNode()->children();
        return children ? static_cast<int>(children->count()) : 0;
    }

    TestDirector director;
    float savedScale = 1;
    Ref<QNTexture2D> texture;
    Ref<GameEngineSpriteSheet> sheet;
    GameEngineSpriteSheet* savedSheet = nullptr;
};

TEST_F(PhysicModelSpriteTest, AnImageFollowsItsBodyFromItsCentre) {
    // Image 1 names a body that does not exist; the last image for body 0 names a frame the sheet
    // does not have.
    const PlistValue file = D{
        {"body", A{D{{"type", 2}, {"name", "arm"}, {"position", v2(3, 4)}, {"angle", 0.3},
                     {"fixture", A{circleFixture(0.5)}}}}},
        {"image", A{D{{"body", 0}, {"file", "parts/arm-hd.png"}, {"name", "armImage"}, {"center", v2(0.25, 0)},
                      {"angle", 0.2}, {"opacity", 0.5}, {"renderOrder", 3.7}},
                    D{{"body", 1}, {"file", "arm.png"}},
                    D{{"body", 0}, {"file", "parts/leg.png"}, {"name", "legImage"}}}},
    };
    GameEnginePhysicModel* m = load("arm", file);
    ASSERT_TRUE(m);
    GameEnginePhysicModelBody* b = m->getModelBody("arm");
    EXPECT_EQ(b->spriteKey(), "legImage");  // named even when the sheet has no such frame
    QNSprite* sprite = b->physicObject()->sprite();
    ASSERT_TRUE(sprite);
    // "parts/arm-hd.png" resolves to the registered "arm.png" frame, as with particle images.
    EXPECT_TRUE(sprite->isFrameDisplayed(QNSpriteFrameCache::sharedSpriteFrameCache()->spriteFrameByName("arm.png")));
    // hw = 32 * 0.125 / 2 = 2 m: 0.5 - 0.25 / 4.
    EXPECT_FLOAT_EQ(sprite->anchorPoint().x, 0.4375f);
    EXPECT_FLOAT_EQ(sprite->anchorPoint().y, 0.5f);
    // 0.5 × 255 = 127.5, cut to 127; the render order 3.7 is likewise cut to 3.
    EXPECT_EQ(sprite->opacity(), 127);
    EXPECT_EQ(sprite->zOrder(), 3);
    EXPECT_EQ(sprite->parent(), static_cast<QNNode*>(sheet->spriteBatchNode()));
    // With gravity off for this body, the tick only syncs the sprite without moving the body.
    b->physicObject()->body()->SetGravityScale(0);
    world->tick(1.0f / 60);
    // Body (3, 4) m at 8 points a metre, the inverse of 0.125, gives (24, 32).
    EXPECT_NEAR(sprite->position().x, 24, 1e-3);
    EXPECT_NEAR(sprite->position().y, 32, 1e-3);
    // The body angle plus the image angle, 0.5 rad, turned into degrees and negated for the
    // sprite.
    EXPECT_NEAR(sprite->rotation(), -(0.3f + 0.2f) * 57.29578f, 1e-3);

    // Both calls reach every sprite the model owns.
    m->setSpritesOpacity(10);
    EXPECT_EQ(sprite->opacity(), 10);
    m->setVisible(false);
    EXPECT_FALSE(sprite->visible());
}

TEST_F(PhysicModelSpriteTest, ClonesUnparsingAndReleasingTheModel) {
    // Two bodies share the name "ball": a circle at (1, 2) first, then a box at (5, 5).
    const PlistValue file = D{
        {"body", A{D{{"type", 2}, {"name", "ball"}, {"position", v2(1, 2)}, {"fixture", A{circleFixture(0.5)}}},
                   D{{"type", 0}, {"name", "floor"}, {"fixture", A{box(1)}}},
                   D{{"type", 2}, {"name", "ball"}, {"position", v2(5, 5)}, {"fixture", A{box(0.25)}}}}},
        {"joint", A{D{{"type", "revolute"}, {"bodyA", 0}, {"bodyB", 1}}}},
        {"image", A{D{{"body", 0}, {"file", "arm.png"}, {"name", "ballImage"}}}},
    };
    // Scoped pools: what a frame's pool would drain lets the released bodies and sprites go.
    GameEnginePhysicModel* m = nullptr;
    GameEnginePhysicModelBody* source = nullptr;
    {
        NSAutoreleasePool frame;
        m = load("balls", file);
        ASSERT_TRUE(m);
        EXPECT_EQ(b2world()->GetBodyCount(), 3);
        source = m->getModelBody("ball");
        // 40 points is 5 m, away from the file position, so the clone's copy of the current state
        // can be told apart from the file's.
        source->physicObject()->setPos(CGPointMake(40, 48), 30);
        source->physicObject()->setVelocity(b2Vec2(1, -2));

        // The clone takes its definition from the first "ball" in the file and its position, angle
        // and velocity from the live body, and is appended to bodies().
        GameEnginePhysicModelBody* clone = m->clonePhysicObject("ball");
        ASSERT_TRUE(clone);
        EXPECT_EQ(m->bodies().back().get(), clone);
        EXPECT_EQ(m->getBodiesCount(), 4);
        EXPECT_EQ(clone->bodyDef().position, b2Vec2(1, 2));  // the first definition of that name
        EXPECT_EQ(clone->body()->GetFixtureList()->GetType(), b2Shape::e_circle);
        EXPECT_NEAR(clone->physicObject()->getPosX(), 40, 1e-3);
        EXPECT_NEAR(clone->physicObject()->getAngleD(), 30, 1e-3);
        EXPECT_EQ(clone->body()->GetLinearVelocity(), b2Vec2(1, -2));
        ASSERT_TRUE(clone->physicObject()->sprite());
        EXPECT_NE(clone->physicObject()->sprite(), source->physicObject()->sprite());
        // The clone has a sprite of its own, so the sheet holds two.
        EXPECT_EQ(sheetSprites(), 2);
        EXPECT_EQ(m->clonePhysicObject("nobody"), nullptr);
    }

    m->setPosition(CGPointMake(8, 0));
    EXPECT_NEAR(m->getPhysicObject("floor")->getPosX(), 8, 1e-3);
    // The source was moved to 40 but reads 16, so setPosition places bodies from their file
    // positions, not their current ones.
    EXPECT_NEAR(source->physicObject()->getPosX(), 16, 1e-3);  // 8 + 1 m

    // Unparsing clears bodies, joints and sprites from the world and the sheet while the model
    // stays loaded.
    m->unparse();
    EXPECT_FALSE(m->isParsed());
    EXPECT_EQ(m->getBodiesCount(), 0);
    EXPECT_EQ(b2world()->GetBodyCount(), 0);
    EXPECT_EQ(b2world()->GetJointCount(), 0);
    EXPECT_EQ(sheetSprites(), 0);
    {
        NSAutoreleasePool frame;
        // Parsing again rebuilds from the file alone: three bodies, without the clone.
        m->parse();
        EXPECT_EQ(m->getBodiesCount(), 3);
        EXPECT_EQ(b2world()->GetBodyCount(), 3);
        EXPECT_EQ(b2world()->GetJointCount(), 1);
        EXPECT_EQ(sheetSprites(), 1);
        step();
    }

    // Dropping the last reference to the model removes everything it still had in the world and
    // the sheet.
    models.clear();
    EXPECT_EQ(b2world()->GetBodyCount(), 0);
    EXPECT_EQ(b2world()->GetJointCount(), 0);
    EXPECT_EQ(sheetSprites(), 0);
}

}  // namespace
