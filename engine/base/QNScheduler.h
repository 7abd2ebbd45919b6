#pragma once
// The per-frame clock: per-frame updates in priority order (lower first) and timers per target,
// with pausing per target and a time scale. Callbacks may schedule and unschedule anything,
// themselves included; removals made during a tick are deferred or made safe. Targets are
// retained while they have timers or an update, so a target outlives its own callbacks.
#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/NSObject.h"

class QNScheduler;

// A member function taking the time step, called on its target.
using SEL_SCHEDULE = void (NSObject::*)(float);
template <class T>
SEL_SCHEDULE qnScheduleSelector(void (T::*method)(float)) {
    return static_cast<SEL_SCHEDULE>(method);
}

// Repeat count meaning forever.
inline constexpr uint32_t QNTimerRepeatForever = 4294967294u;

class QNTimer : public NSObject {
public:
    void setupTimerWithInterval(float seconds, uint32_t repeat, float delay);
    virtual void trigger() {}
    virtual void cancel() {}
    // One step: the first only starts the timer; it fires at most once per step.
    void update(float dt);
    float interval() const { return _interval; }
    void setInterval(float interval) { _interval = interval; }

protected:
    float _interval = 0;
    float _elapsed = -1;
    bool _runForever = false;
    bool _useDelay = false;
    uint32_t _nTimesExecuted = 0;
    uint32_t _repeat = 0;
    float _delay = 0;
    // The scheduler that runs this timer; cancelling goes through it.
    QNScheduler* _scheduler = nullptr;
    friend class QNScheduler;
};

class QNTimerTargetSelector : public QNTimer {
public:
    static QNTimerTargetSelector* timerWithTarget(NSObject* target, SEL_SCHEDULE selector);
    static QNTimerTargetSelector* timerWithTarget(NSObject* target, SEL_SCHEDULE selector, float seconds);
    bool initWithTarget(NSObject* target, SEL_SCHEDULE selector);
    bool initWithTarget(NSObject* target, SEL_SCHEDULE selector, float seconds, uint32_t repeat, float delay);
    SEL_SCHEDULE selector() const { return _selector; }
    NSObject* target() const { return _target; }
    void trigger() override;
    void cancel() override;
    std::string description() const override;

private:
    NSObject* _target = nullptr;  // not retained
    SEL_SCHEDULE _selector = nullptr;
};

class QNTimerBlock : public QNTimer {
public:
    using Block = std::function<void(float)>;
    static QNTimerBlock* timerWithTarget(NSObject* target, float seconds, const std::string& key, Block block);
    bool initWithTarget(NSObject* target, float seconds, uint32_t repeat, float delay, const std::string& key,
                        Block block);
    const std::string& key() const { return _key; }
    NSObject* target() const { return _target; }
    void trigger() override;
    void cancel() override;
    std::string description() const override;

private:
    Block _block;
    std::string _key;
    NSObject* _target = nullptr;  // not retained
};

struct _listEntry;
struct _hashUpdateEntry;
struct _hashSelectorEntry;

class QNScheduler : public NSObject {
public:
    using TargetSet = std::vector<Ref<NSObject>>;

    // The director's scheduler (older name).
    static QNScheduler* sharedScheduler();

    QNScheduler() = default;
    bool init();

    float timeScale() const { return _timeScale; }
    void setTimeScale(float timeScale) { _timeScale = timeScale; }

    // One tick with the frame's time step. When a callback throws, the rest of the tick is skipped
    // and the exception goes on to the caller; the scheduler stays usable.
    void update(float dt);

    void scheduleSelector(SEL_SCHEDULE selector, NSObject* target, float interval, uint32_t repeat, float delay,
                          bool paused);
    void scheduleSelector(SEL_SCHEDULE selector, NSObject* target, float interval, bool paused);
    // Older argument order: paused, repeat, delay.
    void scheduleSelector(SEL_SCHEDULE selector, NSObject* target, float interval, bool paused, uint32_t repeat,
                          float delay) {
        scheduleSelector(selector, target, interval, repeat, delay, paused);
    }
    void scheduleBlockForKey(const std::string& key, NSObject* target, float interval, uint32_t repeat, float delay,
                             bool paused, QNTimerBlock::Block block);
    void unscheduleSelector(SEL_SCHEDULE selector, NSObject* target);
    void unscheduleBlockForKey(const std::string& key, NSObject* target);

    // Registers target->update(dt) every tick. Lower priorities run first; equal ones in order
    // of registration.
    template <class T>
    void scheduleUpdateForTarget(T* target, int priority, bool paused) {
        scheduleUpdateForTarget(static_cast<NSObject*>(target), static_cast<SEL_SCHEDULE>(&T::update), priority,
                                paused);
    }
    void scheduleUpdateForTarget(NSObject* target, SEL_SCHEDULE updateMethod, int priority, bool paused);
    void unscheduleUpdateForTarget(NSObject* target);

    void unscheduleAllForTarget(NSObject* target);
    void unscheduleAllWithMinPriority(int minPriority);
    void unscheduleAll() { unscheduleAllWithMinPriority(INT_MIN); }
    // Older names.
    void unscheduleAllSelectorsForTarget(NSObject* target) { unscheduleAllForTarget(target); }
    void unscheduleAllSelectorsWithMinPriority(int minPriority) { unscheduleAllWithMinPriority(minPriority); }
    void unscheduleAllSelectors() { unscheduleAll(); }

    void pauseTarget(NSObject* target);
    void resumeTarget(NSObject* target);
    bool isTargetPaused(NSObject* target) const;
    TargetSet pauseAllTargetsWithMinPriority(int minPriority);
    TargetSet pauseAllTargets() { return pauseAllTargetsWithMinPriority(INT_MIN); }
    void resumeTargets(const TargetSet& targets);
    // Every target with a timer or an update, in no set order.
    TargetSet scheduledTargets() const;

    std::string description() const override;

protected:
    ~QNScheduler() override;

private:
    void priorityIn(_listEntry** list, NSObject* target, SEL_SCHEDULE updateMethod, int priority, bool paused);
    void appendIn(_listEntry** list, NSObject* target, SEL_SCHEDULE updateMethod, bool paused);
    void removeUpdateFromHash(_listEntry* entry);
    void removeHashElement(_hashSelectorEntry* element);
    void recoverFromThrow();
    _hashSelectorEntry* timerEntryFor(NSObject* target) const;
    // The target's timer entry, made when missing, with room for one more timer; nullptr when a
    // timer matching `match` exists already (its interval is then updated instead).
    template <class Timer, class Match>
    _hashSelectorEntry* timerEntryForScheduling(NSObject* target, float interval, bool paused, Match match);
    _hashUpdateEntry* updateEntryFor(NSObject* target) const;
    template <class Match>
    void unscheduleTimerMatching(NSObject* target, Match match);

    float _timeScale = 1.0f;
    _listEntry* updatesNeg = nullptr;
    _listEntry* updates0 = nullptr;
    _listEntry* updatesPos = nullptr;
    _hashUpdateEntry* hashForUpdates = nullptr;
    _hashSelectorEntry* hashForTimers = nullptr;
    _hashSelectorEntry* currentTarget = nullptr;
    bool currentTargetSalvaged = false;
    bool updateHashLocked = false;
};
