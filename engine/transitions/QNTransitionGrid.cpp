/*
 * Builds grid-effect transitions. Each onEnter lets the base transition set up both scenes, then
 * runs one action sequence on the node that carries the grid; the sequence ends with finishAction
 * and then QNStopGrid, so the grid is removed only after the effect has played. Tile fades and
 * tile switch-offs run on the outgoing scene, which sceneOrder keeps on top; with no outgoing
 * scene they hand over at once. The direction subclasses override only the method that builds the
 * grid action.
 */
#include "engine/transitions/QNTransitionGrid.h"

#include "engine/actions/QNActionEase.h"
#include "engine/actions/QNActionInstant.h"
#include "engine/actions/QNActionInterval.h"
#include "engine/grids/QNActionGrid.h"
#include "engine/grids/QNActionGrid3D.h"
#include "engine/grids/QNActionTiledGrid.h"

namespace {

CGSize winSize() { return QNDirector::sharedDirector()->winSize(); }

QNFiniteTimeAction* sequence(std::initializer_list<QNFiniteTimeAction*> actions) {
    return QNSequence::actions(actions);
}

}  // namespace

CGSize qnTransitionTileGridSize() {
    const CGSize s = winSize();
    // Columns keep the tiles roughly square against 12 rows: 1024x768 gives 12*1024/768 = 16, and
    // 1136x640 gives 21.3, which is truncated to 21. A zero height yields 0 instead of dividing by
    // zero.
    const float columns = s.height > 0 ? 12.0f * s.width / s.height : 0.0f;
    // A window too odd for a grid gets none; the grid refuses 0 columns with a log line.
    return CGSizeMake(columns >= 1 && columns <= 16384 ? float(int(columns)) : 0.0f, 12);
}

// ---- turn-off tiles ----

void QNTransitionTurnOffTiles::sceneOrder() { _inSceneOnTop = false; }

void QNTransitionTurnOffTiles::onEnter() {
    QNTransitionScene::onEnter();
    if (handOverWithoutOutScene()) return;
    // Seed 0: the tiles go in the same order every time.
    QNTurnOffTiles* turnOff = QNTurnOffTiles::actionWithDuration(_duration, qnTransitionTileGridSize());
    // Finish comes before QNStopGrid, so the grid is dropped from the outgoing scene only once the
    // switch-off has ended.
    _outScene->runAction(sequence({easeActionWithAction(turnOff), finishAction(), QNStopGrid::action()}));
}

QNActionInterval* QNTransitionTurnOffTiles::easeActionWithAction(QNActionInterval* action) { return action; }

// ---- split columns and rows ----

void QNTransitionSplitCols::onEnter() {
    QNTransitionScene::onEnter();
    // Kept hidden until hideOutShowIn at the midpoint, so during the first half only the outgoing
    // scene is seen splitting.
    _inScene->setVisible(false);
    QNActionInterval* split = action();
    // The split runs out, then the swap, then the same split reversed, so the whole sequence lasts
    // _duration. The cast makes the callback's target the QNTransitionScene base that declares
    // hideOutShowIn.
    QNActionInterval* slides = QNSequence::actionOne(
        QNSequence::actionOne(split, QNCallFunc::actionWithTarget(static_cast<QNTransitionScene*>(this),
                                                                  &QNTransitionScene::hideOutShowIn)),
        split->reverse());
    // The transition itself carries the grid: both scenes are cut alike.
    runAction(sequence({easeActionWithAction(slides), finishAction(), QNStopGrid::action()}));
}

// Each leg takes half the duration: with _duration 1.2, the split runs 0.6 s out and 0.6 s back.
QNActionInterval* QNTransitionSplitCols::action() { return QNSplitCols::actionWithDuration(_duration / 2.0f, 3); }

QNActionInterval* QNTransitionSplitRows::action() { return QNSplitRows::actionWithDuration(_duration / 2.0f, 3); }

QNActionInterval* QNTransitionSplitCols::easeActionWithAction(QNActionInterval* action) {
    // The easing wraps the whole out-swap-back sequence, not each leg.
    return QNEaseInOut::actionWithAction(action, 3.0f);
}

// ---- fades of tiles ----

void QNTransitionFadeTR::sceneOrder() { _inSceneOnTop = false; }

void QNTransitionFadeTR::onEnter() {
    QNTransitionScene::onEnter();
    if (handOverWithoutOutScene()) return;
    QNActionInterval* fade = actionWithSize(qnTransitionTileGridSize());
    _outScene->runAction(sequence({easeActionWithAction(fade), finishAction(), QNStopGrid::action()}));
}

QNActionInterval* QNTransitionFadeTR::easeActionWithAction(QNActionInterval* action) { return action; }

QNActionInterval* QNTransitionFadeTR::actionWithSize(CGSize gridSize) {
    return QNFadeOutTRTiles::actionWithDuration(_duration, gridSize);
}

QNActionInterval* QNTransitionFadeBL::actionWithSize(CGSize gridSize) {
    return QNFadeOutBLTiles::actionWithDuration(_duration, gridSize);
}

QNActionInterval* QNTransitionFadeUp::actionWithSize(CGSize gridSize) {
    return QNFadeOutUpTiles::actionWithDuration(_duration, gridSize);
}

QNActionInterval* QNTransitionFadeDown::actionWithSize(CGSize gridSize) {
    return QNFadeOutDownTiles::actionWithDuration(_duration, gridSize);
}

// ---- page turn ----

QNTransitionPageTurn* QNTransitionPageTurn::transitionWithDuration(float t, QNScene* scene, bool backwards) {
    auto* transition = new QNTransitionPageTurn();
    return autoreleasedIf(transition, transition->initWithDuration(t, scene, backwards));
}

bool QNTransitionPageTurn::initWithDuration(float t, QNScene* scene, bool backwards) {
    // Before the scene set-up, which asks sceneOrder.
    _back = backwards;
    return QNTransitionScene::initWithDuration(t, scene);
}

// Backwards, the incoming scene is drawn on top so that its uncurling covers the outgoing one.
void QNTransitionPageTurn::sceneOrder() { _inSceneOnTop = _back; }

QNActionInterval* QNTransitionPageTurn::actionWithSize(CGSize gridSize) {
    QNActionInterval* curl = QNPageTurn3D::actionWithDuration(_duration, gridSize);
    return _back ? QNReverseTime::actionWithAction(curl) : curl;
}

void QNTransitionPageTurn::onEnter() {
    QNTransitionScene::onEnter();
    const CGSize s = winSize();
    // A landscape window gets 16 by 12 cells and a portrait one 12 by 16; a square window takes
    // the portrait grid.
    const CGSize gridSize = s.width > s.height ? CGSizeMake(16, 12) : CGSizeMake(12, 16);
    if (_back) {
        _inScene->setVisible(false);
        _inScene->runAction(
            sequence({QNShow::action(), actionWithSize(gridSize), finishAction(), QNStopGrid::action()}));
    } else {
        // Only the forward curl needs the outgoing scene; backwards, the action runs on the
        // incoming scene and this check is skipped.
        if (handOverWithoutOutScene()) return;
        _outScene->runAction(sequence({actionWithSize(gridSize), finishAction(), QNStopGrid::action()}));
    }
}
