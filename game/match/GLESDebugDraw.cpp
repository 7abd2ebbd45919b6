/*
 * Draws Box2D debug shapes with OpenGL ES through one program that takes a position attribute and
 * a uniform colour. Every drawing method except DrawTransform calls prepare first, which fetches
 * and retains the program on first use and binds it; DrawTransform draws through DrawSegment,
 * which does. setColor and drawArray rely on that bound program, and drawArray scales each point
 * by _ratio and counts the draw call. Solid shapes are drawn twice: a half-bright,
 * half-transparent fill, then a full-colour outline.
 */
#include "game/match/GLESDebugDraw.h"

#include <cmath>
#include <vector>

#include "engine/base/QNDirector.h"
#include "engine/gl/QNGLStateCache.h"
#include "engine/gl/QNShaderCache.h"

namespace {
constexpr int kCircleSegments = 16;
// Sixteen steps of pi/8 cover one full turn, so the line loop closes the circle.
constexpr float kCircleStep = 0.3926991f;  // pi / 8
}  // namespace

GLESDebugDraw::GLESDebugDraw(float ratio) : _ratio(ratio) {}

// Releases only a program that prepare retained; a renderer that never drew holds none.
GLESDebugDraw::~GLESDebugDraw() {
    if (_shader) _shader->release();
}

bool GLESDebugDraw::prepare() {
    // The program is taken on the first drawing: a match installs this renderer but never draws
    // with it, and a compiled program costs the GL driver most of a megabyte.
    if (!_shader && (_shader = QNShaderCache::sharedShaderCache()->programForKey(kQNShader_Position_uColor))) {
        _shader->retain();
        _colorLocation = _shader->uniformLocationForName("u_color");
        _pointSizeLocation = _shader->uniformLocationForName("u_pointSize");
    }
    // Without a program, every method that calls this returns without drawing.
    if (!_shader) return false;
    glCacheEnableVertexAttribs(kQNVertexAttribFlag_Position);
    _shader->use();
    _shader->setUniformsForBuiltins();
    return true;
}

void GLESDebugDraw::setColor(float r, float g, float b, float a) {
    const GLfloat c[4] = {r, g, b, a};
    // Sets the uniform on the program that prepare bound, so it must come after prepare.
    _shader->setUniformLocationWith4fv(_colorLocation, c, 1);
}

void GLESDebugDraw::drawArray(GLenum mode, const b2Vec2* points, int count) {
    // Each point is scaled by _ratio into this buffer, which lives through the draw call that
    // reads it.
    std::vector<GLfloat> v(size_t(count) * 2);
    for (int i = 0; i < count; ++i) {
        v[size_t(i) * 2] = points[i].x * _ratio;
        v[size_t(i) * 2 + 1] = points[i].y * _ratio;
    }
    glVertexAttribPointer(kQNVertexAttrib_Position, 2, GL_FLOAT, GL_FALSE, 0, v.data());
    glDrawArrays(mode, 0, count);
    drawCallsThisFrame++;
}

void GLESDebugDraw::DrawPolygon(const b2Vec2* vertices, int32 vertexCount, const b2Color& color) {
    if (!prepare()) return;
    setColor(color.r, color.g, color.b, 1);
    drawArray(GL_LINE_LOOP, vertices, vertexCount);
}

void GLESDebugDraw::DrawSolidPolygon(const b2Vec2* vertices, int32 vertexCount, const b2Color& color) {
    if (!prepare()) return;
    setColor(color.r / 2, color.g / 2, color.b / 2, 0.5f);
    drawArray(GL_TRIANGLE_FAN, vertices, vertexCount);
    setColor(color.r, color.g, color.b, 1);
    drawArray(GL_LINE_LOOP, vertices, vertexCount);
}

namespace {
void circlePoints(const b2Vec2& center, float radius, b2Vec2 (&out)[kCircleSegments]) {
    float a = 0;
    for (b2Vec2& p : out) {
        p = b2Vec2(center.x + radius * std::cos(a), center.y + radius * std::sin(a));
        a += kCircleStep;
    }
}
}  // namespace

void GLESDebugDraw::DrawCircle(const b2Vec2& center, float radius, const b2Color& color) {
    if (!prepare()) return;
    b2Vec2 points[kCircleSegments];
    circlePoints(center, radius, points);
    setColor(color.r, color.g, color.b, 1);
    drawArray(GL_LINE_LOOP, points, kCircleSegments);
}

void GLESDebugDraw::DrawSolidCircle(const b2Vec2& center, float radius, const b2Vec2& axis, const b2Color& color) {
    if (!prepare()) return;
    b2Vec2 points[kCircleSegments];
    circlePoints(center, radius, points);
    setColor(color.r / 2, color.g / 2, color.b / 2, 0.5f);
    drawArray(GL_TRIANGLE_FAN, points, kCircleSegments);
    setColor(color.r, color.g, color.b, 1);
    drawArray(GL_LINE_LOOP, points, kCircleSegments);
    // The line from the centre shows the circle's axis; DrawSegment runs prepare again.
    DrawSegment(center, center + radius * axis, color);
}

void GLESDebugDraw::DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& color) {
    if (!prepare()) return;
    setColor(color.r, color.g, color.b, 1);
    const b2Vec2 points[2] = {p1, p2};
    drawArray(GL_LINES, points, 2);
}

// DrawSegment does its own prepare. The x axis is drawn red and the y axis green, each 0.4 units
// long.
void GLESDebugDraw::DrawTransform(const b2Transform& xf) {
    constexpr float kAxisScale = 0.4f;
    const b2Vec2 p = xf.p;
    DrawSegment(p, p + kAxisScale * xf.q.GetXAxis(), b2Color(1, 0, 0));
    DrawSegment(p, p + kAxisScale * xf.q.GetYAxis(), b2Color(0, 1, 0));
}

void GLESDebugDraw::DrawPoint(const b2Vec2& p, float size, const b2Color& color) {
    if (!prepare()) return;
    setColor(color.r, color.g, color.b, 1);
    // Box2D's point size is multiplied by globalContentScale before the shader uses it.
    _shader->setUniformLocationWithF1(_pointSizeLocation, size * globalContentScale);
    drawArray(GL_POINTS, &p, 1);
}
