#pragma once
// Scene transitions through grid effects: tiles switching off in a fixed random order, tiles
// fading out across the screen, alternate columns or rows sliding apart, and a page curl. Each
// ends its effect with QNStopGrid after finish, so the scene that carried the grid draws plainly
// again.
#include "engine/transitions/QNTransition.h"

class QNGridAction;

// The tile transitions' grid: 12 rows, and as many columns as keep the tiles about square.
CGSize qnTransitionTileGridSize();

// Tiles of the outgoing scene switch off one by one, the same order every time.
class QNTransitionTurnOffTiles : public QNTransitionScene, public QNTransitionEaseScene {
public:
    QN_TRANSITION_CONSTRUCTOR(QNTransitionTurnOffTiles)
    void onEnter() override;
    QNActionInterval* easeActionWithAction(QNActionInterval* action) override;

protected:
    void sceneOrder() override;
};

// Alternate columns of both scenes slide out, the scenes swap, and the columns slide back.
class QNTransitionSplitCols : public QNTransitionScene, public QNTransitionEaseScene {
public:
    QN_TRANSITION_CONSTRUCTOR(QNTransitionSplitCols)
    void onEnter() override;
    // The slide of the first half.
    virtual QNActionInterval* action();
    QNActionInterval* easeActionWithAction(QNActionInterval* action) override;
};

// The same with rows.
class QNTransitionSplitRows : public QNTransitionSplitCols {
public:
    QN_TRANSITION_CONSTRUCTOR(QNTransitionSplitRows)
    QNActionInterval* action() override;
};

// Tiles of the outgoing scene shrink away from the bottom left towards the top right.
class QNTransitionFadeTR : public QNTransitionScene, public QNTransitionEaseScene {
public:
    QN_TRANSITION_CONSTRUCTOR(QNTransitionFadeTR)
    void onEnter() override;
    virtual QNActionInterval* actionWithSize(CGSize gridSize);
    QNActionInterval* easeActionWithAction(QNActionInterval* action) override;

protected:
    void sceneOrder() override;
};

// From the top right towards the bottom left.
class QNTransitionFadeBL : public QNTransitionFadeTR {
public:
    QN_TRANSITION_CONSTRUCTOR(QNTransitionFadeBL)
    QNActionInterval* actionWithSize(CGSize gridSize) override;
};

// Rows from the bottom up.
class QNTransitionFadeUp : public QNTransitionFadeTR {
public:
    QN_TRANSITION_CONSTRUCTOR(QNTransitionFadeUp)
    QNActionInterval* actionWithSize(CGSize gridSize) override;
};

// Rows from the top down.
class QNTransitionFadeDown : public QNTransitionFadeTR {
public:
    QN_TRANSITION_CONSTRUCTOR(QNTransitionFadeDown)
    QNActionInterval* actionWithSize(CGSize gridSize) override;
};

// The outgoing scene curls away like a page; backwards, the incoming one uncurls over it.
class QNTransitionPageTurn : public QNTransitionScene {
public:
    static QNTransitionPageTurn* transitionWithDuration(float t, QNScene* scene, bool backwards);
    using QNTransitionScene::initWithDuration;
    bool initWithDuration(float t, QNScene* scene, bool backwards);
    void onEnter() override;
    // The curl over a grid of that size, reversed when going backwards.
    QNActionInterval* actionWithSize(CGSize gridSize);
    bool back() const { return _back; }

protected:
    void sceneOrder() override;

    bool _back = false;
};
