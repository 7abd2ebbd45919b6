#pragma once
// A ground shape made of a chain of cubic Bezier curves from the level file, flattened into
// `segments` straight pieces per curve. Its fill and its edges exist from creation; activation only
// adds the fill to the landscape's layer. Edge strips are computed, given texture coordinates and
// uploaded to buffer objects once, relative to the origin; nothing here draws them.
#include <GLES2/gl2.h>

#include <cstdint>
#include <vector>

#include "engine/base/QNTypes.h"
#include "framework/levels/GameEngineLandscapeShape.h"
#include "framework/levels/GameEngineLandscapeShapeBezierPoint.h"

class GameEnginePhysicObject;

struct GameEngineLandscapeShapeBezierFrame {
    std::vector<_qnVertex2F> verticesFrame;
    std::vector<_qnTex2F> textureCoordinatesFrame;
    std::vector<int8_t> verticesFrameHint;  // per quad: 0 the first of a run, 1 the others
    int32_t vertexCountFrame = 0;
    GLuint buffersVBO[2] = {0, 0};
};

class GameEngineLandscapeShapeBezier : public GameEngineLandscapeShape {
public:
    // Past this many vertices a level's polygon is refused (strips and triangulation grow with it).
    static constexpr int32_t kMaximumVertices = 16384;

    // nullptr (logged) for a negative "segments" or a polygon past kMaximumVertices.
    static GameEngineLandscapeShapeBezier* nodeWithDict(const platform::PlistValue& dict,
                                                        GameEngineLandscape* landscape);
    virtual bool initWithDict(const platform::PlistValue& dict, GameEngineLandscape* landscape);
    using GameEngineLandscapeShape::initWithDict;

    bool setValueForKey(const std::string& name, const platform::PlistValue& value) override;

    // Vertex indices where strip f switches: start, end, start, end...
    std::vector<int32_t> getFrameControlArrayForFrameIndex(int32_t f) const;
    void computeFrame(int32_t f, float height, float offset_up);
    static void releaseFrameArrays(GameEngineLandscapeShapeBezierFrame* frame);
    void computeVertices();
    void createShapeNodeWithTexture(QNTexture2D* texture, QNTexture2D* const* textureFrames,
                                    bool makeCenterRelative) override;
    using GameEngineLandscapeShape::calculateFrameTextureCoordinatesWithTexture;
    void calculateFrameTextureCoordinatesWithTexture(QNTexture2D* texture, int32_t index) override;
    void draw() {}
    void drawFrame(GameEngineLandscapeShapeBezierFrame* frame, int32_t frameIndex) {
        (void)frame;
        (void)frameIndex;
    }

    // count + 1 points from p0 to p1: t grows by the float 1/count, accumulated; then p1 itself.
    static std::vector<CGPoint> cubicBezierPoints(CGPoint p0, CGPoint c1, CGPoint c2, CGPoint p1, int32_t count);
    // The corner at p1 of a band at distance d along the left-hand normal (length clamped to 10|d|).
    static CGPoint miterPoint(CGPoint p0, CGPoint p1, CGPoint p2, float d);

    bool visible() const override { return true; }
    void setVisible(bool visible) override;
    void onCreate() override;
    void onRemove() override;
    void onDestroy() override;

    const std::vector<Ref<GameEngineLandscapeShapeBezierPoint>>& bezierPoints() const { return _bezierPoints; }
    void setBezierPoints(std::vector<Ref<GameEngineLandscapeShapeBezierPoint>> v) { _bezierPoints = std::move(v); }
    int32_t segments() const { return _segments; }
    void setSegments(int32_t v) { _segments = v; }
    const GameEngineLandscapeShapeBezierFrame& frame(int f) const { return _frames[f]; }
    int32_t triangularPointsFrame() const { return _triangularPointsFrame; }
    bool isWindingInverted() const { return _isWindingInverted; }
    void setIsWindingInverted(bool v) { _isWindingInverted = v; }
    GameEnginePhysicObject* physicObject() const { return _physicObject.get(); }
    void setPhysicObject(GameEnginePhysicObject* v);

protected:
    ~GameEngineLandscapeShapeBezier() override;
    void releasePhysicObject();

    std::vector<Ref<GameEngineLandscapeShapeBezierPoint>> _bezierPoints;
    int32_t _segments = 0;
    GameEngineLandscapeShapeBezierFrame _frames[3];
    int32_t _triangularPointsFrame = 0;
    bool _isWindingInverted = false;
    Ref<GameEnginePhysicObject> _physicObject;
};
