/*
 * Logging test actions for composite and easing tests. make returns an autoreleased object, while
 * copy returns one already retained for the caller, matching copy's ownership. reverse appends "r"
 * to the name and shares the same log, so entries from forward and reversed runs can be told apart
 * in one list.
 */
#pragma once
// Recording actions for composite and easing tests: each writes "<name>+" on start, "<name><t>"
// on update and "<name>-" on stop into a shared log.
#include <sstream>
#include <string>
#include <vector>

#include "engine/actions/QNAction.h"

using EventLog = std::vector<std::string>;

// Uses default stream float formatting, so eventText("a", 0.5f) gives "a0.5" and eventText("a", 1)
// gives "a1".
inline std::string eventText(const std::string& name, float t) {
    std::ostringstream s;
    s << name << t;
    return s.str();
}

class LoggingInterval : public QNActionInterval {
public:
    static LoggingInterval* make(const std::string& name, float d, EventLog* log) {
        auto* a = new LoggingInterval();
        a->initWithDuration(d);
        a->name = name;
        a->log = log;
        return autoreleased(a);
    }
    // The autoreleased make result gets one extra reference, so the copy belongs to the caller.
    LoggingInterval* copy() const override { return make(name, _duration, log)->retainSelf(); }
    void startWithTarget(NSObject* target) override {
        QNActionInterval::startWithTarget(target);
        log->push_back(name + "+");
    }
    void update(float t) override {
        log->push_back(eventText(name, t));
        last = t;
    }
    void stop() override {
        log->push_back(name + "-");
        QNActionInterval::stop();
    }
    // Not retained: the caller gets an autoreleased reversed action with the same duration.
    LoggingInterval* reverse() const override { return make(name + "r", _duration, log); }
    LoggingInterval* retainSelf() {
        retain();
        return this;
    }
    std::string name;
    EventLog* log = nullptr;
    // Stays -100 until the first update writes a real t.
    float last = -100;
};

class LoggingInstant : public QNActionInstant {
public:
    static LoggingInstant* make(const std::string& name, EventLog* log) {
        auto* a = new LoggingInstant();
        a->init();
        a->name = name;
        a->log = log;
        return autoreleased(a);
    }
    LoggingInstant* copy() const override {
        LoggingInstant* a = make(name, log);
        a->retain();
        return a;
    }
    void startWithTarget(NSObject* target) override {
        QNActionInstant::startWithTarget(target);
        log->push_back(name + "+");
    }
    // Ignores t: an instant action's update is logged only as having happened.
    void update(float) override { log->push_back(name + "!"); }
    void stop() override {
        log->push_back(name + "-");
        QNActionInstant::stop();
    }
    std::string name;
    EventLog* log = nullptr;
};
