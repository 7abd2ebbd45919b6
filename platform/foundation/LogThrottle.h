#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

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

// For the lines one document from outside causes (a configuration, and what follows from it: the
// feeds it lists, the pictures it names, the checks of its campaigns), whatever it names and however
// often the same work is done again: each line once, and at most `bytes` of them in all, until the
// source is renewed for the next document. The line that passes the allowance is held back, and one
// line says so ("<source>: <what> said N bytes; the rest are not said"). Any thread.
class LogBudget {
public:
    // `source` and `what` are strings that outlive the budget ("GameEngineInterstitial",
    // "this configuration's checks").
    LogBudget(const char* source, const char* what, size_t bytes) : _source(source), _what(what), _bytes(bytes) {}
    LogBudget(const LogBudget&) = delete;
    LogBudget& operator=(const LogBudget&) = delete;

    // Afresh: every line may be said again, within the whole allowance.
    void renew();
    // renew() unless `document` is the one it was last renewed for; answers whether it renewed.
    bool renewFor(uint64_t document);
    // Nothing more is said until the next renewal (work done again on the same document).
    void hush();
    // Whether the line is to be written: not said since the renewal, within the allowance, not hushed.
    bool admit(std::string_view line);
    void log(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void vlog(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
    // Lines held back since the renewal for the allowance (not those said before, nor hushed ones).
    size_t held() const;

private:
    const char* _source;
    const char* _what;
    size_t _bytes;
    mutable std::mutex _mutex;
    uint64_t _document = 0;
    std::unordered_set<size_t> _said;  // hashes of the lines said
    size_t _spent = 0, _held = 0;
    bool _hushed = false;
};

// Text from outside as a line quotes it: whole up to `most` bytes; past that its first bytes, cut on
// a character's start, then "... (<n> bytes)". A list may name one long text at every entry for a
// byte each, and a line an entry would write it out every time. Control bytes and bytes that are no
// character are shown as escapes ("\n", "\r", "\t", "\x1b", "\u009b" for the 8-bit controls), which
// count toward `most`: a text can neither end the line and write one of its own, nor reach the
// terminal that shows the log.
std::string logText(const std::string& text, size_t most = 160);

}  // namespace platform
