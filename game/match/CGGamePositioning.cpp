// Where figures without the ball go: the human's pass receiver, the chase of a loose ball, the
// pressing of the holder and the open-play shape. Distances are lookups, never square roots.
#include <algorithm>
#include <cmath>
#include <limits>

#include "game/match/CGGame.h"
#include "game/match/CGOptions.h"
#include "game/match/CGRandom.h"

// In autoRun this returns the tapped receiver as it is. Otherwise it walks 9 points along the last
// aim, at cumulative distances 31, 63, 96 and so on up to 315. It returns the first figure from 0
// to 10, other than the passer, inside that point's radius. The radius is 10j+10 on the first
// sweep (20..100) and 25j on the second (25..225).
int CGGame::choosePassTarget(int from) {
    if (autoRun) return touchEndPassTo;
    float ux = joyXlast, uz = joyYlast;
    const float len = std::sqrt(ux * ux + uz * uz);
    // 8388608 is 2^23. This skips normalising a near-zero aim. With a zero aim every sample point
    // sits on the passer, so the sweep returns the first figure within the growing radius of the
    // passer.
    if (len >= 1.0f / 8388608.0f) {
        ux /= len;
        uz /= len;
    }
    const b2Vec3 o = rolm[from].pos3d;
    // A narrow sweep first, then a wider one along the same ray.
    for (int sweep = 0; sweep < 2; ++sweep) {
        float along = 0;
        for (int j = 1; j <= 9; ++j) {
            along += float(30 + j);
            const float px = o.x + ux * along, pz = o.z + uz * along;
            const float radius = sweep == 0 ? float(10 * j + 10) : float(25 * j);
            for (int k = 0; k <= 10; ++k) {
                const CGRolm& r = rolm[k];
                if (k == from || !r.active) continue;
                if (distance(r.pos3d.x, r.pos3d.z, px, pz) < radius) return k;
            }
        }
    }
    return -1;
}

void CGGame::positionLooseBall() {
    // Only the first preview point is used. dist and nearest are indexed by team 1 and 2, and only
    // ready figures count.
    const b2Vec3 P = ball.preview[0];
    int nearest[3] = {-1, -1, -1};
    float dist[3] = {0, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};
    for (int i = 0; i < rolms; ++i) {
        const CGRolm& r = rolm[i];
        if (!r.isReady()) continue;
        const float d = distance(r.pos3d.x, r.pos3d.z, P.x, P.z);
        if (d < dist[r.team]) {
            dist[r.team] = d;
            nearest[r.team] = i;
        }
    }
    // A goalkeeper leaves its goal only for a ball its side reaches first.
    if (nearest[1] >= 0 && rolm[nearest[1]].role == 1 && dist[2] < dist[1]) nearest[1] = -1;
    if (nearest[2] >= 0 && rolm[nearest[2]].role == 1 && dist[1] < dist[2]) nearest[2] = -1;
    // A predicted point on or beyond a goal line (|x| >= HALFX) sends nobody after the ball.
    if (std::fabs(P.x) >= float(HALFX)) return;
    for (int t = 1; t <= 2; ++t) {
        if (nearest[t] < 0) continue;
        CGRolm& r = rolm[nearest[t]];
        r.runTo = b2Vec3(P.x, 0, P.z);
        r.dontWalk = true;
    }
}

// Chooses one presser from the team not holding the ball. For a team 1 holder, q = 11 scans
// 11..21; for a team 2 holder it scans 0..10. The keeper at q is included only when the holder is
// deep (|xf| > 7.5 BLOCKX) and within 47 of the middle in z.
void CGGame::positionInPossession() {
    const CGRolm& h = rolm[hasBall];
    // A keeper holding the ball near either end is not pressed during the first 300 frames of
    // timeBall.
    if (h.role == 1 && std::fabs(h.pos3d.x) > 7 * BLOCKX && timeBall < 300) return;
    const int d = attackSign(h.team);
    const int q = h.team == 1 ? 11 : 0;
    const int xf = int(std::trunc(h.pos3d.x * float(d)));
    const bool keeperMayPress =
        h.role != 1 && float(std::abs(xf)) > 7.5f * BLOCKX && std::abs(int(std::trunc(h.pos3d.z))) < 47;
    const int first = keeperMayPress ? q : q + 1;

    int presser = -1;
    bool ahead = false;
    float best = std::numeric_limits<float>::infinity();
    for (int k = first; k <= q + 10; ++k) {
        const CGRolm& r = rolm[k];
        const float fx = float(d) * r.pos3d.x;
        // First choice is the nearest ready figure standing between the holder and 3 BLOCKX
        // further along the holder's attack direction.
        if (!r.isReady() || fx < float(xf) || fx > float(xf) + 3 * BLOCKX) continue;
        const float dk = distance(r.pos3d.x, r.pos3d.z, h.pos3d.x, h.pos3d.z);
        if (dk < best) {
            best = dk;
            presser = k;
            ahead = true;
        }
    }
    // The fallback takes the nearest ready figure anywhere. Because it uses <=, ties go to the
    // higher index.
    if (presser < 0) {
        for (int k = first; k <= q + 10; ++k) {
            const CGRolm& r = rolm[k];
            if (!r.isReady()) continue;
            const float dk = distance(r.pos3d.x, r.pos3d.z, h.pos3d.x, h.pos3d.z);
            if (dk <= best) {
                best = dk;
                presser = k;
            }
        }
    }

    // When team 2 holds the ball, the human's figure presses only while button1 is held or in
    // autoRun, and defend counts those frames. Releasing the button zeroes defend for figures
    // 0..10 and leaves nobody pressing.
    if (h.team == 2 && !demoMode) {
        if (button1 > 0 || autoRun) {
            presser = hasCtrl;
            if (presser < 0) return;
            rolm[presser].defend += 1;
        } else {
            for (int k = 0; k <= 10; ++k) rolm[k].defend = 0;
            return;
        }
    } else {
        if (presser < 0) return;
        CGRolm& p = rolm[presser];
        // On a computer presser's first frame (defend 0), all defend counters are reset and a
        // non-keeper may refuse. Difficulty 1 refuses 50% of the time, and difficulty 0 always
        // refuses while timeBall < 300. Otherwise it refuses when 1.5*random exceeds pref_defense;
        // for example, 0.9 refuses 40% of the time.
        if (ahead && p.defend == 0) {
            for (CGRolm& r : rolm) r.defend = 0;
            if (p.role != 1) {
                bool refused;
                if (matchDifficulty == 1 && cgRandom01() < 0.5)
                    refused = true;
                else if (matchDifficulty == 0 && timeBall < 300)
                    refused = true;
                else
                    refused = 1.5 * cgRandom01() > pref_defense[p.team];
                if (refused) return;
            }
        }
        // Only a presser found by the first scan advances its counter here.
        if (ahead) p.defend += 1;
    }

    CGRolm& p = rolm[presser];
    // On difficulty 2, roles 2 and 3 gain an extra defend step each frame, so they close in
    // faster.
    if (matchDifficulty == 2) {
        if (p.role == 2) {
            p.defend += 1;
            p.dontWalk = true;
        } else if (p.role == 3) {
            p.defend += 1;
        }
    }
    // The run point lies f*2.5 BLOCKX from the holder along the holder's attack direction. f =
    // 1-defend/140 shrinks as pressing goes on; for example, defend 70 gives 1.25 BLOCKX, and 139
    // or more gives the 0.01 floor. x is clamped to 95% of HALFX.
    const float f = std::max(0.01f, 1 - float(p.defend) / 140);
    const float limit = 0.95f * float(HALFX);
    const float x = std::clamp(h.pos3d.x + f * 2.5f * BLOCKX * float(d), -limit, limit);
    p.runTo = b2Vec3(x, 0, h.pos3d.z);
}

void CGGame::shapeOpenPlay(int i) {
    CGRolm& r = rolm[i];
    if (r.role == 1) {
        // Keepers update every 10 frames and stay at basePos.x. They shift in z by L*BLOCKZ toward
        // a ball more than BLOCKZ off centre, and by 0.6 rather than 0.3 when the ball is past 7.5
        // BLOCKX.
        if (r.life % 10 != 0 || r.goaljump || r.standup) return;
        const float L = std::fabs(ball.x) > 7.5f * BLOCKX ? 0.6f : 0.3f;
        r.runTo.x = r.basePos.x;
        r.runTo.z = ball.z > BLOCKZ ? L * BLOCKZ : ball.z < -BLOCKZ ? -L * BLOCKZ : 0;
        return;
    }
    // Outfield figures retarget only every 22 frames.
    if (r.life % 22 != 0) return;

    r.dontWalk = false;
    const int d = attackSign(r.team);
    const float B = BLOCKX;
    // j is a random integer jitter from 0 to BLOCKX-1.
    const int j = int(std::trunc(B * cgRandom01()));
    const int xf = int(std::trunc(r.pos3d.x * float(d)));

    if (hadBall >= 0) {
        const bool own = rolm[hadBall].team == r.team;
        float lo, hi, o;
        // Sets a band lo..hi and an offset o per role, measured along the attack direction. The
        // band sits further forward and o is positive when the figure's own team had the ball
        // last; otherwise o is negative. Roles other than 2, 3 and 4 get a zero band.
        switch (r.role) {
            case 4:
                lo = own ? -B : -2 * B, hi = own ? 5 * B : B, o = own ? std::trunc(2 * B + float(j)) : float(-j);
                break;
            case 3:
                lo = own ? -3 * B : -4 * B, hi = own ? 3 * B : -B, o = own ? std::trunc(B + float(j)) : float(-j);
                break;
            case 2:
                lo = -6 * B, hi = own ? 0 : -4 * B, o = own ? float(j) : float(-j);
                break;
            default:
                lo = hi = 0, o = own ? float(j) : float(-j);
        }
        // The figure drifts with the ball's forward position, kept in its band.
        float t = std::trunc(float(xf) + (hi - lo) * (float(d) * ball.x) / (4 * B) + o);
        // o is added again after clamping, so t can end up past hi or lo. For example, with BLOCKX
        // 20, role 3 with the ball (lo -60, hi 60), xf 10, the ball 40 forward and o 30: t =
        // 10+120*40/80+30 = 100, which becomes 60+30 = 90.
        if (t > hi) t = std::trunc(hi + o);
        if (t < lo) t = std::trunc(lo + o);
        const float rx = std::trunc(float(d) * r.runTo.x);
        // This dead zone, wider on the attacking side, keeps small shifts of t from retargeting
        // the figure every 22 frames.
        const bool moves = own ? (rx < t - B || rx > t + 4 * B) : (rx < t - 4 * B || rx > t + B);
        if (moves) r.runTo.x = float(d) * t;
    }

    // Role 4 is kept 5 behind the most advanced of figures q+1..q+4, which belong to the other
    // team. The limit lifts to 999 for a loose ball beyond them, or to a team-mate holder who is
    // further forward.
    if (r.role == 4) {
        const int q = r.team == 1 ? 11 : 0;
        float m = 0;
        for (int k = q + 1; k <= q + 4; ++k) m = std::max(m, float(d) * rolm[k].pos3d.x);
        if (hasBall == -1 && float(d) * ball.x > m) m = 999;
        if (hadBall >= 0 && rolm[hadBall].team == r.team && float(d) * rolm[hadBall].pos3d.x > m)
            m = float(d) * rolm[hadBall].pos3d.x;
        if (float(d) * r.runTo.x > m) r.runTo.x = float(d) * (m - 5);
    }

    const float D = distance(r.pos3d.x, r.pos3d.z, ball.x, ball.z);
    float zt;
    // Within 3 BLOCKZ of the ball, z follows ball.z/5 but stays within one BLOCKZ of basePos.z.
    // Farther away, it wanders randomly within half a BLOCKZ of basePos.z. It is applied only when
    // runTo.z is off by more than half a BLOCKZ.
    if (D < 3 * BLOCKZ) {
        zt = std::trunc(std::trunc(r.pos3d.z) + ball.z / 5);
        zt = std::clamp(zt, std::trunc(r.basePos.z - BLOCKZ), std::trunc(r.basePos.z + BLOCKZ));
    } else {
        zt = std::trunc(float(r.basePos.z + 0.5 * BLOCKZ * cgRandom11()));
    }
    const float rz = std::trunc(r.runTo.z);
    if (rz < zt - 0.5f * BLOCKZ || rz > zt + 0.5f * BLOCKZ) r.runTo.z = zt;
}
