/*
 * Keeps a hash of per-target records, keyed by the target pointer and linked in insertion order
 * through hh, each holding an object array of actions. addAction finds or creates a record and
 * starts the action. update walks every record and steps each action of an unpaused target,
 * removing finished ones. Actions can be removed from inside a step, so update publishes the
 * record and action it is stepping through currentTarget and currentAction. The salvaged flags
 * then put off freeing them until update has moved on, and recoverFromThrow uses the same state
 * when a step throws.
 */
#include "engine/actions/QNActionManager.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include <uthash.h>

#include "engine/base/QNDirector.h"
#include "engine/actions/QNAction.h"
#include "engine/support/onThrow.h"
#include "engine/support/qnArray.h"
#include "platform/foundation/Log.h"

// One record per target. actions is created on the first add and kept even when emptied.
// actionIndex is update's cursor into it and currentAction the action being stepped;
// currentActionSalvaged marks that action as removed mid-step with an extra retain taken for it.
struct _hashElement {
    qnArray* actions;
    uint32_t actionIndex;
    bool currentActionSalvaged;
    bool paused;
    UT_hash_handle hh;
    NSObject* target;  // key (the full pointer), retained
    QNAction* currentAction;
};

QNActionManager* QNActionManager::sharedManager() { return QNDirector::sharedDirector()->actionManager(); }

bool QNActionManager::init() { return true; }

QNActionManager::~QNActionManager() { removeAllActions(); }

std::string QNActionManager::description() const {
    char buf[96];
    std::snprintf(buf, sizeof buf, "<%s = %p>", className().c_str(), static_cast<const void*>(this));
    return buf;
}

_hashElement* QNActionManager::elementFor(NSObject* target) const {
    _hashElement* element = nullptr;
    // HASH_FIND_PTR takes the key's address, so the pointer value itself is compared; a target
    // with no record gives null.
    HASH_FIND_PTR(targets, &target, element);
    return element;
}

void QNActionManager::deleteHashElement(_hashElement* element) {
    // Unlinked before anything is released: releases may run code that reaches the manager.
    HASH_DEL(targets, element);
    objectArrayFree(element->actions);
    NSObject* target = element->target;
    std::free(element);
    // The target is released last, after the record is freed, so nothing reads the record once
    // that release has run.
    target->release();
}

void QNActionManager::actionAllocWithHashElement(_hashElement* element) {
    // Starts at four slots and doubles when full, so the append that follows always has room; the
    // fifth action grows 4 to 8.
    if (!element->actions)
        element->actions = objectArrayNew(4);
    else if (element->actions->num == element->actions->max)
        objectArrayDoubleCapacity(element->actions);
}

void QNActionManager::addAction(QNAction* action, NSObject* target, bool paused) {
    if (!action || !target) return;
    // Stepped twice a frame or left behind on its old target otherwise.
    if (_hashElement* running = elementFor(action->originalTarget())) {
        // The check uses the record of the action's original target, whatever target it is being
        // added to now.
        if (objectArrayContains(running->actions, action)) {
            QNLog("quarnel: QNActionManager: %s is already running", action->description().c_str());
            return;
        }
    }
    _hashElement* element = elementFor(target);
    if (!element) {
        // calloc leaves actions null, actionIndex zero and both flags false. The target gets one
        // retain per record, not per action, and HASH_ADD_PTR puts the record last in the order
        // update walks.
        element = static_cast<_hashElement*>(std::calloc(1, sizeof(_hashElement)));
        element->paused = paused;
        element->target = target;
        target->retain();
        HASH_ADD_PTR(targets, target, element);
    }
    actionAllocWithHashElement(element);
    objectArrayAppend(element->actions, action);
    // An action that cannot start is not kept.
    OnThrow dropAction([this, action, element] {
        // The index is looked up again rather than kept from the append, since startWithTarget may
        // have added or removed actions on this record before throwing.
        const uint32_t i = objectArrayIndexOf(element->actions, action);
        if (i != QNNotFound) removeActionAtIndex(i, element);
    });
    action->startWithTarget(target);
}

void QNActionManager::removeActionAtIndex(uint32_t index, _hashElement* element) {
    NSObject* action = element->actions->arr[index];
    // The flag stops a second removal within the same step from taking another retain.
    if (action == element->currentAction && !element->currentActionSalvaged) {
        element->currentAction->retain();
        element->currentActionSalvaged = true;
    }
    objectArrayRemoveAt(element->actions, index);
    // Wraps at 0; the loop's increment brings it back.
    if (element->actionIndex >= index) element->actionIndex--;
    if (element->actions->num == 0) {
        // The record update is walking is only flagged; update frees it after reading its next
        // link.
        if (currentTarget == element)
            currentTargetSalvaged = true;
        else
            deleteHashElement(element);
    }
}

void QNActionManager::removeAllActions() {
    for (_hashElement* element = targets; element;) {
        // Read first because removeAllActionsFromTarget may free this record.
        _hashElement* next = static_cast<_hashElement*>(element->hh.next);
        removeAllActionsFromTarget(element->target);
        element = next;
    }
}

void QNActionManager::removeAllActionsFromTarget(NSObject* target) {
    if (!target) return;
    _hashElement* element = elementFor(target);
    if (!element) return;
    // The keep-alive retain is taken only while the current action is still in the array, since
    // only then does the removal below take it out.
    if (element->currentAction && objectArrayContains(element->actions, element->currentAction) &&
        !element->currentActionSalvaged) {
        element->currentAction->retain();
        element->currentActionSalvaged = true;
    }
    objectArrayRemoveAll(element->actions);
    if (currentTarget == element)
        currentTargetSalvaged = true;
    else
        deleteHashElement(element);
}

void QNActionManager::removeAction(QNAction* action) {
    if (!action) return;
    // An action whose original target has no record is ignored.
    _hashElement* element = elementFor(action->originalTarget());
    if (!element) return;
    const uint32_t i = objectArrayIndexOf(element->actions, action);
    if (i != QNNotFound) removeActionAtIndex(i, element);
}

void QNActionManager::removeActionByTag(int tag, NSObject* target) {
    _hashElement* element = elementFor(target);
    if (!element) return;
    for (uint32_t i = 0; i < element->actions->num; ++i) {
        auto* a = static_cast<QNAction*>(element->actions->arr[i]);
        // Only the first action with both this tag and this original target is removed; later
        // matches stay.
        if (a->tag() == tag && a->originalTarget() == target) {
            removeActionAtIndex(i, element);
            return;
        }
    }
}

QNAction* QNActionManager::getActionByTag(int tag, NSObject* target) const {
    _hashElement* element = elementFor(target);
    if (!element || !element->actions) return nullptr;
    for (uint32_t i = 0; i < element->actions->num; ++i) {
        auto* a = static_cast<QNAction*>(element->actions->arr[i]);
        if (a->tag() == tag) return a;
    }
    return nullptr;
}

uint32_t QNActionManager::numberOfRunningActionsInTarget(NSObject* target) const {
    _hashElement* element = elementFor(target);
    return element && element->actions ? element->actions->num : 0;
}

void QNActionManager::pauseTarget(NSObject* target) {
    // A target with no record is ignored, so pausing before any add does nothing and addAction's
    // paused argument decides.
    if (_hashElement* element = elementFor(target)) element->paused = true;
}

void QNActionManager::resumeTarget(NSObject* target) {
    if (_hashElement* element = elementFor(target)) element->paused = false;
}

QNActionManager::TargetSet QNActionManager::pauseAllRunningActions() {
    // Lists only targets this call paused, so resumeTargets leaves alone those paused beforehand;
    // the Ref entries keep them alive meanwhile.
    TargetSet paused;
    paused.reserve(50);
    for (_hashElement* element = targets; element; element = static_cast<_hashElement*>(element->hh.next)) {
        if (!element->paused) {
            element->paused = true;
            paused.emplace_back(element->target);
        }
    }
    return paused;
}

void QNActionManager::resumeTargets(const TargetSet& targetsToResume) {
    for (const auto& t : targetsToResume) resumeTarget(t.get());
}

void QNActionManager::update(float dt) {
    // Tidies the record and action being stepped if an exception leaves update.
    OnThrow recover([this] { recoverFromThrow(); });
    for (_hashElement* element = targets; element;) {
        currentTarget = element;
        currentTargetSalvaged = false;
        if (!element->paused) {
            // num is read again on each pass, since a step may add or remove actions on this
            // record.
            for (element->actionIndex = 0; element->actionIndex < element->actions->num; element->actionIndex++) {
                element->currentAction = static_cast<QNAction*>(element->actions->arr[element->actionIndex]);
                element->currentActionSalvaged = false;
                element->currentAction->step(dt);
                if (element->currentActionSalvaged) {
                    // Removed during its own step: the retain taken then is given back now.
                    element->currentAction->release();
                } else if (element->currentAction->isDone()) {
                    element->currentAction->stop();
                    QNAction* done = element->currentAction;
                    // Cleared before removeAction so the removal takes no keep-alive retain; if
                    // stop() already removed it, removeAction finds nothing.
                    element->currentAction = nullptr;
                    removeAction(done);
                    // Its stop() removed it (with its node's other actions): the retain taken
                    // then is given back now.
                    if (element->currentActionSalvaged) done->release();
                }
                element->currentAction = nullptr;
            }
        }
        // Read before the record can be freed. A salvaged record is freed only if still empty,
        // since actions may have been added back during the walk.
        _hashElement* next = static_cast<_hashElement*>(element->hh.next);
        if (currentTargetSalvaged && element->actions->num == 0) {
            currentTarget = nullptr;
            deleteHashElement(element);
        }
        element = next;
    }
    currentTarget = nullptr;
}

void QNActionManager::recoverFromThrow() {
    _hashElement* element = std::exchange(currentTarget, nullptr);
    currentTargetSalvaged = false;
    if (!element) return;
    QNAction* action = std::exchange(element->currentAction, nullptr);
    if (!action) {
        // No action was mid-step; the record goes only if empty.
        if (element->actions->num == 0) deleteHashElement(element);
        return;
    }
    if (std::exchange(element->currentActionSalvaged, false)) {
        // Removed during its own step: only the keep-alive reference is left to give back.
        action->release();
        if (element->actions->num == 0) deleteHashElement(element);
        return;
    }
    // The action that threw is dropped, without stop; its target goes when nothing else runs on it.
    const uint32_t i = objectArrayIndexOf(element->actions, action);
    if (i != QNNotFound)
        removeActionAtIndex(i, element);
    else if (element->actions->num == 0)
        deleteHashElement(element);
}
