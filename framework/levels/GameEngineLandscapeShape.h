#pragma once
// A ground shape of a level: a polygon (level points) with a pattern fill drawn by its own scene
// node, up to three edge-strip images, and a static body of its edges. File paths from the level
// reach the texture cache only as plain "-hd"-free names.
#include <cstdint>
#include <string>
#include <vector>

#include "framework/levels/GameEngineLandscapeNode.h"

class GameEngineLandscapePhysicNode;
class GameEngineLandscapeShapeNode;
class GameEnginePhysicObject;

class GameEngineLandscapeShape : public GameEngineLandscapeNode {
public:
    // Base keys, "image", "frame0".."frame2" (a missing one reads as empty), then the landscape's
    // friction floor and restitution ceiling.
    bool initWithDict(const platform::PlistValue& dict, int32_t type, GameEngineLandscape* landscape) override;

    // textureFrames is not used: strip textures come from the frame paths.
    virtual void createShapeNodeWithTexture(QNTexture2D* texture, QNTexture2D* const* textureFrames,
                                            bool makeCenterRelative);
    // One two-sided edge fixture per polygon edge on body, when physics is on. Edges whose ends
    // coincide have no direction and get none.
    void createPhysicNodeWithBody(GameEnginePhysicObject* body, bool makeCenterRelative);
    void makeCenterRelative() override;
    CGRect boundingBox() override;

    using GameEngineLandscapeNode::calculateFrameTextureCoordinatesWithTexture;
    // Strip index's texture coordinates from its texture; the fill node asks for them.
    virtual void calculateFrameTextureCoordinatesWithTexture(QNTexture2D* texture, int32_t index) {
        (void)texture;
        (void)index;
    }

    const CGPoint* vertices() const { return _vertices.data(); }
    void setVertices(std::vector<CGPoint> v);
    int32_t vertexCount() const { return _vertexCount; }
    GameEngineLandscapeShapeNode* shapeNode() const { return _shapeNode.get(); }
    void setShapeNode(GameEngineLandscapeShapeNode* v);
    GameEngineLandscapePhysicNode* physicNode() const { return _physicNode.get(); }
    void setPhysicNode(GameEngineLandscapePhysicNode* v);
    const std::string& patternImagePath() const { return _patternImagePath; }
    void setPatternImagePath(const std::string& v) { _patternImagePath = v; }
    const std::vector<std::string>& arrayPatternImageFramePath() const { return _arrayPatternImageFramePath; }
    void setArrayPatternImageFramePath(std::vector<std::string> v) { _arrayPatternImageFramePath = std::move(v); }

protected:
    ~GameEngineLandscapeShape() override;
    // The shape lets go of its fill node: it leaves its parent and stops pointing back here.
    void releaseShapeNode();

    std::vector<CGPoint> _vertices;
    int32_t _vertexCount = 0;
    std::string _patternImagePath;
    std::vector<std::string> _arrayPatternImageFramePath;
    Ref<GameEngineLandscapeShapeNode> _shapeNode;
    Ref<GameEngineLandscapePhysicNode> _physicNode;
};
