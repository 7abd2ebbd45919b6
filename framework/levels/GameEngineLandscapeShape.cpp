/*
 * Base for ground shapes. It reads the fill and strip image paths, holds friction and restitution
 * within the landscape's limits, and builds two things from the vertex list: a fill scene node
 * from cached textures and an edge-fixture record on a given body. Its bounding box comes from the
 * vertices alone, not from the node transform. The fill node and the fixture record are held by
 * Ref, and the fill node points back at its shape. releaseShapeNode clears that back-pointer only
 * while it still names this shape. setVertices keeps the vertex count equal to the list's size and
 * marks the box dirty.
 */
#include "framework/levels/GameEngineLandscapeShape.h"

#include <algorithm>
#include <cmath>

#include "engine/textures/QNTextureCache.h"
#include "framework/levels/GameEngineLandscape.h"
#include "framework/levels/GameEngineLandscapePhysicNode.h"
#include "framework/levels/GameEngineLandscapeShapeNode.h"
#include "framework/physics/GameEnginePhysicObject.h"

using platform::PlistValue;

namespace {

// A texture from a level's path: its plain "-hd"-free name through the cache; none for an empty
// or unusable path.
QNTexture2D* textureForPath(const std::string& path) {
    // An empty path, or one whose file name comes back empty, gives no texture and so no cache
    // lookup.
    if (path.empty()) return nullptr;
    const std::string name = gameEngineLandscapeFileName(path);
    if (name.empty()) return nullptr;
    return QNTextureCache::sharedTextureCache()->addImage(name);
}

}  // namespace

// The fill node stops pointing back here before the shape goes.
GameEngineLandscapeShape::~GameEngineLandscapeShape() {
    releaseShapeNode();
    _physicNode = nullptr;
}

bool GameEngineLandscapeShape::initWithDict(const PlistValue& dict, int32_t type, GameEngineLandscape* landscape) {
    if (!GameEngineLandscapeNode::initWithDict(dict, type, landscape)) return false;
    _patternImagePath = dict["image"].stringValue();
    _arrayPatternImageFramePath.clear();
    for (const char* key : {"frame0", "frame1", "frame2"}) _arrayPatternImageFramePath.push_back(dict[key].stringValue());
    if (_landscape) {
        // The file value is raised to the floor or lowered to the ceiling. For example, a floor of
        // 0.5 turns a file friction of 0.2 into 0.5. Without a landscape the file values stay.
        if (_friction < _landscape->bezierMinimumFriction()) _friction = _landscape->bezierMinimumFriction();
        if (_restitution > _landscape->bezierMaximumRestitution()) _restitution = _landscape->bezierMaximumRestitution();
    }
    return true;
}

void GameEngineLandscapeShape::setVertices(std::vector<CGPoint> v) {
    _vertices = std::move(v);
    _vertexCount = static_cast<int32_t>(_vertices.size());
    _transformDirty = true;
}

void GameEngineLandscapeShape::setShapeNode(GameEngineLandscapeShapeNode* v) {
    // Setting the same node again returns early. Otherwise releaseShapeNode would clear its
    // back-pointer and drop this shape's reference before the node is stored again.
    if (v == _shapeNode.get()) return;
    releaseShapeNode();
    _shapeNode = v;
}

void GameEngineLandscapeShape::releaseShapeNode() {
    if (!_shapeNode) return;
    // A node already pointing at another shape keeps that owner.
    if (_shapeNode->node() == this) _shapeNode->setNode(nullptr);
    _shapeNode = nullptr;
}

void GameEngineLandscapeShape::setPhysicNode(GameEngineLandscapePhysicNode* v) { _physicNode = v; }

void GameEngineLandscapeShape::createShapeNodeWithTexture(QNTexture2D* texture, QNTexture2D* const* textureFrames,
                                                          bool makeCenterRelative) {
    (void)textureFrames;
    // A texture passed in wins over the "image" path. A strip whose path is empty or unusable
    // stays null.
    QNTexture2D* fill = texture ? texture : textureForPath(_patternImagePath);
    QNTexture2D* strips[3] = {nullptr, nullptr, nullptr};
    for (size_t i = 0; i < 3 && i < _arrayPatternImageFramePath.size(); ++i)
        strips[i] = textureForPath(_arrayPatternImageFramePath[i]);
    const CGPoint relativeTo = makeCenterRelative ? position_ : CGPointZero;
    GameEngineLandscapeShapeNode* node =
        GameEngineLandscapeShapeNode::shapeNodeWithPoint(_vertices.data(), _vertexCount, relativeTo, fill, strips);
    setShapeNode(node);
    // When no node could be made, the old node has still been released, so the shape is left
    // without one.
    if (!node) return;
    node->setPosition(position_);
    node->setNode(this);
}

// With physics off this returns at once and keeps any earlier record. Otherwise each call replaces
// the record. The vector has one slot per vertex, but only the first count entries hold fixtures;
// the rest stay null. For example, four vertices with the second and third equal give at most two
// fixtures. A null body yields a record with no fixtures and no body.
void GameEngineLandscapeShape::createPhysicNodeWithBody(GameEnginePhysicObject* body, bool makeCenterRelative) {
    if (!_enablePhysics) return;
    _physicNode = GameEngineLandscapePhysicNode::physicNode();
    std::vector<b2Fixture*> fixtures(static_cast<size_t>(std::max(_vertexCount, 0)), nullptr);
    int32_t count = 0;
    // Filter group 0 without a landscape.
    const int32_t group = _landscape ? _landscape->physicFilterGroupIndex() : 0;
    const CGPoint shift = makeCenterRelative ? position_ : CGPointZero;
    for (int32_t i = 0; i + 1 < _vertexCount && body; ++i) {
        const CGPoint from = CGPointMake(_vertices[i].x - shift.x, _vertices[i].y - shift.y);
        const CGPoint to = CGPointMake(_vertices[i + 1].x - shift.x, _vertices[i + 1].y - shift.y);
        if (from == to) continue;
        b2Fixture* fixture =
            body->addEdgeFrom(from, to, false, _density, _friction, _restitution, _isSensor, group);
        // Refused, or queued while the world steps: nothing to record.
        if (!fixture) continue;
        b2SetFixtureTag(fixture, _fixtureTag);
        fixtures[static_cast<size_t>(count++)] = fixture;
    }
    _physicNode->setFixtures(std::move(fixtures));
    _physicNode->setFixtureCount(count);
    _physicNode->setBody(body);
    _physicNode->setNode(this);
}

// Vertices become relative to the current position; the position itself stays, so a second call
// shifts them again.
void GameEngineLandscapeShape::makeCenterRelative() {
    for (CGPoint& v : _vertices) v = CGPointMake(v.x - position_.x, v.y - position_.y);
    _transformDirty = true;
}

// The axis-aligned box of the vertex list, ignoring rotation, scale and position. Extremes are
// truncated toward zero. For example, (1.7, -2.3) and (10.2, 4.9) give (1, -2, 9, 6). With no
// vertices the starting extremes remain, and the width and height come out negative.
CGRect GameEngineLandscapeShape::boundingBox() {
    if (_transformDirty) {
        int32_t minX = 10000000, minY = 10000000, maxX = -10000000, maxY = -10000000;
        for (const CGPoint& v : _vertices) {
            // Saturating truncation: a coordinate past 32 bits (damaged data) cannot overflow.
            auto whole = [](float f) {
                // A NaN coordinate counts as 0.
                if (!(f == f)) return int32_t{0};
                return static_cast<int32_t>(std::clamp(f, -2147483520.0f, 2147483520.0f));
            };
            if (v.x < minX) minX = whole(v.x);
            if (v.x > maxX) maxX = whole(v.x);
            if (v.y < minY) minY = whole(v.y);
            if (v.y > maxY) maxY = whole(v.y);
        }
        // Spans are subtracted in 64 bits, so extremes at opposite ends of the 32-bit range do not
        // wrap.
        _boundingBox = CGRectMake(static_cast<float>(minX), static_cast<float>(minY),
                                  static_cast<float>(int64_t{maxX} - minX), static_cast<float>(int64_t{maxY} - minY));
        _virtualBoundingBox = CGRectMake(_boundingBox.origin.x - margin_.origin.x,
                                         _boundingBox.origin.y - margin_.origin.y,
                                         _boundingBox.size.width + margin_.origin.x + margin_.size.width,
                                         _boundingBox.size.height + margin_.origin.y + margin_.size.height);
        _transformDirty = false;
    }
    return _boundingBox;
}
