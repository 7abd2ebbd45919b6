// The computer's play and the human's control, one rule at a time on a set-up pitch: control
// switching, the pass receiver, the holder's choice, the shot and the pass, the chase and the
// goalkeeper, ball contests and set pieces.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/game/match/MatchTestSupport.h"

namespace {

bool finiteBall(const CGBall& b) {
    return std::isfinite(b.x) && std::isfinite(b.y) && std::isfinite(b.z) && std::isfinite(b.accX) &&
           std::isfinite(b.accY) && std::isfinite(b.accZ);
}

// Where a shot or pass is headed at the line x = X.
float zAtX(const CGBall& b, float X) { return b.z + b.accZ * (X - b.x) / b.accX; }

}  // namespace

class ComputerPlayTest : public matchtest::MatchTest {
protected:
    // Open play in the first half (team 1 attacks +x), nobody on the ball, every figure far away.
    CGGame* openPlay() {
        CGGame* g = newMatch();
        g->step();
        g->intro = 999;
        g->kickoff = 0;
        g->waitButton = 0;
        g->start = 1;
        g->side = -1;
        g->hasBall = g->hadBall = g->getBall = -1;
        for (int i = 0; i < CGGame::kFigures; ++i) put(i, -300 + 10 * float(i), i < 11 ? -150.0f : 150.0f);
        g->ball.setPosition(0, 0, 0);
        g->ball.updatePreview();
        return g;
    }
    void put(int i, float x, float z) {
        CGRolm& r = game->rolm[i];
        r.pos3d = b2Vec3(x, 0, z);
        r.runTo = r.pos3d;
    }
    // Figure i holds the ball at its feet.
    void hold(int i, float x, float z) {
        put(i, x, z);
        game->ball.setPosition(x, 0, z);
        game->ball.flyTime = 100;
        game->ball.updatePreview();
        game->hasBall = game->hadBall = i;
    }
    // Runs the kick pose of the holder to its striking frame.
    void strike(int i) {
        game->playOpen(i);
        ASSERT_EQ(game->rolm[i].kick, 1);
        for (int n = 0; n < 4; ++n) game->rolm[i].animate();
        game->playOpen(i);
    }
};

TEST_F(ComputerPlayTest, ACentredControllerStickKeepsTheAimForAPassToNobody) {
    CGGame* g = openPlay();
    g->controllerStick(3, 4);
    EXPECT_FLOAT_EQ(g->joyX, 0.6f);
    EXPECT_FLOAT_EQ(g->joyY, 0.8f);
    g->controllerStick(0, 1);
    g->controllerStick(0, 0);
    g->controllerStick(0, 0);  // read every frame: a second centred frame keeps the aim too
    EXPECT_EQ(g->joyX, 0);
    EXPECT_EQ(g->joyY, 0);
    EXPECT_NEAR(g->joyXlast, 0, 1e-6);
    EXPECT_FLOAT_EQ(g->joyYlast, 1);

    // Button 1 released with the stick let go: the pass goes where the stick last pointed.
    hold(9, 0, 0);
    g->hasCtrl = 9;
    g->waitButton = -1;
    g->lastButton = 1;
    g->playOpen(9);
    EXPECT_EQ(g->hasBall, -1);
    EXPECT_EQ(g->getBall, -1);
    EXPECT_GT(g->ball.accZ, 1);
    EXPECT_GT(g->ball.accZ, 10 * std::fabs(g->ball.accX));
}

TEST_F(ComputerPlayTest, TheHumansReceiverIsFoundAlongTheAim) {
    const struct {
        float ax, az;          // aim
        float x1, z1, x2, z2;  // two team-mates (figures 5 and 6) relative to the passer
        bool sixPlays;
        int expected;
    } cases[] = {
        {1, 0, 70, 25, -300, 0, true, 5},     // first sweep, second probe
        {1, 0, 70, 45, 200, 0, true, 6},      // the narrow sweep runs the whole ray first
        {1, 0, 70, 45, -300, 0, true, 5},     // then the wide one
        {0, -2, 10, -100, 0, 100, true, 5},   // an unnormalised aim along -z
        {1, 0, -70, 0, 0, 200, true, -1},     // nobody ahead
        {1, 0, 600, 0, 100, 0, false, -1},    // figure 6 does not play; 5 is out of reach
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ax << "," << c.az << " -> " << c.expected);
        CGGame* g = openPlay();
        put(9, 0, 0);
        put(5, c.x1, c.z1);
        put(6, c.x2, c.z2);
        g->rolm[6].active = c.sixPlays;
        g->joyXlast = c.ax;
        g->joyYlast = c.az;
        EXPECT_EQ(g->choosePassTarget(9), c.expected);
    }
}

TEST_F(ComputerPlayTest, ATapChoosesTheReceiverOrThePostAndTheKickUsingItClearsIt) {
    autoRun = 1;
    CGGame* g = openPlay();
    hold(9, 100, 0);
    g->hasCtrl = 9;
    put(10, 150, 40);
    g->touchEndNodeSpace = CGPointMake(160, 30);
    g->playOpen(9);
    EXPECT_EQ(g->getBall, 10);
    EXPECT_EQ(g->touchEndPassTo, -1);
    EXPECT_EQ(g->touchEndNodeSpace.x, 0);
    EXPECT_EQ(g->stat_passes[1], 1);

    // A tap beyond the goal line on z = 0 shoots at the -z post; the receiver is left alone.
    random.fix(1 << 30);  // r = 0.5, s = 0: no error
    hold(9, 300, 0);
    g->rolm[9].resetJoints();
    g->touchEndPassTo = 7;
    g->touchEndNodeSpace = CGPointMake(float(g->HALFX) + 20, 0);
    strike(9);
    EXPECT_EQ(g->hasBall, -1);
    EXPECT_EQ(g->getBall, 11);
    EXPECT_EQ(g->touchEndShotSide, 0);
    EXPECT_EQ(g->touchEndPassTo, 7);
    EXPECT_NEAR(zAtX(g->ball, 9 * g->BLOCKX), std::trunc(32 * -0.6f), 0.5f);
}

TEST_F(ComputerPlayTest, TheManualShotIsAimedBetweenBothPosts) {
    const struct {
        float joy, tz;
    } cases[] = {{-1, -28}, {1, 28}, {-0.3f, -15}, {0.2f, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.joy);
        CGGame* g = openPlay();
        random.fix(1 << 30);
        hold(9, 300, 0);
        g->hasCtrl = 9;
        g->joyXlast = 0;
        g->joyYlast = c.joy;
        g->waitButton = -1;
        g->lastButton = 2;
        strike(9);
        ASSERT_EQ(g->hasBall, -1);
        EXPECT_EQ(g->stat_shots[1], 1);
        EXPECT_NEAR(zAtX(g->ball, 9 * g->BLOCKX), c.tz, 0.5f);
        random.fix(-1);
    }
}

TEST_F(ComputerPlayTest, APassToAReceiverOnThePassersSpotStaysFinite) {
    demoMode = 1;
    CGGame* g = openPlay();
    for (int k = 11; k < 22; ++k) g->rolm[k].active = k == 19 || k == 20;
    // Deep in the end it attacks, an attacker passes; its only team-mate stands on its spot.
    hold(20, -470, 20);
    put(19, -470, 20);
    random.fix(1 << 30);
    g->playOpen(20);
    ASSERT_EQ(g->hasBall, -1);
    EXPECT_EQ(g->getBall, 19);
    EXPECT_TRUE(finiteBall(g->ball));
}

TEST_F(ComputerPlayTest, TheHoldersChoice) {
    demoMode = 1;
    const struct {
        const char* name;
        int figure, timeBall;
        float x;             // forward position in BLOCKX
        bool crowded;        // opponents all around the holder
        bool passes, keeps;  // the ball leaves; a dribble step is taken
    } cases[] = {
        {"a defender's time is up at 130", 2, 130, 0, false, true, false},
        {"an attacker with time dribbles", 9, 0, 0, false, false, true},
        {"no free step: a pass", 9, 0, 0, true, true, false},
        {"beyond 8.5 blocks: a pass, never a shot", 9, 0, 8.6f, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CGGame* g = openPlay();
        const float x = c.x * g->BLOCKX;
        hold(c.figure, x, 0);
        put(10, x + 60, 60);  // a team-mate further forward
        // Opponents near every step's end point, two steps ahead of the holder.
        const float crowd[7][2] = {{58, 0}, {40, 30}, {40, -30}, {10, 57}, {10, -57}, {-50, 15}, {-50, -15}};
        if (c.crowded)
            for (int k = 0; k < 7; ++k) put(11 + k, x + crowd[k][0], crowd[k][1]);
        g->rolm[c.figure].runDir = b2Vec2(0, 0);
        g->timeBall = c.timeBall;
        g->playOpen(c.figure);
        const CGRolm& r = g->rolm[c.figure];
        EXPECT_EQ(r.kick, 0);
        EXPECT_EQ(g->stat_shots[1], 0);
        EXPECT_EQ(g->hasBall == -1, c.passes);
        EXPECT_EQ(r.pass > 0, c.passes);
        if (c.keeps) {
            EXPECT_EQ(g->evalRun, 20);
            EXPECT_FLOAT_EQ(r.runTo.x, x + 60);  // the straight step, 30 forward
        }
    }
}

TEST_F(ComputerPlayTest, ControlSwitchesEvery119FramesOrOnATapWhileTeam1IsWithoutTheBall) {
    CGGame* g = openPlay();
    put(5, -50, 0);
    put(8, 10, 5);
    g->ball.setPosition(0, 0, 0);
    g->hasCtrl = 5;
    g->evalCtrl = 0;
    for (int n = 0; n < 119; ++n) g->updateControl(false);
    EXPECT_EQ(g->hasCtrl, 5);
    g->updateControl(false);
    EXPECT_EQ(g->hasCtrl, 8);
    EXPECT_EQ(g->evalCtrl, 0);

    // A tap switches at once to another figure; in manual mode it does nothing else.
    g->waitButton = -1;
    g->lastButton = 1;
    g->updateControl(true);
    EXPECT_EQ(g->hasCtrl, 5);
    EXPECT_EQ(g->waitButton, 0);
    EXPECT_EQ(g->lastButton, 0);

    // While team 1 has the ball the control stays.
    g->hadBall = 9;
    for (int n = 0; n < 300; ++n) g->updateControl(n % 50 == 0);
    EXPECT_EQ(g->hasCtrl, 5);
}

TEST_F(ComputerPlayTest, TheLooseBallChase) {
    const struct {
        const char* name;
        float bx;           // ball x (z 0, at rest)
        bool team2Fallen;   // no team 2 figure is ready
        int sent1, sent2;   // figure sent per side, -1 none
    } cases[] = {
        {"nearest of each side", 0, false, 9, 20},
        {"a goalkeeper stays when the other side is nearer", -470, false, -1, 11},
        {"a side with nobody ready counts as infinitely far", -470, true, 0, -1},
        {"nobody runs behind a goal line", -500, false, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CGGame* g = openPlay();
        put(0, -480, 0);
        put(9, -20, 0);
        put(20, 25, 0);
        put(11, -465, 0);  // team 2's goalkeeper, up in the other end
        if (c.team2Fallen)
            for (int k = 11; k < 22; ++k) g->rolm[k].trip = 1;
        g->ball.setPosition(c.bx, 0, 0);
        g->ball.updatePreview();
        g->positionLooseBall();
        for (int k = 0; k < 22; ++k) {
            const bool sent = k == c.sent1 || k == c.sent2;
            EXPECT_EQ(g->rolm[k].runTo.x == c.bx, sent) << k;
        }
    }
}

TEST_F(ComputerPlayTest, PressingTheHolder) {
    // On the easy level a new presser waits for 300 frames of possession, then keeps on.
    CGGame* g = openPlay();
    demoMode = 1;
    hold(9, 0, 0);
    put(20, 60, 0);
    g->timeBall = 299;
    g->positionInPossession();
    EXPECT_EQ(g->rolm[20].defend, 0);
    g->timeBall = 300;
    random.fix(0);  // 1.5 r = 0: accepted
    g->positionInPossession();
    random.fix(-1);
    EXPECT_EQ(g->rolm[20].defend, 1);
    EXPECT_FLOAT_EQ(g->rolm[20].runTo.x, (1 - 1.0f / 140) * 2.5f * g->BLOCKX);
    g->timeBall = 0;
    g->positionInPossession();
    EXPECT_EQ(g->rolm[20].defend, 2);

    // The human presses with button 1 held; letting go clears team 1's pressing.
    demoMode = 0;
    hold(20, 0, 0);
    g->hasCtrl = 6;
    g->button1 = 5;
    g->positionInPossession();
    g->positionInPossession();
    EXPECT_EQ(g->rolm[6].defend, 2);
    EXPECT_FLOAT_EQ(g->rolm[6].runTo.x, -(1 - 2.0f / 140) * 2.5f * g->BLOCKX);
    g->button1 = 0;
    g->positionInPossession();
    EXPECT_EQ(g->rolm[6].defend, 0);
}

TEST_F(ComputerPlayTest, TheGoalkeeperCatchesPunchesOrLetsThrough) {
    const struct {
        const char* name;
        float y, speed;
        int dived;
        bool caught, punched;
    } cases[] = {
        {"a soft ball is always caught", 5, 5, 0, true, false},
        {"between 33 and 38 high only a diving keeper punches", 35, 9, 1, false, true},
        {"nor does a standing one", 35, 9, 0, false, false},
        {"above 38 nobody touches it", 40, 9, 1, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CGGame* g = openPlay();
        put(0, -480, 0);
        g->ball.setPosition(-476, c.y, 2);
        g->ball.accX = -c.speed;
        g->ball.accY = 0.5f;
        g->ball.speed = c.speed;
        g->ball.updatePreview();
        g->getBall = 0;
        g->hadBall = 20;
        g->goalieJump = c.dived;
        g->joyXlast = 0;
        g->playOpen(0);
        EXPECT_EQ(g->hasBall == 0, c.caught);
        EXPECT_EQ(g->getBall, c.caught || c.punched ? -1 : 0);
        if (c.caught) {
            EXPECT_EQ(g->hasCtrl, 0);
            EXPECT_EQ(g->joyXlast, 1);
            EXPECT_EQ(g->ball.accX, 0);
        }
        if (c.punched) {
            EXPECT_EQ(g->ball.accY, 2);
            EXPECT_FLOAT_EQ(g->ball.accX, -c.speed / 6);
            EXPECT_EQ(g->lastTouch, 0);
        }
    }
}

TEST_F(ComputerPlayTest, AChaserWithoutALowPointKeepsItsTarget) {
    CGGame* g = openPlay();
    put(5, 0, 0);
    g->rolm[5].runTo = b2Vec3(40, 0, 30);
    g->ball.setPosition(0, 100, 0);
    g->ball.accY = 6;
    g->ball.accX = 1;
    g->ball.updatePreview();
    g->getBall = 5;
    g->playOpen(5);
    EXPECT_FLOAT_EQ(g->rolm[5].runTo.x, 40);
    EXPECT_FLOAT_EQ(g->rolm[5].runTo.z, 30);

    // A low ball: the chaser runs to meet it and takes it on arrival.
    g->ball.setPosition(30, 0, 0);
    g->ball.accX = -1;
    g->ball.flyTime = 0;  // nobody else may win it in its first frames
    g->ball.updatePreview();
    for (int n = 0; n < 60 && g->hasBall == -1; ++n) g->step();
    EXPECT_EQ(g->hasBall, 5);
    EXPECT_EQ(g->stat_passok[1], 1);
}

TEST_F(ComputerPlayTest, BallContests) {
    // A slow ball cannot be intercepted during its first 15 frames.
    CGGame* g = openPlay();
    put(14, 0, 0);
    g->ball.kick(100, 0, 0.5f, 0, 0);
    g->ball.speed = 2;
    g->ball.flyTime = 15;
    g->defend(14);
    EXPECT_EQ(g->hasBall, -1);
    g->ball.flyTime = 16;
    g->defend(14);
    EXPECT_EQ(g->hasBall, 14);
    EXPECT_EQ(g->ball.accX, 0);

    // A goalkeeper deep in its end keeps the ball for 300 frames; then it can be tackled.
    hold(0, -450, 0);
    g->ball.speed = 0;
    put(20, -445, 0);
    g->timeBall = 299;
    for (int n = 0; n < 10; ++n) g->defend(20);
    EXPECT_EQ(g->hasBall, 0);
    g->timeBall = 300;
    g->rolm[20].interceptCnt = 0;
    for (int n = 0; n < 6 && g->hasBall == 0; ++n) g->defend(20);  // six frames close on the easy level
    EXPECT_EQ(g->hasBall, 20);
    EXPECT_EQ(g->rolm[0].trip, 1);
    EXPECT_EQ(g->rolm[20].interceptCnt, 6);
}

TEST_F(ComputerPlayTest, SetPiecesAreTakenByTheirTakerOnly) {
    // A goal kick: the taker walks until it is within 5 of the ball in x, then kicks to a team-mate.
    CGGame* g = openPlay();
    demoMode = 1;
    g->goalkick = 2;
    hold(11, 446, 50);
    g->ball.setPosition(440, 0, 50);
    g->waitButton = -1;
    g->takeSetPiece(11);
    EXPECT_EQ(g->goalkick, 2);
    EXPECT_FLOAT_EQ(g->rolm[11].runTo.x, 440);
    EXPECT_EQ(services.count("record start"), 0);  // a demonstration records nothing
    g->rolm[11].pos3d.x = 444;
    g->takeSetPiece(11);
    EXPECT_EQ(g->goalkick, 0);
    EXPECT_EQ(g->waitButton, 0);
    ASSERT_GE(g->getBall, 12);
    EXPECT_LE(g->getBall, 21);
    EXPECT_EQ(g->stat_passes[2], 1);

    // The human's throw-in goes to the tapped figure, and the tap's receiver is then used up.
    demoMode = 0;
    autoRun = 1;
    g->throwin = 100;
    hold(3, 0, -223);
    g->hasCtrl = 3;
    put(7, 50, -150);
    g->waitButton = 1;
    g->touchEndNodeSpace = CGPointMake(55, -145);
    g->takeSetPiece(3);
    EXPECT_EQ(g->touchEndPassTo, 7);
    EXPECT_EQ(g->touchEndNodeSpace.x, 0);
    EXPECT_EQ(g->throwin, 100);  // not released yet
    g->waitButton = -1;
    g->takeSetPiece(3);
    EXPECT_EQ(g->throwin, 0);
    EXPECT_EQ(g->getBall, 7);
    EXPECT_EQ(g->touchEndPassTo, -1);
    EXPECT_EQ(g->rolm[3].throwin, 2);
}

TEST_F(ComputerPlayTest, ATrainingCornerFindsAReceiverAmongTheFewWhoPlay) {
    trainingMode = 1;
    CGGame* g = openPlay();
    g->out = 20;
    g->outPos = b2Vec3(-500, 0, 100);
    g->placeCorner();
    const int taker = g->hasBall;
    ASSERT_GE(taker, 11);
    EXPECT_TRUE(g->rolm[taker].active);
    // Figures 16 to 21, the corner's receivers, do not train.
    put(taker, g->ball.x, g->ball.z);
    g->waitButton = -1;
    g->takeSetPiece(taker);
    EXPECT_EQ(g->corner, 0);
    ASSERT_GE(g->getBall, 11);
    EXPECT_NE(g->getBall, taker);
    EXPECT_TRUE(g->rolm[g->getBall].active);
}

TEST_F(ComputerPlayTest, FiguresLeaveAtHalfTimeAndTheBenchLinesUp) {
    trainingMode = 1;
    CGGame* g = openPlay();
    g->stepFigures({});
    // Figure 0 does not train: it sits on the bench.
    EXPECT_FLOAT_EQ(g->rolm[0].pos3d.x, -200 - 4);
    EXPECT_FLOAT_EQ(g->rolm[0].pos3d.z, -float(g->HALFZ) - g->BLOCKZ + 13 + 4 + 15);
    EXPECT_FLOAT_EQ(g->rolm[3].pos3d.x, -200 + 60 - 3);

    trainingMode = 0;
    g = openPlay();
    g->period = 1;
    g->end = 1;
    const struct {
        int figure, waits;
    } cases[] = {{0, 62}, {3, 70}, {1, 0}, {12, 88}};
    for (int e = 1; e <= 90; ++e) {
        g->end = e;
        for (const auto& c : cases) g->rolm[c.figure].runTo = g->rolm[c.figure].pos3d;
        g->stepFigures({});
        for (const auto& c : cases) {
            const bool walking = g->rolm[c.figure].runTo.z == -400 - 10 * float(c.figure);
            EXPECT_EQ(walking, e > c.waits) << "figure " << c.figure << " end " << e;
        }
    }
}

TEST_F(ComputerPlayTest, AShotAtAnEmptyGoalSendsNobody) {
    trainingMode = 1;  // team 1 trains without a goalkeeper
    CGGame* g = openPlay();
    random.fix(1 << 30);
    hold(14, -350, 0);
    strike(14);
    EXPECT_EQ(g->hasBall, -1);
    EXPECT_EQ(g->hadBall, 14);
    EXPECT_EQ(g->getBall, -1);
    EXPECT_EQ(g->stat_shots[2], 1);
}

TEST_F(ComputerPlayTest, ABallCarriedOverAGoalLineIsRefereed) {
    CGGame* g = openPlay();
    const float H = float(g->HALFX);
    // The ball at the feet of a holder on the line, facing out: the carry takes it over.
    hold(9, H - 1, 100);
    g->rolm[9].rot3d = g->rolm[9].rot3dnow = 0;
    g->hasCtrl = 9;
    int frames = 0;
    while (g->out == 0 && frames < 200) {
        g->controllerStick(1, 0);  // the player runs on over the line
        g->step();
        ++frames;
        if (g->out == 0) ASSERT_LE(g->ball.x, H + 3) << "frame " << frames;
    }
    EXPECT_EQ(g->out, 2);  // a goal kick for team 2
    EXPECT_EQ(g->goal, 0);
}
