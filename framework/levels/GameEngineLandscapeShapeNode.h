#pragma once
// The drawable of a ground shape: its polygon triangulated once and filled with a repeating
// pattern (texture coordinates in texels from `relativeTo`, so patterns must be power-of-two
// images to repeat under GL ES 2). It also keeps the three edge-strip textures and the strip nodes
// the shape hands it; the strips themselves are not drawn here. Main thread (GL context) only.
#include <GLES2/gl2.h>

#include <cstdint>
#include <vector>

#include "engine/base/QNNode.h"
#include "engine/base/QNTypes.h"

class GameEngineLandscapePhysicNode;
class GameEngineLandscapeShape;
class QNTexture2D;

// One edge strip as the fill node sees it: pointers into the shape's strip arrays (the shape owns
// them and outlives this record's use).
class GameEngineLandscapeShapeNodeFrame : public NSObject {
public:
    static GameEngineLandscapeShapeNodeFrame* frameWithVertices(_qnVertex2F* vertices, _qnTex2F* textureCoordinates,
                                                               int32_t vertexCountFrame);

    _qnVertex2F* vertices() const { return _vertices; }
    void setVertices(_qnVertex2F* v) { _vertices = v; }
    _qnTex2F* textureCoordinates() const { return _textureCoordinates; }
    void setTextureCoordinates(_qnTex2F* v) { _textureCoordinates = v; }
    int32_t vertexCountFrame() const { return _vertexCountFrame; }
    void setVertexCountFrame(int32_t v) { _vertexCountFrame = v; }
    const GLuint* buffersVBO() const { return _buffersVBO; }

private:
    _qnVertex2F* _vertices = nullptr;
    _qnTex2F* _textureCoordinates = nullptr;
    int32_t _vertexCountFrame = 0;
    GLuint _buffersVBO[2] = {0, 0};  // never filled
};

struct GameEngineLandscapeNodeFrame {
    Ref<QNTexture2D> texture;
    std::vector<Ref<GameEngineLandscapeShapeNodeFrame>> frameNodes;
};

class GameEngineLandscapeShapeNode : public QNNode {
public:
    // textureFrames: three strip textures (each may be null), or null for none.
    static GameEngineLandscapeShapeNode* shapeNodeWithPoint(const CGPoint* points, int32_t vertexCount,
                                                            CGPoint relativeTo, QNTexture2D* texture,
                                                            QNTexture2D* const* textureFrames);
    bool initWithPoints(const CGPoint* points, int32_t vertexCount, CGPoint relativeTo, QNTexture2D* texture,
                        QNTexture2D* const* textureFrames);

    // Triangulates again; the new count adds to `triangularPoints`.
    void setPoints(const CGPoint* points, int32_t vertexCount);
    void calculateTextureCoordinates();
    void releaseArrays();
    // Keeps the strip node and has the owning shape compute strip i's texture coordinates once per
    // strip node it now holds. An index outside 0..2 is ignored.
    void addFrame(GameEngineLandscapeShapeNodeFrame* frame, int32_t index);

    // Fill triangles from the client arrays; the blend function is left as it is. Nothing without
    // a texture or without triangles.
    void draw() override;
    // The same from the buffer objects, without program or texture set-up.
    void drawFill();

    void setTexture(QNTexture2D* texture);
    QNTexture2D* texture() const { return _texture.get(); }
    void updateBlendFunc();
    void setBlendFunc(_qnBlendFunc v) { _blendFunc = v; }
    _qnBlendFunc blendFunc() const { return _blendFunc; }

    GameEngineLandscapePhysicNode* physicNode() const { return _physicNode.get(); }
    void setPhysicNode(GameEngineLandscapePhysicNode* v);
    // Not retained: the shape owns this node and clears the pointer when it lets go.
    GameEngineLandscapeShape* node() const { return _node; }
    void setNode(GameEngineLandscapeShape* v) { _node = v; }
    const std::vector<Ref<NSObject>>& frameNodes() const { return _frameNodes; }
    void setFrameNodes(std::vector<Ref<NSObject>> v) { _frameNodes = std::move(v); }
    int32_t triangularPoints() const { return _triangularPoints; }
    void setTriangularPoints(int32_t v) { _triangularPoints = v; }

    int32_t areaTrianglePointCount() const { return _areaTrianglePointCount; }
    const _qnVertex2F* areaTrianglePoints() const { return _areaTrianglePoints.data(); }
    const _qnTex2F* textureCoordinates() const { return _textureCoordinates.data(); }
    CGPoint relativeTo() const { return _relativeTo; }
    const GameEngineLandscapeNodeFrame& frame(int index) const { return _frames[index]; }
    GLuint bufferVBO(int index) const { return _buffersVBO[index]; }

protected:
    ~GameEngineLandscapeShapeNode() override;

private:
    int32_t _areaTrianglePointCount = 0;
    Ref<QNTexture2D> _texture;
    GameEngineLandscapeNodeFrame _frames[3];
    _qnBlendFunc _blendFunc{GL_ONE, GL_ONE_MINUS_SRC_ALPHA};
    std::vector<_qnVertex2F> _areaTrianglePoints;
    std::vector<_qnTex2F> _textureCoordinates;
    Ref<GameEngineLandscapePhysicNode> _physicNode;
    GameEngineLandscapeShape* _node = nullptr;
    CGPoint _relativeTo = CGPointZero;
    int32_t _triangularPoints = 0;
    std::vector<Ref<NSObject>> _frameNodes;
    GLuint _buffersVBO[2] = {0, 0};
};
