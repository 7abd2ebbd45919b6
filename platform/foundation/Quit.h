#pragma once
// The application's quit, as the owners of worker threads and the terminate signals see it.
//
// One rule for threads: every worker thread starts through its owner, and the owner starts it with
// startThread(). Once the quit has begun none starts (the answer is not joinable) and the owner does
// without it: nothing after the quit would stop it before the process's static destructors free what
// it touches. The application loop begins the quit; a later run in the same process (tests) clears it.
#include <functional>
#include <thread>

namespace platform {

bool quitHasBegun();
void setQuitHasBegun(bool begun);

// The quit waits on a disk that stopped answering, and has said so: a terminate signal then ends the
// process at once. Cleared once the disk has answered.
bool quitWaitsForTheDisk();
void setQuitWaitsForTheDisk(bool waits);

// The quit waits on a display that stopped answering, and has said so (platform/app/DisplayWatch): a
// terminate signal then ends the process at once, as for the disk. Cleared once the display answers.
bool quitWaitsForTheDisplay();
void setQuitWaitsForTheDisplay(bool waits);

// The quit waits for the player: a box the quit itself needs is up (its save failed), and the
// application loop turns on for it (events, input to the box, the main-thread tasks, frames) until
// the quit's owner lets it go. A close or a terminate signal meanwhile answers the box as its cancel
// button.
bool quitWaitsForPlayer();
void setQuitWaitsForPlayer(bool waits);

// A thread named `name` (at most 15 characters are kept) running `body`, or, once the quit has begun,
// none (not joinable).
std::thread startThread(const char* name, std::function<void()> body);

}  // namespace platform
