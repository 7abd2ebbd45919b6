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
// range is played in every mode listed; each match runs in a child process, N at a time.
#include <box2d/b2_body.h>
#include <box2d/b2_world.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "framework/services/GameEngineStorage.h"
#include "game/match/CGGame.h"
#include "game/match/CGMatchServices.h"
#include "game/match/CGOptions.h"
#include "platform/foundation/Random.h"

namespace {

// --- The bound on a pending restart -------------------------------------------------------------
// From the moment the ball goes out (or in) until its taker plays it, every wait is timed:
//   - the intro before a half's kickoff lasts at most 420 frames (-200 up to 220); a goal's
//     kickoff is placed at most 361 frames after the goal, an out's restart 181 frames after it;
//   - the taker then walks to its spot. The farthest it can be is the diagonal between the figures'
//     pitch limits (x within +-(MAXX - 8), z within +-(MAXZ - 4)), and its slowest gait is a walk
//     of 1 unit per frame; a figure lying on the ground first needs 81 frames plus 17 to stand up;
//   - standing there, team 1's set piece waits at most 600 frames for the human's button (121 for
//     the computer's side), and a goal kick's or corner's taker then walks less than 60 units to the
//     ball itself.
constexpr int kIntroFrames = 420;
constexpr int kGoalWait = 361;
constexpr int kFallFrames = 81 + 17;
constexpr int kTakeWait = 601;
constexpr int kToBallFrames = 60;
int walkFrames() {
    const double x = 2.0 * (590 - 8), z = 2.0 * (270 - 4);
    return int(std::ceil(std::sqrt(x * x + z * z)));
}
int restartBound() { return std::max(kIntroFrames, kGoalWait) + walkFrames() + kFallFrames + kTakeWait + kToBallFrames; }

// The half-time and full-time whistles stand the clock for 240 and 120 frames.
constexpr int kWhistleFrames = 240 + 120;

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

class Rules {
public:
    Rules(const CGGame& g, bool training) : _g(g), _training(training), _bound(restartBound()) { remember(); }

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

        // Restarts: one at a time, each taken within the bound.
        if (restartsPending(g) > 1) return "two restarts pending: " + restartValues(g);
        if (g.end == 0 && g.period == _period && _period != 0 && restartsPending(g) > 0) {
            if (_wait == 0) ++restarts;
            if (++_wait > _bound) {
                s << "restart pending for " << _wait << " frames (bound " << _bound << "): " << restartValues(g) << ", "
                  << ballValues(b);
                return s.str();
            }
        } else {
            _wait = 0;
        }
        longestWait = std::max(longestWait, _wait);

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

    int restarts = 0;
    int longestWait = 0;

private:
    void remember() {
        _period = _g.period;
        _time = _g.time;
        _goal = _g.goal;
        _end = _g.end;
        _score[1] = _g.stat_score[1];
        _score[2] = _g.stat_score[2];
    }

    const CGGame& _g;
    const bool _training;
    const int _bound;
    int _period = 0;
    float _time = 0;
    int _goal = 0, _end = 0;
    int _score[3] = {};
    int _wait = 0;
};

// --- One match ----------------------------------------------------------------------------------
struct Result {
    long frames;
    int longestWait;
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

Result playMatch(const Mode& m, unsigned seed, long trainingFrames) {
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
    Rules rules(*g, training);

    // Full time comes within the frames the clock allows for open play at this length (at most 49 and
    // 50 minutes a half), the intros, the whistles and the restarts, each of those within its bound.
    const double openFrames = 99.0 * 3600 / g->timeStep;
    const long cap = long(2 * kIntroFrames + kWhistleFrames + openFrames) + 2L * restartBound();
    long n = 0;
    for (;;) {
        ++n;
        if (player) player->frame();
        g->step();
        std::string fault = rules.check();
        if (fault.empty() && !training) {
            const long bound = cap + long(rules.restarts) * restartBound();
            if (n > bound) fault = "no full time after " + std::to_string(n) + " frames (bound " + std::to_string(bound) + ")";
        }
        if (!fault.empty()) {
            std::printf("match_soak: FAIL mode=%s seed=%u frame=%ld period=%d time=%.0f: %s\n", m.name.c_str(), seed, n,
                        g->period, double(g->time), fault.c_str());
            std::fflush(stdout);
            return {n, rules.longestWait, 1};
        }
        if (training ? n >= trainingFrames : g->period == 2 && g->end >= 120) break;
    }
    g.reset();
    gameEngineStorage = nullptr;
    setMatchServices(nullptr);
    return {n, rules.longestWait, 0};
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
    // The children write their results here.
    auto* results = static_cast<Result*>(mmap(nullptr, sizeof(Result) * matches.size(), PROT_READ | PROT_WRITE,
                                              MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    if (results == MAP_FAILED) {
        std::perror("match_soak: mmap");
        return 2;
    }
    std::fflush(stdout);

    const auto t0 = std::chrono::steady_clock::now();
    std::vector<std::pair<pid_t, size_t>> running;
    size_t next = 0;
    int failed = 0;
    const auto reap = [&] {
        int status = 0;
        const pid_t pid = wait(&status);
        const auto it = std::find_if(running.begin(), running.end(), [&](const auto& r) { return r.first == pid; });
        if (it == running.end()) return;
        const Match& m = matches[it->second];
        const Result& r = results[it->second];
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            ++failed;
            if (!r.failed)
                std::printf("match_soak: FAIL mode=%s seed=%u: the match process ended abnormally (status %d)\n",
                            m.mode->name.c_str(), m.seed, status);
        } else if (verbose) {
            std::printf("match_soak: mode=%s seed=%u frames=%ld longest restart wait=%d\n", m.mode->name.c_str(),
                        m.seed, r.frames, r.longestWait);
        }
        std::fflush(stdout);
        running.erase(it);
    };
    while (next < matches.size() || !running.empty()) {
        if (next < matches.size() && int(running.size()) < jobs) {
            const size_t index = next++;
            results[index] = {0, 0, 0};
            const pid_t pid = fork();
            if (pid == 0) {
                const Result r = playMatch(*matches[index].mode, matches[index].seed, trainingFrames);
                results[index] = r;
                std::fflush(stdout);
                _exit(r.failed ? 1 : 0);
            }
            if (pid < 0) {
                std::perror("match_soak: fork");
                return 2;
            }
            running.push_back({pid, index});
        } else {
            reap();
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    long frames = 0;
    int longest = 0;
    for (size_t i = 0; i < matches.size(); ++i) {
        frames += results[i].frames;
        longest = std::max(longest, results[i].longestWait);
    }
    std::printf("match_soak: %zu matches (%zu modes, seeds %u-%u, %d jobs): %ld frames in %.1f s, %.0f frames/s; "
                "longest restart wait %d frames (bound %d); %s\n",
                matches.size(), modes.size(), first, last, jobs, frames, seconds, double(frames) / seconds, longest,
                restartBound(), failed ? "FAILED" : "passed");
    return failed ? 1 : 0;
}
