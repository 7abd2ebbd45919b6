#pragma once
// Every random number of the match comes from the process-wide random()-style generator, which
// the match layer seeds, so a seed gives the same match. Tests may put another source in its place.
#include "platform/foundation/Random.h"

using CGRandomSource = long (*)();
// platform::qnRandom unless a test replaced it; nullptr puts qnRandom back.
void setCGRandomSource(CGRandomSource source);
long cgRandom();

// r: uniform in [0, 1).
inline double cgRandom01() { return double(cgRandom()) / 2147483648.0; }
// s: uniform in [-1, 1).
inline double cgRandom11() { return double(cgRandom()) / 1073741824.0 - 1.0; }
