// Nodes drawn through grids on the headless context, read back pixel by pixel.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/gl/QNRenderTexture.h"
#include "engine/grids/QNActionGrid3D.h"
#include "engine/grids/GridFixture.h"
#include "engine/layers/QNLayer.h"

namespace {

using Frame = std::vector<uint8_t>;

QNLayerColor* patch(_qnColor4B colour, CGRect rect) {
    QNLayerColor* layer = QNLayerColor::layerWithColor(colour, rect.size.width, rect.size.height);
    layer->setPosition(rect.origin);
    return layer;
}

// Four coloured quarters of the window (colours that survive a 16-bit grab exactly).
QNNode* quarters() {
    QNNode* n = QNNode::node();
    n->setContentSize(CGSizeMake(480, 320));
    n->addChild(patch({255, 0, 0, 255}, CGRectMake(0, 0, 240, 160)));
    n->addChild(patch({0, 255, 0, 255}, CGRectMake(240, 0, 240, 160)));
    n->addChild(patch({0, 0, 255, 255}, CGRectMake(0, 160, 240, 160)));
    n->addChild(patch({255, 255, 255, 255}, CGRectMake(240, 160, 240, 160)));
    return n;
}

// The same quarters drawn into a render texture that shows them.
QNNode* quartersInRenderTexture() {
    QNRenderTexture* rt = QNRenderTexture::renderTextureWithWidth(480, 320);
    rt->setPosition(CGPointMake(240, 160));
    rt->begin();
    quarters()->visit();
    rt->end();
    return rt;
}

size_t differingPixels(const Frame& a, const Frame& b) {
    size_t n = 0;
    for (size_t i = 0; i + 3 < a.size(); i += 4)
        n += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
    return n;
}

class GridRenderTest : public GridTest {
protected:
    void TearDown() override {
        QNDirector::sharedDirector()->setProjection(QNDirectorProjectionOrthographic);
        GridTest::TearDown();
    }
    Frame frame(QNNode* node) {
        glBindFramebuffer(GL_FRAMEBUFFER, screen());
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        node->visit();
        Frame pixels(480 * 320 * 4);
        glReadPixels(0, 0, 480, 320, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }
};

}  // namespace

// An undeformed grid shows the node exactly as it draws without one: one point of the node on
// one pixel of the grab texture, and the texture read back at the same place.
TEST_F(GridRenderTest, UndeformedGridsShowTheNodeUnchanged) {
    const struct {
        const char* name;
        QNNode* (*make)();
        bool tiled;
    } cases[] = {
        {"node, 3D grid", quarters, false},
        {"node, tiled grid", quarters, true},
        {"render texture, 3D grid", quartersInRenderTexture, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QNNode* node = c.make();
        ASSERT_NE(node, nullptr);
        const Frame plain = frame(node);
        QNGridBase* grid = c.tiled ? static_cast<QNGridBase*>(QNTiledGrid3D::gridWithSize(CGSizeMake(8, 6)))
                                   : static_cast<QNGridBase*>(QNGrid3D::gridWithSize(CGSizeMake(16, 10)));
        ASSERT_NE(grid, nullptr);
        node->setGrid(grid);
        grid->setActive(true);
        EXPECT_EQ(differingPixels(frame(node), plain), 0u);
        GLint bound = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
        EXPECT_EQ(GLuint(bound), screen());
        // And it is the grid that draws: moving its mesh (here the point where the four colours
        // meet) moves the picture.
        if (c.tiled)
            static_cast<QNTiledGrid3D*>(grid)->setTile(CGPointMake(0, 0), _qnQuad3{});
        else
            static_cast<QNGrid3D*>(grid)->setVertex(CGPointMake(8, 5), _qnVertex3F{300, 220, 0});
        EXPECT_GT(differingPixels(frame(node), plain), 100u);
    }
}

// Under the 3D projection a wave effect moves the picture; after QNStopGrid the node draws
// plainly again, pixel for pixel.
TEST_F(GridRenderTest, WavesDeformUntilTheGridStops) {
    QNDirector::sharedDirector()->setProjection(QNDirectorProjectionPerspective);
    QNNode* node = quarters();
    node->onEnter();
    const Frame plain = frame(node);
    node->runAction(QNWaves3D::actionWithDuration(1, CGSizeMake(15, 10), 2, 40));
    tick(0.25f, 2);
    EXPECT_GT(differingPixels(frame(node), plain), 1000u);
    node->runAction(QNStopGrid::action());
    EXPECT_EQ(differingPixels(frame(node), plain), 0u);
    node->onExit();
}
