#pragma once
// Reads of one file cut short, as a file rewritten while it is read or a folder with a stale size
// gives them: through platform::setFileStepHook, at the `at`-th read of an opening (1 = the first,
// counted afresh at each "open"), the next `times` openings find the end of the file there, or, when
// `change` is given, have it done to the file just before that read instead.
#include <cstring>
#include <functional>
#include <string>

#include "platform/foundation/Paths.h"

namespace testsupport {

class CutShortReads {
public:
    using Change = std::function<void(const std::string& path)>;
    CutShortReads(std::string path, int at, int times, Change change = {}) {
        state() = {std::move(path), at, times, std::move(change), 0, 0};
        platform::setFileStepHook(step);
    }
    ~CutShortReads() {
        platform::setFileStepHook(nullptr);
        state() = {};
    }
    CutShortReads(const CutShortReads&) = delete;
    CutShortReads& operator=(const CutShortReads&) = delete;
    // How many reads were cut (or changed) so far.
    int cut() const { return state().cut; }

private:
    struct State {
        std::string path;
        int at = 0;
        int times = 0;
        Change change;
        int reads = 0;
        int cut = 0;
    };
    static State& state() {
        static State s;
        return s;
    }
    static bool step(const char* name, const std::string& path) {
        State& s = state();
        if (path != s.path) return true;
        if (std::strcmp(name, "open") == 0) s.reads = 0;
        if (std::strcmp(name, "eof") != 0 || ++s.reads != s.at || s.times == 0) return true;
        --s.times;
        ++s.cut;
        if (!s.change) return false;
        // The change may read or write the file itself: not through this hook.
        platform::setFileStepHook(nullptr);
        s.change(path);
        platform::setFileStepHook(step);
        return true;
    }
};

}  // namespace testsupport
