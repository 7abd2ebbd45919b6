// Whole headless matches, both teams played by the computer or by a scripted player, checked on
// every frame: finite state, periods and clock, score, passes, possession, pitch limits, the
// referee, and that full time is reached.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "game/screens/MenuLayer.h"
#include "tests/game/match/MatchTestSupport.h"

namespace {

constexpr int kFrameBound = 120000;

// FNV-1a over the raw bytes of the values that make up the match's visible state.
class StateHash {
public:
    template <typename T>
    void add(const T& v) {
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &v, sizeof(T));
        for (unsigned char b : bytes) _h = (_h ^ b) * 1099511628211ull;
    }
    uint64_t value() const { return _h; }

private:
    uint64_t _h = 1469598103934665603ull;
};

uint64_t hashOf(const CGGame& g) {
    StateHash h;
    for (float v : {g.ball.x, g.ball.y, g.ball.z, g.ball.accX, g.ball.accY, g.ball.accZ, g.time}) h.add(v);
    for (int v : {g.hasBall, g.hadBall, g.getBall, g.hasCtrl, g.timeBall, g.evalRun, g.period, g.goal, g.out,
                  g.kickoff, g.goalkick, g.corner, g.throwin, g.stat_score[1], g.stat_score[2], g.stat_passes[1],
                  g.stat_passes[2]})
        h.add(v);
    for (const CGRolm& r : g.rolm) {
        for (float v : {r.pos3d.x, r.pos3d.y, r.pos3d.z, r.runTo.x, r.runTo.z, r.rot3dnow}) h.add(v);
        for (int v : {r.faint, r.trip, r.slide, r.kick, r.pass, r.receive, r.jump, r.defend}) h.add(v);
    }
    return h.value();
}

bool finite(const b2Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The checks of one frame, against the state before it. Answers the first fault, empty when none.
class FrameChecks {
public:
    explicit FrameChecks(const CGGame& g) : _g(g) { remember(); }

    std::string check() {
        const CGGame& g = _g;
        const CGBall& b = g.ball;
        for (float v : {b.x, b.y, b.z, b.accX, b.accY, b.accZ})
            if (!std::isfinite(v)) return "ball not finite";
        for (const CGRolm& r : g.rolm)
            if (!finite(r.pos3d) || !finite(r.runTo)) return "figure " + std::to_string(r.KI) + " not finite";

        if (g.period < _period || g.period > _period + 1) return "period jumped";
        if (g.period == _period && g.time < _time) return "clock fell";

        const bool goalFrame = _goal == 0 && g.goal != 0;
        const int scored = g.stat_score[1] + g.stat_score[2] - _score[1] - _score[2];
        if (scored != (goalFrame ? 1 : 0)) return "score rose by " + std::to_string(scored);
        if (goalFrame && g.stat_score[g.goal] != _score[g.goal] + 1) return "goal for the wrong side";
        if (goalFrame) ++goals;

        for (int t = 1; t <= 2; ++t)
            if (g.stat_passok[t] > g.stat_passes[t]) return "more completed passes than passes";

        const int restarts = (g.goal != 0) + (g.out != 0) + (g.kickoff != 0) + (g.goalkick != 0) + (g.corner != 0) +
                             (g.throwin != 0);
        if (restarts > 1) return "two restarts pending";

        for (int k : {g.hasBall, g.hadBall, g.getBall, g.hasCtrl})
            if (k != -1 && (k < 0 || k >= CGGame::kFigures || !g.rolm[k].active))
                return "possession index " + std::to_string(k);
        if (g.hasCtrl >= 0 && g.rolm[g.hasCtrl].team != 1) return "control of a team 2 figure";

        if (g.intro == 999 && g.end == 0) {
            const float lx = float(g.MAXX - 8) + 0.01f, lz = float(g.MAXZ - 4) + 0.01f;
            for (const CGRolm& r : g.rolm)
                if (r.active && (std::fabs(r.pos3d.x) > lx || std::fabs(r.pos3d.z) > lz))
                    return "figure " + std::to_string(r.KI) + " off the pitch";
        }

        if (_goal == 0 && _out == 0 && _end == 0 && g.goal == 0 && g.out == 0 && g.end == 0) {
            if (std::fabs(b.z) > float(g.HALFZ + 3) || std::fabs(b.x) > float(g.HALFX + 3))
                return "ball over a line and play goes on";
        }
        remember();
        return {};
    }

    int goals = 0;

private:
    void remember() {
        _period = _g.period;
        _time = _g.time;
        _goal = _g.goal;
        _out = _g.out;
        _end = _g.end;
        _score[1] = _g.stat_score[1];
        _score[2] = _g.stat_score[2];
    }

    const CGGame& _g;
    int _period = 0;
    float _time = 0;
    int _goal = 0, _out = 0, _end = 0;
    int _score[3] = {};
};

}  // namespace

class WholeMatchTest : public matchtest::MatchTest {
protected:
    struct Run {
        int frames = -1;  // frames to the end of the match, -1 when the bound was reached
        int goals = 0;
        std::vector<uint64_t> hashes;
    };

    // Plays the current match until `done` (by default the end screen, 120 frames after the final
    // whistle), checking every frame; `input` acts before each step, `observe` after it.
    Run play(int bound, const std::function<void(int)>& input = nullptr,
             const std::function<void()>& observe = nullptr, std::function<bool()> done = nullptr,
             bool hashes = false) {
        CGGame* g = game.get();
        if (!done) done = [g] { return g->period == 2 && g->end >= 120; };
        FrameChecks checks(*g);
        Run run;
        for (int n = 1; n <= bound; ++n) {
            if (input) input(n);
            g->step();
            const std::string fault = checks.check();
            if (!fault.empty()) {
                ADD_FAILURE() << "frame " << n << ": " << fault << " (period " << g->period << ", time " << g->time
                              << ", ball " << g->ball.x << ", " << g->ball.y << ", " << g->ball.z << ")";
                break;
            }
            if (hashes) run.hashes.push_back(hashOf(*g));
            if (observe) observe();
            if (done()) {
                run.frames = n;
                break;
            }
        }
        run.goals = checks.goals;
        return run;
    }

    // A demonstration match: nobody plays for team 1, every frame drawn from the seed.
    Run demonstration(unsigned seed, bool hashes, int bound = kFrameBound) {
        matchtest::RandomScope seeded(seed);
        demoMode = 1;
        matchDifficulty = 2;
        newMatch();
        return play(bound, nullptr, nullptr, nullptr, hashes);
    }
};

TEST_F(WholeMatchTest, ADemonstrationMatchIsPlayedToFullTime) {
    const Run run = demonstration(2024, false);
    ASSERT_GT(run.frames, 0) << "full time not reached";
    const CGGame& g = *game;
    EXPECT_EQ(g.period, 2);
    for (int t = 1; t <= 2; ++t) {
        SCOPED_TRACE(t);
        // Both sides play: they pass, complete passes, shoot and keep the ball for a while.
        EXPECT_GT(g.stat_passes[t], 10);
        EXPECT_GT(g.stat_passok[t], 0);
        EXPECT_GT(g.stat_shots[t], 0);
        EXPECT_GT(g.stat_ball[t], 1000);
    }
    EXPECT_EQ(run.goals, g.stat_score[1] + g.stat_score[2]);
    EXPECT_EQ(g.won, g.stat_score[1] > g.stat_score[2] ? 1 : g.stat_score[1] < g.stat_score[2] ? 2 : 0);
}

TEST_F(WholeMatchTest, ASeedGivesTheSameMatchFrameByFrame) {
    const Run a = demonstration(77, true);
    const Run b = demonstration(77, true);
    ASSERT_GT(a.frames, 0);
    EXPECT_EQ(a.frames, b.frames);
    EXPECT_TRUE(a.hashes == b.hashes);
    // Another seed parts from it within the intro's first frames already (the line-up is jittered).
    const Run c = demonstration(78, true, 600);
    ASSERT_EQ(c.hashes.size(), 600u);
    EXPECT_FALSE(std::equal(c.hashes.begin(), c.hashes.end(), a.hashes.begin()));
}

TEST_F(WholeMatchTest, AStreetMatchIsPlayedToFullTime) {
    demoMode = 1;
    streetMode = 1;
    newMatch();
    const Run run = play(kFrameBound);
    ASSERT_GT(run.frames, 0) << "full time not reached";
    EXPECT_EQ(game->goalkick + game->corner + game->throwin, 0);
    EXPECT_GT(game->stat_passes[1] + game->stat_passes[2], 10);
}

namespace {

// The overlay's share of a frame for a scripted player: held buttons count up, a release stores
// the press time, and a controller's stick is read.
struct ScriptedPlayer {
    CGGame& g;

    void press(int button) { (button == 1 ? g.button1 : g.button2) = 1; }
    void release(int button) {
        int& b = button == 1 ? g.button1 : g.button2;
        int& other = button == 1 ? g.button2 : g.button1;
        if (b >= 1) {
            g.buttonPressTime = b;
            b = -1;
        } else {
            b = 0;
        }
        other = 0;
    }
    void tick() {
        if (g.button1 > 0) g.button1 += 1;
        if (g.button2 > 0) g.button2 += 1;
    }
    // A stick that turns slowly and is let go now and then; taps, passes and shots in turn.
    void routine(int n) {
        tick();
        const int phase = n % 400;
        if (phase < 250)
            g.controllerStick(std::cos(float(n) / 97), std::sin(float(n) / 97));
        else
            g.controllerStick(0, 0);
        switch (n % 180) {
            case 10: press(1); break;
            case 16: release(1); break;   // a tap: switches the figure, or passes
            case 60: press(1); break;
            case 100: release(1); break;  // a firm pass
            case 130: press(2); break;
            case 150: release(2); break;  // a shot, or a slide while defending
            default: break;
        }
    }
};

}  // namespace

TEST_F(WholeMatchTest, AQuickMatchWithAPlayerPlacesRestartsAndStoresOnlyItsWin) {
    quickMode = 1;
    matchDifficulty = 1;
    MenuLayer::saveFast(50, 3);
    MenuLayer::saveFast(2, 4);
    for (int i = 0; i < 22; ++i) MenuLayer::saveFast(100 + i, 7);
    CGGame* g = newMatch();
    ScriptedPlayer player{*g};

    int placed[4] = {};  // kickoffs, goal kicks, corners, throw-ins
    int codes[4] = {};
    const auto placements = [&] {
        const int now[4] = {g->kickoff, g->goalkick, g->corner, g->throwin};
        const float d = -g->side;
        for (int k = 0; k < 4; ++k) {
            const int code = now[k];
            if (code == 0 || code == codes[k]) continue;
            SCOPED_TRACE(testing::Message() << "restart " << k << " code " << code);
            ++placed[k];
            const int team = k == 0 || code < 10 ? code : code < 100 ? code / 10 : code / 100;
            const float toward = team == 1 ? d : -d;  // the goal the restart's side attacks
            ASSERT_GE(g->hasBall, 0);
            EXPECT_EQ(g->rolm[g->hasBall].team, team);
            if (team == 1) {
                EXPECT_EQ(g->hasCtrl, g->hasBall);
            }
            EXPECT_EQ(g->ball.accX, 0);
            EXPECT_EQ(g->ball.accZ, 0);
            EXPECT_EQ(g->waitButton, 1);
            if (k == 0) {
                EXPECT_EQ(g->ball.x, 0);
                EXPECT_EQ(g->ball.z, 0);
            } else if (k == 1) {
                EXPECT_EQ(g->ball.x, std::trunc(-toward * 8 * g->BLOCKX));
                EXPECT_EQ(std::fabs(g->ball.z), std::trunc(1.2f * g->BLOCKZ));
            } else if (k == 2) {
                EXPECT_EQ(g->ball.x, std::trunc(toward * 8.95f * g->BLOCKX));
                EXPECT_EQ(std::fabs(g->ball.z), std::trunc(4.95f * g->BLOCKZ));
            } else {
                EXPECT_EQ(std::fabs(g->ball.z), std::trunc(0.95f * 5.2f * g->BLOCKZ));
            }
        }
        for (int k = 0; k < 4; ++k) codes[k] = now[k];
    };
    const Run run = play(kFrameBound, [&](int n) { player.routine(n); }, placements);
    ASSERT_GT(run.frames, 0) << "full time not reached";
    EXPECT_GE(placed[0], 2 + run.goals);
    EXPECT_GT(placed[1] + placed[2] + placed[3], 0);
    EXPECT_GT(g->stat_shots[1], 0);
    EXPECT_GT(g->stat_passes[1], 10);

    // A quick match counts a win, and leaves the season alone.
    EXPECT_EQ(MenuLayer::load(50), g->won == 1 ? 4 : 3);
    EXPECT_EQ(MenuLayer::load(2), 4);
    for (int i = 0; i < 22; ++i) EXPECT_EQ(MenuLayer::load(100 + i), 7) << i;
}

TEST_F(WholeMatchTest, TrainingGoesOnAfterAPlayerKicksTheBallBackOverItsOwnGoalLine) {
    trainingMode = 1;
    CGGame* g = newMatch();
    ScriptedPlayer player{*g};
    // A while of ordinary play with buttons and stick.
    play(6000, [&](int n) { player.routine(n); }, nullptr, [] { return false; });
    ASSERT_FALSE(HasFailure());

    // Then the holder runs back toward its own goal, wide of the posts, and passes back to nobody.
    g->button1 = g->button2 = 0;
    // (Team 2's corner is in team 1's third, where training restarts from the centre instead.)
    int outs = 0, resumed = 0, pressed = 0;
    bool restarting = false;
    const auto input = [&](int) {
        player.tick();
        if (pressed) {
            if (++pressed > 3) {
                player.release(1);
                pressed = 0;
            }
            return;
        }
        const int h = g->hasBall;
        if (h < 0 || g->rolm[h].team != 1 || g->setPiecePending() || g->out || g->goal) {
            g->controllerStick(0, 0);
            return;
        }
        const float d = -g->side;
        const float tx = -d * float(g->HALFX - 100), tz = 120;
        const CGRolm& r = g->rolm[h];
        g->controllerStick(tx - r.pos3d.x, tz - r.pos3d.z);
        if (d * r.pos3d.x < -float(g->HALFX - 130) && g->waitButton == 0 && h == g->hasCtrl) {
            player.press(1);
            pressed = 1;
        }
    };
    const auto observe = [&] {
        if (g->out == 20 && !restarting) {
            ++outs;
            restarting = true;
        }
        if (restarting && !g->out && !g->goal && !g->setPiecePending() && (g->hasBall >= 0 || g->getBall >= 0)) {
            restarting = false;
            ++resumed;
        }
    };
    play(30000, input, observe, [&] { return resumed >= 1; });
    EXPECT_GE(outs, 1);
    EXPECT_GE(resumed, 1);
}
