/*
 * Checks the progress timer's vertex geometry in radial and bar modes, the clamping in its
 * setters, when its geometry is built or rebuilt, how colour and opacity reach the sprite, the
 * progress actions, and one real draw. Every test wraps a 100 x 100 single-colour sprite made by
 * squareSprite. alphaPoints divides the vertex positions by 100 to give alpha coordinates, and
 * expectPoints compares them with the expected lists. Vertex data stays null until a percentage
 * change builds it, so each test sets a percentage before reading vertexData and vertexDataCount.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/sprites/QNSprite.h"
#include "engine/textures/QNTexture2D.h"
#include "engine/transitions/QNActionProgressTimer.h"
#include "engine/transitions/QNProgressTimer.h"
#include "engine/fixtures/GLTestHelpers.h"
#include "engine/fixtures/NodeFixture.h"

namespace {

// A 100 x 100 point sprite in one colour (content scale 1): vertex positions in points are alpha
// points x 100.
QNSprite* squareSprite(uint8_t r = 255, uint8_t g = 255, uint8_t b = 255) {
    // The buffer holds four bytes per pixel in RGBA order, so 100 x 100 pixels take 40000 bytes
    // and the loop steps by 4.
    std::vector<uint8_t> px(100 * 100 * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
        px[i] = r;
        px[i + 1] = g;
        px[i + 2] = b;
        px[i + 3] = 255;
    }
    auto tex = Ref<QNTexture2D>::adopt(new QNTexture2D());
    // The content size equals the pixel size, which gives content scale 1. On failure nullptr is
    // returned, and SetUp asserts against it.
    if (!tex->initWithData(px.data(), kQNTexture2DPixelFormat_RGBA8888, 100, 100, CGSizeMake(100, 100)))
        return nullptr;
    return QNSprite::spriteWithTexture(tex);
}

using Points = std::vector<CGPoint>;

// The vertices as alpha points (positions / 100).
Points alphaPoints(const QNProgressTimer* timer) {
    Points out;
    // Each vertex is scaled down by 100, so a position of (50, 100) points becomes (0.5, 1).
    for (int i = 0; i < timer->vertexDataCount(); ++i)
        out.push_back(CGPointMake(timer->vertexData()[i].vertices.x / 100, timer->vertexData()[i].vertices.y / 100));
    return out;
}

void expectPoints(const Points& got, const Points& want) {
    // ASSERT stops the comparison on a count mismatch, so the loop never indexes past the shorter
    // list.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(got[i].x, want[i].x, 1e-4) << "vertex " << i;
        EXPECT_NEAR(got[i].y, want[i].y, 1e-4) << "vertex " << i;
    }
}

class ProgressTimerTest : public NodeTest {
protected:
    void SetUp() override {
        NodeTest::SetUp();
        // The GL context must exist before the sprite's texture is created from pixel data.
        ASSERT_TRUE(testsupport::ensureGLContext(480, 320));
        sprite = squareSprite();
        ASSERT_NE(sprite, nullptr);
        // The top-right quad vertex at x = 100 confirms the scale-1 geometry that alphaPoints
        // relies on.
        ASSERT_FLOAT_EQ(sprite->quad().tr.vertices.x, 100);
    }
    QNSprite* sprite = nullptr;
};

}  // namespace

TEST_F(ProgressTimerTest, RadialGeometry) {
    // m is the default centre of the fan and top is twelve o'clock. The fan starts at m, then top,
    // then each corner passed clockwise, and ends at the point the percentage reaches. 25 % stops
    // at three o'clock (1, 0.5); 100 % passes all four corners and closes on top, seven vertices.
    const CGPoint m{0.5f, 0.5f}, top{0.5f, 1};
    const struct {
        const char* name;
        float percentage;
        bool reverse;
        Points want;
    } cases[] = {
        {"0 % shows nothing", 0.01f, false, {}},  // replaced below: 0 needs a change from another value
        {"25 % is the quarter from twelve to three", 25, false, {m, top, {1, 1}, {1, 0.5f}}},
        {"50 % reaches the bottom", 50, false, {m, top, {1, 1}, {1, 0}, {0.5f, 0}}},
        {"100 % shows the whole image", 100, false, {m, top, {1, 1}, {1, 0}, {0, 0}, {0, 1}, top}},
        {"reversed 25 % runs counter-clockwise", 25, true, {m, top, {0, 1}, {0, 0.5f}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QNProgressTimer* timer = QNProgressTimer::progressWithSprite(sprite);
        ASSERT_NE(timer, nullptr);
        // A freshly made timer has no geometry until a percentage is set.
        EXPECT_EQ(timer->vertexData(), nullptr);
        timer->setReverseDirection(c.reverse);
        // An empty want marks the 0 % case. Setting 30 first makes the following 0 a change, and
        // the expected result is a degenerate fan of m and top twice.
        if (c.want.empty()) {
            timer->setPercentage(30);
            timer->setPercentage(0);
            expectPoints(alphaPoints(timer), {m, top, top});
            continue;
        }
        timer->setPercentage(c.percentage);
        expectPoints(alphaPoints(timer), c.want);
    }
}

// While the corner count stays the same only the moving vertex is rewritten, in the same array.
TEST_F(ProgressTimerTest, RadialKeepsItsArrayWhileTheCornerCountHolds) {
    QNProgressTimer* timer = QNProgressTimer::progressWithSprite(sprite);
    timer->setPercentage(20);
    // The array's address is kept so the test can check whether the next change reuses it.
    const _qnV2F_C4B_T2F* first = timer->vertexData();
    timer->setMidpoint(CGPointMake(0.2f, 0.2f));  // not applied to the kept vertices
    // Going from 20 to 24 still passes only the (1, 1) corner, giving four vertices. The array is
    // kept, and vertex 0 is still at the old centre, x = 50.
    timer->setPercentage(24);
    EXPECT_EQ(timer->vertexData(), first);
    ASSERT_EQ(timer->vertexDataCount(), 4);
    EXPECT_NEAR(timer->vertexData()[0].vertices.x, 50, 1e-3);
    // At 60 the fan also passes (1, 0), giving five vertices. The geometry is rebuilt, and the new
    // midpoint appears: 0.2 x 100 = 20.
    timer->setPercentage(60);
    EXPECT_EQ(timer->vertexDataCount(), 5);
    EXPECT_NEAR(timer->vertexData()[0].vertices.x, 20, 1e-3);
}

TEST_F(ProgressTimerTest, BarGeometry) {
    const struct {
        const char* name;
        CGPoint midpoint, rate;
        float percentage;
        // A rate component of 0 keeps that axis at full extent, as in the first case, where y
        // spans 0 to 1.
        CGRect want;  // in alpha space
    } cases[] = {
        {"grows along x from the left edge", {0, 0}, {1, 0}, 50, {{0, 0}, {0.5f, 1}}},
        {"pushed back inside the image", {0.8f, 0.5f}, {1, 1}, 60, {{0.4f, 0.2f}, {0.6f, 0.6f}}},
        {"grows along y from the bottom", {0, 0}, {0, 1}, 25, {{0, 0}, {1, 0.25f}}},
        {"full from the centre", {0.5f, 0.5f}, {1, 1}, 100, {{0, 0}, {1, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QNProgressTimer* timer = QNProgressTimer::progressWithSprite(sprite);
        timer->setType(kQNProgressTimerTypeBar);
        timer->setMidpoint(c.midpoint);
        timer->setBarChangeRate(c.rate);
        timer->setPercentage(c.percentage);
        const CGPoint lo = c.want.origin;
        const CGPoint hi{c.want.origin.x + c.want.size.width, c.want.origin.y + c.want.size.height};
        // The four vertices are ordered top-left, bottom-left, top-right, bottom-right.
        expectPoints(alphaPoints(timer), {{lo.x, hi.y}, lo, hi, {hi.x, lo.y}});
    }
}

// Reversed, the bar shows the outside: the outer corners once, the inner rectangle every time.
TEST_F(ProgressTimerTest, ReversedBarKeepsItsOuterCorners) {
    QNProgressTimer* timer = QNProgressTimer::progressWithSprite(sprite);
    timer->setType(kQNProgressTimerTypeBar);
    timer->setReverseDirection(true);
    timer->setPercentage(50);
    // At 50 % the inner rectangle is half the size, centred: 0.25 to 0.75. It sits between the
    // outer left edge pair and the outer right edge pair, eight vertices in all.
    expectPoints(alphaPoints(timer), {{0, 1}, {0, 0}, {0.25f, 0.75f}, {0.25f, 0.25f}, {0.75f, 0.75f},
                                      {0.75f, 0.25f}, {1, 1}, {1, 0}});
}

TEST_F(ProgressTimerTest, PercentageSettersAndWhenGeometryIsRebuilt) {
    QNProgressTimer* timer = QNProgressTimer::progressWithSprite(sprite);
    EXPECT_FLOAT_EQ(timer->contentSize().width, 100);
    // The percentage is clamped to 0..100, and each midpoint component to 0..1, so (2, -1) becomes
    // (1, 0).
    timer->setPercentage(150);
    EXPECT_FLOAT_EQ(timer->percentage(), 100);
    timer->setPercentage(-5);
    EXPECT_FLOAT_EQ(timer->percentage(), 0);
    timer->setMidpoint(CGPointMake(2, -1));
    EXPECT_FLOAT_EQ(timer->midpoint().x, 1);
    EXPECT_FLOAT_EQ(timer->midpoint().y, 0);
    timer->setMidpoint(CGPointMake(0.5f, 0.5f));

    timer->setPercentage(25);
    ASSERT_EQ(timer->vertexDataCount(), 4);
    // A new type discards the geometry; it shows again only with the next percentage change.
    timer->setType(kQNProgressTimerTypeBar);
    EXPECT_EQ(timer->vertexData(), nullptr);
    // Setting the value it already holds builds nothing, so only the change to 26 builds the four
    // bar vertices.
    timer->setPercentage(25);
    EXPECT_EQ(timer->vertexData(), nullptr);
    timer->setPercentage(26);
    EXPECT_EQ(timer->vertexDataCount(), 4);

    // No sprite: nothing is built and nothing drawn.
    QNProgressTimer* bare = QNProgressTimer::progressWithSprite(nullptr);
    ASSERT_NE(bare, nullptr);
    bare->setPercentage(50);
    EXPECT_EQ(bare->vertexData(), nullptr);
    bare->draw();
}

TEST_F(ProgressTimerTest, ColourAndOpacityAreTheSprites) {
    QNProgressTimer* timer = QNProgressTimer::progressWithSprite(sprite);
    timer->setPercentage(50);
    // Colour and opacity are forwarded to the sprite, and every vertex takes the colour of the
    // sprite quad's top-left vertex.
    timer->setColor(_qnColor3B{255, 0, 0});
    timer->setOpacity(128);
    EXPECT_EQ(sprite->opacity(), 128);
    EXPECT_EQ(timer->opacity(), 128);
    EXPECT_EQ(timer->color(), (_qnColor3B{255, 0, 0}));
    const _qnColor4B want = sprite->quad().tl.colors;
    for (int i = 0; i < timer->vertexDataCount(); ++i) EXPECT_EQ(timer->vertexData()[i].colors, want);
}

TEST_F(ProgressTimerTest, ProgressActions) {
    QNProgressTimer* timer = QNProgressTimer::progressWithSprite(sprite);
    const struct {
        float start, to, half;
    } cases[] = {{100, 50, 25}, {40, 80, 60}, {0, 100, 50}};
    for (const auto& c : cases) {
        timer->setPercentage(c.start);
        Ref<QNProgressTo> to = QNProgressTo::actionWithDuration(1, c.to);
        to->startWithTarget(timer);
        // update takes normalised time, 0 to 1, not seconds.
        to->update(0.5f);
        EXPECT_FLOAT_EQ(timer->percentage(), c.half) << "from " << c.start;
    }
    Ref<QNProgressFromTo> fromTo = QNProgressFromTo::actionWithDuration(2, 10, 90);
    // The reverse runs from 90 back to 10, so at 0.25 it gives 90 - 0.25 x 80 = 70.
    Ref<QNProgressFromTo> back = fromTo->reverse();
    back->startWithTarget(timer);
    back->update(0.25f);
    EXPECT_FLOAT_EQ(timer->percentage(), 70);
    // The copy keeps the duration of 2 and the end value, so update(1) lands on 90.
    Ref<QNProgressFromTo> copy = Ref<QNProgressFromTo>::adopt(fromTo->copy());
    EXPECT_FLOAT_EQ(copy->duration(), 2);
    copy->startWithTarget(timer);
    copy->update(1);
    EXPECT_FLOAT_EQ(timer->percentage(), 90);
}

// The fan is drawn from 20-byte vertices: a quarter timer covers only its quarter.
TEST_F(ProgressTimerTest, RadialDrawsItsSlice) {
    REQUIRE_GL(200, 200);
    QNSprite* red = squareSprite(255, 0, 0);
    QNProgressTimer* timer = QNProgressTimer::progressWithSprite(red);
    timer->setPosition(CGPointMake(100, 100));
    timer->setPercentage(25);
    const uint32_t draws = drawCallsThisFrame;
    timer->visit();
    // Visiting the timer adds exactly one draw call for the fan.
    EXPECT_EQ(drawCallsThisFrame, draws + 1);
    // The pixels 25 points right of, left of and below the centre position fall in the quarter
    // from twelve to three, outside it to the left, and outside it below.
    const auto topRight = gltest::pixelAt(125, 125);
    const auto topLeft = gltest::pixelAt(75, 125);
    const auto bottomRight = gltest::pixelAt(125, 75);
    EXPECT_EQ(topRight[0], 255);
    EXPECT_EQ(topLeft[0], 0);
    EXPECT_EQ(bottomRight[0], 0);
}
