// Open play of one figure: its place in the shape, the human's steering, the holder's choice between
// dribbling, passing and shooting, carrying the ball, the shot and the pass, then the chase.
#include <algorithm>
#include <cmath>

#include "game/match/CGGame.h"
#include "game/match/CGOptions.h"
#include "game/match/CGRandom.h"

namespace {

// Action values are the same codes that direct and lastButton hold (1 pass, 2 shot), so
// humanAction can return a pressed button's code unchanged.
constexpr float kDegToRad = 3.14159265358979f / 180.0f;

enum Action { kNone = 0, kPass = 1, kShot = 2 };

// Dribble steps (forward, across), tried in this order.
constexpr int kSteps[16][2] = {{30, 0},  {29, 5},  {29, -5},  {26, 10}, {26, -10}, {22, 15},  {22, -15},  {17, 21},
                               {17, -21}, {10, 27}, {10, -27}, {0, 30},  {0, -30},  {-22, 15}, {-22, -15}, {-30, 0}};

// A free step for the holder, toward the middle of the pitch; false when every step is crowded.
bool chooseDribble(CGGame& g, int i, int d, int xf, int zi) {
    CGRolm& r = g.rolm[i];
    // The sound and evalRun = 20 are set before any step is tried, so they happen even when every
    // step is crowded. playOpen lowers evalRun each holding frame, and decide returns kNone while
    // it is above zero, so a chosen dribble runs for about 20 frames before the next decision.
    g.playSound("Kick.wav", 0.3f, 0.1f);
    g.evalRun = 20;
    int steps[16][2];
    const float B = g.BLOCKX;
    for (int k = 0; k < 16; ++k) {
        int si = kSteps[k][0], sj = kSteps[k][1];
        // Past 5 blocks forward, each step's two parts are mixed by angle a: 0.5, or 1 past 7
        // blocks, negated when z >= 1, so the step bends toward z = 0. Example: (30, 0) with a =
        // 0.5 gives (26, 14); with a = -0.5 it gives (26, -14).
        if (float(xf) > 5 * B) {
            float a = float(xf) > 7 * B ? 1.0f : 0.5f;
            if (zi >= 1) a = -a;
            const float fi = float(si), fj = float(sj);
            si = int(std::trunc(fi * std::cos(a) + fj * std::sin(a)));
            sj = int(std::trunc(fi * std::sin(a) + fj * std::cos(a)));
        } else {
            // Nearer home, the across part is mirrored toward the middle and biased by the current
            // run. Example: (26, 10) at zi = 50 with runDir.y = 0.5 gives sj = -10 + 5 = -5.
            sj = (zi > 0 ? -sj : sj) + int(std::trunc(10 * r.runDir.y));
        }
        steps[k][0] = si;
        steps[k][1] = sj;
    }
    // Forwards (role 4), midfielders (3) and defenders (2) have a reach of 7, 4 and 2 blocks.
    // Beyond it, only steps whose forward part is at most 17 are kept. Any other role gets -1,
    // which keeps every step.
    const float reach = r.role == 4 ? 7 * B : r.role == 3 ? 4 * B : r.role == 2 ? 2 * B : -1;
    const bool shortOnly = reach >= 0 && float(xf) > reach;
    // q is the opponents' first figure, so k = q..q+10 covers all eleven, active or not. Their x
    // is multiplied by d to match the holder's forward frame (px = xf + 2·si).
    const int q = r.team == 1 ? 11 : 0;
    for (const auto& step : steps) {
        const int si = step[0], sj = step[1];
        if (shortOnly && si > 17) continue;
        // The bounds test uses one step ahead, but the crowding test looks two steps out. The
        // first step in table order whose nearest opponent is more than 35 away wins, and its
        // target goes back to world x through d.
        if (float(std::abs(xf + si)) > 8.5f * B || float(std::abs(zi + sj)) > 4.5f * g.BLOCKZ) continue;
        const float px = float(xf + 2 * si), pz = float(zi + 2 * sj);
        float score = 1e9f;
        for (int k = q; k <= q + 10; ++k) {
            const CGRolm& o = g.rolm[k];
            score = std::min(score, g.distance(float(d) * o.pos3d.x, o.pos3d.z, px, pz));
        }
        if (score > 35) {
            r.runTo = b2Vec3(r.pos3d.x + float(2 * d * si), 0, r.pos3d.z + float(2 * sj));
            return true;
        }
    }
    return false;
}

// The computer's choice for the holder.
int decide(CGGame& g, int i, int d, int o, int xf, int zi) {
    const CGRolm& r = g.rolm[i];
    const float B = g.BLOCKX;
    // Both draws happen on every call, even when the goalkeeper or evalRun check returns first.
    const double r1 = cgRandom01(), r2 = cgRandom01();
    // Shooting range starts at 3.5 or 5 blocks plus r2. Example: pref_offense 0.8, r1 = 0.1 (at
    // most 0.2) and r2 = 0.4 give k = 3.9. The holder then shoots between 214.5 and 467.5 forward
    // with |z| < 129.
    const double k = (r1 <= g.pref_offense[r.team] / 4 ? 3.5 : 5.0) + r2;
    // A goalkeeper never shoots or dribbles here; it passes only after holding the ball for more
    // than 100 frames.
    if (r.role == 1) return g.timeBall > 100 ? kPass : kNone;
    if (g.evalRun > 0) return kNone;
    if (k * B < xf && float(xf) < 8.5f * B && float(std::abs(zi)) < 3 * g.BLOCKZ) return kShot;
    // The pass chance grows with frames held and falls with role. Example: a midfielder (role 3)
    // holding 90 frames enters this branch when the draw is below 0.5. The result a is kPass only
    // when an active team-mate stands further forward, otherwise kNone. Past 7 blocks, a wide
    // holder (|z| over 3 blocks) always passes.
    if (cgRandom01() * 60 * r.role < g.timeBall) {
        int a = 0;
        for (int m = o; m <= o + 10; ++m)
            if (m != i && g.rolm[m].active && g.rolm[m].pos3d.x * float(d) > float(xf)) a = 1;
        if (float(xf) < 7 * B) return a;
        return float(std::abs(zi)) > 3 * g.BLOCKZ ? kPass : a;
    }
    // Past the shooting window the holder passes. Otherwise it dribbles, and passes only when no
    // step is free.
    if (float(xf) > 8.5f * B) return kPass;
    return chooseDribble(g, i, d, xf, zi) ? kNone : kPass;
}

// The human's action for the controlled holder; replaces the computer's.
int humanAction(CGGame& g, int i, int d) {
    int action = kNone;
    // In touch mode, a tap past the attacked goal line shoots at the post on the tap's z side. A
    // tap within 50 of another active team 1 figure passes to it. Any other tap gives no action,
    // but it is still consumed and the button state cleared.
    if (autoRun) {
        if (g.touchEndNodeSpace.x == 0 && g.touchEndNodeSpace.y == 0) return kNone;
        const float tx = g.touchEndNodeSpace.x, ty = g.touchEndNodeSpace.y;
        if ((d == 1 && tx > float(g.HALFX)) || (d == -1 && tx < -float(g.HALFX))) {
            g.touchEndShotSide = ty > 0 ? 1 : -1;
            action = kShot;
        } else {
            for (int k = 0; k <= 10; ++k) {
                const CGRolm& r = g.rolm[k];
                if (k == g.hasCtrl || !r.active) continue;
                if (g.distance(r.pos3d.x, r.pos3d.z, tx, ty) < 50) {
                    g.touchEndPassTo = k;
                    action = kPass;
                    break;
                }
            }
        }
        g.touchEndNodeSpace = CGPointMake(0, 0);
        g.direct = g.lastButtonReset = g.waitButton = g.lastButton = 0;
        return action;
    }
    // Button mode: when waitButton is -1 and the figure is ready, the last button pressed acts. An
    // armed direct action overrides it; a direct value above 2 is cleared without acting.
    if (g.waitButton == -1 && g.rolm[i].isReady()) {
        action = g.lastButton == 1 || g.lastButton == 2 ? g.lastButton : kNone;
        g.direct = g.lastButtonReset = g.lastButton = g.waitButton = 0;
    }
    if (g.direct == 1 || g.direct == 2) action = g.direct;
    if (g.direct >= 1) g.direct = g.lastButtonReset = g.lastButton = g.waitButton = 0;
    return action;
}

void strikeShot(CGGame& g, int i, int d, int q, int zi) {
    CGRolm& r = g.rolm[i];
    const int team = r.team;
    const float offense = g.pref_offense[team];
    const bool human = !demoMode && i == g.hasCtrl;
    // Target x is 9 blocks toward the attacked goal (495 with the default BLOCKX).
    const float tx = float(d) * 9 * g.BLOCKX;
    float tz;
    if (human && !autoRun) {
        // A stick held at 0.6 across gives 1.75·0.6 = 1.05, clamped to 1, so the aim is 28.8. Any
        // |joyYlast| of 0.572 or more aims at the full ±28.8.
        tz = 28.8f * std::clamp(1.75f * g.joyYlast, -1.0f, 1.0f);
    } else if (human) {
        // The touch aim is 19.2 toward the tapped post, ±9.6.
        tz = float(32 * (0.6 * g.touchEndShotSide + 0.3 * cgRandom11()));
        g.touchEndShotSide = 0;
    } else if (1.5 * cgRandom01() < offense) {
        tz = zi >= 0 ? 28.8f : -28.8f;
        if (cgRandom01() > 0.7) tz = -tz;
    } else {
        tz = float(32 * cgRandom11());
    }
    // Power rises by 0.04 per frame held, capped at 0.8 + 0.6·offense. Example: offense 0.5 caps
    // at 1.1, reached after 7.5 frames. Team 1 adds up to 0.3 from the button, reached after 40
    // frames held.
    float p = std::min(0.8f + 0.6f * float(g.timeBall) / 15, 0.8f + 0.6f * offense);
    if (team == 1 && !demoMode) p += std::min(0.3f, float(g.buttonPressTime) / 133);
    // Error grows with power and falls with offense. It doubles, and power drops by a quarter,
    // when a team 1 shooter runs toward its own goal.
    float e = p * (1.5f - offense);
    if (team == 1 && ((r.runDir.x < -0.1f && g.side < 0) || (r.runDir.x > 0.1f && g.side > 0))) {
        e *= 2;
        p *= 0.75f;
    }
    // Scatter is the distance to the aimed point / 10 · e. Example: distance 200 and e = 1 give up
    // to ±20 in z.
    tz = float(tz + g.distance(r.pos3d.x, r.pos3d.z, tx, tz) / 10 * cgRandom11() * e);
    g.ball.shoot(int(std::trunc(tx)), int(std::trunc(tz)), p);
    g.stat_shots[team] += 1;
    if (!trainingMode && !streetMode) g.playSound("CrowdExcite.wav", 1, 0.3f);
    // Training leaves team 1's goal empty: nobody is sent then.
    g.getBall = g.rolm[q].active ? q : -1;
    g.hadBall = i;
    g.hasBall = -1;
    // Example: pref_goalie 0.7 gives 5 plus up to 6 frames, and 5 more in 5% of shots.
    g.goalieDelay = int(std::trunc(cgRandom01() * (1.2 - g.pref_goalie[team]) * 12 + 5));
    if (cgRandom01() > 0.95) g.goalieDelay += 5;
    if (r.role == 1) {
        g.stopReplayRecording();
        g.startReplayRecording();
    }
}

// The computer's receiver: forward and of a role at least the holder's (or a long ball).
int computerReceiver(CGGame& g, int i, int d, int o, int xf) {
    const CGRolm& h = g.rolm[i];
    // A long ball (chance 0.5·offense, never from a forward) picks the farthest forward team-mate
    // within 8 blocks. Otherwise it picks the nearest forward one beyond 0.75 blocks whose role is
    // at least the holder's. Both loops start at o + 1, so the goalkeeper is never chosen.
    const bool far = cgRandom01() <= 0.5 * g.pref_offense[h.team] && h.role != 4;
    int best = -1;
    float bestD = far ? -1.0f : 1e9f;
    for (int k = o + 1; k <= o + 10; ++k) {
        const CGRolm& r = g.rolm[k];
        if (k == i || !r.active || r.pos3d.x * float(d) < float(xf)) continue;
        if (h.role != 4 && r.role < h.role && !far) continue;
        const float D = g.distance(h.pos3d.x, h.pos3d.z, r.pos3d.x, r.pos3d.z);
        if (far ? (D < 8 * g.BLOCKX && D > bestD) : (D > 0.75f * g.BLOCKX && D < bestD)) {
            bestD = D;
            best = k;
        }
    }
    if (best >= 0) return best;
    // The fallback picks the nearest active team-mate in any direction whose role is at most one
    // above the holder's, or -1 when there is none.
    bestD = 1e9f;
    for (int k = o + 1; k <= o + 10; ++k) {
        const CGRolm& r = g.rolm[k];
        if (k == i || !r.active || r.role > h.role + 1) continue;
        const float D = g.distance(h.pos3d.x, h.pos3d.z, r.pos3d.x, r.pos3d.z);
        if (D < bestD) {
            bestD = D;
            best = k;
        }
    }
    return best;
}

void playPass(CGGame& g, int i, int d, int o, int xf) {
    CGRolm& r = g.rolm[i];
    const int team = r.team;
    const bool human = !demoMode && i == g.hasCtrl;
    const int t = human ? g.choosePassTarget(i) : computerReceiver(g, i, d, o, xf);
    r.posePass();
    // The button bonus reaches its 0.5 limit after 40 frames held.
    const float b = std::min(0.5f, float(g.buttonPressTime) / 80);
    const bool team1Human = team == 1 && !demoMode;
    if (t >= 0) {
        const b2Vec3 to = g.rolm[t].pos3d;
        const float D = g.distance(r.pos3d.x, r.pos3d.z, to.x, to.z);
        // Power is 0.4 + timeBall/30, capped at 0.7 for a goalkeeper and 0.4 + 0.5·offense
        // otherwise. Team 1's button bonus is added after the cap.
        const float cap = r.role == 1 ? 0.7f : 0.4f + 0.5f * g.pref_offense[team];
        float p = std::min(0.4f + float(g.timeBall) / 30, cap);
        float w = 1.5f - g.pref_offense[team];
        if (team1Human) {
            w = 1;
            p += b;
        }
        // The lead grows with the pass's length along the pitch; none for a receiver on the spot.
        float lead = 0;
        // The lead is L scaled by the pass's share along x. Example: d = 1, p = 0.6 and D = 150
        // straight along x give L = 75 and lead = 75·150/225 = 50; a pass straight across gets
        // none. The D > 0 test keeps the division defined.
        if (D > 0) {
            const float L = std::clamp(float(d) * 0.3f * D / p, -80.0f, 80.0f);
            lead = L * std::fabs(r.pos3d.x - to.x) / (1.5f * D);
        }
        // Scatter is up to w·D/4 on each axis. Example: D = 150 and w = 1 give ±37.5.
        const float tx = float(to.x + lead + w * (D / 4) * cgRandom11());
        const float tz = float(to.z + w * (D / 4) * cgRandom11());
        g.ball.kick(int(std::trunc(tx)), int(std::trunc(tz)), p, 0, 1);
        g.stat_passes[team] += 1;
    } else {
        const float p = float(0.7 + 0.2 * cgRandom01());
        if (team1Human) {
            g.ball.kick(int(std::trunc(r.pos3d.x + 150 * g.joyXlast)), int(std::trunc(r.pos3d.z + 150 * g.joyYlast)),
                        p + b, 0, 1);
        } else {
            const int tz = int(std::trunc(10 * cgRandom01()));
            g.ball.kick(int(std::trunc(r.pos3d.x + float(50 * d))), tz, p, 0, 1);
        }
    }
    if (human) g.touchEndPassTo = -1;
    g.getBall = t;
    g.hadBall = i;
    g.hasBall = -1;
    if (r.role == 1) {
        g.stopReplayRecording();
        g.startReplayRecording();
    }
}

}  // namespace

void CGGame::playOpen(int i) {
    CGRolm& r = rolm[i];
    const int d = attackSign(r.team);
    // o is the side's first figure; q is the opponents' goalkeeper, the figure sent after a shot.
    // xf is the position along the attacking direction and zi the position across.
    const int o = r.team == 1 ? 0 : 11;
    const int q = r.team == 1 ? 11 : 0;
    const int xf = int(std::trunc(r.pos3d.x * float(d)));
    const int zi = int(std::trunc(r.pos3d.z));
    int action = kNone;

    if (i != hasBall && i != getBall) shapeOpenPlay(i);

    // The controlled figure without the ball runs where the stick points, and on after it is let go.
    if (!demoMode && i == hasCtrl && i != hasBall && i != getBall && r.role != 1 && kickoff == 0) {
        if (autoRun) {
            // Touch mode clears stray taps here; otherwise humanAction would read them as a pass
            // or shot once this figure holds the ball.
            if (touchEndNodeSpace.x != 0 || touchEndNodeSpace.y != 0) {
                touchEndNodeSpace = CGPointMake(0, 0);
                direct = lastButtonReset = waitButton = lastButton = 0;
            }
        } else if (joyX != 0 || joyY != 0) {
            // While the stick is held, the figure runs toward a point 150 away. It also stores a
            // point 15 ahead, which it runs to and stops at after the stick is released.
            r.runTo = b2Vec3(r.pos3d.x + 150 * joyX, 0, r.pos3d.z + 150 * joyY);
            joyXrunTo = r.pos3d.x + 15 * joyX;
            joyYrunTo = r.pos3d.z + 15 * joyY;
        } else if (joyXrunTo != 0 || joyYrunTo != 0) {
            r.runTo = b2Vec3(joyXrunTo, 0, joyYrunTo);
            r.dontWalk = false;
        }
    }

    if (i == hasBall && r.receive == 0 && r.kick == 0) {
        timeBall += 1;
        r.dontWalk = true;
        evalRun -= 1;
        if (ball.accY > 1) ball.accY = 1;
        action = decide(*this, i, d, o, xf, zi);

        // dribbel climbs to 21 and restarts at 0 only while running, so the carry distance 6 +
        // 6·sin(dribbel/6.4) swings between 6 and about 12 (12 near dribbel 10).
        if (dribbel <= 20)
            dribbel += 1;
        else if (r.run != 0)
            dribbel = 0;

        if (r.run != 0 || timeBall <= 5) {
            const float rho = r.rot3dnow * kDegToRad;
            const float D = 6 + 6 * std::sin(float(dribbel) / 6.4f);
            // The ball moves halfway toward a point D ahead of the facing angle (z uses -sin). It
            // is also carried during the first 5 frames held, even when standing.
            ball.x = (ball.x + r.pos3d.x + D * std::cos(rho)) / 2;
            ball.z = (ball.z + r.pos3d.z - D * std::sin(rho)) / 2;
            // The referee looks at the ball before it is carried: a carried ball stops on the lines it
            // is judged at, and the next frame's roll takes it over and is seen.
            const float lx = float(HALFX + 3), lz = float(HALFZ + 3);
            ball.x = std::clamp(ball.x, -lx, lx);
            ball.z = std::clamp(ball.z, -lz, lz);
            ball.accX = 3.5f * r.runDir.x;
            ball.accZ = 3.5f * r.runDir.y;
        } else {
            ball.accX = ball.accZ = 0;
        }

        if (r.role == 1 && r.goaljump == 0 && (autoRun || r.team == 2)) {
            // For a computer goalkeeper, or any goalkeeper in touch mode, evalRun keeps falling
            // while it holds the ball: at -1 it steps 4 forward, at -80 one block forward.
            if (evalRun == -1) r.runTo = b2Vec3(r.pos3d.x + float(4 * d), 0, r.pos3d.z);
            if (evalRun == -80) r.runTo = b2Vec3(r.pos3d.x + float(d) * BLOCKX, 0, r.pos3d.z);
        }
    }

    // Manual running of the human's holder; a held button freezes the steering.
    if (!autoRun && !demoMode && i == hasBall && i == hasCtrl && r.receive == 0 && r.kick == 0 && r.goaljump == 0) {
        if ((joyX != 0 || joyY != 0) && button1 <= 1 && button2 <= 1) {
            r.runTo = b2Vec3(r.pos3d.x + 150 * joyX, 0, r.pos3d.z + 150 * joyY);
            // On the frame a button is pressed or released, the stored point is 250 ahead, so the
            // holder keeps running that way while the button is held. Without stick or stored
            // point it stands still.
            const float f = button1 != 0 || button2 != 0 ? 250.0f : 30.0f;
            joyXrunTo = r.pos3d.x + f * joyX;
            joyYrunTo = r.pos3d.z + f * joyY;
        } else if (joyXrunTo != 0 || joyYrunTo != 0) {
            r.runTo = b2Vec3(joyXrunTo, 0, joyYrunTo);
            r.dontWalk = false;
        } else {
            r.runTo = r.pos3d;
        }
    }

    // The human's choice replaces decide's entirely, but decide has already run, with its draws
    // and any dribble target.
    if (!demoMode && i == hasBall && i == hasCtrl) action = humanAction(*this, i, d);

    // The kick pose only starts the shot; the ball is struck in a later frame, when r.kick reaches
    // 5.
    if (action == kShot && r.kick == 0) {
        r.poseKick(r.jump >= 1 && ball.y > 12 ? 1 : 0);
        return;
    }
    if (i == hasBall && r.kick == 5) strikeShot(*this, i, d, q, zi);

    if (action == kPass && i == hasBall) playPass(*this, i, d, o, xf);

    // The chase runs only while the ball is in play.
    if (i == getBall && out == 0) chaseBall(i);
}
