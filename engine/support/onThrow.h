#pragma once
// Runs a repair when a scope is left by an exception, and only then: the per-frame loops use it
// to leave their bookkeeping as between two frames when a callback throws.
#include <exception>
#include <utility>

template <class F>
class OnThrow {
public:
    explicit OnThrow(F repair) : _repair(std::move(repair)) {}
    OnThrow(const OnThrow&) = delete;
    OnThrow& operator=(const OnThrow&) = delete;
    ~OnThrow() {
        if (std::uncaught_exceptions() > _pending) _repair();
    }

private:
    F _repair;
    int _pending = std::uncaught_exceptions();
};
