#pragma once
// The time, in whole seconds since 1970, that seeds what a run plays by chance (the match's
// generator). In a window it is the calendar's. Headless it is a fixed date plus the whole seconds
// of frames the display has stepped, so a headless run plays the same on any machine whenever it
// starts, and two matches of one run still differ.

namespace platform {

// The date that stands for the calendar at a headless run's first frame (14 November 2023).
constexpr long long kHeadlessSeedEpoch = 1700000000;

long long seedTime();

}  // namespace platform
