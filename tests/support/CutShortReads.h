#pragma once
// Reads of one file cut short, as a file rewritten while it is read or a folder with a stale size
// gives them: through platform::setFileStepHook, at the `at`-th read of an opening (1 = the first,
// counted afresh at each "open"), the next `times` openings find the end of the file there, or, when
// `change` is given, have it done to the file just before that read instead.
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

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

// Writes `bytes` over the file in place, as `cat >` does; `keepTimes` sets its times back to what
// they were, as `cp -p` or `rsync -t --inplace` do, so that only the change time tells. A file
// system's clock may tick coarsely (milliseconds on older kernels), and a rewrite within one tick
// would keep every time: the file's mode is set again until its change time has moved on.
inline void rewriteInPlace(const std::string& path, const std::string& bytes, bool keepTimes = false) {
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0) return;
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return;
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += size_t(n);
    }
    ::close(fd);
    if (keepTimes) {
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
    for (struct stat now {}; ::stat(path.c_str(), &now) == 0 && now.st_ctim.tv_sec == before.st_ctim.tv_sec &&
                             now.st_ctim.tv_nsec == before.st_ctim.tv_nsec;)
        ::chmod(path.c_str(), before.st_mode & 07777);
}

inline void rewriteWithTimesKept(const std::string& path, const std::string& bytes) { rewriteInPlace(path, bytes, true); }

}  // namespace testsupport
