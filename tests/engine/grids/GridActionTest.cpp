// Grid actions on nodes: installing, replacing and reusing grids, the amplitude wrappers, stopping,
// and what the 3D and tiled effects do to the mesh.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <typeinfo>
#include <vector>

#include "engine/actions/QNActionInterval.h"
#include "engine/grids/QNActionGrid.h"
#include "engine/grids/QNActionGrid3D.h"
#include "engine/grids/QNActionTiledGrid.h"
#include "engine/grids/GridFixture.h"
#include "platform/foundation/Random.h"

namespace {

using Thrown = std::pair<std::string, std::string>;
// This is what thrownBy yields for a refused reuse, compared as a (name, message) pair.
const Thrown kCannotReuse{"GridBase", "Cannot reuse grid"};

// Both helpers return null when the node has no grid or a grid of the other kind, because
// dynamic_cast fails on the mismatch. Callers dereference the result, so they use each helper only
// where the effect's grid kind is known.
QNGrid3D* grid3D(QNNode* n) { return dynamic_cast<QNGrid3D*>(n->grid()); }
QNTiledGrid3D* tiledGrid(QNNode* n) { return dynamic_cast<QNTiledGrid3D*>(n->grid()); }

// Vertices are packed as x, y, z triples, so starting at 2 and stepping by 3 visits only the z
// values. An empty vector yields true. The comparison is exact, so any displacement at all counts
// as deformed.
bool allZ(const std::vector<float>& vertices, float z) {
    for (size_t i = 2; i < vertices.size(); i += 3)
        if (vertices[i] != z) return false;
    return true;
}

}  // namespace

// ---- installing, replacing and reusing ----

// Without QNReuseGrid a second effect of the same size gets a fresh grid; with it, the effect
// carries on from the deformation the first one left.
TEST_F(GridTest, SecondEffectReplacesOrReusesTheGrid) {
    // Both passes start from the same 4 x 4 Waves3D deformation, so the only difference between
    // the outcomes is the QNReuseGrid action.
    for (const bool reuse : {false, true}) {
        SCOPED_TRACE(reuse ? "reused" : "replaced");
        QNNode* node = windowNode();
        node->runAction(QNWaves3D::actionWithDuration(1, CGSizeMake(4, 4), 2, 10));
        // The grid is held in a Ref so the test can still inspect it after the node takes a new
        // grid.
        Ref<QNGridBase> first = node->grid();
        ASSERT_TRUE(first && first->active());
        // The ticks outrun the one-second duration, so the action is finished and removed while
        // its last deformation stays on the grid.
        tick(0.5f, 3);
        EXPECT_EQ(node->numberOfRunningActions(), 0u);
        const std::vector<float> deformed = grid3D(node)->vertices();
        // This guards the comparison below: a flat mesh would make the reused and replaced
        // outcomes look alike.
        ASSERT_FALSE(allZ(deformed, 0));
        if (reuse) {
            // Marks the grid for one reuse. Taking it over counts the mark back down to 0, as
            // checked after the second runAction.
            node->runAction(QNReuseGrid::actionWithTimes(1));
            EXPECT_EQ(first->reuseGrid(), 1);
        }

        node->runAction(QNWaves3D::actionWithDuration(1, CGSizeMake(4, 4), 1, 5));
        if (reuse) {
            EXPECT_EQ(node->grid(), first.get());
            // With reuse, the new effect's rest positions are the deformed positions the first
            // waves left, not a flat mesh.
            EXPECT_EQ(grid3D(node)->originalVertices(), deformed);
            EXPECT_EQ(first->reuseGrid(), 0);
        } else {
            EXPECT_NE(node->grid(), first.get());
            EXPECT_FALSE(first->active());
            EXPECT_TRUE(node->grid()->active());
            EXPECT_TRUE(allZ(grid3D(node)->originalVertices(), 0));
        }
        node->onExit();
    }
}

// A grid asked to be reused must be active, of the same size and of the same kind; the refused
// action is not kept by the action manager and the node keeps its grid.
TEST_F(GridTest, ReuseRefusesAnotherSizeKindOrAnInactiveGrid) {
    // Each case differs from the installed 4 x 4 Waves3D grid in exactly one way: a 3 x 4 size, a
    // tiled grid kind, or the grid switched off.
    const struct {
        const char* name;
        std::function<QNAction*()> second;
        bool deactivate;
    } cases[] = {
        {"other size", [] { return QNWaves3D::actionWithDuration(1, CGSizeMake(3, 4), 1, 5); }, false},
        {"other kind", [] { return QNShakyTiles3D::actionWithDuration(1, CGSizeMake(4, 4), 2, false); }, false},
        {"inactive", [] { return QNWaves3D::actionWithDuration(1, CGSizeMake(4, 4), 1, 5); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QNNode* node = windowNode();
        node->runAction(QNWaves3D::actionWithDuration(0.5f, CGSizeMake(4, 4), 2, 10));
        tick(0.5f, 2);
        QNGridBase* grid = node->grid();
        ASSERT_NE(grid, nullptr);
        grid->setReuseGrid(1);
        if (c.deactivate) grid->setActive(false);
        // The throw comes out of runAction itself. Afterwards the running count is still 0 and the
        // node still holds the old grid.
        EXPECT_EQ(thrownBy([&] { node->runAction(c.second()); }), kCannotReuse);
        EXPECT_EQ(node->numberOfRunningActions(), 0u);
        EXPECT_EQ(node->grid(), grid);
        node->onExit();
    }
}

TEST_F(GridTest, StopGridTurnsTheGridOffAndLeavesItOnTheNode) {
    // A node with no grid must not gain one from QNStopGrid.
    QNNode* bare = windowNode();
    bare->runAction(QNStopGrid::action());
    EXPECT_EQ(bare->grid(), nullptr);

    QNNode* node = windowNode();
    node->runAction(QNWaves3D::actionWithDuration(1, CGSizeMake(2, 2), 1, 5));
    QNGridBase* grid = node->grid();
    // Stops the waves first, so only QNStopGrid acts on the grid that is then checked.
    node->stopAllActions();
    node->runAction(QNStopGrid::action());
    EXPECT_EQ(node->grid(), grid);
    EXPECT_FALSE(grid->active());
}

TEST_F(GridTest, AbstractGridActionThrows) {
    QNNode* node = windowNode();
    // The base grid action throws its abstract-implementation error when run, and nothing is left
    // scheduled on the node.
    EXPECT_EQ(thrownBy([&] { node->runAction(QNGridAction::actionWithDuration(1, CGSizeMake(2, 2))); }),
              (Thrown{"GridBase", "Abstract class needs implementation"}));
    EXPECT_EQ(node->numberOfRunningActions(), 0u);
}

// ---- amplitude wrappers ----

TEST_F(GridTest, AmplitudeWrappersSetTheRateBeforeEachUpdate) {
    enum Kind { AccelDeccel, Accel, Deccel };
    // The table's numbers fit these worked values. AccelDeccel doubles t and folds it about 0.5,
    // so 0.25 and 0.75 both give 0.5, then raises the result to the rate. Accel gives t to the
    // rate: 0.5 squared is 0.25. Deccel gives 1 - t to the rate: 0.75 squared is 0.5625.
    const struct {
        Kind kind;
        float rate, t, expected;
    } cases[] = {
        {AccelDeccel, 1, 0, 0},    {AccelDeccel, 1, 0.25f, 0.5f}, {AccelDeccel, 1, 0.5f, 1},
        {AccelDeccel, 1, 0.75f, 0.5f}, {AccelDeccel, 1, 1, 0},    {Accel, 2, 0.5f, 0.25f},
        {Deccel, 2, 0.25f, 0.5625f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " rate " << c.rate << " t " << c.t);
        QNNode* node = windowNode();
        QNWaves3D* waves = QNWaves3D::actionWithDuration(1, CGSizeMake(4, 4), 1, 10);
        QNActionInterval* wrapper = nullptr;
        switch (c.kind) {
            case AccelDeccel: {
                auto* w = QNAccelDeccelAmplitude::actionWithAction(waves, 2);
                w->setRate(c.rate);
                wrapper = w;
                break;
            }
            case Accel: {
                auto* w = QNAccelAmplitude::actionWithAction(waves, 2);
                w->setRate(c.rate);
                wrapper = w;
                break;
            }
            case Deccel: {
                auto* w = QNDeccelAmplitude::actionWithAction(waves, 2);
                w->setRate(c.rate);
                wrapper = w;
                break;
            }
        }
        // The wrapper is driven directly, without the action manager, so the single update at c.t
        // alone decides the rate the wrapped waves run with.
        wrapper->startWithTarget(node);
        wrapper->update(c.t);
        EXPECT_FLOAT_EQ(waves->getAmplitudeRate(), c.expected);
        // The wrapped effect ran with that strength: none at all leaves the mesh flat.
        EXPECT_EQ(allZ(grid3D(node)->vertices(), 0), c.expected == 0);
    }
}

// An effect without a strength throws at the wrapper's first update. The action manager drops
// the action that threw and, like the scheduler, carries on at the next tick.
TEST_F(GridTest, WrappingAFlipThrowsAtTheFirstUpdateAndTheLoopCarriesOn) {
    QNNode* flipped = windowNode();
    QNNode* moved = runningNode();
    flipped->runAction(QNAccelDeccelAmplitude::actionWithAction(QNFlipX3D::actionWithDuration(1), 1));
    moved->runAction(QNMoveBy::actionWithDuration(1, CGPointMake(10, 0)));
    int fired = 0;
    // A repeating block on the moved node shows that the scheduler still fires after the action
    // loop has thrown.
    director._scheduler->scheduleBlockForKey("count", moved, 0, QNTimerRepeatForever, 0, false,
                                             [&fired](float) { ++fired; });

    EXPECT_EQ(thrownBy([&] { tick(0.25f); }), (Thrown{"IntervalAction (Amplitude)", "Abstract class needs implementation"}));
    EXPECT_EQ(flipped->numberOfRunningActions(), 0u);
    tick(0.25f, 2);
    // 2.5 is a quarter of the 10-point move, so the other node's action kept advancing after the
    // throw.
    EXPECT_FLOAT_EQ(moved->position().x, 2.5f);
    EXPECT_GE(fired, 1);
    // The block captures fired by reference, so it must be unscheduled before that local goes out
    // of scope.
    director._scheduler->unscheduleBlockForKey("count", moved);
}

// ---- 3D effects ----

TEST_F(GridTest, ShakingStaysInItsRange) {
    // Each set lists the integer offsets from rest seen over four updates: from minus the range up
    // to range - 1, and only 0 for range 0.
    const struct {
        const char* name;
        std::function<QNActionInterval*()> make;
        bool tiled;
        std::set<int> offsets;
    } cases[] = {
        {"3D range 2", [] { return QNShaky3D::actionWithDuration(1, CGSizeMake(4, 4), 2, true); }, false, {-2, -1, 0, 1}},
        {"3D range 0", [] { return QNShaky3D::actionWithDuration(1, CGSizeMake(4, 4), 0, true); }, false, {0}},
        {"tiles range 1", [] { return QNShakyTiles3D::actionWithDuration(1, CGSizeMake(4, 4), 1, true); }, true, {-1, 0}},
        {"shattered range 3", [] { return QNShatteredTiles3D::actionWithDuration(1, CGSizeMake(4, 4), 3, true); }, true,
         {-3, -2, -1, 0, 1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reseeding per case keeps each case's draws independent of the cases run before it.
        platform::qnSrand(5);
        QNNode* node = windowNode();
        QNActionInterval* action = c.make();
        node->runAction(action);
        std::set<int> seen;
        for (int k = 0; k < 4; ++k) {
            action->update(0.5f);
            const std::vector<float>& now = c.tiled ? tiledGrid(node)->vertices() : grid3D(node)->vertices();
            const std::vector<float>& rest =
                c.tiled ? tiledGrid(node)->originalVertices() : grid3D(node)->originalVertices();
            // Every float, x, y and z, is compared, so an offset on any axis is recorded. The int
            // cast truncates toward zero.
            for (size_t i = 0; i < now.size(); ++i) seen.insert(int(now[i] - rest[i]));
        }
        EXPECT_EQ(seen, c.offsets);
        node->onExit();
    }
}

// At the end of a flip the two columns (rows) have changed places: mirrored and flat again.
TEST_F(GridTest, FlipsSwapTheSidesAtTheEnd) {
    QNNode* node = windowNode();
    QNFlipX3D* flipX = QNFlipX3D::actionWithDuration(1);
    node->runAction(flipX);
    // A flip uses a 1 x 1 grid, so the mesh has only columns 0 and 1. At t = 1, column 0 sits at
    // the right edge, x 480, and column 1 at x 0.
    flipX->update(1);
    for (int row = 0; row <= 1; ++row) {
        EXPECT_NEAR(flipX->vertex(CGPointMake(0, float(row))).x, 480, 1e-3);
        EXPECT_NEAR(flipX->vertex(CGPointMake(1, float(row))).x, 0, 1e-3);
    }
    node->stopAllActions();

    QNFlipY3D* flipY = QNFlipY3D::actionWithDuration(1);
    node->runAction(flipY);
    flipY->update(1);
    for (int column = 0; column <= 1; ++column) {
        EXPECT_NEAR(flipY->vertex(CGPointMake(float(column), 0)).y, 320, 1e-3);
        EXPECT_NEAR(flipY->vertex(CGPointMake(float(column), 1)).y, 0, 1e-3);
    }

    // Built without the factory so that initWithSize can be called with a 2 x 2 size, which
    // FlipX3D refuses.
    auto sized = Ref<QNFlipX3D>::adopt(new QNFlipX3D());
    EXPECT_EQ(thrownBy([&] { sized->initWithSize(CGSizeMake(2, 2), 1); }), (Thrown{"FlipX3D", "Grid size must be (1,1)"}));
}

// The curl lifts every point to at least 0.5 and stays finite to the end, where the page lies
// flat on its back (the limit of the curl: x 0, y R + ay, z 0.5).
TEST_F(GridTest, PageTurnStaysFiniteAndAboveTheScreen) {
    QNNode* node = windowNode();
    QNPageTurn3D* turn = QNPageTurn3D::actionWithDuration(1, CGSizeMake(16, 12));
    node->runAction(turn);
    for (float t : {0.0f, 0.3f, 0.75f, 0.99f, 1.0f}) {
        SCOPED_TRACE(t);
        turn->update(t);
        const std::vector<float>& v = grid3D(node)->vertices();
        for (size_t i = 0; i < v.size(); ++i) ASSERT_TRUE(std::isfinite(v[i])) << "float " << i;
        // The z of each triple sits at index 2, 5, 8 and so on, and must never fall below the 0.5
        // floor.
        for (size_t i = 2; i < v.size(); i += 3) ASSERT_GE(v[i], 0.5f) << "vertex " << i / 3;
    }
    // -100 - 0.5625 * 500 gives -381.25. R is the rest vertex's distance from (0, ay), so the end
    // vertex lies that far straight above (0, ay).
    const float ay = -100 - 0.75f * 0.75f * 500;
    const _qnVertex3F rest = turn->originalVertex(CGPointMake(10, 5));
    const float R = std::sqrt(rest.x * rest.x + (rest.y - ay) * (rest.y - ay));
    EXPECT_TRUE(sameVertex(turn->vertex(CGPointMake(10, 5)), {0, R + ay, 0.5f}));
}

// The wave effects displace by their position term even at t = 0.
TEST_F(GridTest, WavesDisplaceByPositionAtTimeZero) {
    QNNode* node = windowNode();
    QNWaves3D* waves = QNWaves3D::actionWithDuration(1, CGSizeMake(4, 4), 3, 10);
    node->runAction(waves);
    waves->update(0);
    EXPECT_NEAR(waves->vertex(CGPointMake(1, 1)).z, std::sin((120 + 80) * 0.01f) * 10, 1e-4);
}

// The lens is worked out once, and again only after it moves; points outside it stay put.
TEST_F(GridTest, LensComputesOnceAndAfterMoving) {
    QNNode* node = windowNode();
    // On an 8 x 8 grid over 480 x 320, point (4, 4) rests at (240, 160), which is 10 points from
    // the centre (250, 160) and inside radius 50. Point (0, 0) is far outside.
    QNLens3D* lens = QNLens3D::actionWithDuration(1, CGSizeMake(8, 8), CGPointMake(250, 160), 50);
    node->runAction(lens);
    lens->update(0);
    const CGPoint inside = CGPointMake(4, 4), outside = CGPointMake(0, 0);
    EXPECT_GT(lens->vertex(inside).z, 0);
    EXPECT_TRUE(sameVertex(lens->vertex(outside), lens->originalVertex(outside), 0));

    // The vertex is overwritten with a marker, and then the lens is set to the same centre. The
    // marker surviving the update shows no recompute happened.
    lens->setVertex(inside, _qnVertex3F{1, 1, 1});
    lens->setPosition(CGPointMake(250, 160));
    lens->update(0.5f);
    EXPECT_TRUE(sameVertex(lens->vertex(inside), {1, 1, 1}, 0));
    // Moving the centre to (240, 150) forces a recompute. That puts x back to the rest value 240
    // and lifts z again.
    lens->setPosition(CGPointMake(240, 150));
    lens->update(0.5f);
    EXPECT_GT(lens->vertex(inside).z, 0);
    EXPECT_FLOAT_EQ(lens->vertex(inside).x, 240);
}

// copy() gives an unstarted action of the same kind with the same parameters.
TEST_F(GridTest, CopiesAreOfTheSameKind) {
    const CGSize s = CGSizeMake(4, 4);
    QNFiniteTimeAction* actions[] = {
        QNWaves3D::actionWithDuration(1, s, 1, 2),
        QNFlipX3D::actionWithDuration(1),
        QNFlipY3D::actionWithDuration(1),
        QNLens3D::actionWithDuration(1, s, CGPointMake(1, 2), 3),
        QNRipple3D::actionWithDuration(1, s, CGPointMake(1, 2), 3, 4, 5),
        QNShaky3D::actionWithDuration(1, s, 2, true),
        QNLiquid::actionWithDuration(1, s, 1, 2),
        QNWaves::actionWithDuration(1, s, 1, 2, true, false),
        QNTwirl::actionWithDuration(1, s, CGPointMake(1, 2), 3, 4),
        QNPageTurn3D::actionWithDuration(1, s),
        QNShakyTiles3D::actionWithDuration(1, s, 2, false),
        QNShatteredTiles3D::actionWithDuration(1, s, 2, false),
        QNShuffleTiles::actionWithDuration(1, s, 7),
        QNFadeOutTRTiles::actionWithDuration(1, s),
        QNFadeOutBLTiles::actionWithDuration(1, s),
        QNFadeOutUpTiles::actionWithDuration(1, s),
        QNFadeOutDownTiles::actionWithDuration(1, s),
        QNTurnOffTiles::actionWithDuration(1, s, 7),
        QNWavesTiles3D::actionWithDuration(1, s, 1, 2),
        QNJumpTiles3D::actionWithDuration(1, s, 1, 2),
        QNSplitRows::actionWithDuration(1, 3),
        QNSplitCols::actionWithDuration(1, 3),
        QNAccelAmplitude::actionWithAction(QNWaves3D::actionWithDuration(1, s, 1, 2), 2),
        QNReuseGrid::actionWithTimes(2),
        QNStopGrid::action(),
    };
    // Each action is compared with its copy by dynamic type and duration, and by grid size when it
    // is a grid action.
    for (QNFiniteTimeAction* a : actions) {
        ASSERT_NE(a, nullptr);
        SCOPED_TRACE(a->className());
        // The copy is adopted, so its reference is released at the end of each iteration.
        auto copy = Ref<QNAction>::adopt(a->copy());
        ASSERT_TRUE(copy);
        EXPECT_EQ(typeid(*copy), typeid(*a));
        EXPECT_FLOAT_EQ(static_cast<QNFiniteTimeAction*>(copy.get())->duration(), a->duration());
        if (auto* grid = dynamic_cast<QNGridAction*>(a)) {
            EXPECT_EQ(static_cast<QNGridAction*>(copy.get())->gridSize(), grid->gridSize());
        }
    }
    auto* lens = static_cast<QNLens3D*>(actions[3]);
    // The copy reports 0.7, not the 2 set on the original, while the radius 3 given at
    // construction carries over.
    lens->setLensEffect(2);
    auto lensCopy = Ref<QNLens3D>::adopt(lens->copy());
    EXPECT_FLOAT_EQ(lensCopy->lensEffect(), 0.7f);
    EXPECT_FLOAT_EQ(lensCopy->radius(), 3);
    // actions[23] is the QNReuseGrid built with times 2, and the copy keeps that count.
    EXPECT_EQ(Ref<QNReuseGrid>::adopt(static_cast<QNReuseGrid*>(actions[23])->copy())->times(), 2);
}

// ---- tiled effects ----

// Half way over 4 x 4 tiles: (3, 3) is whole, (1, 1) has shrunk almost to its centre, (0, 0) is gone.
TEST_F(GridTest, FadeOutTRHalfWay) {
    QNNode* node = windowNode();
    QNFadeOutTRTiles* fade = QNFadeOutTRTiles::actionWithDuration(1, CGSizeMake(4, 4));
    node->runAction(fade);
    // At t = 0 every tile is still at its original quad.
    fade->update(0);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_TRUE(sameQuad(fade->tile(CGPointMake(float(i), float(j))), fade->originalTile(CGPointMake(float(i), float(j)))));

    fade->update(0.5f);
    EXPECT_TRUE(sameQuad(fade->tile(CGPointMake(3, 3)), fade->originalTile(CGPointMake(3, 3))));
    EXPECT_TRUE(isZeroQuad(fade->tile(CGPointMake(0, 0))));
    const _qnQuad3 shrunk = fade->tile(CGPointMake(1, 1));
    // Here d = (2 / 4)^6 = 1/64. Tile (1, 1) is 120 x 80 points starting at (120, 80). Shrinking
    // it to d about its centre moves each corner in by ox = 60 * 63/64 = 59.0625 and oy = 40 *
    // 63/64 = 39.375.
    const float d = std::pow(2.0f / 4, 6.0f);
    const float ox = 120.0f / 2 * (1 - d), oy = 80.0f / 2 * (1 - d);
    EXPECT_TRUE(sameVertex(shrunk.bl, {120 + ox, 80 + oy, 0}));
    EXPECT_TRUE(sameVertex(shrunk.tr, {240 - ox, 160 - oy, 0}));
}

// Half way, half the tiles are off, and the same seed picks the same ones every time.
TEST_F(GridTest, TurnOffTilesHalfWay) {
    std::vector<std::set<int>> offSets;
    for (int run = 0; run < 2; ++run) {
        // Advancing the shared generator between runs means matching sets show the choice follows
        // seed 3, not the generator's prior state.
        platform::qnRand();  // the generator has moved on between runs
        QNNode* node = windowNode();
        QNTurnOffTiles* off = QNTurnOffTiles::actionWithDuration(1, CGSizeMake(10, 10), 3);
        node->runAction(off);
        off->update(0.5f);
        std::set<int> offTiles;
        for (int i = 0; i < 10; ++i)
            for (int j = 0; j < 10; ++j)
                if (isZeroQuad(off->tile(CGPointMake(float(i), float(j))))) offTiles.insert(i * 10 + j);
        // At t = 0.5, exactly half of the 100 tiles are zeroed.
        EXPECT_EQ(offTiles.size(), 50u);
        offSets.push_back(offTiles);
        node->onExit();
    }
    EXPECT_EQ(offSets[0], offSets[1]);
}

// At the end each tile sits on another tile's place, moved by whole steps (whole points here); the
// same seed shuffles the same way.
TEST_F(GridTest, ShuffleMovesTilesOntoEachOthersPlaces) {
    std::vector<std::vector<unsigned>> orders;
    for (int run = 0; run < 2; ++run) {
        platform::qnRand();
        QNNode* node = windowNode();
        QNShuffleTiles* shuffle = QNShuffleTiles::actionWithDuration(1, CGSizeMake(4, 4), 11);
        node->runAction(shuffle);
        shuffle->update(1);
        // These are multisets of bottom-left corners. Equal multisets mean the tiles end on the
        // same places, each place taken once.
        std::multiset<std::pair<float, float>> places, corners;
        int moved = 0;
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) {
                const CGPoint p = CGPointMake(float(i), float(j));
                places.insert({shuffle->originalTile(p).bl.x, shuffle->originalTile(p).bl.y});
                corners.insert({shuffle->tile(p).bl.x, shuffle->tile(p).bl.y});
                moved += !sameQuad(shuffle->tile(p), shuffle->originalTile(p));
            }
        }
        EXPECT_EQ(corners, places);
        // More than half of the 16 tiles must have moved, so a shuffle close to the identity
        // fails.
        EXPECT_GT(moved, 8);
        // The permutation drawn from seed 11 must match across runs despite the generator having
        // moved on.
        orders.push_back(shuffle->tilesOrder());
        node->onExit();
    }
    EXPECT_EQ(orders[0], orders[1]);
}

// Rows 0 and 2 end one window width to the left, row 1 one to the right.
TEST_F(GridTest, SplitRowsAtTheEnd) {
    QNNode* node = windowNode();
    QNSplitRows* split = QNSplitRows::actionWithDuration(1, 3);
    node->runAction(split);
    split->update(1);
    // Directions alternate with the row's parity, each move a full window width of 480.
    const float moves[] = {-480, 480, -480};
    for (int j = 0; j < 3; ++j) {
        SCOPED_TRACE(j);
        const CGPoint p = CGPointMake(0, float(j));
        EXPECT_FLOAT_EQ(split->tile(p).bl.x, split->originalTile(p).bl.x + moves[j]);
        EXPECT_FLOAT_EQ(split->tile(p).tr.x, split->originalTile(p).tr.x + moves[j]);
        // Rows move only sideways, so the top edge keeps its height.
        EXPECT_FLOAT_EQ(split->tile(p).tr.y, split->originalTile(p).tr.y);
    }
}
