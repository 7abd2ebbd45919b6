#pragma once
// Runs actions: one element per target, in the order targets were added, each with its actions in
// the order they were added. Retains every target that has actions and every running action, so a
// node stays alive while it has actions. Actions and callbacks may add and remove actions during
// update(); the removed ones live until their own step returns.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/foundation/NSObject.h"

class QNAction;
struct _hashElement;

class QNActionManager : public NSObject {
public:
    using TargetSet = std::vector<Ref<NSObject>>;

    // The director's action manager (older name).
    static QNActionManager* sharedManager();

    QNActionManager() = default;
    bool init();
    std::string description() const override;

    // Starts the action on the target. A new target takes the paused flag; an existing one keeps
    // its own. An action that is already running is refused.
    void addAction(QNAction* action, NSObject* target, bool paused);
    void removeAllActions();
    // Drops without sending stop.
    void removeAllActionsFromTarget(NSObject* target);
    void removeAction(QNAction* action);
    void removeActionByTag(int tag, NSObject* target);
    // Compares tags only.
    QNAction* getActionByTag(int tag, NSObject* target) const;
    uint32_t numberOfRunningActionsInTarget(NSObject* target) const;
    void pauseTarget(NSObject* target);
    void resumeTarget(NSObject* target);
    TargetSet pauseAllRunningActions();
    void resumeTargets(const TargetSet& targets);

    // The per-frame step. An action that throws out of its step is dropped (without stop) and the
    // exception goes on to the caller; the manager stays usable.
    void update(float dt);

protected:
    ~QNActionManager() override;

private:
    _hashElement* elementFor(NSObject* target) const;
    void deleteHashElement(_hashElement* element);
    void actionAllocWithHashElement(_hashElement* element);
    void removeActionAtIndex(uint32_t index, _hashElement* element);
    void recoverFromThrow();

    _hashElement* targets = nullptr;
    _hashElement* currentTarget = nullptr;
    bool currentTargetSalvaged = false;
};
