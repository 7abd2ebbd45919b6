/*
 * Every cgRandom call reads through a replaceable source that defaults to qnRandom.
 */
#include "game/match/CGRandom.h"

namespace {
CGRandomSource source = &platform::qnRandom;
}

void setCGRandomSource(CGRandomSource s) { source = s ? s : &platform::qnRandom; }

long cgRandom() { return source(); }
