/*
 * Checks that a QNSpriteBatchNode keeps its texture atlas in the order the sprites are drawn,
 * through random adds, nested adds, reorders, moves and removals, and through fixed edge cases.
 * Each sprite carries a numeric id in its vertex colour: atlasIds() reads the quad order straight
 * from the atlas, and idOf() matches a quad to its sprite. drawingOrder() rebuilds the expected
 * order from the node tree on its own, without the batch's index bookkeeping. visit() reports the
 * draw calls one visit made. The last test renders to a real GL target and reads pixels back.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "engine/fixtures/GLTestHelpers.h"
#include "engine/fixtures/SpriteFixture.h"
#include "engine/gl/QNGLStateCache.h"
#include "engine/sprites/QNSprite.h"
#include "engine/sprites/QNSpriteBatchNode.h"
#include "engine/support/matrixStack.h"

namespace {

// Sprites carry an id in their red and green vertex colour (straight alpha keeps it exact).
_qnColor3B idColor(unsigned id) { return {uint8_t(id & 0xFF), uint8_t(id >> 8), 7}; }
// The inverse of idColor: red is the low byte and green the high byte, e.g. id 300 is red 44 and
// green 1.
unsigned idOf(const _qnV3F_C4B_T2F_Quad& q) { return q.bl.colors.r | (q.bl.colors.g << 8); }

class SpriteBatchNodeTest : public SpriteTestBase {
protected:
    void SetUp() override {
        SpriteTestBase::SetUp();
        freeMatrixStacks();
        tex = texture(8, 8);
    }
    void TearDown() override {
        freeMatrixStacks();
        SpriteTestBase::TearDown();
    }
    QNSprite* sprite(unsigned id) {
        // Every sprite shares tex and the same 4x4 rect; only the id colour tells them apart.
        QNSprite* s = QNSprite::spriteWithTexture(tex, CGRectMake(0, 0, 4, 4));
        s->setColor(idColor(id));
        return s;
    }
    // Visits the batch; answers how many draw calls it made.
    uint32_t visit(QNSpriteBatchNode* batch) {
        drawCallsThisFrame = 0;
        batch->visit();
        return drawCallsThisFrame;
    }
    static std::vector<unsigned> atlasIds(QNSpriteBatchNode* batch) {
        std::vector<unsigned> ids;
        const QNTextureAtlas* atlas = batch->textureAtlas();
        for (unsigned i = 0; i < atlas->totalQuads(); ++i) ids.push_back(idOf(atlas->quadsForReading()[i]));
        return ids;
    }
    QNTexture2D* tex = nullptr;
};

QNSprite* childAt(QNNode* n, uint32_t i) { return static_cast<QNSprite*>(n->children()->objectAtIndex(i)); }
uint32_t childCount(QNNode* n) { return n->children() ? n->children()->count() : 0; }

// The drawing order: per node, children with negative z, the node, the others.
void drawingOrder(QNNode* node, bool isBatch, std::vector<QNSprite*>& out) {
    uint32_t i = 0;
    // The code relies on children being kept sorted by z, so the negative-z children form a
    // prefix. i carries into the second loop so each child is walked once, and the batch itself
    // (isBatch) is never listed.
    for (; i < childCount(node) && childAt(node, i)->zOrder() < 0; ++i) drawingOrder(childAt(node, i), false, out);
    if (!isBatch) out.push_back(static_cast<QNSprite*>(node));
    for (; i < childCount(node); ++i) drawingOrder(childAt(node, i), false, out);
}

}  // namespace

TEST_F(SpriteBatchNodeTest, RandomEditsKeepAtlasOrderEqualToDrawingOrder) {
    QNSpriteBatchNode* batch = QNSpriteBatchNode::batchNodeWithTexture(tex);
    ASSERT_TRUE(batch);
    // A new batch starts with room for 29 quads, and the 30th live sprite must grow it to 40.
    EXPECT_EQ(batch->textureAtlas()->capacity(), 29u);
    std::mt19937 rng(20261213);
    std::vector<Ref<QNSprite>> live;  // in the batch
    unsigned nextId = 1;
    auto pick = [&]() -> QNSprite* { return live[rng() % live.size()]; };
    // z ranges over -3..3, so negative, zero and positive orders all occur.
    auto randomZ = [&] { return int(rng() % 7) - 3; };
    bool grew = false;

    for (int step = 0; step < 400; ++step) {
        // pick() needs at least one live sprite, so an empty batch only ever gets an add.
        const unsigned op = live.empty() ? 0 : rng() % 10;
        if (op < 4) {  // add to the batch
            QNSprite* s = sprite(nextId++);
            batch->addChild(s, randomZ());
            live.emplace_back(s);
            if (live.size() == 30) {
                EXPECT_EQ(batch->textureAtlas()->capacity(), 40u);
                grew = true;
            }
        } else if (op < 6) {  // add below a sprite already in the batch
            QNSprite* s = sprite(nextId++);
            pick()->addChild(s, randomZ());
            live.emplace_back(s);
        } else if (op < 8) {  // reorder
            QNSprite* s = pick();
            s->parent()->reorderChild(s, randomZ());
        } else if (op < 9) {  // move or change something, which must reach the quad
            QNSprite* s = pick();
            s->setPosition(CGPointMake(float(rng() % 100), float(rng() % 100)));
        } else {  // remove with its subtree
            // s is held in a Ref so it stays alive for the atlasIndex check after it has left the
            // batch.
            Ref<QNSprite> s = pick();
            s->removeFromParentAndCleanup(true);
            // Removal takes the whole subtree with it, and every removed sprite loses its batch
            // node, so all of them leave live here.
            std::erase_if(live, [&](const Ref<QNSprite>& l) { return l->batchNode() == nullptr; });
            EXPECT_EQ(s->atlasIndex(), QNSpriteIndexNotInitialized);
        }
        // The full consistency check runs every 7th step, starting at step 0.
        if (step % 7 != 0) continue;

        // Any non-empty batch draws in one call, and an empty one in none.
        ASSERT_EQ(visit(batch), live.empty() ? 0u : 1u) << "step " << step;
        QNArray* d = batch->descendants();
        ASSERT_EQ(d->count(), live.size());
        ASSERT_EQ(batch->textureAtlas()->totalQuads(), live.size());
        std::vector<QNSprite*> expected;
        drawingOrder(batch, true, expected);
        ASSERT_EQ(expected.size(), live.size());
        const std::vector<unsigned> ids = atlasIds(batch);
        for (uint32_t i = 0; i < d->count(); ++i) {
            auto* s = static_cast<QNSprite*>(d->objectAtIndex(i));
            ASSERT_EQ(s, expected[i]) << "step " << step << " index " << i;
            ASSERT_EQ(s->atlasIndex(), i);
            ASSERT_EQ(ids[i], idOf(s->quad())) << "step " << step << " index " << i;
            // The quad holds the sprite's corners in the batch's space.
            const CGAffineTransform t = s->nodeToWorldTransform();
            const _qnV3F_C4B_T2F& bl = batch->textureAtlas()->quadsForReading()[i].bl;
            // An invisible sprite is expected at 0, like the degenerate quads of the hidden test.
            // Sprites hidden through an ancestor are skipped.
            const float x = s->visible() ? t.tx : 0, y = s->visible() ? t.ty : 0;
            if (!s->shouldBeHidden()) {
                ASSERT_NEAR(bl.vertices.x, x, 1e-3) << "step " << step;
                ASSERT_NEAR(bl.vertices.y, y, 1e-3) << "step " << step;
            }
        }
    }
    EXPECT_TRUE(grew);
}

TEST_F(SpriteBatchNodeTest, OrderEdgeCases) {
    // z 2, 1, 3 -> indices 1, 0, 2; equal z keeps the order of adding.
    QNSpriteBatchNode* batch = QNSpriteBatchNode::batchNodeWithTexture(tex);
    QNSprite* a = sprite(1);
    QNSprite* b = sprite(2);
    QNSprite* c = sprite(3);
    QNSprite* d = sprite(4);
    batch->addChild(a, 2);
    batch->addChild(b, 1);
    batch->addChild(c, 3);
    batch->addChild(d, 1);
    visit(batch);
    EXPECT_EQ(atlasIds(batch), (std::vector<unsigned>{2, 4, 1, 3}));
    // a at z 2 follows b and d at z 1, so it lands at index 2.
    EXPECT_EQ(a->atlasIndex(), 2u);

    // A sprite's children at z -1 and 1 go around it.
    QNSprite* under = sprite(5);
    QNSprite* over = sprite(6);
    a->addChild(over, 1);
    a->addChild(under, -1);
    visit(batch);
    // under (5) goes just before a and over (6) just after it, pushing c to index 5.
    EXPECT_EQ(atlasIds(batch), (std::vector<unsigned>{2, 4, 5, 1, 6, 3}));

    // Numbering the tree afresh agrees with the sorted atlas; the index lookups see the same order.
    EXPECT_EQ(batch->rebuildIndexInOrder(batch, 0), 6u);
    for (uint32_t i = 0; i < batch->descendants()->count(); ++i) {
        EXPECT_EQ(static_cast<QNSprite*>(batch->descendants()->objectAtIndex(i))->atlasIndex(), i);
    }
    // a's subtree spans from under at index 2 to over at index 4.
    EXPECT_EQ(batch->highestAtlasIndexInChild(a), 4u);
    EXPECT_EQ(batch->lowestAtlasIndexInChild(a), 2u);
    // For over at z 1 the lookup gives its own slot, 4; for c at z 3 it gives 5.
    EXPECT_EQ(batch->atlasIndexForChild(over, 1), 4u);
    EXPECT_EQ(batch->atlasIndexForChild(c, 3), 5u);

    // Removing a sprite drops its children's quads and closes the gap.
    batch->removeChild(a, true);
    EXPECT_EQ(atlasIds(batch), (std::vector<unsigned>{2, 4, 3}));
    // a, under and over are gone, so c moves from index 5 to 2.
    EXPECT_EQ(c->atlasIndex(), 2u);
    EXPECT_EQ(over->batchNode(), nullptr);
    EXPECT_EQ(visit(batch), 1u);

    batch->removeAllChildrenWithCleanup(true);
    EXPECT_EQ(visit(batch), 0u);
    EXPECT_EQ(b->batchNode(), nullptr);
}

TEST_F(SpriteBatchNodeTest, HiddenMembersWriteDegenerateQuads) {
    QNSpriteBatchNode* batch = QNSpriteBatchNode::batchNodeWithTexture(tex);
    QNSprite* parent = sprite(1);
    QNSprite* child = sprite(2);
    QNSprite* grandchild = sprite(3);
    parent->setPosition(CGPointMake(20, 20));
    child->setPosition(CGPointMake(5, 5));
    batch->addChild(parent);
    parent->addChild(child);
    child->addChild(grandchild);
    visit(batch);
    // Index 2 holds the grandchild, offset by (20, 20) and (5, 5) through its ancestors, so its
    // top-right x is non-zero.
    EXPECT_NE(batch->textureAtlas()->quadsForReading()[2].tr.vertices.x, 0);

    // Hiding the parent hides the whole subtree, and all three quads collapse to zero vertices.
    parent->setVisible(false);
    visit(batch);
    for (unsigned i = 0; i < 3; ++i) {
        const _qnV3F_C4B_T2F_Quad& q = batch->textureAtlas()->quadsForReading()[i];
        for (const _qnV3F_C4B_T2F* v : {&q.bl, &q.br, &q.tl, &q.tr}) {
            EXPECT_EQ(v->vertices.x, 0);
            EXPECT_EQ(v->vertices.y, 0);
        }
    }

    // A member keeps the batch's texture.
    child->setTexture(texture(2, 2));
    EXPECT_EQ(child->texture(), tex);
}

TEST_F(SpriteBatchNodeTest, BlendFollowsTheTextureAndOnlySpritesJoin) {
    // A premultiplied texture gets GL_ONE as its source blend factor; straight alpha gets
    // GL_SRC_ALPHA over GL_ONE_MINUS_SRC_ALPHA.
    EXPECT_EQ(QNSpriteBatchNode::batchNodeWithTexture(premultipliedTexture(4, 4))->blendFunc().src, GLenum(GL_ONE));
    QNSpriteBatchNode* batch = QNSpriteBatchNode::batchNodeWithTexture(tex);
    EXPECT_EQ(batch->blendFunc().src, GLenum(GL_SRC_ALPHA));
    EXPECT_EQ(batch->blendFunc().dst, GLenum(GL_ONE_MINUS_SRC_ALPHA));

    testsupport::LogCapture log;
    // A plain node is refused, and so is a sprite with a non-sprite child. Each refusal logs one
    // line, leaving no children and no quads.
    batch->addChild(QNNode::node());
    QNSprite* s = sprite(1);
    s->addChild(QNNode::node());
    batch->addChild(s);
    EXPECT_EQ(childCount(batch), 0u);
    EXPECT_EQ(batch->textureAtlas()->totalQuads(), 0u);
    EXPECT_EQ(log.lines().size(), 2u);
}

TEST_F(SpriteBatchNodeTest, RendersBackToFrontInOneDraw) {
    REQUIRE_GL(64, 32);
    // Texel 0 red, texel 1 green.
    QNTexture2D* rg = texture(2, 1, {255, 0, 0, 255, 0, 255, 0, 255});
    QNSpriteBatchNode* batch = QNSpriteBatchNode::batchNodeWithTexture(rg);
    auto add = [&](float texel, CGPoint at, int z) {
        // Each sprite is one texel scaled by 8, an 8x8 square around its position.
        QNSprite* s = QNSprite::spriteWithTexture(rg, CGRectMake(texel, 0, 1, 1));
        s->setScale(8);
        s->setPosition(at);
        batch->addChild(s, z);
    };
    // At x 12, green at z 1 draws after red at z 0. At x 44, red at z 2 draws after green at z -1.
    // Each pair therefore shows its higher-z colour, all in a single draw call.
    add(1, {12, 12}, 1);   // green over
    add(0, {12, 12}, 0);   // red
    add(0, {44, 12}, 2);   // red over
    add(1, {44, 12}, -1);  // green
    EXPECT_EQ(visit(batch), 1u);
    using P = std::array<uint8_t, 4>;
    EXPECT_EQ(gltest::pixelAt(12, 12), (P{0, 255, 0, 255}));
    EXPECT_EQ(gltest::pixelAt(44, 12), (P{255, 0, 0, 255}));
    // Between and above the squares nothing is drawn, and the pixels read opaque black.
    EXPECT_EQ(gltest::pixelAt(28, 12), (P{0, 0, 0, 255}));
    EXPECT_EQ(gltest::pixelAt(12, 24), (P{0, 0, 0, 255}));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}
