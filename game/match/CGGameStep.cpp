// One frame of the match: physics, intro, camera, ball, referee, restarts, figures, clock, halves.
#include <box2d/b2_world.h>

#include <cmath>

#include "game/match/CGGame.h"
#include "game/match/CGMatchServices.h"
#include "game/match/CGOptions.h"
#include "game/match/CGRandom.h"
#include "game/screens/MenuLayer.h"

void CGGame::step() {
    if (pause) return;
    if (world) world->Step(worldTimeStep, velocityIterations, positionIterations);
    if (period == 0) {
        startPeriod();
        placeKickoff();
    }

    // Intro: the camera sweeps in while the teams walk on; a button skips it.
    int camTarget;
    if (intro <= 219) {
        const int o = intro;
        intro += 1;
        timer = 0;
        camTarget = int(float(220 - std::abs(intro)) * side);
        if (o == -121 || o == -41 || o == 29) {
            if (streetMode)
                playSound("CrowdStreet.wav", 1, 0.3f);
            else if (!trainingMode)
                playSound("CrowdExcite.wav", 1, 0.3f);
        }
        if (buttonReleased()) {
            for (CGRolm& r : rolm) r.pos3d = b2Vec3(r.runTo.x, 0, r.runTo.z);
            intro = 220;
            button1 = button2 = 0;
        }
        if (intro == 220) {
            waitButton = 1;
            kickoff = period == 1 ? 1 : 2;
            intro = 999;
        }
    } else {
        camTarget = int(ball.x * 1.5f);
    }
    updateCamera(camTarget);

    if (!trainingMode && !streetMode) {
        const int life = rolm[0].life;
        if (life % 1500 == 0) playSound("CrowdDrums.wav", 1, 0.25f);
        if (life % 1300 == 300) playSound("CrowdSing.wav", 1, 0.25f);
    }

    ball.move(0);
    ball.collideGoal();
    ball.updatePreview();

    // Referee: goals and balls out of play. A ball placed for a restart rests until its taker plays
    // it, and is not refereed again before: a second restart beside the pending one is never taken.
    if (goal == 0 && out == 0 && end == 0 && !setPiecePending()) {
        if (hadBall != -1)
            lastTouch = hadBall;
        else if (lastTouch == -1)
            lastTouch = 0;
        const int T = rolm[lastTouch].team;
        const bool attackedEnd = (side == -1 && ball.x > 0) || (side == 1 && ball.x < 0);
        if (ball.posAtLine.x != 0) {
            if (std::fabs(ball.posAtLine.z) <= 32 && ball.posAtLine.y <= 28) {
                goal = attackedEnd ? 1 : 2;
            } else {
                if (attackedEnd)
                    out = T == 1 ? 2 : 10;
                else
                    out = T == 2 ? 1 : 20;
                if (out == 10 || out == 20) playSound("Whistle.wav", 1.1f, 0.5f);
            }
        }
        if (goal == 0 && std::fabs(ball.z) > float(HALFZ + 3)) out = T == 1 ? 200 : 100;
        if (streetMode) out = 0;
        if (out || goal) {
            timer = 0;
            outPos = b2Vec3(ball.x, 0, ball.z);
            for (CGRolm& r : rolm) r.dontRun = true;
            if (goal == 1) {
                const int n = stat_score[1];
                stat_score[1] += 1;
                if (!demoMode && !trainingMode) {
                    if (n == 0) matchServices()->unlockAchievement("com.wuq.Brondix.Achievement1GoalInGame");
                    if (n == 2) matchServices()->unlockAchievement("com.wuq.Brondix.Achievement3GoalsInGame");
                    if (n == 4) matchServices()->unlockAchievement("com.wuq.Brondix.Achievement5GoalsInGame");
                }
            } else if (goal == 2) {
                stat_score[2] += 1;
            }
            if (goal) {
                if (streetMode)
                    playSound("CrowdStreet.wav", 1, 1.0f);
                else if (!trainingMode)
                    playSound("CrowdGoal.wav", 1, 0.6f);
            }
            if ((out == 1 || out == 2) && !trainingMode && !streetMode) playSound("CrowdAuuu.wav", 1, 0.5f);
        }
    }

    // Woodwork and fence: the rebound belongs to nobody.
    if (ball.hitPole || ball.hitFence) {
        if (!trainingMode && !streetMode) playSound("CrowdAuuu.wav", 1, 0.6f);
        if (ball.hitFence) playSound("Fence.wav", 1.2f, 0.3f);
        if (ball.hitPole) playSound("Pole.wav", 1, 1);
        if (hadBall != -1) lastTouch = hadBall;
        getBall = hasBall = hadBall = -1;
        if (lastTouch >= 0 && rolm[lastTouch].team == 2) direct = lastButtonReset = waitButton = lastButton = button1 = button2 = 0;
    }

    const int oldTimer = timer;
    timer += 1;

    if (goal && end == 0) {
        if (oldTimer >= 120) stopReplayRecording();
        if (timer > 360 || (timer >= 61 && buttonReleased())) {
            stopReplayRecording();
            placeKickoff();
            requestInterstitial("Goal");
        }
    }

    // Training restarts from the centre once the opponents have carried the ball into team 1's third.
    if (trainingMode && hadBall >= 0 && rolm[hadBall].team == 2 && ball.x < -3 * BLOCKX) placeKickoff();

    if (out && end == 0 && (timer > 180 || (timer >= 61 && buttonReleased()))) {
        stopReplayRecording();
        if (out == 100 || out == 200) {
            placeThrowIn();
            requestInterstitial("ThrowIn");
        } else if (out == 1 || out == 2) {
            placeGoalKick();
            requestInterstitial("GoalKick");
        } else if (out == 10 || out == 20) {
            placeCorner();
            requestInterstitial("Corner");
        }
    }

    if (kickoff) {
        if (timer == 50) startReplayRecording();
        if (timer == 80) {
            start = 1;
            playSound("Whistle.wav", 1.1f, 0.7f);
        }
    }

    // Who takes the set piece, and the buttons in open play.
    bool switchRequest = false;
    const float d = hasBall == -1 ? 0.0f : distanceToRunTarget(hasBall);
    const bool team1SetPiece = kickoff == 1 || goalkick == 1 || corner == 10 || throwin == 100;
    const bool team2SetPiece = kickoff == 2 || goalkick == 2 || corner == 20 || throwin == 200;
    if (team1SetPiece) {
        if (d > 5 && waitButton != -1) {
            timer = 0;
            waitButton = 1;
        } else if (timer <= 120) {
            waitButton = 1;
        } else if (buttonReleased() || demoMode || timer > 600) {
            button1 = button2 = 0;
            waitButton = -1;
            lastButton = 1;
        }
    } else if (team2SetPiece) {
        if (d > 5 && waitButton != -1) {
            timer = 0;
            waitButton = 1;
        } else {
            waitButton = timer > 120 ? -1 : 1;
        }
    } else if (!demoMode && end == 0) {
        // After a whistle a release is left for the half-time check below.
        if (button1 == -1) {
            button1 = 0;
            waitButton = -1;
            lastButton = 1;
            lastButtonReset = 0;
            switchRequest = buttonPressTime >= 3 && buttonPressTime <= 29;
        }
        if (button2 == -1) {
            button2 = 0;
            waitButton = -1;
            lastButton = 2;
            lastButtonReset = 0;
        }
    }

    const Control control = updateControl(switchRequest);
    stepFigures(control);

    if (!setPiecePending() && out == 0 && goal == 0 && end == 0) {
        if (hasBall == -1)
            positionLooseBall();
        else if (waitButton == 0)
            positionInPossession();
    }

    if (hadBall != -1 && start >= 1 && end == 0) stat_ball[rolm[hadBall].team] += 1;

    if (start && end == 0 && !trainingMode) time += (setPiecePending() || out || goal) ? 1.0f : timeStep;

    // Half and full time: stoppage is drawn when the regular time is up, the whistle when it has passed.
    if (period == 1 && end == 0 && time >= float((timeAdd + 45) * 3600)) {
        if (timeAdd == 0) {
            timeAdd = int(cgRandom01() * 3.99 + 1);
        } else {
            end = 1;
            waitButton = 0;
            endPendingRestarts();
            time = float((timeAdd + 45) * 3600);
            playSound("Whistle.wav", 1.1f, 0.7f);
        }
    }
    if (period == 2 && end == 0 && time >= float((timeAdd + 90) * 3600)) {
        if (timeAdd == 0) {
            timeAdd = int(cgRandom01() * 3.99 + 2);
        } else {
            end = 1;
            waitButton = 0;
            endPendingRestarts();
            time = float((timeAdd + 90) * 3600);
            won = stat_score[1] > stat_score[2] ? 1 : stat_score[1] < stat_score[2] ? 2 : 0;
            fullTimeResults();
            playSound("WhistleEnd.wav", 1.1f, 0.7f);
        }
    }

    if (end >= 1) {
        end += 1;
        if (end % 50 == 0) {
            if (streetMode)
                playSound("CrowdStreet.wav", 1, 0.3f);
            else if (!trainingMode)
                playSound("CrowdExcite.wav", 1, 0.3f);
        }
    }

    if (period == 1 && (end == 240 || (end >= 61 && buttonReleased()))) {
        button1 = button2 = 0;  // the release that ended half time does not take the kickoff too
        stopReplayRecording();
        startPeriod();
        placeKickoff();
        end = 0;
        start = 0;
        requestInterstitial("HalfTime");
    }
    if (period == 2 && end == 120) {
        stopReplayRecording();
        requestInterstitial("GameEnd");
    }
}

// A whistle ends whatever restart was pending. A goal already counts: its kickoff must not outlive
// the half, or the next half's kickoff would go to the side that conceded and the figures would go
// on celebrating through the break.
void CGGame::endPendingRestarts() {
    kickoff = goalkick = corner = throwin = goal = out = 0;
    endSetPiecePoses();
}

// A thrower holds the ball overhead until the throw, and a figure in that pose never walks: when
// anything but the throw ends the throw-in (a whistle, another restart), the taker stands again.
void CGGame::endSetPiecePoses() {
    for (CGRolm& r : rolm)
        if (r.throwin == 1 && (throwin != 100 * r.team || hasBall != r.KI)) r.resetJoints();
}

void CGGame::fullTimeResults() {
    if (demoMode || trainingMode) return;
    if (won == 1) {
        const int w = MenuLayer::load(50);
        MenuLayer::save(50, w + 1);
        matchServices()->submitScore(int64_t(w) + 1, "com.wuq.Brondix.LeaderboardWins");
        if (w == 49) matchServices()->unlockAchievement("com.wuq.Brondix.AchievementWon50Games");
        if (w == 14) matchServices()->unlockAchievement("com.wuq.Brondix.AchievementWon15Games");
        if (w == 0) matchServices()->unlockAchievement("com.wuq.Brondix.AchievementWon1Game");
    }
    const int possession = stat_ball[1] + stat_ball[2];
    if (possession > 0 && double(stat_ball[1]) / double(possession) * 100 + 0.5 >= 70)
        matchServices()->unlockAchievement("com.wuq.Brondix.AchievementBallPossession");

    if (quickMode || streetMode) return;
    // A season match: this round's points, and the standing shown last becomes the previous one.
    for (int i = 0; i < 22; ++i) {
        int p;
        if (i == team1)
            p = won == 1 ? 3 : won == 0 ? 1 : 0;
        else if (i == team2)
            p = won == 2 ? 3 : won == 0 ? 1 : 0;
        else
            p = MenuLayer::load(200 + i);
        MenuLayer::saveFast(100 + i, MenuLayer::load(100 + i) + p);
        MenuLayer::saveFast(300 + i, MenuLayer::load(400 + i));
    }
    MenuLayer::save(2, MenuLayer::load(2) + 1);
}
