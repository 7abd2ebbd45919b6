#pragma once
// Ear-clipping triangulation of simple polygons, for filled ground shapes.
#include <memory>
#include <vector>

#include "platform/foundation/Geometry.h"

class QNTexture2D;

struct Vector2d {
    float x = 0, y = 0;
};

class GameEngineTriangulator {
public:
    // Three points per triangle. A polygon that cannot be finished (fewer than 3 points,
    // self-intersecting, degenerate) gives the triangles found so far.
    static std::vector<CGPoint> triangulateToNSArray(const std::vector<Vector2d>& contour);
    // The same as a plain array; the point count goes to *count when asked.
    static std::unique_ptr<CGPoint[]> triangulateToCGPointArray(const std::vector<Vector2d>& contour, int* count);
    // Vertices minus origin form the contour. A negative count reads as none.
    static std::vector<CGPoint> triangulateToNSArrayWithVertices(const CGPoint* vertices, int vertexCount, CGPoint origin);
    static std::vector<CGPoint> triangulateToNSArrayWithVertices(const std::vector<CGPoint>& vertices, CGPoint origin);
    static std::unique_ptr<CGPoint[]> triangulateToCGPointWithVertices(const std::vector<CGPoint>& vertices,
                                                                       CGPoint origin, int* count);
    static std::unique_ptr<CGPoint[]> arrayToGLPoints(const std::vector<CGPoint>& points);
    // Each point divided by the texture's pixel width (both coordinates). nullptr without a texture
    // or with a texture of width 0.
    static std::unique_ptr<CGPoint[]> computeTextureCoordinatesWithCGPoint(const CGPoint* points, int count,
                                                                           QNTexture2D* texture);
    // YES when the polygon runs counter-clockwise (y up) or is degenerate; YES for no points.
    static bool isWindingInverted(const CGPoint* points, int vertexCount);

    // Ear clipping proper: appends triangles to result; false when the polygon could not be finished.
    static bool process(const std::vector<Vector2d>& contour, std::vector<CGPoint>& result);
};
