// The figure sent for the ball: a receiver runs to where the ball will be and takes it; a goalkeeper
// reacts to a shot after its delay, dives, and catches, deflects, misses or punches.
#include <cmath>

#include "game/match/CGGame.h"
#include "game/match/CGRandom.h"

namespace {

// The human takes the figure that now holds the ball, aiming at the goal team 1 attacks.
void controlHolder(CGGame& g, int i, bool keepAim) {
    if (g.rolm[i].team != 1) return;
    g.hasCtrl = i;
    g.evalCtrl = 0;
    if (keepAim) return;
    g.joyXlast = -g.side;
    g.joyYlast = g.joyXrunTo = g.joyYrunTo = 0;
}

void keeperChase(CGGame& g, int i, int target) {
    CGRolm& r = g.rolm[i];
    CGBall& ball = g.ball;
    g.goalieDelay -= 1;
    if (g.goalieDelay == 0 && target >= 0) {
        const b2Vec3 p = ball.preview[target];
        const float lx = float(g.HALFX) - 8, lz = 2 * g.BLOCKZ;
        r.runTo = b2Vec3(std::fmin(lx, std::fmax(-lx, p.x)), 0, std::fmin(lz, std::fmax(-lz, p.z)));
        r.dontWalk = true;
        if (target <= 24 && g.goalieJump == 0) {
            r.goalieDive();
            g.goalieJump += 1;
        }
    }

    const float dist = g.distance(r.pos3d.x, r.pos3d.z, ball.x, ball.z);
    if (dist < 10 && ball.y < 33) {
        const float G = g.pref_goalie[r.team];
        if (ball.speed < 8 || cgRandom01() < 0.4 * G) {
            ball.accX = ball.accY = ball.accZ = 0;
            g.getBall = -1;
            g.hasBall = g.hadBall = i;
            controlHolder(g, i, false);
        } else if (cgRandom01() >= 0.9) {
            // Missed: it stays the chaser and may try again next frame.
        } else {
            const float v1 = float(cgRandom11() / 5), v2 = float(cgRandom11() / 5);
            if (cgRandom01() < G - 0.1) {
                ball.accX *= v1 - 0.1f;
                ball.accZ = ball.z >= 0 ? std::fabs(ball.accX) + v2 : -std::fabs(ball.accX) - v2;
            } else if (cgRandom01() < G - 0.1) {
                ball.accX *= v1 + 0.1f;
                ball.accZ *= 1.1f - v2;
            } else {
                ball.accX *= v1 + 0.25f;
                ball.accZ *= v2 + 0.25f;
            }
            ball.accY *= float(1.2 + cgRandom11() / 5);
            g.lastTouch = i;
            g.getBall = g.hasBall = g.hadBall = -1;
        }
        if (r.team == 1) g.direct = g.lastButtonReset = g.waitButton = g.lastButton = g.button1 = g.button2 = 0;
        g.playSound("Stop.wav", 0.3f, 1);
        g.timeBall = g.evalRun = 0;
    } else if (g.goalieJump != 0 && dist < 10 && ball.y >= 33 && ball.y < 38) {
        ball.accX /= 6;
        ball.accZ /= 6;
        ball.accY = 2;
        g.playSound("Stop.wav", 0.3f, 1);
        g.lastTouch = i;
        g.getBall = g.hasBall = g.hadBall = -1;
        g.timeBall = g.evalRun = 0;
    }
}

}  // namespace

void CGGame::chaseBall(int i) {
    // A ball placed for a restart is its taker's alone.
    if (setPiecePending()) return;
    CGRolm& r = rolm[i];
    const bool keeper = r.role == 1;
    int target = -1;
    float best = 0;
    for (int p = 0; p < CGBall::kPreview; p += 2) {
        const b2Vec3& pt = ball.preview[p];
        const float D = distance(r.pos3d.x, r.pos3d.z, pt.x, pt.z);
        if (keeper) {
            if (std::fabs(pt.x) > float(HALFX) || D < 15) {
                target = p - 1;
                break;
            }
        } else if (pt.y < 20 && (target < 0 || D < best)) {
            target = p;
            best = D;
        }
    }
    if (keeper) {
        keeperChase(*this, i, target);
        return;
    }

    // A ball that stays high all the way gives no point to run to: keep the current target.
    if (target >= 0) {
        r.runTo = b2Vec3(ball.preview[target].x, 0, ball.preview[target].z);
        r.dontWalk = target < 20;
    }
    for (int p : {15, 5}) {
        const b2Vec3& pt = ball.preview[p];
        if (distance(r.pos3d.x, r.pos3d.z, pt.x, pt.z) < 10) r.poseJump(pt.y > 10 ? 1 : 0);
    }
    if (distance(r.pos3d.x, r.pos3d.z, ball.x, ball.z) >= 10 || ball.y >= 35 || r.receive < 1) return;
    if (r.jump < 1) {
        ball.accX *= -0.1f;
        ball.accZ *= -0.1f;
        ball.accY = 0;
    } else {
        ball.accX = ball.accY = ball.accZ = 0;
    }
    stat_passok[r.team] += 1;
    playSound("Stop.wav", 0.3f, 1);
    if (waitButton == -1 && lastButton) direct = lastButton;
    getBall = -1;
    hasBall = hadBall = i;
    timeBall = direct ? 8 : 0;
    evalRun = 0;
    goalieJump = 0;
    controlHolder(*this, i, direct != 0);
}
