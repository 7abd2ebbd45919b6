// Grid scene transitions on the director's frame loop, driven by a manual display link with frames
// 1/8 s apart (transitions of 1 s: the first step after entering has elapsed 0, the fifth is half
// time).
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/base/QNDirector.h"
#include "engine/base/QNScene.h"
#include "engine/grids/QNGrid.h"
#include "engine/layers/QNLayer.h"
#include "engine/support/matrixStack.h"
#include "engine/transitions/QNTransitionGrid.h"
#include "platform/display/DisplayLink.h"
#include "platform/foundation/Random.h"
#include "support/GLTestContext.h"

namespace {

constexpr _qnColor4B kRed{255, 0, 0, 255};
constexpr _qnColor4B kBlue{0, 0, 255, 255};

QNScene* colourScene(_qnColor4B colour) {
    QNScene* scene = QNScene::node();
    scene->addChild(QNLayerColor::layerWithColor(colour));
    return scene;
}

struct Counts {
    size_t red = 0, blue = 0, other = 0;
};

class GridTransitionTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(start(480, 320)); }
    void TearDown() override {
        stop();
        pool.reset();
    }
    bool start(int w, int h) {
        width = w;
        height = h;
        if (!testsupport::ensureGLContext(w, h)) return false;
        freeMatrixStacks();
        director = static_cast<QNDirectorDisplayLink*>(QNDirector::sharedDirector());
        director->setDisplayLinkDriver(&driver);
        view = QNGLView::viewWithFrame(CGRectMake(0, 0, float(w), float(h)));
        if (!view) return false;
        director->setView(view);
        director->setProjection(QNDirectorProjectionOrthographic);
        a = colourScene(kRed);
        b = colourScene(kBlue);
        director->runWithScene(a);
        director->startAnimation();
        frame(now + 1);
        return true;
    }
    void stop() {
        if (!director) return;
        director->end();
        director->release();  // the next run gets a new director
        director = nullptr;
        freeMatrixStacks();
    }
    void frame(double timestamp) {
        driver.refresh(timestamp);
        now = timestamp;
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame(now + 0.125);
    }
    // Replaces the running scene by the transition and runs until the first step of its actions.
    void enter(QNScene* transition) {
        director->replaceScene(transition);
        frames(2);
    }
    void runToEnd(QNScene* incoming) {
        for (int i = 0; i < 40 && director->runningScene() != incoming; ++i) frames(1);
    }
    Counts counts() {
        glBindFramebuffer(GL_FRAMEBUFFER, view->renderer() ? view->renderer()->defaultFrameBuffer() : 0);
        std::vector<uint8_t> px(size_t(width) * height * 4);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        Counts c;
        for (size_t i = 0; i < px.size(); i += 4) {
            if (px[i] == 255 && px[i + 1] == 0 && px[i + 2] == 0)
                ++c.red;
            else if (px[i] == 0 && px[i + 1] == 0 && px[i + 2] == 255)
                ++c.blue;
            else
                ++c.other;
        }
        return c;
    }
    // The tiles of a scene's tiled grid that are switched off.
    static std::set<int> offTiles(QNNode* scene) {
        std::set<int> off;
        auto* grid = dynamic_cast<QNTiledGrid3D*>(scene->grid());
        if (!grid) return off;
        const CGSize size = grid->gridSize();
        for (int i = 0; i < int(size.width); ++i) {
            for (int j = 0; j < int(size.height); ++j) {
                const _qnQuad3 q = grid->tile(CGPointMake(float(i), float(j)));
                if (q.bl.x == 0 && q.tr.x == 0 && q.tr.y == 0) off.insert(i * int(size.height) + j);
            }
        }
        return off;
    }

    std::unique_ptr<NSAutoreleasePool> pool = std::make_unique<NSAutoreleasePool>();
    platform::DisplayLinkDriver driver;
    QNDirectorDisplayLink* director = nullptr;
    QNGLView* view = nullptr;
    QNScene* a = nullptr;
    QNScene* b = nullptr;
    int width = 0, height = 0;
    double now = 0;
};

}  // namespace

// The tile grids keep their tiles about square: 18 x 12 in landscape, 8 x 12 in portrait; the
// page is 16 x 12 or 12 x 16.
TEST_F(GridTransitionTest, GridSizesFollowTheWindow) {
    const struct {
        int w, h;
        CGSize tiles, page;
    } cases[] = {{480, 320, {18, 12}, {16, 12}}, {320, 480, {8, 12}, {12, 16}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        stop();
        ASSERT_TRUE(start(c.w, c.h));
        EXPECT_EQ(qnTransitionTileGridSize(), c.tiles);
        enter(QNTransitionTurnOffTiles::transitionWithDuration(1, b));
        ASSERT_NE(a->grid(), nullptr);
        EXPECT_EQ(a->grid()->gridSize(), c.tiles);
        runToEnd(b);
        QNScene* back = colourScene(kRed);
        enter(QNTransitionPageTurn::transitionWithDuration(1, back, false));
        ASSERT_NE(b->grid(), nullptr);
        EXPECT_EQ(b->grid()->gridSize(), c.page);
        runToEnd(back);
    }
}

// Turning off is seeded with 0: every eighth of the way the same 27 more of the 216 tiles are
// off, every time, whatever the generator did in between.
TEST_F(GridTransitionTest, TurnOffTilesGoInTheSameOrderEveryTime) {
    std::vector<std::vector<std::set<int>>> runs;
    QNScene* from = a;
    for (int run = 0; run < 2; ++run) {
        for (int k = 0; k < 5; ++k) platform::qnRand();
        QNScene* to = colourScene(run == 0 ? kBlue : kRed);
        enter(QNTransitionTurnOffTiles::transitionWithDuration(1, to));
        std::vector<std::set<int>> off;
        for (int eighth = 1; eighth < 8; ++eighth) {
            frames(1);
            off.push_back(offTiles(from));
            EXPECT_EQ(off.back().size(), size_t(27 * eighth));
        }
        runs.push_back(off);
        runToEnd(to);
        from = to;
    }
    EXPECT_EQ(runs[0], runs[1]);
}

// Every kind shows something part way through (the split has both halves of its picture off the
// screen exactly at half time, so it is looked at earlier), and when it is over the incoming scene
// draws plainly.
TEST_F(GridTransitionTest, EveryKindDrawsMidwayAndEndsOnThePlainIncomingScene) {
    const struct {
        const char* name;
        std::function<QNScene*(QNScene*)> make;
        int steps;  // eighths of the duration
        bool both;  // both scenes show
    } cases[] = {
        {"turn off tiles", [](QNScene* s) { return QNTransitionTurnOffTiles::transitionWithDuration(1, s); }, 4, true},
        {"fade TR", [](QNScene* s) { return QNTransitionFadeTR::transitionWithDuration(1, s); }, 4, true},
        {"fade BL", [](QNScene* s) { return QNTransitionFadeBL::transitionWithDuration(1, s); }, 4, true},
        {"fade up", [](QNScene* s) { return QNTransitionFadeUp::transitionWithDuration(1, s); }, 4, true},
        {"fade down", [](QNScene* s) { return QNTransitionFadeDown::transitionWithDuration(1, s); }, 4, true},
        {"split columns", [](QNScene* s) { return QNTransitionSplitCols::transitionWithDuration(1, s); }, 3, false},
        {"split rows", [](QNScene* s) { return QNTransitionSplitRows::transitionWithDuration(1, s); }, 3, false},
        {"page turn", [](QNScene* s) { return QNTransitionPageTurn::transitionWithDuration(1, s, false); }, 4, true},
        {"page turn back", [](QNScene* s) { return QNTransitionPageTurn::transitionWithDuration(1, s, true); }, 4, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QNScene* red = colourScene(kRed);
        director->replaceScene(red);
        frames(1);
        QNScene* blue = colourScene(kBlue);
        enter(c.make(blue));
        frames(c.steps);
        const Counts mid = counts();
        EXPECT_GT(mid.red, 1000u);
        if (c.both) {
            EXPECT_GT(mid.blue, 1000u);
        }
        runToEnd(blue);
        ASSERT_EQ(director->runningScene(), blue);
        frames(1);
        EXPECT_EQ(counts().blue, size_t(width) * height);
    }
}

// Ending the director in the middle of a transition lets both scenes, the transition and the
// director's scheduler go: nothing the transition ran keeps them alive.
TEST_F(GridTransitionTest, EndingMidTransitionLetsEverythingGo) {
    struct Counted : QNScene {
        int* alive;
        explicit Counted(int* count) : alive(count) { ++*alive; }
        ~Counted() override { --*alive; }
    };
    int alive = 0;
    auto counted = [&](_qnColor4B colour) {
        auto* scene = new Counted(&alive);
        scene->init();
        scene->addChild(QNLayerColor::layerWithColor(colour));
        return Ref<QNScene>::adopt(scene);
    };
    for (bool pageTurn : {false, true}) {
        SCOPED_TRACE(pageTurn ? "page turn" : "split columns");
        ASSERT_TRUE(director || start(480, 320));
        {
            Ref<QNScene> red = counted(kRed);
            director->replaceScene(red);
            frames(1);
            Ref<QNScene> blue = counted(kBlue);
            enter(pageTurn ? static_cast<QNScene*>(QNTransitionPageTurn::transitionWithDuration(1, blue, false))
                           : QNTransitionSplitCols::transitionWithDuration(1, blue));
            frames(5);
        }
        Ref<QNScheduler> scheduler = director->scheduler();
        stop();
        pool.reset();
        pool = std::make_unique<NSAutoreleasePool>();
        EXPECT_EQ(alive, 0);
        EXPECT_EQ(scheduler->retainCount(), 1u);
    }
}

// A split slides out for half the time with the incoming scene hidden, swaps the scenes, and
// slides the incoming scene's pieces back.
TEST_F(GridTransitionTest, SplitSwapsTheScenesAtHalfTime) {
    QNScene* transition = QNTransitionSplitRows::transitionWithDuration(1, b);
    enter(transition);
    ASSERT_NE(transition->grid(), nullptr);
    EXPECT_EQ(transition->grid()->gridSize(), CGSizeMake(1, 3));
    frames(3);
    EXPECT_FALSE(b->visible());
    EXPECT_TRUE(a->visible());
    frames(2);
    EXPECT_TRUE(b->visible());
    EXPECT_FALSE(a->visible());
    EXPECT_GT(counts().blue, 1000u);
    runToEnd(b);
}

// Backwards, the incoming scene starts fully curled (nothing of it shows) and uncurls over the
// outgoing one.
TEST_F(GridTransitionTest, BackwardPageTurnStartsCurledAndUncurls) {
    auto* transition = QNTransitionPageTurn::transitionWithDuration(1, b, true);
    ASSERT_TRUE(transition->isInSceneOnTop());
    director->replaceScene(transition);
    frames(1);
    EXPECT_FALSE(b->visible());
    frames(1);
    EXPECT_TRUE(b->visible());
    ASSERT_NE(b->grid(), nullptr);
    EXPECT_EQ(counts().red, size_t(width) * height);
    frames(7);
    EXPECT_GT(counts().blue, size_t(width) * height * 3 / 4);
    runToEnd(b);
    EXPECT_EQ(counts().blue, size_t(width) * height);
}
