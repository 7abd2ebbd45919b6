/*
 * Lazily made shared generator: srand sets the state, each rand call advances it one step and
 * returns bits 16-30, and randFrom uses one such step per call.
 */
#include "framework/services/GameEngineRandom.h"

GameEngineRandom* gameEngineRandom = nullptr;

GameEngineRandom* GameEngineRandom::Instance() {
    if (!gameEngineRandom) {
        gameEngineRandom = new GameEngineRandom();
        gameEngineRandom->init();
    }
    return gameEngineRandom;
}

GameEngineRandom::~GameEngineRandom() {
    // The global is cleared only when it points here, so deleting another instance leaves the
    // shared one in place.
    if (gameEngineRandom == this) gameEngineRandom = nullptr;
}

bool GameEngineRandom::init() {
    _holdrand = 0;
    _count = 0;
    return true;
}

void GameEngineRandom::srand(int seed) {
    _count = 0;
    _holdrand = seed;
}

int GameEngineRandom::rand() {
    // Unsigned arithmetic: the wrap-around is the point, and signed overflow would be undefined.
    std::uint32_t state = static_cast<std::uint32_t>(_holdrand) * 214013u + 2531011u;
    _holdrand = static_cast<std::int32_t>(state);
    return static_cast<int>((state >> 16) & 0x7FFF);
}

int GameEngineRandom::randFrom(int a, int b) {
    // The draw comes before the a >= b check, so the sequence advances the same whatever the
    // bounds.
    const int draw = rand();
    if (a >= b) return a;
    // 64-bit, since a = INT_MIN, b = INT_MAX gives 2^32; a=3, b=5, draw 10 gives 3 + 10 % 3 = 4.
    const std::int64_t span = static_cast<std::int64_t>(b) - a + 1;
    return static_cast<int>(a + draw % span);
}
