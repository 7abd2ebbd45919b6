#pragma once
// The base classes of every timed action. An action works on one target at a time; the action
// manager steps it once per frame until it is done. Interval actions turn elapsed time into a
// normalised t in [0, 1]; instant actions do their work at their first step with t = 1.
//
// Targets are plain objects: nodes mostly, but anything the manager can retain may be one.
// Concrete actions cast the target to what they drive. Every concrete action overrides copy().
#include <string>

#include "platform/foundation/NSObject.h"

class QNAction : public NSObject {
public:
    static QNAction* action();

    QNAction() = default;
    virtual bool init();
    std::string description() const override;
    // A new owned action of the same kind, unstarted; keeps the tag.
    virtual QNAction* copy() const;

    virtual void startWithTarget(NSObject* target);
    // Forgets the target; the original target stays for the manager.
    virtual void stop();
    virtual bool isDone() const;
    // dt: the frame's time step in seconds.
    virtual void step(float dt);
    // t: the normalised time.
    virtual void update(float t);

    int tag() const { return _tag; }
    void setTag(int tag) { _tag = tag; }
    NSObject* target() const { return _target; }
    NSObject* originalTarget() const { return _originalTarget; }

protected:
    NSObject* _originalTarget = nullptr;  // not retained
    NSObject* _target = nullptr;          // not retained
    int _tag = -1;
};

class QNFiniteTimeAction : public QNAction {
public:
    // An autoreleased action that undoes this one, or nullptr when there is none.
    virtual QNFiniteTimeAction* reverse() const { return nullptr; }
    float duration() const { return _duration; }
    void setDuration(float duration) { _duration = duration; }

protected:
    float _duration = 0;
};

class QNActionInterval : public QNFiniteTimeAction {
public:
    static QNActionInterval* actionWithDuration(float d);

    // Refused: interval actions need a duration.
    bool init() override;
    // A duration of exactly 0 is stored as the float epsilon.
    virtual bool initWithDuration(float d);
    // Copies the duration, not the tag.
    QNActionInterval* copy() const override;
    bool isDone() const override;
    void step(float dt) override;
    void startWithTarget(NSObject* target) override;
    QNActionInterval* reverse() const override { return nullptr; }
    float elapsed() const { return _elapsed; }

    // The strength of an effect, which the amplitude wrappers vary over time. Effects that have
    // one override both; on any other action they throw NSException "IntervalAction (Amplitude)".
    // The base forms are defined with the grid actions (engine/grids/QNActionGrid.cpp).
    virtual void setAmplitudeRate(float amplitudeRate);
    virtual float getAmplitudeRate() const;

protected:
    float _elapsed = 0;
    bool _firstTick = true;
};

class QNActionInstant : public QNFiniteTimeAction {
public:
    bool init() override;
    // Not the tag.
    QNActionInstant* copy() const override;
    bool isDone() const override { return true; }
    void step(float dt) override;
    void update(float t) override;
    // A copy of itself.
    QNActionInstant* reverse() const override;
};

class QNRepeatForever : public QNAction {
public:
    static QNRepeatForever* actionWithAction(QNActionInterval* action);
    bool initWithAction(QNActionInterval* action);
    QNRepeatForever* copy() const override;
    void startWithTarget(NSObject* target) override;
    void step(float dt) override;
    bool isDone() const override { return false; }
    // Autoreleased; nullptr when the inner action has no reverse.
    QNRepeatForever* reverse() const;
    QNActionInterval* innerAction() const { return _innerAction; }
    void setInnerAction(QNActionInterval* action) { _innerAction = action; }

protected:
    Ref<QNActionInterval> _innerAction;
};

class QNSpeed : public QNAction {
public:
    static QNSpeed* actionWithAction(QNActionInterval* action, float speed);
    bool initWithAction(QNActionInterval* action, float speed);
    QNSpeed* copy() const override;
    void startWithTarget(NSObject* target) override;
    void stop() override;
    void step(float dt) override;
    bool isDone() const override;
    // Same speed around the inner reverse; nullptr when there is none.
    QNSpeed* reverse() const;
    float speed() const { return _speed; }
    void setSpeed(float speed) { _speed = speed; }
    QNActionInterval* innerAction() const { return _innerAction; }
    void setInnerAction(QNActionInterval* action) { _innerAction = action; }

protected:
    Ref<QNActionInterval> _innerAction;
    float _speed = 0;
};
