/*
 * Turns a ground polygon into filled triangles and draws them with a repeating texture.
 * Construction sets the shader program, the fill texture and the three strip textures, then calls
 * setPoints, which triangulates the polygon, derives texture coordinates and uploads both arrays
 * to two buffer objects. draw feeds the same triangles from client memory, while drawFill reads
 * them from the buffer objects. Strip records added with addFrame only hold pointers; their
 * texture coordinates are computed by the owning shape reached through `_node`.
 */
#include "framework/levels/GameEngineLandscapeShapeNode.h"

#include "engine/gl/QNGLProgram.h"
#include "engine/gl/QNGLStateCache.h"
#include "engine/gl/QNShaderCache.h"
#include "engine/textures/QNTexture2D.h"
#include "framework/levels/GameEngineLandscapePhysicNode.h"
#include "framework/levels/GameEngineLandscapeShape.h"
#include "framework/services/GameEngineTriangulator.h"

GameEngineLandscapeShapeNodeFrame* GameEngineLandscapeShapeNodeFrame::frameWithVertices(_qnVertex2F* vertices,
                                                                                        _qnTex2F* textureCoordinates,
                                                                                        int32_t vertexCountFrame) {
    // The record keeps the caller's pointers as given, so the shape's strip arrays must stay alive
    // and unmoved while the record is used.
    auto* frame = new GameEngineLandscapeShapeNodeFrame();
    frame->_vertices = vertices;
    frame->_textureCoordinates = textureCoordinates;
    frame->_vertexCountFrame = vertexCountFrame;
    return autoreleasedIf(frame, true);
}

GameEngineLandscapeShapeNode* GameEngineLandscapeShapeNode::shapeNodeWithPoint(const CGPoint* points,
                                                                               int32_t vertexCount,
                                                                               CGPoint relativeTo,
                                                                               QNTexture2D* texture,
                                                                               QNTexture2D* const* textureFrames) {
    auto* node = new GameEngineLandscapeShapeNode();
    return autoreleasedIf(node, node->initWithPoints(points, vertexCount, relativeTo, texture, textureFrames));
}

bool GameEngineLandscapeShapeNode::initWithPoints(const CGPoint* points, int32_t vertexCount, CGPoint relativeTo,
                                                  QNTexture2D* texture, QNTexture2D* const* textureFrames) {
    if (!QNNode::init()) return false;
    setShaderProgram(QNShaderCache::sharedShaderCache()->programForKey(kQNShader_PositionTexture));
    _relativeTo = relativeTo;
    setTexture(texture);
    // Strips are sampled with linear filtering, while the fill uses nearest filtering; both repeat
    // in each direction.
    static const _qnTexParams stripParams{GL_LINEAR, GL_LINEAR, GL_REPEAT, GL_REPEAT};
    for (int i = 0; i < 3; ++i) {
        _frames[i].frameNodes.clear();
        // A null `textureFrames` leaves all three strips without a texture.
        _frames[i].texture = textureFrames ? textureFrames[i] : nullptr;
        if (_frames[i].texture) _frames[i].texture->setTexParameters(&stripParams);
    }
    // The texture is set first so that setPoints can compute coordinates from its width; the call
    // inside setTexture ran on an empty array.
    setPoints(points, vertexCount);
    return true;
}

GameEngineLandscapeShapeNode::~GameEngineLandscapeShapeNode() {
    releaseArrays();
    _texture = nullptr;
    _node = nullptr;
    _physicNode = nullptr;
    for (auto& frame : _frames) {
        while (!frame.frameNodes.empty()) frame.frameNodes.erase(frame.frameNodes.begin());
        frame.texture = nullptr;
    }
}

void GameEngineLandscapeShapeNode::setPhysicNode(GameEngineLandscapePhysicNode* v) { _physicNode = v; }

void GameEngineLandscapeShapeNode::setTexture(QNTexture2D* texture) {
    _texture = texture;
    if (_texture) {
        static const _qnTexParams fillParams{GL_NEAREST, GL_NEAREST, GL_REPEAT, GL_REPEAT};
        _texture->setTexParameters(&fillParams);
    }
    updateBlendFunc();
    calculateTextureCoordinates();
}

void GameEngineLandscapeShapeNode::updateBlendFunc() {
    // A texture with premultiplied alpha already carries alpha in its colour, so the source factor
    // is GL_ONE instead of GL_SRC_ALPHA.
    _blendFunc.src = _texture && _texture->hasPremultipliedAlpha() ? GL_ONE : GL_SRC_ALPHA;
    _blendFunc.dst = GL_ONE_MINUS_SRC_ALPHA;
}

void GameEngineLandscapeShapeNode::releaseArrays() {
    _areaTrianglePoints.clear();
    _textureCoordinates.clear();
    _areaTrianglePointCount = 0;
    // Zeroing the names afterwards means a later call, such as the one in the destructor, deletes
    // nothing twice.
    if (_buffersVBO[0] || _buffersVBO[1]) glDeleteBuffers(2, _buffersVBO);
    _buffersVBO[0] = _buffersVBO[1] = 0;
}

void GameEngineLandscapeShapeNode::setPoints(const CGPoint* points, int32_t vertexCount) {
    releaseArrays();
    const std::vector<CGPoint> corners =
        GameEngineTriangulator::triangulateToNSArrayWithVertices(points, points ? vertexCount : 0, _relativeTo);
    _areaTrianglePoints.reserve(corners.size());
    for (const CGPoint& p : corners) _areaTrianglePoints.push_back(_qnVertex2F{p.x, p.y});
    _areaTrianglePointCount = static_cast<int32_t>(_areaTrianglePoints.size());
    calculateTextureCoordinates();
    // The counter is never reset here, so calling setPoints twice counts both triangulations.
    _triangularPoints += _areaTrianglePointCount;

    // Each vertex and each coordinate pair is two floats, 8 bytes; 30 corners upload 240 bytes to
    // each buffer.
    const GLsizeiptr bytes = static_cast<GLsizeiptr>(_areaTrianglePointCount) * 8;
    glGenBuffers(2, _buffersVBO);
    glBindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
    glBufferData(GL_ARRAY_BUFFER, bytes, _areaTrianglePoints.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, _buffersVBO[1]);
    glBufferData(GL_ARRAY_BUFFER, bytes, _textureCoordinates.data(), GL_STATIC_DRAW);
    // Unbinding lets draw() pass client-memory pointers to glVertexAttribPointer; with a buffer
    // still bound those pointers would be read as offsets.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void GameEngineLandscapeShapeNode::calculateTextureCoordinates() {
    _textureCoordinates.assign(_areaTrianglePoints.size(), _qnTex2F{0, 0});
    // Both axes by the width: the pattern repeats in texels, anchored at `relativeTo`. Without a
    // texture the coordinates stay 0 (and nothing is drawn).
    const float width = _texture ? static_cast<float>(_texture->pixelsWide()) : 0;
    if (width <= 0) return;
    // With a 256-texel-wide texture, the point (512, 128) maps to (2, 0.5), so the pattern repeats
    // twice across that distance.
    for (size_t i = 0; i < _areaTrianglePoints.size(); ++i)
        _textureCoordinates[i] = _qnTex2F{_areaTrianglePoints[i].x / width, _areaTrianglePoints[i].y / width};
}

void GameEngineLandscapeShapeNode::addFrame(GameEngineLandscapeShapeNodeFrame* frame, int32_t index) {
    if (!frame || index < 0 || index > 2) return;
    GameEngineLandscapeNodeFrame& strip = _frames[index];
    strip.frameNodes.emplace_back(frame);
    const size_t nodes = strip.frameNodes.size();
    // The loop runs once per stored node, so the third node added to a strip triggers three
    // identical recomputations; nothing happens while `_node` is null.
    for (size_t i = 0; i < nodes; ++i)
        if (_node) _node->calculateFrameTextureCoordinatesWithTexture(strip.texture.get(), index);
}

void GameEngineLandscapeShapeNode::draw() {
    if (!_texture || _areaTrianglePointCount <= 0 || !_shaderProgram) return;
    glCacheEnableServerState(_glServerState);
    _shaderProgram->use();
    _shaderProgram->setUniformsForBuiltins();
    glCacheBindTexture(_texture->name());
    glCacheEnableVertexAttribs(kQNVertexAttribFlag_Position | kQNVertexAttribFlag_TexCoords);
    // These pointers go to client memory, which works only because no array buffer is left bound.
    glVertexAttribPointer(kQNVertexAttrib_Position, 2, GL_FLOAT, GL_FALSE, 0, _areaTrianglePoints.data());
    glVertexAttribPointer(kQNVertexAttrib_TexCoords, 2, GL_FLOAT, GL_FALSE, 0, _textureCoordinates.data());
    glDrawArrays(GL_TRIANGLES, 0, _areaTrianglePointCount);
    drawCallsThisFrame++;
}

void GameEngineLandscapeShapeNode::drawFill() {
    if (!_texture || _areaTrianglePointCount <= 0) return;
    glBindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
    // A null pointer here means offset 0 into the buffer bound just above.
    glVertexAttribPointer(kQNVertexAttrib_Position, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glBindBuffer(GL_ARRAY_BUFFER, _buffersVBO[1]);
    glVertexAttribPointer(kQNVertexAttrib_TexCoords, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glDrawArrays(GL_TRIANGLES, 0, _areaTrianglePointCount);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    drawCallsThisFrame++;
}
