/*
 * Builds the records the dispatcher keeps: the delegate, its priority and a bit mask of phases to
 * call, plus, for targeted handlers, the swallow flag and the touches claimed. The delegate
 * interface is cross-cast to NSObject, so init fails for a null delegate or one that is not an
 * NSObject.
 */
#include "engine/input/QNTouchHandler.h"

bool QNTouchHandler::initWithDelegate(NSObject* delegate, int priority) {
    if (!delegate) return false;
    _delegate = delegate;
    _priority = priority;
    // The base enables no phase; each subclass sets all bits once this succeeds.
    _enabledSelectors = 0;
    return true;
}

QNStandardTouchHandler* QNStandardTouchHandler::handlerWithDelegate(QNTouchAllAtOnceDelegate* delegate,
                                                                    int priority) {
    auto* h = new QNStandardTouchHandler();
    // The dispatcher treats a null result as failure and registers nothing.
    return autoreleasedIf(h, h->initWithDelegate(delegate, priority));
}

bool QNStandardTouchHandler::initWithDelegate(QNTouchAllAtOnceDelegate* delegate, int priority) {
    if (!QNTouchHandler::initWithDelegate(dynamic_cast<NSObject*>(delegate), priority)) return false;
    _touchDelegate = delegate;
    _enabledSelectors = kQNTouchSelectorAllBits;
    return true;
}

QNTargetedTouchHandler* QNTargetedTouchHandler::handlerWithDelegate(QNTouchOneByOneDelegate* delegate,
                                                                    int priority, bool swallowsTouches) {
    auto* h = new QNTargetedTouchHandler();
    return autoreleasedIf(h, h->initWithDelegate(delegate, priority, swallowsTouches));
}

bool QNTargetedTouchHandler::initWithDelegate(QNTouchOneByOneDelegate* delegate, int priority,
                                              bool swallowsTouches) {
    if (!QNTouchHandler::initWithDelegate(dynamic_cast<NSObject*>(delegate), priority)) return false;
    _touchDelegate = delegate;
    _swallowsTouches = swallowsTouches;
    // Room for two claims before the list grows.
    _claimedTouches.reserve(2);
    _enabledSelectors = kQNTouchSelectorAllBits;
    return true;
}
