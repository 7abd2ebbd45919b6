#pragma once
// The application's quit as the owners of worker threads see it. Once it has begun, no owner starts
// a thread (the transfers, the texture loader, a picture decoded ahead, the music's streaming):
// nothing after the quit would stop it before the process's static destructors free what it touches.
// The application loop begins it; a later run in the same process (tests) clears it.
namespace platform {

bool quitHasBegun();
void setQuitHasBegun(bool begun);

}  // namespace platform
