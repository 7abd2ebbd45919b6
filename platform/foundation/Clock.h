#pragma once
// The process's monotonic clock, in seconds. Code that measures time reads platform::clock(), so
// tests can install a ManualClock and step time by hand instead of sleeping.

namespace platform {

class Clock {
public:
    virtual ~Clock() = default;
    // Seconds on a monotonic scale (the origin is arbitrary but fixed for the process).
    virtual double now() const = 0;
};

// steady_clock, seconds since the process first asked.
class SystemClock : public Clock {
public:
    double now() const override;
};

// A clock that moves only when told to.
class ManualClock : public Clock {
public:
    explicit ManualClock(double start = 0) : _now(start) {}
    double now() const override { return _now; }
    void set(double t) { _now = t; }
    void advance(double dt) { _now += dt; }

private:
    double _now;
};

// The clock in force; the system clock unless one was installed.
Clock& clock();
// Installs a clock (not owned); nullptr restores the system clock. Main thread, before use.
void setClock(Clock* c);

// Installs a clock for the lifetime of a scope.
class ScopedClock {
public:
    explicit ScopedClock(Clock& c) { setClock(&c); }
    ~ScopedClock() { setClock(nullptr); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
};

}  // namespace platform
