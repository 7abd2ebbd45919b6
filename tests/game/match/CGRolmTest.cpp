// Player figures: creation, colours, projection, drawing, poses and the per-frame animation, on a
// private world and batch (no match), as the shirt screen uses them.
#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <cmath>
#include <memory>
#include <string>

#include "engine/base/QNArray.h"
#include "engine/base/QNDirector.h"
#include "engine/gl/QNGLView.h"
#include "engine/sprites/QNSprite.h"
#include "engine/sprites/QNSpriteBatchNode.h"
#include "game/match/CGOptions.h"
#include "game/match/CGRandom.h"
#include "game/match/CGRolm.h"
#include "support/GLTestContext.h"
#include "tests/game/match/MatchTestSupport.h"

namespace {

// The option globals the figures read, put back after each test.
struct SavedOptions {
    // Copies the globals when constructed and writes them back when destroyed; as a fixture member
    // it brackets SetUp, the test body and TearDown.
    int t1 = team1, t2 = team2, a1 = team1Away, a2 = team2Away, street = streetMode;
    ~SavedOptions() {
        team1 = t1, team2 = t2, team1Away = a1, team2Away = a2, streetMode = street;
    }
};

long halfRandom() { return 1L << 30; }  // r = 0.5, s = 0

// Each test gets a GL context, a 480 by 320 view, a fixed random source, a sprite batch and a
// fresh physics world; TearDown clears the view and the random source.
class FigureTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(testsupport::ensureGLContext(480, 320), nullptr);
        // A phone-sized window: figures beyond its width are off screen.
        QNDirector::sharedDirector()->setView(QNGLView::viewWithFrame(CGRectMake(0, 0, 480, 320)));
        // Every draw from the game's random source returns 1 << 30, so poses and colours come out
        // the same on every run.
        setCGRandomSource(halfRandom);
        // One figure adds 17 sprites to this batch.
        batch = QNSpriteBatchNode::batchNodeWithFile("Rolm_.png", 20);
        ASSERT_TRUE(batch);
        newWorld();
    }
    void TearDown() override {
        setCGRandomSource(nullptr);
        QNDirector::sharedDirector()->setView(nullptr);
    }

    // The match's world: built without gravity, the ground a wide static box.
    void newWorld() {
        world = std::make_unique<b2World>(b2Vec2(0, 0));
        b2BodyDef groundDef;
        b2Body* ground = world->CreateBody(&groundDef);
        b2PolygonShape box;
        // The ground box is centred on the origin with a half-height of 0.25, so its top is at y
        // 0.25.
        box.SetAsBox(200, 0.25f);
        b2FixtureDef fixture;
        fixture.shape = &box;
        fixture.friction = 5;
        fixture.density = 1;
        ground->CreateFixture(&fixture);
    }

    // A figure made as the match makes figure `ki`, parked after gravity is switched on.
    void make(CGRolm& r, int ki) {
        r.defaults();
        r.KI = ki;
        r.life = ki;
        r.team = ki < 11 ? 1 : 2;
        // Figures are created 50 apart in x (50 × (ki + 1)), so several in one world do not
        // overlap.
        r.create(batch.get(), world.get(), 50.0f * float(ki + 1), 0);
        r.resetJoints();
        // The pose is stored while the world has no gravity, before anything can fall; parking
        // later relies on it.
        r.storeInitialPose();
        world->SetGravity(b2Vec2(0, -70));
        r.placeAt(800, 100);
        r.resetJoints();
    }
    // One frame as the match runs it: physics, then the figure.
    void frame(CGRolm& r) {
        // Physics runs first, so updateCounters and animate read this frame's bodies; draw comes
        // last and projects the result.
        world->Step(1.0f / 60.0f, 4, 4);
        r.updateCounters();
        r.animate();
        r.draw();
    }
    // Counts the world's joints of one type by walking Box2D's joint list.
    int joints(b2JointType type) const {
        int n = 0;
        for (const b2Joint* j = world->GetJointList(); j; j = j->GetNext()) n += j->GetType() == type;
        return n;
    }

    SavedOptions saved;
    Ref<QNSpriteBatchNode> batch;
    std::unique_ptr<b2World> world;
};

// Reads the tint of one part's sprite.
_qnColor3B colourOf(const CGRolm& r, int part) { return r._part3d[part]->color(); }

void expectColour(_qnColor3B c, int r, int g, int b, const std::string& what) {
    EXPECT_EQ(int(c.r), r) << what;
    EXPECT_EQ(int(c.g), g) << what;
    EXPECT_EQ(int(c.b), b) << what;
}

}  // namespace

TEST(FigureProjection, PitchPointsBendTowardTheViewer) {
    struct Case {
        float x, z, sx, sy;
    } cases[] = {
        {-494, 214, -442.4312f, 191.6605f},  // far corner: shrunk by the depth, no bend at the touchline
        {494, -214, 545.5688f, -236.3395f},  // near corner
        {0, 0, 0, 0},
        {494, 0, 487.8857f, 0},  // goal line on the halfway depth: bent inward by 214/35
    };
    // Each point goes through projectPoint: the centre maps to the origin, and depth shrinks and
    // shifts the corners.
    for (const Case& c : cases) {
        const CGPoint p = projectPoint(c.x, c.z);
        EXPECT_NEAR(p.x, c.sx, 1e-3) << c.x << ", " << c.z;
        EXPECT_NEAR(p.y, c.sy, 1e-3) << c.x << ", " << c.z;
    }
}

TEST_F(FigureTest, CreationBuildsTheRagdollAndParkingDisablesIt) {
    CGRolm r;
    r.defaults();
    r.create(batch.get(), world.get(), 50, 0);
    // The ground body plus 14 figure bodies, joined by 12 revolute joints and one weld.
    EXPECT_EQ(world->GetBodyCount(), 1 + 14);
    EXPECT_EQ(joints(e_revoluteJoint), 12);
    EXPECT_EQ(joints(e_weldJoint), 1);
    EXPECT_EQ(r.bb1, nullptr);
    // Before parking only bb2 exists; bb1 and the hand joints are still null.
    EXPECT_NE(r.bb2, nullptr);
    EXPECT_EQ(r.hand1, nullptr);
    EXPECT_EQ(r.hand2, nullptr);
    EXPECT_EQ(r.a3h1, nullptr);
    EXPECT_EQ(r.a4h2, nullptr);
    // Two shadows, two markers and 13 parts.
    EXPECT_EQ(batch->children()->count(), 17u);
    // 0.1745 rad is 10 degrees: the body starts turned by that much.
    EXPECT_FLOAT_EQ(r.body->GetAngle(), 0.1745f);
    EXPECT_FLOAT_EQ(r.body1->GetLinearDamping(), 2.0f);
    // Damping differs by part: 2 on body1, none on leg3.
    EXPECT_FLOAT_EQ(r.leg3->GetLinearDamping(), 0.0f);

    r.storeInitialPose();
    r.placeAt(800, 100);
    // Parking adds the second weld, bb1, and switches physics off.
    EXPECT_EQ(joints(e_weldJoint), 2);
    EXPECT_NE(r.bb1, nullptr);
    EXPECT_NE(r.bb2, nullptr);
    EXPECT_FALSE(r.isPhysicActive);
    for (int k = 0; k < CGRolm::kBodyCount; ++k) {
        b2Body* b = r.bodyAt(k);
        ASSERT_NE(b, nullptr) << k;
        EXPECT_FALSE(b->IsEnabled()) << k;
        // Both offsets are the parked point divided by 32, 800/32 = 25 and 100/32 = 3.125, added
        // to each body's stored initial position.
        EXPECT_NEAR(b->GetPosition().x, r.initPosX[k] + 25, 1e-4) << k;
        EXPECT_NEAR(b->GetPosition().y, r.initPosY[k] + 3.125f, 1e-4) << k;
    }
    EXPECT_NEAR(r.initPosY[2], 0.25f, 1e-6);  // body1, created at y 0
    // Parking again re-makes the welds rather than adding more.
    r.placeAt(800, 100);
    EXPECT_EQ(joints(e_weldJoint), 2);
}

TEST_F(FigureTest, ColoursComeFromTheSideRowWithDarkerThighs) {
    team1 = 12;  // home (0, 60, 195), away (255, 255, 255)
    team2 = 0;   // home (106, 181, 255), away (0, 43, 85)
    struct Case {
        const char* what;
        int ki, away1, away2, street;
        bool active;
        int chest[3], thigh[3];
    } cases[] = {
        // 0.65 * 60 is 39 in double precision (38 in float).
        {"team 1 home", 5, 0, 0, 0, true, {0, 60, 195}, {0, 39, 126}},
        {"team 1 away", 5, 1, 0, 0, true, {255, 255, 255}, {165, 165, 165}},
        {"team 2 home", 15, 1, 0, 0, true, {106, 181, 255}, {68, 117, 165}},
        {"team 2 away", 15, 0, 1, 0, true, {0, 43, 85}, {0, 27, 55}},
        {"goalkeeper", 11, 0, 1, 0, true, {30, 30, 30}, {30, 30, 30}},
        {"inactive, normal match", 5, 0, 0, 0, false, {0, 60, 195}, {0, 39, 126}},
        {"bench of a street match", 5, 0, 0, 1, false, {35, 35, 35}, {35, 35, 35}},
        {"goalkeeper on a street bench", 0, 0, 0, 1, false, {35, 35, 35}, {35, 35, 35}},
    };
    // Thighs are 0.65 of the chest colour, truncated: 195 × 0.65 = 126.75 gives 126, 255 gives 165
    // and 181 gives 117. Each side reads its own away flag, so team 2 home applies although team 1
    // is away. Goalkeepers (figures 0 and 11) and a street bench get flat greys whatever the team.
    for (const Case& c : cases) {
        team1Away = c.away1, team2Away = c.away2, streetMode = c.street;
        CGRolm r;
        r.defaults();
        r.KI = c.ki;
        r.team = c.ki < 11 ? 1 : 2;
        r.active = c.active;
        // The colours are checked straight after create, with no world.
        r.create(batch.get(), nullptr, 0, 0);
        for (int part : {CGRolm::kBody1, CGRolm::kBody2, CGRolm::kArm1, CGRolm::kArm2})
            expectColour(colourOf(r, part), c.chest[0], c.chest[1], c.chest[2], c.what);
        for (int part : {CGRolm::kLeg1, CGRolm::kLeg2})
            expectColour(colourOf(r, part), c.thigh[0], c.thigh[1], c.thigh[2], c.what);
        // Lower legs, forearms and feet are black, and the head is white, in every case.
        for (int part : {CGRolm::kLeg3, CGRolm::kLeg4, CGRolm::kArm3, CGRolm::kArm4, CGRolm::kFoot1, CGRolm::kFoot2})
            expectColour(colourOf(r, part), 0, 0, 0, c.what);
        expectColour(colourOf(r, CGRolm::kHead), 255, 255, 255, c.what);
    }
}

TEST_F(FigureTest, HeadPictureFollowsTheFacing) {
    CGRolm r;
    make(r, 3);
    struct Case {
        float facing;
        int picture;
    } cases[] = {{0, 8}, {7, 9}, {-90, 40}, {223, 39}, {224, 40}, {300, 40}, {-359.5f, 8}, {-7.5f, 40}, {720, 8}};
    // Facing wraps by 360, so -359.5 and 720 give the picture of 0, and 224 through 300 share
    // picture 40. Picture 9 is cut at trunc(500 - 112.5) = 387.
    for (const Case& c : cases) {
        r.rot3dnow = c.facing;
        r.draw();
        // inxHeadLast remembers the picture last cut.
        EXPECT_EQ(r.inxHeadLast, c.picture) << c.facing;
        const CGRect cut = r._part3d[CGRolm::kHead]->textureRect();
        EXPECT_EQ(cut.origin.x, std::trunc(500 - 12.5f * float(c.picture))) << c.facing;
        EXPECT_EQ(cut.origin.y, 188) << c.facing;
        EXPECT_EQ(cut.size.width, 12) << c.facing;
    }
}

TEST_F(FigureTest, StandingFigureIsDrawnUprightAboveItsShadow) {
    CGRolm r;
    make(r, 2);
    r.pos3d = b2Vec3(100, 0, 50);
    r.runTo = r.pos3d;
    // Thirty frames let the body settle before the parts are compared.
    for (int i = 0; i < 30; ++i) frame(r);
    EXPECT_TRUE(r.onScreenLast);
    auto y = [&](int part) { return r._part3d[part]->position().y; };
    EXPECT_GT(y(CGRolm::kHead), y(CGRolm::kBody1));
    EXPECT_GT(y(CGRolm::kBody1), y(CGRolm::kBody2));
    EXPECT_GT(y(CGRolm::kBody2), y(CGRolm::kLeg1));
    EXPECT_GT(y(CGRolm::kLeg1), y(CGRolm::kLeg3));
    EXPECT_GT(y(CGRolm::kLeg3), y(CGRolm::kFoot1));
    // The shadow sits on the projected ground point of (100, 50), within a pixel across and two
    // up.
    const CGPoint ground = projectPoint(100, 50);
    EXPECT_NEAR(r.shadow->position().x, ground.x, 1.0f);
    EXPECT_NEAR(r.shadow->position().y, ground.y, 2.0f);
    EXPECT_NEAR(r.pos2dfoot.x, r.shadow->position().x, 1e-4);
    EXPECT_LT(y(CGRolm::kFoot1), ground.y + 8);
    // Nearer figures (smaller z) are drawn over farther ones.
    EXPECT_GT(r._part3d[CGRolm::kBody1]->zOrder(), -100 * 50 - 20);
    EXPECT_LT(r._part3d[CGRolm::kBody1]->zOrder(), -100 * 50 + 20);
}

TEST_F(FigureTest, OffScreenFigureIsHiddenOnceAndKeepsItsHeadPicture) {
    CGRolm r;
    make(r, 4);
    r.pos3d = b2Vec3(100, 0, 0);
    r.runTo = r.pos3d;
    frame(r);
    ASSERT_TRUE(r.onScreenLast);
    const CGPoint legBefore = r._part3d[CGRolm::kLeg1]->position();

    // x 5000 is well past the 480-wide view.
    r.pos3d = b2Vec3(5000, 0, 0);
    r.runTo = r.pos3d;
    r.rot3dnow = r.rot3d = 7;
    frame(r);
    EXPECT_FALSE(r.onScreenLast);
    // Every part and both shadows are hidden, and the parts keep their last positions instead of
    // being moved.
    for (int i = 0; i < CGRolm::kPartCount; ++i) EXPECT_FALSE(r._part3d[i]->visible()) << i;
    EXPECT_FALSE(r.shadow->visible());
    EXPECT_FALSE(r.shadow2->visible());
    EXPECT_EQ(r._part3d[CGRolm::kLeg1]->position().x, legBefore.x);
    // The head picture is still chosen while hidden: facing 7 gives 9, as in the head test.
    EXPECT_EQ(r.inxHeadLast, 9);

    r.pos3d = b2Vec3(120, 0, 0);
    r.runTo = r.pos3d;
    frame(r);
    EXPECT_TRUE(r.onScreenLast);
    // Back on screen, visibility is restored and the parts move again.
    for (int i = 0; i < CGRolm::kPartCount; ++i) EXPECT_TRUE(r._part3d[i]->visible()) << i;
    EXPECT_TRUE(r.shadow->visible());
    EXPECT_NE(r._part3d[CGRolm::kLeg1]->position().x, legBefore.x);
}

TEST_F(FigureTest, WalksRunsAndSprintsByDistance) {
    struct Case {
        const char* what;
        float dx, dz;
        int role;
        float speed;
        bool dontWalk, dontRun;
        float stepX, stepZ;  // movement in the first frame
    } cases[] = {
        {"one unit: steps 0.2", 1, 0, 2, 1, false, false, 0.2f, 0},
        {"exactly two: stands", 2, 0, 2, 1, false, false, 0, 0},
        {"walk", 30, 0, 2, 1, false, false, 1, 0},
        {"run", 100, 0, 2, 1.5f, false, false, 1.4f, 0},
        {"sprint", -150, 0, 2, 1.5f, false, false, -2.7f, 0},
        {"goalkeeper sprints short", 6, 8, 1, 1.5f, false, false, 1.8f * 1.5f * 0.6f, 1.8f * 0.8f},
        {"dontWalk sprints", 10, 0, 2, 1, true, false, 1.8f, 0},
        {"dontRun walks", 200, 0, 2, 1, true, true, 1, 0},
    };
    // Each figure starts at (10, 0, 20), and only the first frame's step is measured. A single
    // unit is covered by 0.2, at exactly 2 away the figure does not move, 30 walks at 1, 100 runs
    // at 1.4 and 150 sprints at 1.8 × speed 1.5 = 2.7. dontWalk turns the 10-unit walk into a
    // sprint; with dontRun as well, 200 away only walks.
    for (const Case& c : cases) {
        CGRolm r;
        r.defaults();
        r.resetJoints();
        r.role = c.role;
        r.speed = c.speed;
        r.dontWalk = c.dontWalk;
        r.dontRun = c.dontRun;
        r.pos3d = b2Vec3(10, 0, 20);
        r.runTo = b2Vec3(10 + c.dx, 0, 20 + c.dz);
        r.updateCounters();
        r.animate();
        EXPECT_NEAR(r.pos3d.x, 10 + c.stepX, 1e-4) << c.what;
        EXPECT_NEAR(r.pos3d.z, 20 + c.stepZ, 1e-4) << c.what;
    }
}

TEST_F(FigureTest, ArrivingStopsShortAtTheTarget) {
    CGRolm r;
    r.defaults();
    r.resetJoints();
    r.pos3d = b2Vec3(0, 0, 0);
    r.runTo = b2Vec3(0, 0, 1);
    r.animate();
    // A target one unit away gets a 0.2 step, and runTo is then pulled onto the figure.
    EXPECT_NEAR(r.pos3d.z, 0.2f, 1e-6);
    EXPECT_EQ(r.runTo.z, r.pos3d.z);
    r.animate();
    // So the next frame stands: there is no further step, and run drops to 0.
    EXPECT_NEAR(r.pos3d.z, 0.2f, 1e-6);
    EXPECT_EQ(r.run, 0);
}

TEST_F(FigureTest, StridesAlternateWhileRunningAndWalking) {
    CGRolm r;
    r.defaults();
    r.resetJoints();
    r.runTo = b2Vec3(1000, 0, 0);
    std::string strides;
    int lastRun = -1;
    for (int f = 0; f < 40; ++f) {
        r.animate();
        if (r.run != lastRun) strides += std::to_string(r.run) + "@" + std::to_string(f) + " ";
        lastRun = r.run;
    }
    // A new running stride every 11 frames, a walking one every 14.
    EXPECT_EQ(strides, "1@0 2@11 1@22 2@33 ");
    // Running sets the joint target kB2l2 to 110; walking sets 60.
    EXPECT_EQ(r.jointTarget[CGRolm::kB2l2], 110);

    // 30 ahead is in walking range, giving strides of 14 frames.
    r.runTo = r.pos3d + b2Vec3(30, 0, 0);
    r.resetJoints();
    strides.clear();
    lastRun = -1;
    for (int f = 0; f < 20; ++f) {
        r.animate();
        if (r.run != lastRun) strides += std::to_string(r.run) + "@" + std::to_string(f) + " ";
        lastRun = r.run;
    }
    EXPECT_EQ(strides, "1@0 2@14 ");
    EXPECT_EQ(r.jointTarget[CGRolm::kB2l2], 60);
}

TEST_F(FigureTest, FacingTurnsTheShortWayAtItsSpeed) {
    struct Case {
        float now, target, speed, expected;
    } cases[] = {
        {170, -170, 10, -180},  // across 180: by the short way
        {-170, 170, 10, 180},
        {0, 5, 10, 5},          // closer than the step: onto the target
        {0, 90, 15, 15},
        {350, 0, 10, 0},
    };
    // The turn is at most rot3dspeed per call, taken the short way round. From 170 to -170 the
    // route passes 180 and lands at -180 after 10; from 350, 0 is 10 away and is reached.
    for (const Case& c : cases) {
        CGRolm r;
        r.rot3dnow = c.now;
        r.rot3d = c.target;
        r.rot3dspeed = c.speed;
        r.updateCounters();
        EXPECT_FLOAT_EQ(r.rot3dnow, c.expected) << c.now << " -> " << c.target;
        // life is 1 after one call on a fresh figure.
        EXPECT_EQ(r.life, 1);
    }
}

TEST_F(FigureTest, PhysicalPosesReleaseTheRagdollThenParkAndStandUp) {
    struct Case {
        const char* what;
        void (CGRolm::*pose)();
        int CGRolm::*counter;
        int frames;  // frames until the counter is done
    } cases[] = {
        {"faint", &CGRolm::poseFaint, &CGRolm::faint, 80},
        {"dive", &CGRolm::goalieDive, &CGRolm::goaljump, 70},
        {"slide", &CGRolm::poseSlide, &CGRolm::slide, 60},
    };
    // newWorld gives each case clean bodies and joints.
    for (const Case& c : cases) {
        newWorld();
        CGRolm r;
        make(r, 7);
        r.pos3d = b2Vec3(0, 0, 0);
        r.runTo = b2Vec3(0, 0, 50);
        // One ordinary frame runs first, so the pose starts from a figure already set to run.
        frame(r);
        (r.*c.pose)();
        // Starting a pose sets its counter to 1, hands the figure to the physics, drops both
        // welds, disables the root body and enables body1; runCnt reads 99.
        EXPECT_EQ(r.*c.counter, 1) << c.what;
        EXPECT_TRUE(r.isPhysicActive) << c.what;
        EXPECT_EQ(r.bb1, nullptr) << c.what;
        EXPECT_EQ(r.bb2, nullptr) << c.what;
        EXPECT_EQ(joints(e_weldJoint), 0) << c.what;
        EXPECT_FALSE(r.body->IsEnabled()) << c.what;
        EXPECT_TRUE(r.body1->IsEnabled()) << c.what;
        EXPECT_EQ(r.runCnt, 99) << c.what;

        float lowest = 1e9f;
        int f = 0;
        // The counter is followed for up to 200 frames; the lowest chest height is taken only
        // while the pose is running.
        for (; f < 200 && r.*c.counter != 0; ++f) {
            frame(r);
            if (r.*c.counter != 0) lowest = std::fmin(lowest, r.pos3d.y);
        }
        // Ending the pose parks the figure again: both welds come back, body1 returns to its
        // parked height and standup starts at 1.
        EXPECT_EQ(f, c.frames) << c.what;
        EXPECT_EQ(r.standup, 1) << c.what;
        EXPECT_FALSE(r.isPhysicActive) << c.what;
        EXPECT_FALSE(r.body1->IsEnabled()) << c.what;
        EXPECT_EQ(joints(e_weldJoint), 2) << c.what;
        EXPECT_NEAR(r.body1->GetPosition().y, r.initPosY[2] + 3.125f, 1e-4) << c.what;
        // The chest went down toward the ground (its height is read from the chest body).
        EXPECT_LT(lowest, -5.0f) << c.what;
        EXPECT_GT(lowest, -14.0f) << c.what;

        int s = 0;
        for (; s < 40 && r.standup != 0; ++s) frame(r);
        // Standing up takes 17 frames, after which the figure is back on the ground at y 0.
        EXPECT_EQ(s, 17) << c.what;
        EXPECT_EQ(r.pos3d.y, 0) << c.what;
        EXPECT_EQ(r.runCnt, 99) << c.what;
    }
}

TEST_F(FigureTest, FaintReadsTheFallFromTheBodies) {
    CGRolm r;
    make(r, 1);
    // The chest's height while parked, before the ragdoll is released.
    const float parkedChest = r.body1->GetPosition().y;
    r.poseFaint();
    for (int f = 0; f < 60; ++f) frame(r);
    // The chest has really fallen, and the angles follow the joints.
    EXPECT_LT(r.body1->GetPosition().y, parkedChest - 1.5f);
    // _leg3Ang follows the l1l3 joint angle in degrees and stays within -151 to 1.
    EXPECT_NEAR(r._leg3Ang, r.l1l3->GetJointAngle() * 180 / float(M_PI), 1e-3);
    EXPECT_GE(r._leg3Ang, -151);
    EXPECT_LE(r._leg3Ang, 1);
    // Fainting clears every joint target and switches off the b1h motor.
    for (int t : r.jointTarget) EXPECT_EQ(t, 0);
    EXPECT_FALSE(r.b1h->IsMotorEnabled());
}

TEST_F(FigureTest, ServoDrivesTowardTheTargetAndLocksWhenClose) {
    CGRolm r;
    make(r, 5);
    r.pushParts(1);
    // No target: motor off.
    r.jointTarget[CGRolm::kB2l1] = 0;
    // A target of 0 means no target, and the motor is switched off.
    r.driveJoint(CGRolm::kB2l1, 6);
    EXPECT_FALSE(r.b2l1->IsMotorEnabled());
    // Far: full gain, body B free to turn.
    r.jointTarget[CGRolm::kB2l1] = 60;
    const float error = 60 * float(M_PI) / 180 - r.b2l1->GetJointAngle();
    r.driveJoint(CGRolm::kB2l1, 6);
    EXPECT_TRUE(r.b2l1->IsMotorEnabled());
    // The motor speed is the angle error times the gain, (60° in radians minus the current angle)
    // × 6, with torque 4 and no damping on leg1.
    EXPECT_NEAR(r.b2l1->GetMotorSpeed(), error * 6, 1e-4);
    EXPECT_FLOAT_EQ(r.b2l1->GetMaxMotorTorque(), 4);
    EXPECT_FLOAT_EQ(r.leg1->GetAngularDamping(), 0);
    // Within 0.15 rad: the joint locks.
    r.jointTarget[CGRolm::kB2l1] = int(std::lround(r.b2l1->GetJointAngle() * 180 / float(M_PI))) + 3;
    r.driveJoint(CGRolm::kB2l1, 6);
    EXPECT_TRUE(r.b2l1->IsMotorEnabled());
    EXPECT_EQ(r.b2l1->GetMotorSpeed(), 0);
    EXPECT_FLOAT_EQ(r.b2l1->GetMaxMotorTorque(), 0.1f);
    EXPECT_FLOAT_EQ(r.leg1->GetAngularDamping(), 9999);
    EXPECT_FLOAT_EQ(r.body2->GetAngularDamping(), 9999);
}

TEST_F(FigureTest, TimedActionsRunTheirLength) {
    struct Case {
        const char* what;
        void (*start)(CGRolm&);
        int CGRolm::*counter;
        int frames;
    } cases[] = {
        {"receive", [](CGRolm& r) { r.poseJump(0); }, &CGRolm::receive, 19},
        // No ball without a match: a jumping receive runs until it passes 49.
        {"jumping receive", [](CGRolm& r) { r.poseJump(1); }, &CGRolm::receive, 49},
        {"kick", [](CGRolm& r) { r.poseKick(0); }, &CGRolm::kick, 30},
        {"pass", [](CGRolm& r) { r.posePass(); }, &CGRolm::pass, 15},
        {"trip", [](CGRolm& r) { r.poseTrip(); }, &CGRolm::trip, 50},
        {"cheer", [](CGRolm& r) { r.poseCheer(); }, &CGRolm::chear, 30},
        {"hop", [](CGRolm& r) { r.poseWaitJump(); }, &CGRolm::waitJump, 60},
        {"foot", [](CGRolm& r) { r.poseWaitFoot(); }, &CGRolm::waitFoot, 60},
        {"stretch", [](CGRolm& r) { r.poseWaitStretch(); }, &CGRolm::waitStretch, 50},
    };
    for (const Case& c : cases) {
        CGRolm r;
        r.defaults();
        r.resetJoints();
        c.start(r);
        EXPECT_EQ(r.*c.counter, 1) << c.what;
        float highest = 0;
        int f = 0;
        // Each action is animated for up to 200 frames until its counter returns to 0, and the
        // frame count is compared.
        for (; f < 200 && r.*c.counter != 0; ++f) {
            r.animate();
            highest = std::fmax(highest, r.pos3d.y);
        }
        EXPECT_EQ(f, c.frames) << c.what;
        // Only the jumping receive runs past 40 frames; its peak height is 12.
        if (c.counter == &CGRolm::receive && f > 40) {
            EXPECT_NEAR(highest, 12, 0.1f) << c.what;
        }
    }
}

TEST_F(FigureTest, ThrowInHoldsUntilThrown) {
    CGRolm r;
    r.defaults();
    r.resetJoints();
    r.poseThrowIn();
    for (int f = 0; f < 10; ++f) r.animate();
    // Until thrown, the throw-in holds at step 1 with kB1a1 at 70.
    EXPECT_EQ(r.throwin, 1);
    EXPECT_EQ(r.jointTarget[CGRolm::kB1a1], 70);
    r.throwin = 2;
    r.animate();
    // Setting 2 marks the throw; one animate moves on to 4 and swings the target to -25.
    EXPECT_EQ(r.throwin, 4);
    EXPECT_EQ(r.jointTarget[CGRolm::kB1a1], -25);
    int f = 0;
    for (; f < 50 && r.throwin != 0; ++f) r.animate();
    // The rest of the throw takes 27 frames.
    EXPECT_EQ(f, 27);
}

TEST_F(FigureTest, SecondHopReappliesThePoseWithoutRestarting) {
    CGRolm r;
    r.defaults();
    r.resetJoints();
    r.poseWaitJump();
    for (int f = 0; f < 29; ++f) r.animate();
    // At 20 the standing pose came back; at 30 the hop pose is applied again.
    EXPECT_EQ(r.waitJump, 30);
    EXPECT_EQ(r.jointTarget[CGRolm::kB2l1], 130);
    r.jointTarget[CGRolm::kB2l1] = 55;
    // Calling the pose again at count 30 reapplies 130 without resetting the counter.
    r.poseWaitJump();
    EXPECT_EQ(r.waitJump, 30);
    EXPECT_EQ(r.jointTarget[CGRolm::kB2l1], 130);
    r.waitJump = 12;
    r.jointTarget[CGRolm::kB2l1] = 55;
    // At any other count, such as 12, the call changes nothing.
    r.poseWaitJump();
    EXPECT_EQ(r.waitJump, 12);
    EXPECT_EQ(r.jointTarget[CGRolm::kB2l1], 55);
}

TEST_F(FigureTest, StandUpBringsTheChestBackUpright) {
    CGRolm r;
    r.defaults();
    r.resetJoints();
    r._angleStep = 0;
    r._body1Ang = 20;
    r.standup = 2;
    r.animate();
    // Each frame turns the chest 10 degrees toward upright, stopping at 0.
    EXPECT_FLOAT_EQ(r._body1Ang, 10);
    r.animate();
    EXPECT_FLOAT_EQ(r._body1Ang, 0);
    r.animate();
    EXPECT_FLOAT_EQ(r._body1Ang, 0);
    r._body1Ang = -95 + 360;  // wrapped into -180..180 first
    r.animate();
    // 265 is read as -95, then turned 10 toward 0, giving -85.
    EXPECT_FLOAT_EQ(r._body1Ang, -85);
}

TEST_F(FigureTest, WithoutAMatchNothingClampsOrTurnsTowardABall) {
    CGRolm r;
    r.defaults();
    r.resetJoints();
    r.pos3d = b2Vec3(5000, 0, -5000);
    r.runTo = r.pos3d;
    r.rot3d = 33;
    for (int f = 0; f < 5; ++f) {
        r.updateCounters();
        r.animate();
    }
    // Without a match the far-off position is not clamped, and rot3d stays 33, since there is no
    // ball to face.
    EXPECT_EQ(r.pos3d.x, 5000);
    EXPECT_EQ(r.pos3d.z, -5000);
    EXPECT_EQ(r.rot3d, 33);
}

namespace {

class FigureInMatchTest : public matchtest::MatchTest {
protected:
    // Figure 5 of a headless match under way, at the given place, standing still.
    CGRolm& figureAt(float x, float z) {
        newMatch();
        // intro is set high and end to 0, so the match counts as under way; the limits case with
        // intro 0 shows the clamping is skipped before that.
        game->intro = 999;
        game->end = 0;
        // Figure 5 comes from the match's own array, so a holder of 5 below makes it the ball
        // holder.
        CGRolm& r = game->rolm[5];
        r.pos3d = b2Vec3(x, 0, z);
        r.runTo = r.pos3d;
        return r;
    }
};

}  // namespace

TEST_F(FigureInMatchTest, StaysWithinThePitchLimits) {
    struct Case {
        const char* what;
        float x, z;
        int holder;   // figure holding the ball
        int role;
        int intro;
        float ex, ez;  // where the figure ends up
        bool dribbleReset;
    } cases[] = {
        {"inside", 100, 50, -1, 3, 999, 100, 50, false},
        {"beyond the far end", 700, 0, -1, 3, 999, 590 - 8, 0, true},
        {"beyond the near side", 0, -300, -1, 3, 999, 0, -(270 - 4), true},
        {"the ball holder keeps more room", -700, 300, 5, 3, 999, -(590 - 18), 270 - 14, true},
        {"goalkeeper with the ball in his area", 490, 10, 5, 1, 999, 494 - 14, 10, true},
        {"goalkeeper with the ball beside his area", 480, 60, 5, 1, 999, 480, 60, false},
        {"behind the goal line, held off the near side", 300, -250, -1, 3, 999, 300, -5.5f * 43, false},
        {"before the intro ends", 700, -300, -1, 3, 0, 700, -300, false},
    };
    for (const Case& c : cases) {
        CGRolm& r = figureAt(c.x, c.z);
        game->hasBall = c.holder;
        game->intro = c.intro;
        // dribbel is set to 7, so a reset to 0 shows which cases clamped.
        game->dribbel = 7;
        r.role = c.role;
        r.animate();
        // The limits are 590 in x and 270 in z, less a margin: 8 and 4 normally, 18 and 14 for the
        // ball holder. A goalkeeper holding the ball in his area stops at 494 - 14 = 480. Clamping
        // resets dribbel, except for the z hold at -5.5 × 43 = -236.5.
        EXPECT_FLOAT_EQ(r.pos3d.x, c.ex) << c.what;
        EXPECT_FLOAT_EQ(r.pos3d.z, c.ez) << c.what;
        EXPECT_EQ(game->dribbel, c.dribbleReset ? 0 : 7) << c.what;
    }
}

TEST_F(FigureInMatchTest, FacesTheBallOrWhereItRuns) {
    CGRolm& r = figureAt(0, 0);
    game->ball.x = 0;
    game->ball.z = 100;
    r.animate();
    EXPECT_FLOAT_EQ(r.rot3d, -90);  // the ball is farther up the screen
    r.runTo = b2Vec3(-100, 0, 0);
    r.animate();
    ASSERT_NE(r.run, 0);
    // Once running, facing follows the run: toward -x is -180.
    EXPECT_FLOAT_EQ(r.rot3d, -180);
    r.defend = 10;
    r.animate();
    // Pressing: still watching the ball.
    EXPECT_NEAR(r.rot3d, -std::atan2(100 - r.pos3d.z, 0 - r.pos3d.x) * 180 / M_PI, 1e-3);
    // The facing is -atan2 of the offset to the ball, in degrees; with the figure now at negative
    // x, it comes out above -90.
    EXPECT_GT(r.rot3d, -90);
}
