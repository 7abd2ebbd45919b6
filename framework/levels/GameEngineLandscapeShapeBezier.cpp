/*
 * Builds a ground shape from a list of cubic Bezier points. initWithDict reads the points halved,
 * checks the segment count and samples the curves into the polygon. It then builds up to three
 * edge strips as pairs of triangles, applies "Keys" and centres the position on the box. After
 * that it makes a body at the landscape object's position, gives it one edge fixture per edge, and
 * makes the fill node carrying the strips. Strip texture coordinates and GL buffers are filled
 * later, when the fill node asks for them through calculateFrameTextureCoordinatesWithTexture.
 * onCreate and onRemove add and remove the fill node in the landscape's layer and keep the
 * landscape's triangle-point counters in step. onDestroy lets the body go.
 */
#include "framework/levels/GameEngineLandscapeShapeBezier.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/layers/QNLayer.h"
#include "engine/textures/QNTexture2D.h"
#include "framework/levels/GameEngineLandscape.h"
#include "framework/levels/GameEngineLandscapePhysicNode.h"
#include "framework/levels/GameEngineLandscapeShapeNode.h"
#include "framework/physics/GameEnginePhysicObject.h"
#include "framework/physics/GameEnginePhysicWorld.h"
#include "framework/services/GameEngineDevice.h"
#include "framework/services/GameEngineTriangulator.h"
#include "platform/foundation/Log.h"

using platform::PlistValue;

namespace {

CGPoint midpoint(CGPoint a, CGPoint b) { return CGPointMake((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f); }

// The point distance units from p along angle, in radians.
CGPoint offsetAlong(CGPoint p, double angle, float distance) {
    return CGPointMake(static_cast<float>(p.x + distance * std::cos(angle)),
                       static_cast<float>(p.y + distance * std::sin(angle)));
}

// File units are two per point; odd values lose their half point toward zero.
CGPoint halvedPoint(const PlistValue& dict, const char* x, const char* y) {
    // For example, 7 gives 3 and -7 gives -3.
    return CGPointMake(static_cast<float>(dict[x].intValue() / 2), static_cast<float>(dict[y].intValue() / 2));
}

// Zeroing the names makes a second call do nothing.
void deleteBuffers(GLuint (&buffers)[2]) {
    if (buffers[0] || buffers[1]) glDeleteBuffers(2, buffers);
    buffers[0] = buffers[1] = 0;
}

}  // namespace

GameEngineLandscapeShapeBezier* GameEngineLandscapeShapeBezier::nodeWithDict(const PlistValue& dict,
                                                                             GameEngineLandscape* landscape) {
    auto* node = new GameEngineLandscapeShapeBezier();
    return autoreleasedIf(node, node->initWithDict(dict, landscape));
}

bool GameEngineLandscapeShapeBezier::initWithDict(const PlistValue& dict, GameEngineLandscape* landscape) {
    // The kind is always kTypeShape.
    if (!GameEngineLandscapeShape::initWithDict(dict, kTypeShape, landscape)) return false;

    _bezierPoints.clear();
    if (const PlistValue::Array* points = dict["Points"].array()) {
        for (const PlistValue& entry : *points) {
            // Entries that are not dictionaries are skipped, so indices below count only the
            // points read.
            if (!entry.isDict()) continue;
            Ref<GameEngineLandscapeShapeBezierPoint> point(GameEngineLandscapeShapeBezierPoint::point());
            point->setMainPoint(halvedPoint(entry, "mainPoint.x", "mainPoint.y"));
            point->setControlPoint1(halvedPoint(entry, "controlPoint1.x", "controlPoint1.y"));
            point->setControlPoint2(halvedPoint(entry, "controlPoint2.x", "controlPoint2.y"));
            // File values are truncated to 8 bits; hasFrame reads them later.
            point->setHasFrame0(static_cast<int8_t>(entry["hasFrame0"].intValue()));
            point->setHasFrame1(static_cast<int8_t>(entry["hasFrame1"].intValue()));
            point->setHasFrame2(static_cast<int8_t>(entry["hasFrame2"].intValue()));
            _bezierPoints.push_back(point);
        }
    }

    _segments = dict["segments"].intValue();
    // The polygon, its strips and its triangulation grow with the segments: refuse what a level
    // cannot mean before anything is allocated.
    if (_segments < 0) {
        QNLog("GameEngineLandscapeShapeBezier: segments %d refused (negative)", _segments);
        return false;
    }
    // One curve per pair of neighbouring points, each adding segments vertices after the shared
    // first one. For example, 5 points and 8 segments give 4 curves and 33 vertices. The product
    // is taken in 64 bits, so a huge segment count cannot wrap past the check. With 0 segments and
    // two or more points the polygon is a single vertex, the last main point.
    const int64_t curves = _bezierPoints.size() > 1 ? static_cast<int64_t>(_bezierPoints.size()) - 1 : 0;
    const int64_t vertices = curves ? curves * _segments + 1 : 0;
    if (vertices > kMaximumVertices) {
        QNLog("GameEngineLandscapeShapeBezier: %lld vertices refused (more than %d)", static_cast<long long>(vertices),
              kMaximumVertices);
        return false;
    }

    computeVertices();

    for (int d = 0; d < 3; ++d) {
        char key[32];
        std::snprintf(key, sizeof key, "frame%d.textureHeight", d);
        const int32_t height = dict[key].intValue();
        // Heights from -1 to 1 halve to 0 in integer division, giving a band of no width, so no
        // strip is built. Larger heights are halved with truncation (3 gives 1). "offsetUp" is
        // passed as read.
        if (height >= -1 && height <= 1) continue;
        std::snprintf(key, sizeof key, "frame%d.offsetUp", d);
        computeFrame(d, static_cast<float>(height / 2), static_cast<float>(dict[key].intValue()));
    }

    // Runs after the vertices and strips exist. A "position" set here is replaced just below. An
    // "isWindingInverted" set here overrides the computed winding before the body receives it.
    parseTags(dict);

    // For example, a vertex box of (100, 50, 200, 80) puts the shape at (200, 90).
    const CGRect box = boundingBox();
    setPosition(CGPointMake(box.origin.x + box.size.width / 2, box.origin.y + box.size.height / 2));

    GameEnginePhysicObject* landscapeObject = _landscape ? _landscape->physicObject() : nullptr;
    // The body sits at the landscape object's position when that object has a body, and at the
    // origin otherwise.
    _physicObject = GameEnginePhysicObject::objectWithDelegate(_landscape);
    _physicObject->createRawBodyInWorld(gameEngineDefaultPhysicWorld, landscapeObject && landscapeObject->hasBody()
                                                                          ? landscapeObject->getPos()
                                                                          : CGPointZero);
    // Edges are made from the vertices as they stand, not shifted by the position.
    createPhysicNodeWithBody(_physicObject.get(), false);
    _physicObject->setIsWindingInverted(_isWindingInverted);
    _physicObject->setPhysicType(landscapeObject ? landscapeObject->physicType() : 0);

    createShapeNodeWithTexture(nullptr, nullptr, true);
    // The fill node is handed this shape's fixture record.
    if (_shapeNode) _shapeNode->setPhysicNode(_physicNode.get());
    return true;
}

GameEngineLandscapeShapeBezier::~GameEngineLandscapeShapeBezier() {
    for (auto& frame : _frames) releaseFrameArrays(&frame);
    _bezierPoints.clear();
    releasePhysicObject();
}

// Clears the delegate, destroys the body and then drops the reference. Calling it again does
// nothing.
void GameEngineLandscapeShapeBezier::releasePhysicObject() {
    if (!_physicObject) return;
    // Its delegate is the landscape, which may be gone before a pool lets the object go.
    _physicObject->setDelegate(nullptr);
    _physicObject->destroyBody();
    _physicObject = nullptr;
}

void GameEngineLandscapeShapeBezier::setPhysicObject(GameEnginePhysicObject* v) { _physicObject = v; }

// Adds "isWindingInverted" to the table; every other name goes to the shape's table.
bool GameEngineLandscapeShapeBezier::setValueForKey(const std::string& name, const PlistValue& value) {
    if (name == "isWindingInverted") setIsWindingInverted(value.boolValue());
    else return GameEngineLandscapeShape::setValueForKey(name, value);
    return true;
}

// ---- curves ----

std::vector<CGPoint> GameEngineLandscapeShapeBezier::cubicBezierPoints(CGPoint p0, CGPoint c1, CGPoint c2, CGPoint p1,
                                                                      int32_t count) {
    // Gives count samples at t = 0, step, 2·step and so on, weighted by the cubic Bernstein terms,
    // then the end point exactly. For example, count 4 samples t = 0, 0.25, 0.5 and 0.75, then p1.
    // A count of 0 or less gives only p1.
    std::vector<CGPoint> points;
    points.reserve(static_cast<size_t>(std::max(count, 0)) + 1);
    // Accumulated, not i / count: the samples drift exactly as the level editor's do.
    const float step = count > 0 ? 1.0f / static_cast<float>(count) : 0;
    float t = 0;
    for (int32_t i = 0; i < count; ++i) {
        const float u = 1 - t;
        const float a = u * u * u, b = 3 * t * u * u, c = 3 * t * t * u, d = t * t * t;
        points.push_back(CGPointMake(a * p0.x + b * c1.x + c * c2.x + d * p1.x, a * p0.y + b * c1.y + c * c2.y + d * p1.y));
        t += step;
    }
    points.push_back(p1);
    return points;
}

// Each curve runs from the previous point's main point through the current point's two control
// points to its main point. Fewer than two points give an empty polygon.
void GameEngineLandscapeShapeBezier::computeVertices() {
    std::vector<CGPoint> vertices;
    for (size_t k = 1; k < _bezierPoints.size(); ++k) {
        const GameEngineLandscapeShapeBezierPoint* from = _bezierPoints[k - 1].get();
        const GameEngineLandscapeShapeBezierPoint* to = _bezierPoints[k].get();
        const std::vector<CGPoint> samples = cubicBezierPoints(from->mainPoint(), to->controlPoint1(),
                                                               to->controlPoint2(), to->mainPoint(), _segments);
        // The curve starts where the previous one ended.
        if (vertices.empty())
            vertices.push_back(samples.front());
        else
            vertices.back() = samples.front();
        // The first sample is skipped because it is already the last vertex.
        vertices.insert(vertices.end(), samples.begin() + 1, samples.end());
    }
    // The winding of the whole list after the last curve (what recomputing it after each curve
    // leaves); untouched when there is no curve.
    if (_bezierPoints.size() > 1)
        _isWindingInverted =
            GameEngineTriangulator::isWindingInverted(vertices.data(), static_cast<int>(vertices.size()));
    setVertices(std::move(vertices));
}

// ---- strips ----

std::vector<int32_t> GameEngineLandscapeShapeBezier::getFrameControlArrayForFrameIndex(int32_t f) const {
    // Lists the polygon vertex indices where strip f switches on or off, starting from off. k ×
    // segments is the vertex at point k's main point. For example, with 8 segments and flags off,
    // on, on, off, the list is [8, 24].
    std::vector<int32_t> control;
    bool on = false;
    for (size_t k = 0; k < _bezierPoints.size(); ++k) {
        const bool now = _bezierPoints[k]->hasFrame(f);
        if (now == on) continue;
        control.push_back(static_cast<int32_t>(k) * _segments);
        on = now;
    }
    return control;
}

// Offsets the corner p1 by d along the bisector of the two edges' normals. The length is d / cos
// of half the turn, held to ±10·|d| so a sharp turn cannot throw the point far out. On a straight
// line the result is d units to the left of the direction of travel.
CGPoint GameEngineLandscapeShapeBezier::miterPoint(CGPoint p0, CGPoint p1, CGPoint p2, float d) {
    if (d == 0) return p1;
    const float a1 = std::atan2(p1.y - p0.y, p1.x - p0.x);
    const float a2 = std::atan2(p2.y - p1.y, p2.x - p1.x);
    const float h = (a2 - a1) / 2;
    const float limit = std::fabs(10 * d);
    const float length = std::clamp(d / std::cos(h), -limit, limit);
    const double angle = static_cast<double>(a1) + static_cast<double>(h) + M_PI_2;
    return offsetAlong(p1, angle, length);
}

// Does nothing for a null frame.
void GameEngineLandscapeShapeBezier::releaseFrameArrays(GameEngineLandscapeShapeBezierFrame* frame) {
    if (!frame) return;
    frame->verticesFrame.clear();
    frame->textureCoordinatesFrame.clear();
    frame->verticesFrameHint.clear();
    deleteBuffers(frame->buffersVBO);
}

// Each emitted edge is six vertices: triangles q0 q1 q2 and q3 q4 q5, with q3 the same as q2 and
// q5 the same as q1. Arrays are sized for six per polygon vertex. That same count is added to
// _triangularPointsFrame on every call, however few quads come out. For example, height 10 and
// offset 4 put the inner side at -6 and the outer at 4.
void GameEngineLandscapeShapeBezier::computeFrame(int32_t f, float height, float offset_up) {
    if (f < 0 || f > 2) return;
    const std::vector<int32_t> control = getFrameControlArrayForFrameIndex(f);
    GameEngineLandscapeShapeBezierFrame& frame = _frames[f];
    releaseFrameArrays(&frame);
    const int32_t n = _vertexCount;
    frame.vertexCountFrame = 6 * n;
    frame.verticesFrame.assign(static_cast<size_t>(6 * n), _qnVertex2F{0, 0});
    frame.textureCoordinatesFrame.assign(static_cast<size_t>(6 * n), _qnTex2F{0, 0});
    frame.verticesFrameHint.assign(static_cast<size_t>(n), 0);
    _triangularPointsFrame += 6 * n;

    const float inner = offset_up - height, outer = offset_up;
    if (n < 2) {
        frame.vertexCountFrame = 0;
        return;
    }

    const CGPoint* v = _vertices.data();
    int32_t k = 0;
    bool run = false, emittedLast = false, pending = false;
    int32_t quadCount = 0;
    int64_t toggle = 0;
    size_t controlIndex = 0;
    CGPoint previousInner{}, previousOuter{}, p0{}, p1{};
    for (int32_t i = 1; i < n; ++i) {
        // The next switch index is taken only after the previous one has been applied.
        if (!pending && controlIndex < control.size()) {
            const int64_t e = control[controlIndex++];
            // A run starts one vertex before its first switched-on point and ends one after the
            // first switched-off point.
            toggle = e == 0 ? 1 : run ? e + 3 : e + 1;
            pending = true;
        }
        if (pending && i == toggle) {
            run = !run;
            pending = false;
        }
        // The first step only sets the starting offsets at vertex 0, along the first edge's
        // normal; no quad is made.
        if (i == 1) {
            const double normal = static_cast<double>(std::atan2(v[1].y - v[0].y, v[1].x - v[0].x)) + M_PI_2;
            previousInner = offsetAlong(v[0], normal, inner);
            previousOuter = offsetAlong(v[0], normal, outer);
            p0 = v[0];
            p1 = v[1];
            continue;
        }
        // Each step emits the quad for edge p0 to p1: it starts at the previous offsets and ends
        // at the mitered offsets at p1.
        const CGPoint currentInner = miterPoint(p0, p1, v[i], inner);
        const CGPoint currentOuter = miterPoint(p0, p1, v[i], outer);
        if (!run) {
            emittedLast = false;
        } else {
            CGPoint q[6];
            q[0] = previousInner;
            q[1] = previousOuter;
            q[2] = currentInner;
            q[4] = currentOuter;
            int8_t hint = 1;
            if (!emittedLast) {
                // A run opens from a point, widening to half the band.
                q[0] = q[1] = p0;
                q[2] = midpoint(p1, q[2]);
                q[4] = midpoint(p1, q[4]);
                quadCount = 0;
                hint = 0;
            } else {
                // The quad after an opening quad starts at half width, matching where the opening
                // quad ended. The two quads before a switch-off narrow the band to half width and
                // then to the point p1.
                if (quadCount == 0) {
                    q[0] = midpoint(p0, q[0]);
                    q[1] = midpoint(p0, q[1]);
                } else if (pending && toggle == i + 2) {
                    q[2] = midpoint(p1, q[2]);
                    q[4] = midpoint(p1, q[4]);
                } else if (pending && toggle == i + 1) {
                    q[2] = q[4] = p1;
                    q[0] = midpoint(p0, q[0]);
                    q[1] = midpoint(p0, q[1]);
                }
                ++quadCount;
            }
            q[3] = q[2];
            q[5] = q[1];
            // Hint 0 marks an opening quad and 1 every other quad.
            frame.verticesFrameHint[static_cast<size_t>(k / 6)] = hint;
            for (int j = 0; j < 6; ++j)
                frame.verticesFrame[static_cast<size_t>(k + j)] =
                    _qnVertex2F{q[j].x - position_.x, q[j].y - position_.y};
            k += 6;
            emittedLast = true;
        }
        previousInner = currentInner;
        previousOuter = currentOuter;
        p0 = p1;
        p1 = v[i];
    }
    frame.vertexCountFrame = k;
}

// The u coordinate is the running length of the outer edge divided by the draw ratio and the
// texture width. For example, width 64, ratio 2 and two quads 32 long give u = 0, 0.25 and 0.5.
// The inner side gets the texture's maxT and the outer side 0.
void GameEngineLandscapeShapeBezier::calculateFrameTextureCoordinatesWithTexture(QNTexture2D* texture, int32_t index) {
    if (index < 0 || index > 2) return;
    GameEngineLandscapeShapeBezierFrame& frame = _frames[index];
    const int32_t count = std::min<int32_t>(frame.vertexCountFrame, static_cast<int32_t>(frame.verticesFrame.size()));
    const float ratio = gameEngineDevice ? gameEngineDevice->glDrawRatio() : 1;
    const float width = texture ? texture->contentSize().width : 0;
    const float maxT = texture ? texture->maxT() : 0;
    // Without a texture (width 0) every coordinate is 0 rather than a division by zero.
    const bool usable = width > 0 && ratio > 0;
    float s = 0;
    for (int32_t k = 0; k + 6 <= count; k += 6) {
        const _qnVertex2F* q = &frame.verticesFrame[static_cast<size_t>(k)];
        const float length = std::hypot(q[4].x - q[1].x, q[4].y - q[1].y);
        const float uA = usable ? s / ratio / width : 0;
        s += length;
        const float uB = usable ? s / ratio / width : 0;
        _qnTex2F* t = &frame.textureCoordinatesFrame[static_cast<size_t>(k)];
        t[0] = _qnTex2F{uA, maxT};
        t[1] = _qnTex2F{uA, 0};
        t[2] = _qnTex2F{uB, maxT};
        t[3] = t[2];
        t[4] = _qnTex2F{uB, 0};
        t[5] = t[1];
    }
    // Computed again for every strip node: the previous buffers go first.
    deleteBuffers(frame.buffersVBO);
    // 8 bytes per vertex for each of the two buffers, for only the vertices actually emitted.
    const GLsizeiptr bytes = static_cast<GLsizeiptr>(count) * 8;
    glGenBuffers(2, frame.buffersVBO);
    glBindBuffer(GL_ARRAY_BUFFER, frame.buffersVBO[0]);
    glBufferData(GL_ARRAY_BUFFER, bytes, frame.verticesFrame.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, frame.buffersVBO[1]);
    glBufferData(GL_ARRAY_BUFFER, bytes, frame.textureCoordinatesFrame.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void GameEngineLandscapeShapeBezier::createShapeNodeWithTexture(QNTexture2D* texture, QNTexture2D* const* textureFrames,
                                                                bool makeCenterRelative) {
    GameEngineLandscapeShape::createShapeNodeWithTexture(texture, textureFrames, makeCenterRelative);
    // Strip f is added only when it has vertices. It receives pointers to this shape's arrays; the
    // texture coordinates are written into them later.
    if (!_shapeNode) return;
    for (int f = 0; f < 3; ++f) {
        GameEngineLandscapeShapeBezierFrame& frame = _frames[f];
        if (frame.vertexCountFrame <= 0) continue;
        _shapeNode->addFrame(GameEngineLandscapeShapeNodeFrame::frameWithVertices(
                                 frame.verticesFrame.data(), frame.textureCoordinatesFrame.data(), frame.vertexCountFrame),
                             f);
    }
}

// ---- life ----

void GameEngineLandscapeShapeBezier::setVisible(bool visible) {
    // Sets the flag directly and passes it on to the fill node.
    _visible = visible;
    if (_shapeNode) _shapeNode->setVisible(visible);
}

void GameEngineLandscapeShapeBezier::onCreate() {
    GameEngineLandscapeNode::onCreate();
    if (!_landscape) return;
    if (_shapeNode) {
        // The fill node goes above the landscape's base z order for Bezier shapes, and its
        // visibility follows the landscape.
        if (QNLayer* layer = _landscape->layer()) layer->addChild(_shapeNode.get(), _zOrder + _landscape->bezierBaseZOrder());
        _shapeNode->setVisible(_landscape->visible());
        _landscape->setTriangularPoints(_landscape->triangularPoints() + _shapeNode->triangularPoints());
    }
    // The strip count is added even when there is no fill node.
    _landscape->setTriangularPointsFrame(_landscape->triangularPointsFrame() + _triangularPointsFrame);
}

// Subtracts exactly what onCreate added, so activating and deactivating leave the counters as they
// were. The fill node leaves its parent but stays held, ready for the next onCreate.
void GameEngineLandscapeShapeBezier::onRemove() {
    if (_landscape) {
        if (_shapeNode) _landscape->setTriangularPoints(_landscape->triangularPoints() - _shapeNode->triangularPoints());
        _landscape->setTriangularPointsFrame(_landscape->triangularPointsFrame() - _triangularPointsFrame);
    }
    if (_shapeNode) _shapeNode->removeFromParentAndCleanup(true);
    GameEngineLandscapeShape::onRemove();
}

void GameEngineLandscapeShapeBezier::onDestroy() {
    // The fixture record is dropped first, while the body still exists.
    _physicNode = nullptr;
    if (_shapeNode) _shapeNode->removeFromParentAndCleanup(true);
    releaseShapeNode();
    // The level is letting go of this shape: its edges leave the world with it.
    releasePhysicObject();
    GameEngineLandscapeShape::onDestroy();
}
