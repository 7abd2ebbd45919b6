#pragma once
// The framework's own seedable generator: a linear congruential generator (214013, 2531011) with
// 32-bit wrap-around, kept apart from the engine's random() and rand() generators.
#include <cstdint>

#include "platform/foundation/NSObject.h"

class GameEngineRandom : public NSObject {
public:
    static GameEngineRandom* Instance();
    ~GameEngineRandom() override;

    bool init();
    void srand(int seed);
    // 0 .. 32767.
    int rand();
    // Always draws once; a when a >= b, else a value in [a, b].
    int randFrom(int a, int b);

    std::int32_t holdrand() const { return _holdrand; }

private:
    std::int32_t _holdrand = 0;
    std::int32_t _count = 0;
};

extern GameEngineRandom* gameEngineRandom;
