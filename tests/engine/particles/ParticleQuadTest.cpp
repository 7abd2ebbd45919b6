/*
 * Checks how the quad system turns particles into vertex data and draws them: corner placement
 * under rotation, colour bytes with and without opacity-modified RGB, texture coordinates under
 * content scale, pool growth and its cap, blend factors chosen from the texture's alpha, and one
 * draw call for the live particles. The helpers build bare particles and a still emitter of opaque
 * red squares that live ten seconds where they are born.
 */
#include <gtest/gtest.h>

#include "engine/fixtures/GLTestHelpers.h"
#include "engine/particles/ParticleFixture.h"
#include "engine/particles/QNParticleSystemQuad.h"
#include "support/TestSupport.h"

namespace {

// Rotated corners come from sine and cosine, so positions are compared to 1e-4; z must stay
// exactly 0.
void expectCorner(const _qnV3F_C4B_T2F& v, float x, float y, const char* what) {
    EXPECT_NEAR(v.vertices.x, x, 1e-4) << what;
    EXPECT_NEAR(v.vertices.y, y, 1e-4) << what;
    EXPECT_EQ(v.vertices.z, 0) << what;
}

// Value-initialised, so every field not set here, position and deltas included, is zero.
sQNParticle particle(float size, float rotation, _qnColor4F colour) {
    sQNParticle p{};
    p.size = size;
    p.rotation = rotation;
    p.colour = colour;
    return p;
}

// A still emitter of squares of `size` points at the node.
QNParticleSystemQuad* still(unsigned total, float size, QNTexture2D* texture) {
    // Equal start and end colour and size keep each particle's look constant; rate 1000 with
    // infinite duration fills a small pool within one 0.01 s update.
    QNParticleSystemQuad* s = QNParticleSystemQuad::particleWithTotalParticles(total);
    s->setLife(10);
    s->setStartSize(size);
    s->setEndSize(kQNParticleStartSizeEqualToEndSize);
    s->setStartColor({1, 0, 0, 1});
    s->setEndColor({1, 0, 0, 1});
    s->setEmissionRate(1000);
    s->setDuration(kQNParticleDurationInfinity);
    s->setTexture(texture);
    return s;
}

}  // namespace

TEST_F(ParticleTest, QuadCornersAreUnrotatedOnlyForRotationZero) {
    QNParticleSystemQuad* s = QNParticleSystemQuad::particleWithTotalParticles(1);
    ASSERT_TRUE(s);
    // The pool has one quad, so this reference shows each updateQuadWithParticle result in turn.
    const _qnV3F_C4B_T2F_Quad& q = s->quads()[0];

    sQNParticle p = particle(10, 0, {1, 0.5f, 0.25f, 0.5f});
    // Size 10 gives a half side of 5 around (100, 50): corners span x 95 to 105 and y 45 to 55.
    s->updateQuadWithParticle(&p, {100, 50});
    expectCorner(q.bl, 95, 45, "bl");
    expectCorner(q.br, 105, 45, "br");
    expectCorner(q.tl, 95, 55, "tl");
    expectCorner(q.tr, 105, 55, "tr");
    // Colour bytes are channel times 255, truncated: 0.5 gives 127 and 0.25 gives 63.
    EXPECT_EQ(q.tr.colors, (_qnColor4B{255, 127, 63, 127}));

    // A quarter turn clockwise: each corner takes its clockwise neighbour's place.
    p.rotation = 90;
    s->setOpacityModifyRGB(true);
    s->updateQuadWithParticle(&p, {100, 50});
    expectCorner(q.bl, 95, 55, "bl");
    expectCorner(q.br, 95, 45, "br");
    expectCorner(q.tl, 105, 55, "tl");
    expectCorner(q.tr, 105, 45, "tr");
    // With opacity modifying RGB, each channel is first multiplied by alpha 0.5: red 1 gives 127,
    // green 0.5 gives 63, blue 0.25 gives 31; alpha stays 127.
    EXPECT_EQ(q.bl.colors, (_qnColor4B{127, 63, 31, 127}));

    // A channel past 1 keeps its low byte, as it always did.
    p.colour = {2, 0, 0, 1};
    s->setOpacityModifyRGB(false);
    s->updateQuadWithParticle(&p, {0, 0});
    // Red 2 times 255 is 510, whose low byte is 254.
    EXPECT_EQ(q.bl.colors.r, 254);
}

TEST_F(ParticleTest, TextureCoordinatesCoverTheRectangleWithVFlipped) {
    // On an 8x4 texture, the point rectangle divided by the scale stays at pixels (2,1) to (6,3)
    // at both scales: u 2/8 to 6/8, v 1/4 to 3/4.
    QNTexture2D* tex = texture(8, 4);
    QNParticleSystemQuad* s = QNParticleSystemQuad::particleWithTotalParticles(2);
    for (float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        globalContentScale = scale;
        // No particle is live, so setting the texture rectangle is expected to fill every quad in
        // the pool, not only those in use.
        s->setTexture(tex, CGRectMake(2 / scale, 1 / scale, 4 / scale, 2 / scale));
        for (unsigned i = 0; i < 2; ++i) {
            const _qnV3F_C4B_T2F_Quad& q = s->quads()[i];
            // Bottom corners take the larger v and top corners the smaller.
            EXPECT_EQ(q.bl.texCoords.u, 0.25f);
            EXPECT_EQ(q.bl.texCoords.v, 0.75f);
            EXPECT_EQ(q.br.texCoords.u, 0.75f);
            EXPECT_EQ(q.br.texCoords.v, 0.75f);
            EXPECT_EQ(q.tl.texCoords.u, 0.25f);
            EXPECT_EQ(q.tl.texCoords.v, 0.25f);
            EXPECT_EQ(q.tr.texCoords.u, 0.75f);
            EXPECT_EQ(q.tr.texCoords.v, 0.25f);
        }
    }
}

TEST_F(ParticleTest, GrowingThePoolKeepsTextureCoordinatesAndIsCapped) {
    QNParticleSystemQuad* s = still(2, 4, texture(8, 8));
    // The left half of the 8x8 texture: the right edge gives u 4/8 = 0.5, the bottom v 8/8 = 1.
    s->setTexture(s->texture(), CGRectMake(0, 0, 4, 8));
    s->update(0.01f);
    ASSERT_EQ(s->particleCount(), 2u);
    // The pool grows from 2 to 6 while two particles are live; the four new quads must get the
    // same coordinates as the old.
    s->setTotalParticles(6);
    EXPECT_EQ(s->totalParticles(), 6u);
    EXPECT_EQ(s->allocatedParticles(), 6u);
    for (unsigned i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(s->quads()[i].tr.texCoords.u, 0.5f);
        EXPECT_EQ(s->quads()[i].bl.texCoords.v, 1);
    }
    // The live particles die at the next update; then the larger pool fills and draws.
    s->setEmissionRate(0);
    s->update(0);
    EXPECT_EQ(s->particleCount(), 0u);
    s->setEmissionRate(1000);
    s->update(0.01f);
    // 0.01 s at 1000 per second would emit 10, but the pool caps it at 6; particleIdx equal to the
    // count means the update processed all six.
    EXPECT_EQ(s->particleCount(), 6u);
    EXPECT_EQ(s->particleIdx(), 6u);

    // Shrinking keeps the records; growing back within them needs no new memory.
    s->setTotalParticles(3);
    s->setTotalParticles(5);
    // Shrinking to 3 keeps six records allocated, so growing to 5 fits in them.
    EXPECT_EQ(s->allocatedParticles(), 6u);

    testsupport::LogCapture log;
    // A request above kQNParticleMaxCount is clamped, and the log names the requested number.
    s->setTotalParticles(70000);
    EXPECT_EQ(s->totalParticles(), kQNParticleMaxCount);
    EXPECT_TRUE(log.contains("70000"));
}

TEST_F(ParticleTest, BlendFollowsTheTexturesAlpha) {
    QNParticleSystemQuad* s = QNParticleSystemQuad::particleWithTotalParticles(1);
    // Premultiplied textures take ONE as source factor, straight ones SRC_ALPHA; both use
    // ONE_MINUS_SRC_ALPHA as destination.
    const _qnBlendFunc premultiplied{GL_ONE, GL_ONE_MINUS_SRC_ALPHA}, straight{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
    s->setTexture(premultipliedTexture(4, 4));
    EXPECT_TRUE(s->doesOpacityModifyRGB());
    EXPECT_EQ(s->blendFunc().src, premultiplied.src);
    // Additive blending sets the destination factor to ONE; turning it off restores the source
    // factor the texture's alpha calls for.
    s->setBlendAdditive(true);
    EXPECT_TRUE(s->blendAdditive());
    EXPECT_EQ(s->blendFunc().dst, unsigned(GL_ONE));
    s->setBlendAdditive(false);
    EXPECT_EQ(s->blendFunc().src, premultiplied.src);

    // A straight-alpha texture re-derives both opacity-modifies-RGB and the source factor.
    s->setTexture(texture(4, 4));
    EXPECT_FALSE(s->doesOpacityModifyRGB());
    EXPECT_EQ(s->blendFunc().src, straight.src);
    s->setBlendAdditive(false);
    EXPECT_EQ(s->blendFunc().src, straight.src);
    s->setBlendFunc(premultiplied);
    EXPECT_EQ(s->blendFunc().src, straight.src);  // a straight texture cannot take it
}

TEST_F(ParticleTest, StandaloneSystemDrawsItsLiveParticlesInOneCall) {
    REQUIRE_GL(64, 64);
    QNParticleSystemQuad* s = still(2, 8, texture(2, 2));
    s->setPosition({32, 32});
    s->update(0.01f);
    ASSERT_EQ(s->particleCount(), 2u);
    drawCallsThisFrame = 0;
    // Both particles are born at the node, so their 8-point red squares overlap at (32, 32) and go
    // out together in one draw.
    s->visit();
    EXPECT_EQ(drawCallsThisFrame, 1u);
    const auto centre = gltest::pixelAt(32, 32);
    EXPECT_EQ(centre[0], 255);
    EXPECT_EQ(centre[1], 0);
    // (5, 5) lies outside the squares and stays unpainted.
    EXPECT_EQ(gltest::pixelAt(5, 5)[0], 0);

    // Nothing live: a draw of nothing.
    QNParticleSystemQuad* empty = still(2, 8, texture(2, 2));
    // Rate 0 leaves no live quads, so the visit draws nothing and is expected to raise no GL
    // error.
    empty->setEmissionRate(0);
    empty->setPosition({10, 10});
    empty->update(0.01f);
    drawCallsThisFrame = 0;
    empty->visit();
    EXPECT_EQ(gltest::pixelAt(10, 10)[0], 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}
