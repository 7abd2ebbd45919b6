// The ball: kicks and shots, prediction, posts, crossbar, nets and fences.
#include <gtest/gtest.h>

#include <cmath>

#include "game/match/CGBall.h"
#include "tests/game/match/MatchTestSupport.h"

using matchtest::MatchTest;

namespace {
// Equality is exact on purpose: the preview must reproduce move() bit for bit, and k names the
// step that drifted.
void expectSame(const b2Vec3& a, const b2Vec3& b, int k) {
    EXPECT_EQ(a.x, b.x) << "step " << k;
    EXPECT_EQ(a.y, b.y) << "step " << k;
    EXPECT_EQ(a.z, b.z) << "step " << k;
}
}  // namespace

class BallTest : public MatchTest {
protected:
    // Each test gets a fresh match. `ball` points into it, so it is valid only until the next
    // newMatch().
    void SetUp() override {
        MatchTest::SetUp();
        newMatch();
        ball = &game->ball;
    }
    // The ball stepped from prev to now, at the given speed, as the frame's move leaves it.
    void stepped(b2Vec3 prev, b2Vec3 now, float speed, b2Vec3 velocity) {
        // The acc fields hold the per-frame velocity. prev and now straddle whatever line or wall
        // collideGoal tests, as a frame's move would leave them.
        ball->pos3dPrev = prev;
        ball->x = now.x;
        ball->y = now.y;
        ball->z = now.z;
        ball->accX = velocity.x;
        ball->accY = velocity.y;
        ball->accZ = velocity.z;
        ball->speed = speed;
    }
    CGBall* ball = nullptr;
};

TEST_F(BallTest, ThePredictionIsWhereTheBallGoesAndLeavesItsState) {
    const struct {
        int tx, tz;
        float power;
        int lob;
    } kicks[] = {{300, 80, 1.0f, 0}, {-250, -120, 0.7f, 1}, {40, 10, 0.4f, 0}};
    for (const auto& k : kicks) {
        ball->setPosition(-20, 0, 5);
        ball->kick(k.tx, k.tz, k.power, k.lob, 0);
        // Snapshots every field the prediction runs through; updatePreview must put them all back.
        const float before[7] = {ball->x, ball->y, ball->z, ball->accX, ball->accY, ball->accZ, ball->gravity};
        ball->updatePreview();
        const float after[7] = {ball->x, ball->y, ball->z, ball->accX, ball->accY, ball->accZ, ball->gravity};
        for (int i = 0; i < 7; ++i) EXPECT_EQ(before[i], after[i]) << "field " << i;

        b2Vec3 predicted[CGBall::kPreview];
        std::copy(std::begin(ball->preview), std::end(ball->preview), predicted);
        // Entry 0 is the present position; entry s is where s more calls of move(0) leave the
        // ball.
        expectSame(predicted[0], b2Vec3(ball->x, ball->y, ball->z), 0);
        for (int s = 1; s < CGBall::kPreview; ++s) {
            ball->move(0);
            expectSame(predicted[s], b2Vec3(ball->x, ball->y, ball->z), s);
        }
        // Drawn steps advance what the match reads even with no sprites.
        EXPECT_EQ(ball->flyTime, CGBall::kPreview - 1);
        EXPECT_GT(ball->roleAng, 0.0f);
        // speed is the ground speed: only x and z enter it.
        EXPECT_FLOAT_EQ(ball->speed, std::sqrt(ball->accX * ball->accX + ball->accZ * ball->accZ));
    }
}

TEST_F(BallTest, AKickRisesAtMostFourAndNoFasterThanItTravels) {
    for (int tx = -500; tx <= 500; tx += 125)
        for (int tz = -200; tz <= 200; tz += 100)
            for (float power : {0.3f, 0.7f, 1.2f, 3.0f})
                for (int lob : {0, 1}) {
                    // Rows with tz 0 start the ball 12 up, so kicks from the air are checked too.
                    ball->setPosition(0, float(tz == 0 ? 12 : 0), 0);
                    ball->kick(tx, tz, power, lob, 0);
                    // A kick at the ball's own spot has its own test below.
                    if (tx == 0 && tz == 0) continue;
                    EXPECT_LE(ball->accY, 4.0f);
                    // Vertical speed is capped at 4 and never exceeds the larger horizontal speed,
                    // for every power and lob.
                    EXPECT_LE(ball->accY, std::max(std::fabs(ball->accX), std::fabs(ball->accZ)))
                        << tx << "," << tz << " p " << power << " lob " << lob;
                }
}

TEST_F(BallTest, AKickOrShotAtTheBallsOwnSpotStaysFiniteAndStillSounds) {
    ball->setPosition(30, 0, -12);
    ball->flyTime = 40;
    // A zero-length kick gives zero velocity, with no NaN, and resets flyTime.
    ball->kick(30, -12, 0.8f, 1, 1);
    EXPECT_EQ(ball->accX, 0.0f);
    EXPECT_EQ(ball->accY, 0.0f);
    EXPECT_EQ(ball->accZ, 0.0f);
    EXPECT_EQ(ball->flyTime, 0);
    ball->flyTime = 40;
    ball->shoot(30, -12, 1.0f);
    EXPECT_EQ(ball->accX, 0.0f);
    EXPECT_EQ(ball->accY, 0.0f);
    EXPECT_EQ(ball->accZ, 0.0f);
    EXPECT_EQ(ball->flyTime, 0);
    ball->move(0);
    ball->updatePreview();
    // Neither the next move nor the preview picks up a non-finite value from the zero velocity.
    EXPECT_TRUE(std::isfinite(ball->x) && std::isfinite(ball->preview[119].x));
    // Both the kick and the shot play the kick sound, so services records it twice.
    EXPECT_EQ(services.count("sound Kick.wav"), 2);
}

TEST_F(BallTest, ALongFastShotIsHeldToAnXSpeedOfEightAndRises) {
    ball->setPosition(-200, 0, 0);
    // The shot covers 500 in x and 40 in z.
    ball->shoot(300, 40, 2.0f);
    EXPECT_FLOAT_EQ(std::fabs(ball->accX), 8.0f);
    EXPECT_GT(ball->accY, 2.3f);
    // The cap keeps the direction: accZ/accX stays 40/500 = 0.08, so accZ is ±0.64.
    EXPECT_FLOAT_EQ(ball->accZ / ball->accX, 40.0f / 500.0f);
}

TEST_F(BallTest, ARollingBallComesToRest) {
    ball->setPosition(0, 0, 0);
    ball->kick(200, 0, 1.0f, 0, 0);
    for (int i = 0; i < 2000; ++i) ball->move(0);
    // 2000 frames of rolling bring speed under 0.01 without the ball sinking below the ground;
    // gravity reads 0.09 afterwards.
    EXPECT_LT(ball->speed, 0.01f);
    EXPECT_GE(ball->y, 0.0f);
    EXPECT_FLOAT_EQ(ball->gravity, 0.09f);
}

// A crossing of the +x goal line at height y and across position z; nu = 0 from a fixed draw.
TEST_F(BallTest, PostsAndCrossbarTurnTheBallByWhereItMeetsThem) {
    random.fix(1L << 30);
    const float H = float(game->HALFX);
    const float e = 1.5f;  // 0.75 * speed 2
    const struct {
        float z, y;
        bool hit;
        float accX, accY, accZ;  // expected; accY 1 = unchanged
    } cases[] = {
        {28.5f, 10, true, -0.3f * e, 1, -0.7f * e},  // rounds away from zero to 29: inside of the post
        {-28.5f, 10, true, -0.3f * e, 1, 0.7f * e},
        {31, 10, true, -0.5f * e, 1, -0.5f * e},
        {32, 10, true, -1.0f * e, 1, 0},
        {33, 10, true, -0.5f * e, 1, 0.5f * e},
        {-33, 10, true, -0.5f * e, 1, -0.5f * e},
        {38, 10, true, -0.3f * e, 1, 0.7f * e},  // outside of the post
        {39, 10, false, 2, 1, 0.5f},
        {32, 31, false, 2, 1, 0.5f},  // over the post
        {10, 28, true, -0.8f * e, 1.2f * e, 0.5f},  // crossbar
        {10, 30, true, -0.8f * e, 1.2f * e, 0.5f},
        {10, 27.5f, false, 2, 1, 0.5f},
        {10, 30.5f, false, 2, 1, 0.5f},
    };
    // The posts are centred at z ±32. A dead-centre hit sends everything back along x (-1.0 × e),
    // one unit off splits 0.5/0.5, and the far cases split 0.3/0.7, always turning z away from the
    // post's centre: z 31 gives accX = accZ = -0.5 × 1.5 = -0.75. Misses at z 39 or above y 30
    // keep (2, 1, 0.5). The crossbar band, y 28..30, flips x to -0.8e and lifts y to 1.2e.
    for (const auto& c : cases) {
        // Each case crosses the +x line from H - 1 to H + 1 at speed 2 with velocity (2, 1, 0.5).
        stepped(b2Vec3(H - 1, c.y, c.z), b2Vec3(H + 1, c.y, c.z), 2, b2Vec3(2, 1, 0.5f));
        ball->collideGoal();
        SCOPED_TRACE(testing::Message() << "z " << c.z << " y " << c.y);
        EXPECT_EQ(ball->hitPole, c.hit);
        EXPECT_NEAR(ball->accX, c.accX, 1e-5);
        EXPECT_NEAR(ball->accY, c.accY, 1e-5);
        EXPECT_NEAR(ball->accZ, c.accZ, 1e-5);
        if (c.hit) {
            // A hit puts the ball back on the line at x = H, keeping its z.
            EXPECT_FLOAT_EQ(ball->x, H);
            EXPECT_FLOAT_EQ(ball->z, c.z);
        }
    }
    // At the -x end the ball comes back toward +x.
    stepped(b2Vec3(1 - H, 10, 32), b2Vec3(-1 - H, 10, 32), 2, b2Vec3(-2, 1, 0));
    ball->collideGoal();
    EXPECT_TRUE(ball->hitPole);
    // accX becomes +1.5: the same centre-hit factor, pointing back into the pitch.
    EXPECT_NEAR(ball->accX, e, 1e-5);
}

TEST_F(BallTest, TheNetHoldsTheBallAndSoaksUpMoreAfterAGoal) {
    const float H = float(game->HALFX);
    for (int goal : {0, 1}) {
        game->goal = goal;
        // After a goal the net soaks up three times as much: velocities are divided by 15 instead
        // of 5.
        const float f = goal ? 15.0f : 5.0f;
        // Back wall of the inner box, 28 behind the line.
        stepped(b2Vec3(H + 20, 5, 0), b2Vec3(H + 32, 5, 3), 6, b2Vec3(12, -1, 3));
        ball->collideGoal();
        // Crossing H + 28 puts the ball at H + 27 with its previous z, turns x (12 becomes -12/f),
        // keeps z's share as 3/f and stops vertical motion.
        EXPECT_FLOAT_EQ(ball->x, H + 27);
        EXPECT_FLOAT_EQ(ball->z, 0);
        EXPECT_FLOAT_EQ(ball->accX, -12 / f);
        EXPECT_FLOAT_EQ(ball->accZ, 3 / f);
        EXPECT_FLOAT_EQ(ball->accY, 0);
        // Side wall at z = -30.
        stepped(b2Vec3(H + 10, 5, -25), b2Vec3(H + 12, 6, -35), 6, b2Vec3(2, 1, -10));
        ball->collideGoal();
        // The side wall puts the ball back at its previous x, z and y and turns only z, leaving
        // accY at 1.
        EXPECT_FLOAT_EQ(ball->x, H + 10);
        EXPECT_FLOAT_EQ(ball->z, -25);
        EXPECT_FLOAT_EQ(ball->accZ, 10 / f);
        EXPECT_FLOAT_EQ(ball->y, 5);
        EXPECT_FLOAT_EQ(ball->accY, 1);
    }
    // Above the net the walls do not hold; the roof turns a ball crossing its height.
    game->goal = 0;
    stepped(b2Vec3(H + 20, 27, 0), b2Vec3(H + 24, 29, 0), 4, b2Vec3(4, 2, 0));
    ball->collideGoal();
    EXPECT_FLOAT_EQ(ball->accY, -2);
    // Crossing the roof between y 27 and 29 turns y (2 becomes -2), puts the ball back at 27 and
    // slows x from 4 to 3.
    EXPECT_FLOAT_EQ(ball->y, 27);
    EXPECT_FLOAT_EQ(ball->accX, 3);
}

TEST_F(BallTest, FencesTurnTheBallAndOnlyTheStreetCountsAHit) {
    // Normal pitch: end fence and side boards.
    stepped(b2Vec3(585, 5, 100), b2Vec3(592, 6, 101), 7, b2Vec3(7, 1, 1));
    ball->collideGoal();
    EXPECT_FALSE(ball->hitFence);
    EXPECT_FLOAT_EQ(ball->x, 585);
    EXPECT_FLOAT_EQ(ball->accX, -7.0f / 8);
    EXPECT_FLOAT_EQ(ball->accZ, 1.0f / 6);
    EXPECT_FLOAT_EQ(ball->accY, 0);
    stepped(b2Vec3(0, 5, 268), b2Vec3(1, 5, 272), 4, b2Vec3(1, 0, 4));
    // The side boards at z 270 place the ball on 270 and halve its z and x speeds, reversing z (4
    // becomes -2, 1 becomes 0.5).
    ball->collideGoal();
    EXPECT_FALSE(ball->hitFence);
    EXPECT_FLOAT_EQ(ball->accZ, -2);
    EXPECT_FLOAT_EQ(ball->z, 270);
    EXPECT_FLOAT_EQ(ball->accX, 0.5f);

    // Street: the walls are the pitch's edges and every wall hit counts.
    streetMode = 1;
    newMatch();
    ball = &game->ball;
    ASSERT_EQ(game->MAXX, 306);
    ASSERT_EQ(game->MAXZ, 151);
    // The street wall at x 306 returns the ball to its previous x, 302, reverses accX and divides
    // it by 5, and sets hitFence.
    stepped(b2Vec3(302, 5, 100), b2Vec3(310, 5, 100), 8, b2Vec3(8, 0, 0));
    ball->collideGoal();
    EXPECT_TRUE(ball->hitFence);
    EXPECT_FLOAT_EQ(ball->x, 302);
    EXPECT_FLOAT_EQ(ball->accX, -8.0f / 5);
    stepped(b2Vec3(0, 40, 148), b2Vec3(0, 40, 155), 7, b2Vec3(0, 0, 7));
    ball->collideGoal();
    EXPECT_TRUE(ball->hitFence);
    EXPECT_FLOAT_EQ(ball->z, 148);
    EXPECT_FLOAT_EQ(ball->accZ, -7.0f / 5);
    // Far outside the walls the ball is put back on the edge.
    stepped(b2Vec3(0, 5, 150), b2Vec3(100, 5, 170), 1, b2Vec3(0, 0, 0));
    ball->collideGoal();
    EXPECT_FLOAT_EQ(ball->z, 151);
    EXPECT_FALSE(ball->hitFence);
}

TEST_F(BallTest, TheLineCrossingIsReportedThreeUnitsBehindTheGoalLine) {
    const float H = float(game->HALFX);
    // The ball reaches H + 3 five-eighths of the way along this step (H - 2 to H + 6), so z = 10 +
    // 5/8 × 40 = 35 and y = 4 + 5/8 × 4 = 6.5.
    stepped(b2Vec3(H - 2, 4, 10), b2Vec3(H + 6, 8, 50), 8, b2Vec3(8, 4, 40));
    ball->collideGoal();
    EXPECT_FLOAT_EQ(ball->posAtLine.x, H + 3);
    EXPECT_FLOAT_EQ(ball->posAtLine.z, 35);
    EXPECT_FLOAT_EQ(ball->posAtLine.y, 6.5f);
    // A step that ends at H + 2 never reaches H + 3, and posAtLine.x reads 0.
    stepped(b2Vec3(H - 6, 4, 10), b2Vec3(H + 2, 8, 10), 8, b2Vec3(8, 4, 0));
    ball->collideGoal();
    EXPECT_FLOAT_EQ(ball->posAtLine.x, 0);
}
