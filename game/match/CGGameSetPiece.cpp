// Taking a restart once it is released, and the contests for the ball in open play: taking a loose
// ball, tackling the holder, knocking a fast ball away and slide tackles.
#include <cmath>

#include "game/match/CGGame.h"
#include "game/match/CGOptions.h"
#include "game/match/CGRandom.h"

namespace {

// The first team 1 figure within 50 of a tapped point, -1 when none.
int tappedFigure(const CGGame& g, float x, float z) {
    // Scans figures 0..10 except the controlled one and returns the first in index order within
    // 50, not the nearest.
    for (int k = 0; k <= 10; ++k) {
        const CGRolm& r = g.rolm[k];
        if (k == g.hasCtrl || !r.active) continue;
        if (g.distance(r.pos3d.x, r.pos3d.z, x, z) < 50) return k;
    }
    return -1;
}

// Receiver of a goal kick, corner or throw-in: the human's choice for team 1, else a random one.
int setPieceReceiver(CGGame& g, int i, double span, int first) {
    // Outside demo mode, team 1 takers pass along the human's aim. Other takers get drawReceiver
    // with the given span and first index.
    if (!demoMode && g.rolm[i].team == 1) return g.choosePassTarget(i);
    return g.drawReceiver(span, first, i);
}

// Kicks toward the receiver (a counted pass), or along the aim without one.
void kickTo(CGGame& g, int i, int t, int lob, int sound) {
    const CGRolm& r = g.rolm[i];
    // The power is random between 0.7 and 0.9. With no receiver, the ball goes 150 along the last
    // aim and no pass is counted.
    const float p = float(0.7 + 0.2 * cgRandom01());
    if (t >= 0) {
        g.ball.kick(int(std::trunc(g.rolm[t].pos3d.x)), int(std::trunc(g.rolm[t].pos3d.z)), p, lob, sound);
        g.stat_passes[r.team] += 1;
    } else {
        g.ball.kick(int(std::trunc(r.pos3d.x + 150 * g.joyXlast)), int(std::trunc(r.pos3d.z + 150 * g.joyYlast)), p,
                    lob, sound);
    }
    // Consumes any tap and hands the ball over: getBall becomes the receiver (or -1), the kicker
    // becomes hadBall, and nobody holds it.
    g.touchEndPassTo = -1;
    g.getBall = t;
    g.hadBall = i;
    g.hasBall = -1;
    g.waitButton = 0;
}

int fallenCount(const CGGame& g) {
    int n = 0;
    // One figure can add up to 3. The callers allow a faint or slide only while this is at most 1.
    for (const CGRolm& r : g.rolm) n += (r.faint != 0) + (r.goaljump != 0) + (r.slide != 0);
    return n;
}

}  // namespace

void CGGame::takeSetPiece(int i) {
    // Taps are read every frame, even when i is not the taker. The tapped figure is stored in
    // touchEndPassTo, which choosePassTarget returns in autoRun, and the tap point is cleared.
    if (autoRun && !demoMode && (touchEndNodeSpace.x != 0 || touchEndNodeSpace.y != 0)) {
        const int k = tappedFigure(*this, touchEndNodeSpace.x, touchEndNodeSpace.y);
        if (k >= 0) touchEndPassTo = k;
        touchEndNodeSpace = CGPointMake(0, 0);
    }
    // Only the holder acts, and only after waitButton has become -1.
    if (i != hasBall || waitButton != -1) return;
    CGRolm& r = rolm[i];

    if (kickoff) {
        // The kick-off receiver is figure 8 or 19. If it is inactive or is the taker, the nearest
        // active team-mate is used instead. With none at all, the ball is played 50 forward along
        // z 0. Both use the low power 0.4.
        int t = kickoff == 1 ? 8 : 19;
        if (!rolm[t].active || t == i) t = nearestActive(r.team, r.pos3d.x, r.pos3d.z, i);
        if (t >= 0) {
            ball.kick(int(std::trunc(rolm[t].pos3d.x)), int(std::trunc(rolm[t].pos3d.z)), 0.4f, 0, 1);
            stat_passes[r.team] += 1;
        } else {
            ball.kick(int(std::trunc(r.pos3d.x + float(50 * attackSign(r.team)))), 0, 0.4f, 0, 1);
        }
        r.posePass();
        touchEndPassTo = -1;  // a tap made while waiting must not carry over to a later restart
        waitButton = 0;
        kickoff = 0;
        getBall = t;
        hadBall = i;
        hasBall = -1;
        return;
    }

    if (goalkick || corner) {
        hadBall = i;
        r.runTo = b2Vec3(ball.x, 0, ball.z);
        // The taker walks to the ball and kicks once within 5 of it, measured in x for a goal kick
        // and in z for a corner. Recording restarts on each frame of the approach as well as on
        // the kick.
        const bool ready = goalkick ? std::fabs(ball.x - r.pos3d.x) < 5 : std::fabs(ball.z - r.pos3d.z) < 5;
        if (ready) {
            int t;
            if (goalkick)
                t = setPieceReceiver(*this, i, 9.99, goalkick == 1 ? 1 : 12);
            else
                t = setPieceReceiver(*this, i, 5.99, corner == 10 ? 5 : 16);
            kickTo(*this, i, t, 1, 1);
            r.posePass();
            if (corner) stat_corner[r.team] += 1;
            goalkick = corner = 0;
        }
        startReplayRecording();
        return;
    }

    if (throwin) {
        hadBall = i;
        int t;
        if (!demoMode && r.team == 1) {
            t = choosePassTarget(i);
        } else {
            // The reach grows until a drawn team-mate is close enough, so a receiver is always found.
            double h = 4.1;
            const int first = throwin == 100 ? 1 : 12;
            for (;;) {
                t = drawReceiver(9.99, first, i);
                if (t < 0) break;
                const CGRolm& k = rolm[t];
                if (distance(r.pos3d.x, r.pos3d.z, k.pos3d.x, k.pos3d.z) <= h * BLOCKZ) break;
                h += 0.1;
            }
        }
        // A throw-in uses no lob and sound 0, and sets the figure's throwin to 2.
        kickTo(*this, i, t, 0, 0);
        throwin = 0;
        r.throwin = 2;
        startReplayRecording();
    }
}

void CGGame::defend(int i) {
    CGRolm& r = rolm[i];
    // Only figures not on the holder's team contest the ball. A slow ball (under 7.5) that has
    // been in flight for 15 frames or fewer is ignored.
    if (hasBall >= 0 && (hasBall == i || rolm[hasBall].team == r.team)) return;
    if (ball.flyTime <= 15 && ball.speed < 7.5f) return;

    int reach = 11;
    // A figure standing at its run target gets a larger reach once timeBall passes 120. For
    // example, timeBall 240 gives a reach of 19.
    if (distanceToRunTarget(i) < 1 && timeBall > 120) reach = 11 + timeBall / 30;
    const float d = distance(r.pos3d.x, r.pos3d.z, ball.x, ball.z);
    // interceptCnt counts up on frames within reach and decays by one outside it.
    if (d <= float(reach))
        r.interceptCnt += 1;
    else if (r.interceptCnt >= 1)
        r.interceptCnt -= 1;

    if (d > float(reach) || ball.y >= 25) {
        if (hasBall < 0) return;
        const CGRolm& h = rolm[hasBall];
        // The slide aims 20 ahead of the holder in x and 5 ahead in z along runDir.
        const b2Vec3 ahead(h.pos3d.x + 20 * h.runDir.x, 0, h.pos3d.z + 5 * h.runDir.y);
        // The computer slides with chance pref_defense/20 per frame, cut by a third on difficulty
        // 1; for example, 0.6 gives 3% or 2%. It needs the holder 25..35 away, |x| < 6 BLOCKX and
        // at most one figure already down.
        if ((demoMode || h.team == 1) && matchDifficulty != 0 && cgRandom01() < pref_defense[r.team] / 20 &&
            !(matchDifficulty == 1 && cgRandom01() < 0.33)) {
            const float dh = distance(r.pos3d.x, r.pos3d.z, h.pos3d.x, h.pos3d.z);
            if (r.isReady() && ball.y < 25 && dh > 25 && dh < 35 && std::fabs(r.pos3d.x) < 6 * BLOCKX &&
                fallenCount(*this) <= 1) {
                r.runTo = ahead;
                r.poseSlide();
                return;
            }
        }
        // With team 2 holding the ball, button2 makes the human's figure slide and clears all
        // pending button state.
        if (!demoMode && h.team == 2 && button2 >= 1 && hasCtrl >= 0 && rolm[hasCtrl].isReady()) {
            CGRolm& c = rolm[hasCtrl];
            c.runTo = ahead;
            c.poseSlide();
            direct = lastButtonReset = lastButton = waitButton = button1 = button2 = 0;
        }
        return;
    }

    if (hasBall >= 0) {
        const CGRolm& h = rolm[hasBall];
        // A keeper holding the ball deep in its first 300 frames is not challenged, and a ball a
        // keeper played stays free for 60 frames of flight.
        if (h.role == 1 && std::fabs(h.pos3d.x) >= 7 * BLOCKX && timeBall < 300) return;
    }
    if (hadBall >= 0 && rolm[hadBall].role == 1 && ball.flyTime < 60) return;
    // A slow ball held by a player is contested only by a sliding figure, a pressing figure, or
    // one that has been in reach for (3-difficulty)*2 frames: 6, 4 or 2.
    if (hasBall >= 0 && ball.speed < 7.5f && r.slide == 0 && r.defend == 0 &&
        r.interceptCnt < (3 - matchDifficulty) * 2)
        return;

    if (hasBall >= 0) {
        CGRolm& h = rolm[hasBall];
        // A sliding challenger makes the holder faint while at most one figure is down; otherwise
        // the holder trips.
        if (r.slide >= 1 && fallenCount(*this) <= 1)
            h.poseFaint();
        else
            h.poseTrip();
        playSound("Stop.wav", 0.3f, 1);
    }

    // A slow ball not being received, or any ball reaching a keeper, is stopped and pulled 1
    // inside the goal lines. A slide leaves it loose; otherwise the figure takes it.
    if ((ball.speed < 7.5f && r.receive == 0) || r.role == 1) {
        if (r.slide == 0) r.poseJump(ball.y > 15 && r.role != 1 ? 1 : 0);
        ball.accX = ball.accY = ball.accZ = 0;
        if (ball.x >= float(HALFX)) ball.x = float(HALFX) - 1;
        if (ball.x <= -float(HALFX)) ball.x = 1 - float(HALFX);
        getBall = -1;
        if (r.slide) {
            hasBall = hadBall = -1;
        } else {
            hasBall = hadBall = i;
            if (waitButton == -1 && lastButton) direct = lastButton;
            if (r.team == 1) {
                hasCtrl = i;
                evalCtrl = 0;
                if (!direct) {
                    joyXlast = -side;
                    joyYlast = joyXrunTo = joyYrunTo = 0;
                }
                // A team 1 keeper that takes the ball drops all pending button input.
                if (r.role == 1) direct = lastButtonReset = lastButton = waitButton = button1 = button2 = 0;
            }
            playSound("Stop.wav", 0.3f, 1);
        }
    } else if (r.slide == 0 && hadBall >= 0 && rolm[hadBall].team != r.team) {
        if (fallenCount(*this) > 1)
            r.poseTrip();
        else
            r.poseFaint();
        // A fast ball from the other team is deflected. accX is scaled by a value in [-0.3, -0.1],
        // reversing and slowing it, z is cut to 20%, and y grows 20%.
        ball.accX *= float(cgRandom11() / 10 - 0.2);
        ball.accZ *= 0.2f;
        ball.accY *= 1.2f;
        lastTouch = i;
        getBall = hasBall = hadBall = -1;
        playSound("Stop.wav", 0.3f, 1);
    }

    // timeBall starts at 8 when a direct button is pending. A figure that was pressing has its
    // defend count and the buttons cleared.
    timeBall = direct ? 8 : 0;
    evalRun = 0;
    goalieJump = 0;
    if (r.defend >= 1) {
        button1 = button2 = 0;
        r.defend = 0;
    }
}
