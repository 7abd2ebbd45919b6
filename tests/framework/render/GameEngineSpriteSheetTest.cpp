// Sprite sheets over the generated default sheet: frames, sprites, the batch node's parent, and
// what destroying a sheet does to the shared frame cache.
#include <gtest/gtest.h>

#include "engine/sprites/QNSprite.h"
#include "engine/sprites/QNSpriteBatchNode.h"
#include "engine/sprites/QNSpriteFrame.h"
#include "engine/sprites/QNSpriteFrameCache.h"
#include "engine/support/matrixStack.h"
#include "framework/render/GameEngineSpriteSheet.h"
#include "support/GLTestContext.h"

namespace {

const char* const kSheet = "gameEngineSpriteSheetDefault";
const char* const kList = "gameEngineSpriteSheetDefault.plist";
const char* const kFrame = "ragdollHead.png";

class SpriteSheetTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testsupport::ensureGLContext(480, 320));
        cache = QNSpriteFrameCache::sharedSpriteFrameCache();
        listWasLoaded = cache->isLoaded(kList);
    }
    void TearDown() override {
        pool.reset();
        // The registry's default sheet may share these frames: put them back as they were.
        if (listWasLoaded) cache->addSpriteFramesWithFile(kList);
        cache->removeSpriteFrameByName("thin.png");
        freeMatrixStacks();
    }
    std::unique_ptr<NSAutoreleasePool> pool = std::make_unique<NSAutoreleasePool>();
    QNSpriteFrameCache* cache = nullptr;
    bool listWasLoaded = false;
};

TEST_F(SpriteSheetTest, FramesSpritesAndParent) {
    GameEngineSpriteSheet* sheet = GameEngineSpriteSheet::spriteSheetWithFile(kSheet);
    ASSERT_NE(sheet->spriteBatchNode(), nullptr);
    EXPECT_EQ(sheet->spriteFramesFile(), kList);

    EXPECT_TRUE(sheet->containsFrameName(kFrame));
    EXPECT_EQ(sheet->getSizeForFrame(kFrame), CGSizeMake(24, 24));
    EXPECT_FALSE(sheet->containsFrameName("noSuchFrame.png"));
    EXPECT_EQ(sheet->getRectForFrame("noSuchFrame.png"), CGRect{});
    cache->addSpriteFrame(QNSpriteFrame::frameWithTexture(sheet->spriteBatchNode()->texture(), CGRectMake(0, 0, 0, 5)),
                          "thin.png");
    EXPECT_TRUE(sheet->containsFrameName("thin.png"));

    // Sprites: by frame (added or free), by rectangle, none for an unknown frame.
    QNSprite* added = sheet->spriteWithFrame(kFrame, CGPointMake(3, 4), 2);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->parent(), sheet->spriteBatchNode());
    EXPECT_EQ(added->zOrder(), 2);
    EXPECT_EQ(added->position(), CGPointMake(3, 4));
    QNSprite* free = sheet->spriteWithFrame(kFrame, false);
    ASSERT_NE(free, nullptr);
    EXPECT_EQ(free->parent(), nullptr);
    EXPECT_EQ(sheet->spriteWithFrame("noSuchFrame.png", CGPointZero), nullptr);
    EXPECT_EQ(sheet->spriteBatchNode()->children()->count(), 1u);
    QNSprite* cut = sheet->spriteWithRect(CGRectMake(0, 0, 8, 8), CGPointMake(1, 1));
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->parent(), sheet->spriteBatchNode());
    sheet->removeSprite(cut);
    EXPECT_EQ(cut->parent(), nullptr);

    // The batch node joins a layer once; a second add keeps its first z.
    QNNode* layer = QNNode::node();
    EXPECT_FALSE(sheet->hasParent());
    sheet->addToLayer(layer, 5);
    sheet->addToLayer(layer, 9);
    EXPECT_EQ(sheet->spriteBatchNode()->parent(), layer);
    EXPECT_EQ(sheet->spriteBatchNode()->zOrder(), 5);
    QNNode* other = QNNode::node();
    sheet->addToLayer(other, 7);
    EXPECT_EQ(sheet->spriteBatchNode()->parent(), other);
    EXPECT_EQ(layer->children()->count(), 0u);
    sheet->removeFromParent();
    EXPECT_FALSE(sheet->hasParent());
}

TEST_F(SpriteSheetTest, DestroyingASheetRemovesItsFrames) {
    {
        NSAutoreleasePool inner;
        GameEngineSpriteSheet* sheet = GameEngineSpriteSheet::spriteSheetWithFile(kSheet);
        EXPECT_TRUE(sheet->containsFrameName(kFrame));
    }
    EXPECT_EQ(cache->spriteFrameByName(kFrame), nullptr);
    EXPECT_FALSE(cache->isLoaded(kList));

    // A sheet made from a texture has no frame list and removes nothing.
    GameEngineSpriteSheet* sheet = GameEngineSpriteSheet::spriteSheetWithFile(kSheet);
    {
        NSAutoreleasePool inner;
        GameEngineSpriteSheet* plain = GameEngineSpriteSheet::spriteSheetWithTexture(sheet->spriteBatchNode()->texture());
        EXPECT_TRUE(plain->spriteFramesFile().empty());
    }
    EXPECT_NE(cache->spriteFrameByName(kFrame), nullptr);
}

}  // namespace
