// Match set-up, the shared tools, periods and the restart placements.
#include <gtest/gtest.h>

#include <cmath>

#include "game/match/CGTeam.h"
#include "tests/game/match/MatchTestSupport.h"

using matchtest::MatchTest;

namespace {
// Counts the active figures of the given team; inactive figures still sit in g.rolm, so the
// array's size says nothing about who plays.
int activeCount(const CGGame& g, int team) {
    int n = 0;
    for (const CGRolm& r : g.rolm) n += r.active && r.team == team;
    return n;
}
}  // namespace

// Each ranking sets its own bit. The expected mask holds bits 1 to 22 with bit 0 cleared, so no
// team may have ranking 0 and every ranking from 1 to 22 must occur.
TEST(Teams, TableRowsTheScreensUse) {
    EXPECT_STREQ(teams[13].name, "Japan");
    EXPECT_STREQ(teams[17].code, "ESP");
    EXPECT_STREQ(teams[21].name, teams[21].code);
    int rankings = 0;
    for (const CGTeam& t : teams) rankings |= 1 << t.ranking;
    EXPECT_EQ(rankings, ((1 << 23) - 1) & ~1);  // 1..22, each once
}

// Each row sets the four mode globals, builds a fresh match and checks what newMatch derives from
// them. Street mode shrinks the pitch to 306 by 151, with the outer bounds equal to the half
// sizes. Training fields 5 against 3. timeStep follows length and street mode (30, 18, 11.25, 6 in
// these rows).
TEST_F(MatchTest, SetUpByModeGivesPitchPlayersAndFactors) {
    const struct {
        int street, training, difficulty, length;
        int halfx, halfz, maxx, maxz, team1Players, team2Players;
        float timeStep;
    } modes[] = {
        {0, 0, 2, 0, 494, 214, 590, 270, 11, 11, 30},
        {1, 0, 0, 1, 306, 151, 306, 151, 5, 5, 18},
        {0, 1, 1, 2, 494, 214, 590, 270, 5, 3, 11.25f},
        {0, 0, 0, 3, 494, 214, 590, 270, 11, 11, 6},
    };
    for (const auto& m : modes) {
        streetMode = m.street;
        trainingMode = m.training;
        matchDifficulty = m.difficulty;
        gameLength = m.length;
        team1 = 17;  // skills 100
        team2 = 1;   // skills 50
        CGGame* g = newMatch();
        SCOPED_TRACE(testing::Message() << "street " << m.street << " training " << m.training);
        EXPECT_EQ(g->HALFX, m.halfx);
        EXPECT_EQ(g->HALFZ, m.halfz);
        EXPECT_EQ(g->MAXX, m.maxx);
        EXPECT_EQ(g->MAXZ, m.maxz);
        EXPECT_FLOAT_EQ(g->timeStep, m.timeStep);
        EXPECT_EQ(g->rolms, 22);
        EXPECT_EQ(activeCount(*g, 1), m.team1Players);
        EXPECT_EQ(activeCount(*g, 2), m.team2Players);
        EXPECT_EQ(g->ball.match(), g);
        // The preference factors rise by 0.1 per difficulty step. At difficulty 2 the base is 0.4,
        // so pref_goalie[1] is 1.0 and pref_defense[2] is 0.7.
        const float base = 0.2f + 0.1f * float(m.difficulty);
        EXPECT_FLOAT_EQ(g->pref_goalie[1], base + 0.6f);
        EXPECT_FLOAT_EQ(g->pref_defense[2], base + 0.3f);
        EXPECT_EQ(g->period, 0);
        EXPECT_EQ(g->waitButton, -2);
        EXPECT_EQ(g->hasCtrl, -1);
    }
    // These checks read the fixture's game. The distance table's corner equals sqrt(2) times 398,
    // which is 2 times 199, so index i stands for 2i along each axis.
    EXPECT_FLOAT_EQ(game->BLOCKX, 55);
    EXPECT_EQ(game->distance_table[0][0], 0.0f);
    EXPECT_FLOAT_EQ(game->distance_table[199][199], std::sqrt(2.0f) * 398);
}

TEST_F(MatchTest, DistanceIsATableLookupOnATwoUnitGrid) {
    CGGame* g = newMatch();
    // The lookup works in cells of two units. A gap of 3 falls in the cell that starts at 2, while
    // 30 by 40 lands on whole cells and gives exactly 50.
    EXPECT_FLOAT_EQ(g->distance(10, 5, 13, 5), 2);
    EXPECT_FLOAT_EQ(g->distance(0, 0, 30, 40), 50);
    // Once the x gap of 401 lies past the table's 398, the result is the far corner whatever dz
    // is, even 0.
    for (float dz : {0.0f, 50.0f, 1000.0f}) EXPECT_FLOAT_EQ(g->distance(-200, 0, 201, dz), std::sqrt(2.0f) * 398) << dz;
    g->rolm[4].pos3d = b2Vec3(0, 0, 0);
    g->rolm[4].runTo = b2Vec3(60, 0, 80);
    EXPECT_FLOAT_EQ(g->distanceToRunTarget(4), 100);
    EXPECT_EQ(g->distanceToRunTarget(-1), 0);
}

// For the keeper (role 1), a target 50 units from basePos (40 by 30) is kept, and one 80 units
// away is replaced by basePos itself. The midfielder (role 3), 200 away, moves to within 25 units
// of its base on each axis.
TEST_F(MatchTest, ARandomRunTargetMovesOnlyWhenFarFromTheProposal) {
    CGGame* g = newMatch();
    CGRolm& keeper = g->rolm[0];
    keeper.role = 1;
    keeper.basePos = b2Vec3(-480, 0, 0);
    keeper.runTo = b2Vec3(-440, 0, 30);
    g->randomRunTarget(0);
    EXPECT_FLOAT_EQ(keeper.runTo.x, -440);
    keeper.runTo = b2Vec3(-400, 0, 0);
    g->randomRunTarget(0);
    EXPECT_FLOAT_EQ(keeper.runTo.x, -480);
    EXPECT_FLOAT_EQ(keeper.runTo.z, 0);

    CGRolm& mid = g->rolm[6];
    mid.role = 3;
    mid.basePos = b2Vec3(100, 0, 0);
    mid.runTo = b2Vec3(300, 0, 0);
    g->randomRunTarget(6);
    EXPECT_LE(std::fabs(mid.runTo.x - 100), 25);
    EXPECT_LE(std::fabs(mid.runTo.z), 25);
}

// A stop before any start leaves camReplay at 0 and sends nothing. A second start or stop is
// ignored. In demo or training a start neither turns the camera on nor asks again; each mode is
// reset to 0 so the next case runs alone.
TEST_F(MatchTest, ReplayRecordingStartsOnceAndStopsOnlyWhatRuns) {
    CGGame* g = newMatch();
    g->stopReplayRecording();
    EXPECT_EQ(g->camReplay, 0);
    g->startReplayRecording();
    g->startReplayRecording();
    g->stopReplayRecording();
    g->stopReplayRecording();
    EXPECT_EQ(services.count("record start"), 1);
    EXPECT_EQ(services.count("record stop"), 1);
    EXPECT_EQ(g->camReplay, 1);
    EXPECT_FALSE(g->camOn);
    for (int* mode : {&demoMode, &trainingMode}) {
        *mode = 1;
        g->startReplayRecording();
        EXPECT_FALSE(g->camOn);
        *mode = 0;
    }
    EXPECT_EQ(services.count("record start"), 1);
}

TEST_F(MatchTest, PeriodsSetSidesClockAndTheKickoff) {
    // The first period gives side -1 and an intro counter from -200. Figure 9 of team 1 takes the
    // kickoff from a quarter BLOCKX behind the centre (-13.75), with figure 2 at -6 BLOCKX (-330)
    // and figure 13 mirrored at +330.
    CGGame* g = newMatch();
    g->startPeriod();
    g->placeKickoff();
    EXPECT_EQ(g->period, 1);
    EXPECT_EQ(g->side, -1);
    EXPECT_EQ(g->intro, -200);
    EXPECT_EQ(g->kickoff, 1);
    EXPECT_EQ(g->hasBall, 9);
    EXPECT_EQ(g->hasCtrl, 9);
    EXPECT_EQ(g->joyXlast, 1);
    EXPECT_FLOAT_EQ(g->rolm[9].runTo.x, -0.25f * 55);
    EXPECT_FLOAT_EQ(g->rolm[2].basePos.x, -6 * 55);
    EXPECT_FLOAT_EQ(g->rolm[13].basePos.x, 6 * 55);
    EXPECT_EQ(g->rolm[0].role, 1);
    EXPECT_EQ(g->rolm[21].role, 4);
    EXPECT_FLOAT_EQ(g->rolm[21].speed, 0.8f + 0.2f * g->pref_offense[2] - 0.15f);
    EXPECT_FLOAT_EQ(g->rolm[11].speed, 0.85f);

    // A second startPeriod flips the side and rewinds the clock to 45 minutes of 3600 units
    // (162000), whatever time and stoppage had run up. Team 2 kicks off through figure 20, and
    // base positions are mirrored.
    g->time = 170000;
    g->timeAdd = 3;
    g->startPeriod();
    g->placeKickoff();
    EXPECT_EQ(g->period, 2);
    EXPECT_EQ(g->side, 1);
    EXPECT_EQ(g->time, 162000);
    EXPECT_EQ(g->timeAdd, 0);
    EXPECT_EQ(g->kickoff, 2);
    EXPECT_EQ(g->hasBall, 20);
    EXPECT_FLOAT_EQ(g->rolm[2].basePos.x, 6 * 55);

    // After a goal the conceding side kicks off and everybody stands on their targets at once.
    for (int scorer : {1, 2}) {
        g->goal = scorer;
        g->placeKickoff();
        EXPECT_EQ(g->kickoff, scorer == 1 ? 2 : 1);
        EXPECT_EQ(g->goal, 0);
        EXPECT_FLOAT_EQ(g->rolm[3].pos3d.x, g->rolm[3].runTo.x);
    }
    // In training, a goal by team 1 still leaves the kickoff with team 1.
    trainingMode = 1;
    g->goal = 1;
    g->placeKickoff();
    EXPECT_EQ(g->kickoff, 1);
}

// Codes 10 and 20 are corners for team 1 and team 2. In a full match the taker follows the sign of
// z: figure 7 or 5 for team 1, 18 or 16 for team 2. Training names figure 6 and leaves team 2's
// taker open.
TEST_F(MatchTest, CornersAreTakenFromTheirSideByTheNamedOrNearestPlayer) {
    const struct {
        int training, code;
        float outZ;
        int taker;  // -1: any active figure of the corner's side
    } cases[] = {{0, 10, 100, 7}, {0, 10, -100, 5}, {0, 20, 100, 18}, {0, 20, -100, 16},
                 {1, 10, 100, 6}, {1, 20, 100, -1}, {1, 20, -100, -1}};
    for (const auto& c : cases) {
        trainingMode = c.training;
        CGGame* g = newMatch();
        g->startPeriod();
        g->out = c.code;
        g->outPos = b2Vec3(500, 0, c.outZ);
        g->placeCorner();
        SCOPED_TRACE(testing::Message() << "training " << c.training << " code " << c.code << " z " << c.outZ);
        if (c.taker >= 0) {
            EXPECT_EQ(g->hasBall, c.taker);
        }
        ASSERT_GE(g->hasBall, 0);
        EXPECT_TRUE(g->rolm[g->hasBall].active);
        EXPECT_EQ(g->rolm[g->hasBall].team, c.code == 10 ? 1 : 2);
        EXPECT_EQ(g->corner, c.code);
        EXPECT_EQ(g->out, 0);
        EXPECT_EQ(g->waitButton, 1);
        // The ball sits 4.95 times 43 towards the corner's side, cut to a whole number: 212.85
        // becomes 212.
        EXPECT_FLOAT_EQ(g->ball.z, std::trunc((c.outZ > 0 ? 4.95f : -4.95f) * 43));
        if (c.code == 10) {
            EXPECT_EQ(g->hasCtrl, g->hasBall);
            EXPECT_EQ(g->joyYlast, c.outZ > 0 ? -1 : 1);
        }
    }
}

// out 1 at x -500 is team 1's goal kick. The ball goes to -8 BLOCKX (-440) and to trunc(1.2 times
// 43), 51.6 cut to 51, on the side it left.
TEST_F(MatchTest, GoalKicksAndThrowInsNameAPlayingTaker) {
    for (int training : {0, 1}) {
        trainingMode = training;
        CGGame* g = newMatch();
        g->startPeriod();
        g->out = 1;
        g->outPos = b2Vec3(-500, 0, 60);
        g->placeGoalKick();
        EXPECT_EQ(g->goalkick, 1);
        if (!training) {
            EXPECT_EQ(g->hasBall, 0);
        }
        EXPECT_TRUE(g->rolm[g->hasBall].active) << training;
        EXPECT_EQ(g->rolm[g->hasBall].team, 1);
        EXPECT_EQ(g->hasCtrl, g->hasBall);
        EXPECT_FLOAT_EQ(g->ball.x, -8 * 55);
        EXPECT_FLOAT_EQ(g->ball.z, std::trunc(1.2f * 43));
    }
}

TEST_F(MatchTest, AThrowInPullsTheSideTowardItWithinLimits) {
    CGGame* g = newMatch();
    g->startPeriod();  // team 1 defends -x
    // Bases serve as positions, so the nearest-thrower search has a fixed answer. The ball lies at
    // 0.95 of the thrower's z of 223.6, cut to 212.
    for (CGRolm& r : g->rolm) r.pos3d = r.basePos;
    const struct {
        float outX;
        float limit;  // largest shift of an attacker, in BLOCKX
    } cases[] = {{-450, 3}, {400, 8}};
    for (const auto& c : cases) {
        g->out = 100;
        g->outPos = b2Vec3(c.outX, 0, 220);
        g->placeThrowIn();
        EXPECT_EQ(g->throwin, 100);
        const int thrower = g->hasBall;
        ASSERT_GE(thrower, 1);
        ASSERT_LE(thrower, 7);
        EXPECT_EQ(g->hasCtrl, thrower);
        EXPECT_FLOAT_EQ(g->rolm[thrower].runTo.z, 5.2f * 43);
        EXPECT_FLOAT_EQ(g->ball.z, std::trunc(0.95f * 5.2f * 43));
        EXPECT_EQ(g->joyYlast, -1);
        // No thrower candidate stands nearer the spot.
        const float best = g->distance(g->rolm[thrower].pos3d.x, g->rolm[thrower].pos3d.z, c.outX, 5.2f * 43);
        for (int i = 1; i <= 7; ++i)
            EXPECT_GE(g->distance(g->rolm[i].pos3d.x, g->rolm[i].pos3d.z, c.outX, 5.2f * 43), best);
        // Figures 8 to 10 shift with the throw-in, but by no more than the limit plus 25 units:
        // 190 near team 1's own goal, 465 upfield.
        for (int i = 8; i <= 10; ++i) {
            if (i == thrower) continue;
            const float shift = g->rolm[i].runTo.x - g->rolm[i].basePos.x;
            EXPECT_LE(std::fabs(shift), c.limit * 55 + 25) << i;
        }
    }
}

// Twenty draws from 16, an inactive team 2 figure, still yield an active team 2 figure from 11 up,
// never 13. The last call must give an active figure other than 6.
TEST_F(MatchTest, ARandomReceiverIsAlwaysAPlayingTeamMate) {
    trainingMode = 1;  // team 2 has nobody among 16-21
    CGGame* g = newMatch();
    g->startPeriod();
    for (int n = 0; n < 20; ++n) {
        const int k = g->drawReceiver(5.99, 16, 13);
        ASSERT_GE(k, 11);
        EXPECT_TRUE(g->rolm[k].active);
        EXPECT_NE(k, 13);
        EXPECT_EQ(g->rolm[k].team, 2);
    }
    const int k = g->drawReceiver(9.99, 1, 6);
    EXPECT_TRUE(g->rolm[k].active);
    EXPECT_NE(k, 6);
}
