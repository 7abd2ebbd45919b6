// The program: hands control to the application run loop with the game's delegate class.
#include "game/screens/GameEngine.h"
#include "platform/app/DocumentsFolderHold.h"
#include "platform/app/TerminateSignals.h"
#include "platform/app/UIApplication.h"

int main(int argc, char* argv[]) {
    // A signal from here on is a quit, however early it comes.
    platform::takeTerminateSignals();
    if (!platform::holdDocumentsFolder()) return 1;
    GameEngine::registerClasses();
    NSAutoreleasePool pool;
    return UIApplicationMain(argc, argv, nullptr, "GameEngineAppDelegate");
}
