#pragma once
// The GL context for tests: one headless context per test process, with an offscreen framebuffer.
#include "platform/display/GLContext.h"

namespace testsupport {

// Makes the process's headless context current on the calling thread, with its offscreen
// framebuffer of width x height pixels bound, and returns it. The first call creates it; a later
// call with another size resizes the framebuffer. Fails the calling test (and answers nullptr)
// when no context can be made.
platform::GLContext* ensureGLContext(int width = 480, int height = 320);

}  // namespace testsupport
