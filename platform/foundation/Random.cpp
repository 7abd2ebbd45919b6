/*
 * Reproduces random()'s additive generator: seed fills 31 words by the 16807 generator and
 * discards 310 draws, and next adds the word three slots behind into the front one. Two separate
 * states, each behind its own mutex, serve the random() and rand() pairs.
 */
#include "platform/foundation/Random.h"

#include <mutex>

namespace platform {

void AdditiveRandom::seed(unsigned s) {
    // A zero seed would keep the 16807 sequence at zero forever.
    if (s == 0) s = 1;
    // The seed is taken as a signed 32-bit word, so seeds above 2^31 start from a negative value.
    int32_t word = static_cast<int32_t>(s);
    _state[0] = static_cast<uint32_t>(word);
    for (int i = 1; i < kDegree; ++i) {
        // word = 16807 * word mod (2^31 - 1), without overflowing 31 bits.
        int64_t hi = word / 127773;
        int64_t lo = word % 127773;
        int64_t w = 16807 * lo - 2836 * hi;
        if (w < 0) w += 2147483647;
        word = static_cast<int32_t>(w);
        _state[i] = static_cast<uint32_t>(word);
    }
    _front = kSeparation;
    _rear = 0;
    for (int i = 0; i < 10 * kDegree; ++i) next();
}

long AdditiveRandom::next() {
    // Unsigned addition wraps, giving the sum mod 2^32; the shift below leaves 0 to 2^31 - 1.
    uint32_t word = _state[_front] += _state[_rear];
    if (++_front == kDegree) _front = 0;
    if (++_rear == kDegree) _rear = 0;
    return static_cast<long>(word >> 1);
}

namespace {
struct Shared {
    std::mutex mutex;
    AdditiveRandom generator;
};
// Function-local statics are built once, on first call; randState holds a second one, so reseeding
// one pair never moves the other.
Shared& randomState() {
    static Shared s;
    return s;
}
Shared& randState() {
    static Shared s;
    return s;
}
}  // namespace

long qnRandom() {
    auto& s = randomState();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.generator.next();
}

void qnSrandom(unsigned seed) {
    auto& s = randomState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.generator.seed(seed);
}

int qnRand() {
    auto& s = randState();
    std::lock_guard<std::mutex> lock(s.mutex);
    return static_cast<int>(s.generator.next());
}

void qnSrand(unsigned seed) {
    auto& s = randState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.generator.seed(seed);
}

}  // namespace platform
