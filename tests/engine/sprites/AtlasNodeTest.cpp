/*
 * Checks QNAtlasNode's tile arithmetic, its colour and opacity handling and the colour uniform its
 * draw sets. Also checks QNPhysicsSprite's two-way link with a Box2D body. Positions convert
 * between metres and points with a PTM ratio of 32, and setters on the sprite write back to the
 * body. The last part puts the physics sprite in a batch node and checks that each visit re-reads
 * the body into the quad.
 */
#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <cmath>

#include "engine/fixtures/SpriteFixture.h"
#include "engine/sprites/QNAtlasNode.h"
#include "engine/gl/QNGLProgram.h"
#include "engine/sprites/QNPhysicsSprite.h"
#include "engine/sprites/QNSpriteBatchNode.h"
#include "engine/support/matrixStack.h"

namespace {
class AtlasNodeTest : public SpriteTestBase {};
class PhysicsSpriteTest : public SpriteTestBase {};
}  // namespace

TEST_F(AtlasNodeTest, TilesColourAndTheAbstractUpdate) {
    Ref<QNAtlasNode> grid = Ref<QNAtlasNode>::adopt(new QNAtlasNode());
    // A 256x64 texture in 16x32 tiles gives 256 / 16 = 16 items per row and 64 / 32 = 2 per
    // column. The last argument, 5, becomes both the atlas capacity and quadsToDraw.
    ASSERT_TRUE(grid->initWithTexture(texture(256, 64), 16, 32, 5));
    EXPECT_EQ(grid->itemsPerRow(), 16u);
    EXPECT_EQ(grid->itemsPerColumn(), 2u);
    EXPECT_EQ(grid->quadsToDraw(), 5u);
    EXPECT_EQ(grid->textureAtlas()->capacity(), 5u);
    EXPECT_FALSE(grid->doesOpacityModifyRGB());
    EXPECT_EQ(grid->blendFunc().src, GLenum(GL_SRC_ALPHA));
    try {
        // The base updateAtlasValues throws; the exception's name and message text are checked as
        // they stand.
        grid->updateAtlasValues();
        ADD_FAILURE() << "no exception";
    } catch (const QNAtlasNodeAbstractException& e) {
        EXPECT_STREQ(e.name(), "QNAtlasNode:Abstract");
        EXPECT_STREQ(e.what(), "updateAtlasValue not overriden");
    }

    Ref<QNAtlasNode> node = Ref<QNAtlasNode>::adopt(new QNAtlasNode());
    ASSERT_TRUE(node->initWithTexture(premultipliedTexture(32, 32), 8, 8, 1));
    EXPECT_TRUE(node->doesOpacityModifyRGB());
    node->setOpacity(128);
    node->setColor({255, 0, 0});
    // The texture is premultiplied, so opacity 128 scales the displayed red to 255 * 128 / 255 =
    // 128, while color() keeps the 255 that was set.
    EXPECT_EQ(node->displayedColor(), (_qnColor3B{128, 0, 0}));
    EXPECT_EQ(node->color(), (_qnColor3B{255, 0, 0}));

    // The draw hands the displayed colour and opacity to the program.
    freeMatrixStacks();
    node->draw();
    GLfloat u[4] = {};
    glGetUniformfv(node->shaderProgram()->program(), node->uniformColorLocation(), u);
    // 128 / 255 ≈ 0.502 for both red and alpha in the uniform.
    EXPECT_NEAR(u[0], 0.502f, 1e-3);
    EXPECT_EQ(u[1], 0);
    EXPECT_NEAR(u[3], 0.502f, 1e-3);

    // Turning opacity-modifies-RGB off brings back the full red.
    node->setOpacityModifyRGB(false);
    EXPECT_EQ(node->displayedColor(), (_qnColor3B{255, 0, 0}));
    freeMatrixStacks();
}

TEST_F(PhysicsSpriteTest, FollowsItsBody) {
    b2World world(b2Vec2(0, 0));
    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.position.Set(2, 1);
    def.angle = float(M_PI / 2);
    b2Body* body = world.CreateBody(&def);

    QNPhysicsSprite* s = QNPhysicsSprite::spriteWithTexture(texture(4, 4), CGRectMake(0, 0, 4, 4));
    s->setB2Body(body);
    s->setPTMRatio(32);
    // A body at (2, 1) m times PTM 32 gives (64, 32) points, and the Box2D angle π/2 reads as 90
    // degrees.
    EXPECT_EQ(s->position(), CGPointMake(64, 32));
    EXPECT_NEAR(s->rotation(), 90, 1e-4);

    // Anchor (2, 2) in points, turned a quarter.
    const CGAffineTransform t = s->nodeToParentTransform();
    EXPECT_NEAR(t.a, 0, 1e-6);
    EXPECT_NEAR(t.b, 1, 1e-6);
    EXPECT_NEAR(t.c, -1, 1e-6);
    // A 4x4 sprite has anchor (2, 2), so tx = 64 - (a·2 + c·2) = 64 - (0 - 2) = 66 and ty = 32 -
    // (b·2 + d·2) = 32 - 2 = 30.
    EXPECT_NEAR(t.tx, 66, 1e-4);
    EXPECT_NEAR(t.ty, 30, 1e-4);

    s->setPosition(CGPointMake(96, 64));
    s->setRotation(180);
    // The setters write back to the body: (96, 64) / 32 = (3, 2) m, and 180 degrees becomes π.
    EXPECT_FLOAT_EQ(body->GetPosition().x, 3);
    EXPECT_FLOAT_EQ(body->GetPosition().y, 2);
    EXPECT_NEAR(body->GetAngle(), M_PI, 1e-6);

    // With body rotation ignored, the sprite keeps its own rotation and the body's angle stays at
    // π.
    s->setIgnoreBodyRotation(true);
    s->setRotation(30);
    EXPECT_EQ(s->rotation(), 30);
    EXPECT_NEAR(body->GetAngle(), M_PI, 1e-6);

    // In a batch the quad follows the body without any setter being called.
    freeMatrixStacks();
    QNSpriteBatchNode* batch = QNSpriteBatchNode::batchNodeWithTexture(s->texture());
    batch->addChild(s);
    body->SetTransform(b2Vec2(1, 1), 0);
    batch->visit();
    // The expected x values 30 and 62 differ by 32 points, one metre at PTM 32, matching the
    // body's move from x = 1 to x = 2.
    EXPECT_NEAR(batch->textureAtlas()->quadsForReading()[0].bl.vertices.x, 30, 1e-4);
    body->SetTransform(b2Vec2(2, 1), 0);
    batch->visit();
    EXPECT_NEAR(batch->textureAtlas()->quadsForReading()[0].bl.vertices.x, 62, 1e-4);
    freeMatrixStacks();
}
