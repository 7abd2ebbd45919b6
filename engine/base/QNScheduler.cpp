/*
 * Runs two kinds of scheduled work. Per-frame updates live in three doubly linked lists split by
 * the sign of their priority, and a uthash table keyed by target pointer finds each target's
 * entry. Timers live in a second hash that maps each target to an array of QNTimer objects. Each
 * update(dt) calls the updates from the negative list, then the zero list, then the positive list,
 * then ticks the timers of each unpaused target, and finally frees the updates marked for
 * deletion. While a tick runs, updateHashLocked turns update removal into marking, and the
 * currentTarget and currentTimer salvage flags keep the running timer and its entry alive until
 * its step ends. Hash entries retain their targets; timers do not.
 */
#include "engine/base/QNScheduler.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <typeinfo>
#include <unordered_set>
#include <utility>

#include <uthash.h>
#include <utlist.h>

#include "engine/base/QNDirector.h"
#include "engine/support/onThrow.h"
#include "engine/support/qnArray.h"

// One per target with a per-frame update. The list's head->prev is its tail.
struct _listEntry {
    _listEntry* prev;
    _listEntry* next;
    SEL_SCHEDULE updateMethod;
    NSObject* target;  // retained by the hash entry
    // Sort key inside updatesNeg and updatesPos; appendIn always stores 0 here.
    int priority;
    bool paused;
    // Set when the update is unscheduled during a tick; the entry stays linked and skipped until
    // the end-of-tick sweep unlinks and frees it.
    bool markedForDeletion;
};

// Maps a target to its list entry and to the address of the list head holding it, so removal can
// unlink from the right one of the three lists.
struct _hashUpdateEntry {
    _listEntry** list;
    _listEntry* entry;
    NSObject* target;  // key (the full pointer), retained
    UT_hash_handle hh;
};

struct _hashSelectorEntry {
    qnArray* timers;
    NSObject* target;  // key (the full pointer), retained
    // Slot of the running timer during update. unscheduleTimerMatching decrements it when a slot
    // at or before it is removed, so the loop's increment lands on the first timer not yet
    // visited.
    uint32_t timerIndex;
    QNTimer* currentTimer;
    // True when the running timer was removed from the array and got an extra retain, which update
    // releases after the timer's step.
    bool currentTimerSalvaged;
    bool paused;
    UT_hash_handle hh;
};

// ---- timers ----

void QNTimer::setupTimerWithInterval(float seconds, uint32_t repeat, float delay) {
    // -1 marks the timer as not started: its first update only zeroes the counters, so it never
    // fires on the tick it is first stepped.
    _elapsed = -1;
    _interval = seconds;
    _delay = delay;
    _useDelay = delay > 0;
    _repeat = repeat;
    // Only the exact QNTimerRepeatForever value means forever; any other count ends the timer.
    _runForever = repeat == QNTimerRepeatForever;
}

void QNTimer::update(float dt) {
    if (_elapsed == -1) {
        _elapsed = 0;
        _nTimesExecuted = 0;
        return;
    }
    // Forever without delay: the timer fires once the elapsed time reaches the interval, then
    // resets to 0 and drops the overshoot. With interval 0.5 and dt 1.2, it fires once and ends
    // the step at 0.
    if (_runForever && !_useDelay) {
        _elapsed += dt;
        if (_elapsed >= _interval) {
            trigger();
            _elapsed = 0;
        }
        return;
    }
    _elapsed += dt;
    if (_useDelay) {
        if (_elapsed >= _delay) {
            trigger();
            // The overshoot past the delay is carried into the interval count; with delay 1 and
            // elapsed 1.3, the timer starts the interval at 0.3.
            _elapsed = _elapsed - _delay;
            _nTimesExecuted += 1;
            _useDelay = false;
        }
    } else if (_elapsed >= _interval) {
        trigger();
        _elapsed = 0;
        _nTimesExecuted += 1;
    }
    // repeat counts firings after the first. With repeat 2, the counter reaches 1, 2, then 3, and
    // only 3 > 2 cancels, so the timer fires three times. A delayed first firing counts as one of
    // them.
    if (!_runForever && _nTimesExecuted > _repeat) cancel();
}

QNTimerTargetSelector* QNTimerTargetSelector::timerWithTarget(NSObject* target, SEL_SCHEDULE selector) {
    auto* t = new QNTimerTargetSelector();
    return autoreleasedIf(t, t->initWithTarget(target, selector));
}

QNTimerTargetSelector* QNTimerTargetSelector::timerWithTarget(NSObject* target, SEL_SCHEDULE selector,
                                                              float seconds) {
    auto* t = new QNTimerTargetSelector();
    return autoreleasedIf(t, t->initWithTarget(target, selector, seconds, QNTimerRepeatForever, 0));
}

bool QNTimerTargetSelector::initWithTarget(NSObject* target, SEL_SCHEDULE selector) {
    return initWithTarget(target, selector, 0, QNTimerRepeatForever, 0);
}

bool QNTimerTargetSelector::initWithTarget(NSObject* target, SEL_SCHEDULE selector, float seconds,
                                           uint32_t repeat, float delay) {
    _target = target;
    _selector = selector;
    setupTimerWithInterval(seconds, repeat, delay);
    return true;
}

void QNTimerTargetSelector::trigger() {
    // The callback receives the accumulated _elapsed, not dt, because trigger runs before _elapsed
    // is reset or reduced.
    if (_target && _selector) (_target->*_selector)(_elapsed);
}

void QNTimerTargetSelector::cancel() {
    // A timer made outside a scheduler cancels through the director's.
    QNScheduler* scheduler = _scheduler ? _scheduler : QNScheduler::sharedScheduler();
    // Timers are matched by selector within the target. Scheduling a repeated selector only
    // updates the existing timer, so at most one timer matches.
    scheduler->unscheduleSelector(_selector, _target);
}

std::string QNTimerTargetSelector::description() const {
    // A member pointer has no name at run time; its code address stands in for it.
    uintptr_t code = 0;
    // Copies the leading pointer-sized bytes of the member pointer's representation.
    std::memcpy(&code, &_selector, sizeof code);
    char buf[256];
    std::snprintf(buf, sizeof buf, "<%s = %p | target:%s selector:(%#lx)>", className().c_str(),
                  static_cast<const void*>(this), _target ? _target->className().c_str() : "(null)",
                  static_cast<unsigned long>(code));
    return buf;
}

QNTimerBlock* QNTimerBlock::timerWithTarget(NSObject* target, float seconds, const std::string& key, Block block) {
    auto* t = new QNTimerBlock();
    return autoreleasedIf(t, t->initWithTarget(target, seconds, QNTimerRepeatForever, 0, key, std::move(block)));
}

bool QNTimerBlock::initWithTarget(NSObject* target, float seconds, uint32_t repeat, float delay,
                                  const std::string& key, Block block) {
    _target = target;
    _key = key;
    _block = std::move(block);
    setupTimerWithInterval(seconds, repeat, delay);
    return true;
}

void QNTimerBlock::trigger() {
    if (_block) _block(_elapsed);
}

void QNTimerBlock::cancel() {
    QNScheduler* scheduler = _scheduler ? _scheduler : QNScheduler::sharedScheduler();
    // The key, scoped to the target, identifies the timer; scheduling the same key again only
    // changes its interval.
    scheduler->unscheduleBlockForKey(_key, _target);
}

std::string QNTimerBlock::description() const {
    char buf[128];
    std::snprintf(buf, sizeof buf, "<%s = %p | block>", className().c_str(), static_cast<const void*>(this));
    return buf;
}

// ---- scheduler ----

QNScheduler* QNScheduler::sharedScheduler() { return QNDirector::sharedDirector()->scheduler(); }

// The lists and hashes start empty through their member initialisers.
bool QNScheduler::init() {
    _timeScale = 1.0f;
    return true;
}

// Unscheduling everything releases each target retained by a hash entry.
QNScheduler::~QNScheduler() { unscheduleAll(); }

std::string QNScheduler::description() const {
    char buf[128];
    std::snprintf(buf, sizeof buf, "<%s = %p | timeScale = %0.2f >", className().c_str(),
                  static_cast<const void*>(this), _timeScale);
    return buf;
}

// The hash key is the pointer value itself, so lookup goes by object identity.
_hashSelectorEntry* QNScheduler::timerEntryFor(NSObject* target) const {
    _hashSelectorEntry* element = nullptr;
    HASH_FIND_PTR(hashForTimers, &target, element);
    return element;
}

_hashUpdateEntry* QNScheduler::updateEntryFor(NSObject* target) const {
    _hashUpdateEntry* element = nullptr;
    HASH_FIND_PTR(hashForUpdates, &target, element);
    return element;
}

void QNScheduler::removeHashElement(_hashSelectorEntry* element) {
    // Unlinked first: releasing the timers or the target may call back into the scheduler.
    HASH_DEL(hashForTimers, element);
    objectArrayFree(element->timers);
    NSObject* target = element->target;
    // The target is read before free because the element's memory is gone afterwards; release
    // comes last because it may destroy the target.
    std::free(element);
    target->release();
}

void QNScheduler::scheduleSelector(SEL_SCHEDULE selector, NSObject* target, float interval, bool paused) {
    scheduleSelector(selector, target, interval, QNTimerRepeatForever, 0, paused);
}

template <class Timer, class Match>
_hashSelectorEntry* QNScheduler::timerEntryForScheduling(NSObject* target, float interval, bool paused, Match match) {
    _hashSelectorEntry* element = timerEntryFor(target);
    if (!element) {
        // calloc zeroes timers, currentTimer, timerIndex and both salvage flags.
        element = static_cast<_hashSelectorEntry*>(std::calloc(1, sizeof(_hashSelectorEntry)));
        element->target = target;
        target->retain();
        HASH_ADD_PTR(hashForTimers, target, element);
        // Only a new entry takes the paused flag; an existing one keeps its own.
        element->paused = paused;
    }
    // Only a freshly made entry lacks an array. It gets one with room for 10 timers, and the
    // search for a duplicate is skipped.
    if (!element->timers) {
        element->timers = objectArrayNew(10);
        return element;
    }
    // dynamic_cast limits the match to the same timer class, so a selector timer and a block timer
    // never count as duplicates.
    for (uint32_t i = 0; i < element->timers->num; ++i) {
        auto* timer = dynamic_cast<Timer*>(element->timers->arr[i]);
        if (timer && match(timer)) {
            // Scheduled again: only the interval changes.
            timer->setInterval(interval);
            // nullptr tells the caller not to add a timer.
            return nullptr;
        }
    }
    objectArrayEnsureExtraCapacity(element->timers, 1);
    return element;
}

void QNScheduler::scheduleSelector(SEL_SCHEDULE selector, NSObject* target, float interval, uint32_t repeat,
                                   float delay, bool paused) {
    if (!selector || !target) return;
    _hashSelectorEntry* element = timerEntryForScheduling<QNTimerTargetSelector>(
        target, interval, paused, [selector](QNTimerTargetSelector* t) { return t->selector() == selector; });
    if (!element) return;
    auto* timer = new QNTimerTargetSelector();
    timer->initWithTarget(target, selector, interval, repeat, delay);
    // With _scheduler set, cancel goes through this scheduler instead of the director's.
    timer->_scheduler = this;
    objectArrayAppend(element->timers, timer);
    timer->release();
}

void QNScheduler::scheduleBlockForKey(const std::string& key, NSObject* target, float interval, uint32_t repeat,
                                      float delay, bool paused, QNTimerBlock::Block block) {
    if (!target) return;
    _hashSelectorEntry* element = timerEntryForScheduling<QNTimerBlock>(
        target, interval, paused, [&key](QNTimerBlock* t) { return t->key() == key; });
    if (!element) return;
    auto* timer = new QNTimerBlock();
    timer->initWithTarget(target, interval, repeat, delay, key, std::move(block));
    timer->_scheduler = this;
    objectArrayAppend(element->timers, timer);
    timer->release();
}

template <class Match>
void QNScheduler::unscheduleTimerMatching(NSObject* target, Match match) {
    // Only the first matching timer is removed, then the search stops.
    _hashSelectorEntry* element = timerEntryFor(target);
    if (!element || !element->timers) return;
    for (uint32_t i = 0; i < element->timers->num; ++i) {
        auto* timer = static_cast<QNTimer*>(element->timers->arr[i]);
        if (!match(timer)) continue;
        // The timer whose step is running is retained before it leaves the array, so it survives
        // its own callback; update releases it after the step.
        if (timer == element->currentTimer && !element->currentTimerSalvaged) {
            // The running timer finishes its step first.
            timer->retain();
            element->currentTimerSalvaged = true;
        }
        objectArrayRemoveAt(element->timers, i);
        // Unsigned wraparound is intended. If the running timer at slot 0 removes itself,
        // timerIndex wraps to its maximum, and the loop's ++ brings it back to 0, the slot the
        // next timer has moved into.
        if (element->timerIndex >= i) element->timerIndex--;
        if (element->timers->num == 0) {
            // An entry emptied while update is walking it is left for update to free, because
            // update still reads it after the timers run.
            if (currentTarget == element)
                currentTargetSalvaged = true;
            else
                removeHashElement(element);
        }
        return;
    }
}

void QNScheduler::unscheduleSelector(SEL_SCHEDULE selector, NSObject* target) {
    if (!target || !selector) return;
    unscheduleTimerMatching(target, [&](QNTimer* t) {
        auto* s = dynamic_cast<QNTimerTargetSelector*>(t);
        return s && s->selector() == selector;
    });
}

void QNScheduler::unscheduleBlockForKey(const std::string& key, NSObject* target) {
    if (!target) return;
    unscheduleTimerMatching(target, [&](QNTimer* t) {
        auto* b = dynamic_cast<QNTimerBlock*>(t);
        return b && b->key() == key;
    });
}

// Inserts the entry before the first entry with a strictly greater priority, so equal priorities
// keep registration order. Given 1, 3, 3, 5, a new 3 goes between the second 3 and 5.
void QNScheduler::priorityIn(_listEntry** list, NSObject* target, SEL_SCHEDULE updateMethod, int priority,
                             bool paused) {
    auto* entry = static_cast<_listEntry*>(std::calloc(1, sizeof(_listEntry)));
    entry->target = target;
    entry->updateMethod = updateMethod;
    entry->priority = priority;
    entry->paused = paused;
    entry->markedForDeletion = false;

    _listEntry* before = nullptr;
    for (_listEntry* e = *list; e; e = e->next) {
        if (priority < e->priority) {
            before = e;
            break;
        }
    }
    if (before) {
        DL_PREPEND_ELEM(*list, before, entry);
    } else {
        // No greater priority was found, so the entry becomes the tail.
        DL_APPEND(*list, entry);
    }

    // The hash entry, not the list entry, holds the retain on the target.
    auto* hashElement = static_cast<_hashUpdateEntry*>(std::calloc(1, sizeof(_hashUpdateEntry)));
    hashElement->target = target;
    target->retain();
    hashElement->list = list;
    hashElement->entry = entry;
    HASH_ADD_PTR(hashForUpdates, target, hashElement);
}

void QNScheduler::appendIn(_listEntry** list, NSObject* target, SEL_SCHEDULE updateMethod, bool paused) {
    auto* entry = static_cast<_listEntry*>(std::calloc(1, sizeof(_listEntry)));
    entry->target = target;
    entry->updateMethod = updateMethod;
    entry->priority = 0;
    entry->paused = paused;
    entry->markedForDeletion = false;
    DL_APPEND(*list, entry);

    auto* hashElement = static_cast<_hashUpdateEntry*>(std::calloc(1, sizeof(_hashUpdateEntry)));
    hashElement->target = target;
    target->retain();
    hashElement->list = list;
    hashElement->entry = entry;
    HASH_ADD_PTR(hashForUpdates, target, hashElement);
}

void QNScheduler::scheduleUpdateForTarget(NSObject* target, SEL_SCHEDULE updateMethod, int priority, bool paused) {
    if (!target || !updateMethod) return;
    // Each target has at most one update. Scheduling again ignores the new method, priority and
    // paused values.
    if (_hashUpdateEntry* existing = updateEntryFor(target)) {
        // A removal requested earlier in this tick is taken back; priority and pause stay.
        existing->entry->markedForDeletion = false;
        return;
    }
    // The sign of the priority picks the list. The zero list needs no sorting, so appendIn just
    // adds to its end.
    if (priority == 0)
        appendIn(&updates0, target, updateMethod, paused);
    else if (priority < 0)
        priorityIn(&updatesNeg, target, updateMethod, priority, paused);
    else
        priorityIn(&updatesPos, target, updateMethod, priority, paused);
}

void QNScheduler::removeUpdateFromHash(_listEntry* entry) {
    _hashUpdateEntry* element = updateEntryFor(entry->target);
    if (!element) return;
    // The entry's list is the one recorded in the hash element, not one derived from the priority.
    DL_DELETE(*element->list, element->entry);
    std::free(element->entry);
    HASH_DEL(hashForUpdates, element);
    NSObject* target = element->target;
    std::free(element);
    target->release();
}

void QNScheduler::unscheduleUpdateForTarget(NSObject* target) {
    if (!target) return;
    _hashUpdateEntry* element = updateEntryFor(target);
    if (!element) return;
    // During a tick the update loop holds next pointers into the lists, so the entry is only
    // marked and is unlinked later.
    if (updateHashLocked)
        element->entry->markedForDeletion = true;
    else
        removeUpdateFromHash(element->entry);
}

void QNScheduler::unscheduleAllForTarget(NSObject* target) {
    if (!target) return;
    if (_hashSelectorEntry* element = timerEntryFor(target)) {
        // Keep the target alive until its update is gone too: dropping the timer entry may
        // release the last reference held elsewhere.
        Ref<NSObject> keep(target);
        // The running timer is protected only if it is still in the array and not already
        // salvaged, so objectArrayRemoveAll cannot destroy it mid-step and it is never retained
        // twice.
        if (element->timers && element->currentTimer &&
            objectArrayContains(element->timers, element->currentTimer) && !element->currentTimerSalvaged) {
            element->currentTimer->retain();
            element->currentTimerSalvaged = true;
        }
        if (element->timers) objectArrayRemoveAll(element->timers);
        // Same deferral as in unscheduleTimerMatching when update is walking this entry.
        if (currentTarget == element)
            currentTargetSalvaged = true;
        else
            removeHashElement(element);
        unscheduleUpdateForTarget(target);
        return;
    }
    unscheduleUpdateForTarget(target);
}

void QNScheduler::unscheduleAllWithMinPriority(int minPriority) {
    // Every timer goes, whatever minPriority is; the priority limit applies only to updates. The
    // next pointer is read first because the entry may be freed.
    for (_hashSelectorEntry* element = hashForTimers; element;) {
        _hashSelectorEntry* next = static_cast<_hashSelectorEntry*>(element->hh.next);
        unscheduleAllForTarget(element->target);
        element = next;
    }
    auto sweep = [&](_listEntry* list, bool all) {
        for (_listEntry* e = list; e;) {
            // Read before the call because the entry is freed at once when no tick is running.
            _listEntry* next = e->next;
            if (all || e->priority >= minPriority) unscheduleUpdateForTarget(e->target);
            e = next;
        }
    };
    // updatesNeg holds only negative priorities and updates0 only zeros, so they are swept only
    // when minPriority can reach them. With minPriority 5, only entries of updatesPos with
    // priority 5 or more are removed.
    if (minPriority < 0) sweep(updatesNeg, false);
    if (minPriority <= 0) sweep(updates0, true);
    sweep(updatesPos, false);
}

void QNScheduler::pauseTarget(NSObject* target) {
    if (!target) return;
    if (_hashSelectorEntry* element = timerEntryFor(target)) element->paused = true;
    if (_hashUpdateEntry* element = updateEntryFor(target)) element->entry->paused = true;
}

void QNScheduler::resumeTarget(NSObject* target) {
    if (!target) return;
    if (_hashSelectorEntry* element = timerEntryFor(target)) element->paused = false;
    if (_hashUpdateEntry* element = updateEntryFor(target)) element->entry->paused = false;
}

bool QNScheduler::isTargetPaused(NSObject* target) const {
    if (!target) return false;
    // When a target has both kinds of entry the timer flag wins; the two can differ because each
    // keeps the paused value it was created with.
    if (_hashSelectorEntry* element = timerEntryFor(target)) return element->paused;
    if (_hashUpdateEntry* element = updateEntryFor(target)) return element->entry->paused;
    return false;
}

QNScheduler::TargetSet QNScheduler::pauseAllTargetsWithMinPriority(int minPriority) {
    TargetSet targets;
    targets.reserve(50);
    std::unordered_set<NSObject*> seen;
    // The seen set stops a target with both timers and an update from appearing twice.
    auto add = [&](NSObject* t) {
        if (seen.insert(t).second) targets.emplace_back(t);
    };
    for (_hashSelectorEntry* element = hashForTimers; element;
         element = static_cast<_hashSelectorEntry*>(element->hh.next)) {
        // As in unscheduling, timers are paused for every target regardless of minPriority.
        element->paused = true;
        add(element->target);
    }
    auto sweep = [&](_listEntry* list, bool all) {
        for (_listEntry* e = list; e; e = e->next) {
            if (all || e->priority >= minPriority) {
                e->paused = true;
                add(e->target);
            }
        }
    };
    if (minPriority < 0) sweep(updatesNeg, false);
    if (minPriority <= 0) sweep(updates0, true);
    sweep(updatesPos, false);
    return targets;
}

QNScheduler::TargetSet QNScheduler::scheduledTargets() const {
    TargetSet targets;
    std::unordered_set<NSObject*> seen;
    auto add = [&](NSObject* t) {
        if (seen.insert(t).second) targets.emplace_back(t);
    };
    for (_hashSelectorEntry* element = hashForTimers; element;
         element = static_cast<_hashSelectorEntry*>(element->hh.next))
        add(element->target);
    for (_listEntry* list : {updatesNeg, updates0, updatesPos})
        for (_listEntry* e = list; e; e = e->next) add(e->target);
    return targets;
}

void QNScheduler::resumeTargets(const TargetSet& targets) {
    // Resumes both the timers and the update of each target, whichever of them was paused.
    for (const auto& t : targets) resumeTarget(t.get());
}

void QNScheduler::update(float dt) {
    OnThrow recover([this] { recoverFromThrow(); });
    // While this flag is set, unscheduleUpdateForTarget marks entries instead of freeing list
    // nodes the loops below are walking.
    updateHashLocked = true;
    // The scale applies to updates and timers alike; at 0.5, a step of 0.016 becomes 0.008.
    if (_timeScale != 1.0f) dt *= _timeScale;

    // Each list head is re-read: a callback may have inserted at its front.
    for (_listEntry** list : {&updatesNeg, &updates0, &updatesPos}) {
        for (_listEntry* e = *list; e;) {
            _listEntry* next = e->next;
            // An update unscheduled earlier in this same tick is skipped even though it is still
            // linked.
            if (!e->paused && !e->markedForDeletion) (e->target->*(e->updateMethod))(dt);
            e = next;
        }
    }

    for (_hashSelectorEntry* element = hashForTimers; element;) {
        // Lets unscheduling inside a timer callback see that this entry is being walked and defer
        // freeing it.
        currentTarget = element;
        currentTargetSalvaged = false;
        if (!element->paused) {
            // timerIndex lives in the entry so removals made during callbacks can shift it. The
            // array size is re-read each pass because callbacks may add or remove timers.
            for (element->timerIndex = 0; element->timerIndex < element->timers->num; ++element->timerIndex) {
                element->currentTimer = static_cast<QNTimer*>(element->timers->arr[element->timerIndex]);
                element->currentTimerSalvaged = false;
                element->currentTimer->update(dt);
                // Drops the salvage retain taken when this timer was unscheduled during its own
                // step; this may destroy the timer.
                if (element->currentTimerSalvaged) element->currentTimer->release();
                element->currentTimer = nullptr;
            }
        }
        // next is read only after the timers ran, because callbacks may have changed the hash;
        // this entry may be freed just below.
        _hashSelectorEntry* next = static_cast<_hashSelectorEntry*>(element->hh.next);
        if (currentTargetSalvaged && element->timers->num == 0) {
            currentTarget = nullptr;
            removeHashElement(element);
        }
        element = next;
    }
    currentTarget = nullptr;

    // Deferred update removals are done now, after all three lists have been walked.
    for (_listEntry** list : {&updatesNeg, &updates0, &updatesPos}) {
        for (_listEntry* e = *list; e;) {
            _listEntry* next = e->next;
            if (e->markedForDeletion) removeUpdateFromHash(e);
            e = next;
        }
    }
    updateHashLocked = false;
}

void QNScheduler::recoverFromThrow() {
    // Finishes the interrupted timer entry the way the end of update would: it drops the salvage
    // retain and frees the entry if it was emptied.
    if (_hashSelectorEntry* element = std::exchange(currentTarget, nullptr)) {
        if (QNTimer* timer = std::exchange(element->currentTimer, nullptr)) {
            if (std::exchange(element->currentTimerSalvaged, false)) timer->release();
        }
        if (currentTargetSalvaged && element->timers->num == 0) removeHashElement(element);
    }
    currentTargetSalvaged = false;
    // The rest of the tick is skipped; removals asked for during it are done now.
    for (_listEntry** list : {&updatesNeg, &updates0, &updatesPos}) {
        for (_listEntry* e = *list; e;) {
            _listEntry* next = e->next;
            if (e->markedForDeletion) removeUpdateFromHash(e);
            e = next;
        }
    }
    // Clearing the lock lets later unscheduling free entries at once again; timerIndex needs no
    // reset because the next tick restarts it at 0.
    updateHashLocked = false;
}
