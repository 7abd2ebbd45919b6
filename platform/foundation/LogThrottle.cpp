#include "platform/foundation/LogThrottle.h"

#include <cstdarg>
#include <cstdio>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"

namespace platform {

long LogThrottle::admit() {
    const double now = clock().now();
    if (_logged && now - _last < _interval) {
        ++_held;
        return -1;
    }
    _logged = true;
    _last = now;
    const long held = _held;
    _held = 0;
    return held;
}

void LogThrottle::log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vlog(format, args);
    va_end(args);
}

void LogThrottle::vlog(const char* format, va_list args) {
    const long held = admit();
    if (held < 0) return;
    char line[512];
    std::vsnprintf(line, sizeof line, format, args);
    if (held == 0) QNLog("%s", line);
    else QNLog("%s (and %ld more held back since the last line)", line, held);
}

void LogThrottle::flushDue() {
    if (_held == 0) return;
    const double now = clock().now();
    if (now - _last >= _interval) summarise(now);
}

void LogThrottle::flush() {
    if (_held > 0) summarise(clock().now());
}

void LogThrottle::summarise(double now) {
    QNLog("%s: %ld more lines held back since the last line", _source, _held);
    _held = 0;
    // The summary is this interval's line: the next one waits its turn like any other.
    _logged = true;
    _last = now;
}

void LogBudget::renew() {
    std::lock_guard<std::mutex> lock(_mutex);
    _said.clear();
    _spent = 0;
    _held = 0;
    _hushed = false;
}

bool LogBudget::renewFor(uint64_t document) {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (document == _document) return false;
        _document = document;
    }
    renew();
    return true;
}

void LogBudget::hush() {
    std::lock_guard<std::mutex> lock(_mutex);
    _hushed = true;
}

bool LogBudget::admit(std::string_view line) {
    std::lock_guard<std::mutex> lock(_mutex);
    if (_hushed) return false;
    if (_spent > _bytes) {
        ++_held;
        return false;
    }
    if (!_said.insert(std::hash<std::string_view>{}(line)).second) return false;
    if (_spent + line.size() > _bytes) {
        // Said once: past it the budget stays spent until renewed.
        QNLog("%s: %s said %zu bytes; the rest are not said", _source, _what, _spent);
        _spent = _bytes + 1;
        ++_held;
        return false;
    }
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
    const int n = std::vsnprintf(buffer, sizeof buffer, format, copy);
    va_end(copy);
    if (n < 0) return;
    if (size_t(n) < sizeof buffer) {
        const std::string_view line(buffer, size_t(n));
        if (admit(line)) logLine(std::string(line));
        return;
    }
    std::string line(static_cast<size_t>(n), '\0');
    std::vsnprintf(line.data(), line.size() + 1, format, args);
    if (admit(line)) logLine(line);
}

size_t LogBudget::held() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _held;
}

namespace {

// The length of the character at `at`, or 0 when the bytes there are none: a continuation byte
// alone, a sequence cut short, an overlong form, a surrogate, past U+10FFFF.
size_t characterLength(const std::string& s, size_t at) {
    const auto c = static_cast<unsigned char>(s[at]);
    size_t n = 0;
    uint32_t code = 0;
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        code = c & 0x07;
    } else {
        return 0;
    }
    if (s.size() - at < n) return 0;
    for (size_t i = 1; i < n; ++i) {
        const auto d = static_cast<unsigned char>(s[at + i]);
        if ((d & 0xC0) != 0x80) return 0;
        code = code << 6 | (d & 0x3F);
    }
    if (n == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) return 0;
    if (n == 4 && (code < 0x10000 || code > 0x10FFFF)) return 0;
    return n;
}

}  // namespace

std::string logText(const std::string& text, size_t most) {
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        const auto c = static_cast<unsigned char>(text[at]);
        const size_t n = characterLength(text, at);
        char escaped[8];
        std::string_view piece(text.data() + at, n);
        if (n == 0) {
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            piece = escaped;
        } else if (n == 1 && (c < 0x20 || c == 0x7F)) {
            const char* named = c == '\n' ? "\\n" : c == '\r' ? "\\r" : c == '\t' ? "\\t" : nullptr;
            if (named) std::snprintf(escaped, sizeof escaped, "%s", named);
            else std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            piece = escaped;
        } else if (n == 2 && c == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0) {
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(text[at + 1]));
            piece = escaped;
        }
        if (out.size() + piece.size() > most) break;
        out += piece;
        at += n ? n : 1;
    }
    if (at < text.size()) out += "... (" + std::to_string(text.size()) + " bytes)";
    return out;
}

}  // namespace platform
