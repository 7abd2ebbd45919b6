/*
 * Clipping and parallax tests draw into a small GL target and read pixels back. A clipping node
 * marks a stencil bit where its stencil draws, and then draws its children only inside or, when
 * inverted, outside that area. StencilProbe records GL_STENCIL_WRITEMASK at draw time, which shows
 * which bit each nesting level uses. ClippingNodeTest clears the stencil to 0 before each test and
 * turns the stencil test off and unmasks all bits afterwards, so no test sees another's stencil
 * state. The parallax tests check child positions derived from the node's absolute position, each
 * child's ratio and its offset.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/fixtures/GLTestHelpers.h"
#include "engine/fixtures/NodeFixture.h"
#include "engine/layers/QNLayer.h"
#include "engine/nodes/QNClippingNode.h"
#include "engine/nodes/QNParallaxNode.h"
#include "engine/sprites/QNSprite.h"
#include "engine/textures/QNTexture2D.h"

namespace {

using Pixel = std::array<uint8_t, 4>;
// Black is what pixels read where nothing was drawn in these tests.
constexpr Pixel kBlack{0, 0, 0, 255};
constexpr Pixel kRed{255, 0, 0, 255};
constexpr Pixel kGreen{0, 255, 0, 255};

QNLayerColor* patch(_qnColor4B colour, CGRect rect) {
    QNLayerColor* layer = QNLayerColor::layerWithColor(colour, rect.size.width, rect.size.height);
    // The rect origin becomes the position, which these tests use as the patch's lower left corner
    // in the pixel checks.
    layer->setPosition(rect.origin);
    return layer;
}

// Covers the whole 64 x 64 target.
QNLayerColor* redEverywhere() { return patch(_qnColor4B{255, 0, 0, 255}, CGRectMake(0, 0, 64, 64)); }

// A stencil that notes the stencil write mask it is drawn with, over a patch.
class StencilProbe : public QNNode {
public:
    // The probe's white patch child marks the stencil area; the probe itself draws nothing
    // visible.
    static StencilProbe* probe(CGRect rect) {
        auto* p = new StencilProbe();
        p->init();
        p->addChild(patch(_qnColor4B{255, 255, 255, 255}, rect));
        // Returned autoreleased, like the engine's factories, so the enclosing pool frees it.
        return static_cast<StencilProbe*>(p->autorelease());
    }
    // Records the mask once per draw, so tests also see how many times the stencil was drawn.
    void draw() override { writeMasks.push_back(GLuint(gltest::integer(GL_STENCIL_WRITEMASK))); }
    std::vector<GLuint> writeMasks;
};

class ClippingNodeTest : public OnePixelPerPointTest {
protected:
    void SetUp() override {
        OnePixelPerPointTest::SetUp();
        ASSERT_TRUE(gltest::begin2D(64, 64));
        // A clear value of 0 means every test starts with no stencil bits set.
        glClearStencil(0);
        glClear(GL_STENCIL_BUFFER_BIT);
    }
    void TearDown() override {
        glDisable(GL_STENCIL_TEST);
        // ~0u makes every stencil bit writable again, for whatever draws next.
        glStencilMask(~0u);
        OnePixelPerPointTest::TearDown();
    }
};

using ParallaxNodeTest = OnePixelPerPointTest;

}  // namespace

TEST_F(ClippingNodeTest, DrawsChildrenOnlyWhereTheStencilMarked) {
    // The stencil covers pixels 16..48 on both axes, so red shows only inside that square.
    QNClippingNode* clip = QNClippingNode::clippingNodeWithStencil(patch({0, 0, 255, 255}, CGRectMake(16, 16, 32, 32)));
    ASSERT_EQ(QNClippingNode::stencilBits(), 8);
    clip->addChild(redEverywhere());
    // Captured before the visit so the node can be shown to restore it.
    const GLint writeMask = gltest::integer(GL_STENCIL_WRITEMASK);
    clip->visit();
    EXPECT_EQ(gltest::pixelAt(32, 32), kRed);
    EXPECT_EQ(gltest::pixelAt(4, 4), kBlack);
    EXPECT_EQ(gltest::pixelAt(60, 32), kBlack);
    // Everything is as it was.
    EXPECT_EQ(QNClippingNode::currentLayer(), -1);
    EXPECT_FALSE(glIsEnabled(GL_STENCIL_TEST));
    EXPECT_EQ(gltest::integer(GL_STENCIL_WRITEMASK), writeMask);
    EXPECT_EQ(gltest::integer(GL_STENCIL_FUNC), GL_ALWAYS);
    EXPECT_EQ(gltest::integer(GL_DEPTH_WRITEMASK), GL_TRUE);

    glClear(GL_COLOR_BUFFER_BIT);
    // Inverted, the same stencil shows red only outside the square.
    clip->setInverted(true);
    clip->visit();
    EXPECT_EQ(gltest::pixelAt(32, 32), kBlack);
    EXPECT_EQ(gltest::pixelAt(4, 4), kRed);
}

// With no stencil, or only a hidden one, a plain node draws nothing and an inverted node draws
// everywhere.
TEST_F(ClippingNodeTest, WithoutAVisibleStencilNothingOrEverythingShows) {
    const struct {
        bool haveStencil, inverted;
        Pixel expected;
    } cases[] = {{false, false, kBlack}, {false, true, kRed}, {true, false, kBlack}, {true, true, kRed}};
    for (const auto& c : cases) {
        glClear(GL_COLOR_BUFFER_BIT);
        QNClippingNode* clip = QNClippingNode::clippingNode();
        if (c.haveStencil) {
            // A hidden stencil counts as none.
            QNNode* stencil = patch({0, 0, 255, 255}, CGRectMake(16, 16, 32, 32));
            stencil->setVisible(false);
            clip->setStencil(stencil);
        }
        clip->setInverted(c.inverted);
        clip->addChild(redEverywhere());
        clip->visit();
        EXPECT_EQ(gltest::pixelAt(32, 32), c.expected) << c.haveStencil << c.inverted;
        EXPECT_EQ(gltest::pixelAt(2, 60), c.expected) << c.haveStencil << c.inverted;
    }
}

// The outer stencil covers x 0..40 and the inner x 24..64; green shows only where both marked, x
// 24..40. The outer node writes bit 1 and the inner bit 2.
TEST_F(ClippingNodeTest, NestedNodesTakeOneBitEachAndClipToBoth) {
    StencilProbe* outerStencil = StencilProbe::probe(CGRectMake(0, 0, 40, 64));
    StencilProbe* innerStencil = StencilProbe::probe(CGRectMake(24, 0, 40, 64));
    QNClippingNode* outer = QNClippingNode::clippingNodeWithStencil(outerStencil);
    QNClippingNode* inner = QNClippingNode::clippingNodeWithStencil(innerStencil);
    inner->addChild(patch({0, 255, 0, 255}, CGRectMake(0, 0, 64, 64)));
    outer->addChild(inner);
    outer->visit();
    EXPECT_EQ(outerStencil->writeMasks, std::vector<GLuint>{1});
    EXPECT_EQ(innerStencil->writeMasks, std::vector<GLuint>{2});
    EXPECT_EQ(gltest::pixelAt(32, 32), kGreen);
    EXPECT_EQ(gltest::pixelAt(10, 32), kBlack) << "outer stencil only";
    EXPECT_EQ(gltest::pixelAt(50, 32), kBlack) << "inner stencil only";
    EXPECT_EQ(QNClippingNode::currentLayer(), -1);
}

// Eight nested nodes take the bits 1 to 128; the ninth finds none left and draws unclipped.
TEST_F(ClippingNodeTest, TheNinthNestedNodeDrawsUnclipped) {
    std::vector<StencilProbe*> probes;
    QNClippingNode* outermost = nullptr;
    QNNode* parent = nullptr;
    // Builds a chain of nine clipping nodes, each the child of the one before.
    for (int level = 0; level < 9; ++level) {
        // The eight outer stencils cover everything; the ninth only a corner.
        CGRect rect = level < 8 ? CGRectMake(0, 0, 64, 64) : CGRectMake(0, 0, 8, 8);
        probes.push_back(StencilProbe::probe(rect));
        QNClippingNode* clip = QNClippingNode::clippingNodeWithStencil(probes.back());
        if (parent)
            parent->addChild(clip);
        else
            outermost = clip;
        parent = clip;
    }
    parent->addChild(redEverywhere());
    outermost->visit();
    // Level n writes bit 1 << n, from 1 at the outermost to 128 at the eighth.
    for (int level = 0; level < 8; ++level) EXPECT_EQ(probes[size_t(level)]->writeMasks, std::vector<GLuint>{1u << level});
    // The ninth stencil is never drawn, so its 8 x 8 corner limits nothing and red reaches the
    // centre pixel.
    EXPECT_TRUE(probes[8]->writeMasks.empty());
    EXPECT_EQ(gltest::pixelAt(32, 32), kRed);
    EXPECT_EQ(QNClippingNode::currentLayer(), -1);
}

// A stencil sprite whose left half has alpha 10/255 and right half 40/255.
TEST_F(ClippingNodeTest, AnAlphaThresholdMarksOnlyMoreOpaquePixels) {
    // Two white RGBA pixels, with alpha 10 and 40.
    const uint8_t pixels[] = {255, 255, 255, 10, 255, 255, 255, 40};
    auto texture = Ref<QNTexture2D>::adopt(new QNTexture2D());
    ASSERT_TRUE(texture->initWithData(pixels, kQNTexture2DPixelFormat_RGBA8888, 2, 1, CGSizeMake(2, 1)));
    // Nearest filtering keeps each half's alpha unblended across the seam.
    texture->setAliasTexParameters();
    const struct {
        float threshold;
        Pixel left, right;
    } cases[] = {{1, kRed, kRed}, {0.05f, kBlack, kRed}};
    for (const auto& c : cases) {
        glClear(GL_COLOR_BUFFER_BIT);
        QNSprite* stencil = QNSprite::spriteWithTexture(texture.get());
        // The 2 x 1 texture scaled 32 x 64 and centred at (32, 32) covers the target: the left
        // half is x 0..32 and the right half x 32..64.
        stencil->setScaleX(32);
        stencil->setScaleY(64);
        stencil->setPosition(CGPointMake(32, 32));
        QNClippingNode* clip = QNClippingNode::clippingNodeWithStencil(stencil);
        clip->setAlphaThreshold(c.threshold);
        clip->addChild(redEverywhere());
        clip->visit();
        EXPECT_EQ(gltest::pixelAt(24, 32), c.left) << c.threshold;
        EXPECT_EQ(gltest::pixelAt(40, 32), c.right) << c.threshold;
    }
}

TEST_F(ClippingNodeTest, TheStencilEntersAndExitsWithItsNode) {
    QNNode* stencil = QNNode::node();
    QNClippingNode* clip = QNClippingNode::clippingNodeWithStencil(stencil);
    // The stencil is not a child, yet its running state follows the clipping node's enter and
    // exit.
    clip->onEnter();
    EXPECT_TRUE(stencil->isRunning());
    clip->onExit();
    EXPECT_FALSE(stencil->isRunning());
}

// The root at (60, 20) plus the parallax node at (40, 30) gives an absolute position of (100, 50).
TEST_F(ParallaxNodeTest, ChildrenMoveByTheirShareOfTheAbsoluteMovement) {
    ASSERT_TRUE(gltest::begin2D(128, 128));
    QNNode* root = QNNode::node();
    root->setPosition(CGPointMake(60, 20));
    QNParallaxNode* parallax = QNParallaxNode::node();
    parallax->setPosition(CGPointMake(40, 30));
    root->addChild(parallax);
    QNLayerColor* child = patch({255, 0, 0, 255}, CGRectMake(0, 0, 4, 4));
    // Ratio (0.5, 1) and offset (10, 0). When added, the child is placed at offset + ratio times
    // the node's own position: (10 + 20, 0 + 30).
    parallax->addChild(child, 1, CGPointMake(0.5f, 1), CGPointMake(10, 0));
    expectPoint(child->position(), 10 + 0.5f * 40, 30, "placed from the node's own position when added");
    expectPoint(parallax->absolutePosition_(), 100, 50, "absolute");

    // The visit sets the child to offset + (ratio - 1) times the absolute position: x = 10 - 0.5 *
    // 100 = -40 and y = 0. The child's corner is then at world (60, 50), so pixel (61, 51) is red.
    root->visit();
    expectPoint(child->position(), -40, 0, "half the horizontal movement, all the vertical");
    EXPECT_EQ(gltest::pixelAt(61, 51), kRed);
    EXPECT_EQ(gltest::pixelAt(101, 51), kBlack);

    // Moved children stay where they are put until the absolute position changes.
    child->setPosition(CGPointMake(1, 1));
    root->visit();
    expectPoint(child->position(), 1, 1, "unchanged position");
    root->setPosition(CGPointMake(80, 20));
    root->visit();
    // The new absolute x of 120 gives 10 - 0.5 * 120 = -50.
    expectPoint(child->position(), -50, 0, "after moving the ancestor");
}

TEST_F(ParallaxNodeTest, OnlyTheRatioFormAddsAndRemovalDropsThePoint) {
    QNParallaxNode* parallax = QNParallaxNode::node();
    QNNode* plain = QNNode::node();
    // Neither the tag form nor the plain form adds anything; the children stay null and no ratio
    // entry is made.
    parallax->addChild(plain, 0, 7);
    parallax->addChild(plain);
    EXPECT_EQ(parallax->children(), nullptr);
    EXPECT_EQ(parallax->parallaxArray()->num, 0u);

    QNNode* a = QNNode::node();
    QNNode* b = QNNode::node();
    a->setTag(3);
    parallax->addChild(a, 0, CGPointMake(1, 1), CGPointZero);
    parallax->addChild(b, 0, CGPointMake(2, 2), CGPointZero);
    EXPECT_EQ(parallax->getChildByTag(3), a);
    // Removing a child also removes its ratio entry, leaving only b's.
    parallax->removeChild(a, true);
    ASSERT_EQ(parallax->parallaxArray()->num, 1u);
    EXPECT_EQ(static_cast<CGPointObject*>(parallax->parallaxArray()->arr[0])->child(), b);
    parallax->removeAllChildrenWithCleanup(true);
    EXPECT_EQ(parallax->parallaxArray()->num, 0u);
    EXPECT_EQ(parallax->children()->count(), 0u);
}

// The last position starts at (-100, -100): a node there is not repositioned by its first visit.
TEST_F(ParallaxNodeTest, TheFirstVisitRepositionsUnlessAtTheStartingMark) {
    // At (-100, 0) the absolute position differs from the starting mark, so the child is set to
    // -(-100) + 0 = 100, 0. At (-100, -100) nothing changes and the child stays at (5, 5).
    for (CGPoint at : {CGPointMake(-100, -100), CGPointMake(-100, 0)}) {
        QNParallaxNode* parallax = QNParallaxNode::node();
        QNNode* child = QNNode::node();
        parallax->addChild(child, 0, CGPointMake(0, 0), CGPointZero);
        parallax->setPosition(at);
        child->setPosition(CGPointMake(5, 5));
        parallax->visit();
        if (at.y == -100)
            expectPoint(child->position(), 5, 5, "not repositioned");
        else
            expectPoint(child->position(), 100, 0, "repositioned");
    }
}
