// Control switching and figure dispatch: which team 1 figure the human steers, and what every figure
// does in a frame (bench, celebration, walk-off, set piece, open play, ball contests, markers).
#include <algorithm>
#include <cmath>

#include "engine/sprites/QNSprite.h"
#include "game/match/CGGame.h"
#include "game/match/CGOptions.h"
#include "game/match/CGRandom.h"

namespace {
// Bench spacing jitter by figure index.
constexpr int kBenchJitter[CGGame::kFigures] = {4, 1, 8, 3, 6, 3, 7, 2, 9, 5, 4, 8, 3, 7, 1, 4, 6, 2, 9, 5, 2, 3};
}  // namespace

// Truncates -side to an int and returns it for team 1, and its negation for any other team. For
// example, side = -1 gives 1 for team 1 and -1 for team 2, so x multiplied by the result grows
// toward the goal that team attacks.
int CGGame::attackSign(int team) const {
    const int d = int(std::trunc(-side));
    return team == 1 ? d : -d;
}

// Turns any non-zero deflection into a unit direction through atan2, cos and sin, so stick
// strength is dropped. For example, (3, 4) becomes (0.6, 0.8).
void CGGame::controllerStick(float x, float y) {
    // Only an exactly centred stick gets here, and it returns before the remembered aim is
    // overwritten.
    if (x == 0 && y == 0) {
        joyX = joyY = 0;
        return;
    }
    const float a = std::atan2(y, x);
    joyX = std::cos(a);
    joyY = std::sin(a);
    // A centred stick keeps the aim: passes without a receiver go where it last pointed.
    joyXlast = joyX;
    joyYlast = joyY;
}

// Called once per frame. It picks which team 1 figure the human steers, clears stale button state,
// may choose one figure for an idle pose, and fills the pass preview.
CGGame::Control CGGame::updateControl(bool switchRequest) {
    Control control;
    // e is the count before the increment, so once evalCtrl is reset to 0, automatic reselection
    // first happens on the 120th call (e = 119).
    const int e = evalCtrl;
    evalCtrl += 1;

    const bool team1Holds = hadBall >= 0 && rolm[hadBall].team == 1;
    if (!team1Holds && (e > 118 || switchRequest)) {
        int best = -1;
        float bestScore = 9999;
        // Candidates are figures 1 to 10, so index 0 is never taken. On a switch request the
        // current figure is skipped, which means a press always moves control when another active
        // candidate exists.
        for (int k = 1; k <= 10; ++k) {
            const CGRolm& r = rolm[k];
            if (!r.active || (switchRequest && k == hasCtrl)) continue;
            // The z gap is counted three times in total, so figures level with the ball across the
            // pitch win. For example, a figure 30 away purely in x scores 30, while one 30 away
            // purely in z scores 90.
            float score = distance(r.pos3d.x, r.pos3d.z, ball.x, ball.z) + 2 * std::fabs(r.pos3d.z - ball.z);
            // A figure whose -side coordinate is more than BLOCKX beyond the ball's gets a
            // 6*BLOCKX penalty.
            if (-side * r.pos3d.x > -side * ball.x + BLOCKX) score += 6 * BLOCKX;
            if (score < bestScore) {
                bestScore = score;
                best = k;
            }
        }
        // With no active candidate, hasCtrl and evalCtrl are left alone, so the automatic check
        // runs again on the next frame.
        if (best >= 0) {
            hasCtrl = best;
            evalCtrl = 0;
        }
        // In manual mode a switch press also throws away any pending button input.
        if (!autoRun && switchRequest) waitButton = lastButton = 0;
    }

    // lastButtonReset counts the frames for which lastButton stays set. On the 60th such frame,
    // direct, the counter, lastButton and waitButton are all cleared.
    if (!demoMode && lastButton) {
        const int before = lastButtonReset;
        lastButtonReset += 1;
        if (before >= 59) direct = lastButtonReset = lastButton = waitButton = 0;
    }

    if (waitButton == 1 && rolms > 0) {
        int d = int(cgRandom01() * rolms);
        // Keeps d below rolms if cgRandom01() ever returns 1.
        if (d >= rolms) d -= 1;
        // Keepers (0 and 11), the kick-off pair of the kicking team, the holder and any figure
        // more than 5 from its run target are never chosen. At most one figure per frame can be
        // chosen.
        const bool keeper = d == 0 || d == 11;
        const bool kickoffPair = (kickoff == 1 && (d == 8 || d == 9)) || (kickoff == 2 && (d == 19 || d == 20));
        if (!keeper && !kickoffPair && d != hasBall && distanceToRunTarget(d) <= 5) control.idle = d;
    }

    // The preview is filled only while a team 1 figure holds the ball outside demo mode.
    if (!demoMode && hasBall >= 0 && rolm[hasBall].team == 1) control.passPreview = choosePassTarget(hasBall);
    return control;
}

namespace {

bool lying(const CGRolm& r) { return r.faint || r.trip || r.slide || r.standup; }

// The markers above and below the figures that show the human's choices.
void updateMarkers(CGGame& g, CGRolm& r, const CGGame::Control& control) {
    // Decides the visibility of arrowAct and arrowDir. At kick-off 1 only the controlled figure
    // shows arrowAct. In autoRun the ball chaser also shows it, and arrowDir keeps its current
    // visibility. In manual play the pass preview also shows arrowAct. With no controlled figure,
    // nothing is touched.
    const int i = r.KI;
    const bool chaser = i == g.getBall && r.team == 1;
    bool act, dir, manual = false;
    if (g.kickoff == 1) {
        act = i == g.hasCtrl;
        dir = false;
    } else if (autoRun) {
        act = i == g.hasCtrl || chaser;
        dir = r.arrowDir && r.arrowDir->visible();
    } else if (g.hasCtrl != -1) {
        act = i == g.hasCtrl || i == control.passPreview || chaser;
        dir = i == g.hasCtrl;
        manual = true;
    } else {
        return;
    }
    if (r.arrowAct) {
        r.arrowAct->setVisible(act);
        const bool pulse = manual && (i == control.passPreview || chaser);
        // The pulse gives opacity sin(life/5)*100+155, which stays within 55..255 and so fits a
        // uint8. For example, life 0 gives 155.
        r.arrowAct->setOpacity(pulse ? uint8_t(std::trunc(std::sin(float(r.life) / 5) * 100 + 155)) : 255);
    }
    if (r.arrowDir) {
        r.arrowDir->setVisible(dir);
        if (manual && i == g.hasCtrl && i == g.hasBall) {
            // The arrow grows as a button is held longer and is capped at 3. For example, 20
            // frames gives a width of 2 and a height of 1, and 40 or more frames give 3 and 1.5.
            const float s = std::min(float(std::max(g.button1, g.button2)) / 20 + 1, 3.0f);
            r.arrowDir->setScaleX(s);
            r.arrowDir->setScaleY(std::max(1.0f, s / 2));
        } else {
            r.arrowDir->setScale(1);
        }
    }
}

}  // namespace

void CGGame::stepFigures(const Control& control) {
    for (int i = 0; i < rolms; ++i) {
        CGRolm& r = rolm[i];
        // Counters, animation and drawing run before the behaviour below changes the figure.
        r.updateCounters();
        r.animate();
        r.draw();

        if (!r.active) {
            // Bench figures stand in a row beyond the -z side line, 20 apart, minus jitter. For
            // example, i = 2 with jitter 8 gives x = -168 and z = -HALFZ-BLOCKZ+21 (15 more in
            // training). runTo = pos keeps them still.
            const float J = float(kBenchJitter[i]);
            r.pos3d.x = -200 + 20 * float(i) - J;
            r.pos3d.z = -float(HALFZ) - BLOCKZ + 13 + J + (trainingMode ? 15 : 0);
            r.runTo = r.pos3d;
            continue;
        }

        // Behaviour runs only when intro is 999. The branches are exclusive and checked in order:
        // waiting for a button, goal, end, then open play when out is 0.
        if (intro == 999) {
            if (waitButton == 1) {
                if (i == control.idle) {
                    const double p = cgRandom01();
                    // The cumulative thresholds give 4% foot, 6% stretch and 2% jump poses, and no
                    // pose 88% of the time.
                    if (p < 0.04)
                        r.poseWaitFoot();
                    else if (p < 0.1)
                        r.poseWaitStretch();
                    else if (p < 0.12)
                        r.poseWaitJump();
                }
                // Moves the ball height by 2 per frame toward hb and snaps it once it is within 2
                // above. For example, with y 25 and hb 30, y goes 27, 29, 31, then snaps to 30.
                // Zeroing accY keeps it from falling.
                if (throwin && i == hasBall && timer >= 1) {
                    r.poseThrowIn();
                    const float hb = ball.z > 0 ? 30.0f : 16.0f;
                    if (ball.y < hb)
                        ball.y += 2;
                    else if (ball.y > hb + 2)
                        ball.y -= 2;
                    else
                        ball.y = hb;
                    ball.accY = 0;
                }
            } else if (goal) {
                if (trainingMode) {
                    r.dontRun = true;
                    randomRunTarget(i);
                } else {
                    r.dontRun = false;
                    // Outfield figures of the scoring team pick a new spot every 60 frames near a
                    // point 1.5 BLOCKX inside the end the ball is at. Their spots are spread out
                    // by sin(KI).
                    if (r.team == goal && r.role != 1) {
                        if (r.life % 60 == 0) {
                            const float cx = ball.x >= 0 ? float(HALFX) - 1.5f * BLOCKX : -float(HALFX) + 1.5f * BLOCKX;
                            const float k = float(r.KI);
                            r.runTo = b2Vec3(cx + 20 * std::sin(k), 0, -3 * BLOCKZ + 20 * std::sin(1.2f * k));
                        }
                        if (cgRandom01() < 0.035) r.poseCheer();
                    }
                }
            } else if (end) {
                r.defend = 0;
                // Every figure walks off when period is 1 or won is 0. Otherwise only figures not
                // of team won walk off, and team won celebrates. Every third figure that leaves
                // first stands still while end <= 60+2*(role+i).
                const bool leaves = period == 1 || won == 0 || r.team != won;
                if (leaves) {
                    r.dontRun = true;
                    if (i % 3 == 0 && end <= 60 + 2 * (r.role + i))
                        r.runTo = r.pos3d;
                    else if (streetMode)
                        r.runTo = b2Vec3(-100 + 10 * float(i), 0, -100);
                    else
                        r.runTo = b2Vec3(0, 0, -400 - 10 * float(i));
                } else {
                    r.dontRun = false;
                    if (r.life % 60 == 0) {
                        const float s = ball.x < 0 ? -1.0f : 1.0f;
                        const float k = float(r.KI);
                        r.runTo = b2Vec3(s * 4 * BLOCKX + 30 * std::sin(k), 0, 30 * std::sin(1.2f * k) - BLOCKZ);
                    }
                    if (cgRandom01() < 0.035) r.poseCheer();
                }
            } else if (out == 0) {
                if (!lying(r)) {
                    if (setPiecePending() && i == hasBall)
                        takeSetPiece(i);
                    else
                        playOpen(i);
                }
                // slide is not excluded, so a sliding figure can still take or knock away the ball
                // in defend.
                if (!setPiecePending() && !r.faint && !r.trip && !r.standup && !r.goaljump && !r.pass && !r.kick &&
                    !r.throwin)
                    defend(i);
            }
        }

        // Bench figures skip this through the continue above, so markers are updated only for
        // active figures.
        if (!demoMode) updateMarkers(*this, r, control);
    }
}
