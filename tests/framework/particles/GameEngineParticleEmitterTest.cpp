// The framework's sprite-pool emitter and its particles, from ".particle" lists and by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>

#include "engine/fixtures/NodeFixture.h"
#include "engine/particles/QNParticleSystem.h"
#include "engine/sprites/QNSprite.h"
#include "engine/sprites/QNSpriteBatchNode.h"
#include "engine/sprites/QNSpriteFrame.h"
#include "engine/sprites/QNSpriteFrameCache.h"
#include "engine/textures/QNTexture2D.h"
#include "framework/particles/GameEngineParticleEmitter.h"
#include "framework/particles/GameEngineParticleManager.h"
#include "framework/render/GameEngineCamera.h"
#include "framework/render/GameEngineSpriteSheet.h"
#include "framework/services/GameEngineMath.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Random.h"
#include "support/GLTestContext.h"
#include "support/TestSupport.h"

using platform::PlistValue;

namespace {

// One frame at 60 frames a second; tests pass it to tick as the elapsed seconds, so a speed of 60
// moves a particle 1 unit per tick.
constexpr float kTick = 1 / 60.0f;

// Each test gets a GL context, a temporary resource directory, a 4x4 white frame registered as
// "dot.png" on a fresh default sprite sheet, a fresh camera and math service, and a fixed random
// seed. TearDown puts every swapped global back before the base fixture tears down.
class ParticleEmitterTest : public NodeTest {
protected:
    void SetUp() override {
        NodeTest::SetUp();
        ASSERT_TRUE(testsupport::ensureGLContext());
        // The previous value is kept so TearDown can restore it; when the variable was unset,
        // savedResources stays empty and TearDown unsets it again.
        const char* resources = std::getenv("BRONDIX_RESOURCES");
        if (resources) savedResources = resources;
        // Resource lookups now resolve inside the temporary bundle, so particleEmitterWithFile
        // finds what writeFile stores there.
        setenv("BRONDIX_RESOURCES", bundle.path().c_str(), 1);

        // 16 pixels of 4 bytes, all 255: an opaque white texture, so a sprite's colour and opacity
        // read back exactly what the emitter set.
        std::vector<uint8_t> white(4 * 4 * 4, 255);
        Ref<QNTexture2D> texture = Ref<QNTexture2D>::adopt(new QNTexture2D());
        ASSERT_TRUE(texture->initWithData(white.data(), kQNTexture2DPixelFormat_RGBA8888, 4, 4, CGSizeMake(4, 4)));
        // Emitters look this frame up by name, so the name must match the one the emitters and the
        // files use.
        QNSpriteFrameCache::sharedSpriteFrameCache()->addSpriteFrame(
            QNSpriteFrame::frameWithTexture(texture, CGRectMake(0, 0, 4, 4)), "dot.png");
        // The raw pointer is saved before the swap so TearDown can reinstall it; the Ref member
        // keeps the new sheet alive for the whole test.
        savedSheet = gameEngineDefaultSpriteSheet;
        sheet = Ref<GameEngineSpriteSheet>(GameEngineSpriteSheet::spriteSheetWithTexture(texture));
        gameEngineDefaultSpriteSheet = sheet;

        savedCamera = gameEngineCamera;
        camera = Ref<GameEngineCamera>::adopt(new GameEngineCamera());
        camera->init();
        gameEngineCamera = camera;
        savedMath = gameEngineMath;
        math = Ref<GameEngineMath>::adopt(new GameEngineMath());
        gameEngineMath = math;
        // A fixed seed makes every random spread repeatable from run to run; TearDown reseeds with
        // 1 so later tests do not inherit this sequence.
        platform::qnSrandom(4242);
    }
    void TearDown() override {
        gameEngineDefaultSpriteSheet = savedSheet;
        gameEngineCamera = savedCamera;
        gameEngineMath = savedMath;
        QNSpriteFrameCache::sharedSpriteFrameCache()->removeSpriteFrameByName("dot.png");
        if (savedResources.empty()) {
            unsetenv("BRONDIX_RESOURCES");
        } else {
            setenv("BRONDIX_RESOURCES", savedResources.c_str(), 1);
        }
        platform::qnSrandom(1);
        NodeTest::TearDown();
    }
    // Stores the dictionary as a property list named "<name>.particle" in the bundle. An ASSERT
    // inside a void helper returns only from the helper, so the calling test carries on after a
    // failed write.
    void writeFile(const std::string& name, PlistValue::Dict entries) {
        ASSERT_TRUE(platform::writePlistFile(bundle.file(name + ".particle"), PlistValue(std::move(entries))));
    }
    // A hand-made emitter whose particles live until told otherwise.
    GameEngineParticleEmitter* emitter(int max) {
        // EXPECT rather than ASSERT because gtest's ASSERT needs a void function; a null result
        // still fails the test here and shows at the caller.
        GameEngineParticleEmitter* e = GameEngineParticleEmitter::particleEmitterWithMaxParticles(max, "dot.png", {});
        EXPECT_TRUE(e);
        return e;
    }
    // Counts the particles whose own flag says active, independently of the emitter's
    // cntActiveParticles counter, so tests can check that the two agree.
    static int activeCount(GameEngineParticleEmitter* e) {
        int n = 0;
        for (const auto& p : e->particles()) n += p->isActive();
        return n;
    }

    testsupport::TempDir bundle;
    std::string savedResources;
    Ref<GameEngineSpriteSheet> sheet;
    Ref<GameEngineCamera> camera;
    Ref<GameEngineMath> math;
    GameEngineSpriteSheet* savedSheet = nullptr;
    GameEngineCamera* savedCamera = nullptr;
    GameEngineMath* savedMath = nullptr;
};

}  // namespace

// Every key present in the file replaces the hand-made default, and a key the file leaves out
// reads as 0 rather than keeping that default; the hand-made emitter at the end shows the defaults
// being replaced.
TEST_F(ParticleEmitterTest, FileKeysReplaceTheDefaultsEvenWhenMissing) {
    writeFile("full", {{"maxParticles", 3},
                       {"imagePath", "art/dot-hd.png"},
                       {"emitScreenPosVar.x", 4.0},
                       {"colorMod_g", -2.5},
                       {"colorVar_r", 20.9},
                       {"color_r", 300.7},  // low 8 bits of 300
                       {"color_b", 7.0},
                       {"deactivationScreenX", -50},
                       {"gravity.y", -9.5},
                       {"opacity", 200},
                       {"opacityMod", -10.0},
                       {"particleZ", 4},
                       {"scale", 2.0},
                       {"speed.x", 30.0},
                       {"speedVar.y", 6.0},
                       {"tickEmitSkip", 3},
                       {"swapScreenSizeY", 400}});
    // The point passed here becomes emitScreenPos, as the check below shows.
    GameEngineParticleEmitter* e = GameEngineParticleEmitter::particleEmitterWithFile("full", {10, 20});
    ASSERT_TRUE(e);
    // The particle pool is allocated up front at the file's maxParticles.
    EXPECT_EQ(e->particles().size(), 3u);
    // For this input the directory and the "-hd" suffix are dropped from imagePath, leaving the
    // registered frame name.
    EXPECT_EQ(e->spriteFrameName(), "dot.png");
    EXPECT_EQ(e->emitScreenPos(), CGPointMake(10, 20));
    // Only the x component is in the file; the absent y reads 0.
    EXPECT_EQ(e->emitScreenPosVar(), CGPointMake(4, 0));
    EXPECT_EQ(e->colorMod(), (_qnColor3F{0, -2.5f, 0}));
    // 20.9 becomes 20: the fraction is cut off, not rounded.
    EXPECT_EQ(e->colorVar(), (_qnColor3B{20, 0, 0}));
    // 300.7 is cut to 300, and 300 - 256 = 44; blue 7 comes straight through, and green, being
    // absent, is 0.
    EXPECT_EQ(e->color(), (_qnColor3B{44, 0, 7}));
    EXPECT_EQ(e->deactivationScreenX(), -50);
    // No "deactivationScreenY" key, so it reads 0 like every other absent key.
    EXPECT_EQ(e->deactivationScreenY(), 0);
    EXPECT_EQ(e->gravity(), CGPointMake(0, -9.5f));
    EXPECT_EQ(e->opacity(), 200);
    EXPECT_EQ(e->opacityVar(), 0);
    EXPECT_EQ(e->particleZ(), 4);
    // No rotation key: the scale doubles as the spin's spread.
    EXPECT_EQ(e->scale(), 2);
    EXPECT_EQ(e->rotationSpeedVar(), 2);
    EXPECT_EQ(e->rotationSpeed(), 0);
    EXPECT_EQ(e->speed(), CGPointMake(30, 0));
    EXPECT_EQ(e->speedVar(), CGPointMake(0, 6));
    EXPECT_EQ(e->tickEmitSkip(), 3);
    EXPECT_EQ(e->swapScreenSizeY(), 400);
    // A loaded emitter is idle until startEmit is called.
    EXPECT_FALSE(e->isEmitting());

    // Built by hand, so it keeps the constructor's values, which the loaded emitter above did not
    // fall back to.
    GameEngineParticleEmitter* plain = emitter(2);
    EXPECT_EQ(plain->opacity(), 255);
    EXPECT_EQ(plain->scale(), 1);
    EXPECT_EQ(plain->tickEmitSkip(), 1);
    EXPECT_EQ(plain->swapScreenSizeY(), -1);
    EXPECT_EQ(plain->deactivationScreenX(), kGameEngineParticleNoDeactivation);
    EXPECT_EQ(plain->color(), (_qnColor3B{255, 255, 255}));
}

// Each name fails in its own way: no such file, no imagePath, an imagePath with no registered
// frame, content that is not a property list, and a name that climbs out of the bundle. Each must
// give null and log the file name with its ".particle" suffix.
TEST_F(ParticleEmitterTest, BadFilesGiveNoEmitterWithALogLine) {
    writeFile("noimage", {{"maxParticles", 3}});
    writeFile("noframe", {{"maxParticles", 3}, {"imagePath", "missing.png"}});
    // Plain text, written without the property list serializer.
    testsupport::writeFile(bundle.file("garbage.particle"), "not a list");
    for (const char* name : {"absent", "noimage", "noframe", "garbage", "../outside"}) {
        SCOPED_TRACE(name);
        // The capture lives for one iteration, so a line logged for an earlier name cannot satisfy
        // this name's check.
        testsupport::LogCapture log;
        EXPECT_FALSE(GameEngineParticleEmitter::particleEmitterWithFile(name, {}));
        EXPECT_TRUE(log.contains(std::string(name) + ".particle"));
    }

    testsupport::LogCapture log;
    // A request above the cap still yields an emitter, clamped to
    // kGameEngineParticleEmitterMaxParticles, with the requested 20000 named in the log.
    GameEngineParticleEmitter* big = emitter(20000);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->maxParticles(), kGameEngineParticleEmitterMaxParticles);
    EXPECT_EQ(big->particles().size(), size_t(kGameEngineParticleEmitterMaxParticles));
    EXPECT_TRUE(log.contains("20000"));
}

// One particle every tickEmitSkip + 1 ticks, the first after that many ticks.
TEST_F(ParticleEmitterTest, TickEmitSkipSpacesTheEmissions) {
    // With skip 0 a particle comes every tick; with skip 2 every third tick, so the counts step up
    // on ticks 3 and 6. Hand-made particles never retire, so the counts only grow.
    for (int skip : {0, 2}) {
        SCOPED_TRACE(skip);
        GameEngineParticleEmitter* e = emitter(10);
        e->setTickEmitSkip(skip);
        // The emitter is reset between setting the skip and starting, as the expected counts below
        // assume.
        e->reset();
        e->startEmit();
        std::vector<int> counts;
        for (int i = 0; i < 6; ++i) {
            e->tick(kTick);
            counts.push_back(e->cntActiveParticles());
        }
        EXPECT_EQ(counts, skip == 0 ? (std::vector<int>{1, 2, 3, 4, 5, 6}) : (std::vector<int>{0, 0, 1, 1, 1, 2}));
        // After stopEmit, one more tick adds nothing, and since these particles never retire it
        // removes nothing either.
        e->stopEmit();
        e->tick(kTick);
        EXPECT_EQ(e->cntActiveParticles(), counts.back());
    }
}

// A file that leaves out "opacity" or "scale" makes particles that go in the tick they come.
TEST_F(ParticleEmitterTest, InvisibleOrShrunkParticlesRetireInTheirFirstTick) {
    // Each file leaves out one of the two keys, so it reads 0. A line of -1000000 keeps the edge
    // from retiring anything, so only the zero opacity or the zero scale can.
    const std::pair<const char*, PlistValue::Dict> files[] = {
        {"noopacity", {{"maxParticles", 2}, {"imagePath", "dot.png"}, {"scale", 1.0}, {"deactivationScreenX", -1000000}}},
        {"noscale", {{"maxParticles", 2}, {"imagePath", "dot.png"}, {"opacity", 255}, {"deactivationScreenX", -1000000}}},
    };
    for (const auto& [name, entries] : files) {
        SCOPED_TRACE(name);
        writeFile(name, entries);
        GameEngineParticleEmitter* e = GameEngineParticleEmitter::particleEmitterWithFile(name, {100, 100});
        ASSERT_TRUE(e);
        // Skip 0 makes the very first tick emit.
        e->setTickEmitSkip(0);
        e->startEmit();
        e->tick(kTick);
        // The emitter's counter, every particle's own flag and the sprite's visibility must all
        // drop together in the tick of emission.
        EXPECT_EQ(e->cntActiveParticles(), 0);
        EXPECT_EQ(activeCount(e), 0);
        EXPECT_FALSE(e->particles()[0]->sprite()->visible());
    }
}

// Without "deactivationScreenX" the line is the screen's left edge, in world units.
TEST_F(ParticleEmitterTest, ParticlesRetirePastTheLineOnTheSideTheyMoveTo) {
    // ticksAlive counts the ticks a single particle survives before the loop sees the pool empty.
    struct Case {
        const char* what;
        float speedX;
        float startX;
        int ticksAlive;
    };
    // Moving left at 60 a second, each tick takes 1 unit off x, so from 2.5 it goes to 1.5, then
    // 0.5, then -0.5 past the left edge at 0: two ticks survived. Moving right, the same line is
    // checked on the other side, and 10 is already past it. Standing still, it is never retired
    // and the loop stops at 6.
    const Case cases[] = {
        {"moving left, past the edge after 3 ticks", -60, 2.5f, 2},
        {"moving right, starting right of the edge", 60, 10, 0},
        {"standing still right of the edge", 0, 10, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The file gives no "deactivationScreenX", so each case tests the line the loader works
        // out from the screen.
        writeFile("edge", {{"maxParticles", 1}, {"imagePath", "dot.png"}, {"opacity", 255}, {"scale", 1.0},
                           {"speed.x", double(c.speedX)}});
        GameEngineParticleEmitter* e = GameEngineParticleEmitter::particleEmitterWithFile("edge", {c.startX, 0});
        ASSERT_TRUE(e);
        e->setTickEmitSkip(0);
        e->startEmit();
        int alive = 0;
        for (int i = 0; i < 6; ++i) {
            e->tick(kTick);
            // Stopping after the first tick keeps the one-slot pool from being refilled, so alive
            // measures one particle's life.
            e->stopEmit();
            if (e->cntActiveParticles() == 0) break;
            ++alive;
        }
        EXPECT_EQ(alive, c.ticksAlive);
    }
    // The line is a screen x: the camera moves it in the world.
    camera->setPosition({1000, 0});
    // The side the line is measured on follows the speed at the time the offset is set, so the
    // offset has to be set again after the speed changes, as done below.
    GameEngineParticleEmitter* e = emitter(1);
    e->setSpeed({-60, 0});
    e->setScreenOffsetForDeactivation({20, 0});
    // Moving left, an offset of 20 puts the line at the negated offset, -20.
    EXPECT_EQ(e->deactivationScreenX(), -20);
    e->setEmitScreenPos({985, 0});
    e->startEmit();
    e->setTickEmitSkip(0);
    e->tick(kTick);
    // The particle is still alive after one tick, so it has not yet crossed the line.
    EXPECT_EQ(e->cntActiveParticles(), 1);
    e->setSpeed({60, 0});
    e->setScreenOffsetForDeactivation({20, 0});
    EXPECT_EQ(e->deactivationScreenX(), 500);
}

// "speedVar.x" 10: within +- 5 of "speed.x", in steps of 0.005.
TEST_F(ParticleEmitterTest, SpreadsAreHalfTheVarInHundredthSteps) {
    // Each of the 400 ticks below emits exactly once, filling the pool of 400.
    GameEngineParticleEmitter* e = emitter(400);
    e->setSpeed({30, 0});
    e->setSpeedVar({10, 0});
    e->setTickEmitSkip(0);
    e->startEmit();
    std::set<float> seen;
    // A zero-length tick emits but moves nothing, so every particle's speed is still the one it
    // was emitted with.
    for (int i = 0; i < 400; ++i) e->tick(0);
    for (const auto& p : e->particles()) {
        const float d = p->speed().x - 30;
        EXPECT_LE(std::fabs(d), 5.0f);
        // d times 200 landing on a whole number means d is a multiple of 0.005.
        EXPECT_NEAR(d * 200, std::round(d * 200), 1e-3);
        seen.insert(d);
    }
    // More than 300 distinct values out of 400 shows the spread is not bunched onto a few steps.
    EXPECT_GT(seen.size(), 300u);
    // A var of 0 gives no spread at all.
    EXPECT_EQ(e->getRandomVar(0), 0);
}

// Spreads that leave a byte are held at its ends.
TEST_F(ParticleEmitterTest, OpacityAndColourStayWithinAByte) {
    // Half of each var is the spread: opacity 250 ± 20 covers 230 to 270 and is held at 255; red
    // 250 ± 20 reaches 255; green 5 ± 20 covers -15 to 25 and is held at 0; blue has no var and
    // stays 128.
    GameEngineParticleEmitter* e = emitter(300);
    e->setOpacity(250);
    e->setOpacityVar(40);
    e->setColor({250, 5, 128});
    e->setColorVar({40, 40, 0});
    e->setTickEmitSkip(0);
    e->startEmit();
    std::set<int> opacities, reds, greens;
    for (int i = 0; i < 300; ++i) {
        e->tick(0);
        // Reads slot i on the assumption that the i-th zero-length tick activates slot i, the pool
        // filling in order.
        QNSprite* s = e->particles()[size_t(i)]->sprite();
        opacities.insert(s->opacity());
        reds.insert(s->color().r);
        greens.insert(s->color().g);
        EXPECT_EQ(s->color().b, 128);
    }
    // With 300 samples the clamps at 255 and at 0 are surely reached.
    EXPECT_EQ(*opacities.rbegin(), 255);
    EXPECT_GE(*opacities.begin(), 230);
    EXPECT_EQ(*reds.rbegin(), 255);
    EXPECT_EQ(*greens.begin(), 0);
    EXPECT_LE(*greens.rbegin(), 25);

    // A fade up stops at 255 instead of wrapping; a negative start is 0.
    GameEngineParticleEmitter* up = emitter(1);
    // A mod of 600 a second adds 10 per tick, so 250 would pass 255 in the first tick; two ticks
    // show it stays clamped at 255 rather than wrapping.
    up->setOpacity(250);
    up->setOpacityMod(600);
    up->setTickEmitSkip(0);
    up->startEmit();
    up->tick(kTick);
    up->tick(kTick);
    EXPECT_EQ(up->particles()[0]->sprite()->opacity(), 255);
    GameEngineParticleEmitter* below = emitter(1);
    // -20 is held at 0, and a particle with no opacity retires in its first tick.
    below->setOpacity(-20);
    below->setTickEmitSkip(0);
    below->startEmit();
    below->tick(kTick);
    EXPECT_EQ(below->cntActiveParticles(), 0);
}

// "swapScreenSizeY" 400 wraps by 400 above a screen y of 400 and below -80.
TEST_F(ParticleEmitterTest, VerticalWrappingJumpsByTheSwapSize) {
    struct Case {
        float startY, speedY, cameraY, wantY;
    };
    // At 120 a second a particle moves 2 per tick. 399 goes to 401, above 400, and drops by 400 to
    // 1. -79 goes to -81, below -80, and rises by 400 to 319. With the camera 100 up, world 499
    // goes to 501, screen 401, and drops to world 101. 300 goes to 302 and stays.
    const Case cases[] = {
        {399, 120, 0, 1},     // 401 on screen
        {-79, -120, 0, 319},  // -81
        {499, 120, 100, 101}, // screen y 401 in a camera 100 up
        {300, 120, 0, 302},   // stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.startY);
        // The camera is set before the emitter is made, so the wrap bounds are screen y values
        // moved by this offset.
        camera->setPosition({0, c.cameraY});
        GameEngineParticleEmitter* e = emitter(1);
        e->setSwapScreenSizeY(400);
        e->setSpeed({0, c.speedY});
        e->setEmitScreenPos({0, c.startY});
        e->setTickEmitSkip(0);
        e->startEmit();
        e->tick(kTick);
        EXPECT_NEAR(e->particles()[0]->sprite()->position().y, c.wantY, 1e-3);
    }
}

// A reset while particles live: their retirements must not drive the count below 0, or the next
// search would start before the pool.
TEST_F(ParticleEmitterTest, RetirementsAfterAResetKeepTheCountAtZero) {
    // Three long-lived particles fill the pool of three over three ticks.
    GameEngineParticleEmitter* e = emitter(3);
    e->setTickEmitSkip(0);
    e->startEmit();
    for (int i = 0; i < 3; ++i) e->tick(kTick);
    ASSERT_EQ(e->cntActiveParticles(), 3);
    // The counter goes to 0 while all three particles are still alive.
    e->reset();
    // A huge fade on the emitter and on each live particle makes all three retire in the next
    // tick; each retirement must leave the counter at 0 and not go below it.
    e->setOpacityMod(-100000);
    for (const auto& p : e->particles()) p->setOpacityMod(-100000);
    e->tick(kTick);
    EXPECT_EQ(activeCount(e), 0);
    EXPECT_EQ(e->cntActiveParticles(), 0);
    // Opacity mod back to 0, so the next particle emitted stays alive.
    e->setOpacityMod(0);
    e->startEmit();
    e->tick(kTick);
    // With the counter back at 0, the first search starts at slot 0.
    EXPECT_EQ(e->cntActiveParticles(), 1);
    EXPECT_TRUE(e->particles()[0]->isActive());
    // A search starts at the count: a free slot before it is not found.
    e->particles()[0]->deactivate();
    // The counter is 1, so the search starts at slot 1 and skips the free slot 0.
    EXPECT_EQ(e->getInactiveParticle(), e->particles()[1].get());
    e->setMaxParticles(50);  // more than the pool: the search stays inside it
    // Slots 1 and 2 are filled by hand, which leaves the counter at 1; searching from slot 1 finds
    // nothing free up to the end of the pool, even though slot 0 is free.
    e->particles()[1]->activateWithWorldPos({}, {}, 0, 0, 255, 0, {255, 255, 255}, {0, 0, 0}, 1, 0, {});
    e->particles()[2]->activateWithWorldPos({}, {}, 0, 0, 255, 0, {255, 255, 255}, {0, 0, 0}, 1, 0, {});
    EXPECT_EQ(e->getInactiveParticle(), nullptr);
}

TEST_F(ParticleEmitterTest, ParticlesMoveFadeTintAndShrink) {
    // A lone particle outside any emitter, so each tick's arithmetic can be checked exactly.
    GameEngineParticle* p = GameEngineParticle::particleWithFrameName("dot.png");
    ASSERT_TRUE(p);
    // Over 0.25 s: x 10 + 60 × 0.25 = 25; rotation 90 × 0.25 = 22.5; opacity 200 - 15 = 185;
    // colour 100 + 30 = 130, 250 + 15 = 265 held at 255, 10 - 15 = -5 held at 0; scale 1 - 0.125 =
    // 0.875.
    p->activateWithWorldPos({10, 20}, {60, 0}, 90, 0, 200, -60, {100, 250, 10}, {120, 60, -60}, 1, -0.5f, {0, -60});
    // Gravity's y effect starts only after 0.5 s of life; the x delay of 0 does not matter with no
    // x gravity.
    p->setLifeTimeBeforeGravityEffect({0, 0.5f});
    QNSprite* s = p->sprite();
    EXPECT_TRUE(s->visible());
    p->tick(0.25f);
    EXPECT_EQ(s->position(), CGPointMake(25, 20));
    EXPECT_EQ(p->speed().y, 0);  // gravity waits half a second
    EXPECT_EQ(s->rotation(), 22.5f);
    EXPECT_EQ(s->opacity(), 185);
    EXPECT_EQ(s->color(), (_qnColor3B{130, 255, 0}));
    EXPECT_EQ(s->scaleX(), 0.875f);
    p->tick(0.25f);
    EXPECT_EQ(s->position().y, 20);  // moved with the speed from before the tick
    // Gravity acts only over the last 0.25 s of the half second: -60 × 0.25 = -15.
    EXPECT_EQ(p->speed().y, -15);
    EXPECT_FALSE(p->needsDeactivationAtScreenX(kGameEngineParticleNoDeactivation));
    // Scale 0.75 minus 0.5 × 2 would be -0.25; it is held at 0, and a particle with no scale must
    // be retired even with no line set.
    p->tick(2);
    EXPECT_EQ(s->scaleX(), 0);
    EXPECT_TRUE(p->needsDeactivationAtScreenX(kGameEngineParticleNoDeactivation));
    p->deactivate();
    EXPECT_FALSE(s->visible());
    // Once deactivated, a tick leaves the scale at 0.
    p->tick(1);
    EXPECT_EQ(s->scaleX(), 0);

    // Cut from the sheet's texture: hidden in the sheet's batch until activated.
    GameEngineParticle* cut = GameEngineParticle::particleWithFrameRect(CGRectMake(0, 0, 2, 2), sheet);
    ASSERT_TRUE(cut);
    EXPECT_FALSE(cut->sprite()->visible());
    EXPECT_EQ(cut->sprite()->parent(), static_cast<QNNode*>(sheet->spriteBatchNode()));
}

TEST_F(ParticleEmitterTest, CameraPlacementAndTheDelegate) {
    // Records each particle handed to activatedParticle, in order.
    struct Delegate : GameEngineParticleEmitterDelegate {
        void activatedParticle(GameEngineParticle* p) override { seen.push_back(p); }
        std::vector<GameEngineParticle*> seen;
    } delegate;
    camera->setPosition({100, 50});
    GameEngineParticleEmitter* e = emitter(2);
    // With setCalcCamera on, the emit screen position is offset by the camera: (10, 20) + (100,
    // 50) = (110, 70) in the world.
    e->setEmitScreenPos({10, 20});
    e->setCalcCamera(true);
    e->setDelegate(&delegate);
    e->setTickEmitSkip(0);
    e->startEmit();
    // A zero-length tick emits one particle into slot 0 and calls the delegate once for it.
    e->tick(0);
    ASSERT_EQ(delegate.seen.size(), 1u);
    EXPECT_EQ(delegate.seen[0], e->particles()[0].get());
    EXPECT_EQ(delegate.seen[0]->sprite()->position(), CGPointMake(110, 70));
}

// The manager asks the engine's particle systems whether they still emit.
TEST_F(ParticleEmitterTest, ManagerDropsFinishedEngineSystems) {
    // Made with new and dropped with release() at the end, so the manager is reference counted.
    auto* manager = new GameEngineParticleManager();
    QNNode* parent = QNNode::node();
    QNParticleSystem* running = QNParticleSystem::particleWithTotalParticles(4);
    QNParticleSystem* finished = QNParticleSystem::particleWithTotalParticles(4);
    // Stopped before the first tick, so the manager finds this system no longer emitting.
    finished->stopSystem();
    for (QNParticleSystem* s : {running, finished}) {
        // Each system is given a parent so the test can check that the manager detaches what it
        // drops.
        parent->addChild(s);
        manager->addParticleEffect(s);
    }
    manager->tick(0);
    ASSERT_EQ(manager->particleEffects().size(), 1u);
    EXPECT_EQ(manager->particleEffects()[0].get(), running);
    EXPECT_FALSE(finished->parent());
    // removeAll first detaches what the manager still holds, before the last reference goes.
    manager->removeAll();
    manager->release();
}
