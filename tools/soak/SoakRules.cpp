#include "tools/soak/SoakRules.h"

#include <box2d/b2_body.h>
#include <box2d/b2_world.h>

#include <cmath>
#include <sstream>

#include "game/match/CGGame.h"

namespace soak {

namespace {

constexpr int kGoalWait = 361;
constexpr int kOutWait = 181;
constexpr int kFallFrames = 81 + 17;
constexpr int kComputerTakes = 121;
constexpr int kHumanTakes = 601;
constexpr int kToBallFrames = 60;
constexpr int kHalfTimeFrames = 239;
constexpr int kFullTimeFrames = 119;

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

// The side whose goal the ball has just crossed between the posts (as the referee judges it), else 0.
int ballInGoal(const CGGame& g) {
    const b2Vec3& p = g.ball.posAtLine;
    if (p.x == 0 || std::fabs(p.z) > 32 || p.y > 28) return 0;
    return (g.side == -1 && g.ball.x > 0) || (g.side == 1 && g.ball.x < 0) ? 1 : 2;
}

}  // namespace

ModeBounds modeBounds(Kind kind) {
    const bool street = kind == Kind::Street;
    const double x = 2.0 * (street ? 306 - 8 : 590 - 8), z = 2.0 * (street ? 151 - 4 : 270 - 4);
    const int intro = street ? 220 : kind == Kind::Training ? 1 : 420;
    // Normal and street matches are demonstrations: the computer takes team 1's restarts too.
    const int take = kind == Kind::Normal || street ? kComputerTakes : kHumanTakes;
    return {intro, int(std::ceil(std::sqrt(x * x + z * z))), take};
}

int setPieceSide(const CGGame& g) {
    if (g.kickoff == 1 || g.goalkick == 1 || g.corner == 10 || g.throwin == 100) return 1;
    if (g.kickoff == 2 || g.goalkick == 2 || g.corner == 20 || g.throwin == 200) return 2;
    return 0;
}

Rules::Rules(const CGGame& g, Kind kind) : _g(g), _training(kind == Kind::Training), _mode(modeBounds(kind)) {
    remember();
}

std::string Rules::check() {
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

    // The score changes only with a goal: by one, for the side that scored. A whistle in the frame of
    // the goal clears `goal` again, so there the ball in the net names the scorer.
    const bool whistle = g.end >= 1 && _end == 0 && g.period == _period;
    const int scored = _goal == 0 && g.goal != 0 ? g.goal : whistle && _refereed ? ballInGoal(g) : 0;
    for (int t = 1; t <= 2; ++t) {
        const int rise = g.stat_score[t] - _score[t];
        if (rise != (scored == t ? 1 : 0)) {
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

    // A set piece is held, and then played, by a figure of the side whose code is pending; only its
    // taker holds a set-piece pose.
    const int side = setPieceSide(g);
    if (g.end == 0 && side && (g.hasBall < 0 || g.hasBall >= CGGame::kFigures || g.rolm[g.hasBall].team != side)) {
        s << "team " << side << "'s set piece held by figure " << g.hasBall << ": " << restartValues(g);
        return s.str();
    }
    for (const CGRolm& r : g.rolm)
        if (r.throwin == 1 && (g.throwin != 100 * r.team || g.hasBall != r.KI)) {
            s << "figure " << r.KI << " in the throw-in pose: " << restartValues(g);
            return s.str();
        }
    // Taking it hands the ball on (hadBall the taker, or a team-mate who took the pass at once).
    if (g.end == 0 && _side && !side && restartsPending(g) == 0 && g.period == _period &&
        (g.hadBall < 0 || g.hadBall >= CGGame::kFigures || g.rolm[g.hadBall].team != _side)) {
        s << "team " << _side << "'s " << _code << " played by figure " << g.hadBall;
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

long Rules::fullTimeBound() const {
    const int stoppage1 = _stoppage1 ? _stoppage1 : _g.period == 1 && _g.timeAdd ? _g.timeAdd : 4;
    const int stoppage2 = _g.period == 2 && _g.timeAdd ? _g.timeAdd : 5;
    const auto open = [&](int stoppage) { return long(std::ceil((45.0 + stoppage) * 3600 / _g.timeStep)); };
    return 1 + open(stoppage1) + open(stoppage2) + kHalfTimeFrames + kFullTimeFrames + spans;
}

void Rules::remember() {
    _period = _g.period;
    _time = _g.time;
    _goal = _g.goal;
    _end = _g.end;
    _score[1] = _g.stat_score[1];
    _score[2] = _g.stat_score[2];
    _side = setPieceSide(_g);
    // The referee looks at the ball in the next frame only when nothing is pending and play is on.
    _refereed = restartsPending(_g) == 0 && _g.end == 0;
    _code = _g.kickoff ? "kickoff" : _g.goalkick ? "goal kick" : _g.corner ? "corner" : "throw-in";
}

}  // namespace soak
