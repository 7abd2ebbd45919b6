/*
 * Implements LogBudget. admit decides, under the budget's mutex, whether a line is written: it
 * refuses hushed, exhausted and repeated lines and charges the rest to this budget and, for a
 * share, to its whole through charge. log and vlog format the line and pass it to logLine only
 * when it is admitted.
 */
#include "platform/foundation/LogBudget.h"

#include <cstdio>
#include <string>

#include "platform/foundation/Log.h"

namespace platform {

void LogBudget::hush() {
    std::lock_guard<std::mutex> lock(_mutex);
    _hushed = true;
}

// The caller already holds this budget's lock: admit holds its own mutex, or a share holds this
// whole's.
bool LogBudget::charge(size_t bytes) {
    if (_spentAll) {
        ++_held;
        return false;
    }
    // The first overrun sets _spentAll, so every later call only counts held lines.
    if (_spent + bytes > _bytes) {
        // Said once: past it the allowance stays spent.
        QNLog("%s: %s said %zu bytes; the rest are not said", _source, _what, _spent);
        _spentAll = true;
        ++_held;
        return false;
    }
    _spent += bytes;
    return true;
}

bool LogBudget::admit(std::string_view line) {
    std::lock_guard<std::mutex> lock(_mutex);
    if (_hushed) return false;
    if (_spentAll) {
        ++_held;
        return false;
    }
    // The hash is recorded before the allowance checks, so a line refused for its size counts as
    // already said when it repeats.
    if (!_said.insert(std::hash<std::string_view>{}(line)).second) return false;
    // An overrun of this budget's own allowance goes through charge, which logs the notice and
    // marks the budget spent.
    if (_spent + line.size() > _bytes) return charge(line.size());
    if (_whole) {
        std::lock_guard<std::mutex> wholeLock(_whole->_mutex);
        if (!_whole->charge(line.size())) {
            ++_held;
            return false;
        }
    }
    // Its own count grows only after the whole has accepted the line, so a line the whole refuses
    // costs this share nothing.
    _spent += line.size();
    return true;
}

void LogBudget::log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vlog(format, args);
    va_end(args);
}

void LogBudget::vlog(const char* format, va_list args) {
    // Most lines fit the buffer: formatted once (a selection says the same checks at every goal).
    char buffer[1024];
    va_list copy;
    va_copy(copy, args);
    // Formatting from a copy keeps args usable for a second pass.
    const int n = std::vsnprintf(buffer, sizeof buffer, format, copy);
    va_end(copy);
    if (n < 0) return;
    if (size_t(n) < sizeof buffer) {
        const std::string_view line(buffer, size_t(n));
        if (admit(line)) logLine(std::string(line));
        return;
    }
    // A longer line is formatted again into a string of exactly n bytes. Passing n + 1 covers the
    // terminator the string keeps past its size.
    std::string line(static_cast<size_t>(n), '\0');
    std::vsnprintf(line.data(), line.size() + 1, format, args);
    if (admit(line)) logLine(line);
}

size_t LogBudget::held() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _held;
}

size_t LogBudget::spent() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _spent;
}

}  // namespace platform
