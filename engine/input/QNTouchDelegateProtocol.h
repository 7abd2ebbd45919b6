#pragma once
// The touch interfaces: the GL view's delegate (whole touch sets per phase) and the two kinds of
// handler delegates the touch dispatcher serves.
#include "platform/input/UITouch.h"

// A set of touches in the platform's order; each touch appears once.
using QNTouchSet = platform::TouchSet;

// Receives the platform's touches from the GL view.
class QNTouchDelegate {
public:
    virtual ~QNTouchDelegate() = default;
    virtual void touchesBegan(const QNTouchSet& touches, UIEvent* event) = 0;
    virtual void touchesMoved(const QNTouchSet& touches, UIEvent* event) = 0;
    virtual void touchesEnded(const QNTouchSet& touches, UIEvent* event) = 0;
    virtual void touchesCancelled(const QNTouchSet& touches, UIEvent* event) = 0;
};

// Targeted handlers: one touch at a time. Answering true from qnTouchBegan claims the touch; only
// a claimed touch's later phases come back. The other callbacks are optional (empty by default).
class QNTouchOneByOneDelegate {
public:
    virtual ~QNTouchOneByOneDelegate() = default;
    virtual bool qnTouchBegan(UITouch* touch, UIEvent* event) = 0;
    virtual void qnTouchMoved(UITouch*, UIEvent*) {}
    virtual void qnTouchEnded(UITouch*, UIEvent*) {}
    virtual void qnTouchCancelled(UITouch*, UIEvent*) {}
};

// Standard handlers: the set of touches no targeted handler swallowed. All callbacks optional.
class QNTouchAllAtOnceDelegate {
public:
    virtual ~QNTouchAllAtOnceDelegate() = default;
    virtual void qnTouchesBegan(const QNTouchSet&, UIEvent*) {}
    virtual void qnTouchesMoved(const QNTouchSet&, UIEvent*) {}
    virtual void qnTouchesEnded(const QNTouchSet&, UIEvent*) {}
    virtual void qnTouchesCancelled(const QNTouchSet&, UIEvent*) {}
};
