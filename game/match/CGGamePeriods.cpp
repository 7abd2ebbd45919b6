// Periods and restarts: line-up, formation, kickoffs, goal kicks, corners and throw-ins. Figures are
// moved only through their run targets, except the line-up and the jump to the targets after a goal.
#include <algorithm>
#include <cmath>

#include "game/match/CGGame.h"
#include "game/match/CGOptions.h"
#include "game/match/CGRandom.h"

namespace {
// 4-3-3 for a side that defends -x, in BLOCKX / BLOCKZ units.
struct Spot {
    // Roles go from the goal outward: 1 goalkeeper, 2 defender, 3 midfielder, 4 forward.
    int role;
    float x, z;
};
// Example: {2, -6, 1} with the default blocks is x = -330, z = 43.
constexpr Spot kFormation[11] = {{1, -8.8f, 0},   {2, -5.5f, -3.2f}, {2, -6, -1},       {2, -6, 1},
                                 {2, -5.5f, 3.2f}, {3, -3.5f, -2.8f}, {3, -3, 0},       {3, -3.5f, 2.8f},
                                 {4, -1, -2.5f},   {4, -1, 0},        {4, -1, 2.5f}};

float jitter(float a) { return float(a * cgRandom11()); }
}  // namespace

void CGGame::takeControl(int k) {
    // Team 2 and out-of-range figures are ignored. Clearing the stored run point keeps an old
    // stick target off the new figure; joyXlast = -side is +1 when side is -1.
    if (k < 0 || k >= kFigures || rolm[k].team != 1) return;
    hasCtrl = k;
    evalCtrl = 0;
    joyXlast = -side;
    joyYlast = 0;
    joyXrunTo = 0;
    joyYrunTo = 0;
}

int CGGame::restartTaker(int k, float x, float z) const {
    // When the side has no active figure, k itself is returned even though it does not play.
    if (rolm[k].active) return k;
    // Training leaves some named takers on the bench: the nearest player of that side takes over.
    const int other = nearestActive(rolm[k].team, x, z);
    return other >= 0 ? other : k;
}

void CGGame::endPlacement(int& field, int code) {
    // A new restart replaces whatever was pending: two at once would wait for each other for ever.
    kickoff = goalkick = corner = throwin = 0;
    field = code;
    // waitButton 1 means the restart waits for its taker.
    goal = 0;
    out = 0;
    waitButton = 1;
    timer = 0;
    // The ball is placed for its taker: nobody is sent after it any more.
    getBall = -1;
    endSetPiecePoses();
}

void CGGame::startPeriod() {
    // The intro counts toward 220: training starts one frame short of it, a street match at 0, and
    // a normal match 420 frames before it.
    intro = trainingMode ? 219 : streetMode ? 0 : -200;
    const int ended = period;
    period += 1;
    side = period % 2 == 1 ? -1.0f : 1.0f;
    joyX = joyY = 0;
    // The second half starts at 45 minutes: 45·3600 = 162000.
    if (ended == 1) time = 162000;
    if (ended == 0) time = 0;
    timeAdd = 0;

    for (int k = 0; k < 11; ++k) {
        const Spot& f = kFormation[k];
        const float X = (k == 0 && streetMode ? -8.7f : f.x) * BLOCKX;
        const float Z = f.z * BLOCKZ;
        // Every figure except the goalkeeper gets up to ±25 of jitter on its target.
        const float J = k == 0 ? 0.0f : 25.0f;
        CGRolm& a = rolm[k];
        CGRolm& b = rolm[k + 11];
        const float fk = float(k);
        // Figures start in diagonal lines near the centre in a street match, otherwise off the
        // pitch at z -300 and below, and walk to their spots.
        if (streetMode) {
            a.pos3d = b2Vec3(-20 - 5 * fk, 0, 10 * fk);
            b.pos3d = b2Vec3(20 + 5 * fk, 0, -10 * fk);
        } else {
            a.pos3d = b2Vec3(130, 0, -300 - 10 * fk);
            b.pos3d = b2Vec3(-130, 0, -350 - 10 * fk);
        }
        a.role = b.role = f.role;
        // Example: the keeper's X = -484 makes team 1 run to -484 in the first half and +484 in
        // the second; team 2 takes the mirror. basePos keeps the unjittered spot for the corner
        // and throw-in placements.
        const float ax = -side * X + jitter(J);
        a.runTo = b2Vec3(ax, 0, Z + jitter(J));
        const float bx = side * X + jitter(J);
        b.runTo = b2Vec3(bx, 0, Z + jitter(J));
        a.basePos = b2Vec3(-side * X, 0, Z);
        b.basePos = b2Vec3(side * X, 0, Z);
    }
    for (CGRolm& r : rolm) {
        // Example: offense 0.5 gives a forward speed 0.9, or 0.75 at difficulty 0.
        r.runCnt = int(cgRandom01() * 10);
        if (r.role == 4)
            r.speed = 0.8f + 0.2f * pref_offense[r.team];
        else if (r.role == 2 || r.role == 3)
            r.speed = 0.8f + 0.2f * pref_defense[r.team];
        else
            r.speed = 1.0f;
        if (matchDifficulty == 0) r.speed -= 0.15f;
    }
}

void CGGame::placeKickoff() {
    for (int i = 0; i < kFigures; ++i) {
        CGRolm& r = rolm[i];
        r.dontRun = false;
        r.defend = 0;
        randomRunTarget(i);
        // After a goal, figures jump straight onto their new targets; otherwise they walk there.
        if (goal) r.pos3d = b2Vec3(r.runTo.x, 0, r.runTo.z);
    }
    // Team 1 kicks off at the start of the first half, after team 2 scores (goal == 2), and always
    // in training.
    const bool team1Kicks = (!goal && side == -1) || goal == 2 || trainingMode;
    const float d = -side;
    if (team1Kicks) {
        // d is team 1's attacking sign: the kicker stands 0.25 blocks behind the centre with a
        // team-mate beside it. The nearest opponents wait 2.5 blocks (3.5 to 3.7 in a street
        // match) inside their own half.
        rolm[9].runTo = b2Vec3(d * -0.25f * BLOCKX, 0, 0);
        rolm[8].runTo = b2Vec3(d * -0.15f * BLOCKX, 0, -50);
        if (streetMode) {
            rolm[20].runTo = b2Vec3(d * 3.5f * BLOCKX, 0, 20);
            rolm[19].runTo = b2Vec3(d * 3.7f * BLOCKX, 0, -30);
        } else {
            rolm[20].runTo = b2Vec3(d * 2.5f * BLOCKX, 0, 0);
        }
        hasBall = hadBall = 9;
        getBall = -1;
        kickoff = 1;
        takeControl(9);
    } else {
        rolm[20].runTo = b2Vec3(d * 0.25f * BLOCKX, 0, 0);
        rolm[19].runTo = b2Vec3(d * 0.15f * BLOCKX, 0, -50);
        if (streetMode) {
            rolm[9].runTo = b2Vec3(d * -3.5f * BLOCKX, 0, 20);
            rolm[8].runTo = b2Vec3(d * -3.7f * BLOCKX, 0, -30);
        } else {
            rolm[9].runTo = b2Vec3(d * -2.5f * BLOCKX, 0, 0);
        }
        hasBall = hadBall = 20;
        getBall = -1;
        kickoff = 2;
    }
    ball.setPosition(0, 0, 0);
    // All other restarts are cleared, as in endPlacement.
    goal = out = throwin = corner = goalkick = 0;
    waitButton = 1;
    timer = 0;
    endSetPiecePoses();
}

void CGGame::placeGoalKick() {
    const int code = out;
    for (int i = 0; i < kFigures; ++i) {
        rolm[i].dontRun = false;
        rolm[i].defend = 0;
        randomRunTarget(i);
    }
    // Example: team 2's goal kick in the first half (d = 1) puts the ball at x = 440, z = ±51 on
    // the side it went out. The taker stands at 489.5, 0.9·q across.
    const float q = outPos.z > 0 ? 1.2f * BLOCKZ : -1.2f * BLOCKZ;
    const float d = -side;
    const float bx = std::trunc(d * (code == 2 ? 8.0f : -8.0f) * BLOCKX);
    ball.setPosition(bx, 0, std::trunc(q));
    const int taker = restartTaker(code == 2 ? 11 : 0, bx, q);
    rolm[taker].runTo = b2Vec3(d * (code == 2 ? 8.9f : -8.9f) * BLOCKX, 0, 0.9f * q);
    hasBall = hadBall = taker;
    if (code != 2) takeControl(taker);
    endPlacement(goalkick, code);
}

void CGGame::placeCorner() {
    const int code = out;
    const int attacking = code == 20 ? 2 : 1;
    // g is the corner-taking side's attacking sign.
    const float g = code == 20 ? side : -side;
    for (int i = 0; i < kFigures; ++i) {
        CGRolm& r = rolm[i];
        r.dontRun = false;
        r.defend = 0;
        if (r.role == 1) {
            randomRunTarget(i);
            continue;
        }
        int h;
        if (r.team == attacking) {
            // Attackers move 8 to 9.5 blocks from their base toward the goal, defenders 2 or 3
            // blocks, goalkeepers anywhere. Example: team 1's centre forward at -55 in the first
            // half runs to 385 ± 25.
            const float f = r.role == 4 ? 8.0f : r.role == 3 ? 9.5f : 8.5f;
            h = int(g * BLOCKX * f);
        } else {
            h = int(g * BLOCKX * (r.role == 2 ? 2.0f : 3.0f));
        }
        const float x = r.basePos.x + float(h) + jitter(25);
        r.runTo = b2Vec3(x, 0, r.basePos.z + jitter(25));
    }
    const float e = outPos.z > 0 ? 4.95f * BLOCKZ : -4.95f * BLOCKZ;
    // The taker is the wide midfielder on the ball's flank (figure 7 for +z, 5 for -z), or the
    // centre one (6) in training for +z; team 2 adds 11.
    const int f = trainingMode ? (e > 0 ? 6 : 5) : (e > 0 ? 7 : 5);
    const float d = -side;
    // The ball sits 8.95 blocks out; the taker stands behind it at 9.1 blocks and 1.1·e.
    const float bx = std::trunc(d * (code == 20 ? -8.95f : 8.95f) * BLOCKX);
    ball.setPosition(bx, 0, std::trunc(e));
    const int taker = restartTaker(code == 20 ? f + 11 : f, bx, e);
    rolm[taker].runTo = b2Vec3(d * (code == 20 ? -9.1f : 9.1f) * BLOCKX, 0, 1.1f * e);
    hasBall = hadBall = taker;
    if (code != 20) takeControl(taker);
    endPlacement(corner, code);
    if (rolm[taker].team == 1) {
        // The aim points across toward the middle; it is set after takeControl, which would reset
        // it.
        joyXlast = 0;
        joyYlast = e <= 0 ? 1.0f : -1.0f;
    }
}

void CGGame::placeThrowIn() {
    const int code = out;
    const int throwing = code == 200 ? 2 : 1;
    for (int i = 0; i < kFigures; ++i) {
        CGRolm& r = rolm[i];
        r.dontRun = false;
        r.defend = 0;
        if (r.role == 1) {
            randomRunTarget(i);
            continue;
        }
        // m is the base x of the side's centre midfielder. The shift toward the throw is capped at
        // 3 blocks when both lie in the same half, otherwise 8. Example: m = -165 and a throw at x
        // = 200 give 365, so 255 for defenders and 292 for midfielders.
        const float m = rolm[r.team == 1 ? 6 : 17].basePos.x;
        int s = int(outPos.x - m);
        const bool sameHalf = (outPos.x < 0 && m < 0) || (outPos.x > 0 && m > 0);
        const int lim = int((sameHalf ? 3 : 8) * BLOCKX);
        s = std::clamp(s, -lim, lim);
        if (r.role == 2)
            s = int(0.7f * float(s));
        else if (r.role == 3)
            s = int(0.8f * float(s));
        // The throwing side moves 43 toward the throw's touchline, the other side 21 away; a
        // target past 4 blocks across is pulled back one block.
        int w = r.team == throwing ? int(BLOCKZ) : int(-0.5f * BLOCKZ);
        if (outPos.z < 0) w = -w;
        const float x = r.basePos.x + float(s) + jitter(25);
        float z = float(w) + r.basePos.z + jitter(25);
        if (z > 4 * BLOCKZ)
            z -= BLOCKZ;
        else if (z < -4 * BLOCKZ)
            z += BLOCKZ;
        r.runTo = b2Vec3(x, 0, z);
    }
    const float zl = outPos.z > 0 ? 5.2f * BLOCKZ : -5.2f * BLOCKZ;
    // The spot stays inside the goal lines, as a won ball does: a ball resting on the plane behind
    // a goal line would count as crossing it and be given out again before the throw.
    const float lim = float(HALFX - 1);
    const float sx = std::clamp(outPos.x, -lim, lim);
    // The thrower is the nearest active defender or midfielder (figures 1 to 7 of the side); ties
    // keep the lower index.
    const int first = code == 200 ? 12 : 1;
    int thrower = -1;
    float best = 0;
    for (int i = first; i < first + 7; ++i) {
        if (!rolm[i].active) continue;
        const float dist = distance(rolm[i].pos3d.x, rolm[i].pos3d.z, sx, zl);
        if (thrower < 0 || dist < best) {
            thrower = i;
            best = dist;
        }
    }
    if (thrower < 0) thrower = restartTaker(first, sx, zl);
    rolm[thrower].runTo = b2Vec3(sx, 0, zl);
    // zl is 223.6 with the default BLOCKZ, just past HALFZ; the ball at 0.95·zl truncates to 212,
    // inside the line.
    ball.setPosition(std::trunc(sx), 0, std::trunc(0.95f * zl));
    hasBall = hadBall = thrower;
    // takeControl ignores a team 2 thrower.
    takeControl(thrower);
    endPlacement(throwin, code);
    if (rolm[thrower].team == 1) {
        joyXlast = 0;
        joyYlast = zl > 0 ? -1.0f : 1.0f;
    }
}
