// The soak's frame rules: a correct frame passes, and a match put into a broken state fails with
// a line naming what broke.
#include "tools/soak/SoakRules.h"

#include <gtest/gtest.h>

#include "tests/game/match/MatchTestSupport.h"

using matchtest::MatchTest;

class SoakRulesTest : public MatchTest {
protected:
    // The first half before the kickoff whistle (the clock stands), team 2's throw-in pending with
    // figure 17 holding the ball overhead on its spot.
    CGGame* throwInPending() {
        CGGame* g = newMatch();
        g->step();
        g->intro = 999;
        g->out = 200;
        g->outPos = b2Vec3(100, 0, float(g->HALFZ) + 5);
        g->placeThrowIn();
        g->hasBall = g->hadBall = 17;
        g->rolm[17].poseThrowIn();
        return g;
    }
};

// A goal scored in the very frame the half-time or full-time whistle blows: the referee raises the
// score, and the whistle clears `goal` again before the frame ends.
TEST_F(SoakRulesTest, AGoalScoredOnTheWhistleFrameCounts) {
    const struct {
        const char* name;
        soak::Kind kind;
    } modes[] = {{"normal", soak::Kind::Normal}, {"street", soak::Kind::Street}, {"quick", soak::Kind::Player}};
    for (const auto& m : modes)
        for (const int period : {1, 2})
            for (const int scorer : {1, 2})
                for (const bool goal : {true, false}) {
                    SCOPED_TRACE(testing::Message() << m.name << " period " << period << " team " << scorer
                                                    << (goal ? " scores" : " is given a goal it did not score"));
                    streetMode = m.kind == soak::Kind::Street;
                    demoMode = m.kind != soak::Kind::Player;
                    quickMode = m.kind == soak::Kind::Player;
                    CGGame* g = openPlayMatch(period);
                    g->timeAdd = 2;
                    g->time = float((g->timeAdd + (period == 1 ? 45 : 90)) * 3600 - 1);
                    // Team 1 attacks +x in the first half.
                    const float toward = (scorer == 1 ? 1.0f : -1.0f) * -g->side;
                    if (goal) {
                        g->ball.setPosition(toward * float(g->HALFX + 1), 5, 0);
                        g->ball.accX = 5 * toward;
                    } else {
                        g->ball.setPosition(0, 0, 0);
                    }
                    soak::Rules rules(*g, m.kind);

                    g->step();
                    ASSERT_EQ(g->end, 2) << "the whistle";
                    ASSERT_EQ(g->goal, 0);
                    if (!goal) g->stat_score[scorer] += 1;
                    ASSERT_EQ(g->stat_score[scorer], 1);
                    ASSERT_EQ(g->stat_score[3 - scorer], 0);
                    const std::string fault = rules.check();
                    if (goal)
                        EXPECT_EQ(fault, "");
                    else
                        EXPECT_NE(fault.find("score of team " + std::to_string(scorer)), std::string::npos) << fault;
                }
}

TEST_F(SoakRulesTest, ASetPiecePoseIsHeldOnlyByThePendingTaker) {
    const struct {
        const char* state;
        int pendingCode;  // throwin when checked
        int holder;       // hasBall when checked
        int posed;        // the figure in the pose
        bool holds;
    } cases[] = {
        {"the taker on its spot", 200, 17, 17, true},
        {"the whistle has ended the throw-in", 0, -1, 17, false},
        {"a team-mate of the taker", 200, 17, 16, false},
        {"the taker of a throw-in since replaced by a corner", 0, 18, 17, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        CGGame* g = throwInPending();
        soak::Rules rules(*g, soak::Kind::Player);
        g->throwin = c.pendingCode;
        if (c.holder == 18) g->corner = 20;
        g->hasBall = g->hadBall = c.holder;
        if (c.posed != 17) {
            g->rolm[17].resetJoints();
            g->rolm[c.posed].poseThrowIn();
        }
        const std::string fault = rules.check();
        if (c.holds)
            EXPECT_EQ(fault, "");
        else
            EXPECT_NE(fault.find("figure " + std::to_string(c.posed) + " in the throw-in pose"), std::string::npos)
                << fault;
    }
}

// Once the holder lets go, the figure that played the ball is of the side the set piece was for.
TEST_F(SoakRulesTest, ASetPieceIsPlayedByItsOwnSide) {
    const struct {
        int playedBy;
        bool holds;
    } cases[] = {{17, true}, {16, true}, {5, false}, {0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "played by figure " << c.playedBy);
        CGGame* g = throwInPending();
        g->rolm[17].resetJoints();
        soak::Rules rules(*g, soak::Kind::Player);
        g->throwin = 0;
        g->waitButton = 0;
        g->hasBall = -1;
        g->hadBall = c.playedBy;
        const std::string fault = rules.check();
        if (c.holds)
            EXPECT_EQ(fault, "");
        else
            EXPECT_EQ(fault, "team 2's throw-in played by figure " + std::to_string(c.playedBy));
    }
}
