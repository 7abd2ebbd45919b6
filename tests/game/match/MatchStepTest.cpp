// The match step: a whole headless match, the referee's goal and out decisions, and the
// bookkeeping at full time.
#include <algorithm>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "game/screens/MenuLayer.h"
#include "tests/game/match/MatchTestSupport.h"

using matchtest::MatchTest;

// Helpers that step the fixture's match frame by frame, or put a fresh match straight into open
// play.
class MatchStepTest : public MatchTest {
protected:
    // Steps until done() holds; answers the frames stepped, or -1 after limit frames.
    int runUntil(const std::function<bool()>& done, int limit) {
        // n starts at 1, so the answer counts the step after which done() first held. done() is
        // not checked before the first step, so a condition that already holds still costs one
        // frame.
        for (int n = 1; n <= limit; ++n) {
            game->step();
            if (done()) return n;
        }
        return -1;
    }
    // A kickoff as its taker plays it: the ball leaves the taker and play is open.
    void kickoffTaken() {
        const int taker = game->hasBall;
        game->kickoff = 0;
        game->waitButton = 0;
        game->hasBall = -1;
        game->hadBall = taker;
    }
    // Open play from now on, in the given half's direction.
    CGGame* openPlay(float side) {
        // One step starts the match. Then intro 999 (the intro's end, as the tests wait for it),
        // no kickoff, no button wait, start set and nobody on the ball leave the referee to judge
        // the ball freely.
        CGGame* g = newMatch();
        g->step();
        g->intro = 999;
        g->kickoff = 0;
        g->waitButton = 0;
        g->start = 1;
        g->side = side;
        g->hasBall = -1;
        return g;
    }
};

// A default match with no input: the intro takes 420 frames and plays the crowd sound three times,
// and then each half runs to its whistle.
TEST_F(MatchStepTest, AHeadlessMatchRunsFromIntroToFullTime) {
    CGGame* g = newMatch();
    const int intro = runUntil([&] { return g->intro == 999; }, 1000);
    EXPECT_EQ(intro, 420);
    EXPECT_EQ(g->period, 1);
    EXPECT_EQ(g->kickoff, 1);
    EXPECT_EQ(services.count("sound CrowdExcite.wav"), 3);

    for (int half = 1; half <= 2; ++half) {
        SCOPED_TRACE(half);
        // The taker walks to the ball; the kickoff whistle comes 80 frames after it stands there.
        ASSERT_GT(runUntil([&] { return g->start == 1; }, 5000), 0);
        EXPECT_EQ(g->timer, 80);
        EXPECT_TRUE(g->camOn);
        EXPECT_EQ(services.sounds.back().file, "Whistle.wav");
        EXPECT_FLOAT_EQ(services.sounds.back().gain, 0.7f);
        EXPECT_EQ(g->hasBall, half == 1 ? 9 : 20);

        // Open play: 30 units a frame, restarts 1 a frame, up to the regular time, then the drawn stoppage.
        int openFrames = 0, slowFrames = 0, otherFrames = 0;
        const float from = g->time;
        // Each frame's clock gain is sorted into a full timeStep in open play or 1 during
        // restarts. The frame that sets end is left uncounted, so counted stays under the limit.
        while (g->end == 0 && openFrames < 20000) {
            const float before = g->time;
            g->step();
            if (g->end) break;
            if (g->time - before == g->timeStep)
                ++openFrames;
            else if (g->time - before == 1)
                ++slowFrames;
            else
                ++otherFrames;
        }
        const int regular = half == 1 ? 45 : 90;
        ASSERT_EQ(g->end, 2);
        EXPECT_GE(g->timeAdd, half);
        EXPECT_LE(g->timeAdd, half + 3);
        // A half ends at its regular minutes plus stoppage, 3600 units each: a drawn timeAdd of 2
        // in the first half gives 47 times 3600, 169200. One more timeStep from the last counted
        // frame would reach it, and the clock is then set to the limit exactly.
        const float limit = float((g->timeAdd + regular) * 3600);
        const float counted = from + float(openFrames) * g->timeStep + float(slowFrames);
        EXPECT_EQ(otherFrames, 0);
        EXPECT_LT(counted, limit);
        EXPECT_GE(counted + g->timeStep, limit);
        EXPECT_EQ(g->time, float((g->timeAdd + regular) * 3600));
        EXPECT_EQ(services.sounds.back().file, half == 1 ? "Whistle.wav" : "WhistleEnd.wav");
        // No restart is left pending when the whistle blows.
        EXPECT_EQ(g->kickoff + g->goalkick + g->corner + g->throwin, 0);

        if (half == 1) {
            // The half-time break lasts 238 frames and shows the HalfTime interstitial once. It
            // swaps sides, rewinds the clock to 45 minutes, clears stoppage and gives team 2 the
            // kickoff; a fresh 420-frame intro follows.
            EXPECT_EQ(runUntil([&] { return g->period == 2; }, 1000), 238);
            EXPECT_EQ(services.count("interstitial HalfTime"), 1);
            EXPECT_EQ(g->side, 1);
            EXPECT_EQ(g->time, 162000);
            EXPECT_EQ(g->timeAdd, 0);
            EXPECT_EQ(g->kickoff, 2);
            EXPECT_EQ(g->start, 0);
            EXPECT_EQ(g->end, 0);
            EXPECT_EQ(runUntil([&] { return g->intro == 999; }, 1000), 420);
        }
    }
    // A season match: the result goes into the table.
    const int won = g->stat_score[1] > g->stat_score[2] ? 1 : g->stat_score[1] < g->stat_score[2] ? 2 : 0;
    EXPECT_EQ(g->won, won);
    // The default match is a season match. Key 2 counts season matches played, keys 100 plus a
    // team index hold points (3 for a win, 1 for a draw, 0 for a loss), and key 50 grows only with
    // team 1's win.
    EXPECT_EQ(MenuLayer::load(2), 1);
    EXPECT_EQ(MenuLayer::load(100 + team1), won == 1 ? 3 : won == 0 ? 1 : 0);
    EXPECT_EQ(MenuLayer::load(100 + team2), won == 2 ? 3 : won == 0 ? 1 : 0);
    EXPECT_EQ(MenuLayer::load(50), won == 1 ? 1 : 0);
    EXPECT_GT(g->stat_ball[1], 0);
    EXPECT_GT(g->stat_ball[2], 0);
    // After full time end keeps counting and reaches 120 118 frames later, by which point GameEnd
    // has shown and every started recording has been stopped.
    EXPECT_EQ(runUntil([&] { return g->end == 120; }, 200), 118);
    EXPECT_EQ(services.count("interstitial GameEnd"), 1);
    EXPECT_EQ(services.count("record stop"), services.count("record start"));
}

// Two plain frames, then a released second button (-1) on the third. The intro jumps to 999, the
// button is consumed, and each figure is set on the ground at most one frame's walk from its
// target.
TEST_F(MatchStepTest, AButtonSkipsTheIntro) {
    CGGame* g = newMatch();
    g->step();
    g->step();
    g->button2 = -1;
    g->step();
    EXPECT_EQ(g->intro, 999);
    EXPECT_EQ(g->kickoff, 1);
    EXPECT_EQ(g->button2, 0);
    for (const CGRolm& r : g->rolm) {
        EXPECT_EQ(r.pos3d.y, 0);
        EXPECT_LE(std::fabs(r.pos3d.z - r.runTo.z), 20);  // one frame of walking at most
    }
}

// A button released during half time starts the second half from frame 61 of the break on,
// and is not left over for the kickoff that follows.
TEST_F(MatchStepTest, AButtonEndsHalfTimeFromFrame61On) {
    // end is the break frame at which the button is released. At 30 the break needs 31 steps to
    // reach frame 61; at 70 it is already past, and one step starts the second half.
    for (const int releasedAt : {30, 70}) {
        CGGame* g = openPlay(-1);
        g->period = 1;
        g->end = releasedAt;
        g->button1 = -1;
        int frames = 0;
        while (g->period == 1 && frames < 300) {
            g->step();
            ++frames;
        }
        EXPECT_EQ(g->period, 2) << "released at " << releasedAt;
        EXPECT_EQ(g->end, 0);
        EXPECT_EQ(g->button1, 0);
        EXPECT_EQ(frames, std::max(1, 61 - releasedAt)) << "released at " << releasedAt;
    }
}

// Each row sets the half's direction, then the goal line (end ±1) or touchline (end 0) the ball
// crosses, its z and the last toucher (below 11 is team 1). With side -1 team 1 scores at +x. Out
// codes 1/2 are goal kicks, 10/20 corners and 100/200 throw-ins, for team 1/team 2.
TEST_F(MatchStepTest, GoalsAndOutsGiveTheRestartToTheRightSide) {
    const struct {
        float side, end, z;
        int toucher;
        int goal, out;
        int restart;  // kickoff side, goal-kick, corner or throw-in code
        int takerTeam;
        const char* interstitial;
    } cases[] = {
        {-1, 1, 0, 9, 1, 0, 2, 2, "Goal"},
        {-1, -1, 0, 16, 2, 0, 1, 1, "Goal"},
        {1, -1, 10, 9, 1, 0, 2, 2, "Goal"},
        {1, 1, -10, 9, 2, 0, 1, 1, "Goal"},
        {-1, 1, 100, 9, 0, 2, 2, 2, "GoalKick"},
        {-1, 1, -100, 16, 0, 10, 10, 1, "Corner"},
        {-1, -1, 100, 16, 0, 1, 1, 1, "GoalKick"},
        {-1, -1, 100, 9, 0, 20, 20, 2, "Corner"},
        {1, -1, -100, 9, 0, 2, 2, 2, "GoalKick"},
        {1, 1, 100, 9, 0, 20, 20, 2, "Corner"},
        {1, 1, 100, 16, 0, 1, 1, 1, "GoalKick"},
        {-1, 0, 1, 9, 0, 200, 200, 2, "ThrowIn"},
        {1, 0, -1, 16, 0, 100, 100, 1, "ThrowIn"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "side " << c.side << " end " << c.end << " z " << c.z << " toucher "
                                        << c.toucher);
        services.events.clear();
        CGGame* g = openPlay(c.side);
        g->hadBall = c.toucher;
        const float H = float(g->HALFX);
        // The ball starts one unit inside the goal line moving 5 a frame outward, or two units
        // past the touchline moving further out, so one step decides it.
        if (c.end != 0) {
            g->ball.setPosition(c.end * (H - 1), 5, c.z);
            g->ball.accX = c.end * 5;
        } else {
            g->ball.setPosition(0, 5, c.z * float(g->HALFZ + 2));
            g->ball.accZ = c.z * 3;
        }
        g->step();
        EXPECT_EQ(g->goal, c.goal);
        EXPECT_EQ(g->out, c.out);
        EXPECT_EQ(g->rolm[g->lastTouch].team, c.toucher < 11 ? 1 : 2);
        // Only corners bring a whistle and only goal kicks the crowd's groan; a goal brings its
        // cheer.
        EXPECT_EQ(services.count("sound Whistle.wav"), c.out == 10 || c.out == 20 ? 1 : 0);
        EXPECT_EQ(services.count("sound CrowdAuuu.wav"), c.out == 1 || c.out == 2 ? 1 : 0);
        EXPECT_EQ(services.count("sound CrowdGoal.wav"), c.goal ? 1 : 0);

        // Without a button the restart is placed after 180 frames (360 after a goal).
        const int frames = runUntil([&] { return g->goal == 0 && g->out == 0; }, 1000);
        EXPECT_EQ(frames, c.goal ? 360 : 180);
        // The code lands in the field that matches the decision: kickoff after a goal, goalkick
        // for outs 1 and 2, corner for 10 and 20, throwin for 100 and 200.
        const int code = c.goal ? g->kickoff : c.out == 1 || c.out == 2 ? g->goalkick : c.out < 100 ? g->corner : g->throwin;
        EXPECT_EQ(code, c.restart);
        ASSERT_GE(g->hasBall, 0);
        EXPECT_EQ(g->rolm[g->hasBall].team, c.takerTeam);
        EXPECT_EQ(services.count(std::string("interstitial ") + c.interstitial), 1);
    }
}

TEST_F(MatchStepTest, DemonstrationAndTrainingAskForNoAdsAndUnlockNothing) {
    // Mode 0 is a normal match, 1 a demonstration and 2 training. Each plays a goal by team 1,
    // then a goal kick for team 2 from the same end.
    for (int mode = 0; mode < 3; ++mode) {
        demoMode = mode == 1;
        trainingMode = mode == 2;
        services.events.clear();
        // A goal by team 1, then a goal kick.
        CGGame* g = openPlay(-1);
        g->hadBall = 9;
        g->ball.setPosition(float(g->HALFX) - 1, 5, 0);
        g->ball.accX = 5;
        ASSERT_GT(runUntil([&] { return g->kickoff != 0; }, 1000), 0);
        EXPECT_EQ(g->stat_score[1], 1);
        // Clearing the kickoff by hand returns to open play without waiting for the taker.
        g->kickoff = 0;
        g->waitButton = 0;
        g->hasBall = -1;
        g->hadBall = 9;
        g->ball.setPosition(float(g->HALFX) - 1, 5, 100);
        g->ball.accX = 5;
        ASSERT_GT(runUntil([&] { return g->goalkick != 0; }, 1000), 0);
        SCOPED_TRACE(mode);
        // Only the normal match asks for interstitials, one per restart, and grants the goal
        // achievement. Only training stays silent at a goal.
        EXPECT_EQ(services.countPrefix("interstitial "), mode == 0 ? 2 : 0);
        EXPECT_EQ(services.count("achievement com.wuq.Brondix.Achievement1GoalInGame"), mode == 0 ? 1 : 0);
        EXPECT_EQ(services.count("sound CrowdGoal.wav"), mode == 2 ? 0 : 1);
    }
}

TEST_F(MatchStepTest, FullTimeStoresResultsWhereTheModeCountsThem) {
    const struct {
        int mode;  // 0 season, 1 quick, 2 street, 3 demo, 4 training
        int score1, score2, priorWins, ball1, ball2;
        const char* winAchievement;
        bool possession;
    } cases[] = {
        {0, 2, 1, 0, 80, 20, "AchievementWon1Game", true},
        {1, 2, 1, 14, 60, 40, "AchievementWon15Games", false},
        {2, 2, 1, 49, 70, 30, "AchievementWon50Games", true},
        {2, 1, 1, 49, 80, 20, nullptr, true},
        {0, 0, 1, 49, 0, 0, nullptr, false},
        {0, 1, 1, 3, 10, 20, nullptr, false},
        {3, 3, 0, 49, 90, 10, nullptr, false},
        {4, 3, 0, 49, 90, 10, nullptr, false},
    };
    // Each case ends a second half with a set score and set ball counts, then reads the stored
    // integers and the service events.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " " << c.score1 << ":" << c.score2);
        quickMode = c.mode == 1;
        streetMode = c.mode == 2;
        demoMode = c.mode == 3;
        trainingMode = c.mode == 4;
        matchtest::StoreScope fresh;
        // The store is seeded: key 50 holds the prior wins, key 2 five season matches, and for
        // each team i, 10 points at 100+i, i%4 at 200+i and i+1 at 400+i.
        MenuLayer::saveFast(50, c.priorWins);
        MenuLayer::saveFast(2, 5);
        for (int i = 0; i < 22; ++i) {
            MenuLayer::saveFast(100 + i, 10);
            MenuLayer::saveFast(200 + i, i % 4);
            MenuLayer::saveFast(400 + i, i + 1);
        }
        services.events.clear();
        CGGame* g = openPlay(1);
        g->period = 2;
        g->timeAdd = 2;
        // 90 minutes plus 2 of stoppage puts the clock on the limit, so one step blows the final
        // whistle.
        g->time = 92 * 3600;
        g->stat_score[1] = c.score1;
        g->stat_score[2] = c.score2;
        g->stat_ball[1] = c.ball1;
        g->stat_ball[2] = c.ball2;
        g->hadBall = -1;
        g->step();
        ASSERT_GE(g->end, 1);
        const int won = c.score1 > c.score2 ? 1 : c.score1 < c.score2 ? 2 : 0;
        EXPECT_EQ(g->won, won);
        const bool counted = c.mode != 3 && c.mode != 4;
        const bool win = counted && won == 1;
        // Demo and training leave the tally alone. A team 1 win raises key 50 by one and posts the
        // new total to the wins leaderboard, for example 49 prior wins post 50.
        EXPECT_EQ(MenuLayer::load(50), c.priorWins + (win ? 1 : 0));
        EXPECT_EQ(services.count("score " + std::to_string(c.priorWins + 1) + " com.wuq.Brondix.LeaderboardWins"),
                  win ? 1 : 0);
        // The win achievements follow the new total of 1, 15 or 50 wins; a draw or a loss gives
        // none.
        EXPECT_EQ(services.countPrefix("achievement com.wuq.Brondix.AchievementWon"), c.winAchievement ? 1 : 0);
        if (c.winAchievement) {
            EXPECT_EQ(services.count(std::string("achievement com.wuq.Brondix.") + c.winAchievement), 1);
        }
        // Possession is rewarded at 80:20 and 70:30, even in a draw, but not at 60:40, 10:20 or
        // 0:0, nor in demo or training.
        EXPECT_EQ(services.count("achievement com.wuq.Brondix.AchievementBallPossession"), c.possession ? 1 : 0);

        const bool season = c.mode == 0;
        // Only a season match moves key 2 from 5 to 6 and updates the table. Each team's points at
        // 100+i gain what 200+i held, except the two playing teams, which gain 3, 1 or 0, and
        // 300+i takes the value at 400+i. Other modes leave 100+i at 10 and 300+i at 0.
        EXPECT_EQ(MenuLayer::load(2), season ? 6 : 5);
        for (int i = 0; i < 22; ++i) {
            int p = i % 4;
            if (i == team1) p = won == 1 ? 3 : won == 0 ? 1 : 0;
            if (i == team2) p = won == 2 ? 3 : won == 0 ? 1 : 0;
            EXPECT_EQ(MenuLayer::load(100 + i), season ? 10 + p : 10) << i;
            EXPECT_EQ(MenuLayer::load(300 + i), season ? i + 1 : 0) << i;
        }
    }
}

// Integers live under "int_" plus the number. saveFast already puts the value in the store, and
// save writes negatives as they are.
TEST(MenuLayerIntegers, AreKeptUnderIntKeysAndWrittenOnSave) {
    matchtest::StoreScope store;
    EXPECT_EQ(MenuLayer::load(104), 0);
    MenuLayer::saveFast(104, 7);
    EXPECT_EQ(MenuLayer::load(104), 7);
    EXPECT_EQ(store.store()->getIntValueForKey("int_104"), 7);
    MenuLayer::save(0, -3);
    EXPECT_EQ(store.store()->getIntValueForKey("int_0"), -3);
}

// Plays 900 frames under a seeded random source with a kick at frame 600, then takes a snapshot of
// the ball, clock, restart state and every figure. Equal seeds must match, and a different seed
// must not.
TEST_F(MatchStepTest, ASeedGivesTheSameMatch) {
    struct Snapshot {
        std::vector<float> values;
    };
    auto play = [&](unsigned seed) {
        matchtest::RandomScope seeded(seed);
        CGGame* g = newMatch();
        for (int n = 0; n < 900; ++n) {
            g->step();
            if (n == 600) g->ball.kick(300, 120, 1.0f, 1, 1);
        }
        Snapshot s;
        s.values = {g->ball.x, g->ball.y, g->ball.z, g->ball.accX, g->ball.accY, g->ball.roleAng,
                    float(g->timer), g->time, float(g->out), float(g->timeAdd)};
        for (const CGRolm& r : g->rolm) {
            s.values.push_back(r.pos3d.x);
            s.values.push_back(r.pos3d.z);
            s.values.push_back(r.runTo.x);
            s.values.push_back(r.rot3dnow);
        }
        return s;
    };
    const Snapshot a = play(4242), b = play(4242), c = play(4243);
    EXPECT_EQ(a.values, b.values);
    EXPECT_NE(a.values, c.values);
}

TEST_F(MatchStepTest, AButtonRestartsAfterAGoalFromFrame61On) {
    // The first step scores for team 1, and 58 more frames bring its timer to 59. A release at 60
    // does not restart play, one at 61 does, and team 2 kicks off.
    CGGame* g = openPlay(-1);
    g->hadBall = 9;
    g->ball.setPosition(float(g->HALFX) - 1, 5, 0);
    g->ball.accX = 5;
    g->step();
    ASSERT_EQ(g->goal, 1);
    ASSERT_EQ(runUntil([&] { return g->timer == 59; }, 100), 58);
    g->button1 = -1;
    g->step();  // timer 60: too early, and the release is taken as a plain button press
    EXPECT_EQ(g->goal, 1);
    g->button1 = -1;
    g->step();  // timer 61
    EXPECT_EQ(g->goal, 0);
    EXPECT_EQ(g->kickoff, 2);
    EXPECT_EQ(services.count("interstitial Goal"), 1);
}

// A corner is placed in open play. waitButton turning -1 marks its release, and the timer is
// recorded at that moment.
TEST_F(MatchStepTest, ASetPieceIsReleasedByTheRulesOfTheTakingSide) {
    const struct {
        int code, demo, buttonAt, releasedAt;
    } cases[] = {
        {10, 0, 0, 601},    // team 1 waits for the human, at most 600 frames
        {10, 0, 130, 130},  // a button after the first 120 frames
        {10, 0, 60, 121},   // an early release is kept until the first 120 frames have passed
        {10, 1, 0, 121},    // a demonstration does not wait
        {20, 0, 0, 121},    // the computer takes it after 120 frames
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " demo " << c.demo << " button " << c.buttonAt);
        demoMode = c.demo;
        CGGame* g = openPlay(-1);
        g->out = c.code;
        g->outPos = b2Vec3(400, 0, 100);
        g->placeCorner();
        CGRolm& taker = g->rolm[g->hasBall];
        // The taker starts on its spot, so walking up costs no frames.
        taker.pos3d = taker.runTo;
        int released = -1;
        for (int n = 0; n < 700 && released < 0; ++n) {
            // The button is released on the step that brings the timer to buttonAt.
            if (g->timer + 1 == c.buttonAt) g->button1 = -1;
            g->step();
            if (g->waitButton == -1) released = g->timer;
        }
        EXPECT_EQ(released, c.releasedAt);
    }
}

TEST_F(MatchStepTest, AnotherRestartIsNeverGivenWhileOneIsPending) {
    // The ball is pushed over a line while a restart waits for its taker: into the goal, wide of
    // the posts, over a touchline, or resting on the plane the referee watches behind a goal line.
    enum Event { IntoGoal, Wide, Touchline, RestingBehindLine };
    const char* const fields[] = {"none", "kickoff", "goalkick", "corner", "throwin"};
    const int codes[] = {0, 2, 2, 10, 100};
    // Three modes (normal, street, training), five pending states and four events give 60 cases.
    for (int mode = 0; mode < 3; ++mode) {
        for (int f = 0; f < 5; ++f) {
            for (Event e : {IntoGoal, Wide, Touchline, RestingBehindLine}) {
                SCOPED_TRACE(testing::Message() << "mode " << mode << " pending " << fields[f] << " event " << e);
                streetMode = mode == 1;
                trainingMode = mode == 2;
                CGGame* g = openPlay(-1);
                // pending lines up with fields and codes; index 0 means nothing is pending.
                // Otherwise team 2's figure 16 holds the ball and waits.
                int* const pending[] = {nullptr, &g->kickoff, &g->goalkick, &g->corner, &g->throwin};
                if (pending[f]) {
                    *pending[f] = codes[f];
                    g->hasBall = g->hadBall = 16;
                    g->waitButton = 1;
                }
                const float H = float(g->HALFX), Z = float(g->HALFZ);
                // IntoGoal and Wide cross the +x goal line at z 0 and z 60, and Touchline crosses
                // at z HALFZ+2. RestingBehindLine lays a still ball three units behind the line,
                // just inside HALFZ.
                switch (e) {
                    case IntoGoal: g->ball.setPosition(H + 1, 5, 0), g->ball.accX = 5; break;
                    case Wide: g->ball.setPosition(H + 1, 5, 60), g->ball.accX = 5; break;
                    case Touchline: g->ball.setPosition(0, 5, Z + 2), g->ball.accZ = 3; break;
                    case RestingBehindLine: g->ball.setPosition(H + 3, 0, Z - 2); break;
                }
                g->step();
                const int restarts = (g->goal != 0) + (g->out != 0) + (g->kickoff != 0) + (g->goalkick != 0) +
                                     (g->corner != 0) + (g->throwin != 0);
                // A pending restart stays the only one, with its code unchanged.
                if (pending[f]) {
                    EXPECT_EQ(restarts, 1);
                    EXPECT_EQ(*pending[f], codes[f]);
                } else {
                    // Without a pending restart the same ball is refereed (street matches have no outs).
                    EXPECT_EQ(restarts, e == IntoGoal || !streetMode ? 1 : 0);
                }
            }
        }
    }
}

// Each pending restart kind meets each new out (goal kick 2, corner 10, throw-in 200). Timer 180
// is the wait after which a step places the out, and that step clears out and every other restart
// field.
TEST_F(MatchStepTest, ARestartPlacedReplacesAnyOtherPending) {
    const int outs[] = {2, 10, 200};
    for (int f = 0; f < 4; ++f) {
        for (int out : outs) {
            SCOPED_TRACE(testing::Message() << "pending " << f << " out " << out);
            CGGame* g = openPlay(1);
            int* const pending[] = {&g->kickoff, &g->goalkick, &g->corner, &g->throwin};
            *pending[f] = f == 0 ? 1 : f == 1 ? 1 : f == 2 ? 20 : 200;
            g->out = out;
            g->outPos = b2Vec3(float(g->HALFX) + 10, 0, out == 200 ? float(g->HALFZ) + 10 : 100);
            g->timer = 180;
            g->step();
            EXPECT_EQ(g->out, 0);
            EXPECT_EQ(g->kickoff, 0);
            EXPECT_EQ(g->goalkick, out == 2 ? 2 : 0);
            EXPECT_EQ(g->corner, out == 10 ? 10 : 0);
            EXPECT_EQ(g->throwin, out == 200 ? 200 : 0);
        }
    }
}

// The spot keeps the x where the ball left, cut towards 0 and held within ±493, one unit inside
// HALFX: 497.2 and 560 both give 493.
TEST_F(MatchStepTest, AThrowInIsTakenFromInsideTheGoalLines) {
    // x where the ball went over the touchline -> x of the throw-in spot (ball and thrower).
    const struct {
        float outX, spotX;
    } cases[] = {{300.7f, 300}, {-493.5f, -493}, {497.2f, 493}, {-497.9f, -493}, {560, 493}, {-589, -493}};
    for (const auto& c : cases) {
        for (float z : {-230.0f, 230.0f}) {
            SCOPED_TRACE(testing::Message() << "out at " << c.outX << ", " << z);
            CGGame* g = openPlay(-1);
            g->out = 100;
            g->outPos = b2Vec3(c.outX, 0, z);
            g->placeThrowIn();
            EXPECT_EQ(g->ball.x, c.spotX);
            EXPECT_NEAR(g->rolm[g->hasBall].runTo.x, c.spotX, 1);
            // Resting there while the thrower walks up and holds it, the ball is not given out again.
            CGRolm& thrower = g->rolm[g->hasBall];
            thrower.pos3d = thrower.runTo;
            for (int n = 0; n < 100; ++n) g->step();
            EXPECT_EQ(g->out, 0);
            EXPECT_EQ(g->throwin, 100);
        }
    }
}

// A goal still waiting for its kickoff when the half-time or full-time whistle blows counts, and
// nothing of it carries past the whistle: the figures leave the pitch, the second half is kicked
// off by team 2, and the score stays as it was.
TEST_F(MatchStepTest, AGoalPendingAtTheWhistleLeavesThePeriodToItsOwnKickoff) {
    // Street and normal, both periods, and no goal or a team 1 or team 2 goal pending: 12 cases.
    for (const int street : {0, 1})
        for (const int period : {1, 2})
            for (const int pending : {0, 1, 2}) {
                SCOPED_TRACE(testing::Message() << (street ? "street" : "normal") << " period " << period
                                                << " goal pending " << pending);
                streetMode = street;
                CGGame* g = openPlay(period == 1 ? -1 : 1);
                g->period = period;
                g->timeAdd = 2;
                // The clock sits on the period's limit, so one step blows the whistle. The scores
                // already include the pending goal.
                g->time = float((g->timeAdd + (period == 1 ? 45 : 90)) * 3600);
                g->stat_score[1] = 2 + (pending == 1);
                g->stat_score[2] = 2 + (pending == 2);
                g->goal = pending;
                g->timer = 100;  // the goal restart is still 260 frames away
                g->hadBall = pending ? (pending == 1 ? 9 : 20) : -1;
                const int score1 = g->stat_score[1], score2 = g->stat_score[2];
                const int won = score1 > score2 ? 1 : score1 < score2 ? 2 : 0;

                g->step();
                ASSERT_EQ(g->end, 2);
                // The result is set only at full time.
                EXPECT_EQ(g->won, period == 2 ? won : 0);

                // The break: every figure but a winner walks off.
                const int lastBreakFrame = period == 1 ? 200 : 119;
                ASSERT_GT(runUntil([&] { return g->end == lastBreakFrame; }, 300), 0);
                EXPECT_EQ(g->goal + g->out + g->kickoff + g->goalkick + g->corner + g->throwin, 0);
                for (int i = 0; i < CGGame::kFigures; ++i) {
                    const CGRolm& r = g->rolm[i];
                    if (!r.active || (period == 2 && won != 0 && r.team == won)) continue;
                    // Street figures leave for z -100, spread 10 apart from x -100; normal figures
                    // head for x 0, z -400, 10 further per index.
                    const b2Vec3 off = street ? b2Vec3(-100 + 10 * float(i), 0, -100) : b2Vec3(0, 0, -400 - 10 * float(i));
                    EXPECT_TRUE(r.dontRun && r.runTo.x == off.x && r.runTo.z == off.z)
                        << "figure " << i << " heads for (" << r.runTo.x << ", " << r.runTo.z << ")";
                }

                if (period == 1) {
                    // Team 2 kicks off the second half, from figure 20, after the intro.
                    ASSERT_GT(runUntil([&] { return g->period == 2; }, 100), 0);
                    ASSERT_GT(runUntil([&] { return g->intro == 999; }, 1000), 0);
                    EXPECT_EQ(g->kickoff, 2);
                    EXPECT_EQ(g->hasBall, 20);
                    // taker follows the figure on the ball while the kickoff waits, so afterwards
                    // it names who took it.
                    int taker = g->hasBall;
                    ASSERT_GT(runUntil(
                                  [&] {
                                      if (g->kickoff) taker = g->hasBall;
                                      return g->kickoff == 0;
                                  },
                                  3000),
                              0);
                    ASSERT_GE(taker, 0);
                    EXPECT_EQ(g->rolm[taker].team, 2) << "taken by figure " << taker;
                } else {
                    // One more step reaches end 120 and the GameEnd interstitial.
                    g->step();
                    EXPECT_EQ(services.count("interstitial GameEnd"), 1);
                    EXPECT_EQ(g->kickoff, 0);
                    EXPECT_EQ(g->goal, 0);
                }
                EXPECT_EQ(g->stat_score[1], score1);
                EXPECT_EQ(g->stat_score[2], score2);
                services.events.clear();
            }
}
