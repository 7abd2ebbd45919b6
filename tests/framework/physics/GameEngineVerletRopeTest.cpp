// Verlet ropes over a hand-made sheet with a 20-point segment frame: how they are built, shortened,
// lengthened, drawn and released, and a rope hanging between two falling bodies.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/base/QNArray.h"
#include "engine/sprites/QNSprite.h"
#include "engine/sprites/QNSpriteBatchNode.h"
#include "engine/sprites/QNSpriteFrame.h"
#include "engine/sprites/QNSpriteFrameCache.h"
#include "engine/textures/QNTexture2D.h"
#include "framework/physics/GameEnginePhysic.h"
#include "framework/physics/GameEnginePhysicWorld.h"
#include "framework/physics/GameEngineVerletRope.h"
#include "framework/render/GameEngineSpriteSheet.h"
#include "support/GLTestContext.h"
#include "support/TestSupport.h"

namespace {

// One fixed simulation step of 1/60 s, passed to every update and tick so each call advances the
// rope by the same amount.
constexpr float kTick = 1 / 60.0f;

class VerletRopeTest : public ::testing::Test {
protected:
    // Builds a 64x8 all-white RGBA texture with two frames on it: a 20x6 frame at x 0 and a 10x6
    // frame at x 20. The default sprite sheet is swapped for one over this texture so that ropes
    // find these frames. The previous sheet is kept so TearDown can put it back.
    void SetUp() override {
        ASSERT_TRUE(testsupport::ensureGLContext());
        std::vector<uint8_t> white(64 * 8 * 4, 255);
        texture = Ref<QNTexture2D>::adopt(new QNTexture2D());
        ASSERT_TRUE(texture->initWithData(white.data(), kQNTexture2DPixelFormat_RGBA8888, 64, 8, CGSizeMake(64, 8)));
        QNSpriteFrameCache* cache = QNSpriteFrameCache::sharedSpriteFrameCache();
        cache->addSpriteFrame(QNSpriteFrame::frameWithTexture(texture, CGRectMake(0, 0, 20, 6)), "ropeTest20.png");
        cache->addSpriteFrame(QNSpriteFrame::frameWithTexture(texture, CGRectMake(20, 0, 10, 6)), "ropeTest10.png");
        savedSheet = gameEngineDefaultSpriteSheet;
        sheet = Ref<GameEngineSpriteSheet>(GameEngineSpriteSheet::spriteSheetWithTexture(texture));
        gameEngineDefaultSpriteSheet = sheet;
    }
    void TearDown() override {
        // Draining the pool first lets autoreleased ropes and sprites go while the test's sheet is
        // still the default one. Only after that is the saved sheet restored and the two test
        // frames removed from the shared cache.
        pool.reset();
        gameEngineDefaultSpriteSheet = savedSheet;
        QNSpriteFrameCache::sharedSpriteFrameCache()->removeSpriteFrameByName("ropeTest20.png");
        QNSpriteFrameCache::sharedSpriteFrameCache()->removeSpriteFrameByName("ropeTest10.png");
    }
    // Counts the sprites attached to the sheet's batch node. A missing children array counts as 0,
    // so the count drops to 0 once every rope has let go of its sprites.
    int sheetSprites() const {
        QNArray* c = sheet->spriteBatchNode()->children();
        return c ? static_cast<int>(c->count()) : 0;
    }
    // A horizontal rope from (10, 50), kept alive for the test.
    GameEngineVerletRope* rope(float length, const char* frame = "ropeTest20.png") {
        GameEngineVerletRope* r =
            GameEngineVerletRope::ropeWithPoints(CGPointMake(10, 50), CGPointMake(10 + length, 50), frame);
        // A null result from a missing frame is returned as it is but not stored, so `ropes` holds
        // only live ropes.
        if (r) ropes.emplace_back(r);
        return r;
    }
    // Checks that sprite i belongs to stick i, with one sprite per stick, and that each sprite
    // sits at the midpoint of its stick's two end points.
    static void expectSpritesOnSticks(GameEngineVerletRope* r) {
        ASSERT_EQ(r->ropeSprites().size(), r->vSticks().size());
        for (size_t i = 0; i < r->vSticks().size(); ++i) {
            const GameEngineVerletStick* s = r->vSticks()[i];
            const CGPoint p = r->ropeSprites()[i]->position();
            EXPECT_NEAR(p.x, (s->pointA()->x() + s->pointB()->x()) / 2, 1e-3) << i;
            EXPECT_NEAR(p.y, (s->pointA()->y() + s->pointB()->y()) / 2, 1e-3) << i;
        }
    }

    std::unique_ptr<NSAutoreleasePool> pool = std::make_unique<NSAutoreleasePool>();
    Ref<QNTexture2D> texture;
    Ref<GameEngineSpriteSheet> sheet;
    GameEngineSpriteSheet* savedSheet = nullptr;
    // Holds a reference to each rope so it outlives the autorelease pool until the test clears the
    // vector.
    std::vector<Ref<GameEngineVerletRope>> ropes;
};

// Points are spaced 0.9 times the multiplier apart, and that spacing is each stick's rest length.
// For example, length 100 with the extra point gives 6 points, multiplier 100 / 5 sticks = 20 and
// rest 18, so the last point lands at 10 + 0.9 x 100 = 100. Without the extra point there are 5
// points, multiplier 25 and rest 22.5.
TEST_F(VerletRopeTest, CreationSpacesPointsOverNineTenthsOfTheDistance) {
    struct Case {
        float length;
        bool extra;
        int points;
        float multiplier;
        float rest;
    };
    const Case cases[] = {
        {100, true, 6, 20, 18},   {100, false, 5, 25, 22.5f},
        {30, true, 2, 30, 27},    {10, false, 2, 10, 9},  // shorter than a segment: still one stick
        {0, true, 2, 0, 0},       // ends that coincide
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << (c.extra ? " with" : " without") << " the extra point");
        GameEngineVerletRope* r = rope(c.length);
        ASSERT_TRUE(r);
        // The extra point is chosen at build time, so turning it off needs a second createRope
        // over the same ends.
        if (!c.extra) {
            r->setExtraNumPoints(false);
            ASSERT_TRUE(r->createRope(CGPointMake(10, 50), CGPointMake(10 + c.length, 50), "ropeTest20.png", 1));
        }
        EXPECT_FLOAT_EQ(r->segmentLength(), 20);
        EXPECT_EQ(r->numPoints(), c.points);
        ASSERT_EQ(static_cast<int>(r->vPoints().size()), c.points);
        EXPECT_NEAR(r->multiplier(), c.multiplier, 1e-4);
        for (int i = 0; i < c.points; ++i) {
            EXPECT_NEAR(r->vPoints()[i]->x(), 10 + 0.9f * c.multiplier * i, 1e-3) << i;
            EXPECT_FLOAT_EQ(r->vPoints()[i]->y(), 50);
            // A freshly built point has no velocity, because its previous position equals its
            // current one.
            EXPECT_FLOAT_EQ(r->vPoints()[i]->oldx(), r->vPoints()[i]->x());
        }
        for (const auto& s : r->vSticks()) EXPECT_NEAR(s->hypotenuse(), c.rest, 1e-3);
        EXPECT_EQ(r->getSpriteCount(), c.points - 1);
        expectSpritesOnSticks(r);
        EXPECT_EQ(r->ropeSprites()[0]->texture(), texture.get());
    }
    // Once the references are dropped and the pool is drained, every rope must have taken its
    // sprites off the sheet.
    ropes.clear();
    pool.reset();
    EXPECT_EQ(sheetSprites(), 0);
}

TEST_F(VerletRopeTest, AMissingFrameBuildsNothing) {
    testsupport::LogCapture log;
    EXPECT_EQ(rope(100, "noSuchFrame.png"), nullptr);
    EXPECT_TRUE(log.contains("GameEngineVerletRope: no frame noSuchFrame.png in the default sprite sheet"));
    EXPECT_EQ(sheetSprites(), 0);
    // No name means "rope.png", which this sheet lacks too (another test may have cached the real one);
    // stretched segments would use the same name.
    QNSpriteFrameCache::sharedSpriteFrameCache()->removeSpriteFrameByName("rope.png");
    EXPECT_EQ(rope(100, ""), nullptr);
    EXPECT_TRUE(log.contains("no frame rope.png"));
}

TEST_F(VerletRopeTest, CloserEndsRemoveWholeSegments) {
    GameEngineVerletRope* r = rope(100);
    // The ends come 45 closer, so two whole 20-long segments go (40 of the 45). Six points become
    // four, and the length becomes 3 x 20 = 60.
    r->updateWithPoints(CGPointMake(10, 50), CGPointMake(65, 50), kTick);  // 45 closer
    EXPECT_EQ(r->numPoints(), 4);
    EXPECT_EQ(r->vSticks().size(), 3u);
    EXPECT_EQ(r->getSpriteCount(), 3);
    EXPECT_EQ(sheetSprites(), 3);
    EXPECT_FLOAT_EQ(r->ropeLength(), 60);

    // More than the rope has: one stick stays.
    r->updateWithPoints(CGPointMake(10, 50), CGPointMake(10, 50), kTick);
    EXPECT_EQ(r->numPoints(), 2);
    EXPECT_EQ(sheetSprites(), 1);
    for (const auto& p : r->vPoints()) EXPECT_TRUE(std::isfinite(p->x()) && std::isfinite(p->y()));
    expectSpritesOnSticks(r);
}

TEST_F(VerletRopeTest, ForcedReductionWorksOnceEvenWithoutAutomaticReduction) {
    GameEngineVerletRope* r = rope(100);
    // With automatic reduction off, moving the ends 45 closer leaves all 6 points.
    r->setAllowLengthReduction(false);
    r->updateWithPoints(CGPointMake(10, 50), CGPointMake(65, 50), kTick);
    EXPECT_EQ(r->numPoints(), 6);

    r->setForcedLengthReduction(30);
    // A forced reduction is used up by the next update even when the ends moved apart, so it never
    // carries over.
    r->updateWithPoints(CGPointMake(10, 50), CGPointMake(200, 50), kTick);  // not closer: only cleared
    EXPECT_EQ(r->numPoints(), 6);
    EXPECT_EQ(r->forcedLengthReduction(), 0);

    r->setForcedLengthReduction(30);
    // The ends are now 90 apart, 10 closer than the rope's 100, so the forced reduction removes
    // one segment. The update after it, with the reduction cleared, leaves 5 points.
    r->updateWithPoints(CGPointMake(10, 50), CGPointMake(100, 50), kTick);
    EXPECT_EQ(r->numPoints(), 5);
    EXPECT_EQ(r->forcedLengthReduction(), 0);
    r->updateWithPoints(CGPointMake(10, 50), CGPointMake(100, 50), kTick);
    EXPECT_EQ(r->numPoints(), 5);
}

TEST_F(VerletRopeTest, StretchAddsOneSegmentPerUpdate) {
    GameEngineVerletRope* r = rope(100);
    r->setAllowStretch(true);
    // The ends are 150 apart. The 100-long rope gains one segment and is 50 short, then at 120 it
    // is 30 short and gains one more. At 140 it is only 10 short, which is less than a segment, so
    // it stays at 8 points.
    const int expected[] = {7, 8, 8};  // 50 beyond, then 30, then 10
    for (int n : expected) {
        r->updateWithPoints(CGPointMake(10, 50), CGPointMake(160, 50), kTick);
        EXPECT_EQ(r->numPoints(), n);
        EXPECT_EQ(r->getSpriteCount(), n - 1);
        expectSpritesOnSticks(r);
    }
    EXPECT_FLOAT_EQ(r->ropeLength(), 140);
    // The new last stick rests at the full segment length of 20, not at the 0.9 spacing of the
    // built sticks.
    EXPECT_NEAR(r->getLastStick()->hypotenuse(), 20, 1e-3);
    EXPECT_EQ(sheetSprites(), 7);
}

TEST_F(VerletRopeTest, SpritesStretchTurnAndFade) {
    GameEngineVerletRope* r = rope(30);
    // The points are moved by hand and updateSprites is called with no time step, so the sprite
    // shows this exact geometry.
    r->vPoints()[0]->setPos(0, 0);
    r->vPoints()[1]->setPos(0, 40);  // twice the frame, straight up
    r->updateSprites(0);
    QNSprite* s = r->ropeSprites()[0];
    // The stick is 40 long on a 20-wide frame, a ratio of 2, and the expected 2.2 includes a tenth
    // of overlap. Rotation 90 means straight up, and the sprite sits at the midpoint, y 20.
    EXPECT_NEAR(s->scaleX(), 2.2f, 1e-5);
    EXPECT_NEAR(s->rotation(), 90, 1e-3);
    EXPECT_NEAR(s->position().y, 20, 1e-4);
    // Half the stretched sprite from its middle, overlap included.
    EXPECT_NEAR(r->getEndPoint().y, -2, 1e-3);
    // From the middle at 20, half the stretched sprite (22) reaches -2 at the loose end and 42 at
    // the fixed end.
    EXPECT_NEAR(r->getEndPointFixed().y, 42, 1e-3);

    r->fadeOutWithSpeed(255);
    // At a fade speed of 255, sixty ticks of 1/60 s bring opacity from 255 to 0, and the sprites
    // follow.
    for (int i = 0; i < 60; ++i) r->updateWithPoints(CGPointMake(10, 50), CGPointMake(40, 50), kTick);
    EXPECT_NEAR(r->opacity(), 0, 1e-3);
    EXPECT_EQ(s->opacity(), 0);
    // reset restores full opacity, turns fading off with -1, and puts the second point back at 10
    // + 0.9 x 30.
    r->reset();
    EXPECT_EQ(r->opacity(), 255);
    EXPECT_EQ(r->fadeOutSpeed(), -1);
    EXPECT_FLOAT_EQ(r->vPoints()[1]->x(), 10 + 27);
}

TEST_F(VerletRopeTest, ExchangingSpritesKeepsTheirPlace) {
    GameEngineVerletRope* r = rope(100);
    QNSprite* old = r->ropeSprites()[2];
    const CGPoint at = old->position();
    // The rope of 100 has five sprites, numbered 0 to 4. Index 5, index -1 and an unknown frame
    // all leave sprite 2 in place.
    EXPECT_FALSE(r->exchangeSpriteAt(5, "ropeTest10.png"));
    EXPECT_FALSE(r->exchangeSpriteAt(-1, "ropeTest10.png"));
    EXPECT_FALSE(r->exchangeSpriteAt(2, "noSuchFrame.png"));
    EXPECT_EQ(r->ropeSprites()[2].get(), old);
    EXPECT_FALSE(r->exchangeSpriteAt(2, "ropeTest10.png"));
    // The replacement uses the 10-wide frame, takes over the old sprite's position and leaves the
    // sheet at five sprites.
    QNSprite* now = r->ropeSprites()[2];
    EXPECT_NE(now, old);
    EXPECT_EQ(now->textureRect().size.width, 10);
    EXPECT_EQ(now->position().x, at.x);
    EXPECT_EQ(sheetSprites(), 5);
    r->exchangeFirstSpriteFrame("ropeTest10.png");
    EXPECT_EQ(r->ropeSprites()[0]->textureRect().size.width, 10);
}

TEST_F(VerletRopeTest, RopeBetweenFallingBodiesFollowsThem) {
    GameEnginePhysic* savedPhysic = gameEnginePhysic;
    // The global physics service is swapped for a fresh one for this test and restored at the end.
    Ref<GameEnginePhysic> physic = Ref<GameEnginePhysic>::adopt(new GameEnginePhysic());
    gameEnginePhysic = physic;
    Ref<GameEnginePhysicWorld> world = GameEnginePhysicWorld::worldWithGravity(CGPointMake(0, -10));
    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.position.Set(10, 20);
    b2Body* a = world->world()->CreateBody(&def);
    def.position.Set(22, 20);
    // Only body b spins, so the rope must follow a turning body as well as a falling one.
    def.angularVelocity = 2;
    b2Body* b = world->world()->CreateBody(&def);
    b2CircleShape circle;
    circle.m_radius = 0.5f;
    a->CreateFixture(&circle, 1);
    b->CreateFixture(&circle, 1);
    {
        // An inner pool, so that when the scope ends the rope is released and its sprites leave
        // the sheet, as the check after the block shows.
        NSAutoreleasePool inner;
        Ref<GameEngineVerletRope> r = GameEngineVerletRope::ropeWithBody(a, b, "ropeTest20.png", CGPointMake(0, -4), 1);
        ASSERT_TRUE(r);
        // The bodies are 12 world units apart, which is 96 points at 8 points per unit. That gives
        // 96 / 20 = 4 whole segments and one more, so 5 points.
        EXPECT_EQ(r->numPoints(), 5);  // 96 points apart, 4 whole segments and one more
        // Three hundred ticks, 5 s of world time, with the world stepped before the rope each time
        // so the rope reads the bodies' new positions.
        for (int i = 0; i < 300; ++i) {
            world->tick(kTick);
            r->tick(kTick);
        }
        for (const auto& p : r->vPoints()) ASSERT_TRUE(std::isfinite(p->x()) && std::isfinite(p->y()));
        expectSpritesOnSticks(r);
        const CGPoint first = CGPointMake(r->vPoints().front()->x(), r->vPoints().front()->y());
        const b2Vec2 pa = a->GetPosition();
        EXPECT_LT(pa.y, 0);  // fell
        // The first point tracks body a at 8 points per unit plus the (0, -4) offset, within 30
        // points.
        EXPECT_NEAR(first.x, pa.x * 8, 30);
        EXPECT_NEAR(first.y, pa.y * 8 - 4, 30);
    }
    EXPECT_EQ(sheetSprites(), 0);
    world = nullptr;
    gameEnginePhysic = savedPhysic;
}

}  // namespace
