/*
 * Checks pooled scrolling objects and the manager that spawns them. An object activated with a
 * frame name gets a sprite on the default sheet's batch node. Deactivating it detaches the sprite,
 * and the next activation reuses that same sprite. The manager fills its frame names from a
 * numbered pattern and owns a fixed pool built in populateObjects. It ticks every object, and it
 * hands an inactive object to activateObject when the camera's right edge passes the rightmost end
 * plus the next distance. Tree records ticks, and Forest places each new tree after the last one.
 */
#include <gtest/gtest.h>

#include "engine/sprites/QNSprite.h"
#include "engine/sprites/QNSpriteBatchNode.h"
#include "engine/sprites/QNSpriteFrame.h"
#include "framework/scenery/GameEngineScrollingObject.h"
#include "SceneryFixture.h"

namespace {

// Objects placed end to end from x = 0, each 100 points wide (frame "tree1.png", 100 x 10).
class Tree : public GameEngineScrollingObject {
public:
    // It only stores the position, so the world position is exactly the point that
    // activateWithFrameName passes on.
    void activateAt(CGPoint p) override { _worldPos = p; }
    // Sums every dt, to show that inactive pooled objects are ticked as well.
    void tick(float dt) override { ticked += dt; }
    float ticked = 0;
};

class Forest : public GameEngineScrollingObjectManager {
public:
    explicit Forest(int trees) : _trees(trees) {}
    void populateFrames() override { addFrameNamesFromPattern("tree%d.png"); }
    void populateObjects() override {
        // The pool is built once, and its size caps how many trees can be active at the same time.
        for (int i = 0; i < _trees; ++i) _objects.emplace_back(GameEngineScrollingObject::scrollingObject<Tree>());
    }
    void activateObject(GameEngineScrollingObject* object) override {
        // -1000 is the manager's value for nothing on the right, as seen after a reset, and in
        // that case the first tree starts at 0. The point x + 50 is the centre of a 100-wide
        // frame, so a tree placed from x spans x to x + 100.
        const float x = _rightestObjectX == -1000 ? 0 : _rightestObjectX;
        object->activateWithFrameName(_frameNames.empty() ? "tree1.png" : _frameNames[0], CGPointMake(x + 50, 0));
        ++spawned;
    }
    // A constant gap of 20 is added to the rightmost end when the manager decides whether to
    // spawn.
    void updateNextObjectDistance() override { _nextObjectDistance = 20; }
    int spawned = 0;

private:
    int _trees;
};

class ScrollingObjectTest : public SceneryTest {
protected:
    void SetUp() override {
        SceneryTest::SetUp();
        sheet = GameEngineSpriteSheet::spriteSheetWithFile("bg");
        ASSERT_NE(sheet->spriteBatchNode(), nullptr);
        // Activated objects put their sprites in the published default sheet; the base fixture
        // saved the previous sheet and restores it.
        gameEngineDefaultSpriteSheet = sheet;
    }
    void TearDown() override {
        QNSpriteFrameCache* cache = QNSpriteFrameCache::sharedSpriteFrameCache();
        // Removes every name that any test here may add, so no frame leaks into the next test.
        for (const char* name : {"tree1.png", "tree2.png", "tree3.png", "tree5.png"}) cache->removeSpriteFrameByName(name);
        sheet = nullptr;
        SceneryTest::TearDown();
    }
    void addFrames(std::initializer_list<const char*> names) {
        // The frames are cut from the sheet's own texture so that their sprites can join the
        // sheet's batch node.
        QNTexture2D* texture = sheet->spriteBatchNode()->texture();
        for (const char* name : names)
            QNSpriteFrameCache::sharedSpriteFrameCache()->addSpriteFrame(
                QNSpriteFrame::frameWithTexture(texture, CGRectMake(0, 0, 100, 10)), name);
    }
    Ref<GameEngineSpriteSheet> sheet;
};

}  // namespace

TEST_F(ScrollingObjectTest, PatternsListNumberedFramesFromOneWithoutGaps) {
    // Numbering starts at 1 and stops at the first gap: tree4 is missing, so tree5 is left out,
    // and a set that starts at 2 gives nothing. %i behaves like %d, and %s matches nothing.
    const struct {
        std::initializer_list<const char*> frames;
        const char* pattern;
        std::vector<std::string> names;
    } cases[] = {
        {{"tree1.png", "tree2.png", "tree3.png", "tree5.png"}, "tree%d.png", {"tree1.png", "tree2.png", "tree3.png"}},
        {{"tree2.png", "tree3.png"}, "tree%d.png", {}},
        {{"tree1.png"}, "tree%i.png", {"tree1.png"}},
        {{"tree1.png"}, "tree1.png", {"tree1.png"}},  // no placeholder: taken once
        {{"tree1.png"}, "tree%s.png", {}},
    };
    // Each case adds its own frames, builds a fresh manager and removes the frames afterwards, so
    // the names of one case never appear in the next.
    for (const auto& c : cases) {
        addFrames(c.frames);
        auto manager = Ref<GameEngineScrollingObjectManager>::adopt(new GameEngineScrollingObjectManager());
        manager->init();
        manager->addFrameNamesFromPattern(c.pattern);
        EXPECT_EQ(manager->frameNames(), c.names) << c.pattern;
        QNSpriteFrameCache* cache = QNSpriteFrameCache::sharedSpriteFrameCache();
        for (const char* name : c.frames) cache->removeSpriteFrameByName(name);
    }
}

TEST_F(ScrollingObjectTest, ObjectsShowTheirFrameInTheDefaultSheetAndKeepTheirSprite) {
    addFrames({"tree1.png", "tree2.png"});
    Tree* tree = GameEngineScrollingObject::scrollingObject<Tree>();
    EXPECT_FALSE(tree->isActive());
    // A z order set before activation is carried over onto the sprite.
    tree->setZOrder(3);
    tree->activateWithFrameName("tree1.png", CGPointMake(50, 0));
    ASSERT_TRUE(tree->isActive());
    QNSprite* sprite = tree->sprite();
    EXPECT_EQ(sprite->parent(), sheet->spriteBatchNode());
    EXPECT_EQ(sprite->zOrder(), 3);
    sprite->setScaleX(2);
    // The end uses the sprite's scaled width: 50 + 100 * 2 / 2 = 150.
    EXPECT_FLOAT_EQ(tree->getWorldEndX(), 150);

    tree->deactivate();
    EXPECT_FALSE(tree->isActive());
    EXPECT_EQ(sprite->parent(), nullptr);
    // Reactivating without a position keeps the same sprite object and attaches it to the batch
    // node again.
    tree->activateWithFrameName("tree2.png");
    EXPECT_EQ(tree->sprite(), sprite) << "reused";
    EXPECT_EQ(sprite->parent(), sheet->spriteBatchNode());

    testsupport::LogCapture log;
    Tree* unknown = GameEngineScrollingObject::scrollingObject<Tree>();
    // An unknown frame leaves the object inactive with no sprite, and the name is logged.
    unknown->activateWithFrameName("bush.png");
    EXPECT_FALSE(unknown->isActive());
    EXPECT_EQ(unknown->sprite(), nullptr);
    EXPECT_TRUE(log.contains("GameEngineScrollingObject: unknown sprite frame bush.png"));
}

// Each spawned tree ends 100 points further right; the camera's right edge (x + 480) brings the
// next one when it passes the last end plus the distance of 20.
TEST_F(ScrollingObjectTest, TheManagerSpawnsAsTheCameraNearsTheLastObject) {
    addFrames({"tree1.png"});
    Ref<Forest> forest = Ref<Forest>::adopt(new Forest(6));
    forest->init();
    // The stored rightmost value starts at 0, while the getter reports -1000 for as long as
    // nothing is active.
    EXPECT_FLOAT_EQ(forest->rightestObjectX(), 0);
    EXPECT_FLOAT_EQ(forest->getRightestObjectX(), -1000) << "nothing active";
    EXPECT_EQ(forest->getRightestActiveObject(), nullptr);

    forest->tick(0.5f);  // 480 > 0 + 0
    EXPECT_EQ(forest->spawned, 1);
    EXPECT_FLOAT_EQ(forest->rightestObjectX(), 100);
    // The ends go 200, 300, 400 and 500, one per tick while 480 > end + 20. At 500 the check 480 >
    // 520 fails, so four trees spawn here and the fifth tick does nothing.
    for (int i = 0; i < 5; ++i) forest->tick(0.5f);  // one a tick while 480 > end + 20
    EXPECT_EQ(forest->spawned, 5);
    EXPECT_FLOAT_EQ(forest->rightestObjectX(), 500);
    // The right edge moves to 580, which is more than 520, so the sixth and last tree spawns with
    // its end at 600.
    camera->setPosition(CGPointMake(100, 0));
    forest->tick(0.5f);
    EXPECT_EQ(forest->spawned, 6);
    EXPECT_EQ(forest->getRightestActiveObject(), forest->objects()[5]);
    EXPECT_FLOAT_EQ(forest->getRightestObjectX(), 600);

    // The pool is used up: nothing more, and the right end stays.
    camera->setPosition(CGPointMake(1000, 0));
    // The right edge at 1480 is far past 620, but all six trees are active, so there is nothing
    // left to spawn. Eight ticks of 0.5 have run by now, so each tree's sum is 4.0.
    forest->tick(0.5f);
    EXPECT_EQ(forest->spawned, 6);
    EXPECT_FLOAT_EQ(forest->rightestObjectX(), 600);
    // Every object ticks, active or not.
    for (const auto& object : forest->objects()) EXPECT_FLOAT_EQ(static_cast<Tree*>(object.get())->ticked, 4.0f);

    // After a reset the next tick spawns wherever the camera is.
    forest->reset(false);
    // Reset deactivates every tree, so the first pool entry is the first inactive one again.
    EXPECT_EQ(forest->getInactiveObject(), forest->objects()[0]);
    EXPECT_EQ(forest->getRightestActiveObject(), nullptr);
    EXPECT_FLOAT_EQ(forest->rightestObjectX(), -1000);
    camera->setPosition(CGPointMake(-5000, 0));
    // The tick spawns even though the right edge is at -4520. Forest maps the -1000 rightmost
    // value to x 0, which gives an end of 100.
    forest->tick(0.5f);
    EXPECT_EQ(forest->spawned, 7);
    EXPECT_FLOAT_EQ(forest->rightestObjectX(), 100);
    EXPECT_TRUE(forest->objects()[0]->isActive());
}
