/*
 * Routes each phase of the GL view's touches to registered handlers, keeping both handler lists in
 * ascending priority. touches() walks the targeted list once per touch. It records which handler
 * claimed a touch at Began, so that touch's later phases reach only that handler, and it takes
 * swallowed touches out of the set the standard handlers receive next. While a dispatch runs,
 * locked is set, and adds, removals, remove-all and priority changes go into queues and flags
 * instead of the lists; touches() applies them once both walks finish.
 */
#include "engine/input/QNTouchDispatcher.h"

#include <algorithm>

#include "engine/base/QNDirector.h"

namespace {
// Indexed by phase, so the order must match kQNTouchBegan through kQNTouchCancelled; a handler's
// enabledSelectors is tested against the entry for the phase being dispatched.
const unsigned int kPhaseBits[kQNTouchMax] = {kQNTouchSelectorBeganBit, kQNTouchSelectorMovedBit,
                                              kQNTouchSelectorEndedBit, kQNTouchSelectorCancelledBit};

// Ascending: a lower priority number is asked first. stable_sort uses it, so equal priorities keep
// their present order.
template <class H>
bool compareTouchHandlerPriority(const Ref<H>& a, const Ref<H>& b) {
    return a->priority() < b->priority();
}
}  // namespace

QNTouchDispatcher* QNTouchDispatcher::sharedDispatcher() { return QNDirector::sharedDirector()->touchDispatcher(); }

// The reserved capacities are only starting sizes; the vectors grow as delegates register.
bool QNTouchDispatcher::init() {
    targetedHandlers.reserve(8);
    standardHandlers.reserve(4);
    handlersToAdd.reserve(8);
    handlersToRemove.reserve(8);
    dispatchEvents = true;
    return true;
}

template <class H>
void QNTouchDispatcher::forceAddHandler(H* handler, std::vector<Ref<H>>& array) {
    // Before existing handlers of equal priority: the later registration is asked first.
    size_t i = 0;
    // Counts every handler of strictly lower priority; in a sorted list that is the index of the
    // first equal-or-higher one. Example: priorities [-1, 0, 0, 5] and a new 0 give i = 1, ahead
    // of both existing 0s.
    for (const Ref<H>& h : array)
        if (h->priority() < handler->priority()) ++i;
    array.insert(array.begin() + long(i), Ref<H>(handler));
}

void QNTouchDispatcher::addHandler(QNTouchHandler* handler) {
    // Used when queued additions are applied after a dispatch; a handler of neither kind is
    // dropped.
    if (auto* t = dynamic_cast<QNTargetedTouchHandler*>(handler))
        forceAddHandler(t, targetedHandlers);
    else if (auto* s = dynamic_cast<QNStandardTouchHandler*>(handler))
        forceAddHandler(s, standardHandlers);
}

void QNTouchDispatcher::addStandardDelegate(QNTouchAllAtOnceDelegate* delegate, int priority) {
    Ref<QNStandardTouchHandler> handler = QNStandardTouchHandler::handlerWithDelegate(delegate, priority);
    // No handler comes back for a null delegate or one that is not an NSObject, and then nothing
    // is registered.
    if (!handler) return;
    if (!locked) {
        forceAddHandler(handler.get(), standardHandlers);
    } else {
        // Removed and added again within one dispatch: the existing handler stays as it was.
        if (removeDelegateFromRemoveQueue(handler->delegate())) return;
        // The Ref keeps the new handler alive until touches() adds it. Nothing checks for
        // duplicates here or when unlocked, so a delegate already registered gets a second
        // handler.
        handlersToAdd.push_back(handler.get());
        toAdd = true;
    }
}

void QNTouchDispatcher::addTargetedDelegate(QNTouchOneByOneDelegate* delegate, int priority, bool swallowsTouches) {
    Ref<QNTargetedTouchHandler> handler =
        QNTargetedTouchHandler::handlerWithDelegate(delegate, priority, swallowsTouches);
    if (!handler) return;
    if (!locked) {
        forceAddHandler(handler.get(), targetedHandlers);
    } else {
        if (removeDelegateFromRemoveQueue(handler->delegate())) return;
        handlersToAdd.push_back(handler.get());
        toAdd = true;
    }
}

// Drops the first handler of this delegate from each list, so a delegate registered as both
// targeted and standard loses both.
void QNTouchDispatcher::forceRemoveDelegate(NSObject* delegate) {
    auto t = std::find_if(targetedHandlers.begin(), targetedHandlers.end(),
                          [&](const auto& h) { return h->delegate() == delegate; });
    if (t != targetedHandlers.end()) targetedHandlers.erase(t);
    auto s = std::find_if(standardHandlers.begin(), standardHandlers.end(),
                          [&](const auto& h) { return h->delegate() == delegate; });
    if (s != standardHandlers.end()) standardHandlers.erase(s);
}

bool QNTouchDispatcher::removeDelegateFromAddQueue(NSObject* delegate) {
    auto it = std::find_if(handlersToAdd.begin(), handlersToAdd.end(),
                           [&](const auto& h) { return h->delegate() == delegate; });
    if (it == handlersToAdd.end()) return false;
    handlersToAdd.erase(it);
    return true;
}

bool QNTouchDispatcher::removeDelegateFromRemoveQueue(NSObject* delegate) {
    auto it = std::find_if(handlersToRemove.begin(), handlersToRemove.end(),
                           [&](const auto& d) { return d.get() == delegate; });
    if (it == handlersToRemove.end()) return false;
    handlersToRemove.erase(it);
    return true;
}

void QNTouchDispatcher::removeDelegate(NSObject* delegate) {
    if (!delegate) return;
    if (!locked) {
        forceRemoveDelegate(delegate);
    } else {
        // Added and removed again within one dispatch: it never gets a handler.
        if (removeDelegateFromAddQueue(delegate)) return;
        handlersToRemove.push_back(delegate);
        toRemove = true;
    }
}

void QNTouchDispatcher::forceRemoveAllDelegates() {
    standardHandlers.clear();
    targetedHandlers.clear();
}

// The deferred wipe runs after queued additions, so handlers added during the same dispatch are
// cleared too.
void QNTouchDispatcher::removeAllDelegates() {
    if (!locked)
        forceRemoveAllDelegates();
    else
        toQuit = true;
}

// Searches targeted, then standard, then handlers still queued for adding, so a priority set
// mid-dispatch reaches a handler not yet in a list; a delegate queued for removal is still found.
QNTouchHandler* QNTouchDispatcher::findHandler(NSObject* delegate) const {
    for (const auto& h : targetedHandlers)
        if (h->delegate() == delegate) return h.get();
    for (const auto& h : standardHandlers)
        if (h->delegate() == delegate) return h.get();
    if (toAdd)
        for (const auto& h : handlersToAdd)
            if (h->delegate() == delegate) return h.get();
    return nullptr;
}

// stable_sort keeps the newest-first order that forceAddHandler gives equal priorities.
void QNTouchDispatcher::rearrangeHandlers() {
    std::stable_sort(targetedHandlers.begin(), targetedHandlers.end(),
                     compareTouchHandlerPriority<QNTargetedTouchHandler>);
    std::stable_sort(standardHandlers.begin(), standardHandlers.end(),
                     compareTouchHandlerPriority<QNStandardTouchHandler>);
}

void QNTouchDispatcher::setPriority(int priority, NSObject* delegate) {
    QNTouchHandler* handler = findHandler(delegate);
    if (!handler) return;
    handler->setPriority(priority);
    // The lists are being walked during a dispatch; they are re-sorted once it ends.
    if (locked)
        toRearrange = true;
    else
        rearrangeHandlers();
}

void QNTouchDispatcher::touches(const QNTouchSet& incoming, UIEvent* event, unsigned int idx) {
    if (idx >= kQNTouchMax) return;
    const QNTouchSet touchSet = incoming;  // callbacks cannot pull the set from under the walk
    // Held so a callback that releases the dispatcher cannot destroy it before the queued changes
    // are applied.
    Ref<QNTouchDispatcher> keepAlive(this);
    locked = true;

    const size_t targetedCount = targetedHandlers.size();
    const size_t standardCount = standardHandlers.size();
    // A separate set is needed only when targeted handlers can swallow touches that standard
    // handlers will read; otherwise the copied set goes to them as it is.
    const bool needsMutableSet = targetedCount && standardCount;
    QNTouchSet mutableTouches;
    if (needsMutableSet) mutableTouches = touchSet;
    const unsigned int phaseBit = kPhaseBits[idx];

    if (targetedCount > 0) {
        for (UITouch* touch : touchSet) {
            for (size_t i = 0; i < targetedHandlers.size(); ++i) {
                // The Ref copy keeps the handler alive through its delegate's callback.
                Ref<QNTargetedTouchHandler> handler = targetedHandlers[i];
                QNTouchOneByOneDelegate* delegate = handler->touchDelegate();
                std::vector<Ref<UITouch>>& claimed = handler->claimedTouches();
                bool claimedNow = false;
                // Every targeted handler is asked at Began, whatever its enabled bits; a true
                // answer records the claim.
                if (idx == kQNTouchBegan) {
                    claimedNow = delegate->qnTouchBegan(touch, event);
                    if (claimedNow) claimed.emplace_back(touch);
                } else {
                    auto it = std::find_if(claimed.begin(), claimed.end(), [&](const auto& c) { return c.get() == touch; });
                    // A later phase reaches only the handler that claimed the touch; the claim
                    // counts for swallowing even when that phase's callback bit is off.
                    if (it != claimed.end()) {
                        claimedNow = true;
                        if (handler->enabledSelectors() & int(phaseBit)) {
                            switch (idx) {
                                case kQNTouchMoved: delegate->qnTouchMoved(touch, event); break;
                                case kQNTouchEnded: delegate->qnTouchEnded(touch, event); break;
                                case kQNTouchCancelled: delegate->qnTouchCancelled(touch, event); break;
                            }
                        }
                        // Ended and Cancelled finish the touch, so the claimed list does not keep
                        // it.
                        if (phaseBit & (kQNTouchSelectorEndedBit | kQNTouchSelectorCancelledBit)) {
                            // Re-found: the callback cannot change this list, but stay exact.
                            auto again =
                                std::find_if(claimed.begin(), claimed.end(), [&](const auto& c) { return c.get() == touch; });
                            if (again != claimed.end()) claimed.erase(again);
                        }
                    }
                }
                // A swallowing claimant hides the touch from later targeted handlers and from
                // standard handlers. Example: set {A, B}, a swallowing handler claims A at Began,
                // and standard handlers receive {B}; without swallowing they receive {A, B}.
                if (claimedNow && handler->swallowsTouches()) {
                    if (needsMutableSet) {
                        auto m = std::find(mutableTouches.begin(), mutableTouches.end(), touch);
                        if (m != mutableTouches.end()) mutableTouches.erase(m);
                    }
                    break;
                }
            }
        }
    }

    const QNTouchSet& remaining = needsMutableSet ? mutableTouches : touchSet;
    // When every touch was swallowed, no standard handler is called for this phase.
    if (standardCount > 0 && !remaining.empty()) {
        for (size_t i = 0; i < standardHandlers.size(); ++i) {
            Ref<QNStandardTouchHandler> handler = standardHandlers[i];
            if (!(handler->enabledSelectors() & int(phaseBit))) continue;
            QNTouchAllAtOnceDelegate* delegate = handler->touchDelegate();
            switch (idx) {
                case kQNTouchBegan: delegate->qnTouchesBegan(remaining, event); break;
                case kQNTouchMoved: delegate->qnTouchesMoved(remaining, event); break;
                case kQNTouchEnded: delegate->qnTouchesEnded(remaining, event); break;
                case kQNTouchCancelled: delegate->qnTouchesCancelled(remaining, event); break;
            }
        }
    }

    // Cleared first, so addHandler and forceRemoveDelegate below change the lists directly.
    locked = false;

    // Order: additions, removals, a remove-all that also clears what was just added, then a
    // re-sort. Each queue is swapped out before use, so it ends empty.
    if (toAdd) {
        toAdd = false;
        std::vector<Ref<QNTouchHandler>> queued;
        queued.swap(handlersToAdd);
        for (const auto& h : queued) addHandler(h.get());
    }
    if (toRemove) {
        toRemove = false;
        std::vector<Ref<NSObject>> queued;
        queued.swap(handlersToRemove);
        for (const auto& d : queued) forceRemoveDelegate(d.get());
    }
    if (toQuit) {
        toQuit = false;
        forceRemoveAllDelegates();
    }
    if (toRearrange) {
        toRearrange = false;
        rearrangeHandlers();
    }
}

// With dispatchEvents off the phase is dropped, so earlier claims stay recorded until a later
// Ended or Cancelled is dispatched.
void QNTouchDispatcher::touchesBegan(const QNTouchSet& t, UIEvent* event) {
    if (dispatchEvents) touches(t, event, kQNTouchBegan);
}
void QNTouchDispatcher::touchesMoved(const QNTouchSet& t, UIEvent* event) {
    if (dispatchEvents) touches(t, event, kQNTouchMoved);
}
void QNTouchDispatcher::touchesEnded(const QNTouchSet& t, UIEvent* event) {
    if (dispatchEvents) touches(t, event, kQNTouchEnded);
}
void QNTouchDispatcher::touchesCancelled(const QNTouchSet& t, UIEvent* event) {
    if (dispatchEvents) touches(t, event, kQNTouchCancelled);
}
