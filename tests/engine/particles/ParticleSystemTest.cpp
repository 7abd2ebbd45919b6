/*
 * Tests the base particle system through RecordingSystem, which records each particle's drawn
 * position and life instead of filling quads. The tests fix the exact order of random draws at
 * birth and show gravity and radius values sharing one storage. They cover emission and duration
 * timing, ageing that pauses while invisible, how the position type moves live particles, packing
 * of dead particles and reset, auto-removal from a parent, and the pool size limits. Most tests
 * use a still emitter at 1000 per second with infinite duration, so one short update fills the
 * pool.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/particles/ParticleFixture.h"
#include "platform/foundation/Random.h"
#include "support/TestSupport.h"

namespace {

// A still emitter: every particle lives `life` seconds where it was born.
RecordingSystem* stillSystem(unsigned total, float life = 10) {
    RecordingSystem* s = RecordingSystem::make(total);
    s->setLife(life);
    s->setEmissionRate(1000);
    s->setDuration(kQNParticleDurationInfinity);
    return s;
}

// Maps one qnRandom value, scaled by 1/2^30 and shifted by -1, to the variance factor; 2^30 gives
// 0. The expectations assume the system forms each varied value from exactly this factor.
float draw() { return float(platform::qnRandom()) * (1.0f / 1073741824.0f) - 1.0f; }

}  // namespace

// Seeded runs are reproducible only while every varied quantity takes one draw, in this order.
TEST_F(ParticleTest, ParticlesTakeTheirDrawsInTheDocumentedOrder) {
    // Both modes take the same draws up to the angle; only the draws after it differ.
    for (int mode : {kQNParticleModeGravity, kQNParticleModeRadius}) {
        SCOPED_TRACE(mode);
        RecordingSystem* s = RecordingSystem::make(1);
        s->setEmitterMode(mode);
        s->setLife(2), s->setLifeVar(0.5f);
        s->setSourcePosition({3, 4}), s->setPosVar({10, 20});
        s->setStartColor({0.5f, 0.5f, 0.5f, 0.5f}), s->setStartColorVar({0.3f, 0.3f, 0.3f, 0.3f});
        s->setEndColor({0.2f, 0.4f, 0.6f, 0.8f}), s->setEndColorVar({0.1f, 0.1f, 0.1f, 0.1f});
        s->setStartSize(20), s->setStartSizeVar(5), s->setEndSize(40), s->setEndSizeVar(5);
        s->setStartSpin(30), s->setStartSpinVar(10), s->setEndSpin(90), s->setEndSpinVar(10);
        s->setAngle(45), s->setAngleVar(15);
        // The same storage in both modes: speed is endRadius, and so on.
        s->setGravity({1, 2}), s->setSpeed(100), s->setSpeedVar(20), s->setTangentialAccel(3);
        s->setTangentialAccelVar(1), s->setRadialAccel(4), s->setRadialAccelVar(2);

        // Seeding 99 before addParticle and again before the replay makes both consume the same
        // sequence.
        platform::qnSrandom(99);
        ASSERT_TRUE(s->addParticle());
        const sQNParticle& p = s->particles()[0];

        platform::qnSrandom(99);
        // Life is drawn first, and every delta below is divided by it, making colour, size and
        // spin changes per second of that life.
        const float ttl = 2 + 0.5f * draw();
        EXPECT_FLOAT_EQ(p.timeToLive, ttl);
        EXPECT_FLOAT_EQ(p.position.x, 3 + 10 * draw());
        EXPECT_FLOAT_EQ(p.position.y, 4 + 20 * draw());
        const float startRed = 0.5f + 0.3f * draw();
        EXPECT_FLOAT_EQ(p.colour.r, startRed);
        // These draws only keep the sequence aligned; red alone is checked.
        for (int i = 0; i < 3; ++i) draw();  // green, blue, alpha
        const float endRed = 0.2f + 0.1f * draw();
        EXPECT_FLOAT_EQ(p.colourDelta.r, (endRed - startRed) / ttl);
        for (int i = 0; i < 3; ++i) draw();
        const float startSize = 20 + 5 * draw();
        EXPECT_FLOAT_EQ(p.size, startSize);
        EXPECT_FLOAT_EQ(p.sizeDelta, (40 + 5 * draw() - startSize) / ttl);
        const float startSpin = 30 + 10 * draw();
        EXPECT_FLOAT_EQ(p.rotation, startSpin);
        EXPECT_FLOAT_EQ(p.rotationDelta, (90 + 10 * draw() - startSpin) / ttl);
        // 0.017453292 converts degrees to radians.
        const float a = (45 + 15 * draw()) * 0.017453292f;
        if (mode == kQNParticleModeGravity) {
            const float speed = 100 + 20 * draw();
            EXPECT_FLOAT_EQ(p.mode.gravity.velocity.x, std::cos(a) * speed);
            EXPECT_FLOAT_EQ(p.mode.gravity.velocity.y, std::sin(a) * speed);
            // In gravity mode radial acceleration is drawn before tangential acceleration.
            EXPECT_FLOAT_EQ(p.mode.gravity.radialAccel, 4 + 2 * draw());
            EXPECT_FLOAT_EQ(p.mode.gravity.tangentialAccel, 3 + 1 * draw());
        } else {
            // Here gravity (1, 2) serves as the start radius and its variance.
            const float startRadius = 1 + 2 * draw();
            EXPECT_FLOAT_EQ(p.mode.radius.radius, startRadius);
            EXPECT_FLOAT_EQ(p.mode.radius.radiusDelta, (100 + 20 * draw() - startRadius) / ttl);
            EXPECT_FLOAT_EQ(p.mode.radius.angle, a);
            EXPECT_FLOAT_EQ(p.mode.radius.angularSpeed, (3 + 1 * draw()) * 0.017453292f);
        }
    }
}

// endSize -1 takes no draw; endRadius -1 still takes one, so later particles stay in step.
TEST_F(ParticleTest, KeptSizeSkipsADrawKeptRadiusDoesNot) {
    // Returns the second particle's life, which shifts if the first particle took one draw fewer;
    // life variance 4 makes that shift show.
    auto secondLife = [](int mode, float endSize, float endRadius) {
        RecordingSystem* s = RecordingSystem::make(2);
        s->setEmitterMode(mode);
        s->setLife(5), s->setLifeVar(4);
        s->setEndSize(endSize), s->setEndRadius(endRadius);
        platform::qnSrandom(7);
        s->addParticle();
        s->addParticle();
        // A kept size of -1 gives a zero size delta.
        EXPECT_EQ(s->particles()[0].sizeDelta == 0, endSize == -1);
        return s->particles()[1].timeToLive;
    };
    // End radius -1 and 8 give the same second life, so -1 still used its draw.
    EXPECT_EQ(secondLife(kQNParticleModeRadius, 3, -1), secondLife(kQNParticleModeRadius, 3, 8));
    // End size -1 changes the second life, so its draw was skipped.
    EXPECT_NE(secondLife(kQNParticleModeGravity, -1, 0), secondLife(kQNParticleModeGravity, 3, 0));

    RecordingSystem* s = stillSystem(1);
    s->setEmitterMode(kQNParticleModeRadius);
    // With end radius -1 the radius stays at the start value 30 after 0.5 s, while rotation goes
    // on.
    s->setStartRadius(30), s->setEndRadius(-1), s->setRotatePerSecond(90);
    s->update(0.01f);
    ASSERT_EQ(s->particleCount(), 1u);
    s->update(0.5f);
    EXPECT_FLOAT_EQ(s->particles()[0].mode.radius.radius, 30);
}

TEST_F(ParticleTest, ModeValuesShareOneStorage) {
    RecordingSystem* s = RecordingSystem::make(1);
    // Gravity x and y hold the start radius and its variance, speed and speedVar the end radius
    // and its variance, tangential acceleration and its variance the rotation per second.
    s->setStartRadius(7), s->setStartRadiusVar(8), s->setEndRadius(9), s->setEndRadiusVar(10);
    s->setRotatePerSecond(11), s->setRotatePerSecondVar(12);
    EXPECT_EQ(s->gravity(), CGPointMake(7, 8));
    EXPECT_EQ(s->speed(), 9);
    EXPECT_EQ(s->speedVar(), 10);
    EXPECT_EQ(s->tangentialAccel(), 11);
    EXPECT_EQ(s->tangentialAccelVar(), 12);
}

// At rate 0 the elapsed time never advances, so a 0.1 s duration does not end the run even after 1
// s of updates.
TEST_F(ParticleTest, EmissionRateZeroNeverEmitsNorStops) {
    RecordingSystem* s = stillSystem(5);
    s->setEmissionRate(0);
    s->setDuration(0.1f);
    for (int i = 0; i < 20; ++i) s->update(0.05f);
    EXPECT_EQ(s->particleCount(), 0u);
    EXPECT_EQ(s->elapsed(), 0);
    EXPECT_TRUE(s->active());
}

// Six steps of 1/60 s do not pass 0.1 s in float; the seventh does.
TEST_F(ParticleTest, FiniteDurationStopsAfterTheFirstFramePastIt) {
    RecordingSystem* s = stillSystem(100);
    s->setDuration(0.1f);
    for (int i = 0; i < 6; ++i) s->update(1 / 60.0f);
    EXPECT_TRUE(s->active());
    const unsigned emitted = s->particleCount();
    s->update(1 / 60.0f);
    EXPECT_FALSE(s->active());
    // On stopping, elapsed is set to the duration itself rather than 7/60, and the fractional emit
    // counter is cleared.
    EXPECT_EQ(s->elapsed(), 0.1f);
    EXPECT_EQ(s->emitCounter(), 0);
    const unsigned atStop = s->particleCount();
    // The seventh frame still emits before the system stops.
    EXPECT_GT(atStop, emitted);
    s->update(1 / 60.0f);
    EXPECT_EQ(s->particleCount(), atStop);

    // Life 1000 keeps every particle alive; 300 frames of 1/60 s are 5 s, so about 50 gather at 10
    // per second.
    RecordingSystem* forever = stillSystem(100, 1000);
    forever->setEmissionRate(10);
    for (int i = 0; i < 300; ++i) forever->update(1 / 60.0f);
    EXPECT_TRUE(forever->active());
    EXPECT_NEAR(forever->particleCount(), 50, 1);
}

TEST_F(ParticleTest, InvisibleSystemFillsItsPoolWithoutAgeing) {
    RecordingSystem* s = stillSystem(5, 1);
    s->setVisible(false);
    s->update(0.1f);
    // While invisible, emission still fills the pool of 5, but lives stay at 1, nothing is drawn
    // and particleIdx stays 0.
    s->update(0.5f);
    EXPECT_EQ(s->particleCount(), 5u);
    EXPECT_EQ(s->particleIdx(), 0u);
    EXPECT_TRUE(s->drawn.empty());
    for (unsigned i = 0; i < 5; ++i) EXPECT_EQ(s->particles()[i].timeToLive, 1);
    s->setVisible(true);
    // The first visible update ages and draws all five: 1 - 0.25 = 0.75.
    s->update(0.25f);
    EXPECT_EQ(s->drawn.size(), 5u);
    EXPECT_EQ(s->particleIdx(), 5u);
    EXPECT_FLOAT_EQ(s->particles()[0].timeToLive, 0.75f);
}

// Free particles stay where they were born in the world, relative ones where they were born
// relative to the parent; grouped ones move with the node.
TEST_F(ParticleTest, PositionTypeDecidesWhetherLiveParticlesFollowTheNode) {
    // The particle is born with the node at x 10 under the parent at 0. Free: world 10 minus node
    // 110 gives -100, then minus 150 gives -140. Relative: 10 in the parent minus node 10 gives 0,
    // then minus 50 gives -40.
    struct Case {
        tQNPositionType type;
        CGPoint afterParentMove, afterNodeMove;
    };
    const Case cases[] = {
        {kQNPositionTypeFree, {-100, 0}, {-140, 0}},
        {kQNPositionTypeRelative, {0, 0}, {-40, 0}},
        {kQNPositionTypeGrouped, {0, 0}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        QNNode* parent = QNNode::node();
        RecordingSystem* s = stillSystem(1);
        parent->addChild(s);
        s->setPosition({10, 0});
        s->setPositionType(c.type);
        s->update(0.01f);
        ASSERT_EQ(s->particleCount(), 1u);
        s->clear();
        parent->setPosition({100, 0});
        // A 0 s update redraws without ageing, so only the moved parent or node changes the drawn
        // point.
        s->update(0);
        expectPoint(s->drawn.at(0), c.afterParentMove.x, c.afterParentMove.y, "parent moved");
        s->clear();
        s->setPosition({50, 0});
        s->update(0);
        expectPoint(s->drawn.at(0), c.afterNodeMove.x, c.afterNodeMove.y, "node moved");
    }
}

TEST_F(ParticleTest, DeadParticlesMakeRoomAndResetKillsTheLiving) {
    RecordingSystem* s = stillSystem(3, 1);
    // Life 1 plus or minus 0.5 gives the three particles different lifetimes.
    s->setLifeVar(0.5f);
    s->update(0.01f);
    ASSERT_EQ(s->particleCount(), 3u);
    // Particles die out of order; the living stay packed at the front.
    const float shortest = std::min({s->particles()[0].timeToLive, s->particles()[1].timeToLive,
                                     s->particles()[2].timeToLive});
    s->setEmissionRate(0);
    // Just past the shortest life, one particle dies whichever slot it held; the two survivors
    // must fill slots 0 and 1.
    s->update(shortest + 0.001f);
    EXPECT_EQ(s->particleCount(), 2u);
    for (unsigned i = 0; i < 2; ++i) EXPECT_GT(s->particles()[i].timeToLive, 0);

    s->stopSystem();
    // Reset reactivates and zeroes elapsed but still counts the two particles; the next update,
    // even of 0 s, removes them.
    s->resetSystem();
    EXPECT_TRUE(s->active());
    EXPECT_EQ(s->elapsed(), 0);
    EXPECT_EQ(s->particleIdx(), 2u);
    s->update(0);
    EXPECT_EQ(s->particleCount(), 0u);
}

// The node may hold the last reference; removing itself must not pull the system from under its update.
TEST_F(ParticleTest, AutoRemoveOnFinishLeavesTheParentSafely) {
    QNNode* parent = QNNode::node();
    // Released after addChild, so the parent holds the only reference.
    auto* s = new RecordingSystem();
    ASSERT_TRUE(s->initWithTotalParticles(2));
    s->setLife(0.5f);
    s->setEmissionRate(1000);
    // Emission ends within the first 0.01 s update; with life 0.5 the particles are gone during
    // the next 1 s update, which removes the system from the parent.
    s->setDuration(0.001f);
    s->setAutoRemoveOnFinish(true);
    parent->addChild(s);
    s->release();
    parent->onEnter();
    director._scheduler->update(0.01f);
    ASSERT_EQ(parent->children()->count(), 1u);
    director._scheduler->update(1);
    EXPECT_EQ(parent->children()->count(), 0u);
    // A further scheduler update must run after the system has left the parent.
    director._scheduler->update(1);
    parent->onExit();
}

TEST_F(ParticleTest, PoolSizesOutsideWhatQuadsCanIndexAreRefused) {
    testsupport::LogCapture log;
    // 20000 exceeds kQNParticleMaxCount, so both the pool and its allocation are clamped, and the
    // request is logged.
    RecordingSystem* big = RecordingSystem::make(20000);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->totalParticles(), kQNParticleMaxCount);
    EXPECT_EQ(big->allocatedParticles(), kQNParticleMaxCount);
    EXPECT_TRUE(log.contains("20000 particles"));

    log.clear();
    RecordingSystem* s = RecordingSystem::make(4);
    // Shrinking from 4 to 2 is accepted; growing to 9, past the 4 allocated, is refused with one
    // log line and leaves 2.
    s->setTotalParticles(2);
    EXPECT_EQ(s->totalParticles(), 2u);
    s->setTotalParticles(9);
    EXPECT_EQ(s->totalParticles(), 2u);
    EXPECT_EQ(log.lines().size(), 1u);
    // Ten calls add only two particles, the size of the shrunken pool.
    for (int i = 0; i < 10; ++i) s->addParticle();
    EXPECT_EQ(s->particleCount(), 2u);
}
