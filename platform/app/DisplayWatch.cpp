/*
 * Decides whether a quit is held by a display that stopped answering, and runs the thread that
 * feeds that decision. The thread looks every 100 ms and builds a `Look`. It reads the main
 * thread's state and CPU time from /proc only while a quit is asked. It passes the `Look` to
 * `DisplayWatch::look`, logs the first "holds", and mirrors the verdict into
 * `quitWaitsForTheDisplay`. `start` and `stop` run on the main thread, and `gRunning` is the
 * thread's only handle.
 */
#include "platform/app/DisplayWatch.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "platform/app/TerminateSignals.h"
#include "platform/display/DisplayConnection.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Quit.h"

namespace platform {

DisplayWatch::Verdict DisplayWatch::look(const Look& now) {
    Verdict v;
    const bool held = now.quitAsked && now.unread > 0 && now.mainAsleep;
    if (!held || !_waiting || now.mainCpu != _cpu) {
        // Waiting starts now, or the main thread ran since: the display answered, or it was not the one.
        _waiting = held;
        _since = now.time;
        _cpu = now.mainCpu;
        // With patience 0 a restart falls through, and the verdict holds at once.
        if (!held || _patience > 0) return v;
    }
    v.holds = now.time - _since >= _patience;
    v.say = v.holds && !_said;
    _said = _said || v.say;
    return v;
}

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kLookEvery = std::chrono::milliseconds(100);

// Read by `start`, so only watches started later see a change.
double gPatience = DisplayWatch::kPatience;

struct Running {
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    std::thread thread;
};
Running* gRunning = nullptr;  // main thread

// The thread's state and CPU time (user + system ticks) from /proc; false when it cannot be read.
bool readThread(pid_t tid, char& state, uint64_t& cpu) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t name = stat.rfind(')');  // the thread's name may hold spaces and brackets
    if (name == std::string::npos) return false;
    std::istringstream fields(stat.substr(name + 1));
    std::string field;
    uint64_t utime = 0, stime = 0;
    // From the state (field 3) to stime (field 15).
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 3) state = field[0];
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    cpu = utime + stime;
    return bool(fields);
}

void watch(Running& running, pid_t main, double patience) {
    DisplayWatch decide(patience);
    const Clock::time_point origin = Clock::now();
    std::unique_lock<std::mutex> lock(running.mutex);
    // The lock is released only while waiting, so `stop` waits for a look in progress to end.
    while (!running.wake.wait_for(lock, kLookEvery, [&] { return running.stop; })) {
        DisplayWatch::Look look;
        look.time = std::chrono::duration<double>(Clock::now() - origin).count();
        look.quitAsked = terminateSignalReceived() != 0 || quitHasBegun();
        // Without a quit, `unread` stays -1 and `mainAsleep` stays false, so nothing holds.
        if (look.quitAsked) {  // nothing else is looked at before
            char state = 'R';
            look.mainAsleep = readThread(main, state, look.mainCpu) && (state == 'S' || state == 'D');
            look.unread = DisplayConnection::unreadOutput();
        }
        const DisplayWatch::Verdict verdict = decide.look(look);
        if (verdict.say)
            QNLog("brondix: the display does not answer; send the signal again to end it now (SIGTERM, SIGINT or "
                  "SIGHUP; the progress saved last is kept whole)");
        // Written only on a change of the verdict.
        if (verdict.holds != quitWaitsForTheDisplay()) setQuitWaitsForTheDisplay(verdict.holds);
    }
}

}  // namespace

void DisplayWatch::start() {
    if (gRunning) return;
    setQuitWaitsForTheDisplay(false);
    auto* running = new Running();
    // Only the thread id names the main thread's directory under /proc/self/task.
    const pid_t main = static_cast<pid_t>(syscall(SYS_gettid));
    running->thread = startThread("display watch", [running, main, patience = gPatience] {
        watch(*running, main, patience);
    });
    // When no thread started, `gRunning` stays null and nothing is watched.
    if (!running->thread.joinable()) {
        delete running;
        return;
    }
    gRunning = running;
}

void DisplayWatch::stop() {
    Running* running = gRunning;
    if (!running) return;
    // Cleared first, so a later `start` makes a new watch.
    gRunning = nullptr;
    {
        std::lock_guard<std::mutex> lock(running->mutex);
        running->stop = true;
    }
    running->wake.notify_all();
    running->thread.join();
    delete running;
    // Cleared after the join, so no hold outlives the thread.
    setQuitWaitsForTheDisplay(false);
}

void DisplayWatch::setPatience(double seconds) { gPatience = seconds < 0 ? kPatience : seconds; }

}  // namespace platform
