/*
 * Checks the ear-clipping triangulator on convex, concave and degenerate contours, its winding
 * test and its texture coordinates. Results come back as flat lists of points, three per triangle.
 * The tests check them by exact order for a square and by summed area for concave shapes. Texture
 * coordinates need a live GL context, so the test makes one before it builds a texture.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/textures/QNTexture2D.h"
#include "framework/services/GameEngineTriangulator.h"
#include "support/GLTestContext.h"

namespace {
std::vector<Vector2d> contour(std::initializer_list<Vector2d> pts) { return std::vector<Vector2d>(pts); }

// Sums triangle areas as half the absolute cross product of two edges, so either winding counts as
// positive; a trailing group of one or two points is ignored.
double trianglesArea(const std::vector<CGPoint>& tris) {
    double sum = 0;
    for (size_t i = 0; i + 2 < tris.size(); i += 3) {
        const CGPoint a = tris[i], b = tris[i + 1], c = tris[i + 2];
        sum += std::fabs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2;
    }
    return sum;
}
}  // namespace

TEST(GameEngineTriangulator, UnitSquareInBothWindings) {
    auto ccw = GameEngineTriangulator::triangulateToNSArray(contour({{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
    // Ear clipping of the four-point square gives two triangles, so six points in this exact
    // order.
    const std::vector<CGPoint> expected = {{0, 1}, {0, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 1}};
    EXPECT_EQ(ccw, expected);

    auto cw = GameEngineTriangulator::triangulateToNSArray(contour({{0, 1}, {1, 1}, {1, 0}, {0, 0}}));
    // Clockwise input gives the same count and area, but its point order is not pinned.
    EXPECT_EQ(cw.size(), 6u);
    EXPECT_DOUBLE_EQ(trianglesArea(cw), 1.0);

    // Seeded with -1 so the assertion proves the call writes the count.
    int count = -1;
    auto plain = GameEngineTriangulator::triangulateToCGPointArray(contour({{0, 0}, {1, 0}, {1, 1}, {0, 1}}), &count);
    ASSERT_EQ(count, 6);
    EXPECT_EQ(std::vector<CGPoint>(plain.get(), plain.get() + count), expected);
}

TEST(GameEngineTriangulator, ConcavePolygonsCoverTheirArea) {
    // An L shape (area 3) and a comb with two notches (area 5), given relative to an origin.
    const std::vector<CGPoint> lShape = {{10, 10}, {12, 10}, {12, 11}, {11, 11}, {11, 12}, {10, 12}};
    // The origin is subtracted from every vertex, so x in 10..12 comes back in 0..2; the L is a
    // 2x2 square less a unit corner, area 3.
    auto tris = GameEngineTriangulator::triangulateToNSArrayWithVertices(lShape, CGPointMake(10, 10));
    // A simple polygon of n vertices clips into n-2 triangles: 6 vertices give 4 triangles, 12
    // points.
    EXPECT_EQ(tris.size(), 3u * 4);
    EXPECT_NEAR(trianglesArea(tris), 3.0, 1e-6);
    for (const CGPoint& p : tris) {
        EXPECT_GE(p.x, 0);
        EXPECT_LE(p.x, 2);
    }

    // A 3x2 rectangle (area 6) less two 0.5x1 notches gives area 5; 12 vertices give 10 triangles.
    const std::vector<CGPoint> comb = {{0, 0}, {3, 0}, {3, 2}, {2.5f, 2}, {2.5f, 1}, {2, 1}, {2, 2},
                                       {1, 2}, {1, 1}, {0.5f, 1}, {0.5f, 2}, {0, 2}};
    auto combTris = GameEngineTriangulator::triangulateToNSArrayWithVertices(comb.data(), (int)comb.size(), CGPointZero);
    EXPECT_EQ(combTris.size(), 3u * 10);
    EXPECT_NEAR(trianglesArea(combTris), 5.0, 1e-6);
}

// Checks only that the call returns whole triangles without looping; the bow tie must yield fewer
// than two.
TEST(GameEngineTriangulator, BadPolygonsTerminate) {
    // A bow tie crosses itself; a line has no area; duplicates block every ear.
    auto bowTie = GameEngineTriangulator::triangulateToNSArray(contour({{0, 0}, {2, 2}, {2, 0}, {0, 2}}));
    EXPECT_EQ(bowTie.size() % 3, 0u);
    EXPECT_LT(bowTie.size(), 6u);
    EXPECT_TRUE(GameEngineTriangulator::triangulateToNSArray(contour({{0, 0}, {1, 1}, {2, 2}})).empty());
    EXPECT_TRUE(GameEngineTriangulator::triangulateToNSArray(contour({{0, 0}, {1, 1}})).empty());
    // The pointer-and-count form returns empty for a null array with a negative count.
    EXPECT_TRUE(GameEngineTriangulator::triangulateToNSArrayWithVertices(nullptr, -3, CGPointZero).empty());

    std::vector<Vector2d> bad = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
    std::vector<CGPoint> partial;
    // process appends to the given vector, and only complete triangles, even when duplicate points
    // block clipping.
    GameEngineTriangulator::process(bad, partial);
    EXPECT_EQ(partial.size() % 3, 0u);
}

TEST(GameEngineTriangulator, Winding) {
    const CGPoint ccw[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const CGPoint cw[] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    const CGPoint line[] = {{0, 0}, {1, 1}, {2, 2}};
    // True for positive signed area (counter-clockwise in y-up coordinates) and also for zero area
    // and empty input; only the clockwise square gives false.
    EXPECT_TRUE(GameEngineTriangulator::isWindingInverted(ccw, 4));
    EXPECT_FALSE(GameEngineTriangulator::isWindingInverted(cw, 4));
    EXPECT_TRUE(GameEngineTriangulator::isWindingInverted(line, 3));
    EXPECT_TRUE(GameEngineTriangulator::isWindingInverted(nullptr, 0));

    auto gl = GameEngineTriangulator::arrayToGLPoints({{1, 2}, {3, 4}});
    EXPECT_EQ(gl[1], (CGPoint{3, 4}));
}

TEST(GameEngineTriangulator, TextureCoordinatesDivideByThePixelWidth) {
    const CGPoint pts[] = {{4, 8}, {16, 2}};
    // A null texture returns null before any GL work is needed.
    EXPECT_EQ(GameEngineTriangulator::computeTextureCoordinatesWithCGPoint(pts, 2, nullptr), nullptr);

    ASSERT_NE(testsupport::ensureGLContext(), nullptr);
    // 16 pixels wide, 4 high, 4 bytes per RGBA8888 pixel, all opaque white.
    std::vector<std::uint8_t> pixels(16 * 4 * 4, 255);
    auto texture = Ref<QNTexture2D>::adopt(new QNTexture2D());
    ASSERT_TRUE(texture->initWithData(pixels.data(), kQNTexture2DPixelFormat_RGBA8888, 16, 4, CGSizeMake(16, 4)));
    auto uv = GameEngineTriangulator::computeTextureCoordinatesWithCGPoint(pts, 2, texture);
    ASSERT_NE(uv, nullptr);
    // (4,8)/16 gives (0.25,0.5) and (16,2)/16 gives (1,0.125), so the height 4 is not used.
    EXPECT_EQ(uv[0], CGPointMake(0.25f, 0.5f));  // both axes by the width
    EXPECT_EQ(uv[1], CGPointMake(1.0f, 0.125f));
}
