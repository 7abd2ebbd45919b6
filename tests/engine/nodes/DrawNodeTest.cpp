/*
 * Checks the geometry produced by QNDrawNode, QNMotionStreak and the free functions
 * lineToTriangleStrip and intersectLines. Most tests read the vertex, colour and
 * texture-coordinate arrays directly and compare them with numbers traced by hand. Tests that call
 * REQUIRE_GL also render through visit(), read pixels back with gltest::pixelAt and count draw
 * calls through drawCallsThisFrame. Each QNDrawNode case starts from a fresh node, so
 * bufferCount() equals the vertices that one call added.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "engine/fixtures/GLTestHelpers.h"
#include "engine/fixtures/NodeFixture.h"
#include "engine/nodes/QNDrawNode.h"
#include "engine/nodes/QNLineStrip.h"
#include "engine/nodes/QNMotionStreak.h"
#include "engine/support/QNPointExtension.h"
#include "engine/textures/QNTexture2D.h"
#include "support/TestSupport.h"

namespace {

constexpr _qnColor4F kRed{1, 0, 0, 1};
// Passed as the border colour where a polygon should get no visible outline; its alpha is 0.
constexpr _qnColor4F kNone{0, 0, 0, 0};

class DrawNodeTest : public OnePixelPerPointTest {};
using MotionStreakTest = DrawNodeTest;

// Checks positions and texture coordinates only, since colours are bytes and cannot hold NaN or
// infinity.
bool finite(const _qnV2F_C4B_T2F& v) {
    return std::isfinite(v.vertices.x) && std::isfinite(v.vertices.y) && std::isfinite(v.texCoords.u) &&
           std::isfinite(v.texCoords.v);
}

}  // namespace

// Growth adds the larger of the request and the current capacity: 512 + max(600, 512) = 1112. With
// 1104 used, 8 more make exactly 1112 and fit. 9 more make 1113, so capacity grows by max(9, 1112)
// to 2224.
TEST_F(DrawNodeTest, CapacityGrowsByTheLargerOfRequestAndCapacity) {
    REQUIRE_GL(16, 16);
    QNDrawNode* node = QNDrawNode::node();
    EXPECT_EQ(node->bufferCapacity(), 512u);
    node->ensureCapacity(600);
    EXPECT_EQ(node->bufferCapacity(), 1112u);

    // 184 dots use 1104 vertices: 8 more still fit, 9 do not.
    for (int i = 0; i < 184; ++i) node->drawDot(CGPointMake(1, 1), 1, kRed);
    ASSERT_EQ(node->bufferCount(), 1104);
    node->ensureCapacity(8);
    EXPECT_EQ(node->bufferCapacity(), 1112u);
    node->ensureCapacity(9);
    EXPECT_EQ(node->bufferCapacity(), 2224u);
    // clear() resets the count to zero; the capacity after it is not checked.
    node->clear();
    EXPECT_EQ(node->bufferCount(), 0);
}

// A dot adds 6 vertices and a segment 18, even at zero length. A polygon adds 3 per fill triangle,
// n - 2 of them, plus 6 per edge. So a triangle gives 3 + 18 = 21 and a square 6 + 24 = 30,
// whether or not its border is visible. Two points fall back to a segment, and fewer points draw
// nothing.
TEST_F(DrawNodeTest, EachShapeAddsItsVerticesWithoutNaN) {
    REQUIRE_GL(16, 16);
    const CGPoint triangle[] = {{0, 0}, {10, 0}, {0, 10}};
    const CGPoint square[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const CGPoint pair[] = {{0, 0}, {10, 0}};
    const CGPoint same[] = {{3, 3}, {3, 3}};
    const struct {
        const char* what;
        std::function<void(QNDrawNode*)> draw;
        int added;
    } cases[] = {
        {"dot", [](QNDrawNode* n) { n->drawDot(CGPointMake(10, 10), 2, kRed); }, 6},
        {"segment", [](QNDrawNode* n) { n->drawSegmentFrom(CGPointMake(0, 0), CGPointMake(5, 5), 1, kRed); }, 18},
        {"zero-length segment", [](QNDrawNode* n) { n->drawSegmentFrom(CGPointMake(2, 2), CGPointMake(2, 2), 1, kRed); }, 18},
        {"triangle without outline", [&](QNDrawNode* n) { n->drawPolyWithVerts(triangle, 3, kRed, 0, kNone); }, 21},
        {"square with outline", [&](QNDrawNode* n) { n->drawPolyWithVerts(square, 4, kRed, 1, kRed); }, 30},
        {"border of alpha 0 is no outline", [&](QNDrawNode* n) { n->drawPolyWithVerts(square, 4, kRed, 1, kNone); }, 30},
        {"two points draw a segment", [&](QNDrawNode* n) { n->drawPolyWithVerts(pair, 2, kRed, 0, kNone); }, 18},
        {"two equal points", [&](QNDrawNode* n) { n->drawPolyWithVerts(same, 2, kRed, 2, kRed); }, 18},
        {"one point draws nothing", [&](QNDrawNode* n) { n->drawPolyWithVerts(pair, 1, kRed, 1, kRed); }, 0},
        {"no points draw nothing", [&](QNDrawNode* n) { n->drawPolyWithVerts(nullptr, 0, kRed, 1, kRed); }, 0},
    };
    // A fresh node per case keeps bufferCount() equal to what the one call added, and every added
    // vertex is checked for NaN or infinity.
    for (const auto& c : cases) {
        QNDrawNode* node = QNDrawNode::node();
        c.draw(node);
        EXPECT_EQ(node->bufferCount(), c.added) << c.what;
        for (int i = 0; i < node->bufferCount(); ++i) EXPECT_TRUE(finite(node->buffer()[i])) << c.what << " " << i;
    }
}

// Centre (10, 10) with radius 2 gives corners (8, 8) and (12, 12), with texture coordinates
// running from -1 to 1. The green channel 0.5 becomes 127, so the float-to-byte conversion
// truncates 0.5 × 255 = 127.5.
TEST_F(DrawNodeTest, ADotSpansItsRadiusWithUnitLengthCorners) {
    REQUIRE_GL(16, 16);
    QNDrawNode* node = QNDrawNode::node();
    node->drawDot(CGPointMake(10, 10), 2, _qnColor4F{1, 0.5f, 0, 1});
    const _qnV2F_C4B_T2F* v = node->buffer();
    EXPECT_FLOAT_EQ(v[0].vertices.x, 8);
    EXPECT_FLOAT_EQ(v[0].vertices.y, 8);
    EXPECT_FLOAT_EQ(v[0].texCoords.u, -1);
    EXPECT_FLOAT_EQ(v[2].vertices.x, 12);
    EXPECT_FLOAT_EQ(v[2].vertices.y, 12);
    EXPECT_FLOAT_EQ(v[2].texCoords.v, 1);
    EXPECT_EQ(v[5].colors, (_qnColor4B{255, 127, 0, 255}));
}

// Without an outline the fill is inset by half a point and a rim fades outwards from it
// (clockwise points: the corner offsets point outwards).
TEST_F(DrawNodeTest, AnUnoutlinedPolygonInsetsItsFillUnderAFadingRim) {
    REQUIRE_GL(16, 16);
    const CGPoint square[] = {{0, 0}, {0, 10}, {10, 10}, {10, 0}};
    QNDrawNode* node = QNDrawNode::node();
    node->drawPolyWithVerts(square, 4, kRed, 0, kNone);
    const _qnV2F_C4B_T2F* v = node->buffer();
    // The fill's first vertex sits at (0.5, 0.5), half a point inside corner (0, 0).
    EXPECT_NEAR(v[0].vertices.x, 0.5f, 1e-5);
    EXPECT_NEAR(v[0].vertices.y, 0.5f, 1e-5);
    // First edge (point 0 to point 1, normal (-1, 0)): inner vertices length 0, outer ones the normal.
    const _qnV2F_C4B_T2F* edge = v + 6;
    EXPECT_NEAR(edge[0].vertices.x, 0.5f, 1e-5);
    EXPECT_FLOAT_EQ(edge[0].texCoords.u, 0);
    EXPECT_FLOAT_EQ(edge[0].texCoords.v, 0);
    // The outer vertex at point 1 (0, 10) is pushed by corner offset (-0.5, 0.5) to (-0.5, 10.5).
    // Its texture coordinate is the unit normal (-1, 0), the side where the rim fades out.
    EXPECT_NEAR(edge[2].vertices.x, -0.5f, 1e-5);
    EXPECT_NEAR(edge[2].vertices.y, 10.5f, 1e-5);
    EXPECT_NEAR(edge[2].texCoords.u, -1, 1e-6);
    EXPECT_NEAR(edge[2].texCoords.v, 0, 1e-6);

    // With an outline the edge straddles the points and fades on both sides.
    node->clear();
    // With border width 2, the first edge's inner vertex lies 2 inside the points at x = 2. It
    // carries texture coordinate 1 and the border colour rather than the fill.
    node->drawPolyWithVerts(square, 4, kRed, 2, _qnColor4F{0, 0, 1, 1});
    edge = node->buffer() + 6;
    EXPECT_NEAR(edge[0].vertices.x, 2, 1e-5);
    EXPECT_NEAR(edge[0].texCoords.u, 1, 1e-6);
    EXPECT_EQ(edge[0].colors, (_qnColor4B{0, 0, 255, 255}));
}

// The segment and the polygon share one buffer and render in a single draw call. The 4-wide stroke
// along y = 32 leaves y = 40 unpainted. The square spans x 40 to 60 and y 4 to 20, so (50, 12) is
// green and (20, 12) is not.
TEST_F(DrawNodeTest, RenderedShapesColourTheirPixels) {
    REQUIRE_GL(64, 64);
    const uint32_t calls = drawCallsThisFrame;
    QNDrawNode* node = QNDrawNode::node();
    node->drawSegmentFrom(CGPointMake(8, 32), CGPointMake(56, 32), 4, kRed);
    const CGPoint square[] = {{40, 4}, {60, 4}, {60, 20}, {40, 20}};
    node->drawPolyWithVerts(square, 4, _qnColor4F{0, 1, 0, 1}, 0, kNone);
    node->visit();
    EXPECT_EQ(drawCallsThisFrame, calls + 1);
    EXPECT_EQ(gltest::pixelAt(32, 32), (std::array<uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(gltest::pixelAt(32, 40)[0], 0) << "outside the stroke";
    EXPECT_EQ(gltest::pixelAt(50, 12), (std::array<uint8_t, 4>{0, 255, 0, 255}));
    EXPECT_EQ(gltest::pixelAt(20, 12)[1], 0);

    // Appending after a draw uploads again.
    node->drawDot(CGPointMake(8, 56), 4, _qnColor4F{0, 0, 1, 1});
    node->visit();
    // The pixel at (8, 56) turns full blue only if the dot added after the first visit reached the
    // GPU. glGetError then confirms that neither upload raised a GL error.
    EXPECT_EQ(gltest::pixelAt(8, 56)[2], 255);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// In every row maxPoints equals fade × 60 + 2: 0.5 gives 32, 1 gives 62 and 0.1 gives 8. The
// minimum segment is stored squared, so 3 becomes 9. A negative request is derived from the width
// (width 10 gives 4), and 0 stays 0. Each new streak is in fast mode with opacity 0.
TEST_F(MotionStreakTest, CapacityAndMinimumSegmentFollowFadeAndWidth) {
    const struct {
        float fade, minSeg, width;
        uint32_t maxPoints;
        float storedMinSeg;
    } cases[] = {
        {0.5f, -1, 10, 32, 4},
        {1.0f, 3, 10, 62, 9},
        {0.1f, 0, 4, 8, 0},
    };
    for (const auto& c : cases) {
        QNMotionStreak* s = QNMotionStreak::streakWithFade(c.fade, c.minSeg, c.width, qnWHITE, nullptr);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->maxPoints(), c.maxPoints) << c.fade;
        EXPECT_FLOAT_EQ(s->minSeg(), c.storedMinSeg) << c.fade;
        EXPECT_TRUE(s->isFastMode());
        EXPECT_EQ(s->opacity(), 0);
    }
    testsupport::LogCapture log;
    // Both a zero and a negative fade return nullptr, and the capture sees the logged message.
    EXPECT_EQ(QNMotionStreak::streakWithFade(0, -1, 10, qnWHITE, nullptr), nullptr);
    EXPECT_EQ(QNMotionStreak::streakWithFade(-1, -1, 10, qnWHITE, nullptr), nullptr);
    EXPECT_TRUE(log.contains("quarnel: QNMotionStreak: invalid fade time"));
}

// Minimum 2 is stored as 4 and compared with squared distances. update() samples the node's
// position without moving the node.
TEST_F(MotionStreakTest, SamplesOnlyMovesOfAtLeastTheMinimumSegment) {
    QNMotionStreak* s = QNMotionStreak::streakWithFade(1, 2, 10, _qnColor3B{10, 20, 30}, nullptr);
    s->update(0.01f);
    EXPECT_EQ(s->nuPoints(), 0u) << "no position yet";
    EXPECT_EQ(s->position(), CGPointZero);

    s->setPosition(CGPointMake(0, 0));
    s->update(0.01f);
    EXPECT_EQ(s->nuPoints(), 1u);
    EXPECT_EQ(s->position(), CGPointZero) << "the node itself stays";
    // (1.5, 0) is 2.25 squared from the sample at the origin, under 4, so it is skipped. (2, 0) is
    // exactly 4 away and is kept.
    s->setPosition(CGPointMake(1.5f, 0));
    s->update(0.01f);
    EXPECT_EQ(s->nuPoints(), 1u) << "closer than the minimum segment";
    s->setPosition(CGPointMake(2, 0));
    s->update(0.01f);
    EXPECT_EQ(s->nuPoints(), 2u);
    // Far enough from the last sample, but closer than twice the squared minimum to the one before.
    s->setPosition(CGPointMake(1, 2));
    // (1, 2) is 5 squared from (2, 0), enough, but also 5 from (0, 0), under 2 × 4 = 8, so it is
    // skipped. (2.5, 2.4) is 6.01 and 12.01 away and becomes the third sample.
    s->update(0.01f);
    EXPECT_EQ(s->nuPoints(), 2u);
    s->setPosition(CGPointMake(2.5f, 2.4f));
    s->update(0.01f);
    EXPECT_EQ(s->nuPoints(), 3u);

    // Colours hold 8 bytes per sample, RGBA for each of its two strip vertices, so index 16 starts
    // the third sample. The newest sample has alpha 255. Older samples carry pointState × 255,
    // truncated.
    const uint8_t* c = s->colorPointer();
    EXPECT_EQ(c[8 * 2 + 0], 10);
    EXPECT_EQ(c[8 * 2 + 2], 30);
    EXPECT_EQ(c[8 * 2 + 3], 255);
    EXPECT_LT(s->pointState()[0], 1.0f);
    EXPECT_EQ(c[3], uint8_t(s->pointState()[0] * 255)) << "alpha follows the age";
    // Texture coordinates run along the ribbon by sample.
    EXPECT_FLOAT_EQ(s->texCoords()[4].v, 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(s->texCoords()[5].u, 1);

    // reset() drops every sample, and the next update samples the unchanged position again, giving
    // one point.
    s->reset();
    EXPECT_EQ(s->nuPoints(), 0u);
    s->update(0.01f);
    EXPECT_EQ(s->nuPoints(), 1u);
}

// With fade 0.5, each update lowers every state by dt / 0.5 = 0.2. Samples added at x = 0, 10 and
// 20 end at 0.6, 0.8 and 1.
TEST_F(MotionStreakTest, OldSamplesFadeOutAndTintKeepsTheirAlpha) {
    QNMotionStreak* s = QNMotionStreak::streakWithFade(0.5f, 1, 4, qnWHITE, nullptr);
    for (int i = 0; i < 3; ++i) {
        s->setPosition(CGPointMake(10.0f * float(i), 0));
        s->update(0.1f);
    }
    ASSERT_EQ(s->nuPoints(), 3u);
    // States now 0.6, 0.8, 1.
    s->tintWithColor(_qnColor3B{1, 2, 3});
    const uint8_t* c = s->colorPointer();
    EXPECT_EQ(c[0], 1);
    EXPECT_EQ(c[6], 3);
    EXPECT_EQ(c[3], uint8_t(0.6f * 255));
    EXPECT_EQ(c[8 + 7], uint8_t(0.8f * 255));

    // 0.35 s later the first sample is gone; the others moved down with their strip vertices.
    const _qnVertex2F second = s->vertices()[2];
    // The position equals the last sample, so nothing is added. Ageing by 0.35 / 0.5 = 0.7 drops
    // sample 0 (0.6 - 0.7 < 0) and leaves sample 1 at 0.8 - 0.7 = 0.1. That sample is now first,
    // its vertices shifted down by two.
    s->setPosition(CGPointMake(20, 0));
    s->update(0.35f);
    ASSERT_EQ(s->nuPoints(), 2u);
    EXPECT_FLOAT_EQ(s->vertices()[0].x, second.x);
    EXPECT_NEAR(s->pointState()[0], 0.1f, 1e-5);
    EXPECT_EQ(s->colorPointer()[3], uint8_t(s->pointState()[0] * 255));
}

// Width 8 spans 4 on each side of y = 32, so y = 44 stays dark. The 1×1 white texture lets the red
// tint through. A single sample issues no draw call, and neither does visit() after reset().
TEST_F(MotionStreakTest, DrawsARibbonFromTwoSamplesOn) {
    REQUIRE_GL(64, 64);
    auto texture = Ref<QNTexture2D>::adopt(new QNTexture2D());
    const uint8_t white[4] = {255, 255, 255, 255};
    ASSERT_TRUE(texture->initWithData(white, kQNTexture2DPixelFormat_RGBA8888, 1, 1, CGSizeMake(1, 1)));
    QNMotionStreak* s = QNMotionStreak::streakWithFade(1, -1, 8, _qnColor3B{255, 0, 0}, texture.get());
    const uint32_t calls = drawCallsThisFrame;
    s->setPosition(CGPointMake(8, 32));
    s->update(0.001f);
    s->visit();
    EXPECT_EQ(drawCallsThisFrame, calls) << "one sample draws nothing";
    s->setPosition(CGPointMake(56, 32));
    s->update(0.001f);
    s->visit();
    EXPECT_EQ(drawCallsThisFrame, calls + 1);
    const auto centre = gltest::pixelAt(32, 32);
    EXPECT_GT(centre[0], 240);
    EXPECT_EQ(centre[1], 0);
    EXPECT_EQ(gltest::pixelAt(32, 44)[0], 0) << "outside the ribbon's width";
    s->reset();
    s->visit();
    EXPECT_EQ(drawCallsThisFrame, calls + 1);
}

// Width 4 gives side vectors of length 2. Vertices 2 and 3 are the middle point's pair, mirrored
// across the line.
TEST(LineStripTest, StripsFollowTheLineAndNeverTwist) {
    // A straight run: the middle point's side vector is perpendicular to the line.
    const CGPoint line[] = {{0, 0}, {10, 0}, {20, 0}};
    _qnVertex2F v[6] = {};
    lineToTriangleStrip(line, 4, v, 0, 3);
    EXPECT_NEAR(v[2].x, 10, 1e-5);
    EXPECT_NEAR(std::fabs(v[2].y), 2, 1e-5);
    EXPECT_NEAR(v[3].y, -v[2].y, 1e-5);

    const std::vector<std::vector<CGPoint>> paths = {
        {{0, 0}, {10, 10}, {20, 0}, {30, 10}, {40, 0}, {50, 10}},
        {{0, 0}, {10, 0}, {0, 1}, {10, 2}, {0, 3}},  // hairpin turns
        {{0, 0}, {10, 0}, {10, 0}, {20, 5}},          // a repeated sample
    };
    for (const auto& path : paths) {
        // Each point gets two vertices, and quad k uses vertices 2k to 2k + 3. Its rails 2k→2k+2
        // and 2k+1→2k+3 must be finite and must not cross, including at hairpins and at a repeated
        // sample.
        std::vector<_qnVertex2F> strip(path.size() * 2);
        lineToTriangleStrip(path.data(), 3, strip.data(), 0, unsigned(path.size()));
        for (size_t k = 0; k + 1 < path.size(); ++k) {
            auto at = [&](size_t i) { return CGPointMake(strip[i].x, strip[i].y); };
            for (size_t i = 2 * k; i < 2 * k + 4; ++i) ASSERT_TRUE(std::isfinite(strip[i].x) && std::isfinite(strip[i].y));
            // A twisted quad has its two rails crossing.
            EXPECT_FALSE(segmentsIntersect(at(2 * k), at(2 * k + 2), at(2 * k + 1), at(2 * k + 3)))
                << "path of " << path.size() << " quad " << k;
        }
    }
}

// s is measured along the first line from its first point. (2.5, 0) on (0,0)-(10,0) gives 0.25,
// and (4, 4) is the first line's end, giving 1. Parallel lines, or a line given by two equal
// points, return false.
TEST(LineStripTest, IntersectLinesGivesTheParameterAlongTheFirstLine) {
    float s = -1;
    EXPECT_TRUE(intersectLines(CGPointMake(0, 0), CGPointMake(10, 0), CGPointMake(2.5f, -1), CGPointMake(2.5f, 1), &s));
    EXPECT_NEAR(s, 0.25f, 1e-6);
    EXPECT_TRUE(intersectLines(CGPointMake(0, 0), CGPointMake(4, 4), CGPointMake(0, 8), CGPointMake(8, 0), &s));
    EXPECT_NEAR(s, 1, 1e-6);
    EXPECT_FALSE(intersectLines(CGPointMake(0, 0), CGPointMake(10, 0), CGPointMake(0, 1), CGPointMake(5, 1), &s));
    EXPECT_FALSE(intersectLines(CGPointMake(1, 1), CGPointMake(1, 1), CGPointMake(0, 1), CGPointMake(5, 2), &s));
    EXPECT_FALSE(intersectLines(CGPointMake(0, 0), CGPointMake(10, 0), CGPointMake(3, 3), CGPointMake(3, 3), &s));
}
