// The meshes of the two grid kinds, their accessors and limits, and the projection switching.
#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>
#include <vector>

#include "engine/base/QNDirector.h"
#include "engine/gl/QNGrabber.h"
#include "engine/grids/QNGrid.h"
#include "engine/support/matrixStack.h"
#include "engine/textures/QNTexture2D.h"
#include "engine/grids/GridFixture.h"
#include "support/TestSupport.h"

namespace {

std::vector<float> floats(std::initializer_list<float> values) { return values; }

}  // namespace

// 2 x 1 tiles over the 480 x 320 window: columns of vertices bottom to top, two triangles a tile.
TEST_F(GridTest, Grid3DMeshOfTwoByOneTiles) {
    QNGrid3D* grid = QNGrid3D::gridWithSize(CGSizeMake(2, 1));
    ASSERT_NE(grid, nullptr);
    EXPECT_FALSE(grid->active());
    EXPECT_EQ(grid->texture()->pixelsWide(), 512u);
    EXPECT_EQ(grid->texture()->pixelsHigh(), 512u);
    EXPECT_FLOAT_EQ(grid->step().x, 240);
    EXPECT_FLOAT_EQ(grid->step().y, 320);
    EXPECT_EQ(grid->vertices(), floats({0, 0, 0, 0, 320, 0, 240, 0, 0, 240, 320, 0, 480, 0, 0, 480, 320, 0}));
    EXPECT_EQ(grid->originalVertices(), grid->vertices());
    EXPECT_EQ(grid->indices(), (std::vector<GLushort>{0, 2, 1, 2, 3, 1, 2, 4, 3, 4, 5, 3}));
    // Texture coordinates are point positions over the texture's pixel size.
    EXPECT_FLOAT_EQ(grid->texCoordinates()[3], 320.0f / 512);
    EXPECT_FLOAT_EQ(grid->texCoordinates()[8], 480.0f / 512);
    EXPECT_EQ(grid->description().find("Dimensions = 2x1") != std::string::npos, true);

    grid->setVertex(CGPointMake(1, 1), _qnVertex3F{1, 2, 3});
    EXPECT_TRUE(sameVertex(grid->vertex(CGPointMake(1, 1)), {1, 2, 3}));
    EXPECT_TRUE(sameVertex(grid->originalVertex(CGPointMake(1, 1)), {240, 320, 0}));
    // The same flag again keeps the mesh; a change rebuilds it with mirrored v.
    grid->setIsTextureFlipped(false);
    EXPECT_TRUE(sameVertex(grid->vertex(CGPointMake(1, 1)), {1, 2, 3}));
    grid->setIsTextureFlipped(true);
    EXPECT_TRUE(sameVertex(grid->vertex(CGPointMake(1, 1)), {240, 320, 0}));
    EXPECT_FLOAT_EQ(grid->texCoordinates()[1], 320.0f / 512);
    EXPECT_FLOAT_EQ(grid->texCoordinates()[3], 0);
}

// Four corners of its own per tile, tiles numbered column by column.
TEST_F(GridTest, TiledGridOfTwoByOneTiles) {
    QNTiledGrid3D* grid = QNTiledGrid3D::gridWithSize(CGSizeMake(2, 1));
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->vertices().size(), 24u);
    EXPECT_EQ(std::vector<float>(grid->vertices().begin() + 12, grid->vertices().end()),
              floats({240, 0, 0, 480, 0, 0, 240, 320, 0, 480, 320, 0}));
    EXPECT_EQ(grid->indices(), (std::vector<GLushort>{0, 1, 2, 1, 2, 3, 4, 5, 6, 5, 6, 7}));
    const _qnQuad3 tile = grid->tile(CGPointMake(1, 0));
    EXPECT_TRUE(sameVertex(tile.bl, {240, 0, 0}));
    EXPECT_TRUE(sameVertex(tile.tr, {480, 320, 0}));
    _qnQuad3 moved = tile;
    moved.br.z = 7;
    grid->setTile(CGPointMake(1, 0), moved);
    EXPECT_TRUE(sameQuad(grid->tile(CGPointMake(1, 0)), moved));
    EXPECT_TRUE(sameQuad(grid->originalTile(CGPointMake(1, 0)), tile));
}

// reuse() takes the current mesh as the new rest shape while the counter lasts.
TEST_F(GridTest, ReuseTakesTheCurrentMeshWhileTheCounterLasts) {
    const struct {
        int counter;
        bool copies;
        int left;
    } cases[] = {{0, false, 0}, {2, true, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.counter);
        QNGrid3D* grid = QNGrid3D::gridWithSize(CGSizeMake(2, 1));
        ASSERT_NE(grid, nullptr);
        grid->setVertex(CGPointMake(2, 0), _qnVertex3F{470, 5, 1});
        grid->setReuseGrid(c.counter);
        grid->reuse();
        EXPECT_EQ(grid->reuseGrid(), c.left);
        EXPECT_EQ(sameVertex(grid->originalVertex(CGPointMake(2, 0)), {470, 5, 1}), c.copies);
    }
}

// Positions off the grid (also ones whose flat index would run past the end) read zero and
// write nothing.
TEST_F(GridTest, OutsidePositionsReadZeroAndWriteNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    QNGrid3D* grid = QNGrid3D::gridWithSize(CGSizeMake(2, 1));
    QNTiledGrid3D* tiled = QNTiledGrid3D::gridWithSize(CGSizeMake(2, 1));
    ASSERT_TRUE(grid && tiled);
    const std::vector<float> vertices = grid->vertices(), tiles = tiled->vertices();
    const CGPoint points[] = {{-1, 0}, {3, 0}, {0, 2}, {0, -0.5f}, {nan, 0}, {1e9f, 1e9f}};
    for (CGPoint p : points) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
        EXPECT_TRUE(sameVertex(grid->vertex(p), {0, 0, 0}, 0));
        EXPECT_TRUE(sameVertex(grid->originalVertex(p), {0, 0, 0}, 0));
        grid->setVertex(p, _qnVertex3F{9, 9, 9});
    }
    const CGPoint tilePoints[] = {{2, 0}, {0, 1}, {-0.5f, 0}, {1.5f, 0}, {nan, nan}};
    _qnQuad3 nines;
    nines.bl = nines.br = nines.tl = nines.tr = _qnVertex3F{9, 9, 9};
    for (CGPoint p : tilePoints) {
        SCOPED_TRACE(testing::Message() << "tile " << p.x << "," << p.y);
        EXPECT_TRUE(isZeroQuad(tiled->tile(p)));
        EXPECT_TRUE(isZeroQuad(tiled->originalTile(p)));
        tiled->setTile(p, nines);
    }
    EXPECT_EQ(grid->vertices(), vertices);
    EXPECT_EQ(tiled->vertices(), tiles);
}

// Sides below one tile would divide by zero, and more vertices than 16-bit indices reach would
// wrap: such grids are refused with a log line.
TEST_F(GridTest, RefusesSizesTheMeshCannotHold) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        CGSize size;
        bool tiled;
        const char* logged;  // nullptr: accepted
    } cases[] = {
        {{0, 4}, false, "has no tiles"},
        {{4, -1}, true, "has no tiles"},
        {{0.5f, 3}, false, "has no tiles"},
        {{nan, 3}, true, "has no tiles"},
        {{255, 255}, false, nullptr},
        {{256, 255}, false, "more than 65536"},
        {{128, 128}, true, nullptr},
        {{128, 129}, true, "more than 16384"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width << "x" << c.size.height << (c.tiled ? " tiled" : " 3D"));
        testsupport::LogCapture log;
        QNGridBase* grid = c.tiled ? static_cast<QNGridBase*>(QNTiledGrid3D::gridWithSize(c.size))
                                   : static_cast<QNGridBase*>(QNGrid3D::gridWithSize(c.size));
        EXPECT_EQ(grid != nullptr, c.logged == nullptr);
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.logged)) << (log.lines().empty() ? "" : log.lines()[0]);
        }
    }
}

TEST_F(GridTest, AbstractBaseThrows) {
    auto base = Ref<QNGridBase>::adopt(new QNGridBase());
    const std::pair<std::string, std::string> abstract{"GridBase", "Abstract class needs implementation"};
    EXPECT_EQ(thrownBy([&] { base->blit(); }), abstract);
    EXPECT_EQ(thrownBy([&] { base->reuse(); }), abstract);
    EXPECT_EQ(thrownBy([&] { base->calculateVertexPoints(); }), abstract);
}

// Turning a grid off puts the director's projection back, also when it was off already.
TEST_F(GridTest, TurningOffReappliesTheDirectorsProjection) {
    QNGrid3D* grid = QNGrid3D::gridWithSize(CGSizeMake(1, 1));
    ASSERT_NE(grid, nullptr);
    setMatrixMode(QN_GL_PROJECTION);
    loadIdentityMatrix();
    setMatrixMode(QN_GL_MODELVIEW);
    grid->setActive(false);
    mxMat4 projection;
    getMatrixForMode(QN_GL_PROJECTION, &projection);
    EXPECT_FLOAT_EQ(projection.mat[0], 2.0f / 480);
    EXPECT_FLOAT_EQ(projection.mat[5], 2.0f / 320);
}

// On a retina display the 960 x 640 window pixels need a 1024 x 1024 texture, and the grab's
// viewport is the pixel size times the scale again, so that one point lands on one texture pixel.
TEST_F(GridTest, RetinaGrabTextureAndViewport) {
    QNDirector* d = QNDirector::sharedDirector();
    d->setContentScaleFactor(2);
    struct Restore {
        QNDirector* d;
        ~Restore() { d->setContentScaleFactor(1); }
    } restore{d};
    QNGrid3D* grid = QNGrid3D::gridWithSize(CGSizeMake(2, 1));
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->texture()->pixelsWide(), 1024u);
    EXPECT_EQ(grid->texture()->pixelsHigh(), 1024u);
    EXPECT_FLOAT_EQ(grid->texture()->contentSizeInPixels().width, 960);
    EXPECT_FLOAT_EQ(grid->step().x, 240);
    EXPECT_FLOAT_EQ(grid->step().y, 320);

    std::array<GLint, 4> viewport{};
    GLint bound = 0;
    grid->beforeDraw();
    glGetIntegerv(GL_VIEWPORT, viewport.data());
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(viewport, (std::array<GLint, 4>{0, 0, 1920, 1280}));
    EXPECT_EQ(GLuint(bound), grid->grabber()->framebuffer());
    grid->afterDraw(nullptr);
    glGetIntegerv(GL_VIEWPORT, viewport.data());
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(viewport, (std::array<GLint, 4>{0, 0, 960, 640}));
    EXPECT_EQ(GLuint(bound), screen());
}
