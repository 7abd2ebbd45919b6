// Plays seeded whole matches headless, with no drawing, in every mode, and checks after every frame
// what must always hold. The first broken rule prints one line (mode, seed, frame and the values
// that broke it) and the program exits 1; `match_soak --modes <mode> --seeds <seed>` replays it.
//
//   match_soak [--seeds A-B] [--modes LIST] [--jobs N] [--training-frames N] [--verbose]
//
// LIST is a comma list of modes: normal-dD-lL (both sides played by the computer), player-dD-lL (a
// quick match against a scripted player), street-dD-lL (both sides computer, five a side) with
// difficulty D 0-2 and match length L 0-3, and training (the scripted player, no clock). The groups
// normal, player and street stand for their twelve modes, all for every mode. Every seed of the
// range is played in every mode listed; each match runs in a child process, N at a time, under a
// time limit: a match stuck inside a frame, or far slower than its frame bound, is killed and fails.
// The rules and the frame bounds are in SoakRules.h.
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "framework/services/GameEngineStorage.h"
#include "game/match/CGGame.h"
#include "game/match/CGMatchServices.h"
#include "game/match/CGOptions.h"
#include "platform/foundation/Random.h"
#include "tools/soak/SoakRules.h"

namespace {

// The time limit of a match process (see main). Counted in the process's own CPU time, so a run
// starved by a busy machine (the tests beside it in CI) is not taken for a hang; a process that
// burns no CPU and completes no frame (blocked) is caught by the wall-clock stall.
constexpr double kStallSeconds = 10;
constexpr double kBlockedSeconds = 120;
constexpr double kGraceSeconds = 30;
constexpr double kFloorFramesPerSecond = 1000;

// --- Modes --------------------------------------------------------------------------------------
using soak::Kind;

struct Mode {
    std::string name;
    Kind kind;
    int difficulty = 0;
    int length = 0;
};

std::vector<Mode> allModes() {
    std::vector<Mode> modes;
    const struct {
        const char* name;
        Kind kind;
    } kinds[] = {{"normal", Kind::Normal}, {"player", Kind::Player}, {"street", Kind::Street}};
    for (const auto& k : kinds)
        for (int d = 0; d <= 2; ++d)
            for (int l = 0; l <= 3; ++l)
                modes.push_back({std::string(k.name) + "-d" + std::to_string(d) + "-l" + std::to_string(l), k.kind, d, l});
    // Training plays on the easy level, as its menu sets it.
    modes.push_back({"training", Kind::Training, 0, 0});
    return modes;
}

bool selectModes(const std::string& list, std::vector<Mode>& out) {
    const std::vector<Mode> all = allModes();
    std::stringstream in(list);
    std::string item;
    while (std::getline(in, item, ',')) {
        bool found = false;
        for (const Mode& m : all) {
            const bool group = item == "all" || m.name.rfind(item + "-", 0) == 0;
            if (group || m.name == item) {
                found = true;
                if (std::none_of(out.begin(), out.end(), [&](const Mode& o) { return o.name == m.name; })) out.push_back(m);
            }
        }
        if (!found) {
            std::fprintf(stderr, "match_soak: unknown mode \"%s\"\n", item.c_str());
            return false;
        }
    }
    return !out.empty();
}

// --- The outside world of a match ---------------------------------------------------------------
class SilentServices : public CGMatchServices {
public:
    void playEffect(const std::string&, float, float, float, bool) override {}
    void unlockAchievement(const std::string&) override {}
    void submitScore(int64_t, const std::string&) override {}
    void showInterstitial(NSObject*, const std::string&, int) override {}
    void startRecording() override {}
    void stopRecording() override {}
};

// The overlay's share of a frame for a player who runs, passes and shoots at random: the stick
// holds a direction (or rests) for a while, and now and then a button is tapped or held.
class ScriptedPlayer {
public:
    ScriptedPlayer(CGGame& g, unsigned seed) : _g(g), _random(seed * 2654435761u + 17) {}

    void frame() {
        if (_g.button1 > 0) _g.button1 += 1;
        if (_g.button2 > 0) _g.button2 += 1;
        if (--_stickFrames <= 0) {
            _stickFrames = 10 + int(draw() * 110);
            if (draw() < 0.2) {
                _g.controllerStick(0, 0);
            } else {
                const double a = draw() * 6.283185307179586;
                _g.controllerStick(float(std::cos(a)), float(std::sin(a)));
            }
        }
        int& held = _button == 1 ? _g.button1 : _g.button2;
        if (_button && held >= _holdFor) {
            _g.buttonPressTime = held;
            held = -1;
            (_button == 1 ? _g.button2 : _g.button1) = 0;
            _button = 0;
        } else if (!_button && _g.button1 <= 0 && _g.button2 <= 0 && draw() < 1.0 / 40) {
            _button = draw() < 0.7 ? 1 : 2;
            _holdFor = 1 + int(draw() * 50);
            (_button == 1 ? _g.button1 : _g.button2) = 1;
        }
    }

private:
    double draw() { return double(_random.next()) / 2147483648.0; }

    CGGame& _g;
    platform::AdditiveRandom _random;
    int _stickFrames = 0;
    int _button = 0;
    int _holdFor = 0;
};

// --- One match ----------------------------------------------------------------------------------
struct Result {
    long frames;
    long bound;  // the full-time bound at the end (training: its length)
    int longestWait, longestWaitBound;
    int failed;
};

void setOptions(const Mode& m, unsigned seed) {
    team1 = int(seed % 22);
    team2 = int((seed % 22 + 1 + seed / 22 % 21) % 22);
    team1Away = team2Away = 0;
    soundOn = 0;
    quickMode = m.kind == Kind::Player;
    demoMode = m.kind == Kind::Normal || m.kind == Kind::Street;
    streetMode = m.kind == Kind::Street;
    trainingMode = m.kind == Kind::Training;
    matchDifficulty = m.difficulty;
    gameLength = m.length;
    autoRun = 0;
}

// What a running match shows its parent: the frames stepped and its current frame bound.
struct Progress {
    std::atomic<long> frame{0};
    std::atomic<long> bound{0};
};

Result playMatch(const Mode& m, unsigned seed, long trainingFrames, Progress& progress) {
    SilentServices services;
    setMatchServices(&services);
    auto store = Ref<GameEngineStorage>::adopt(new GameEngineStorage());
    store->initWithDictionary(platform::PlistValue::makeDict());
    gameEngineStorage = store.get();
    setOptions(m, seed);
    platform::qnSrandom(seed);

    auto g = std::make_unique<CGGame>();
    g->reset();
    g->setupMatch(nullptr);
    const bool training = m.kind == Kind::Training;
    std::unique_ptr<ScriptedPlayer> player;
    if (m.kind == Kind::Player || training) player = std::make_unique<ScriptedPlayer>(*g, seed);
    soak::Rules rules(*g, m.kind);

    long n = 0;
    for (;;) {
        ++n;
        if (player) player->frame();
        g->step();
        std::string fault = rules.check();
        const long bound = training ? trainingFrames : rules.fullTimeBound();
        progress.frame.store(n, std::memory_order_relaxed);
        progress.bound.store(bound, std::memory_order_relaxed);
        if (fault.empty() && !training && n > bound)
            fault = "no full time after " + std::to_string(n) + " frames (bound " + std::to_string(bound) + ")";
        if (!fault.empty()) {
            std::printf("match_soak: FAIL mode=%s seed=%u frame=%ld period=%d time=%.0f: %s\n", m.name.c_str(), seed, n,
                        g->period, double(g->time), fault.c_str());
            std::fflush(stdout);
            return {n, bound, rules.longestWait, rules.longestWaitBound, 1};
        }
        if (training ? n >= trainingFrames : g->period == 2 && g->end >= 120) break;
    }
    const Result result{n, training ? trainingFrames : rules.fullTimeBound(), rules.longestWait, rules.longestWaitBound, 0};
    g.reset();
    gameEngineStorage = nullptr;
    setMatchServices(nullptr);
    return result;
}

bool parseSeeds(const char* text, unsigned& first, unsigned& last) {
    char* end = nullptr;
    first = unsigned(std::strtoul(text, &end, 10));
    if (end == text) return false;
    last = first;
    if (*end == '-') {
        const char* rest = end + 1;
        last = unsigned(std::strtoul(rest, &end, 10));
        if (end == rest) return false;
    }
    return *end == 0 && first <= last;
}

int usage() {
    std::fprintf(stderr,
                 "usage: match_soak [--seeds A-B] [--modes LIST] [--jobs N] [--training-frames N] [--verbose]\n"
                 "  LIST: all, normal, player, street, training, or modes such as normal-d2-l0 (comma separated)\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned first = 1, last = 10;
    std::string modeList = "all";
    int jobs = 1;
    long trainingFrames = 36000;
    bool verbose = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--seeds" && hasValue) {
            if (!parseSeeds(argv[++i], first, last)) return usage();
        } else if (a == "--modes" && hasValue) {
            modeList = argv[++i];
        } else if (a == "--jobs" && hasValue) {
            jobs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--training-frames" && hasValue) {
            trainingFrames = std::max(1L, std::atol(argv[++i]));
        } else if (a == "--verbose") {
            verbose = true;
        } else {
            return usage();
        }
    }
    std::vector<Mode> modes;
    if (!selectModes(modeList, modes)) return usage();

    struct Match {
        const Mode* mode;
        unsigned seed;
    };
    std::vector<Match> matches;
    for (const Mode& m : modes)
        for (unsigned s = first;; ++s) {
            matches.push_back({&m, s});
            if (s == last) break;
        }
    // The children write their results and their progress here.
    auto* results = static_cast<Result*>(mmap(nullptr, sizeof(Result) * matches.size(), PROT_READ | PROT_WRITE,
                                              MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    auto* progress = static_cast<Progress*>(mmap(nullptr, sizeof(Progress) * matches.size(), PROT_READ | PROT_WRITE,
                                                 MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    if (results == MAP_FAILED || progress == MAP_FAILED) {
        std::perror("match_soak: mmap");
        return 2;
    }
    for (size_t i = 0; i < matches.size(); ++i) new (&progress[i]) Progress();
    std::fflush(stdout);

    using Clock = std::chrono::steady_clock;
    const auto seconds = [](Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); };
    struct Running {
        pid_t pid;
        size_t index;
        Clock::time_point advanced;
        double cpuAdvanced;
        long lastFrame;
        bool killed;
    };
    const auto t0 = Clock::now();
    std::vector<Running> running;
    size_t next = 0;
    int failed = 0;
    const auto finished = [&](pid_t pid, int status) {
        const auto it = std::find_if(running.begin(), running.end(), [&](const Running& r) { return r.pid == pid; });
        if (it == running.end()) return;
        const Match& m = matches[it->index];
        Result& r = results[it->index];
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            ++failed;
            // A match killed (or crashed) wrote no result: its progress tells how far it got.
            if (r.frames == 0) {
                r.frames = progress[it->index].frame.load(std::memory_order_relaxed);
                r.bound = progress[it->index].bound.load(std::memory_order_relaxed);
            }
            if (!r.failed && !it->killed)
                std::printf("match_soak: FAIL mode=%s seed=%u: the match process ended abnormally (status %d)\n",
                            m.mode->name.c_str(), m.seed, status);
        } else if (verbose) {
            std::printf("match_soak: mode=%s seed=%u frames=%ld (bound %ld) longest restart wait=%d (bound %d)\n",
                        m.mode->name.c_str(), m.seed, r.frames, r.bound, r.longestWait, r.longestWaitBound);
        }
        std::fflush(stdout);
        running.erase(it);
    };
    // CPU seconds a match process has used; -1 when it can't be read (it has just ended).
    const auto cpuSeconds = [](pid_t pid) {
        clockid_t clock;
        timespec ts{};
        if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &ts) != 0) return -1.0;
        return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
    };
    // The time limit: a match that spends kStallSeconds of CPU (or kBlockedSeconds of wall time)
    // without completing a frame is stuck inside one; one that has used kGraceSeconds plus its frame
    // bound at kFloorFramesPerSecond of CPU is far behind it. Either is killed and fails, so a hang
    // never holds up the run.
    const auto watch = [&] {
        const auto now = Clock::now();
        for (Running& r : running) {
            if (r.killed) continue;
            const Match& m = matches[r.index];
            const double cpu = cpuSeconds(r.pid);
            if (cpu < 0) continue;
            const long frame = progress[r.index].frame.load(std::memory_order_relaxed);
            if (frame != r.lastFrame) {
                r.lastFrame = frame;
                r.advanced = now;
                r.cpuAdvanced = cpu;
            }
            const double limit = kGraceSeconds + double(progress[r.index].bound.load(std::memory_order_relaxed)) /
                                                     kFloorFramesPerSecond;
            const double blocked = seconds(r.advanced, now), stalled = cpu - r.cpuAdvanced, ran = cpu;
            if (stalled < kStallSeconds && blocked < kBlockedSeconds && ran < limit) continue;
            if (stalled >= kStallSeconds || blocked >= kBlockedSeconds)
                std::printf("match_soak: FAIL mode=%s seed=%u frame=%ld: no frame completed for %.0f s of CPU, %.0f s "
                            "in all (stuck inside a frame); killed\n",
                            m.mode->name.c_str(), m.seed, frame + 1, stalled, blocked);
            else
                std::printf("match_soak: FAIL mode=%s seed=%u frame=%ld: still running after %.0f s of CPU (limit %.0f s); "
                            "killed\n",
                            m.mode->name.c_str(), m.seed, frame, ran, limit);
            std::fflush(stdout);
            kill(r.pid, SIGKILL);
            r.killed = true;
        }
    };
    while (next < matches.size() || !running.empty()) {
        if (next < matches.size() && int(running.size()) < jobs) {
            const size_t index = next++;
            results[index] = {0, 0, 0, 0, 0};
            const pid_t pid = fork();
            if (pid == 0) {
                const Result r = playMatch(*matches[index].mode, matches[index].seed, trainingFrames, progress[index]);
                results[index] = r;
                std::fflush(stdout);
                _exit(r.failed ? 1 : 0);
            }
            if (pid < 0) {
                std::perror("match_soak: fork");
                return 2;
            }
            const auto now = Clock::now();
            running.push_back({pid, index, now, 0.0, 0, false});
            continue;
        }
        int status = 0;
        const pid_t pid = waitpid(-1, &status, WNOHANG);
        if (pid > 0) {
            finished(pid, status);
        } else {
            watch();
            usleep(20000);
        }
    }
    const double elapsed = seconds(t0, Clock::now());
    long frames = 0;
    int longest = 0, longestBound = 0;
    double closest = 0;
    for (size_t i = 0; i < matches.size(); ++i) {
        const Result& r = results[i];
        frames += r.frames;
        if (r.longestWait > longest) {
            longest = r.longestWait;
            longestBound = r.longestWaitBound;
        }
        if (matches[i].mode->kind != Kind::Training && r.bound > 0) closest = std::max(closest, double(r.frames) / double(r.bound));
    }
    std::printf("match_soak: %zu matches (%zu modes, seeds %u-%u, %d jobs): %ld frames in %.1f s, %.0f frames/s; "
                "longest restart wait %d frames (its bound %d); longest full time %.0f%% of its bound; %s\n",
                matches.size(), modes.size(), first, last, jobs, frames, elapsed, double(frames) / elapsed, longest,
                longestBound, 100 * closest, failed ? "FAILED" : "passed");
    return failed ? 1 : 0;
}
