/*
 * Checks the preset emitters built on the particle system: the explosion's burst rate and short
 * duration, snow and rain rates that stay fixed at any pool size, and the position, variance,
 * blending and texture each preset sets up. Before each test the fixture writes an 8x8 fire.png
 * into the bundle and opens a 480x320 window. Presets that load that image by name, or place
 * themselves by the window size, therefore find both ready.
 */
#include <gtest/gtest.h>

#include "engine/particles/ParticleFixture.h"
#include "engine/particles/QNParticlePresets.h"
#include "support/ImageFixtures.h"
#include "support/TestSupport.h"

namespace {

class ParticlePresetsTest : public ParticleTest {
protected:
    void SetUp() override {
        ParticleTest::SetUp();
        // The presets load fire.png by name, so it must exist before any node() call; its 8-pixel
        // width is what the fire texture check expects.
        testsupport::writeSolidPng(bundle.file("fire.png"), 8, 8, 255, 255, 255, 255);
        // The expected positions follow from this size: fire and snow both sit at x 240, half the
        // 480-point width.
        ASSERT_TRUE(director.useWindow({480, 320}));
    }
};

}  // namespace

// 700 particles over 0.1 s: the pool fills in the first frames and nothing is emitted again.
TEST_F(ParticlePresetsTest, ExplosionEmitsSevenThousandASecondThenStops) {
    QNParticleExplosion* s = QNParticleExplosion::node();
    ASSERT_TRUE(s);
    EXPECT_NEAR(s->emissionRate(), 7000, 0.01);
    EXPECT_EQ(s->duration(), 0.1f);
    // One 1/60 s frame at 7000 per second emits about 116.7 particles, hence the tolerance of one.
    s->update(1 / 60.0f);
    EXPECT_NEAR(s->particleCount(), 7000 / 60.0, 1);
    // Seven frames at 7000 per second would emit about 817, but the pool of 700 caps the count;
    // the run stops on the first frame past 0.1 s.
    for (int i = 0; i < 6; ++i) s->update(1 / 60.0f);
    EXPECT_FALSE(s->active());
    const unsigned atStop = s->particleCount();
    EXPECT_NEAR(atStop, 700, 1);
    // Once stopped nothing more is emitted, so the count can only fall as particles die.
    s->update(1 / 60.0f);
    EXPECT_LE(s->particleCount(), atStop);
}

TEST_F(ParticlePresetsTest, SnowAndRainKeepTheirRatesAtAnyCount) {
    // Pool sizes below, near and far above a preset's own; the rates are expected to stay fixed
    // rather than scale with the count.
    for (unsigned count : {10u, 700u, 5000u}) {
        SCOPED_TRACE(count);
        auto* snow = new QNParticleSnow();
        ASSERT_TRUE(snow->initWithTotalParticles(count));
        EXPECT_EQ(snow->emissionRate(), 10);
        EXPECT_EQ(snow->totalParticles(), count);
        snow->release();
        auto* rain = new QNParticleRain();
        ASSERT_TRUE(rain->initWithTotalParticles(count));
        EXPECT_EQ(rain->emissionRate(), 20);
        rain->release();
    }
}

TEST_F(ParticlePresetsTest, PresetsPlaceThemselvesByTheWindowAndBlendAsTheyAre) {
    QNParticleFire* fire = QNParticleFire::node();
    ASSERT_TRUE(fire);
    EXPECT_EQ(fire->totalParticles(), 250u);
    EXPECT_EQ(fire->position(), CGPointMake(240, 60));
    EXPECT_EQ(fire->posVar(), CGPointMake(40, 20));
    EXPECT_TRUE(fire->blendAdditive());
    // -1 is the end-size value that keeps a particle at its start size.
    EXPECT_EQ(fire->endSize(), -1);
    ASSERT_TRUE(fire->texture());
    EXPECT_EQ(fire->texture()->pixelsWide(), 8u);

    QNParticleSnow* snow = QNParticleSnow::node();
    EXPECT_EQ(snow->position(), CGPointMake(240, 330));
    EXPECT_EQ(snow->posVar(), CGPointMake(240, 0));
    EXPECT_EQ(snow->tangentialAccelVar(), 1);

    QNParticleSun* sun = QNParticleSun::node();
    EXPECT_TRUE(sun->blendAdditive());
    QNParticleSmoke* smoke = QNParticleSmoke::node();
    EXPECT_FALSE(smoke->blendAdditive());
    EXPECT_TRUE(smoke->doesOpacityModifyRGB());  // fire.png is premultiplied

    // Another count keeps every other value; the computed rate follows the count.
    auto* fireworks = new QNParticleFireworks();
    ASSERT_TRUE(fireworks->initWithTotalParticles(350));
    // This rate is derived from the pool size: 350 particles give 100 per second.
    EXPECT_EQ(fireworks->emissionRate(), 100);
    EXPECT_EQ(fireworks->gravity(), CGPointMake(0, -90));
    EXPECT_EQ(fireworks->posVar(), CGPointZero);
    EXPECT_EQ(fireworks->startColorVar(), (_qnColor4F{0.5f, 0.5f, 0.5f, 0.1f}));
    fireworks->release();

    // Every preset builds and runs a few frames.
    QNParticleSystemQuad* all[] = {QNParticleFireworks::node(), QNParticleGalaxy::node(), QNParticleFlower::node(),
                                   QNParticleMeteor::node(), QNParticleSpiral::node(), QNParticleRain::node()};
    // Five frames of 1/60 s must emit at least one particle for each of these presets.
    for (QNParticleSystemQuad* s : all) {
        ASSERT_TRUE(s);
        for (int i = 0; i < 5; ++i) s->update(1 / 60.0f);
        EXPECT_GT(s->particleCount(), 0u);
    }
}
