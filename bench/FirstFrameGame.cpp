// The game up to the intro's first frame: the program's launch (display, services, the intro scene
// drawn once), then the frame read back as the floor reads back its own (first_frame_floor). Timed
// from outside, side by side with the floor (see README, Performance). Resources and documents as
// for the game (BRONDIX_RESOURCES, BRONDIX_DOCUMENTS); always headless.
#include <GLES2/gl2.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "framework/app/GameEngineAppDelegate.h"
#include "game/screens/GameEngine.h"
#include "platform/app/RunLoop.h"
#include "platform/app/UIApplication.h"
#include "platform/display/GLContext.h"

int main() {
    setenv("BRONDIX_HEADLESS", "1", 1);
    setenv("BRONDIX_RESOURCES", BRONDIX_BENCH_RESOURCES, 0);
    GameEngine::registerClasses();
    NSAutoreleasePool pool;
    Ref<GameEngineAppDelegate> delegate = Ref<GameEngineAppDelegate>::adopt(new GameEngineAppDelegate());
    UIApplication::sharedApplication()->setDelegate(delegate.get());
    platform::RunOptions options;
    options.headless = true;
    platform::ApplicationLoop loop(UIApplication::sharedApplication(), options);
    if (!loop.launch() || !loop.context()) return 1;
    platform::GLContext* context = loop.context();
    const int w = context->widthInPixels(), h = context->heightInPixels();
    glBindFramebuffer(GL_FRAMEBUFFER, context->defaultFramebuffer());
    std::vector<unsigned char> pixels(size_t(w) * h * 4);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // What comes after the first frame (the run, the shutdown) is not part of the figure.
    std::fflush(nullptr);
    std::_Exit(0);
}
