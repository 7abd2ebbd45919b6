#pragma once

#include <cstdarg>
#include <cstddef>

// For lines that outside input can cause at will (peer packets, datagrams, records): at most one
// line per interval of platform::clock() for each source. The lines held back are counted: the
// next line let through says how many, and so does a summary once the interval has passed
// (flushDue), or at once when the source closes or is reset (flush, and the destructor).

namespace platform {

class LogThrottle {
public:
    // `source` starts the summary line ("GameEngineBonjour"); a string that outlives the throttle.
    explicit LogThrottle(const char* source, double interval = 1.0) : _source(source), _interval(interval) {}
    ~LogThrottle() { flush(); }
    LogThrottle(const LogThrottle&) = delete;
    LogThrottle& operator=(const LogThrottle&) = delete;

    // How many lines were held back since the last one let through, or -1 when this one is held
    // back too (and counted). A caller that gets a count writes the line.
    long admit();
    // One line through admit(): the formatted text, and when lines were held back since the last,
    // " (and N more held back since the last line)".
    void log(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void vlog(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
    // Once the interval since the last line has passed and lines were held back: one summary line
    // "<source>: N more lines held back since the last line". It counts as the interval's line.
    void flushDue();
    // The summary line now, whatever the time, when lines were held back.
    void flush();
    long held() const { return _held; }

private:
    void summarise(double now);

    const char* _source;
    double _interval;
    double _last = 0;
    bool _logged = false;
    long _held = 0;
};

}  // namespace platform
