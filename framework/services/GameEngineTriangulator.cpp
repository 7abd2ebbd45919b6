/*
 * Triangulates a simple polygon by ear clipping. process puts the vertices in counter-clockwise
 * order through an index list. It then repeatedly cuts off a convex corner whose triangle holds no
 * other remaining vertex, and appends each cut as three CGPoints. The public wrappers build the
 * contour, optionally shifted by an origin, call process, and return the points as a vector or as
 * an owned plain array.
 */
#include "framework/services/GameEngineTriangulator.h"

#include <algorithm>

#include "engine/textures/QNTexture2D.h"

namespace {

constexpr float kEpsilon = 1e-10f;

// Shoelace sum over each edge, starting from the closing edge (last, first); it is positive for
// counter-clockwise order with y up. An empty contour would wrap n - 1, so callers need n of at
// least 1.
float contourArea(const std::vector<Vector2d>& c) {
    const size_t n = c.size();
    float a = 0;
    for (size_t p = n - 1, q = 0; q < n; p = q++) a += c[p].x * c[q].y - c[q].x * c[p].y;
    return a * 0.5f;
}

bool insideTriangle(Vector2d a, Vector2d b, Vector2d c, Vector2d p) {
    const float cCrossAP = (c.x - b.x) * (p.y - b.y) - (c.y - b.y) * (p.x - b.x);
    const float aCrossCP = (a.x - c.x) * (p.y - c.y) - (a.y - c.y) * (p.x - c.x);
    const float bCrossBP = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
    return cCrossAP >= 0 && aCrossCP >= 0 && bCrossBP >= 0;
}

// u, v and w index idx, not the contour. The corner fails when it turns clockwise or is nearly
// straight (cross product below kEpsilon), or when any other remaining vertex lies inside or on
// the triangle.
bool isEar(const std::vector<Vector2d>& c, size_t u, size_t v, size_t w, const std::vector<size_t>& idx) {
    const Vector2d a = c[idx[u]], b = c[idx[v]], e = c[idx[w]];
    if ((b.x - a.x) * (e.y - a.y) - (e.x - a.x) * (b.y - a.y) < kEpsilon) return false;
    for (size_t p = 0; p < idx.size(); ++p) {
        if (p == u || p == v || p == w) continue;
        if (insideTriangle(a, b, e, c[idx[p]])) return false;
    }
    return true;
}

std::vector<Vector2d> relativeContour(const CGPoint* vertices, int count, CGPoint origin) {
    std::vector<Vector2d> contour;
    if (!vertices || count <= 0) return contour;
    contour.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) contour.push_back({vertices[i].x - origin.x, vertices[i].y - origin.y});
    return contour;
}

std::unique_ptr<CGPoint[]> toPlainArray(const std::vector<CGPoint>& points, int* count) {
    auto out = std::make_unique<CGPoint[]>(points.size());
    std::copy(points.begin(), points.end(), out.get());
    if (count) *count = static_cast<int>(points.size());
    return out;
}

}  // namespace

bool GameEngineTriangulator::process(const std::vector<Vector2d>& contour, std::vector<CGPoint>& result) {
    const size_t n = contour.size();
    if (n < 3) return false;

    // Walk counter-clockwise whatever the input winding.
    std::vector<size_t> idx(n);
    const bool ccw = contourArea(contour) > 0;
    for (size_t i = 0; i < n; ++i) idx[i] = ccw ? i : n - 1 - i;

    size_t m = n;
    // tries allows 2*m consecutive corners without an ear, enough to visit each remaining vertex
    // twice, before giving up.
    long tries = static_cast<long>(2 * m);
    size_t v = m - 1;
    while (m > 2) {
        // No ear found in a full pass twice over: not a simple polygon.
        if (tries-- <= 0) return false;
        size_t u = v;
        if (u >= m) u = 0;
        v = u + 1;
        if (v >= m) v = 0;
        size_t w = v + 1;
        if (w >= m) w = 0;
        // Example, square (0,0),(1,0),(1,1),(0,1): area 1 keeps idx 0,1,2,3. v starts at 3, so
        // u=3, v=0, w=1 gives the ear (0,1),(0,0),(1,0) and idx becomes 1,2,3. Then u=0, v=1, w=2
        // gives (1,0),(1,1),(0,1) and m reaches 2, six points in all.
        if (isEar(contour, u, v, w, idx)) {
            for (size_t k : {idx[u], idx[v], idx[w]}) result.push_back(CGPointMake(contour[k].x, contour[k].y));
            // Only the middle vertex leaves idx; triangles already appended stay in result even if
            // a later pass returns false.
            idx.erase(idx.begin() + static_cast<long>(v));
            --m;
            tries = static_cast<long>(2 * m);
        }
    }
    return true;
}

std::vector<CGPoint> GameEngineTriangulator::triangulateToNSArray(const std::vector<Vector2d>& contour) {
    std::vector<CGPoint> result;
    process(contour, result);
    return result;
}

std::unique_ptr<CGPoint[]> GameEngineTriangulator::triangulateToCGPointArray(const std::vector<Vector2d>& contour,
                                                                             int* count) {
    return toPlainArray(triangulateToNSArray(contour), count);
}

std::vector<CGPoint> GameEngineTriangulator::triangulateToNSArrayWithVertices(const CGPoint* vertices,
                                                                              int vertexCount, CGPoint origin) {
    return triangulateToNSArray(relativeContour(vertices, vertexCount, origin));
}

std::vector<CGPoint> GameEngineTriangulator::triangulateToNSArrayWithVertices(const std::vector<CGPoint>& vertices,
                                                                              CGPoint origin) {
    return triangulateToNSArrayWithVertices(vertices.data(), static_cast<int>(vertices.size()), origin);
}

std::unique_ptr<CGPoint[]> GameEngineTriangulator::triangulateToCGPointWithVertices(
    const std::vector<CGPoint>& vertices, CGPoint origin, int* count) {
    return toPlainArray(triangulateToNSArrayWithVertices(vertices, origin), count);
}

std::unique_ptr<CGPoint[]> GameEngineTriangulator::arrayToGLPoints(const std::vector<CGPoint>& points) {
    return toPlainArray(points, nullptr);
}

std::unique_ptr<CGPoint[]> GameEngineTriangulator::computeTextureCoordinatesWithCGPoint(const CGPoint* points,
                                                                                        int count,
                                                                                        QNTexture2D* texture) {
    // A zero width would divide by zero; count 0 with a valid texture gives an empty array.
    if (!texture || texture->pixelsWide() == 0 || count < 0 || (count > 0 && !points)) return nullptr;
    const float w = static_cast<float>(texture->pixelsWide());
    auto out = std::make_unique<CGPoint[]>(static_cast<size_t>(count));
    // y is also divided by the width: with width 256, (128, 64) becomes (0.5, 0.25).
    for (int i = 0; i < count; ++i) out[i] = CGPointMake(points[i].x / w, points[i].y / w);
    return out;
}

// The sum is accumulated in double and the modulo supplies the closing edge; zero area counts as
// inverted.
bool GameEngineTriangulator::isWindingInverted(const CGPoint* points, int vertexCount) {
    if (!points || vertexCount <= 0) return true;
    double sum = 0;
    for (int i = 0; i < vertexCount; ++i) {
        const CGPoint& p = points[i];
        const CGPoint& q = points[(i + 1) % vertexCount];
        sum += static_cast<double>(p.x) * q.y - static_cast<double>(q.x) * p.y;
    }
    return sum / 2 >= 0;
}
