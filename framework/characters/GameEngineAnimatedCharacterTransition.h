#pragma once
// How a character switches from one animation to the next. The same seven values travel in ghost
// animation-change records, so the layout is fixed.
#include <cstddef>
#include <cstdint>

struct GameEngineAnimatedCharacterTransition {
    std::int32_t transitionType;  // 0 at once, 2 morph; other values behave as 0
    std::int32_t morphTime;       // ms of morph still to run
    std::int32_t morphTimeInitial;
    std::int32_t morphTarget;     // ms in the new animation where the morph ends; -1: computed when played
    std::int32_t fixedFrameTime;  // carried, not interpreted
    std::int32_t lastFixedFrameTimeShown;
    std::int32_t startTime;       // ms; the new clock starts here when morphing
};

static_assert(sizeof(GameEngineAnimatedCharacterTransition) == 28 && alignof(GameEngineAnimatedCharacterTransition) == 4);
static_assert(offsetof(GameEngineAnimatedCharacterTransition, startTime) == 24);
