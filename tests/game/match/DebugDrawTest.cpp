// Physics debug drawing counts its draw calls and scales world units to points.
#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <functional>
#include <vector>

#include "engine/base/QNDirector.h"
#include "game/match/GLESDebugDraw.h"
#include "support/GLTestContext.h"

TEST(GLESDebugDraw, DrawsEachShapeWithItsCallsAndScale) {
    // Drawing issues GL calls, so a current context must exist first; without one the test stops
    // here.
    ASSERT_NE(testsupport::ensureGLContext(), nullptr);
    GLESDebugDraw draw(32);
    const b2Vec2 triangle[3] = {{0, 0}, {1, 0}, {0, 1}};
    const b2Color red(1, 0, 0);
    // Each case pairs one draw with the count it must add to drawCallsThisFrame; a solid circle,
    // for example, adds 3.
    const struct {
        const char* what;
        std::function<void()> call;
        uint32_t calls;
    } cases[] = {
        {"polygon", [&] { draw.DrawPolygon(triangle, 3, red); }, 1},
        {"solid polygon", [&] { draw.DrawSolidPolygon(triangle, 3, red); }, 2},
        {"circle", [&] { draw.DrawCircle(b2Vec2(1, 1), 0.5f, red); }, 1},
        {"solid circle", [&] { draw.DrawSolidCircle(b2Vec2(1, 1), 0.5f, b2Vec2(1, 0), red); }, 3},
        {"segment", [&] { draw.DrawSegment(b2Vec2(0, 0), b2Vec2(2, 2), red); }, 1},
        {"transform", [&] { draw.DrawTransform(b2Transform(b2Vec2(1, 1), b2Rot(0.5f))); }, 2},
        {"point", [&] { draw.DrawPoint(b2Vec2(1, 1), 4, red); }, 1},
    };
    for (const auto& c : cases) {
        // Measuring against a snapshot keeps each case independent of calls counted earlier in the
        // frame.
        const uint32_t before = drawCallsThisFrame;
        c.call();
        EXPECT_EQ(drawCallsThisFrame - before, c.calls) << c.what;
        // Checking glGetError after every case ties any GL error to the case that raised it.
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << c.what;
    }
    EXPECT_EQ(draw.ratio(), 32);

    // A world hands its shapes to the renderer once it is installed.
    b2World world(b2Vec2(0, -10));
    world.SetDebugDraw(&draw);
    // Box2D draws nothing unless a renderer is installed and e_shapeBit is set, so both come
    // before DebugDraw.
    draw.SetFlags(b2Draw::e_shapeBit);
    b2BodyDef def;
    b2Body* body = world.CreateBody(&def);
    b2PolygonShape box;
    box.SetAsBox(1, 1);
    body->CreateFixture(&box, 1);
    const uint32_t before = drawCallsThisFrame;
    world.DebugDraw();
    // Box2D draws the one box fixture as a solid polygon, so it adds 2 calls, as the solid polygon
    // case does.
    EXPECT_EQ(drawCallsThisFrame - before, 2u);
}
