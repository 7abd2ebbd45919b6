// The game up to the intro's first frame: the program's launch (display, services, the intro scene
// drawn once), then the frame read back as the floor reads back its own (first_frame_floor). Timed
// from outside, side by side with the floor (see README, Performance). Resources and documents as
// for the game (BRONDIX_RESOURCES, BRONDIX_DOCUMENTS); always headless.
#include <GLES2/gl2.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/HeadlessGame.h"
#include "platform/display/GLContext.h"

int main() {
    benchsupport::HeadlessGame game(nullptr);
    if (!game.launched() || !game.loop().context()) return 1;
    platform::GLContext* context = game.loop().context();
    const int w = context->widthInPixels(), h = context->heightInPixels();
    glBindFramebuffer(GL_FRAMEBUFFER, context->defaultFramebuffer());
    std::vector<unsigned char> pixels(size_t(w) * h * 4);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // What comes after the first frame (the run, the shutdown) is not part of the figure.
    std::fflush(nullptr);
    std::_Exit(0);
}
