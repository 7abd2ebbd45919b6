#pragma once
// Easing: wraps an interval action and hands it f(t) instead of t. The ease runs its own interval
// step; the wrapped action only sees start, update and stop. All formulas are single precision and
// f(t) may leave 0..1 (back, elastic); the wrapped action gets it unclamped.
#include "engine/actions/QNAction.h"

class QNActionEase : public QNActionInterval {
public:
    static QNActionEase* actionWithAction(QNActionInterval* action);
    using QNActionInterval::initWithDuration;
    // Refuses a missing action.
    virtual bool initWithAction(QNActionInterval* action);
    QNActionEase* copy() const override;
    void startWithTarget(NSObject* target) override;
    void stop() override;
    void update(float t) override;
    // The same ease around the inner reverse; nullptr when there is none.
    QNActionInterval* reverse() const override;
    QNActionInterval* inner() const { return _inner; }

protected:
    // A new, uninitialised ease of this class.
    virtual QNActionEase* make() const { return new QNActionEase(); }
    // A new ease of this class around the action, autoreleased; nullptr for a missing action.
    QNActionEase* sameAround(QNActionInterval* action) const;
    // Copies the parameters of a subclass into a new ease of the same class.
    virtual void copyParametersTo(QNActionEase*) const {}
    virtual float ease(float t) { return t; }

    Ref<QNActionInterval> _inner;
};

class QNEaseRateAction : public QNActionEase {
public:
    static QNEaseRateAction* actionWithAction(QNActionInterval* action, float rate);
    using QNActionEase::initWithAction;
    bool initWithAction(QNActionInterval* action, float rate);
    // The same class around the inner reverse with rate 1 / rate.
    QNActionInterval* reverse() const override;
    float rate() const { return _rate; }
    void setRate(float rate) { _rate = rate; }

protected:
    QNActionEase* make() const override { return new QNEaseRateAction(); }
    void copyParametersTo(QNActionEase* e) const override;

    float _rate = 0;
};

#define QN_EASE_RATE_CLASS(Name)                                                 \
    class Name : public QNEaseRateAction {                                       \
    public:                                                                      \
        static Name* actionWithAction(QNActionInterval* action, float rate);     \
        Name* copy() const override { return static_cast<Name*>(QNActionEase::copy()); } \
                                                                                 \
    protected:                                                                   \
        QNActionEase* make() const override { return new Name(); }              \
        float ease(float t) override;                                            \
    };

QN_EASE_RATE_CLASS(QNEaseIn)
QN_EASE_RATE_CLASS(QNEaseOut)

class QNEaseInOut : public QNEaseRateAction {
public:
    static QNEaseInOut* actionWithAction(QNActionInterval* action, float rate);
    QNEaseInOut* copy() const override { return static_cast<QNEaseInOut*>(QNActionEase::copy()); }
    // Same rate: the curve is symmetric.
    QNActionInterval* reverse() const override;

protected:
    QNActionEase* make() const override { return new QNEaseInOut(); }
    float ease(float t) override;
};
#undef QN_EASE_RATE_CLASS

// An ease without parameters whose reverse is `Reverse` (or itself when the same class).
#define QN_EASE_CLASS(Name, Base)                                                \
    class Name : public Base {                                                   \
    public:                                                                      \
        static Name* actionWithAction(QNActionInterval* action);                 \
        Name* copy() const override { return static_cast<Name*>(QNActionEase::copy()); } \
        QNActionInterval* reverse() const override;                              \
                                                                                 \
    protected:                                                                   \
        QNActionEase* make() const override { return new Name(); }              \
        float ease(float t) override;                                            \
    };

QN_EASE_CLASS(QNEaseExponentialIn, QNActionEase)
QN_EASE_CLASS(QNEaseExponentialOut, QNActionEase)
QN_EASE_CLASS(QNEaseExponentialInOut, QNActionEase)
QN_EASE_CLASS(QNEaseSineIn, QNActionEase)
QN_EASE_CLASS(QNEaseSineOut, QNActionEase)
QN_EASE_CLASS(QNEaseSineInOut, QNActionEase)

class QNEaseElastic : public QNActionEase {
public:
    // Period 0.3.
    static QNEaseElastic* actionWithAction(QNActionInterval* action);
    static QNEaseElastic* actionWithAction(QNActionInterval* action, float period);
    bool initWithAction(QNActionInterval* action) override;
    bool initWithAction(QNActionInterval* action, float period);
    // The base class has none.
    QNActionInterval* reverse() const override { return nullptr; }
    float period() const { return _period; }
    void setPeriod(float period) { _period = period; }

protected:
    QNActionEase* make() const override { return new QNEaseElastic(); }
    void copyParametersTo(QNActionEase* e) const override;
    // `fresh` (owned, uninitialised) around the inner reverse, with this period, autoreleased.
    QNActionInterval* reverseAs(QNEaseElastic* fresh) const;

    float _period = 0.3f;
};

#define QN_EASE_ELASTIC_CLASS(Name)                                              \
    class Name : public QNEaseElastic {                                          \
    public:                                                                      \
        static Name* actionWithAction(QNActionInterval* action);                 \
        static Name* actionWithAction(QNActionInterval* action, float period);   \
        Name* copy() const override { return static_cast<Name*>(QNActionEase::copy()); } \
        QNActionInterval* reverse() const override;                              \
                                                                                 \
    protected:                                                                   \
        QNActionEase* make() const override { return new Name(); }              \
        float ease(float t) override;                                            \
    };

QN_EASE_ELASTIC_CLASS(QNEaseElasticIn)
QN_EASE_ELASTIC_CLASS(QNEaseElasticOut)
QN_EASE_ELASTIC_CLASS(QNEaseElasticInOut)
#undef QN_EASE_ELASTIC_CLASS

class QNEaseBounce : public QNActionEase {
public:
    static QNEaseBounce* actionWithAction(QNActionInterval* action);
    QNEaseBounce* copy() const override { return static_cast<QNEaseBounce*>(QNActionEase::copy()); }
    float bounceTime(float t) const;

protected:
    QNActionEase* make() const override { return new QNEaseBounce(); }
};

QN_EASE_CLASS(QNEaseBounceIn, QNEaseBounce)
QN_EASE_CLASS(QNEaseBounceOut, QNEaseBounce)
QN_EASE_CLASS(QNEaseBounceInOut, QNEaseBounce)
QN_EASE_CLASS(QNEaseBackIn, QNActionEase)
QN_EASE_CLASS(QNEaseBackOut, QNActionEase)
QN_EASE_CLASS(QNEaseBackInOut, QNActionEase)
#undef QN_EASE_CLASS
