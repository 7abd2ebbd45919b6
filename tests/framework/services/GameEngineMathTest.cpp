/*
 * Checks the engine's math helpers through the shared GameEngineMath instance: mapping a value
 * from one range to another with and without clamping, point, rectangle and circle hit tests,
 * segment orientation and intersection, angle arithmetic, and random draws from seeded generators.
 * A separate GameEngineRandom generator is checked against a fixed sequence after srand.
 * GameEngineMathInterpolator is checked for piecewise-linear output over accumulated ticks and for
 * rejecting malformed input lists. The math and random tests hold a testsupport::RegistryScope
 * around their calls to the Instance() singletons; the interpolator tests use an NSAutoreleasePool
 * instead.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <set>

#include "framework/app/RegistryScope.h"
#include "framework/services/GameEngineMath.h"
#include "framework/services/GameEngineMathInterpolator.h"
#include "framework/services/GameEngineRandom.h"
#include "platform/foundation/Random.h"
#include "support/TestSupport.h"

namespace {
// Fetches the shared instance anew on each call instead of caching it, so every use sits inside
// the calling test's registry scope.
GameEngineMath& math() { return *GameEngineMath::Instance(); }
}  // namespace

TEST(GameEngineMath, RangeMapping) {
    testsupport::RegistryScope registry;
    struct Case {
        float v, expected, expectedInverted, expectedClamped, expectedInvertedClamped;
    };
    // Source range 0..10 maps onto 100..200. For v = 15 that is 100 + 1.5 * 100 = 250, and the
    // inverted form (200 down to 100) gives 200 - 150 = 50. The clamped forms hold at 200 and 100.
    const Case cases[] = {
        {5, 150, 150, 150, 150},
        {0, 100, 200, 100, 200},
        {10, 200, 100, 200, 100},
        {15, 250, 50, 200, 100},
        {-5, 50, 250, 100, 200},
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(math().scaleValueWithSource(c.v, 0, 10, 100, 200), c.expected) << c.v;
        EXPECT_FLOAT_EQ(math().scaleValueInvertedWithSource(c.v, 0, 10, 200, 100), c.expectedInverted) << c.v;
        EXPECT_FLOAT_EQ(math().scaleValueWithSourceClamped(c.v, 0, 10, 100, 200), c.expectedClamped) << c.v;
        EXPECT_FLOAT_EQ(math().scaleValueInvertedWithSourceClamped(c.v, 0, 10, 200, 100), c.expectedInvertedClamped) << c.v;
    }
    // clamp returns the bound that was crossed, and getMaxFloatFromA picks the largest of its
    // three arguments.
    EXPECT_FLOAT_EQ(math().clamp(5, 0, 3), 3);
    EXPECT_FLOAT_EQ(math().clamp(-1, 0, 3), 0);
    EXPECT_FLOAT_EQ(math().getMaxFloatFromA(1, 7, -2), 7);
}

TEST(GameEngineMath, RectanglesAndCircles) {
    testsupport::RegistryScope registry;
    const CGRect r = CGRectMake(0, 0, 10, 10);
    EXPECT_TRUE(math().rect(r, CGPointMake(10, 10)));  // edges included
    EXPECT_FALSE(math().rect(r, CGPointMake(10.01f, 5)));

    struct Tol {
        CGPoint p;
        int expected;
    };
    // With margins of 2, a point on or inside the rectangle gives 0, and one at most 2 outside
    // gives 1, as (-1, 5) and (5, 11.5) do. A point farther out gives 2, as (-2.5, 5) does.
    for (const auto& t : {Tol{{5, 5}, 0}, Tol{{0, 0}, 0}, Tol{{-1, 5}, 1}, Tol{{5, 11.5f}, 1}, Tol{{-2.5f, 5}, 2},
                          Tol{{5, 12.5f}, 2}})
        EXPECT_EQ(math().rect(r, t.p, 2, 2), t.expected) << t.p.x << "," << t.p.y;

    // Rectangles that share only a corner count as overlapping. A gap of 0.5, or the span y =
    // -6..-1 below the rectangle, does not.
    EXPECT_TRUE(math().rect(r, CGRectMake(10, 10, 5, 5)));  // touching corner
    EXPECT_TRUE(math().rect(r, CGRectMake(-5, -5, 5, 5)));
    EXPECT_FALSE(math().rect(r, CGRectMake(10.5f, 0, 5, 5)));
    EXPECT_FALSE(math().rect(r, CGRectMake(0, -6, 5, 5)));

    // The rectangle's corner (10, 10) is sqrt(8) ~ 2.83 from (12, 12).
    EXPECT_TRUE(math().circleAt(CGPointMake(12, 12), 3, r));
    EXPECT_TRUE(math().circleAt(CGPointMake(12, 12), 2.9f, r));
    EXPECT_FALSE(math().circleAt(CGPointMake(12, 12), 2.8f, r));
    // The distance from (5, 13) to the top edge y = 10 is exactly 3, so a radius of 3 reaches it.
    // From (5, 14) the distance is 4, beyond 3.9.
    EXPECT_TRUE(math().circleAt(CGPointMake(5, 13), 3, r));   // above the middle of the top edge
    EXPECT_FALSE(math().circleAt(CGPointMake(5, 14), 3.9f, r));
    // (3, 4) lies 5 from the origin. A radius of 4.9 falls short, and a last argument of 0.2
    // extends the reach to 5.1.
    EXPECT_TRUE(math().circleAt(CGPointMake(0, 0), 5, CGPointMake(3, 4), 0));
    EXPECT_FALSE(math().circleAt(CGPointMake(0, 0), 4.9f, CGPointMake(3, 4), 0));
    EXPECT_TRUE(math().circleAt(CGPointMake(0, 0), 4.9f, CGPointMake(3, 4), 0.2f));
}

TEST(GameEngineMath, Segments) {
    testsupport::RegistryScope registry;
    const CGPoint a{0, 0}, b{2, 2}, c{0, 2}, d{2, 0};
    // With a (0,0), d (2,0) and b (2,2), the cross product of (d - a) and (b - a) is 2*2 - 0*2 = 4
    // > 0, giving 1. Swapping the last two points gives -1, and collinear points give 0.
    EXPECT_EQ(math().check_tri_clock_dirP1(a, d, b), 1);
    EXPECT_EQ(math().check_tri_clock_dirP1(a, b, d), -1);
    EXPECT_EQ(math().check_tri_clock_dirP1(a, b, CGPointMake(4, 4)), 0);
    EXPECT_TRUE(math().lineIntersectsP1(a, b, c, d));
    EXPECT_FALSE(math().lineIntersectsP1(a, CGPointMake(0.5f, 0.5f), c, d));

    struct Case {
        CGPoint p1, p2, p3, p4, expected;
    };
    // Every case without a crossing inside both segments expects (0, 0). In the nearly parallel
    // case the lines meet near x = -10000, outside both segments.
    const Case cases[] = {
        {a, b, c, d, {1, 1}},
        {{0, 0}, {10, 0}, {5, -5}, {5, 5}, {5, 0}},
        {a, {0.5f, 0.5f}, c, d, {0, 0}},                  // lines cross beyond the first segment
        {a, b, {0, 1}, {2, 3}, {0, 0}},                   // parallel
        {a, b, {1, 1}, {3, 3}, {0, 0}},                   // collinear overlap
        {a, a, c, d, {0, 0}},                             // zero-length segment
        {c, d, {1, 1}, {1, 1}, {0, 0}},                   // zero-length on the crossing point
        {{0, 0}, {1000, 1}, {0, 0.001f}, {1000, 1.0011f}, {0, 0}},  // nearly parallel
    };
    for (const auto& k : cases) {
        CGPoint x = math().findLineIntersectionP1(k.p1, k.p2, k.p3, k.p4);
        // Guards against a near-zero denominator turning into inf or NaN.
        EXPECT_TRUE(std::isfinite(x.x) && std::isfinite(x.y));
        EXPECT_NEAR(x.x, k.expected.x, 1e-4);
        EXPECT_NEAR(x.y, k.expected.y, 1e-4);
    }
}

TEST(GameEngineMath, Angles) {
    testsupport::RegistryScope registry;
    struct Norm {
        float in, out;
    };
    // Values beyond ±180 are shifted by 360: 540 gives 180, -200 gives 160 and -600 gives -240.
    // Values within the range are unchanged.
    for (const auto& n : {Norm{540, 180}, Norm{-200, 160}, Norm{180, 180}, Norm{-180, -180}, Norm{90, 90}, Norm{-600, -240}})
        EXPECT_FLOAT_EQ(math().normalizeAngleToQuarnelFormat(n.in), n.out) << n.in;

    // The difference is taken the short way round, so -170 and 170 are 20 apart, not 340, in
    // either order.
    EXPECT_FLOAT_EQ(math().getDifferenceBetweenAngleA(-170, 170), 20);
    EXPECT_FLOAT_EQ(math().getDifferenceBetweenAngleA(170, -170), 20);
    EXPECT_FLOAT_EQ(math().getDifferenceBetweenAngleA(10, 40), 30);
    EXPECT_FLOAT_EQ(math().getDifferenceBetweenAngleA(-10, 20), 30);

    EXPECT_NEAR(math().getAngleDifferenceBetweenLineWithLine1Point1({0, 0}, {1, 0}, {0, 0}, {0, 1}), 90, 1e-3);
    // Consistent with 30 - 10, and, with a third argument of 2, with 30 - 2 * 10.
    EXPECT_FLOAT_EQ(math().getReboundAngleFromUndergroundAngle(30, 10), 20);
    EXPECT_FLOAT_EQ(math().getReboundAngleFromUndergroundAngle(30, 10, 2), 10);
}

TEST(GameEngineMath, RandomIntegersStayInRange) {
    testsupport::RegistryScope registry;
    // Draws come from the engine's random() generator; an empty range draws nothing.
    platform::qnSrandom(7);
    const long first = platform::qnRandom();
    platform::qnSrandom(7);
    // The equal range and the reversed range return their first argument without drawing.
    // Otherwise the next line would see the second draw after the reseed instead of `first`.
    EXPECT_EQ(math().getRandomFrom(3, 3), 3);
    EXPECT_EQ(math().getRandomFrom(5, 1), 5);
    // One draw reduced modulo the span of 10.
    EXPECT_EQ(math().getRandomFrom(10, 19), 10 + first % 10);
    std::set<int> seen;
    for (int i = 0; i < 500; ++i) {
        int v = math().getRandomFrom(-2, 2);
        ASSERT_GE(v, -2);
        ASSERT_LE(v, 2);
        seen.insert(v);
    }
    // 500 draws over five values should reach each of -2..2.
    EXPECT_EQ(seen.size(), 5u);
    // The span of the whole int range overflows 32 bits.
    for (int i = 0; i < 100; ++i) {
        // INT_MAX - INT_MIN + 1 is 2^32. The loop only has to finish, and the lower half-range has
        // to stay at or below 0.
        int v = math().getRandomFrom(INT_MIN, INT_MAX);
        (void)v;
        int w = math().getRandomFrom(INT_MIN, 0);
        ASSERT_LE(w, 0);
    }
    for (int i = 0; i < 100; ++i) {
        // The chance is a percentage: 0 never succeeds and 100 always does.
        EXPECT_FALSE(math().getRandomBoolWithChance(0));
        EXPECT_TRUE(math().getRandomBoolWithChance(100));
    }
}

TEST(GameEngineRandom, LinearCongruentialSequence) {
    testsupport::RegistryScope registry;
    GameEngineRandom* rng = GameEngineRandom::Instance();
    rng->srand(1);
    EXPECT_EQ(rng->rand(), 41);
    EXPECT_EQ(rng->rand(), 18467);
    EXPECT_EQ(rng->rand(), 6334);

    // randFrom draws even when the range is a single value.
    rng->srand(1);
    EXPECT_EQ(rng->randFrom(3, 3), 3);
    EXPECT_EQ(rng->rand(), 18467);
    rng->srand(1);
    // The first value 41 reduced modulo the span of 10.
    EXPECT_EQ(rng->randFrom(0, 9), 41 % 10);

    // The state wraps around in 32 bits; negative seeds are fine.
    rng->srand(-1);
    for (int i = 0; i < 1000; ++i) {
        int v = rng->randFrom(INT_MIN, INT_MAX);
        (void)v;
        int r = rng->rand();
        // Outputs stay within 0..32767 whatever the seed, including -1.
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 32767);
    }
}

TEST(GameEngineMathInterpolator, PiecewiseLinearThenHoldsLastValue) {
    NSAutoreleasePool pool;
    // Each time is the length of the segment ending at that value, so the points sit at t = 0, 1,
    // 2. tick adds its step to the running time: 0.5 gives 5, then 1.5 gives 15, halfway from 10
    // to 20.
    auto* interp = GameEngineMathInterpolator::interpolateWithValues({0, 10, 20}, {0, 1, 1});
    ASSERT_TRUE(interp->valid());
    EXPECT_FLOAT_EQ(interp->tick(0.5f), 5);
    EXPECT_FLOAT_EQ(interp->tick(1.0f), 15);
    EXPECT_FLOAT_EQ(interp->tick(0.5f), 20);
    // Past the last point the last value holds.
    EXPECT_FLOAT_EQ(interp->tick(10.0f), 20);

    // A step that jumps over a whole segment lands in the right one.
    auto* jump = GameEngineMathInterpolator::interpolateWithValues({0, 10, 20, 0}, {0, 1, 1, 2});
    // The points fall at t = 0, 1, 2, 4. At t = 2.5 the output is a quarter of the way from 20 to
    // 0, which is 15.
    EXPECT_FLOAT_EQ(jump->tick(2.5f), 15);
}

TEST(GameEngineMathInterpolator, InvalidListsLogAndYieldZero) {
    NSAutoreleasePool pool;
    struct Case {
        std::vector<float> values, times;
        const char* line;
    };
    // The two-entries check comes before the count check. That is why {1, 2} with no times reports
    // the former.
    const Case cases[] = {
        {{1}, {0}, "GameEngineMathInterpolator: unable to interpolate, at least two entries required"},
        {{1, 2, 3}, {0, 1}, "GameEngineMathInterpolator: unable to interpolate, same amount of entries required"},
        {{1, 2}, {0.5f, 1}, "GameEngineMathInterpolator: unable to interpolate, first time value must be 0.0"},
        {{1, 2}, {}, "GameEngineMathInterpolator: unable to interpolate, at least two entries required"},
    };
    for (const auto& c : cases) {
        testsupport::LogCapture log;
        auto* interp = GameEngineMathInterpolator::interpolateWithValues(c.values, c.times);
        EXPECT_FALSE(interp->valid());
        EXPECT_TRUE(log.contains(c.line)) << c.line;
        EXPECT_EQ(interp->tick(0.5f), 0);
    }
}
