// Who may hold a ball placed for a restart, and what becomes of its taker when a whistle ends the
// restart before it is taken.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "tests/game/match/MatchTestSupport.h"

using matchtest::MatchTest;

namespace {

enum Piece { Kickoff, GoalKick, Corner, ThrowIn };
const char* const kPieceNames[] = {"kickoff", "goal kick", "corner", "throw-in"};

}  // namespace

class SetPieceTakerTest : public MatchTest {
protected:
    // Open play in the given half, the clock running.
    CGGame* openPlay(int period) { return openPlayMatch(period); }

    // Places the piece for the team as the step does, out near team 2's end of the far touchline.
    static int place(CGGame* g, Piece piece, int team) {
        g->outPos = b2Vec3(-g->side * 300, 0, float(g->HALFZ) + 5);
        switch (piece) {
            case Kickoff: g->goal = team == 1 ? 2 : 1, g->placeKickoff(); break;
            case GoalKick: g->out = team, g->placeGoalKick(); break;
            case Corner: g->out = 10 * team, g->placeCorner(); break;
            case ThrowIn: g->out = 100 * team, g->placeThrowIn(); break;
        }
        return g->hasBall;
    }

    int runUntil(const std::function<bool()>& done, int limit) {
        for (int n = 1; n <= limit; ++n) {
            game->step();
            if (done()) return n;
        }
        return -1;
    }
};

// The taker stands on its spot (a thrower holding the ball overhead) when the half-time or full-time
// whistle blows: the whistle ends the restart, and the taker leaves the spot with everybody else.
TEST_F(SetPieceTakerTest, ATakerOnItsSpotAtTheWhistleWalksOnAfterIt) {
    for (const int period : {1, 2})
        for (const Piece piece : {Kickoff, GoalKick, Corner, ThrowIn})
            for (const int team : {1, 2}) {
                SCOPED_TRACE(testing::Message() << "period " << period << " " << kPieceNames[piece] << " of team " << team);
                CGGame* g = openPlay(period);
                g->timeAdd = 2;
                const int limit = (g->timeAdd + (period == 1 ? 45 : 90)) * 3600;
                g->time = float(limit - 10);
                const int taker = place(g, piece, team);
                ASSERT_EQ(g->rolm[taker].team, team);
                CGRolm& r = g->rolm[taker];
                r.pos3d = r.runTo;
                for (int n = 0; n < 3; ++n) g->step();
                ASSERT_TRUE(g->setPiecePending());
                ASSERT_EQ(g->hasBall, taker);
                if (piece == ThrowIn) {
                    ASSERT_EQ(r.throwin, 1) << "the thrower holds the ball overhead";
                }

                g->time = float(limit - 1);
                g->step();
                ASSERT_EQ(g->end, 2) << "the whistle";
                EXPECT_FALSE(g->setPiecePending());

                // The break: the taker walks off with the others (a draw: nobody stays to cheer).
                const b2Vec3 spot = r.pos3d;
                ASSERT_GT(runUntil([&] { return g->end == 119; }, 200), 0);
                EXPECT_EQ(r.throwin, 0);
                EXPECT_GT(std::hypot(r.pos3d.x - spot.x, r.pos3d.z - spot.z), 5)
                    << "still at (" << r.pos3d.x << ", " << r.pos3d.z << ")";
                if (period == 2) continue;

                // The second half: the taker walks from the line-up to its place like everybody else.
                ASSERT_GT(runUntil([&] { return g->period == 2; }, 200), 0);
                int moved = 0;
                for (int n = 0; n < 600; ++n) {
                    const b2Vec3 before = r.pos3d;
                    g->step();
                    moved += r.pos3d.x != before.x || r.pos3d.z != before.z;
                }
                EXPECT_GT(moved, 100);
            }
}

// A figure of the other side that was going for the ball when it went out stands within reach of
// the placed ball, as the chaser (a field player or a goalkeeper) or as a defender pressing close:
// the ball stays with the taker until the taker plays it.
TEST_F(SetPieceTakerTest, APlacedBallIsNeverTakenFromTheTaker) {
    const struct {
        Piece piece;
        int team;    // the side of the set piece
        int other;   // the figure of the other side beside the ball
        bool chaser; // it is still sent for the ball (else it only presses)
    } cases[] = {
        {ThrowIn, 2, 5, true},   {ThrowIn, 1, 16, true},  {ThrowIn, 2, 5, false}, {Corner, 2, 0, true},
        {Corner, 1, 11, true},   {Corner, 1, 16, true},   {GoalKick, 2, 9, true}, {GoalKick, 1, 20, true},
        {Kickoff, 2, 9, true},   {Kickoff, 1, 20, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << kPieceNames[c.piece] << " of team " << c.team << ", figure " << c.other
                                        << (c.chaser ? " chasing" : " pressing"));
        CGGame* g = openPlay(1);
        const int taker = place(g, c.piece, c.team);
        CGRolm& r = g->rolm[taker];
        r.pos3d = r.runTo;
        CGRolm& o = g->rolm[c.other];
        o.pos3d = o.runTo = b2Vec3(g->ball.x + 3, 0, g->ball.z - 2);
        if (c.chaser) {
            g->getBall = c.other;
        } else {
            o.defend = 1;
            o.interceptCnt = 10;
        }
        g->ball.updatePreview();

        int frames = 0;
        while (frames < 800 && g->setPiecePending() && g->hasBall == taker) {
            g->step();
            ++frames;
        }
        if (g->setPiecePending()) {
            ADD_FAILURE() << "held by figure " << g->hasBall << " after " << frames << " frames";
            continue;
        }
        EXPECT_EQ(g->hadBall, taker);
    }
}
