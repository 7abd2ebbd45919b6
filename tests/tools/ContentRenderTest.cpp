// Draws pieces of the match sheet through the engine's texture and shader on the headless GL
// context, cut at the rectangles the match uses, and reads the pixels back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/fixtures/GLTestHelpers.h"
#include "engine/gl/QNGLProgram.h"
#include "engine/textures/QNTexture2D.h"
#include "platform/image/Image.h"

namespace {

std::string resourcePath(const std::string& name) {
    const char* dir = std::getenv("BRONDIX_RESOURCES");
    return std::string(dir && *dir ? dir : BRONDIX_RESOURCES_DEFAULT) + "/" + name;
}

// Draws the sheet rectangle (points of the plain sheet, scaled to the file) into the quad
// (x, y, size, size) of the target.
void drawCut(QNTexture2D* tex, double scale, double rx, double ry, double rw, double rh, float x, float y, float size) {
    float s0 = float(rx * scale / tex->pixelsWide()), s1 = float((rx + rw) * scale / tex->pixelsWide());
    float t0 = float(ry * scale / tex->pixelsHigh()), t1 = float((ry + rh) * scale / tex->pixelsHigh());
    const GLfloat vertices[8] = {x, y, x + size, y, x, y + size, x + size, y + size};
    const GLfloat coords[8] = {s0, t1, s1, t1, s0, t0, s1, t0};
    glCacheEnableVertexAttribs(kQNVertexAttribFlag_Position | kQNVertexAttribFlag_TexCoords);
    tex->shaderProgram()->use();
    tex->shaderProgram()->setUniformsForBuiltins();
    glCacheBindTexture(tex->name());
    glVertexAttribPointer(kQNVertexAttrib_Position, 2, GL_FLOAT, GL_FALSE, 0, vertices);
    glVertexAttribPointer(kQNVertexAttrib_TexCoords, 2, GL_FLOAT, GL_FALSE, 0, coords);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

TEST(ContentRender, MatchSheetCutsShowTheirPieces) {
    REQUIRE_GL(128, 64);
    for (const char* file : {"Rolm_.png", "Rolm_-hd.png"}) {
        double scale = std::string(file) == "Rolm_.png" ? 1 : 2;
        CGImage* image = platform::decodeImageFile(resourcePath(file));
        ASSERT_NE(image, nullptr) << file;
        QNTexture2D* tex = new QNTexture2D();
        ASSERT_TRUE(tex->initWithCGImage(image, 0)) << file;
        image->release();
        ASSERT_NE(tex->shaderProgram(), nullptr);
        glClear(GL_COLOR_BUFFER_BIT);
        // Left: the ball, nearly white in its middle. Right: an empty corner of the sheet beside
        // the ball spot, which must stay clear.
        drawCut(tex, scale, 7, 113, 10, 10, 0, 0, 64);
        drawCut(tex, scale, 25, 113, 10, 10, 64, 0, 64);
        auto ball = gltest::pixelAt(32, 32), empty = gltest::pixelAt(96, 32);
        EXPECT_GT(ball[0], 200) << file;
        EXPECT_GT(ball[1], 200) << file;
        EXPECT_EQ(empty[0] + empty[1] + empty[2], 0) << file;
        // The goal's near post is white where the goal line meets the ground.
        glClear(GL_COLOR_BUFFER_BIT);
        drawCut(tex, scale, 200, 0, 70, 116, 0, 0, 64);
        int lit = 0;
        for (int py = 0; py < 64; ++py)
            for (int px = 0; px < 64; ++px) lit += gltest::pixelAt(px, py)[0] > 150;
        EXPECT_GT(lit, 30) << file;
        tex->release();
    }
}

}  // namespace
