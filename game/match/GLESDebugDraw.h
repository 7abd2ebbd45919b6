#pragma once
// Draws the shapes of a physics world for debugging: outlines and translucent fills of polygons and
// circles, segments, points and body axes, in the engine's plain-colour program.
#include <box2d/b2_draw.h>

#include "engine/gl/QNGLProgram.h"

class GLESDebugDraw : public b2Draw {
public:
    // ratio: screen points per world unit.
    explicit GLESDebugDraw(float ratio);
    ~GLESDebugDraw() override;

    void DrawPolygon(const b2Vec2* vertices, int32 vertexCount, const b2Color& color) override;
    void DrawSolidPolygon(const b2Vec2* vertices, int32 vertexCount, const b2Color& color) override;
    void DrawCircle(const b2Vec2& center, float radius, const b2Color& color) override;
    void DrawSolidCircle(const b2Vec2& center, float radius, const b2Vec2& axis, const b2Color& color) override;
    void DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& color) override;
    void DrawTransform(const b2Transform& xf) override;
    void DrawPoint(const b2Vec2& p, float size, const b2Color& color) override;

    float ratio() const { return _ratio; }

private:
    // Makes the program current with its matrices; false when it is missing.
    bool prepare();
    void setColor(float r, float g, float b, float a);
    // The points, scaled, as 2-float positions on the position attribute: one draw call.
    void drawArray(GLenum mode, const b2Vec2* points, int count);

    float _ratio;
    QNGLProgram* _shader = nullptr;  // retained
    GLint _colorLocation = -1;
    GLint _pointSizeLocation = -1;
};
