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
#include <box2d/b2_body.h>
#include <box2d/b2_world.h>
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

namespace {

// --- Bounds -------------------------------------------------------------------------------------
// A restart is pending from the moment the ball goes out (or in), or a half begins, until its taker
// plays it. Every wait in that span is timed, so the span has a bound:
//   - before the placement: a goal's kickoff is placed 361 frames after the goal at the latest, an
//     out's restart 181 frames after it; a half's kickoff is placed at once, and its intro lasts
//     420 frames (street 220, training 1);
//   - the taker then walks to its spot. The farthest it can be is the diagonal between the figures'
//     pitch limits (x within +-(MAXX - 8), z within +-(MAXZ - 4)), and its slowest gait is a walk
//     of 1 unit per frame; a figure lying on the ground first needs 81 frames plus 17 to stand up;
//   - standing there, a side played by the computer takes it after 121 frames, the human up to 601
//     (the scripted player's button, else the time-out); a goal kick's or corner's taker then walks
//     less than 60 units to the ball itself.
// Full time then comes within
//   1 + ceil(U1 / timeStep) + ceil(U2 / timeStep) + 239 + 119 + (the bounds of the spans so far)
// frames: the first frame sets up the half; the clock runs timeStep units a frame in open play and
// U1 = (45 + stoppage 1) * 3600, U2 = (45 + stoppage 2) * 3600 units per half (stoppage at most 4
// and 5 minutes until it is drawn); every frame with the clock at 1 unit or standing lies in a span,
// except the 239 frames from the half-time whistle to the second half and the 119 from the final
// whistle to the end screen.
constexpr int kGoalWait = 361;
constexpr int kOutWait = 181;
constexpr int kFallFrames = 81 + 17;
constexpr int kComputerTakes = 121;
constexpr int kHumanTakes = 601;
constexpr int kToBallFrames = 60;
constexpr int kHalfTimeFrames = 239;
constexpr int kFullTimeFrames = 119;

// The time limit of a match process (see main). Counted in the process's own CPU time, so a run
// starved by a busy machine (the tests beside it in CI) is not taken for a hang; a process that
// burns no CPU and completes no frame (blocked) is caught by the wall-clock stall.
constexpr double kStallSeconds = 10;
constexpr double kBlockedSeconds = 120;
constexpr double kGraceSeconds = 30;
constexpr double kFloorFramesPerSecond = 1000;

// --- Modes --------------------------------------------------------------------------------------
enum class Kind { Normal, Player, Street, Training };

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

struct ModeBounds {
    int intro, walk, take;
};

ModeBounds modeBounds(Kind kind) {
    const bool street = kind == Kind::Street;
    const double x = 2.0 * (street ? 306 - 8 : 590 - 8), z = 2.0 * (street ? 151 - 4 : 270 - 4);
    const int intro = street ? 220 : kind == Kind::Training ? 1 : 420;
    // Normal and street matches are demonstrations: the computer takes team 1's restarts too.
    const int take = kind == Kind::Normal || street ? kComputerTakes : kHumanTakes;
    return {intro, int(std::ceil(std::sqrt(x * x + z * z))), take};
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

// --- The rules of every frame -------------------------------------------------------------------
bool finite(const b2Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

int restartsPending(const CGGame& g) {
    return (g.goal != 0) + (g.out != 0) + (g.kickoff != 0) + (g.goalkick != 0) + (g.corner != 0) + (g.throwin != 0);
}

std::string restartValues(const CGGame& g) {
    std::ostringstream s;
    s << "goal " << g.goal << " out " << g.out << " kickoff " << g.kickoff << " goalkick " << g.goalkick << " corner "
      << g.corner << " throwin " << g.throwin << " timer " << g.timer << " waitButton " << g.waitButton << " hasBall "
      << g.hasBall;
    return s.str();
}

std::string ballValues(const CGBall& b) {
    std::ostringstream s;
    s << "ball (" << b.x << ", " << b.y << ", " << b.z << ") moving (" << b.accX << ", " << b.accY << ", " << b.accZ
      << ")";
    return s.str();
}

// The side a pending set piece belongs to, 0 when none is pending.
int setPieceSide(const CGGame& g) {
    if (g.kickoff == 1 || g.goalkick == 1 || g.corner == 10 || g.throwin == 100) return 1;
    if (g.kickoff == 2 || g.goalkick == 2 || g.corner == 20 || g.throwin == 200) return 2;
    return 0;
}

class Rules {
public:
    Rules(const CGGame& g, Kind kind) : _g(g), _training(kind == Kind::Training), _mode(modeBounds(kind)) { remember(); }

    // The first rule the frame just stepped broke, empty when none.
    std::string check() {
        const CGGame& g = _g;
        const CGBall& b = g.ball;
        std::ostringstream s;

        for (float v : {b.x, b.y, b.z, b.accX, b.accY, b.accZ, b.speed})
            if (!std::isfinite(v)) return "ball not finite: " + ballValues(b);
        for (const CGRolm& r : g.rolm)
            if (!finite(r.pos3d) || !finite(r.runTo) || !std::isfinite(r.runDir.x) || !std::isfinite(r.runDir.y)) {
                s << "figure " << r.KI << " not finite: at (" << r.pos3d.x << ", " << r.pos3d.y << ", " << r.pos3d.z
                  << ") to (" << r.runTo.x << ", " << r.runTo.z << ")";
                return s.str();
            }
        for (const b2Body* body = g.world ? g.world->GetBodyList() : nullptr; body; body = body->GetNext()) {
            const b2Vec2 p = body->GetPosition(), v = body->GetLinearVelocity();
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(body->GetAngle()) || !std::isfinite(v.x) ||
                !std::isfinite(v.y)) {
                s << "body not finite: at (" << p.x << ", " << p.y << ") angle " << body->GetAngle();
                return s.str();
            }
        }
        if (!std::isfinite(g.time)) return "clock not finite";

        // Periods and clock.
        if (g.period < 1 || g.period < _period || g.period > _period + 1 || g.period > 2 || (_training && g.period != 1)) {
            s << "period " << _period << " -> " << g.period;
            return s.str();
        }
        const float delta = g.time - _time;
        if (_period == 0) {
            if (g.time != 0) return "first half starts at time " + std::to_string(g.time);
        } else if (g.period != _period) {
            if (g.time != 162000 || g.timeAdd != 0 || g.end != 0) {
                s << "second half starts at time " << g.time << " timeAdd " << g.timeAdd << " end " << g.end;
                return s.str();
            }
        } else if (g.end >= 1 && _end == 0) {
            const int limit = (g.timeAdd + (g.period == 1 ? 45 : 90)) * 3600;
            const int lo = g.period == 1 ? 1 : 2;
            if (g.time != float(limit) || g.timeAdd < lo || g.timeAdd > lo + 3) {
                s << "whistle at time " << g.time << " timeAdd " << g.timeAdd << " in period " << g.period;
                return s.str();
            }
            if (g.period == 1) _stoppage1 = g.timeAdd;
        } else {
            const bool running = g.start && g.end == 0 && !_training;
            if (running ? (delta != 1 && delta != g.timeStep) : delta != 0) {
                s << "clock " << _time << " -> " << g.time << " (start " << g.start << " end " << g.end << " timeStep "
                  << g.timeStep << ")";
                return s.str();
            }
        }

        // The score changes only with a goal: by one, for the side that scored.
        const bool goalFrame = _goal == 0 && g.goal != 0;
        for (int t = 1; t <= 2; ++t) {
            const int rise = g.stat_score[t] - _score[t];
            if (rise != (goalFrame && g.goal == t ? 1 : 0)) {
                s << "score of team " << t << " " << _score[t] << " -> " << g.stat_score[t] << " (goal " << g.goal << ")";
                return s.str();
            }
        }

        // Restarts: one at a time, each taken within the bound of its span.
        if (restartsPending(g) > 1) return "two restarts pending: " + restartValues(g);
        if (g.end == 0 && g.period == _period && _period != 0 && restartsPending(g) > 0) {
            if (_wait == 0) {
                const int before = g.goal ? kGoalWait : g.out ? kOutWait : g.intro != 999 ? _mode.intro : 0;
                _spanBound = before + _mode.walk + kFallFrames + _mode.take + kToBallFrames;
                spans += _spanBound;
            }
            if (++_wait > _spanBound) {
                s << "restart pending for " << _wait << " frames (bound " << _spanBound << "): " << restartValues(g)
                  << ", " << ballValues(b);
                return s.str();
            }
        } else {
            _wait = 0;
        }
        if (_wait > longestWait) {
            longestWait = _wait;
            longestWaitBound = _spanBound;
        }

        // A set piece is held, and then played, by a figure of the side whose code is pending.
        const int side = setPieceSide(g);
        if (g.end == 0 && side && (g.hasBall < 0 || g.hasBall >= CGGame::kFigures || g.rolm[g.hasBall].team != side)) {
            s << "team " << side << "'s set piece held by figure " << g.hasBall << ": " << restartValues(g);
            return s.str();
        }
        if (g.end == 0 && _side && !side && restartsPending(g) == 0 && g.period == _period &&
            (_holder < 0 || g.rolm[_holder].team != _side)) {
            s << "team " << _side << "'s " << _code << " taken by figure " << _holder;
            return s.str();
        }

        // The human controls one of team 1's figures, or none.
        if (g.hasCtrl != -1 && (g.hasCtrl < 0 || g.hasCtrl > 10)) {
            s << "hasCtrl " << g.hasCtrl << " is not a team 1 figure";
            return s.str();
        }

        // The ball: resting inside the pitch for a set piece, inside the lines in play, never below ground.
        if (b.y < 0) return "ball below the ground: " + ballValues(b);
        if (g.end == 0 && g.setPiecePending() &&
            (std::fabs(b.x) >= float(g.HALFX) || std::fabs(b.z) >= float(g.HALFZ) || b.accX != 0 || b.accZ != 0))
            return "ball placed outside the pitch: " + ballValues(b) + ", " + restartValues(g);
        if (g.end == 0 && g.goal == 0 && g.out == 0 &&
            (std::fabs(b.x) > float(g.HALFX + 3) || std::fabs(b.z) > float(g.HALFZ + 3)))
            return "ball over a line and play goes on: " + ballValues(b);

        for (int k : {g.hasBall, g.hadBall, g.getBall, g.hasCtrl})
            if (k != -1 && (k < 0 || k >= CGGame::kFigures || !g.rolm[k].active)) {
                s << "possession index " << k << " (hasBall " << g.hasBall << " hadBall " << g.hadBall << " getBall "
                  << g.getBall << " hasCtrl " << g.hasCtrl << ")";
                return s.str();
            }

        remember();
        return {};
    }

    // The frames full time may take, from what the match has drawn and the restarts it has had so far.
    long fullTimeBound() const {
        const int stoppage1 = _stoppage1 ? _stoppage1 : _g.period == 1 && _g.timeAdd ? _g.timeAdd : 4;
        const int stoppage2 = _g.period == 2 && _g.timeAdd ? _g.timeAdd : 5;
        const auto open = [&](int stoppage) { return long(std::ceil((45.0 + stoppage) * 3600 / _g.timeStep)); };
        return 1 + open(stoppage1) + open(stoppage2) + kHalfTimeFrames + kFullTimeFrames + spans;
    }

    long spans = 0;  // the bounds of the restart spans so far
    int longestWait = 0, longestWaitBound = 0;

private:
    void remember() {
        _period = _g.period;
        _time = _g.time;
        _goal = _g.goal;
        _end = _g.end;
        _score[1] = _g.stat_score[1];
        _score[2] = _g.stat_score[2];
        _side = setPieceSide(_g);
        _holder = _g.hasBall;
        _code = _g.kickoff ? "kickoff" : _g.goalkick ? "goal kick" : _g.corner ? "corner" : "throw-in";
    }

    const CGGame& _g;
    const bool _training;
    const ModeBounds _mode;
    int _period = 0;
    float _time = 0;
    int _goal = 0, _end = 0;
    int _score[3] = {};
    int _wait = 0, _spanBound = 0;
    int _stoppage1 = 0;
    int _side = 0, _holder = -1;
    const char* _code = "";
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
    Rules rules(*g, m.kind);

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
        const Result& r = results[it->index];
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            ++failed;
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
