#pragma once
// The engine's own pseudo-random generators. The C library's random()/rand() share state on glibc
// (srand reseeds random()), so the engine never calls them; these reproduce random()'s sequence with
// states of their own.
#include <cstdint>

namespace platform {

inline constexpr long QN_RANDOM_MAX = 2147483647;

// The additive feedback generator x[i] = x[i-3] + x[i-31] (mod 2^32), seeded by the 16807 LCG and
// run 310 steps before use; each draw is the new word shifted right by one, 0..QN_RANDOM_MAX.
class AdditiveRandom {
public:
    AdditiveRandom() { seed(1); }
    explicit AdditiveRandom(unsigned s) { seed(s); }
    void seed(unsigned s);
    long next();

private:
    static constexpr int kDegree = 31;
    static constexpr int kSeparation = 3;
    uint32_t _state[kDegree] = {};
    int _front = kSeparation;  // the slot that takes the sum
    int _rear = 0;             // the slot added into it, kSeparation behind
};

// random()/srandom(): the generator the match, the game, particles and the framework's maths draw from.
long qnRandom();
void qnSrandom(unsigned seed);

// rand()/srand(): a separate state of the same generator, reseeded by grid effects.
int qnRand();
void qnSrand(unsigned seed);

}  // namespace platform
