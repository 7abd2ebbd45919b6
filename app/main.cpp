// The program: hands control to the application run loop with the game's delegate class.
#include "game/screens/GameEngine.h"
#include "platform/app/DocumentsFolderHold.h"
#include "platform/app/TerminateSignals.h"
#include "platform/app/UIApplication.h"
#include "platform/audio/AudioDevice.h"
#include "platform/display/GLContext.h"

int main(int argc, char* argv[]) {
    platform::ignoreBrokenPipes();
    // The sound device opens while the display does; a start that ends here lets it go.
    platform::AudioDevice::openInBackground();
    // The display first, before anything of the documents folder is touched: one named that is not
    // there is an error, said in one line. Until it is open nothing is kept, and a terminate signal
    // ends the start as it would any program's (a display that does not answer holds it there).
    if (!platform::openMainGLContext(platform::GLContext::headlessRequested())) {
        platform::AudioDevice::dropBackgroundOpen();
        return 1;
    }
    // A signal from here on is a quit, however early it comes.
    platform::takeTerminateSignals();
    if (!platform::holdDocumentsFolder()) {
        platform::AudioDevice::dropBackgroundOpen();
        return 1;
    }
    GameEngine::registerClasses();
    NSAutoreleasePool pool;
    return UIApplicationMain(argc, argv, nullptr, "GameEngineAppDelegate");
}
