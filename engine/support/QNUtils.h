#pragma once
#include <cstdint>

// The smallest power of two not below n; 0 for 0.
inline uint32_t nextPowerOfTwo(uint32_t n) {
    n = n - 1;
    n |= n >> 1;
    n |= n >> 2;
    n |= n >> 4;
    n |= n >> 8;
    n |= n >> 16;
    return n + 1;
}
