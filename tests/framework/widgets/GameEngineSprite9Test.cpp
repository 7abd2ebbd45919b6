// The nine-slice sprite's grid, scaling and colours, drawn headless; the message panel built on it;
// and the waving sprite's placeholder.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/fixtures/GLTestHelpers.h"
#include "framework/menus/MenuTestSupport.h"
#include "framework/widgets/GameEngineMessageView.h"
#include "framework/widgets/GameEngineSprite9.h"
#include "framework/widgets/GameEngineWavingSprite.h"

using namespace menutest;

namespace {

using Pixel = std::array<uint8_t, 4>;

// Adds one image writer to the menu fixture; `bundle`, `writeImage`, `write`, `fontText` and
// `useDevice` used below come from MenuFixture.
class Sprite9Test : public MenuFixture {
protected:
    // A 32 x 32 image whose 8-pixel corners are red (top left), green (top right), blue (bottom
    // left) and white (bottom right) around grey.
    void writeCornerImage(const std::string& name) {
        testsupport::PngFixture png;
        png.width = png.height = 32;
        // Colour type 6 is the PNG standard's RGBA, which matches the four samples pushed for
        // every pixel.
        png.colorType = 6;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                uint8_t c[4] = {128, 128, 128, 255};
                // With 32 columns, left covers x 0..7 and right covers x 24..31, so each corner
                // block is 8 by 8 and the grey cross between them is 16 wide.
                const bool left = x < 8, right = x >= 24, top = y < 8, bottom = y >= 24;
                if (top && left) c[0] = 255, c[1] = 0, c[2] = 0;
                if (top && right) c[0] = 0, c[1] = 255, c[2] = 0;
                if (bottom && left) c[0] = 0, c[1] = 0, c[2] = 255;
                if (bottom && right) c[0] = 255, c[1] = 255, c[2] = 255;
                // Samples are appended row by row from y 0, so y 0 is the image's top row.
                png.samples.insert(png.samples.end(), c, c + 4);
            }
        testsupport::writePng(bundle.file(name), png);
    }
};

}  // namespace

TEST_F(Sprite9Test, TheGridCutsTheImageAtItsCaps) {
    writeImage("nine.png", 64, 32);
    GameEngineSprite9* s = GameEngineSprite9::spriteWithFile("nine.png", 10, 8);
    ASSERT_NE(s, nullptr);
    s->scale9(CGSizeMake(100, 50));
    EXPECT_EQ(s->contentSize(), CGSizeMake(100, 50));
    // Caps of 10 across on a 64-wide image stretched to 100: the inner columns sit at 10 and 100 -
    // 10 = 90, with u at 10/64 and (64 - 10)/64 = 54/64.
    const float xs[4] = {0, 10, 90, 100};
    const float us[4] = {0, 10.0f / 64, 54.0f / 64, 1};
    // Per strip: the y and v of each pair's first and second vertex.
    const float ys[3][2] = {{50, 42}, {8, 42}, {0, 8}};
    // The top strip runs from y 50 down to 42 (50 - 8) with v from 0 to 8/32, so v grows downward;
    // the middle and bottom strips list the lower vertex first, e.g. the bottom strip has v 1 at y
    // 0 and 24/32 at y 8.
    const float vs[3][2] = {{0, 8.0f / 32}, {24.0f / 32, 8.0f / 32}, {1, 24.0f / 32}};
    const GameEngineSprite9::Vertex* v = s->vertexData();
    for (int strip = 0; strip < 3; ++strip)
        for (int k = 0; k < 4; ++k)
            for (int second = 0; second < 2; ++second) {
                // There are 24 vertices: three strips of four left-to-right pairs, two vertices
                // per pair, so strip 1, column 2, second vertex is index 8 + 4 + 1 = 13.
                const GameEngineSprite9::Vertex& vertex = v[strip * 8 + k * 2 + second];
                // The vertex index goes into any failure message, so a wrong vertex can be found.
                SCOPED_TRACE(strip * 8 + k * 2 + second);
                EXPECT_FLOAT_EQ(vertex.x, xs[k]);
                EXPECT_FLOAT_EQ(vertex.y, ys[strip][second]);
                EXPECT_FLOAT_EQ(vertex.u, us[k]);
                EXPECT_FLOAT_EQ(vertex.v, vs[strip][second]);
            }

    // A panel smaller than its two caps is drawn at a size that fits them, scaled down.
    s->adaptiveScale9(CGSizeMake(10, 10));
    // Both caps need 20 across and 16 down; 10/20 = 0.5 and 10/16 = 0.625, the smaller scale wins,
    // and the panel is drawn at 10 / 0.5 = 20 square.
    EXPECT_EQ(s->spriteSize(), CGSizeMake(20, 20));
    EXPECT_FLOAT_EQ(s->scale(), 0.5f);
    s->adaptiveScale9(CGSizeMake(40, 4));  // the height decides
    // Across it is 40/20 = 2 but down only 4/16 = 0.25, so the scale is 0.25 and the drawn size is
    // 40 / 0.25 by 4 / 0.25 = 160 by 16.
    EXPECT_EQ(s->spriteSize(), CGSizeMake(160, 16));
    EXPECT_FLOAT_EQ(s->scale(), 0.25f);
    s->adaptiveScale9(CGSizeMake(0, 10));  // nothing to draw, and no division by zero
    EXPECT_EQ(s->spriteSize(), CGSizeMake(0, 0));

    // Collects the log lines written while loading a file that is not in the bundle.
    testsupport::LogCapture capture;
    EXPECT_EQ(GameEngineSprite9::spriteWithFile("missing.png", 10, 10), nullptr);
}

TEST_F(Sprite9Test, PremultipliedOpacityDarkensTheColourAndKeepsItAsSet) {
    writeImage("nine.png", 32, 32);
    GameEngineSprite9* s = GameEngineSprite9::spriteWithFile("nine.png", 8, 8);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(s->texture()->hasPremultipliedAlpha());
    EXPECT_TRUE(s->doesOpacityModifyRGB());
    // A premultiplied texture is blended with source factor GL_ONE, since its colours already
    // carry their alpha.
    EXPECT_EQ(s->blendFunc().src, GLenum(GL_ONE));
    // With opacity modifying RGB, each channel is scaled by 128/255: red 255 becomes 128 and blue
    // 100 becomes 50.2, stored as 50 in the vertices; alpha is 128 too.
    s->setColor(_qnColor3B{255, 255, 100});
    s->setOpacity(128);
    for (int i = 0; i < GameEngineSprite9::kVertexCount; ++i) {
        EXPECT_FLOAT_EQ(s->vertexData()[i].r, 128 / 255.0f);
        EXPECT_FLOAT_EQ(s->vertexData()[i].b, 50 / 255.0f);
        EXPECT_FLOAT_EQ(s->vertexData()[i].a, 128 / 255.0f);
    }
    // The darkening lives only in the vertices; color() still reports the colour as it was set.
    EXPECT_EQ(s->color(), (_qnColor3B{255, 255, 100}));
    s->setOpacityModifyRGB(false);
    // With the mode off, the vertices are rewritten from the stored colour, so red is back to the
    // full 255.
    EXPECT_FLOAT_EQ(s->vertexData()[0].r, 1.0f);
    EXPECT_EQ(s->color(), (_qnColor3B{255, 255, 100}));
}

TEST_F(Sprite9Test, AStretchedPanelKeepsTheImagesCorners) {
    writeCornerImage("corners.png");
    GameEngineSprite9* s = GameEngineSprite9::spriteWithFile("corners.png", 8, 8);
    ASSERT_NE(s, nullptr);
    s->scale9(CGSizeMake(200, 100));
    s->setPosition(CGPointMake(240, 160));  // spans x 140..340, y 110..210
    REQUIRE_GL(480, 320);
    s->visit();
    // pixelAt counts y from the bottom. y 206 is 4 pixels below the top edge at 210, inside the
    // 8-pixel red cap, which stretching leaves at its image size.
    EXPECT_EQ(gltest::pixelAt(144, 206), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(gltest::pixelAt(336, 206), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(gltest::pixelAt(144, 114), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(gltest::pixelAt(336, 114), (Pixel{255, 255, 255, 255}));
    // The screen centre falls in the stretched grey middle.
    EXPECT_EQ(gltest::pixelAt(240, 160), (Pixel{128, 128, 128, 255}));
    // x 138 is two pixels left of the panel, where nothing was drawn over the black.
    EXPECT_EQ(gltest::pixelAt(138, 160), (Pixel{0, 0, 0, 255}));
    // The draw leaves the engine's usual blending behind.
    EXPECT_EQ(gltest::integer(GL_BLEND_SRC_RGB), GL_ONE);
}

TEST_F(Sprite9Test, AMessageViewDimsTheScreenUnlessItsOpacityIsZero) {
    writeImage("gameEngineMessageBorder.png", 32, 32, 255, 0, 0);
    testsupport::writeSolidPng(bundle.file("arial10w.png"), 16, 16, 255, 255, 255, 255);
    write("arial10w.fnt", fontText("arial10w.png"));
    GameEngineMessageView* view = GameEngineMessageView::messageViewWithHeader("Header", "Waiting");
    ASSERT_NE(view, nullptr);
    // On the phone screen the panel is 200 by 50, and its border sits at the centre of 480 by 320.
    EXPECT_EQ(view->size(), CGSizeMake(200, 50));
    EXPECT_EQ(view->border()->parent(), view);
    EXPECT_EQ(view->border()->position(), CGPointMake(240, 160));
    EXPECT_EQ(view->border()->opacity(), 200);
    EXPECT_EQ(view->title()->string(), "Waiting");
    // The view's own opacity, 64, sets how much the screen behind is dimmed; the border has its
    // own 200.
    EXPECT_EQ(view->opacity(), 64);

    for (uint8_t opacity : {uint8_t(64), uint8_t(0)}) {
        SCOPED_TRACE(int(opacity));
        view->setOpacity(opacity);
        REQUIRE_GL(480, 320);
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_BLEND);
        view->visit();
        const Pixel corner = gltest::pixelAt(10, 10);
        // Over white, opacity 64 darkens the corner to 255 - 64 = 191; at 0 it stays 255, so
        // nothing is dimmed.
        EXPECT_EQ(corner[0], opacity == 0 ? 255 : 191);
        const Pixel panel = gltest::pixelAt(160, 160);  // on the border, left of the text
        // The red border shows through: its red exceeds its green by more than 150.
        EXPECT_GT(panel[0], panel[1] + 150);
    }

    useDevice("tablet");
    GameEngineMessageView* big = GameEngineMessageView::messageViewWithHeader("", "x");
    // On the tablet the panel doubles to 400 by 100 and is centred at 512, 384.
    EXPECT_EQ(big->size(), CGSizeMake(400, 100));
    EXPECT_EQ(big->border()->position(), CGPointMake(512, 384));

    testsupport::LogCapture capture;
    // Removing the file alone is not enough: the texture cache and the file lookup cache are
    // purged so the next view has to go to the bundle and fail there.
    std::filesystem::remove(bundle.file("gameEngineMessageBorder.png"));
    QNTextureCache::purgeSharedTextureCache();
    QNFileUtils::sharedFileUtils()->purgeCachedEntries();
    EXPECT_EQ(GameEngineMessageView::messageViewWithHeader("", "x"), nullptr);
    EXPECT_TRUE(capture.contains("GameEngineMessageView: cannot load gameEngineMessageBorder.png"));
}

TEST_F(Sprite9Test, AWavingSpriteLogsEachDrawAndDrawsNothing) {
    writeImage("flag.png", 40, 40, 255, 0, 0);
    auto wave = Ref<GameEngineWavingSprite>::adopt(new GameEngineWavingSprite());
    {
        testsupport::LogCapture capture;
        ASSERT_TRUE(wave->initWithFileName("flag.png", 4, 1, 12, CGPointMake(2, 3)));
        // Initialising succeeds but writes exactly one line.
        EXPECT_EQ(capture.lines(), std::vector<std::string>{"QUARNELPORT: UNIMPLEMTEND"});
    }
    EXPECT_EQ(wave->cntSegments(), 4u);
    EXPECT_EQ(wave->skipSegments(), 1u);
    EXPECT_EQ(wave->peak(), 12);
    // speed reads 0 although a point was passed to init.
    EXPECT_EQ(wave->speed(), 0);
    wave->setPosition(CGPointMake(100, 100));
    REQUIRE_GL(480, 320);
    testsupport::LogCapture capture;
    wave->visit();
    wave->visit();
    // Each visit writes the line again, once per draw.
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"QUARNELPORT: UNIMPLEMTEND", "QUARNELPORT: UNIMPLEMTEND"}));
    // Nothing was drawn: the sprite's position still shows the cleared black.
    EXPECT_EQ(gltest::pixelAt(100, 100), (Pixel{0, 0, 0, 255}));

    auto plain = Ref<GameEngineWavingSprite>::adopt(new GameEngineWavingSprite());
    ASSERT_TRUE(plain->initWithFileName("flag.png"));
    // Without the extra arguments, init sets 10 segments and a peak of 50.
    EXPECT_EQ(plain->cntSegments(), 10u);
    EXPECT_EQ(plain->peak(), 50);
    auto missing = Ref<GameEngineWavingSprite>::adopt(new GameEngineWavingSprite());
    // Collects the log of the failed load below.
    testsupport::LogCapture quiet;
    EXPECT_FALSE(missing->initWithFileName("nothere.png"));
}
