#pragma once
// The application's quit as the owners of worker threads see it. Once it has begun, no owner starts
// a thread (the transfers, the texture loader, a picture decoded ahead, the music's streaming):
// nothing after the quit would stop it before the process's static destructors free what it touches.
// The application loop begins it; a later run in the same process (tests) clears it.
namespace platform {

bool quitHasBegun();
void setQuitHasBegun(bool begun);

// The quit waits for the player: a box the quit itself needs is up (its save failed), and the
// application loop turns on for it (events, input to the box, the main-thread tasks, frames) until
// the quit's owner lets it go. A close or a terminate signal meanwhile answers the box as its cancel
// button. Read by a signal handler too.
bool quitWaitsForPlayer();
void setQuitWaitsForPlayer(bool waits);

}  // namespace platform
