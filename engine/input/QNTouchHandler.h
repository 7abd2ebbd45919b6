#pragma once
// One registration at the touch dispatcher: the delegate (retained while registered), its priority
// and the phases it takes. Targeted handlers also keep the touches their delegate claimed.
#include <vector>

#include "engine/input/QNTouchDelegateProtocol.h"
#include "platform/foundation/NSObject.h"

// Phase bits of enabledSelectors.
enum {
    kQNTouchSelectorBeganBit = 1 << 0,
    kQNTouchSelectorMovedBit = 1 << 1,
    kQNTouchSelectorEndedBit = 1 << 2,
    kQNTouchSelectorCancelledBit = 1 << 3,
    kQNTouchSelectorAllBits = kQNTouchSelectorBeganBit | kQNTouchSelectorMovedBit | kQNTouchSelectorEndedBit |
                              kQNTouchSelectorCancelledBit,
};

class QNTouchHandler : public NSObject {
public:
    // The delegate object; the dispatcher matches registrations by it.
    NSObject* delegate() const { return _delegate.get(); }
    void setDelegate(NSObject* delegate) { _delegate = delegate; }
    int priority() const { return _priority; }
    void setPriority(int priority) { _priority = priority; }
    int enabledSelectors() const { return _enabledSelectors; }
    void setEnabledSelectors(int bits) { _enabledSelectors = bits; }

protected:
    QNTouchHandler() = default;
    ~QNTouchHandler() override = default;
    bool initWithDelegate(NSObject* delegate, int priority);

    Ref<NSObject> _delegate;
    int _priority = 0;
    int _enabledSelectors = 0;
};

// Optional callbacks are empty by default, so a handler takes every phase; calling an empty
// callback is the same as skipping it.
class QNStandardTouchHandler : public QNTouchHandler {
public:
    static QNStandardTouchHandler* handlerWithDelegate(QNTouchAllAtOnceDelegate* delegate, int priority);
    QNStandardTouchHandler() = default;
    // Fails when the delegate is not an engine object (it could not be retained).
    bool initWithDelegate(QNTouchAllAtOnceDelegate* delegate, int priority);
    QNTouchAllAtOnceDelegate* touchDelegate() const { return _touchDelegate; }

protected:
    ~QNStandardTouchHandler() override = default;

private:
    QNTouchAllAtOnceDelegate* _touchDelegate = nullptr;
};

class QNTargetedTouchHandler : public QNTouchHandler {
public:
    static QNTargetedTouchHandler* handlerWithDelegate(QNTouchOneByOneDelegate* delegate, int priority,
                                                       bool swallowsTouches);
    QNTargetedTouchHandler() = default;
    bool initWithDelegate(QNTouchOneByOneDelegate* delegate, int priority, bool swallowsTouches);
    QNTouchOneByOneDelegate* touchDelegate() const { return _touchDelegate; }

    bool swallowsTouches() const { return _swallowsTouches; }
    void setSwallowsTouches(bool swallows) { _swallowsTouches = swallows; }
    // Touches this handler's delegate claimed and that have not ended yet (retained).
    std::vector<Ref<UITouch>>& claimedTouches() { return _claimedTouches; }

protected:
    ~QNTargetedTouchHandler() override = default;

private:
    QNTouchOneByOneDelegate* _touchDelegate = nullptr;
    bool _swallowsTouches = false;
    std::vector<Ref<UITouch>> _claimedTouches;
};
