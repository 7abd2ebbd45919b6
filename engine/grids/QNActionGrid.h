#pragma once
// Grid actions: timed actions that give their target node a grid (QNGrid3D or QNTiledGrid3D) and
// move its vertices each update. A grid stays on its node after the action ends and keeps showing
// the last deformation until QNStopGrid turns it off or another grid action replaces it;
// QNReuseGrid lets the next grid actions carry on from the deformation reached instead.
// The amplitude wrappers drive another effect with their own time and vary its strength.
//
// Programming errors throw NSException: "GridBase" when a grid cannot be reused or an abstract
// method is called, "IntervalAction (Amplitude)" when a wrapped action has no strength.
#include "engine/actions/QNAction.h"
#include "engine/grids/QNGrid.h"
#include "platform/foundation/Geometry.h"

class QNNode;

// An autoreleased action made with initWithDuration(args...), or nullptr; the action is released
// again when its initialiser throws.
template <class T, class... Args>
T* qnGridActionWith(Args... args) {
    Ref<T> action = Ref<T>::adopt(new T());
    if (!action->initWithDuration(args...)) return nullptr;
    action->retain();
    return autoreleased(action.get());
}

// An owned action made with initWithDuration(args...), or nullptr: the body of copy().
template <class T, class... Args>
T* qnGridActionCopy(Args... args) {
    Ref<T> action = Ref<T>::adopt(new T());
    if (!action->initWithDuration(args...)) return nullptr;
    action->retain();
    return action.get();
}

class QNGridAction : public QNActionInterval {
public:
    static QNGridAction* actionWithDuration(float d, CGSize gridSize) { return qnGridActionWith<QNGridAction>(d, gridSize); }
    // Older keyword order.
    static QNGridAction* actionWithSize(CGSize gridSize, float d) { return actionWithDuration(d, gridSize); }

    using QNActionInterval::initWithDuration;
    bool initWithDuration(float d, CGSize gridSize);
    bool initWithSize(CGSize gridSize, float d) { return initWithDuration(d, gridSize); }
    QNGridAction* copy() const override { return qnGridActionCopy<QNGridAction>(_duration, _gridSize); }

    // A new autoreleased grid of gridSize for the target; the base throws "GridBase".
    virtual QNGridBase* grid();
    // Installs a new grid on the target, or, when the target's grid has reuses left, carries on
    // with that one (throws "GridBase" / "Cannot reuse grid" when it is inactive, of another size
    // or of another kind).
    void startWithTarget(NSObject* target) override;
    // Plays this action backwards.
    QNActionInterval* reverse() const override;

    CGSize gridSize() const { return _gridSize; }
    void setGridSize(CGSize gridSize) { _gridSize = gridSize; }

protected:
    // Whether the target's grid is of the kind grid() makes.
    virtual bool isGridOfMyKind(QNGridBase* grid) const;
    QNNode* targetNode() const;

    CGSize _gridSize{};
};

class QNGrid3DAction : public QNGridAction {
public:
    static QNGrid3DAction* actionWithDuration(float d, CGSize gridSize) { return qnGridActionWith<QNGrid3DAction>(d, gridSize); }
    QNGrid3DAction* copy() const override { return qnGridActionCopy<QNGrid3DAction>(_duration, _gridSize); }

    QNGridBase* grid() override;
    // The target's grid point; (0, 0, 0) without a 3D grid, whose writes go nowhere.
    _qnVertex3F vertex(CGPoint pos) const;
    _qnVertex3F originalVertex(CGPoint pos) const;
    void setVertex(CGPoint pos, _qnVertex3F vertex);

protected:
    bool isGridOfMyKind(QNGridBase* grid) const override;
    QNGrid3D* targetGrid() const;
};

class QNTiledGrid3DAction : public QNGridAction {
public:
    static QNTiledGrid3DAction* actionWithDuration(float d, CGSize gridSize) {
        return qnGridActionWith<QNTiledGrid3DAction>(d, gridSize);
    }
    QNTiledGrid3DAction* copy() const override { return qnGridActionCopy<QNTiledGrid3DAction>(_duration, _gridSize); }

    QNGridBase* grid() override;
    // The target's tile; all zero without a tiled grid, whose writes go nowhere.
    _qnQuad3 tile(CGPoint pos) const;
    _qnQuad3 originalTile(CGPoint pos) const;
    void setTile(CGPoint pos, const _qnQuad3& coords);

protected:
    bool isGridOfMyKind(QNGridBase* grid) const override;
    QNTiledGrid3D* targetGrid() const;
    // The target grid's tile size in points; (0, 0) without a grid.
    CGPoint gridStep() const;
};

// ---------------------------------------------------------------------------------------------
// Amplitude wrappers: drive the wrapped action with their own time (its own duration is not
// used), setting its amplitude rate to f(t)^rate first.

#define QN_AMPLITUDE_WRAPPER(Name)                                                          \
    class Name : public QNActionInterval {                                                  \
    public:                                                                                 \
        static Name* actionWithAction(QNActionInterval* action, float d);                   \
        using QNActionInterval::initWithDuration;                                           \
        /* Fails without an action; rate 1. */                                              \
        bool initWithAction(QNActionInterval* action, float d);                             \
        Name* copy() const override;                                                        \
        void startWithTarget(NSObject* target) override;                                    \
        void update(float t) override;                                                      \
        /* Around the wrapped action's reverse; nullptr when it has none. */                \
        QNActionInterval* reverse() const override;                                         \
        float rate() const { return _rate; }                                                \
        void setRate(float rate) { _rate = rate; }                                          \
        QNActionInterval* other() const { return _other; }                                  \
                                                                                            \
    protected:                                                                              \
        float _rate = 1;                                                                    \
        Ref<QNActionInterval> _other;                                                       \
    };

// Rises to full strength at half time and falls back to none: f = 1 - |2t - 1|.
QN_AMPLITUDE_WRAPPER(QNAccelDeccelAmplitude)
// f = t.
QN_AMPLITUDE_WRAPPER(QNAccelAmplitude)
// f = 1 - t.
QN_AMPLITUDE_WRAPPER(QNDeccelAmplitude)
#undef QN_AMPLITUDE_WRAPPER

// ---------------------------------------------------------------------------------------------
// Instant grid actions

// Turns the target's active grid off (the grid stays on the node).
class QNStopGrid : public QNActionInstant {
public:
    static QNStopGrid* action();
    QNStopGrid* copy() const override;
    void startWithTarget(NSObject* target) override;
};

// Lets the next `times` grid actions carry on with the target's active grid.
class QNReuseGrid : public QNActionInstant {
public:
    static QNReuseGrid* actionWithTimes(int times);
    bool initWithTimes(int times);
    QNReuseGrid* copy() const override;
    void startWithTarget(NSObject* target) override;
    int times() const { return _times; }

protected:
    int _times = 0;
};
