/*
 * Implements the grid-effect actions. Base classes give an action a mesh grid on its target node
 * and let subclasses read and move that grid's vertices or tiles. Wrappers scale an inner action's
 * amplitude over time. Instant actions switch a grid off or mark it for reuse. A grid action's
 * startWithTarget reuses the node's active grid when a QNReuseGrid has raised its reuse count;
 * otherwise it installs a freshly made grid. The vertex and tile accessors fetch the grid from the
 * target node on each call, and fall back to zeros when the node or the right kind of grid is
 * missing.
 */
#include "engine/grids/QNActionGrid.h"

#include <cmath>

#include "engine/actions/QNActionInterval.h"
#include "engine/base/QNNode.h"
#include "platform/foundation/NSException.h"

// ---- the amplitude methods every interval action answers ----

void QNActionInterval::setAmplitudeRate(float) {
    // Both base versions throw, so only actions that override both amplitude methods can sit
    // inside an amplitude wrapper, which calls setAmplitudeRate on every update.
    throw NSException("IntervalAction (Amplitude)", "Abstract class needs implementation");
}

float QNActionInterval::getAmplitudeRate() const {
    throw NSException("IntervalAction (Amplitude)", "Abstract class needs implementation");
}

// ======================================================================== QNGridAction

bool QNGridAction::initWithDuration(float d, CGSize gridSize) {
    if (!QNActionInterval::initWithDuration(d)) return false;
    _gridSize = gridSize;
    return true;
}

// Subclasses must override this. startWithTarget calls it on every start, so a plain QNGridAction
// throws there.
QNGridBase* QNGridAction::grid() { throw NSException("GridBase", "Abstract class needs implementation"); }

// Because this returns false, a base grid action never accepts a reused grid.
bool QNGridAction::isGridOfMyKind(QNGridBase*) const { return false; }

// nullptr when the target is not a node; every accessor below checks for that.
QNNode* QNGridAction::targetNode() const { return dynamic_cast<QNNode*>(_target); }

void QNGridAction::startWithTarget(NSObject* target) {
    QNActionInterval::startWithTarget(target);
    // Made every time, also when the target's grid is taken instead.
    QNGridBase* newGrid = grid();
    QNNode* node = targetNode();
    // A target that is not a node gets no grid; the grid made above is not installed.
    if (!node) return;
    QNGridBase* targetGrid = node->grid();
    // A positive reuse count means an earlier QNReuseGrid asked for the current grid to be kept.
    // That grid must then be active, of the same size and of the same kind, or the action throws.
    if (targetGrid && targetGrid->reuseGrid() > 0) {
        const CGSize size = targetGrid->gridSize();
        if (newGrid && targetGrid->active() && size.width == _gridSize.width && size.height == _gridSize.height &&
            isGridOfMyKind(targetGrid)) {
            // The existing grid is reused and the grid made above is left unused.
            targetGrid->reuse();
        } else {
            throw NSException("GridBase", "Cannot reuse grid");
        }
    } else {
        // Otherwise the old grid is switched off before the new one replaces it on the node, and
        // the new one is switched on only after setGrid.
        if (targetGrid && targetGrid->active()) targetGrid->setActive(false);
        node->setGrid(newGrid);
        if (newGrid) newGrid->setActive(true);
    }
}

QNActionInterval* QNGridAction::reverse() const {
    // The same action, run with time going backwards.
    return QNReverseTime::actionWithAction(const_cast<QNGridAction*>(this));
}

// ======================================================================== QNGrid3DAction

QNGridBase* QNGrid3DAction::grid() { return QNGrid3D::gridWithSize(_gridSize); }

// The kind check that startWithTarget uses before reusing a target grid.
bool QNGrid3DAction::isGridOfMyKind(QNGridBase* grid) const { return dynamic_cast<QNGrid3D*>(grid) != nullptr; }

// Looked up on every call, so it follows the node's current grid. It is nullptr when that grid is
// tiled or absent.
QNGrid3D* QNGrid3DAction::targetGrid() const {
    QNNode* node = targetNode();
    return node ? dynamic_cast<QNGrid3D*>(node->grid()) : nullptr;
}

_qnVertex3F QNGrid3DAction::vertex(CGPoint pos) const {
    QNGrid3D* g = targetGrid();
    // Returns a zero vertex when there is no 3D grid, rather than failing.
    return g ? g->vertex(pos) : _qnVertex3F{0, 0, 0};
}

_qnVertex3F QNGrid3DAction::originalVertex(CGPoint pos) const {
    QNGrid3D* g = targetGrid();
    return g ? g->originalVertex(pos) : _qnVertex3F{0, 0, 0};
}

void QNGrid3DAction::setVertex(CGPoint pos, _qnVertex3F vertex) {
    // Ignored when there is no 3D grid.
    if (QNGrid3D* g = targetGrid()) g->setVertex(pos, vertex);
}

// ======================================================================== QNTiledGrid3DAction

QNGridBase* QNTiledGrid3DAction::grid() { return QNTiledGrid3D::gridWithSize(_gridSize); }

bool QNTiledGrid3DAction::isGridOfMyKind(QNGridBase* grid) const {
    return dynamic_cast<QNTiledGrid3D*>(grid) != nullptr;
}

QNTiledGrid3D* QNTiledGrid3DAction::targetGrid() const {
    QNNode* node = targetNode();
    return node ? dynamic_cast<QNTiledGrid3D*>(node->grid()) : nullptr;
}

_qnQuad3 QNTiledGrid3DAction::tile(CGPoint pos) const {
    QNTiledGrid3D* g = targetGrid();
    // Returns an all-zero quad when there is no tiled grid.
    return g ? g->tile(pos) : _qnQuad3{};
}

_qnQuad3 QNTiledGrid3DAction::originalTile(CGPoint pos) const {
    QNTiledGrid3D* g = targetGrid();
    return g ? g->originalTile(pos) : _qnQuad3{};
}

void QNTiledGrid3DAction::setTile(CGPoint pos, const _qnQuad3& coords) {
    if (QNTiledGrid3D* g = targetGrid()) g->setTile(pos, coords);
}

CGPoint QNTiledGrid3DAction::gridStep() const {
    QNNode* node = targetNode();
    // Reads the step of any kind of grid, not only a tiled one, and gives CGPointZero when there
    // is no grid.
    return node && node->grid() ? node->grid()->step() : CGPointZero;
}

// ======================================================================== amplitude wrappers

namespace {
// Rises, then falls: t 0.25 gives 0.5, t 0.5 gives 1, and t 0.75 gives 2·0.75 = 1.5, folded back
// to 0.5.
float accelDeccel(float t) {
    float f = 2 * t;
    if (f > 1) f = 1 - (f - 1);
    return f;
}
float accel(float t) { return t; }
// Starts at 1 and falls to 0 at the end.
float deccel(float t) { return 1 - t; }
}  // namespace

// Defines every member of an amplitude wrapper. update sets the inner action's amplitude to
// strength(t) raised to _rate, then updates the inner action with the same t. For example, _rate 2
// under accelDeccel at t 0.25 gives 0.5 squared, 0.25. copy also copies the inner action and keeps
// _rate. reverse wraps the inner action's reverse in the same wrapper type with the same duration,
// and _rate goes back to 1 there.
#define QN_AMPLITUDE_WRAPPER_BODY(Name, strength)                                     \
    Name* Name::actionWithAction(QNActionInterval* action, float d) {                 \
        auto* a = new Name();                                                         \
        return autoreleasedIf(a, a->initWithAction(action, d));                       \
    }                                                                                 \
    bool Name::initWithAction(QNActionInterval* action, float d) {                    \
        if (!action || !QNActionInterval::initWithDuration(d)) return false;          \
        _rate = 1;                                                                    \
        _other = action;                                                              \
        return true;                                                                  \
    }                                                                                 \
    Name* Name::copy() const {                                                        \
        auto* a = new Name();                                                         \
        QNActionInterval* inner = autoreleased(_other->copy());                       \
        if (!a->initWithAction(inner, _duration)) {                                   \
            a->release();                                                             \
            return nullptr;                                                           \
        }                                                                             \
        a->_rate = _rate;                                                             \
        return a;                                                                     \
    }                                                                                 \
    void Name::startWithTarget(NSObject* target) {                                    \
        QNActionInterval::startWithTarget(target);                                    \
        _other->startWithTarget(target);                                              \
    }                                                                                 \
    void Name::update(float t) {                                                      \
        _other->setAmplitudeRate(std::pow(strength(t), _rate));                       \
        _other->update(t);                                                            \
    }                                                                                 \
    QNActionInterval* Name::reverse() const {                                         \
        QNActionInterval* inner = dynamic_cast<QNActionInterval*>(_other->reverse()); \
        return inner ? actionWithAction(inner, _duration) : nullptr;                  \
    }

// The three wrapper types differ only in their strength curve.
QN_AMPLITUDE_WRAPPER_BODY(QNAccelDeccelAmplitude, accelDeccel)
QN_AMPLITUDE_WRAPPER_BODY(QNAccelAmplitude, accel)
QN_AMPLITUDE_WRAPPER_BODY(QNDeccelAmplitude, deccel)
#undef QN_AMPLITUDE_WRAPPER_BODY

// ======================================================================== instant grid actions

QNStopGrid* QNStopGrid::action() {
    auto* a = new QNStopGrid();
    return autoreleasedIf(a, a->init());
}

QNStopGrid* QNStopGrid::copy() const {
    auto* a = new QNStopGrid();
    a->init();
    return a;
}

void QNStopGrid::startWithTarget(NSObject* target) {
    QNActionInstant::startWithTarget(target);
    auto* node = dynamic_cast<QNNode*>(target);
    QNGridBase* grid = node ? node->grid() : nullptr;
    // Only an active grid is switched off, and the grid stays on the node.
    if (grid && grid->active()) grid->setActive(false);
}

QNReuseGrid* QNReuseGrid::actionWithTimes(int times) {
    auto* a = new QNReuseGrid();
    return autoreleasedIf(a, a->initWithTimes(times));
}

bool QNReuseGrid::initWithTimes(int times) {
    if (!QNActionInstant::init()) return false;
    _times = times;
    return true;
}

QNReuseGrid* QNReuseGrid::copy() const {
    auto* a = new QNReuseGrid();
    a->initWithTimes(_times);
    return a;
}

void QNReuseGrid::startWithTarget(NSObject* target) {
    QNActionInstant::startWithTarget(target);
    auto* node = dynamic_cast<QNNode*>(target);
    QNGridBase* grid = node ? node->grid() : nullptr;
    // Adds to any pending count, so two runs of QNReuseGrid with 1 give a count of 2. A grid that
    // is inactive or missing is left as it is.
    if (grid && grid->active()) grid->setReuseGrid(grid->reuseGrid() + times());
}
