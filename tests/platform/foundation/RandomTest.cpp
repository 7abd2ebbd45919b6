#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/foundation/Random.h"

// The engine's generator must give the C library's random() sequence for the same seed, so matches
// seeded alike play alike.
TEST(Random, SequenceEqualsCLibraryRandom) {
    for (unsigned seed : {1u, 12345u, 0u, 3000000000u}) {
        SCOPED_TRACE(seed);
        ::srandom(seed);
        platform::qnSrandom(seed);
        for (int i = 0; i < 1000; ++i) ASSERT_EQ(platform::qnRandom(), ::random()) << "draw " << i;
    }
}

TEST(Random, GeneratorsKeepSeparateStates) {
    platform::qnSrandom(7);
    long first = platform::qnRandom();
    platform::qnSrandom(7);
    platform::qnSrand(99);  // reseeding the other generator leaves this one alone
    for (int i = 0; i < 5; ++i) platform::qnRand();
    EXPECT_EQ(platform::qnRandom(), first);

    platform::qnSrand(99);
    int a = platform::qnRand();
    platform::qnRandom();
    platform::qnSrand(99);
    EXPECT_EQ(platform::qnRand(), a);
    EXPECT_LE(a, platform::QN_RANDOM_MAX);
    EXPECT_GE(a, 0);
}
