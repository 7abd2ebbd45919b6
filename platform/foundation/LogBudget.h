#pragma once
// For the lines one document from outside causes (a configuration, and what follows from it: the
// feeds it lists, the pictures it names, the checks of its campaigns), whatever it names and however
// often the same work is done again: each line once, and at most a number of bytes of them in all.
// A budget lives as long as its document: the next document has budgets of its own. One may be a
// share of a larger one (the whole document's): a line it lets through counts toward both, so the
// document's lines stay within the whole however its shares add up. The line that passes an
// allowance is held back, and one line says so ("<source>: <what> said N bytes; the rest are not
// said"). Any thread.
#include <cstdarg>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_set>

namespace platform {

class LogBudget {
public:
    // `source` and `what` are strings that outlive the budget ("GameEngineInterstitial",
    // "this configuration's checks"); `whole`, when given, the budget this one is a share of.
    LogBudget(const char* source, const char* what, size_t bytes, std::shared_ptr<LogBudget> whole = nullptr)
        : _source(source), _what(what), _bytes(bytes), _whole(std::move(whole)) {}
    LogBudget(const LogBudget&) = delete;
    LogBudget& operator=(const LogBudget&) = delete;

    // Nothing more is said through it (work done again on the same document).
    void hush();
    // Whether the line is to be written: not said through it before, within its allowance and its
    // whole's, not hushed.
    bool admit(std::string_view line);
    void log(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void vlog(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
    // Lines held back for an allowance (not those said before, nor hushed ones).
    size_t held() const;
    // Bytes of the lines said through it (its shares' too).
    size_t spent() const;

private:
    // Counts `bytes` toward the allowance; false, with the line saying so the first time, when it is spent.
    bool charge(size_t bytes);

    const char* _source;
    const char* _what;
    size_t _bytes;
    std::shared_ptr<LogBudget> _whole;
    mutable std::mutex _mutex;  // a share's is taken before its whole's
    std::unordered_set<size_t> _said;  // hashes of the lines said through it
    size_t _spent = 0, _held = 0;
    bool _spentAll = false, _hushed = false;
};

}  // namespace platform
