// The three ragdoll figures built in a real world over the generated default sheet: their bodies,
// joints and sprites against the tables, the queries game code drives them with, what release
// leaves behind, and what is refused before Box2D could abort on it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "engine/base/QNArray.h"
#include "engine/sprites/QNSprite.h"
#include "engine/sprites/QNSpriteBatchNode.h"
#include "engine/sprites/QNSpriteFrameCache.h"
#include "engine/support/matrixStack.h"
#include "framework/characters/GameEngineCharacterRagdollDetailed.h"
#include "framework/characters/GameEngineCharacterRagdollSide.h"
#include "framework/characters/GameEngineCharacterRagdollSimple.h"
#include "framework/physics/GameEnginePhysic.h"
#include "framework/physics/GameEnginePhysicWorld.h"
#include "framework/render/GameEngineSpriteSheet.h"
#include "support/GLTestContext.h"
#include "support/TestSupport.h"

namespace {

// Degrees-to-radians factor, since Box2D reports joint limits in radians; for example, -150 * kRad
// is about -2.618.
constexpr float kRad = 3.14159265f / 180;
// The plist whose frames the default sheet puts in the shared frame cache; SetUp notes whether it
// was already loaded so TearDown can put the cache back.
const char* const kList = "gameEngineSpriteSheetDefault.plist";

class RagdollTest : public ::testing::Test {
protected:
    // The load state of the cache is read before the sheet is built, because building it may add
    // the frames. Each global that is replaced (the physic and the default sheet) is saved first,
    // so TearDown can restore what other tests expect.
    void SetUp() override {
        ASSERT_TRUE(testsupport::ensureGLContext());
        cache = QNSpriteFrameCache::sharedSpriteFrameCache();
        listWasLoaded = cache->isLoaded(kList);
        savedPhysic = gameEnginePhysic;
        physic = Ref<GameEnginePhysic>::adopt(new GameEnginePhysic());
        gameEnginePhysic = physic;
        world = GameEnginePhysicWorld::worldWithGravity(CGPointMake(0, -10));
        savedSheet = gameEngineDefaultSpriteSheet;
        sheet = GameEngineSpriteSheet::spriteSheetWithFile("gameEngineSpriteSheetDefault");
        ASSERT_TRUE(sheet && sheet->spriteBatchNode());
        gameEngineDefaultSpriteSheet = sheet;
    }
    // Figures and autoreleased objects go first, then the world is dropped, so that nothing still
    // refers to the world's bodies when it goes. The saved globals are restored after the test's
    // own objects are gone.
    void TearDown() override {
        figures.clear();
        pool.reset();
        world = nullptr;
        gameEngineDefaultSpriteSheet = savedSheet;
        sheet = nullptr;
        // The registry's default sheet may share these frames: put them back as they were.
        if (listWasLoaded) cache->addSpriteFramesWithFile(kList);
        gameEnginePhysic = savedPhysic;
        freeMatrixStacks();
    }
    // Keeps a Ref to each built figure until TearDown, so draining the pool does not free it
    // mid-test; a refused build returns null and is not kept.
    template <class T>
    T* make(CGPoint position, float scale) {
        T* figure = T::ragdollWithWorld(world, position, scale);
        if (figure) figures.emplace_back(figure);
        return figure;
    }
    // Counts every body in the Box2D world, including bodies that no physic object wraps.
    int bodies() const { return world->world()->GetBodyCount(); }
    int jointsInWorld() const { return world->world()->GetJointCount(); }
    // The batch node's children are the sprites on the sheet; a null child array counts as zero.
    int sheetSprites() const {
        QNArray* c = sheet->spriteBatchNode()->children();
        return c ? static_cast<int>(c->count()) : 0;
    }
    // Only the first fixture in the body's list is looked at.
    static b2Fixture* fixture(GameEnginePhysicObject* o) { return o->body()->GetFixtureList(); }
    // Indices of the non-null joint-table slots, so a test can state which slots a figure fills
    // and which it leaves empty.
    static std::set<int> filledEntries(GameEngineCharacterRagdoll* r) {
        std::set<int> filled;
        for (int i = 0; i < GameEngineCharacterRagdoll::kJointTableSize; ++i)
            if (r->joints()[i]) filled.insert(i);
        return filled;
    }

    // Created before SetUp runs, so objects autoreleased while the world and sheet are built land
    // in this pool and are drained in TearDown.
    std::unique_ptr<NSAutoreleasePool> pool = std::make_unique<NSAutoreleasePool>();
    QNSpriteFrameCache* cache = nullptr;
    bool listWasLoaded = false;
    GameEnginePhysic* savedPhysic = nullptr;
    Ref<GameEnginePhysic> physic;
    Ref<GameEnginePhysicWorld> world;
    GameEngineSpriteSheet* savedSheet = nullptr;
    Ref<GameEngineSpriteSheet> sheet;
    std::vector<Ref<GameEngineCharacterRagdoll>> figures;
};

// Positions divide points by 8: 100/8 = 12.5 and 200/8 = 25. The chest sits 28 table units times
// 0.285 below, so its y is (200 - 7.98)/8 ≈ 24.0025.
TEST_F(RagdollTest, SideFigureFollowsItsTables) {
    auto* r = make<GameEngineCharacterRagdollSide>(CGPointMake(100, 200), 1);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->hasPhysics());
    EXPECT_EQ(r->physicsWorld(), world.get());
    EXPECT_FLOAT_EQ(r->Head()->body()->GetPosition().x, 12.5f);
    EXPECT_FLOAT_EQ(r->Head()->body()->GetPosition().y, 25);
    EXPECT_FLOAT_EQ(fixture(r->Head())->GetShape()->m_radius, 0.4453125f);
    EXPECT_FLOAT_EQ(r->Chest()->body()->GetPosition().y, (200 - 28 * 0.285f) / 8);

    // There are 12 physic objects but 14 bodies: the two extra bodies are the feet that the ankles
    // hold, and no physic object wraps them. Slot 11 of the joint table stays empty.
    EXPECT_EQ(r->physicObjects()->count(), 12u);
    EXPECT_EQ(r->physicObjects()->objectAtIndex(0), r->Head());
    EXPECT_EQ(r->physicObjects()->objectAtIndex(11), r->RCalf());
    EXPECT_EQ(bodies(), 14);
    EXPECT_EQ(jointsInWorld(), 13);
    EXPECT_EQ(filledEntries(r), (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13}));
    EXPECT_EQ(r->joints()[0], r->UpperNeck());
    EXPECT_EQ(r->joints()[12], r->LAnkle());
    EXPECT_EQ(r->LFoot(), nullptr);
    EXPECT_EQ(r->RFoot(), nullptr);
    EXPECT_EQ(r->LWrist(), nullptr);
    // With no hands or feet on this figure, the extremity queries answer with the forearm and the
    // calf.
    EXPECT_EQ(r->LTop(), r->LForearm());
    EXPECT_EQ(r->RBottom(), r->RCalf());
    // The ankles hold bare foot bodies.
    EXPECT_EQ(b2BodyObject(r->LAnkle()->GetBodyB()), nullptr);

    // The shoulders hang at different points; limits in radians.
    EXPECT_FLOAT_EQ(r->LShoulder()->GetAnchorA().x, (100 - 3 * 0.285f) / 8);
    // The left anchor is 3 units in, (100 - 0.855)/8 ≈ 12.393, and the right one is 12 units in,
    // (100 - 3.42)/8 ≈ 12.0725.
    EXPECT_FLOAT_EQ(r->RShoulder()->GetAnchorA().x, (100 - 12 * 0.285f) / 8);
    EXPECT_NEAR(r->LKnee()->GetLowerLimit(), -150 * kRad, 1e-5);
    EXPECT_TRUE(r->LKnee()->IsLimitEnabled());
    EXPECT_FALSE(r->LKnee()->IsMotorEnabled());

    // In Box2D a negative group index stops fixtures of the same group from colliding. A mask of
    // 0xFFFD clears bit 2, which is the arm's own category.
    const b2Filter arm = fixture(r->LUpperArm())->GetFilterData();
    EXPECT_EQ(arm.categoryBits, 2);
    EXPECT_EQ(arm.maskBits, 0xFFFD);
    EXPECT_EQ(arm.groupIndex, -1);
    // The left thigh and the right calf are 0.9 times the base density: 1.5 * 0.9 = 1.35.
    EXPECT_FLOAT_EQ(fixture(r->LThigh())->GetDensity(), 1.5f * 0.9f);
    EXPECT_FLOAT_EQ(fixture(r->RThigh())->GetDensity(), 1.5f);
    EXPECT_FLOAT_EQ(fixture(r->RCalf())->GetDensity(), 1.5f * 0.9f);
    EXPECT_FLOAT_EQ(fixture(r->Chest())->GetFriction(), 0.4f);

    // Dressed in table order; the sprites follow their bodies.
    ASSERT_EQ(r->sprites()->count(), 12u);
    EXPECT_EQ(sheetSprites(), 12);
    EXPECT_EQ(r->Head()->sprite(), r->sprites()->objectAtIndex(0));
    EXPECT_EQ(r->RCalf()->sprite(), r->sprites()->objectAtIndex(11));
    // After one second of ticks under gravity of -10 the head has fallen. Its sprite is placed at
    // the body's position times 8.
    for (int i = 0; i < 60; ++i) world->tick(1 / 60.0f);
    const b2Vec2 head = r->Head()->body()->GetPosition();
    EXPECT_LT(head.y, 25);
    EXPECT_NEAR(r->Head()->sprite()->position().y, head.y * 8, 1e-3);
    // The figure reports the stomach's position as its own.
    EXPECT_NEAR(r->getPosX(), r->Stomach()->getPosX(), 1e-6);
}

// Built at the origin, so the left parts are at -x of the right ones. Mirroring a revolute limit
// swaps and negates it: left lower = -(right upper).
TEST_F(RagdollTest, SimpleFigureIsMirrored) {
    auto* r = make<GameEngineCharacterRagdollSimple>(CGPointZero, 1);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->physicObjects()->count(), 12u);
    // There are 11 joints in slots 0 to 10. Default collision filtering applies: group 0, category
    // 1.
    EXPECT_EQ(jointsInWorld(), 11);
    EXPECT_EQ(filledEntries(r), (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(fixture(r->LUpperArm())->GetFilterData().groupIndex, 0);
    EXPECT_EQ(fixture(r->LUpperArm())->GetFilterData().categoryBits, 1);

    const std::pair<GameEnginePhysicObject*, GameEnginePhysicObject*> parts[] = {
        {r->LUpperArm(), r->RUpperArm()}, {r->LForearm(), r->RForearm()},
        {r->LThigh(), r->RThigh()},       {r->LCalf(), r->RCalf()}};
    for (const auto& [l, rr] : parts) {
        EXPECT_FLOAT_EQ(l->body()->GetPosition().x, -rr->body()->GetPosition().x);
        EXPECT_FLOAT_EQ(l->body()->GetPosition().y, rr->body()->GetPosition().y);
    }
    const std::pair<b2RevoluteJoint*, b2RevoluteJoint*> joints[] = {
        {r->LShoulder(), r->RShoulder()}, {r->LElbow(), r->RElbow()}, {r->LHip(), r->RHip()}, {r->LKnee(), r->RKnee()}};
    for (const auto& [l, rr] : joints) {
        // Only the shoulder pair gets its own trace label; the other pairs share "other".
        SCOPED_TRACE(l->GetBodyB() == r->LUpperArm()->body() ? "shoulder" : "other");
        EXPECT_FLOAT_EQ(l->GetAnchorA().x, -rr->GetAnchorA().x);
        EXPECT_FLOAT_EQ(l->GetAnchorA().y, rr->GetAnchorA().y);
        EXPECT_NEAR(l->GetLowerLimit(), -rr->GetUpperLimit(), 1e-6);
        EXPECT_NEAR(l->GetUpperLimit(), -rr->GetLowerLimit(), 1e-6);
    }
    EXPECT_EQ(r->sprites()->count(), 12u);
}

// At scale 2 the head's radius is 0.69. The head's x is 80/8 = 10 plus an offset of 0.022 * 6 =
// 0.132.
TEST_F(RagdollTest, DetailedFigureAtScaleTwo) {
    auto* r = make<GameEngineCharacterRagdollDetailed>(CGPointMake(80, 40), 2);
    ASSERT_TRUE(r);
    EXPECT_NEAR(fixture(r->Head())->GetShape()->m_radius, 0.69f, 1e-6);
    EXPECT_FLOAT_EQ(r->Head()->body()->GetPosition().x, 10 + 0.022f * 6);
    // Here every part has a physic object, so there are as many bodies as objects (17). The 16
    // joints fill slots 0 to 15, and slot 16 is left null.
    EXPECT_EQ(r->physicObjects()->count(), 17u);
    EXPECT_EQ(r->physicObjects()->objectAtIndex(0), r->LFoot());
    EXPECT_EQ(r->physicObjects()->objectAtIndex(16), r->RHand());
    EXPECT_EQ(bodies(), 17);
    EXPECT_EQ(jointsInWorld(), 16);
    EXPECT_EQ(filledEntries(r).size(), 16u);
    EXPECT_EQ(r->joints()[16], nullptr);
    // The elbows are not mirrored: the left one bends from -60° to 180°, the right one from -160°
    // to 0°.
    EXPECT_NEAR(r->LElbow()->GetLowerLimit(), -60 * kRad, 1e-5);
    EXPECT_NEAR(r->LElbow()->GetUpperLimit(), 180 * kRad, 1e-5);
    EXPECT_NEAR(r->RElbow()->GetLowerLimit(), -160 * kRad, 1e-5);
    EXPECT_NEAR(r->RElbow()->GetUpperLimit(), 0, 1e-6);
    EXPECT_EQ(r->UpperNeck()->GetBodyA(), r->Chest()->body());  // the head hangs on the chest
    EXPECT_FLOAT_EQ(fixture(r->Pelvis())->GetDensity(), 2);
    EXPECT_EQ(static_cast<const b2PolygonShape*>(fixture(r->LFoot())->GetShape())->m_count, 5);
    EXPECT_EQ(r->LTop(), r->LHand());
    EXPECT_EQ(r->RBottom(), r->RFoot());
    // The detailed figure takes its position from the chest, where the side figure takes it from
    // the stomach.
    EXPECT_EQ(r->getPos().x, r->Chest()->getPos().x);
    ASSERT_EQ(r->sprites()->count(), 17u);
    EXPECT_EQ(r->LThigh()->sprite(), r->sprites()->objectAtIndex(0));
    EXPECT_EQ(r->RHand()->sprite(), r->sprites()->objectAtIndex(16));
    EXPECT_FLOAT_EQ(r->Head()->sprite()->scaleX(), 2);
}

// A null argument is compared against the figure's own missing parts. For the side figure, null is
// refused as a joint, accepted as a ground-touching part, and refused for force.
TEST_F(RagdollTest, QueriesCompareAgainstTheFigure) {
    auto* r = make<GameEngineCharacterRagdollSide>(CGPointMake(100, 200), 1);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->canSolveJoint(nullptr));  // matches the missing wrists
    EXPECT_FALSE(r->canSolveJoint(r->LElbow()));
    EXPECT_TRUE(r->canSolveJoint(r->LKnee()));
    EXPECT_TRUE(r->isPhysicObjectAllowedTouchGround(nullptr));  // matches the missing feet
    EXPECT_TRUE(r->isPhysicObjectAllowedTouchGround(r->LCalf()));
    EXPECT_FALSE(r->isPhysicObjectAllowedTouchGround(r->Head()));
    EXPECT_FALSE(r->canApplyForceToPhysicObject(r->Head()));
    EXPECT_FALSE(r->canApplyForceToPhysicObject(nullptr));
    EXPECT_TRUE(r->canApplyForceToPhysicObject(r->Chest()));
    EXPECT_FALSE(r->canChangeDampingForPhysicObject(r->RThigh()));
    EXPECT_TRUE(r->canChangeDampingForPhysicObject(r->LForearm()));
    EXPECT_FALSE(r->hasPhysicObjectReducedForce(r->Chest()));

    // Only the right shoulder and the right elbow lose their limits; every other joint in the
    // table keeps them.
    r->enableArmLimits(false);
    for (int j = 0; j < static_cast<int>(RagdollJoint::Count); ++j) {
        b2RevoluteJoint* joint = r->joint(static_cast<RagdollJoint>(j));
        if (!joint) continue;
        const bool rightArm = joint == r->RShoulder() || joint == r->RElbow();
        EXPECT_EQ(joint->IsLimitEnabled(), !rightArm) << j;
    }

    // A velocity of (0, -5) gives atan2(-5, 0) = -90°, a y speed of -5 and a magnitude of 5.
    r->Chest()->body()->SetLinearVelocity(b2Vec2(0, -5));
    EXPECT_FLOAT_EQ(r->getMovementAngleD(), -90);
    EXPECT_FLOAT_EQ(r->getSpeedY(), -5);
    EXPECT_FLOAT_EQ(r->getSpeed(), 5);
    r->reduceSpeedYWithFactor(0.5f);  // no hands on this figure

    // The hand's whole velocity is scaled, not only its y part: (4, -2) * 0.5 gives (2, -1).
    auto* d = make<GameEngineCharacterRagdollDetailed>(CGPointMake(300, 200), 1);
    d->LHand()->body()->SetLinearVelocity(b2Vec2(4, -2));
    d->reduceSpeedYWithFactor(0.5f);
    EXPECT_FLOAT_EQ(d->LHand()->body()->GetLinearVelocity().x, 2);
    EXPECT_FLOAT_EQ(d->LHand()->body()->GetLinearVelocity().y, -1);
    EXPECT_TRUE(d->canSolveJoint(nullptr));  // every listed joint is there
    // On the detailed figure the right wrist loses its limit too, while the left wrist keeps it.
    d->enableArmLimits(false);
    EXPECT_FALSE(d->RWrist()->IsLimitEnabled());
    EXPECT_TRUE(d->LWrist()->IsLimitEnabled());
}

// A joint and a body are destroyed behind the figure's back before it is released. After that the
// world must still end empty of bodies, joints and sprites.
TEST_F(RagdollTest, ReleaseLeavesNothingBehind) {
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        {
            // This pool drains at the end of the block, so the autoreleased figure is freed there
            // rather than at TearDown.
            NSAutoreleasePool inner;
            Ref<GameEngineCharacterRagdoll> r;
            if (kind == 0) r = GameEngineCharacterRagdollSide::ragdollWithWorld(world, CGPointMake(100, 200), 1);
            if (kind == 1) r = GameEngineCharacterRagdollSimple::ragdollWithWorld(world, CGPointMake(100, 200), 1);
            if (kind == 2) r = GameEngineCharacterRagdollDetailed::ragdollWithWorld(world, CGPointMake(100, 200), 1);
            ASSERT_TRUE(r);
            EXPECT_GT(sheetSprites(), 0);
            // Game code broke a joint; Box2D removes a knee with its calf's body.
            world->world()->DestroyJoint(r->LHip());
            world->world()->DestroyBody(r->RCalf()->body());
            // Clears the object's pointer to the body that was just destroyed.
            r->RCalf()->setBody(nullptr);
            world->tick(1 / 60.0f);
        }
        EXPECT_EQ(bodies(), 0);
        EXPECT_EQ(jointsInWorld(), 0);
        EXPECT_EQ(sheetSprites(), 0);
    }
}

// The base class is initialised by hand and released by hand, because make() is only used for
// subclasses. It has physics but no parts, so every part query is null and its position and angle
// are 0.
TEST_F(RagdollTest, BaseRagdollBuildsNothing) {
    auto* r = new GameEngineCharacterRagdoll();
    ASSERT_TRUE(r->initWithWorld(world, CGPointZero, 1));
    EXPECT_TRUE(r->hasPhysics());
    EXPECT_EQ(r->physicObjects()->count(), 0u);
    EXPECT_EQ(r->sprites()->count(), 0u);
    EXPECT_TRUE(filledEntries(r).empty());
    for (int p = 0; p < static_cast<int>(RagdollPart::Count); ++p) EXPECT_EQ(r->part(static_cast<RagdollPart>(p)), nullptr);
    EXPECT_EQ(r->getPos().x, 0);
    EXPECT_EQ(r->getMovementAngleD(), 0);
    r->release();
    EXPECT_EQ(bodies(), 0);
}

// Zero, negative, NaN and infinite scales are refused with a "scale" line. 1e-30 passes that check
// and is refused later with a "refused" line. The log must also name the detailed class, which is
// built after the side one.
TEST_F(RagdollTest, RefusedBuildsMakeNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        float scale;
        const char* line;
    };
    const Case cases[] = {{0, "scale"}, {-1, "scale"}, {nan, "scale"}, {inf, "scale"}, {1e-30f, "refused"}};
    testsupport::LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        log.clear();
        EXPECT_EQ(make<GameEngineCharacterRagdollSide>(CGPointZero, c.scale), nullptr);
        EXPECT_EQ(make<GameEngineCharacterRagdollDetailed>(CGPointZero, c.scale), nullptr);
        EXPECT_TRUE(log.contains(c.line));
        EXPECT_TRUE(log.contains("GameEngineCharacterRagdollDetailed: "));
    }
    // A null world and a NaN position are refused too, and nothing is left in the world or on the
    // sheet.
    EXPECT_EQ(GameEngineCharacterRagdollSimple::ragdollWithWorld(nullptr, CGPointZero, 1), nullptr);
    EXPECT_EQ(make<GameEngineCharacterRagdollSimple>(CGPointMake(nan, 0), 1), nullptr);
    EXPECT_EQ(bodies(), 0);
    EXPECT_EQ(sheetSprites(), 0);
}

// A ground whose first contact tries to build a figure and releases another one, inside the step.
class StepDelegate : public NSObject, public GameEnginePhysicCollisionDelegate {
public:
    GameEnginePhysicWorld* world = nullptr;
    GameEngineCharacterRagdoll* victim = nullptr;
    bool tried = false;
    GameEngineCharacterRagdoll* built = nullptr;
    // Acts on the first contact only. It tries to build a new figure and releases the victim while
    // the world is still inside its step.
    void collisionWith(GameEnginePhysicObject*, b2Contact*) override {
        if (tried) return;
        tried = true;
        built = GameEngineCharacterRagdollSide::ragdollWithWorld(world, CGPointMake(100, 400), 1);
        if (victim) victim->release();
        victim = nullptr;
    }
};

// The detailed figure drops onto a static ground box. Draining the pool leaves the delegate's
// retain as its last reference. Once the contact fires, the build is refused and logged, and only
// the ground's body remains, so the victim's bodies and joints were removed once the step ended.
TEST_F(RagdollTest, InsideAStepNothingIsBuiltAndReleaseWaits) {
    Ref<StepDelegate> delegate = Ref<StepDelegate>::adopt(new StepDelegate());
    delegate->world = world;
    {
        Ref<GameEnginePhysicObject> ground = GameEnginePhysicObject::objectWithDelegate(delegate.get());
        ground->createBoxBody(world, CGPointMake(100, 0), 200, 8, 0, 0.5f, 0, true, false);
        auto* figure = GameEngineCharacterRagdollDetailed::ragdollWithWorld(world, CGPointMake(100, 20), 1);
        ASSERT_TRUE(figure);
        figure->retain();
        delegate->victim = figure;  // its only reference once the pool is drained
        pool.reset();
        pool = std::make_unique<NSAutoreleasePool>();
        testsupport::LogCapture log;
        // Ticking stops at the first contact or after 120 ticks, which is two seconds.
        for (int i = 0; i < 120 && !delegate->tried; ++i) world->tick(1 / 60.0f);
        ASSERT_TRUE(delegate->tried);
        EXPECT_EQ(delegate->built, nullptr);
        EXPECT_TRUE(log.contains("GameEngineCharacterRagdollSide: cannot build inside a world step"));
        EXPECT_EQ(bodies(), 1);
        EXPECT_EQ(jointsInWorld(), 0);
        EXPECT_EQ(sheetSprites(), 0);
    }
}

}  // namespace
