/*
 * Exercises QNParticleBatchNode, which places the quads of its particle-system children in one
 * shared texture atlas and draws them in a single call. The fixture builds an 8×8 sheet and a
 * batch with capacity 4. Its systems mark their quads with an id through the left edge of their
 * texture rectangle, so atlasIds() shows the atlas order. The tests cover z-ordered ranges, blend
 * taken from the first child, writes into a child's range, removal back to standalone drawing, the
 * 16-bit index limit and children outliving the batch.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/fixtures/GLTestHelpers.h"
#include "engine/particles/ParticleFixture.h"
#include "engine/particles/QNParticleBatchNode.h"
#include "engine/particles/QNParticleSystemQuad.h"
#include "support/TestSupport.h"

namespace {

class ParticleBatchNodeTest : public ParticleTest {
protected:
    void SetUp() override {
        ParticleTest::SetUp();
        sheet = texture(8, 8);
        batch = QNParticleBatchNode::batchNodeWithTexture(sheet, 4);
        ASSERT_TRUE(batch);
    }
    // A still system of `total` squares whose quads are told apart by their texture's left edge.
    QNParticleSystemQuad* system(unsigned total, unsigned id) {
        // Life 10 with rate 1000 lets one short update fill every slot and keeps the particles
        // alive. The rectangle at x = id, one texel wide on the 8-wide sheet, sets the quad's left
        // texture coordinate to id / 8.
        QNParticleSystemQuad* s = QNParticleSystemQuad::particleWithTotalParticles(total);
        s->setLife(10);
        s->setStartSize(4);
        s->setEndSize(kQNParticleStartSizeEqualToEndSize);
        s->setStartColor({1, 1, 1, 1});
        s->setEndColor({1, 1, 1, 1});
        s->setEmissionRate(1000);
        s->setDuration(kQNParticleDurationInfinity);
        s->setTexture(sheet, CGRectMake(float(id), 0, 1, 1));
        return s;
    }
    // The id of every quad in the atlas, in order.
    std::vector<unsigned> atlasIds() const {
        std::vector<unsigned> ids;
        const QNTextureAtlas* atlas = batch->textureAtlas();
        for (unsigned i = 0; i < atlas->totalQuads(); ++i) {
            // u is id / 8, so u × 8 recovers the id, and adding 0.5 before truncation absorbs
            // float error: 0.375 × 8 + 0.5 = 3.5 gives 3.
            ids.push_back(unsigned(atlas->quadsForReading()[i].tl.texCoords.u * 8 + 0.5f));
        }
        return ids;
    }
    QNTexture2D* sheet = nullptr;
    QNParticleBatchNode* batch = nullptr;
};

using Ids = std::vector<unsigned>;

}  // namespace

// a holds 3 quads, b 2 and c 1. b at z -1 goes first and shifts a's range to start at 2. c at
// equal z 0 goes after a, at 5. Six quads exceed the initial capacity of 4, so the atlas has to
// grow.
TEST_F(ParticleBatchNodeTest, ChildrenKeepZOrderInTheChildListAndTheAtlas) {
    QNParticleSystemQuad* a = system(3, 1);
    QNParticleSystemQuad* b = system(2, 2);
    QNParticleSystemQuad* c = system(1, 3);
    batch->addChild(a, 0);
    EXPECT_EQ(atlasIds(), (Ids{1, 1, 1}));
    EXPECT_EQ(a->batchNode(), batch);
    EXPECT_FALSE(a->quads());  // its quads live in the atlas now

    // Lower z goes first and pushes the other's range up; equal z goes after.
    batch->addChild(b, -1);
    batch->addChild(c, 0);
    EXPECT_EQ(batch->children()->objectAtIndex(0), b);
    EXPECT_EQ(batch->children()->objectAtIndex(2), c);
    EXPECT_EQ(atlasIds(), (Ids{2, 2, 1, 1, 1, 3}));
    EXPECT_EQ(b->atlasIndex(), 0u);
    EXPECT_EQ(a->atlasIndex(), 2u);
    EXPECT_EQ(c->atlasIndex(), 5u);
    EXPECT_GE(batch->textureAtlas()->capacity(), 6u);

    // Reordering moves the child's whole range.
    batch->reorderChild(b, 5);
    EXPECT_EQ(batch->children()->objectAtIndex(2), b);
    EXPECT_EQ(atlasIds(), (Ids{1, 1, 1, 3, 2, 2}));
    EXPECT_EQ(b->atlasIndex(), 4u);
    EXPECT_EQ(b->zOrder(), 5);

    // Removing a closes its gap, moving c to 0 and b to 1.
    batch->removeChild(a, true);
    EXPECT_EQ(atlasIds(), (Ids{3, 2, 2}));
    EXPECT_EQ(c->atlasIndex(), 0u);
    EXPECT_EQ(b->atlasIndex(), 1u);

    testsupport::LogCapture log;
    // A plain node is refused with a log line, and the child count stays 2.
    batch->addChild(QNNode::node());
    EXPECT_EQ(batch->children()->count(), 2u);
    EXPECT_TRUE(log.contains("only particle systems"));
}

// The additive first child sets destination GL_ONE. Once every child is gone, the next first child
// sets the normal GL_ONE_MINUS_SRC_ALPHA.
TEST_F(ParticleBatchNodeTest, TheFirstChildSetsTheBlend) {
    QNParticleSystemQuad* additive = system(1, 1);
    additive->setBlendAdditive(true);
    QNParticleSystemQuad* normal = system(1, 2);
    batch->addChild(additive);
    batch->addChild(normal);
    EXPECT_EQ(batch->blendFunc().dst, unsigned(GL_ONE));
    batch->removeAllChildrenWithCleanup(true);
    EXPECT_EQ(batch->textureAtlas()->totalQuads(), 0u);
    batch->addChild(normal);
    EXPECT_EQ(batch->blendFunc().dst, unsigned(GL_ONE_MINUS_SRC_ALPHA));
}

// Batched particles write into the batch's space and dead ones collapse in place.
TEST_F(ParticleBatchNodeTest, ParticlesWriteTheirRangeAndDeadOnesAreDisabled) {
    // first owns quads 0–1 and s owns quads 2–3. Size 4 reaches 2 from s's position (20, 30):
    // right edge 22, bottom 28. first is never updated, so its quads stay zero.
    QNParticleSystemQuad* first = system(2, 1);
    QNParticleSystemQuad* s = system(2, 2);
    batch->addChild(first);
    batch->addChild(s);
    s->setPosition({20, 30});
    s->setLifeVar(0.5f);
    s->update(0.01f);
    ASSERT_EQ(s->particleCount(), 2u);
    const _qnV3F_C4B_T2F_Quad* quads = batch->textureAtlas()->quadsForReading();
    EXPECT_EQ(quads[2].tr.vertices.x, 22);  // the node's position added, size 4
    EXPECT_EQ(quads[3].bl.vertices.y, 28);
    EXPECT_EQ(quads[0].tr.vertices.x, 0);   // the other child's range untouched

    // lifeVar 0.5 gives the two particles different lifetimes. With emission stopped, updating
    // just past the shorter one kills exactly that particle, and its quad is zeroed in place.
    const float shorter = std::min(s->particles()[0].timeToLive, s->particles()[1].timeToLive);
    const unsigned dyingQuad = s->particles()[0].timeToLive == shorter ? 2 : 3;
    s->setEmissionRate(0);
    s->update(shorter + 0.001f);
    EXPECT_EQ(s->particleCount(), 1u);
    EXPECT_EQ(quads[dyingQuad].tr.vertices.x, 0);
    EXPECT_EQ(quads[dyingQuad].bl.vertices.y, 0);
    // The free record keeps the dead quad, so the next birth reuses it.
    EXPECT_EQ(s->particles()[1].atlasIndex, dyingQuad - 2);
}

// Adding replaces the texture set while unbatched with the batch's sheet. Removal without cleanup
// keeps the sheet, gives the system its own quads covering the whole texture and empties the
// atlas. The system then draws alone in one call.
TEST_F(ParticleBatchNodeTest, ARemovedChildDrawsAloneWithTheBatchTexture) {
    REQUIRE_GL(64, 64);
    QNParticleSystemQuad* s = system(2, 1);
    s->setTexture(texture(2, 2));
    batch->addChild(s);
    batch->removeChild(s, false);
    EXPECT_FALSE(s->batchNode());
    EXPECT_EQ(s->texture(), sheet);
    ASSERT_TRUE(s->quads());
    EXPECT_EQ(s->quads()[1].tr.texCoords.u, 1);  // the whole batch texture
    EXPECT_EQ(batch->textureAtlas()->totalQuads(), 0u);

    s->setPosition({32, 32});
    s->update(0.01f);
    drawCallsThisFrame = 0;
    s->visit();
    EXPECT_EQ(drawCallsThisFrame, 1u);
    EXPECT_EQ(gltest::pixelAt(32, 32)[0], 255);

    // Removal may drop the last reference; the batch must not use the child after that.
    auto* owned = new QNParticleSystemQuad();
    // After release() the batch holds the only reference, so removeChild may free the system. The
    // atlas must still end empty.
    ASSERT_TRUE(owned->initWithTotalParticles(3));
    batch->addChild(owned);
    owned->release();
    batch->removeChild(owned, true);
    EXPECT_EQ(batch->textureAtlas()->totalQuads(), 0u);
}

// Both systems use the whole sheet and share the atlas. One draw call paints both 4-wide spots,
// and the gap at x = 32 stays dark.
TEST_F(ParticleBatchNodeTest, AllChildrenDrawInOneCall) {
    REQUIRE_GL(64, 64);
    QNParticleSystemQuad* left = system(1, 0);
    QNParticleSystemQuad* right = system(1, 0);
    left->setTexture(sheet);
    right->setTexture(sheet);
    batch->addChild(left);
    batch->addChild(right);
    left->setPosition({16, 32});
    right->setPosition({48, 32});
    left->update(0.01f);
    right->update(0.01f);
    drawCallsThisFrame = 0;
    batch->visit();
    EXPECT_EQ(drawCallsThisFrame, 1u);
    EXPECT_EQ(gltest::pixelAt(16, 32)[0], 255);
    EXPECT_EQ(gltest::pixelAt(48, 32)[0], 255);
    EXPECT_EQ(gltest::pixelAt(32, 32)[0], 0);
}

// Quads are indexed with 16 bits; a system's range is fixed while it is batched.
TEST_F(ParticleBatchNodeTest, SizesTheAtlasCannotIndexAreRefused) {
    // At 4 vertices per quad, 16000 quads need 64000 indices, within 16 bits. 500 more would need
    // 66000, past 65535, so the second child is refused and left without parent or batch. Resizing
    // a batched system is also refused and logged.
    testsupport::LogCapture log;
    QNParticleSystemQuad* big = system(16000, 1);
    QNParticleSystemQuad* small = system(500, 2);
    batch->addChild(big);
    batch->addChild(small);
    EXPECT_FALSE(small->parent());
    EXPECT_FALSE(small->batchNode());
    EXPECT_EQ(batch->textureAtlas()->totalQuads(), 16000u);
    EXPECT_TRUE(log.contains("does not fit"));

    log.clear();
    big->setTotalParticles(16);
    EXPECT_EQ(big->totalParticles(), 16000u);
    EXPECT_TRUE(log.contains("in a batch"));
}

TEST_F(ParticleBatchNodeTest, ChildrenOutlivingTheBatchDrawAlone) {
    // The Ref keeps the system alive when the batch's last release destroys the batch. The child
    // comes back detached, with its own quads, and still updates.
    Ref<QNParticleSystemQuad> survivor(system(2, 1));
    {
        auto* owned = new QNParticleBatchNode();
        ASSERT_TRUE(owned->initWithTexture(sheet, 2));
        owned->addChild(survivor);
        owned->release();  // the last reference
    }
    EXPECT_FALSE(survivor->batchNode());
    EXPECT_FALSE(survivor->parent());
    ASSERT_TRUE(survivor->quads());
    survivor->update(0.01f);
    EXPECT_EQ(survivor->particleCount(), 2u);
}
